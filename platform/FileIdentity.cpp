// Device, inode, kind and modification time of a name, from the file system's own record of it.
#include "platform/FileIdentity.h"

#include <sys/stat.h>
#include <sys/types.h>

// An empty path names nothing, so it gets nullopt before any system call is made.
std::optional<FileIdentity> GetFileIdentity(const std::string& path)
{
    if (path.empty())
        return std::nullopt;
#if defined(_WIN32)
    struct _stat64 info
    {
    };
    if (_stat64(path.c_str(), &info) != 0)
        return std::nullopt;
#else
    struct stat info
    {
    };
    // lstat describes the link itself, not its target, so a link put where a regular file was
    // reports a different kind.
    if (::lstat(path.c_str(), &info) != 0)
        return std::nullopt;
#endif
    FileIdentity identity;
    identity.device = static_cast<unsigned long long>(info.st_dev);
    identity.inode = static_cast<unsigned long long>(info.st_ino);
#if defined(_WIN32)
    identity.kind = static_cast<unsigned>(info.st_mode & _S_IFMT);
    // Only whole seconds are kept here, scaled to nanoseconds (5 s gives 5000000000), so two
    // writes within one second look the same.
    identity.writtenNs = static_cast<long long>(info.st_mtime) * 1000000000LL;
#else
    identity.kind = static_cast<unsigned>(info.st_mode & S_IFMT);
    // Seconds and nanoseconds are combined: 2 s and 500 ns gives 2000000500.
    identity.writtenNs = static_cast<long long>(info.st_mtim.tv_sec) * 1000000000LL + info.st_mtim.tv_nsec;
#endif
    return identity;
}
