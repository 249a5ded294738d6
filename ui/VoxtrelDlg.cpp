// The main dialog itself: its controls and data exchange, the defaults of every setting and
// their settings and project files (the keys and files are ui/ProjectFiles.h), the message map
// and the handlers of the controls that are not commands of other topics, and shutdown. The
// main dialog's own pointer g_pMainDlg lives here too.
#include "ui/VoxtrelDlg.h"

#include <array>
#include <optional>
#include <string>

#include "common/Conversions.h"
#include "common/Paths.h"
#include "common/Texts.h"
#include "platform/App.h"
#include "platform/FileDialogs.h"
#include "platform/Platform.h"
#include "ui/AboutDlg.h"
#include "ui/AnagDlg.h"
#include "ui/CromaDepthDlg.h"
#include "ui/FolderPicker.h"
#include "ui/LangDlg.h"
#include "ui/Preview.h"
#include "ui/ProjectFiles.h"
#include "ui/SmoothDlg.h"

// Set in OnInitDialog and cleared by the destructor only while it still names this dialog. The
// Smooth dialog and the application's help command reach the main dialog through it, so it is null
// before the dialog is initialised.
CVoxtrelDlg* g_pMainDlg = nullptr;

namespace {

// Identifiers of the dialog template, the icon and the controls, passed to the base dialog, the
// DDX bindings and the message map; each must equal the one the template uses.
constexpr int IDD_VOXTREL = 102;
constexpr int IDR_MAINFRAME = 128;

constexpr int IDC_OPEN_IMAGE = 1000;
constexpr int IDC_IMAGE_FILE = 1001;
constexpr int IDC_OPEN_DEPTH_MAP = 1002;
constexpr int IDC_DEPTH_FILE = 1003;
constexpr int IDC_VIEWS = 1004;
constexpr int IDC_VIEWING_ANGLE = 1005;
constexpr int IDC_PARALLAX = 1006;
constexpr int IDC_LENTICULAR_VIEWS = 1007;
constexpr int IDC_AUTO_PARALLAX = 1008;
constexpr int IDC_ANAGLYPH = 1009;
constexpr int IDC_SAVE_AS = 1010;
constexpr int IDC_PROGRESS = 1011;
constexpr int IDC_SMOOTHING = 1017;
constexpr int IDC_HELP_BUTTON = 1018;
constexpr int IDC_PREVIEW_IMAGES = 1019;
constexpr int IDC_STATUS = 1022;
constexpr int IDC_STEREO_WINDOW = 1024;
constexpr int IDC_INTEGRAL_VIEWS = 1027;
constexpr int IDC_ABOUT = 1028;
constexpr int IDC_STEREO_WINDOW_SLIDER = 1029;
constexpr int IDC_SMOOTH = 1031;
constexpr int IDC_DELETE_TEMP = 1033;
constexpr int IDC_VIEWMASTER = 1036;
constexpr int IDC_IMAGE_PANE_PLACEHOLDER = 1038;
constexpr int IDC_DEPTH_PANE_PLACEHOLDER = 1039;
constexpr int IDC_CROSS_EYED = 1044;
constexpr int IDC_FILL_GAPS = 1046;
constexpr int IDC_CHROMADEPTH = 1047;
constexpr int IDC_BATCH_IMAGE = 1051;
constexpr int IDC_BATCH_DEPTH = 1052;
constexpr int IDC_TEST = 1057;
constexpr int IDC_LOAD_PROJECT = 1059;
constexpr int IDC_SAVE_PROJECT = 1061;
constexpr int IDC_SPLIT_TO_LAYERS = 1065;
constexpr int IDC_PARALLAX_SLIDER = 1066;
constexpr int IDC_IMAGE_THUMBNAIL = 1068;
constexpr int IDC_DEPTH_THUMBNAIL = 1069;
constexpr int IDC_COPY_PIXELS = 1083; // first of the four method radios, in GapFillMethod order
// OnBnClickedFillGaps enables or disables each of these with the Fill gaps check, skipping any id
// the template lacks.
constexpr std::array<int, 4> kMethodRadios = {1083, 1084, 1085, 1086};

// Multiples of 16, because OnSysCommand masks nID with 0xFFF0 before comparing: 0x0010 and 0x0020
// come through the mask unchanged.
constexpr unsigned IDM_ABOUTBOX = 0x0010;
constexpr unsigned IDM_SWITCH_LANGUAGE = 0x0020;

// Child-window ids of the two preview panes made in OnInitDialog; they differ from every control
// id above.
constexpr unsigned kImagePaneId = 9998;
constexpr unsigned kDepthPaneId = 9999;

// The parallax and stereo-window edits are cut to this value, and it is the top of both sliders'
// ranges; the stereo window starts there.
constexpr int kPercentMax = 100;
// Capacity of the folder picker's buffer, passed along with it.
constexpr unsigned kFolderBufferSize = 260;

// Creates pane over the (hidden) placeholder control of the dialog.
void CreatePaneOver(CDialog& dialog, CPreviewPane& pane, int placeholderId, unsigned paneId)
{
    CRect rc;
    if (CWnd* placeholder = dialog.GetDlgItem(placeholderId)) {
        // The placeholder's screen rectangle, converted into the dialog's client coordinates,
        // which the child pane's rectangle needs.
        placeholder->GetWindowRect(&rc);
        dialog.ScreenToClient(&rc);
    }
    // Created whether or not the placeholder was found.
    pane.Create("PREVIEW_PANE", nullptr, WS_CHILD | WS_VISIBLE, rc, &dialog, paneId);
}

// The batch folder the user picks, with the separator appended; nullopt when cancelled. The picker
// always starts at the drive root (the user's home folder on systems without drives).
std::optional<std::string> AskBatchFolder(CWnd* owner)
{
    // Zeroed, so it reads as empty if the picker leaves it untouched.
    char buffer[kFolderBufferSize] = {};
    // Any result but 1 counts as cancelled.
    if (BrowseForFolder(owner, "C:\\", buffer, kFolderBufferSize) != 1)
        return std::nullopt;
    // The separator is appended so file names can be joined straight on: a folder "pictures"
    // becomes "pictures" plus kPathSeparator.
    return std::string(buffer) + kPathSeparator;
}

// The settings as the controls show them, taken into the fields (the method from the radios,
// the numbers from the edits' texts, the checks' states) and returned as the files hold them.
SettingsValues TakeSettingsFromControls(CVoxtrelDlg& dlg)
{
    // UpdateData brings in the radios and thumbnail checks. The edits and checks are then read
    // afresh rather than taken from the fields their handlers last set.
    dlg.UpdateData(true);
    dlg.m_nViews = StringToInt(dlg.m_editViews.GetWindowText());
    // Whole percent: typed "2.5" is stored here as 2, while the generation reads the fraction
    // itself.
    dlg.m_nParallaxPercent = StringToInt(dlg.m_editParallax.GetWindowText());
    dlg.m_bFillGaps = dlg.m_chkFillGaps.GetCheck();
    dlg.m_bDeleteTempFiles = dlg.m_chkDeleteTemp.GetCheck();
    dlg.m_bPreviewImages = dlg.m_chkPreviewImages.GetCheck();
    // The stereo window comes from its field, not from its edit, and the method comes from the
    // exchange above.
    return SettingsValues{
        .views = dlg.m_nViews,
        .parallaxPercent = dlg.m_nParallaxPercent,
        .stereoWindowPercent = dlg.m_nStereoWindowPercent,
        .fillGaps = dlg.m_bFillGaps,
        .gapFillMethod = dlg.m_nGapFillMethod,
        .deleteTempFiles = dlg.m_bDeleteTempFiles,
        .previewImages = dlg.m_bPreviewImages,
    };
}

} // namespace

