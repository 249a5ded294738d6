#include "common/Paths.h"

#include <filesystem>
#include <system_error>

#include "platform/Platform.h"

PathParts SplitPath(const std::string& path)
{
    PathParts parts;
    std::string rest = path;
#ifdef _WIN32
    if (rest.size() >= 2 && rest[1] == ':') {
        parts.drive = rest.substr(0, 2);
        rest = rest.substr(2);
    }
#endif
    const auto sep = rest.find_last_of("/\\");
    std::string file;
    if (sep == std::string::npos) {
        file = rest;
    } else {
        parts.folder = rest.substr(0, sep + 1);
        file = rest.substr(sep + 1);
    }
    const auto dot = file.find_last_of('.');
    if (dot == std::string::npos) {
        parts.name = file;
    } else {
        parts.name = file.substr(0, dot);
        parts.extension = file.substr(dot);
    }
    return parts;
}

std::string GetFileExtension(std::string path)
{
    return SplitPath(path).extension;
}

std::string GetFileBaseName(std::string path)
{
    return SplitPath(path).name;
}

std::string GetFileName(std::string path)
{
    const PathParts p = SplitPath(path);
    return p.name + p.extension;
}

std::string RemoveFileExtension(std::string path)
{
    const PathParts p = SplitPath(path);
    return p.drive + p.folder + p.name;
}

std::string GetFileDirectory(std::string path)
{
    const PathParts p = SplitPath(path);
    return p.drive + p.folder;
}

std::string GetProgramDirectory()
{
    return GetFileDirectory(GetModuleFileName());
}

void PrepareFileFilter(std::string& filter)
{
    for (char& c : filter)
        if (c == '|')
            c = '\0';
}

bool FileExists(std::string path)
{
    std::error_code ec;
    return !path.empty() && std::filesystem::exists(std::filesystem::u8path(path), ec);
}

bool PathExists(std::string path)
{
    return FileExists(std::move(path));
}

bool OpenWithShell(std::string target)
{
    return ShellOpen(target);
}
