// The settings file and project files: INI text with one section, "Project file". A project
// holds the two input paths in front of the settings; the settings file holds the settings
// alone. These functions know the keys and the files, not the dialog: the main dialog's members
// (ui/VoxtrelDlg.cpp) take the values from its controls and put what a file holds back.
#pragma once
#include <optional>
#include <string>

// The seven settings keys' values, as written, in the order they are written.
struct SettingsValues
{
    int views = 0;               // "Views number"
    int parallaxPercent = 0;     // "Parallax"
    int stereoWindowPercent = 0; // "Stereo window"
    int fillGaps = 0;            // "Automatic filling gaps"
    int gapFillMethod = 0;       // "Gaps filling algorithm"
    int deleteTempFiles = 0;     // "Delete"
    int previewImages = 0;       // "Preview"
};

// The settings keys of a file's text: a key that is missing, or whose value is not a number,
// is empty. The three numbers of edits keep their text, which the edits are given.
struct SettingsKeys
{
    std::optional<std::string> views;
    std::optional<std::string> parallax;
    std::optional<std::string> stereoWindow;
    std::optional<int> fillGaps;
    std::optional<int> gapFillMethod;
    std::optional<int> deleteTempFiles;
    std::optional<int> previewImages;
};

// "Voxtrel.ini" in the per-user folder of the profile; empty when there is none.
std::string SettingsFileInProfile();

// The text of a settings file, or of a project with its two paths in front (quoted, so that
// blanks at either end of a path survive the reading). Nothing when a value cannot be written
// on one line (a path with a line break).
std::optional<std::string> SettingsFileText(const SettingsValues& values);
std::optional<std::string> ProjectFileText(const std::string& imagePath, const std::string& depthPath,
                                           const SettingsValues& values);

// Writes the settings file's text whole; a failure is not reported, and the previous file stays.
void WriteSettingsFile(const std::string& path, const std::string& text);
// Writes a project whole, replacing the file only when complete; false when it cannot.
bool WriteProjectFile(const std::string& path, const std::string& text);

// The whole text of a settings or project file (regular files of at most 1 MB); nothing, after
// message 175 naming the file, when it cannot be read.
std::optional<std::string> ReadKeyFile(const std::string& path);

SettingsKeys ReadSettingsKeys(const std::string& text);
// A project's image and depth-map paths, quotes removed; empty when the key is missing.
std::string ReadProjectImagePath(const std::string& text);
std::string ReadProjectDepthPath(const std::string& text);

// "zvk files" with "*.zvk", in the file dialogs' NUL-separated form.
std::string ProjectFilter();
// The chosen name of a project to save, with ".zvk" appended unless it has that extension
// (without regard to case).
std::string ProjectFileName(const std::string& chosen);