// The icon is loaded before the window exists and is set on it in OnInitDialog.
CVoxtrelDlg::CVoxtrelDlg(CWnd* parent) : CDialog(IDD_VOXTREL, parent), m_hIcon(LoadProgramIcon(IDR_MAINFRAME)) {}

CVoxtrelDlg::~CVoxtrelDlg()
{
    // Only when it still names this dialog, so destroying another instance leaves a live pointer
    // alone.
    if (g_pMainDlg == this)
        g_pMainDlg = nullptr;
}

int CVoxtrelDlg::DoModal()
{
    return LocalizedDoModal();
}

// While a run is busy it beeps and returns true, so the caller stops; false lets the command go
// ahead.
bool CVoxtrelDlg::BeepIfBusy()
{
    if (!m_bBusy)
        return false;
    MessageBeep();
    return true;
}

// Lets the message map guard any handler that takes no arguments with one busy check; the handler
// runs only when BeepIfBusy returned false.
template <void (CVoxtrelDlg::*Command)()> void CVoxtrelDlg::UnlessBusy()
{
    if (!BeepIfBusy())
        (this->*Command)();
}

const CMessageMap* CVoxtrelDlg::GetMessageMap() const
{
    using Map = TMessageMap<CVoxtrelDlg>;
    // Commands that open a dialog or change the inputs are refused while a run is busy.
    using Dlg = CVoxtrelDlg;
    // Built once, on the first call, and shared by every instance. Unwrapped handlers (edits,
    // checks, sliders, save format, help, test, destroy) still run during a busy run, and several
    // of them hold their values back through DeferWhileBusy. Close is guarded too: while busy, the
    // window only beeps and stays open.
    static const Map map = Map(CDialog::GetMessageMap())
                               .SysCommand(&CVoxtrelDlg::OnSysCommand)
                               .BnClicked(IDC_OPEN_IMAGE, &Dlg::UnlessBusy<&Dlg::OnBnClickedOpenImage>)
                               .BnClicked(IDC_OPEN_DEPTH_MAP, &Dlg::UnlessBusy<&Dlg::OnBnClickedOpenDepthMap>)
                               .BnClicked(IDC_AUTO_PARALLAX, &CVoxtrelDlg::OnBnClickedAutoParallax)
                               .BnClicked(IDC_ANAGLYPH, &Dlg::UnlessBusy<&Dlg::OnBnClickedAnaglyph>)
                               .CbnSelendok(IDC_SAVE_AS, &CVoxtrelDlg::OnCbnSelendokSaveAs)
                               .Close(&Dlg::UnlessBusy<&Dlg::OnClose>)
                               .BnClicked(IDC_LENTICULAR_VIEWS, &CVoxtrelDlg::OnBnClickedLenticularViews)
                               .BnClicked(IDC_PREVIEW_IMAGES, &CVoxtrelDlg::OnBnClickedPreviewImages)
                               .EnChange(IDC_STEREO_WINDOW, &CVoxtrelDlg::OnEnChangeStereoWindow)
                               .EnChange(IDC_PARALLAX, &CVoxtrelDlg::OnEnChangeParallax)
                               .EnChange(IDC_VIEWS, &CVoxtrelDlg::OnEnChangeViewCount)
                               .EnChange(IDC_VIEWING_ANGLE, &CVoxtrelDlg::OnEnChangeNothing)
                               .BnClicked(IDC_INTEGRAL_VIEWS, &CVoxtrelDlg::OnEnChangeNothing)
                               .BnClicked(IDC_ABOUT, &Dlg::UnlessBusy<&Dlg::OnBnClickedAbout>)
                               .HScroll(&CVoxtrelDlg::OnHScroll)
                               .BnClicked(IDC_SMOOTH, &Dlg::UnlessBusy<&Dlg::OnBnClickedSmooth>)
                               .BnClicked(IDC_DELETE_TEMP, &CVoxtrelDlg::OnBnClickedDeleteTemp)
                               .BnClicked(IDC_VIEWMASTER, &CVoxtrelDlg::OnBnClickedViewMaster)
                               .BnClicked(IDC_CROSS_EYED, &CVoxtrelDlg::OnBnClickedCrossEyed)
                               .BnClicked(IDC_FILL_GAPS, &CVoxtrelDlg::OnBnClickedFillGaps)
                               .BnClicked(IDC_CHROMADEPTH, &Dlg::UnlessBusy<&Dlg::OnBnClickedChromaDepth>)
                               .BnClicked(IDC_BATCH_IMAGE, &Dlg::UnlessBusy<&Dlg::OnBnClickedBatchImage>)
                               .BnClicked(IDC_BATCH_DEPTH, &Dlg::UnlessBusy<&Dlg::OnBnClickedBatchDepth>)
                               .BnClicked(IDC_HELP_BUTTON, &CVoxtrelDlg::OnBnClickedHelp)
                               .Destroy(&CVoxtrelDlg::OnDestroy)
                               .BnClicked(IDC_TEST, &CVoxtrelDlg::OnBnClickedTest)
                               .BnClicked(IDC_SAVE_PROJECT, &Dlg::UnlessBusy<&Dlg::OnBnClickedSaveProject>)
                               .BnClicked(IDC_LOAD_PROJECT, &Dlg::UnlessBusy<&Dlg::OnBnClickedLoadProject>)
                               .BnClicked(IDC_SPLIT_TO_LAYERS, &Dlg::UnlessBusy<&Dlg::OnBnClickedSplitToLayers>);
    return &map;
}

