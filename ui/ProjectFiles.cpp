// The settings file and project files: INI text with one section, "Project file". A project
// holds the two input paths in front of the settings; the settings file holds the settings
// alone. A file is read once, whole (regular files of at most 1 MB only), and written once,
// whole, through a temporary file that replaces it only when complete (platform/SafeFile.h).
#include <strings.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/Conversions.h"
#include "common/Paths.h"
#include "common/Texts.h"
#include "platform/FileDialogs.h"
#include "platform/Platform.h"
#include "platform/PrivateProfile.h"
#include "platform/SafeFile.h"
#include "ui/VoxtrelDlg.h"

namespace {

constexpr const char* kSection = "Project file";
constexpr const char* kSettingsFileName = "Voxtrel.ini";
constexpr const char* kProjectExtension = "zvk";

constexpr int IDC_STEREO_WINDOW = 1024;

using KeyValues = std::vector<std::pair<const char*, std::string>>;

// "zvk files" with "*.zvk", in the dialogs' NUL-separated form.
std::string ProjectFilter()
{
    std::string filter = "zvk files|*.zvk|";
    PrepareFileFilter(filter);
    return filter;
}

std::string Quoted(const std::string& text)
{
    return "\"" + text + "\"";
}

// The file's text: the keys in their order, each on its line under the section. Nothing when a
// value cannot be written on one line (a path with a line break).
std::optional<std::string> KeyFileText(const KeyValues& keys)
{
    std::optional<std::string> text = std::string();
    for (const auto& [key, value] : keys) {
        text = SetPrivateProfileValue(*text, kSection, key, value);
        if (!text)
            break;
    }
    return text;
}

// The whole text of a settings or project file; nothing, after message 175 naming the file,
// when it cannot be read (not a regular file, longer than 1 MB, gone, unreadable).
std::optional<std::string> ReadKeyFile(const std::string& path)
{
    std::string text;
    if (ReadPrivateProfileFile(path, text) != InputFileStatus::Ok) {
        ShowLocalizedMessage(IDS_CANNOT_LOAD_FILE, path);
        return std::nullopt;
    }
    return text;
}

std::optional<std::string> ReadKey(const std::string& text, const char* key)
{
    return ParsePrivateProfile(text, kSection, key);
}

// A number key's value as its text, when it holds a number at all.
std::optional<std::string> ReadNumberText(const std::string& text, const char* key)
{
    std::optional<std::string> value = ReadKey(text, key);
    if (value && !ParsePrivateProfileInt(*value))
        value.reset();
    return value;
}

std::optional<int> ReadInt(const std::string& text, const char* key)
{
    const std::optional<std::string> value = ReadKey(text, key);
    return value ? ParsePrivateProfileInt(*value) : std::nullopt;
}

// The settings as the controls show them: the method from the radios, the numbers from the
// edits' texts and the checks' states.
void TakeSettingsFromControls(CVoxtrelDlg& dlg)
{
    dlg.UpdateData(true);
    dlg.m_nViews = StringToInt(dlg.m_editViews.GetWindowText());
    dlg.m_nParallaxPercent = StringToInt(dlg.m_editParallax.GetWindowText());
    dlg.m_bFillGaps = dlg.m_chkFillGaps.GetCheck();
    dlg.m_bDeleteTempFiles = dlg.m_chkDeleteTemp.GetCheck();
    dlg.m_bPreviewImages = dlg.m_chkPreviewImages.GetCheck();
}

// The seven settings keys, in their order, after those already in keys.
void AddSettingsKeys(const CVoxtrelDlg& dlg, KeyValues& keys)
{
    keys.emplace_back("Views number", IntToString(dlg.m_nViews));
    keys.emplace_back("Parallax", IntToString(dlg.m_nParallaxPercent));
    keys.emplace_back("Stereo window", IntToString(dlg.m_nStereoWindowPercent));
    keys.emplace_back("Automatic filling gaps", IntToString(dlg.m_bFillGaps));
    keys.emplace_back("Gaps filling algorithm", IntToString(dlg.m_nGapFillMethod));
    keys.emplace_back("Delete", IntToString(dlg.m_bDeleteTempFiles));
    keys.emplace_back("Preview", IntToString(dlg.m_bPreviewImages));
}

} // namespace

std::string CVoxtrelDlg::SettingsFilePath()
{
    // The per-user folder: a program installed in a system folder cannot write beside itself.
    const std::string folder = GetProfileFolder();
    return folder.empty() ? std::string() : folder + kSettingsFileName;
}

