// Which file on disk a name stands for: its device and inode. A program that wrote a file can
// tell later whether the name still holds that file, or something else put there since.
#pragma once
#include <optional>
#include <string>

struct FileIdentity
{
    unsigned long long device = 0;
    unsigned long long inode = 0;
    bool operator==(const FileIdentity&) const = default;
};

// The identity of what path names, the name itself (a symbolic link is not followed: a link put
// in place of a file is another file); nullopt when there is nothing of that name.
std::optional<FileIdentity> GetFileIdentity(const std::string& path);