void CVoxtrelDlg::DoDataExchange(CDataExchange* pDX)
{
    // No base exchange: the dialog's own bindings are all there is.
    DDX_Control(pDX, IDC_FILL_GAPS, m_chkFillGaps);
    DDX_Control(pDX, IDC_DEPTH_FILE, m_stDepthFile);
    DDX_Control(pDX, IDC_DELETE_TEMP, m_chkDeleteTemp);
    DDX_Control(pDX, IDC_STEREO_WINDOW_SLIDER, m_sliderStereoWindow);
    DDX_Control(pDX, IDC_STATUS, m_stStatus);
    DDX_Control(pDX, IDC_PREVIEW_IMAGES, m_chkPreviewImages);
    DDX_Control(pDX, IDC_SMOOTHING, m_editSmoothing);
    DDX_Control(pDX, IDC_PROGRESS, m_progress);
    DDX_Control(pDX, IDC_SAVE_AS, m_comboSaveAs);
    DDX_Control(pDX, IDC_AUTO_PARALLAX, m_chkAutoParallax);
    DDX_Control(pDX, IDC_PARALLAX, m_editParallax);
    DDX_Control(pDX, IDC_VIEWS, m_editViews);
    DDX_Control(pDX, IDC_VIEWING_ANGLE, m_editViewingAngle);
    DDX_Control(pDX, IDC_PARALLAX_SLIDER, m_sliderParallax);
    // The image's label is driven through its member as the depth map's is.
    DDX_Control(pDX, IDC_IMAGE_FILE, m_stImageFile);
    // Value exchanges: UpdateData(true) reads these into the fields and UpdateData(false) shows
    // the fields in them.
    DDX_Check(pDX, IDC_IMAGE_THUMBNAIL, m_bImageThumbnail);
    DDX_Check(pDX, IDC_DEPTH_THUMBNAIL, m_bDepthThumbnail);
    // m_nGapFillMethod is the index of the checked radio, counted from IDC_COPY_PIXELS in the
    // order of kMethodRadios.
    DDX_Radio(pDX, IDC_COPY_PIXELS, m_nGapFillMethod);
    DDX_Control(pDX, IDC_COPY_PIXELS, m_radioCopyPixels);
}

