// The settings file and project files: INI text with one section, "Project file". A project
// holds the two input paths in front of the settings; the settings file holds the settings
// alone. Each file is written whole under a temporary name beside it and then put in place,
// so a failed write keeps the previous file.
#include <strings.h>

#include <filesystem>
#include <string>
#include <system_error>

#include "common/Conversions.h"
#include "common/Paths.h"
#include "platform/FileDialogs.h"
#include "platform/Platform.h"
#include "platform/PrivateProfile.h"
#include "ui/VoxtrelDlg.h"

namespace {

constexpr const char* kSection = "Project file";
constexpr const char* kSettingsFileName = "Voxtrel.ini";
constexpr const char* kProjectExtension = "zvk";
// Text values are read as into a buffer of this many characters (one for the terminator).
constexpr size_t kTextBufferSize = 260;
constexpr const char* kMissingText = "Empty";

constexpr int IDC_STEREO_WINDOW = 1024;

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

std::string ReadText(const std::string& path, const char* key)
{
    return GetPrivateProfileString(kSection, key, kMissingText, kTextBufferSize, path);
}

int ReadInt(const std::string& path, const char* key)
{
    return GetPrivateProfileInt(kSection, key, 0, path);
}

// Writes the keys of fill() into a fresh file under a temporary name beside path, then puts it
// in place of path. Nothing is reported; on any failure the previous file stays as it was.
template <class Fill> void WriteKeyFile(const std::string& path, Fill fill)
{
    const std::string temporary = path + ".new";
    std::error_code error;
    std::filesystem::remove(temporary, error);
    bool written = true;
    auto write = [&](const char* key, const std::string& value) {
        if (written)
            written = WritePrivateProfileString(kSection, key, value, temporary);
    };
    fill(write);
    if (written)
        std::filesystem::rename(temporary, path, error);
    if (!written || error)
        std::filesystem::remove(temporary, error);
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

// The seven settings keys, in their order.
template <class Write> void WriteSettingsKeys(const CVoxtrelDlg& dlg, Write& write)
{
    write("Views number", IntToString(dlg.m_nViews));
    write("Parallax", IntToString(dlg.m_nParallaxPercent));
    write("Stereo window", IntToString(dlg.m_nStereoWindowPercent));
    write("Automatic filling gaps", IntToString(dlg.m_bFillGaps));
    write("Gaps filling algorithm", IntToString(dlg.m_nGapFillMethod));
    write("Delete", IntToString(dlg.m_bDeleteTempFiles));
    write("Preview", IntToString(dlg.m_bPreviewImages));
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
    WriteKeyFile(path, [this](auto&& write) { WriteSettingsKeys(*this, write); });
}

void CVoxtrelDlg::SaveProject(const std::string& path)
{
    if (path.empty())
        return;
    TakeSettingsFromControls(*this);
    WriteKeyFile(path, [this](auto&& write) {
        // Quoted, so that blanks at either end of a path survive the reading.
        write("Image file name", Quoted(g_strImagePath));
        write("Depth map file name", Quoted(g_strDepthPath));
        WriteSettingsKeys(*this, write);
    });
}

void CVoxtrelDlg::LoadSettings()
{
    const std::string path = SettingsFilePath();
    if (path.empty() || !FileExists(path))
        return;
    ApplySettingsKeys(path);
}

void CVoxtrelDlg::LoadProject(const std::string& path)
{
    if (path.empty())
        return;
    CWaitCursor wait;
    // A file that cannot be loaded stops the project where it stands, as a missing one does:
    // the loader has told why and left the previous file current.
    const std::string imagePath = ReadText(path, "Image file name");
    const bool imageLoaded = LoadSourceImage(imagePath);
    if (!PathExists(imagePath)) {
        AfxMessageBox("Image file is absent!", MB_OK);
        return;
    }
    if (!imageLoaded)
        return;
    const std::string depthPath = ReadText(path, "Depth map file name");
    const bool depthLoaded = LoadDepthMap(depthPath);
    if (!PathExists(depthPath)) {
        AfxMessageBox("Depth map file is absent!", MB_OK);
        return;
    }
    if (!depthLoaded)
        return;
    ApplySettingsKeys(path);
}

void CVoxtrelDlg::ApplySettingsKeys(const std::string& path)
{
    // Setting an edit's text runs its handler, which reads the number again (and cuts it).
    const std::string views = ReadText(path, "Views number");
    m_nViews = StringToInt(views);
    m_editViews.SetWindowText(views);

    const std::string parallax = ReadText(path, "Parallax");
    m_nParallaxPercent = StringToInt(parallax);
    m_editParallax.SetWindowText(parallax);

    m_nStereoWindowPercent = StringToInt(ReadText(path, "Stereo window"));
    m_sliderStereoWindow.SetPos(m_nStereoWindowPercent);
    SetDlgItemText(IDC_STEREO_WINDOW, IntToString(m_nStereoWindowPercent));

    m_bFillGaps = ReadInt(path, "Automatic filling gaps");
    m_chkFillGaps.SetCheck(m_bFillGaps);
    OnBnClickedFillGaps();

    m_nGapFillMethod = ReadInt(path, "Gaps filling algorithm");

    m_bDeleteTempFiles = ReadInt(path, "Delete");
    m_chkDeleteTemp.SetCheck(m_bDeleteTempFiles);

    m_bPreviewImages = ReadInt(path, "Preview");
    m_chkPreviewImages.SetCheck(m_bPreviewImages);

    UpdateData(false);
}

void CVoxtrelDlg::OnBnClickedSaveProject()
{
    const auto chosen = RunFileDialog(this, true, "Save project", ProjectFilter(), std::string(),
                                      OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT | OFN_EXPLORER);
    if (!chosen || chosen->empty())
        return;
    std::string extension = GetFileExtension(*chosen);
    if (!extension.empty())
        extension.erase(0, 1); // the dot
    SaveProject(strcasecmp(extension.c_str(), kProjectExtension) == 0 ? *chosen : *chosen + "." + kProjectExtension);
}

void CVoxtrelDlg::OnBnClickedLoadProject()
{
    const auto chosen = RunFileDialog(this, false, "Load project", ProjectFilter(), std::string(),
                                      OFN_HIDEREADONLY | OFN_PATHMUSTEXIST | OFN_FILEMUSTEXIST | OFN_EXPLORER);
    if (chosen && !chosen->empty())
        LoadProject(*chosen);
}
