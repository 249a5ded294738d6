/*
 * Splits paths into drive, folder, name and extension by scanning the string alone, without
 * touching the disk, and builds the other getters from those parts. Only FileExists and the shell
 * call reach the file system.
 */
#include "common/Paths.h"

#include <filesystem>
#include <system_error>

#include "platform/Platform.h"

PathParts SplitPath(const std::string& path)
{
    PathParts parts;
#ifdef _WIN32
    std::string rest = path;
    // On Windows a ':' as the second character marks a drive: "C:x.tif" gives drive "C:" and file
    // "x.tif".
    if (rest.size() >= 2 && rest[1] == ':') {
        parts.drive = rest.substr(0, 2);
        rest = rest.substr(2);
    }
#else
    const std::string& rest = path;
#endif
    const auto sep = rest.find_last_of("/\\");
    std::string file;
    if (sep == std::string::npos) {
        file = rest;
    } else {
        parts.folder = rest.substr(0, sep + 1);
        file = rest.substr(sep + 1);
    }
    // The dot is searched in the file part only, and the last one wins. "a.b.tif" gives name "a.b"
    // and extension ".tif", and "dir.v1/file" has no extension.
    const auto dot = file.find_last_of('.');
    if (dot == std::string::npos) {
        parts.name = file;
    } else {
        parts.name = file.substr(0, dot);
        parts.extension = file.substr(dot);
    }
    return parts;
}

std::string GetFileExtension(const std::string& path)
{
    return SplitPath(path).extension;
}

std::string GetFileBaseName(const std::string& path)
{
    return SplitPath(path).name;
}

std::string GetFileName(const std::string& path)
{
    const PathParts p = SplitPath(path);
    return p.name + p.extension;
}

std::string RemoveFileExtension(const std::string& path)
{
    const PathParts p = SplitPath(path);
    return p.drive + p.folder + p.name;
}

std::string GetFileDirectory(const std::string& path)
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

bool FileExists(const std::string& path)
{
    std::error_code ec;
    // u8path reads the string as UTF-8. The error_code keeps an inaccessible path from throwing,
    // and such a path gives false.
    return !path.empty() && std::filesystem::exists(std::filesystem::u8path(path), ec);
}

bool PathExists(const std::string& path)
{
    return FileExists(path);
}

bool OpenWithShell(const std::string& target)
{
    return ShellOpen(target);
}