bool CVoxtrelDlg::OnInitDialog()
{
    // Fills the save-format list and shows the thumbnail checks and the method.
    CDialog::OnInitDialog();
    SetWindowText("Voxtrel");
    // Batch mode and the busy flag start off, so the first command is accepted and works on single
    // files.
    m_bBatchImages = FALSE;
    m_bBusy = FALSE;

    if (CMenu* sysMenu = GetSystemMenu(false)) {
        sysMenu->AppendMenu(MF_SEPARATOR);
        sysMenu->AppendMenu(MF_STRING, IDM_ABOUTBOX, LoadLocalizedString(IDS_ABOUTBOX));
        sysMenu->AppendMenu(MF_SEPARATOR);
        sysMenu->AppendMenu(MF_STRING, IDM_SWITCH_LANGUAGE, LoadLocalizedString(IDS_SWITCH_LANGUAGE));
    }
    SetIcon(m_hIcon, true);
    SetIcon(m_hIcon, false);

    m_editViews.SetWindowText("2"); // runs OnEnChangeViewCount
    m_editViewingAngle.SetWindowText("12");
    m_editSmoothing.SetWindowText("0");
    m_stStatus.SetWindowText(LoadLocalizedString(IDS_WHAT_DO_YOU_WANT));

    // The field, edit and slider start at 100. Setting the edit runs OnEnChangeStereoWindow, which
    // sets the field and slider to the same value again.
    m_nStereoWindowPercent = kPercentMax;
    SetDlgItemText(IDC_STEREO_WINDOW, IntToString(m_nStereoWindowPercent));
    m_sliderStereoWindow.SetPos(m_nStereoWindowPercent);
    m_sliderStereoWindow.SetRange(0, kPercentMax, true);

    // The field, edit and slider start at 4 percent; the edit's handler repeats the same values.
    m_nParallaxPercent = 4;
    m_editParallax.SetWindowText("4");
    m_sliderParallax.SetPos(m_nParallaxPercent);
    m_sliderParallax.SetRange(0, kPercentMax, true);

    // Checks set by the program send no click.
    m_bPreviewImages = TRUE;
    m_chkPreviewImages.SetCheck(BST_CHECKED);
    m_bDeleteTempFiles = TRUE;
    m_chkDeleteTemp.SetCheck(BST_CHECKED);
    m_bFillGaps = TRUE;
    m_chkFillGaps.SetCheck(BST_CHECKED);

    // The field and the list share one index space: OnCbnSelendokSaveAs stores the selected index
    // as the format, so SAVE_TIFF must be TIFF's position in the list.
    m_nSaveFormat = SAVE_TIFF;
    m_comboSaveAs.SetCurSel(SAVE_TIFF);

    // Set once the controls are bound; from now on the Smooth dialog and the help command can
    // reach this dialog.
    g_pMainDlg = this;
    CreatePaneOver(*this, g_paneImage, IDC_IMAGE_PANE_PLACEHOLDER, kImagePaneId);
    CreatePaneOver(*this, g_paneDepth, IDC_DEPTH_PANE_PLACEHOLDER, kDepthPaneId);

    // Null until a command or a loaded file sets them.
    m_pSourceBitmap = nullptr;
    m_pDepthBitmap = nullptr;
    m_pViewBitmap = nullptr;
    m_pViewZMask = nullptr;
    m_pImageThumbnail = nullptr;
    m_pDepthThumbnail = nullptr;
    // Defaults the anaglyph and split dialogs start from; neither is among the settings the file
    // holds.
    g_nAnaglyphKind = ANAGLYPH_GREY;
    g_nLayerCount = 3;

    // Last, so the saved values replace the defaults above through the same controls and handlers.
    LoadSettings();
    return true;
}

