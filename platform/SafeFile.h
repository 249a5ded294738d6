// Files written whole or not at all.
//
// CAtomicFile writes the new content of a file into a temporary file in the target's own folder
// and puts it in place only after every write, the flush to the disk and the close have
// succeeded. Until then, and whenever any of them fails, the previous file of that name keeps
// its bytes. So a full disk, a file-size limit or a crash in the middle of a write never
// leaves a truncated file under the target's name.
//
//   CAtomicFile file(path);
//   if (file.Open()) {
//       file.Write(data, size);       // a failure is remembered
//       ...
//       ok = file.Commit();           // false: nothing was replaced, the temporary is gone
//   }
//
// The temporary. Where the file system has unnamed files (Linux's O_TMPFILE, with /proc to
// reach them), the temporary has no name while it is written: a process killed at any moment
// of the writing leaves nothing behind. Commit gives the complete file a name: the target's
// own when no file of that name exists, otherwise a hidden name beside it (".<name>.<pid>-<n>.tmp")
// that is at once renamed over the target; only a crash between those two steps, an instant
// after the file is complete, can leave that hidden file. Elsewhere the temporary has that
// hidden name from the start, so a crash while writing leaves it behind. Either way such
// leftovers are removed from a folder whenever the next file is written in it, once the
// process that made them (the <pid> in their name) no longer exists; files that do not match
// the pattern exactly are never touched.
//
// The target: the replaced file keeps its permissions; a new file gets the usual ones (0666
// less the umask). A file the process may not write is not replaced. A symbolic link is
// followed: the file it points to is replaced and the link stays. A target that exists but is
// not a regular file (a folder, a device such as /dev/null, a pipe) is refused and never
// opened. One object writes one file, on one thread.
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
    // created, when the target is not a regular file or may not be written, or when the object
    // was opened before.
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
    // Flushes, syncs and closes the temporary, then puts it in place of the target. True
    // exactly when the target now holds every byte written; otherwise the target is untouched
    // and the temporary gone. Commit of an object that failed or was never opened is false.
    bool Commit();
    // Closes and removes the temporary; the target is untouched. Done by the destructor.
    void Discard();

    bool Failed() const { return m_bFailed; }
    // The name given.
    const std::string& Path() const { return m_strPath; }
    // A name by which another writer of this process may open the temporary (for reading and
    // writing, also truncating it) while the object is open: the hidden name, or for an
    // unnamed temporary its entry under /proc/self/fd. Empty when the object is not open.
    const std::string& TemporaryPath() const { return m_strTemporary; }

private:
    bool OpenUnnamed(const std::string& folder, int permissions);
    bool OpenNamed(int permissions);
    bool CommitUnnamed();
    bool CommitNamed();
    void CloseQuietly();

    std::string m_strPath;
    std::string m_strTarget; // the file that is replaced: m_strPath with links followed
    std::string m_strTemporary;
    std::FILE* m_pFile = nullptr;
    bool m_bOpened = false;
    bool m_bUnnamed = false;
    bool m_bTargetExisted = false;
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

// Whether CAtomicFile uses unnamed temporaries where the file system has them (the default).
// Turned off, every temporary is named from the start, as on file systems without them; the
// tests use this to exercise that rule.
void UseUnnamedTemporaryFiles(bool use);