void CVoxtrelDlg::SaveSettings()
{
    const std::string path = SettingsFilePath();
    if (path.empty())
        return;
    TakeSettingsFromControls(*this);
    KeyValues keys;
    AddSettingsKeys(*this, keys);
    // Written when the window closes: a failure is not reported, and the previous file stays.
    if (const std::optional<std::string> text = KeyFileText(keys))
        WritePrivateProfileFile(path, *text);
}

void CVoxtrelDlg::SaveProject(const std::string& path)
{
    if (path.empty())
        return;
    TakeSettingsFromControls(*this);
    // Quoted, so that blanks at either end of a path survive the reading.
    KeyValues keys{{"Image file name", Quoted(g_strImagePath)}, {"Depth map file name", Quoted(g_strDepthPath)}};
    AddSettingsKeys(*this, keys);
    const std::optional<std::string> text = KeyFileText(keys);
    if (!text || !WriteFileAtomically(path, *text))
        ShowLocalizedMessage(IDS_CANNOT_WRITE_FILE, path);
}

void CVoxtrelDlg::LoadSettings()
{
    const std::string path = SettingsFilePath();
    if (path.empty() || !FileExists(path))
        return;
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
    const std::string imagePath = ReadKey(*text, "Image file name").value_or(std::string());
    const bool imageLoaded = LoadSourceImage(imagePath);
    if (!PathExists(imagePath)) {
        AfxMessageBox("Image file is absent!", MB_OK);
        return;
    }
    if (!imageLoaded)
        return;
    const std::string depthPath = ReadKey(*text, "Depth map file name").value_or(std::string());
    const bool depthLoaded = LoadDepthMap(depthPath);
    if (!PathExists(depthPath)) {
        AfxMessageBox("Depth map file is absent!", MB_OK);
        return;
    }
    if (!depthLoaded)
        return;
    ApplySettingsKeys(*text);
}

void CVoxtrelDlg::ApplySettingsKeys(const std::string& text)
{
    // Setting an edit's text runs its handler, which reads the number again (and cuts it).
    if (const std::optional<std::string> views = ReadNumberText(text, "Views number")) {
        m_nViews = StringToInt(*views);
        m_editViews.SetWindowText(*views);
    }
    if (const std::optional<std::string> parallax = ReadNumberText(text, "Parallax")) {
        m_nParallaxPercent = StringToInt(*parallax);
        m_editParallax.SetWindowText(*parallax);
    }
    if (const std::optional<std::string> stereo = ReadNumberText(text, "Stereo window")) {
        m_nStereoWindowPercent = StringToInt(*stereo);
        m_sliderStereoWindow.SetPos(m_nStereoWindowPercent);
        SetDlgItemText(IDC_STEREO_WINDOW, IntToString(m_nStereoWindowPercent));
    }
    if (const std::optional<int> fillGaps = ReadInt(text, "Automatic filling gaps")) {
        m_bFillGaps = *fillGaps;
        m_chkFillGaps.SetCheck(m_bFillGaps);
        OnBnClickedFillGaps();
    }
    if (const std::optional<int> method = ReadInt(text, "Gaps filling algorithm"))
        m_nGapFillMethod = *method;
    else
        UpdateData(true); // the exchange below then shows the method the radios show now
    if (const std::optional<int> deleteTemp = ReadInt(text, "Delete")) {
        m_bDeleteTempFiles = *deleteTemp;
        m_chkDeleteTemp.SetCheck(m_bDeleteTempFiles);
    }
    if (const std::optional<int> preview = ReadInt(text, "Preview")) {
        m_bPreviewImages = *preview;
        m_chkPreviewImages.SetCheck(m_bPreviewImages);
    }
    UpdateData(false);
}

void CVoxtrelDlg::OnBnClickedSaveProject()
{
    const auto chosen = RunFileDialog(this, true, "Save project", ProjectFilter(), std::string(),
                                      OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT | OFN_EXPLORER, "project");
    if (!chosen || chosen->empty())
        return;
    std::string extension = GetFileExtension(*chosen);
    if (!extension.empty())
        extension.erase(0, 1); // the dot
    SaveProject(strcasecmp(extension.c_str(), kProjectExtension) == 0 ? *chosen : *chosen + "." + kProjectExtension);
}

void CVoxtrelDlg::OnBnClickedLoadProject()
{
    const auto chosen =
        RunFileDialog(this, false, "Load project", ProjectFilter(), std::string(),
                      OFN_HIDEREADONLY | OFN_PATHMUSTEXIST | OFN_FILEMUSTEXIST | OFN_EXPLORER, "project");
    if (chosen && !chosen->empty())
        LoadProject(*chosen);
}