// Returns whether a run is busy. When it is, it notes that an edit or check changed, so EndBusy
// replays the handlers after the run. Callers skip storing their field when it returns true.
bool CVoxtrelDlg::DeferWhileBusy()
{
    if (m_bBusy)
        m_bEditsWhileBusy = TRUE;
    return m_bBusy != FALSE;
}

void CVoxtrelDlg::EndBusy()
{
    // Cleared first, so the handlers replayed below store their values instead of deferring again.
    m_bBusy = FALSE;
    // The method radios and the thumbnail checks, which have no handlers, as they are now.
    UpdateData(true);
    // With nothing changed during the run, the fields already match the edits and checks.
    if (!m_bEditsWhileBusy)
        return;
    m_bEditsWhileBusy = FALSE;
    // Each handler rereads its own control, so every change made during the run reaches its field
    // here in one go, and the method radios follow the Fill gaps check.
    OnEnChangeViewCount();
    OnEnChangeParallax();
    OnEnChangeStereoWindow();
    OnBnClickedFillGaps();
    OnBnClickedPreviewImages();
}

void CVoxtrelDlg::OnEnChangeStereoWindow()
{
    int percent = StringToInt(GetDlgItemText(IDC_STEREO_WINDOW));
    // Example: typing 150 sets the edit to 100; that change reruns this handler, which finds 100
    // and stores it.
    if (percent > kPercentMax) {
        percent = kPercentMax;
        SetDlgItemText(IDC_STEREO_WINDOW, IntToString(kPercentMax)); // runs this handler again
    }
    // While busy only the slider follows; the field keeps the run's value until EndBusy replays
    // this handler.
    if (!DeferWhileBusy())
        m_nStereoWindowPercent = percent;
    // No lower bound: a negative value stays in the field, the slider shows its end.
    m_sliderStereoWindow.SetPos(percent);
}

