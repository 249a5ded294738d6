// Path parts and file tests. A path is taken apart into drive (Windows only), folder with its
// trailing separator, name and extension (from the last dot of the last component, dot
// included); both "/" and "\" separate folders.
#pragma once
#include <string>

struct PathParts
{
    std::string drive, folder, name, extension;
};

PathParts SplitPath(const std::string& path);

std::string GetFileExtension(const std::string& path);    // ".tif", or empty
std::string GetFileBaseName(const std::string& path);     // "view"
std::string GetFileName(const std::string& path);         // "view.tif"
std::string RemoveFileExtension(const std::string& path); // drive, folder and name
std::string GetFileDirectory(const std::string& path);    // drive and folder, with the separator
// The running program's folder, ending with the separator.
std::string GetProgramDirectory();

// Replaces every "|" by NUL, keeping the length: the NUL-separated form of a dialog filter.
void PrepareFileFilter(std::string& filter);

// True when a file or folder of that name exists.
bool FileExists(const std::string& path);
bool PathExists(const std::string& path);

// Opens a file or link with its associated program; true on success. Shows nothing.
bool OpenWithShell(const std::string& target);

// The separator the program uses when it builds a path.
constexpr char kPathSeparator = '/';
