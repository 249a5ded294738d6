#include "ui/SmoothDlg.h"

#include <FreeImage.h>

#include "common/Conversions.h"
#include "common/ImageFiles.h"
#include "common/Paths.h"
#include "common/Texts.h"
#include "platform/Platform.h"
#include "preview/PreviewPane.h"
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

// The extension of the derived files: the main dialog's save format, read at each click.
std::string DerivedExtension()
{
    return SaveFormatExtension(g_pMainDlg->m_nSaveFormat);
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

void CSmoothDlg::OnBnClickedCreateOutline()
{
    CWaitCursor wait;
    CVoxtrelDlg& main = *g_pMainDlg;
    m_nOutlineLevel = StringToInt(m_editLevel.GetWindowText());
    const std::string extension = DerivedExtension();
    m_strOutlinePath = g_strDepthBase + "-outline." + extension;
    // Each tool reports its own failure; the next one runs all the same.
    main.MakeLaplacianFile(g_strImagePath, m_strOutlinePath);
    const std::string gradientPath = g_strDepthBase + "-gradient." + extension;
    main.MakeGradientFile(g_strImagePath, gradientPath);
    // The outline replaces the Laplacian image in the same file.
    main.MakeOutlineFile(m_strOutlinePath, gradientPath, m_strOutlinePath, m_nOutlineLevel);
    if (main.m_bPreviewImages)
        main.ShowImagePreview(m_strOutlinePath);
}

void CSmoothDlg::OnBnClickedSmoothDepthMap()
{
    CWaitCursor wait;
    CVoxtrelDlg& main = *g_pMainDlg;
    const std::string extension = DerivedExtension();
    const std::string smoothedPath = g_strDepthBase + "New." + extension;
    m_strOutlinePath = g_strDepthBase + "-outline." + extension;
    m_nSmoothingDegree = StringToInt(m_editDegree.GetWindowText());
    // The degree is the number of passes; the first reads the current depth map and every
    // further one rewrites the smoothed file. At least one pass runs.
    main.SmoothDepthBySegments(m_strOutlinePath, g_strDepthPath, smoothedPath);
    for (int pass = 1; pass < m_nSmoothingDegree; ++pass)
        main.SmoothDepthBySegments(m_strOutlinePath, smoothedPath, smoothedPath);
    if (main.m_bPreviewImages)
        main.ShowImagePreview(smoothedPath);
}

void CSmoothDlg::OnBnClickedOpenSmoothedDepthMap()
{
    CVoxtrelDlg& main = *g_pMainDlg;
    const std::string path = g_strDepthBase + "New." + DerivedExtension();
    if (!main.ReplaceDepthMap(path))
        return;
    // The check box's value as last exchanged: the main dialog's controls are not read here.
    main.ShowFileThumbnail(g_paneDepth, g_pDepthMap, main.m_bDepthThumbnail, main.m_pDepthThumbnail);
}

void CSmoothDlg::OnOK()
{
    if (g_pMainDlg->m_bDeleteTempFiles)
        g_pMainDlg->DeleteSegmentationTempFiles();
    CDialog::OnOK();
}