void CVoxtrelDlg::OnEnChangeParallax()
{
    int percent = StringToInt(m_editParallax.GetWindowText());
    // The same cut as the stereo window: setting the edit to 100 reruns this handler with 100.
    if (percent > kPercentMax) {
        percent = kPercentMax;
        m_editParallax.SetWindowText(IntToString(kPercentMax));
    }
    if (!DeferWhileBusy())
        m_nParallaxPercent = percent;
    // The slider shows the typed value even while the field is held back.
    m_sliderParallax.SetPos(percent);
}

void CVoxtrelDlg::OnEnChangeViewCount()
{
    // No bounds here: the count is judged only when a command prepares its parameters
    // (AcceptViewNumbers).
    if (!DeferWhileBusy())
        m_nViews = StringToInt(m_editViews.GetWindowText());
}

void CVoxtrelDlg::OnHScroll(unsigned nSBCode, unsigned nPos, CWnd* pScrollBar)
{
    // Whichever slider moved, both fields follow both sliders (while a run is busy, only the
    // edits: their handlers pass the values on when it ends).
    if (GetDlgItem(IDC_STEREO_WINDOW_SLIDER)) {
        // While busy the field keeps the run's value; the edit set below defers the change through
        // its handler.
        if (!m_bBusy)
            m_nStereoWindowPercent = m_sliderStereoWindow.GetPos();
        // Setting the edit runs OnEnChangeStereoWindow, which stores the same position again, or
        // defers it while busy.
        SetDlgItemText(IDC_STEREO_WINDOW, IntToString(m_sliderStereoWindow.GetPos()));
    }
    if (GetDlgItem(IDC_PARALLAX_SLIDER)) {
        if (!m_bBusy)
            m_nParallaxPercent = m_sliderParallax.GetPos();
        m_editParallax.SetWindowText(IntToString(m_sliderParallax.GetPos()));
    }
    CDialog::OnHScroll(nSBCode, nPos, pScrollBar);
}

void CVoxtrelDlg::OnBnClickedAutoParallax()
{
    // The check only enables or disables the parallax edit here.
    m_editParallax.EnableWindow(m_chkAutoParallax.GetCheck() == BST_UNCHECKED);
}

void CVoxtrelDlg::OnCbnSelendokSaveAs()
{
    // The list index is the save format; the Smooth dialog reads it at each click to get its file
    // extension.
    m_nSaveFormat = m_comboSaveAs.GetCurSel();
}

void CVoxtrelDlg::OnBnClickedPreviewImages()
{
    if (!DeferWhileBusy())
        m_bPreviewImages = m_chkPreviewImages.GetCheck();
}

void CVoxtrelDlg::OnBnClickedDeleteTemp()
{
    // The Smooth dialog reads this when it closes, to decide whether it deletes its temporary
    // files.
    m_bDeleteTempFiles = m_chkDeleteTemp.GetCheck();
}

void CVoxtrelDlg::OnBnClickedFillGaps()
{
    // Read before the busy check, so the radios follow the box even while the field is held back.
    const BOOL fillGaps = m_chkFillGaps.GetCheck();
    if (!DeferWhileBusy())
        m_bFillGaps = fillGaps;
    // Each method radio is enabled only while gap filling is on. ApplySettingsKeys calls this
    // after setting the check, so the radios match a loaded value.
    for (const int id : kMethodRadios)
        if (CWnd* radio = GetDlgItem(id))
            radio->EnableWindow(fillGaps != FALSE);
}

void CVoxtrelDlg::OnBnClickedBatchImage()
{
    // On at once: cancelling the picker leaves batch mode on.
    m_bBatchImages = TRUE;
    if (const auto folder = AskBatchFolder(this)) {
        g_strBatchImageFolder = *folder;
        m_stImageFile.SetWindowText(g_strBatchImageFolder);
    }
}

void CVoxtrelDlg::OnBnClickedBatchDepth()
{
    // This does not switch batch mode on, as the image batch does; cancelling changes nothing.
    if (const auto folder = AskBatchFolder(this)) {
        g_strBatchDepthFolder = *folder;
        m_stDepthFile.SetWindowText(g_strBatchDepthFolder);
    }
}

