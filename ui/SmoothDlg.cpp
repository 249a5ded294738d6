#include "ui/SmoothDlg.h"

#include <FreeImage.h>

#include <algorithm>
#include <optional>

#include "common/Conversions.h"
#include "common/ImageFiles.h"
#include "common/Paths.h"
#include "common/Texts.h"
#include "platform/FileIdentity.h"
#include "platform/Platform.h"
#include "ui/Preview.h"
#include "ui/VoxtrelDlg.h"

namespace {
constexpr int IDD_SMOOTH = 132;
constexpr int IDC_OUTLINE_LEVEL = 1026;
constexpr int IDC_CREATE_OUTLINE = 1027;
constexpr int IDC_OUTLINE_SLIDER = 1028;
constexpr int IDC_SMOOTH_DEPTH_MAP = 1029;
constexpr int IDC_SMOOTHING_DEGREE = 1030;
constexpr int IDC_OPEN_SMOOTHED = 1032;

constexpr int kLevelMax = 256;
constexpr int kInitialLevel = 50;

// The most passes one click runs. Each pass reads the depth map and the outline and writes the
// map whole: at 12 megapixels that takes about half a second for a grey map and three quarters
// for a colour one (bench_depthfilters), so the longest run stays within a minute or two, a few
// minutes for larger maps on slower machines.
constexpr int kMostSmoothingPasses = 100;

// The extension of the derived files: the main dialog's save format, read at each click.
std::string DerivedExtension()
{
    return SaveFormatExtension(g_pMainDlg->m_nSaveFormat);
}

// The name the derived files start with: the depth map that is smoothed without its extension.
// That is the depth map opened last, or after a batch run the batch's last one.
std::string DerivedBase()
{
    return g_strDepthPath.empty() ? g_strDepthBase : RemoveFileExtension(g_strDepthPath);
}

// The files the steps read, which no file of theirs may replace.
std::vector<std::string> SmoothingInputs()
{
    return {g_strImagePath, g_strDepthPath};
}
} // namespace

CSmoothDlg::CSmoothDlg(CWnd* parent) : CDialog(IDD_SMOOTH, parent) {}

CSmoothDlg::~CSmoothDlg() = default;

int CSmoothDlg::DoModal()
{
    return LocalizedDoModal();
}

const CMessageMap* CSmoothDlg::GetMessageMap() const
{
    static const TMessageMap<CSmoothDlg> map =
        TMessageMap<CSmoothDlg>(CDialog::GetMessageMap())
            .HScroll(&CSmoothDlg::OnHScroll)
            .BnClicked(IDC_CREATE_OUTLINE, &CSmoothDlg::OnBnClickedCreateOutline)
            .BnClicked(IDC_SMOOTH_DEPTH_MAP, &CSmoothDlg::OnBnClickedSmoothDepthMap)
            .BnClicked(IDC_OPEN_SMOOTHED, &CSmoothDlg::OnBnClickedOpenSmoothedDepthMap);
    return &map;
}

void CSmoothDlg::DoDataExchange(CDataExchange* pDX)
{
    CDialog::DoDataExchange(pDX);
    DDX_Control(pDX, IDC_SMOOTHING_DEGREE, m_editDegree);
    DDX_Control(pDX, IDC_OUTLINE_LEVEL, m_editLevel);
    DDX_Control(pDX, IDC_OUTLINE_SLIDER, m_sliderLevel);
}

bool CSmoothDlg::OnInitDialog()
{
    CDialog::OnInitDialog();
    m_editDegree.SetWindowText("5");
    m_editLevel.SetWindowText(IntToString(kInitialLevel));
    m_sliderLevel.SetRange(0, kLevelMax, true);
    m_sliderLevel.SetPos(kInitialLevel);
    return true;
}

void CSmoothDlg::OnHScroll(unsigned nSBCode, unsigned nPos, CWnd* pScrollBar)
{
    if (pScrollBar == &m_sliderLevel) {
        const int pos = m_sliderLevel.GetPos();
        m_editLevel.SetWindowText(FormatNumber("%d", pos));
        CDialog::OnHScroll(nSBCode, static_cast<unsigned>(pos), pScrollBar);
        return;
    }
    CDialog::OnHScroll(nSBCode, nPos, pScrollBar);
}

bool CSmoothDlg::Wrote(const std::string& path) const
{
    for (const std::vector<WrittenFile>* files : {&m_aTemporaries, &m_aResults})
        for (const WrittenFile& file : *files)
            if (file.path == path)
                return IsStillWritten(file);
    return false;
}

void CSmoothDlg::Remember(std::vector<WrittenFile>& files, const std::string& path)
{
    const std::optional<WrittenFile> written = RecordWrittenFile(path);
    if (!written)
        return;
    const auto same = std::find_if(files.begin(), files.end(), [&](const WrittenFile& f) { return f.path == path; });
    if (same != files.end())
        *same = *written;
    else
        files.push_back(*written);
}

std::string CSmoothDlg::TemporaryName(const std::string& name, const std::vector<std::string>& inputs) const
{
    return AvoidTakenNames(name, [&](const std::string& candidate) {
        const bool isInput = std::any_of(inputs.begin(), inputs.end(),
                                         [&](const std::string& input) { return IsSameFile(candidate, input); });
        return isInput || (GetFileIdentity(candidate) && !Wrote(candidate));
    });
}

