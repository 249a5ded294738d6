// Files written whole or not at all: a temporary in the target's folder, renamed over the
// target once everything reached the disk.
#include "platform/SafeFile.h"

#include <atomic>
#include <cerrno>
#include <filesystem>
#include <system_error>

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#include <process.h>
#include <share.h>
#include <sys/stat.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace fs = std::filesystem;

namespace {

std::atomic<unsigned> g_nTemporaryCounter{0};

#if defined(_WIN32)
int CurrentProcessId()
{
    return _getpid();
}
int CreateExclusive(const std::string& path)
{
    int fd = -1;
    _sopen_s(&fd, path.c_str(), _O_CREAT | _O_EXCL | _O_RDWR | _O_BINARY, _SH_DENYNO, _S_IREAD | _S_IWRITE);
    return fd;
}
std::FILE* StreamOnDescriptor(int fd)
{
    return _fdopen(fd, "w+b");
}
void CloseDescriptor(int fd)
{
    _close(fd);
}
bool SyncFile(std::FILE* file)
{
    return _commit(_fileno(file)) == 0;
}
void SyncFolder(const std::string&) {}
int SeekFile(std::FILE* f, int64_t offset, int origin)
{
    return _fseeki64(f, offset, origin);
}
int64_t TellFile(std::FILE* f)
{
    return _ftelli64(f);
}
bool Writable(const std::string& path)
{
    return _access(path.c_str(), 2) == 0;
}
#else
int CurrentProcessId()
{
    return static_cast<int>(getpid());
}
// Mode 0666: the umask gives a new file the permissions any other new file would get.
int CreateExclusive(const std::string& path)
{
    return open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
}
std::FILE* StreamOnDescriptor(int fd)
{
    return fdopen(fd, "w+b");
}
void CloseDescriptor(int fd)
{
    close(fd);
}
bool SyncFile(std::FILE* file)
{
    return fsync(fileno(file)) == 0;
}
// Makes the rename itself durable. A folder that cannot be synced changes nothing about the
// outcome: the new file is complete under its name either way.
void SyncFolder(const std::string& folder)
{
    const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        fsync(fd);
        close(fd);
    }
}
int SeekFile(std::FILE* f, int64_t offset, int origin)
{
    return fseeko(f, static_cast<off_t>(offset), origin);
}
int64_t TellFile(std::FILE* f)
{
    return ftello(f);
}
bool Writable(const std::string& path)
{
    return access(path.c_str(), W_OK) == 0;
}
#endif

std::string FolderOf(const fs::path& target)
{
    const fs::path folder = target.parent_path();
    return folder.empty() ? std::string(".") : folder.string();
}

} // namespace

CAtomicFile::CAtomicFile(std::string path) : m_strPath(std::move(path)) {}

CAtomicFile::~CAtomicFile()
{
    Discard();
}

bool CAtomicFile::Open()
{
    if (m_bOpened)
        return false;
    m_bOpened = true;
    m_bFailed = true; // until the temporary exists
    if (m_strPath.empty())
        return false;

    std::error_code error;
    fs::path target(m_strPath);
    if (fs::is_symlink(fs::symlink_status(target, error))) {
        fs::path resolved = fs::canonical(target, error);
        if (!error)
            target = resolved;
    }
    m_strTarget = target.string();

    const fs::file_status status = fs::status(target, error);
    if (fs::exists(status)) {
        // A rename could replace a file its owner made read-only; writing it in place could not.
        if (fs::is_directory(status) || !Writable(m_strTarget))
            return false;
        if (!fs::is_regular_file(status)) {
            m_bDirect = true;
            m_pFile = std::fopen(m_strTarget.c_str(), "wb");
            if (!m_pFile)
                return false;
            m_strTemporary = m_strTarget;
            m_bFailed = false;
            return true;
        }
    }

    // A hidden name beside the target, so that the rename never crosses file systems.
    const std::string prefix = (target.parent_path() / ("." + target.filename().string())).string() + "." +
                               std::to_string(CurrentProcessId()) + "-";
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        m_strTemporary = prefix + std::to_string(g_nTemporaryCounter++) + ".tmp";
        fd = CreateExclusive(m_strTemporary);
        if (fd < 0 && errno != EEXIST)
            break;
    }
    if (fd < 0) {
        m_strTemporary.clear();
        return false;
    }
    m_pFile = StreamOnDescriptor(fd);
    if (!m_pFile) {
        CloseDescriptor(fd);
        fs::remove(m_strTemporary, error);
        m_strTemporary.clear();
        return false;
    }
    if (fs::exists(status))
        fs::permissions(m_strTemporary, status.permissions(), fs::perm_options::replace, error);
    m_bFailed = false;
    return true;
}

bool CAtomicFile::Write(const void* data, size_t size)
{
    if (!m_pFile || m_bFailed) {
        m_bFailed = true;
        return false;
    }
    if (size == 0)
        return true;
    if (!data || std::fwrite(data, 1, size, m_pFile) != size)
        m_bFailed = true;
    return !m_bFailed;
}

size_t CAtomicFile::Read(void* buffer, size_t size)
{
    if (!m_pFile || !buffer || size == 0)
        return 0;
    return std::fread(buffer, 1, size, m_pFile);
}

bool CAtomicFile::Seek(int64_t offset, int origin)
{
    if (!m_pFile || SeekFile(m_pFile, offset, origin) != 0)
        m_bFailed = true;
    return !m_bFailed;
}

int64_t CAtomicFile::Tell()
{
    return m_pFile ? TellFile(m_pFile) : -1;
}

bool CAtomicFile::Commit()
{
    if (!m_pFile || m_bCommitted) {
        m_bFailed = true;
        return false;
    }
    // Each step reports what the writes before it could not: the data still in the buffer, the
    // blocks the file system has not allocated yet, a close that loses them.
    if (std::fflush(m_pFile) != 0)
        m_bFailed = true;
    if (!m_bFailed && !m_bDirect && !SyncFile(m_pFile))
        m_bFailed = true;
    const bool closed = std::fclose(m_pFile) == 0;
    m_pFile = nullptr;
    if (!closed)
        m_bFailed = true;
    if (m_bDirect) {
        m_bCommitted = !m_bFailed;
        return m_bCommitted;
    }

    std::error_code error;
    if (!m_bFailed) {
        fs::rename(m_strTemporary, m_strTarget, error);
        if (error)
            m_bFailed = true;
    }
    if (m_bFailed) {
        fs::remove(m_strTemporary, error);
        return false;
    }
    m_bCommitted = true;
    SyncFolder(FolderOf(m_strTarget));
    return true;
}

void CAtomicFile::CloseQuietly()
{
    if (m_pFile) {
        std::fclose(m_pFile);
        m_pFile = nullptr;
    }
}

void CAtomicFile::Discard()
{
    CloseQuietly();
    if (!m_bCommitted && !m_bDirect && !m_strTemporary.empty()) {
        std::error_code error;
        fs::remove(m_strTemporary, error);
    }
    if (!m_bCommitted)
        m_strTemporary.clear();
}

bool WriteFileAtomically(const std::string& path, const void* data, size_t size)
{
    CAtomicFile file(path);
    return file.Open() && file.Write(data, size) && file.Commit();
}