std::string CVoxtrelDlg::HelpPagePath()
{
    // Language 1 gets help.htm and every other value gets help_eng.htm, both in the help folder
    // under the program's directory.
    return GetProgramDirectory() + "help" + kPathSeparator + (g_nLanguage == 1 ? "help.htm" : "help_eng.htm");
}

void CVoxtrelDlg::OnBnClickedHelp()
{
    if (!ShellOpen(HelpPagePath()))
        ShowLocalizedMessage(IDS_CANNOT_LAUNCH_BROWSER);
}

void CVoxtrelDlg::OnBnClickedTest()
{
    AfxMessageBox("Test", MB_OK);
}

void CVoxtrelDlg::OnBnClickedAnaglyph()
{
    CAnagDlg dlg;
    // The dialog starts at the current kind; its result is not examined here.
    dlg.m_nKind = g_nAnaglyphKind;
    dlg.DoModal();
}

void CVoxtrelDlg::OnBnClickedChromaDepth()
{
    CCromaDepthDlg dlg;
    dlg.DoModal();
}

void CVoxtrelDlg::OnBnClickedSmooth()
{
    // Modal; while it runs it reaches this dialog's tools through g_pMainDlg.
    CSmoothDlg dlg;
    dlg.DoModal();
}

void CVoxtrelDlg::OnBnClickedAbout()
{
    CAboutDlg dlg;
    dlg.DoModal();
}

void CVoxtrelDlg::OnSysCommand(unsigned nID, long lParam)
{
    // The system uses the low four bits of a system command, so they are masked off before
    // comparing.
    switch (nID & 0xFFF0) {
    case IDM_ABOUTBOX:
        // The same busy guard as the About button.
        UnlessBusy<&CVoxtrelDlg::OnBnClickedAbout>();
        break;
    case IDM_SWITCH_LANGUAGE: {
        if (BeepIfBusy())
            break;
        CLangDlg dlg;
        dlg.m_nLanguage = g_nLanguage;
        // Only a different language is applied. It takes full effect after a restart, and
        // OnDestroy writes it to the profile.
        if (dlg.DoModal() == IDOK && dlg.m_nLanguage != g_nLanguage) {
            // Set first, so that the message already speaks the new language.
            g_nLanguage = dlg.m_nLanguage;
            ShowLocalizedMessage(IDS_RESTART_TO_APPLY);
        }
        break;
    }
    default:
        // Every other system command goes to the default handling.
        CDialog::OnSysCommand(nID, lParam);
        break;
    }
}

std::string CVoxtrelDlg::SettingsFilePath()
{
    // An empty path means no settings file is used: SaveSettings and LoadSettings then do nothing.
    return SettingsFileInProfile();
}

void CVoxtrelDlg::SaveSettings()
{
    const std::string path = SettingsFilePath();
    if (path.empty())
        return;
    // Taking the values from the controls also updates the fields.
    const SettingsValues values = TakeSettingsFromControls(*this);
    // Written when the window closes: a failure is not reported, and the previous file stays.
    if (const std::optional<std::string> text = SettingsFileText(values))
        WriteSettingsFile(path, *text);
}

void CVoxtrelDlg::SaveProject(const std::string& path)
{
    if (path.empty())
        return;
    const SettingsValues values = TakeSettingsFromControls(*this);
    const std::optional<std::string> text = ProjectFileText(g_strImagePath, g_strDepthPath, values);
    // Both a text that cannot be made and a failed write are reported with the path.
    if (!text || !WriteProjectFile(path, *text))
        ShowLocalizedMessage(IDS_CANNOT_WRITE_FILE, path);
}

void CVoxtrelDlg::LoadSettings()
{
    const std::string path = SettingsFilePath();
    // When no file exists at the path, the defaults of OnInitDialog stay.
    if (path.empty() || !FileExists(path))
        return;
    // A file that cannot be read is skipped without a message.
    if (const std::optional<std::string> text = ReadKeyFile(path))
        ApplySettingsKeys(*text);
}

