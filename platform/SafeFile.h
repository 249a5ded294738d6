// Files written whole or not at all.
//
// CAtomicFile writes the new content of a file under a temporary name in the target's own
// folder and puts it in place with one rename, only after every write, the flush to the disk
// and the close have succeeded. Until then, and whenever any of them fails, the previous file
// of that name keeps its bytes and the temporary is removed. So a full disk, a file-size limit
// or a crash in the middle of a write never leaves a truncated file under the target's name.
//
//   CAtomicFile file(path);
//   if (file.Open()) {
//       file.Write(data, size);       // a failure is remembered
//       ...
//       ok = file.Commit();           // false: nothing was replaced, the temporary is gone
//   }
//
// The replaced file keeps its permissions; a new file gets the usual ones (0666 less the
// umask). A file the process may not write is not replaced. A symbolic link is followed: the file it points to is
// replaced and the link stays. A target that exists but is not a regular file (a device such as /dev/null, a pipe)
// cannot be replaced by a rename and is written directly, with every write checked all the same. One object writes one
// file, on one thread.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

class CAtomicFile
{
public:
    explicit CAtomicFile(std::string path);
    // Discards whatever was not committed.
    ~CAtomicFile();
    CAtomicFile(const CAtomicFile&) = delete;
    CAtomicFile& operator=(const CAtomicFile&) = delete;

    // Creates the temporary (empty, open for reading and writing). False when it cannot be
    // created, when the target is a folder, or when the object was opened before.
    bool Open();
    // Writes size bytes at the current position. False, and the object failed, when not all of
    // them could be written.
    bool Write(const void* data, size_t size);
    // Reads up to size bytes from the current position; the number read.
    size_t Read(void* buffer, size_t size);
    // origin is SEEK_SET, SEEK_CUR or SEEK_END. A position that cannot be reached fails the
    // object, as a write would.
    bool Seek(int64_t offset, int origin);
    // The current position; -1 when it cannot be read.
    int64_t Tell();
    // Flushes, syncs and closes the temporary, then renames it over the target. True exactly
    // when the target now holds every byte written; otherwise the target is untouched and the
    // temporary removed. Commit of an object that failed or was never opened is false.
    bool Commit();
    // Closes and removes the temporary; the target is untouched. Done by the destructor.
    void Discard();

    bool Failed() const { return m_bFailed; }
    // The name given.
    const std::string& Path() const { return m_strPath; }
    // Where the content goes until Commit: the temporary, or the target itself when it is
    // written directly. Another writer may open it by this name while the object is open.
    const std::string& TemporaryPath() const { return m_strTemporary; }

private:
    void CloseQuietly();

    std::string m_strPath;
    std::string m_strTarget; // the file that is replaced: m_strPath with links followed
    std::string m_strTemporary;
    std::FILE* m_pFile = nullptr;
    bool m_bOpened = false;
    bool m_bDirect = false; // writing the target itself (a device or pipe)
    bool m_bFailed = false;
    bool m_bCommitted = false;
};

// Writes size bytes as the whole new content of path through a CAtomicFile. True when path
// now holds them; otherwise the previous file is untouched.
bool WriteFileAtomically(const std::string& path, const void* data, size_t size);
inline bool WriteFileAtomically(const std::string& path, const std::string& bytes)
{
    return WriteFileAtomically(path, bytes.data(), bytes.size());
}
