// Listing the batch folders.
#include "generation/BatchListing.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <system_error>

#include "common/Bitmap.h"
#include "common/ImageFiles.h"
#include "common/OutputFiles.h"
#include "common/Paths.h"
#include "engine/ResultFiles.h"

namespace {

bool EqualsIgnoringCase(const std::string& a, const char* b)
{
    const std::string other(b);
    return a.size() == other.size() &&
           std::equal(a.begin(), a.end(), other.begin(),
                      [](unsigned char x, unsigned char y) { return std::tolower(x) == std::tolower(y); });
}

template <size_t N> bool HasExtension(const std::string& name, const std::array<const char*, N>& extensions)
{
    const std::string extension = GetFileExtension(name);
    return std::any_of(extensions.begin(), extensions.end(),
                       [&](const char* e) { return EqualsIgnoringCase(extension, e); });
}

bool IsImageFileName(const std::string& name)
{
    return HasExtension(name, kBatchImageExtensions);
}

// A listed entry that is a file (not a folder); entries whose type cannot be read are passed over.
bool IsListedFile(const std::filesystem::directory_entry& entry)
{
    std::error_code error;
    const bool folder = entry.is_directory(error);
    return !error && !folder;
}

// The names of the files of folder for which accept is true, in the order the file system
// lists them; none when the folder cannot be listed.
template <class Accept> std::vector<std::string> ListFiles(const std::string& folder, Accept accept)
{
    std::vector<std::string> names;
    std::error_code error;
    std::filesystem::directory_iterator it(folder, error);
    if (error)
        return names;
    for (const std::filesystem::directory_iterator end; it != end; it.increment(error)) {
        std::string name = it->path().filename().string();
        if (IsListedFile(*it) && accept(name))
            names.push_back(std::move(name));
        if (error)
            break;
    }
    return names;
}

// Names in the order a file manager shows them: without regard to the case of the letters A to
// Z, names equal so compared by their bytes.
bool ComesBefore(const std::string& a, const std::string& b)
{
    const auto folded = [](char c) {
        return c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c - 'A' + 'a') : static_cast<unsigned char>(c);
    };
    const size_t common = std::min(a.size(), b.size());
    for (size_t k = 0; k < common; ++k)
        if (folded(a[k]) != folded(b[k]))
            return folded(a[k]) < folded(b[k]);
    if (a.size() != b.size())
        return a.size() < b.size();
    return a < b; // byte by byte, as unsigned values
}

} // namespace

int CountBatchImages(const std::string& imageFolder)
{
    return static_cast<int>(ListFiles(imageFolder, IsImageFileName).size());
}

std::vector<std::string> BatchImageNames(const std::string& imageFolder)
{
    std::vector<std::string> names = ListFiles(imageFolder, IsImageFileName);
    std::sort(names.begin(), names.end(), ComesBefore);
    return names;
}

std::string FindBatchDepthMap(const std::string& depthFolder, const std::string& baseName)
{
    std::string firstExisting;
    for (const char* extension : kBatchDepthExtensions) {
        std::string candidate = depthFolder + baseName + extension;
        if (!FileExists(candidate))
            continue; // nothing to load: spares the library a failed open
        if (firstExisting.empty())
            firstExisting = candidate;
        BitmapPtr trial(LoadDepthMapFile(candidate));
        if (trial)
            return candidate;
    }
    return firstExisting;
}

std::vector<std::string> BatchInputFiles(const std::string& imageFolder, const std::string& depthFolder)
{
    std::vector<std::string> files;
    for (const std::string& name : ListFiles(imageFolder, IsImageFileName))
        files.push_back(imageFolder + name);
    for (const std::string& name :
         ListFiles(depthFolder, [](const std::string& n) { return HasExtension(n, kBatchDepthExtensions); }))
        files.push_back(depthFolder + name);
    return files;
}

bool IsRunResult(const CResultFiles& results, const std::string& path)
{
    const std::string name = GetFileName(path);
    auto isPath = [&](const std::string& result) {
        return EqualsIgnoringCase(GetFileName(result), name.c_str()) && IsSameFile(result, path);
    };
    return std::any_of(results.written.begin(), results.written.end(), isPath) ||
           std::any_of(results.failed.begin(), results.failed.end(), isPath);
}
