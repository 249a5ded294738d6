/*
 * BrowseForFolder fills a caller's buffer with the folder picked in the platform's folder browser.
 * It returns 1 for a choice and 0 for a null or under-260-byte buffer, a cancel, or an empty
 * choice. The start is the given folder, cut to 518 bytes, or else the current directory. Outside
 * Windows, a drive root such as "C:\" is replaced by HOME, or by "/".
 */
#include "ui/FolderPicker.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

#include "platform/FileDialogs.h"

namespace {

constexpr unsigned kMinimumBuffer = 260;
constexpr size_t kStartFolderBytes = 518;

bool IsDriveRoot(const std::string& path)
{
    return path.size() == 3 && std::isalpha(static_cast<unsigned char>(path[0])) && path[1] == ':' &&
           (path[2] == '\\' || path[2] == '/');
}

std::string StartFolder(const char* startFolder)
{
    std::string start;
    if (startFolder && *startFolder) {
        start.assign(startFolder, strnlen(startFolder, kStartFolderBytes));
    } else {
        std::error_code ec;
        // If the current directory cannot be read, the error code is set and the start stays
        // empty.
        start = std::filesystem::current_path(ec).string().substr(0, kStartFolderBytes);
    }
#ifndef _WIN32
    if (IsDriveRoot(start)) {
        const char* home = std::getenv("HOME");
        start = home && *home ? home : "/";
    }
#endif
    return start;
}

} // namespace

int BrowseForFolder(CWnd* owner, const char* startFolder, char* outPath, unsigned outSize)
{
    if (!outPath || outSize < kMinimumBuffer)
        return 0;
    // Emptied first, so a cancel leaves the caller an empty string.
    outPath[0] = '\0';
    const std::optional<std::string> chosen = RunFolderBrowser(owner, StartFolder(startFolder));
    if (!chosen || chosen->empty())
        return 0;
    std::memset(outPath, 0, outSize);
    size_t length = std::min<size_t>(chosen->size(), outSize - 1);
    // Never leave half of a multibyte character at the end of a cut path.
    while (length > 0 && length < chosen->size() && (static_cast<unsigned char>((*chosen)[length]) & 0xC0) == 0x80)
        --length;
    std::memcpy(outPath, chosen->data(), length);
    return 1;
}