void CSmoothDlg::OnBnClickedCreateOutline()
{
    CWaitCursor wait;
    CVoxtrelDlg& main = *g_pMainDlg;
    m_nOutlineLevel = StringToInt(m_editLevel.GetWindowText());
    const std::string extension = DerivedExtension();
    const std::string base = DerivedBase();
    const std::vector<std::string> inputs = SmoothingInputs();
    m_strOutlineFor = base + "-outline." + extension;
    m_strOutlinePath = TemporaryName(m_strOutlineFor, inputs);
    const std::string gradientPath = TemporaryName(base + "-gradient." + extension, inputs);
    // Each tool reports its own failure; the step ends there.
    if (!main.MakeLaplacianFile(g_strImagePath, m_strOutlinePath))
        return;
    Remember(m_aTemporaries, m_strOutlinePath);
    if (!main.MakeGradientFile(g_strImagePath, gradientPath))
        return;
    Remember(m_aTemporaries, gradientPath);
    // The outline replaces the Laplacian image in the same file.
    if (!main.MakeOutlineFile(m_strOutlinePath, gradientPath, m_strOutlinePath, m_nOutlineLevel))
        return;
    Remember(m_aTemporaries, m_strOutlinePath);
    if (main.m_bPreviewImages)
        main.ShowImagePreview(m_strOutlinePath);
    main.m_stStatus.SetWindowText(LoadLocalizedString(IDS_DONE));
}

void CSmoothDlg::OnBnClickedSmoothDepthMap()
{
    CVoxtrelDlg& main = *g_pMainDlg;
    const std::string extension = DerivedExtension();
    const std::string base = DerivedBase();
    std::vector<std::string> inputs = SmoothingInputs();
    // The outline this run made for the depth map, or else the one an earlier run left.
    const std::string outlineFor = base + "-outline." + extension;
    if (m_strOutlineFor != outlineFor || !Wrote(m_strOutlinePath)) {
        m_strOutlineFor = outlineFor;
        m_strOutlinePath = AvoidInputs(outlineFor, inputs);
    }
    inputs.push_back(m_strOutlinePath);
    const std::string smoothedFor = base + "New." + extension;
    const std::string smoothedPath = AvoidInputs(smoothedFor, inputs);
    m_nSmoothingDegree = StringToInt(m_editDegree.GetWindowText());
    // A degree beyond what anyone could wait for (a number too large for the field is read as
    // the largest int) runs nothing.
    if (m_nSmoothingDegree > kMostSmoothingPasses) {
        AfxMessageBox(FormatNumber(LoadLocalizedString(IDS_ENTER_DEGREE), kMostSmoothingPasses), MB_OK);
        m_editDegree.SetFocus();
        return;
    }
    // A smoothed map of an earlier run, or any other file of that name, is replaced only when
    // the user agrees.
    if (GetFileIdentity(smoothedPath) && !Wrote(smoothedPath) && !ConfirmReplacing({smoothedPath}, std::string()))
        return;

    CWaitCursor wait;
    // The degree is the number of passes; the first reads the current depth map and every
    // further one rewrites the smoothed file. At least one pass runs; the first that fails
    // (and tells the user) ends the step. Before each pass of several the status line counts
    // them and the windows are painted; they take no input until the step ends.
    const int passes = std::max(m_nSmoothingDegree, 1);
    for (int pass = 1; pass <= passes; ++pass) {
        if (passes == 1)
            main.m_stStatus.SetWindowText(LoadLocalizedString(IDS_SMOOTHING));
        else
            main.m_stStatus.SetWindowText(
                FormatNumber(FormatNumber(LoadLocalizedString(IDS_SMOOTHING_PASS), pass), passes));
        PaintWindows();
        if (!main.SmoothDepthBySegments(m_strOutlinePath, pass == 1 ? g_strDepthPath : smoothedPath, smoothedPath))
            return;
        Remember(m_aResults, smoothedPath);
        if (pass == 1) {
            m_strSmoothedPath = smoothedPath;
            m_strSmoothedFor = smoothedFor;
        }
    }
    if (main.m_bPreviewImages)
        main.ShowImagePreview(smoothedPath);
    main.m_stStatus.SetWindowText(LoadLocalizedString(IDS_DONE));
}

void CSmoothDlg::OnBnClickedOpenSmoothedDepthMap()
{
    CVoxtrelDlg& main = *g_pMainDlg;
    const std::string smoothedFor = DerivedBase() + "New." + DerivedExtension();
    // The map this run smoothed, or else the one an earlier run left under that name.
    const std::string path = m_strSmoothedFor == smoothedFor && !m_strSmoothedPath.empty()
                                 ? m_strSmoothedPath
                                 : AvoidInputs(smoothedFor, SmoothingInputs());
    if (!main.ReplaceDepthMap(path))
        return;
    m_strSmoothedPath.clear();
    m_strSmoothedFor.clear();
    // The check box's value as last exchanged: the main dialog's controls are not read here.
    main.ShowFileThumbnail(g_paneDepth, g_pDepthMap, main.m_bDepthThumbnail, main.m_pDepthThumbnail);
}

void CSmoothDlg::OnOK()
{
    if (g_pMainDlg->m_bDeleteTempFiles)
        g_pMainDlg->DeleteSegmentationTempFiles(m_aTemporaries);
    CDialog::OnOK();
}
