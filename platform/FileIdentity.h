// Which file on disk a name stands for: its device and inode, what kind of file it is, and when
// its content was last written. A program that wrote a file can tell later whether the name
// still holds that file, or something else put there since: an inode number freed by a deletion
// may be given to the next file or link made, but that one is of another kind or written later.
#pragma once
#include <optional>
#include <string>

struct FileIdentity
{
    unsigned long long device = 0;
    unsigned long long inode = 0;
    unsigned kind = 0;       // the file-type bits of the mode (regular file, link...)
    long long writtenNs = 0; // the content's modification time, in nanoseconds
    bool operator==(const FileIdentity&) const = default;
};

// The identity of what path names, the name itself (a symbolic link is not followed: a link put
// in place of a file is another file); nullopt when there is nothing of that name.
std::optional<FileIdentity> GetFileIdentity(const std::string& path);
