// The keys and files of settings and projects. A file is read once, whole (regular files of at
// most 1 MB only), and written once, whole, through a temporary file that replaces it only when
// complete (platform/SafeFile.h).
#include "ui/ProjectFiles.h"

#include <strings.h>

#include <utility>
#include <vector>

#include "common/Conversions.h"
#include "common/Paths.h"
#include "common/Texts.h"
#include "platform/FileDialogs.h"
#include "platform/Platform.h"
#include "platform/PrivateProfile.h"
#include "platform/SafeFile.h"

namespace {

constexpr const char* kSection = "Project file";
constexpr const char* kSettingsFileName = "Voxtrel.ini";
constexpr const char* kProjectExtension = "zvk";

using KeyValues = std::vector<std::pair<const char*, std::string>>;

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

// The seven settings keys, in their order, after those already in keys.
void AddSettingsKeys(const SettingsValues& values, KeyValues& keys)
{
    keys.emplace_back("Views number", IntToString(values.views));
    keys.emplace_back("Parallax", IntToString(values.parallaxPercent));
    keys.emplace_back("Stereo window", IntToString(values.stereoWindowPercent));
    keys.emplace_back("Automatic filling gaps", IntToString(values.fillGaps));
    keys.emplace_back("Gaps filling algorithm", IntToString(values.gapFillMethod));
    keys.emplace_back("Delete", IntToString(values.deleteTempFiles));
    keys.emplace_back("Preview", IntToString(values.previewImages));
}

} // namespace

std::string SettingsFileInProfile()
{
    // The per-user folder: a program installed in a system folder cannot write beside itself.
    const std::string folder = GetProfileFolder();
    return folder.empty() ? std::string() : folder + kSettingsFileName;
}

std::optional<std::string> SettingsFileText(const SettingsValues& values)
{
    KeyValues keys;
    AddSettingsKeys(values, keys);
    return KeyFileText(keys);
}

std::optional<std::string> ProjectFileText(const std::string& imagePath, const std::string& depthPath,
                                           const SettingsValues& values)
{
    KeyValues keys{{"Image file name", Quoted(imagePath)}, {"Depth map file name", Quoted(depthPath)}};
    AddSettingsKeys(values, keys);
    return KeyFileText(keys);
}

void WriteSettingsFile(const std::string& path, const std::string& text)
{
    WritePrivateProfileFile(path, text);
}

bool WriteProjectFile(const std::string& path, const std::string& text)
{
    return WriteFileAtomically(path, text);
}

std::optional<std::string> ReadKeyFile(const std::string& path)
{
    std::string text;
    if (ReadPrivateProfileFile(path, text) != InputFileStatus::Ok) {
        ShowLocalizedMessage(IDS_CANNOT_LOAD_FILE, path);
        return std::nullopt;
    }
    return text;
}

SettingsKeys ReadSettingsKeys(const std::string& text)
{
    SettingsKeys keys;
    keys.views = ReadNumberText(text, "Views number");
    keys.parallax = ReadNumberText(text, "Parallax");
    keys.stereoWindow = ReadNumberText(text, "Stereo window");
    keys.fillGaps = ReadInt(text, "Automatic filling gaps");
    keys.gapFillMethod = ReadInt(text, "Gaps filling algorithm");
    keys.deleteTempFiles = ReadInt(text, "Delete");
    keys.previewImages = ReadInt(text, "Preview");
    return keys;
}

std::string ReadProjectImagePath(const std::string& text)
{
    return ReadKey(text, "Image file name").value_or(std::string());
}

std::string ReadProjectDepthPath(const std::string& text)
{
    return ReadKey(text, "Depth map file name").value_or(std::string());
}

std::string ProjectFilter()
{
    std::string filter = "zvk files|*.zvk|";
    PrepareFileFilter(filter);
    return filter;
}

std::string ProjectFileName(const std::string& chosen)
{
    std::string extension = GetFileExtension(chosen);
    if (!extension.empty())
        extension.erase(0, 1); // the dot
    return strcasecmp(extension.c_str(), kProjectExtension) == 0 ? chosen : chosen + "." + kProjectExtension;
}