void CVoxtrelDlg::LoadProject(const std::string& path)
{
    if (path.empty())
        return;
    CWaitCursor wait;
    const std::optional<std::string> text = ReadKeyFile(path);
    if (!text)
        return;
    // A missing path key is a project without that file: nothing to load, and it is absent. A
    // file that cannot be loaded stops the project where it stands, as a missing one does: the
    // loader has told why and left the previous file current.
    const std::string imagePath = ReadProjectImagePath(*text);
    // Example: the project's image was moved. The loader fails, the "absent" box follows, and
    // neither the depth map nor the settings are touched.
    const bool imageLoaded = LoadSourceImage(imagePath);
    if (!PathExists(imagePath)) {
        AfxMessageBox("Image file is absent!", MB_OK);
        return;
    }
    if (!imageLoaded)
        return;
    const std::string depthPath = ReadProjectDepthPath(*text);
    // The same order as for the image: load, then the existence check, then the load's result.
    const bool depthLoaded = LoadDepthMap(depthPath);
    if (!PathExists(depthPath)) {
        AfxMessageBox("Depth map file is absent!", MB_OK);
        return;
    }
    if (!depthLoaded)
        return;
    // Settings are applied only when both files loaded, so a project that stops early leaves the
    // current settings as they were.
    ApplySettingsKeys(*text);
}

void CVoxtrelDlg::ApplySettingsKeys(const std::string& text)
{
    // Each key is optional; a key the text lacks leaves its setting as it is.
    const SettingsKeys keys = ReadSettingsKeys(text);
    // Setting an edit's text runs its handler, which reads the number again (and cuts it).
    if (keys.views) {
        m_nViews = StringToInt(*keys.views);
        m_editViews.SetWindowText(*keys.views);
    }
    if (keys.parallax) {
        // Example: a parallax of "150" first stores 150; the edit's handler then cuts both edit
        // and field to 100.
        m_nParallaxPercent = StringToInt(*keys.parallax);
        m_editParallax.SetWindowText(*keys.parallax);
    }
    if (keys.stereoWindow) {
        m_nStereoWindowPercent = StringToInt(*keys.stereoWindow);
        // The slider moves first. The edit's handler then cuts a value above 100, as the parallax
        // handler does.
        m_sliderStereoWindow.SetPos(m_nStereoWindowPercent);
        SetDlgItemText(IDC_STEREO_WINDOW, IntToString(m_nStereoWindowPercent));
    }
    if (keys.fillGaps) {
        m_bFillGaps = *keys.fillGaps;
        m_chkFillGaps.SetCheck(m_bFillGaps);
        // Called directly because setting a check sends no click; it stores the check again and
        // enables the method radios to match.
        OnBnClickedFillGaps();
    }
    if (keys.gapFillMethod)
        m_nGapFillMethod = *keys.gapFillMethod;
    else
        UpdateData(true); // the exchange below then shows the method the radios show now
    if (keys.deleteTempFiles) {
        m_bDeleteTempFiles = *keys.deleteTempFiles;
        m_chkDeleteTemp.SetCheck(m_bDeleteTempFiles);
    }
    if (keys.previewImages) {
        m_bPreviewImages = *keys.previewImages;
        m_chkPreviewImages.SetCheck(m_bPreviewImages);
    }
    // Shows the method and thumbnail fields in their radios and checks.
    UpdateData(false);
}

void CVoxtrelDlg::OnBnClickedSaveProject()
{
    const auto chosen = RunFileDialog(this, true, "Save project", ProjectFilter(), std::string(),
                                      OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT | OFN_EXPLORER, "project");
    if (!chosen || chosen->empty())
        return;
    // The chosen name passes through ProjectFileName before anything is written; an empty result
    // writes nothing.
    SaveProject(ProjectFileName(*chosen));
}

void CVoxtrelDlg::OnBnClickedLoadProject()
{
    // Only an existing file can be chosen.
    const auto chosen =
        RunFileDialog(this, false, "Load project", ProjectFilter(), std::string(),
                      OFN_HIDEREADONLY | OFN_PATHMUSTEXIST | OFN_FILEMUSTEXIST | OFN_EXPLORER, "project");
    if (chosen && !chosen->empty())
        LoadProject(*chosen);
}

void CVoxtrelDlg::OnClose()
{
    // Settings are saved before the window goes; a busy run never gets here, because the map
    // guards Close.
    SaveSettings();
    DestroyWindow();
}

void CVoxtrelDlg::OnDestroy()
{
    CDialog::OnDestroy();
    // Stored under the key InitInstance reads at the next start.
    WriteProfileInt("", "Language", g_nLanguage);
}
