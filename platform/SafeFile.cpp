// Files written whole or not at all: an unnamed temporary (or a hidden one) in the target's
// folder, put in place of the target once everything reached the disk.
#include "platform/SafeFile.h"

#include <atomic>
#include <cerrno>
#include <filesystem>
#include <string_view>
#include <system_error>

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#include <process.h>
#include <share.h>
#include <sys/stat.h>
#else
#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace fs = std::filesystem;

namespace {

std::atomic<unsigned> g_nTemporaryCounter{0};
std::atomic<bool> g_bUseUnnamed{true};

constexpr std::string_view kTemporarySuffix = ".tmp";
constexpr int kKeepPermissions = -1;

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
void SetPermissions(int, const std::string& path, int permissions)
{
    std::error_code error;
    fs::permissions(path, static_cast<fs::perms>(permissions), fs::perm_options::replace, error);
}
bool ProcessIsGone(long)
{
    return false; // no leftovers are removed here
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
void SetPermissions(int fd, const std::string&, int permissions)
{
    // A failure loses nothing: the file keeps the permissions of a new one.
    (void)fchmod(fd, static_cast<mode_t>(permissions) & 07777);
}
bool ProcessIsGone(long pid)
{
    return kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
}
#endif

std::string FolderOf(const fs::path& target)
{
    const fs::path folder = target.parent_path();
    return folder.empty() ? std::string(".") : folder.string();
}

// ".<name>.<pid>-": the start of every hidden temporary of target made by this process.
std::string HiddenPrefix(const fs::path& target)
{
    std::string name(".");
    name += target.filename().string();
    name += '.';
    name += std::to_string(CurrentProcessId());
    name += '-';
    return (target.parent_path() / name).string();
}

std::string HiddenName(const std::string& prefix)
{
    std::string name = prefix;
    name += std::to_string(g_nTemporaryCounter++);
    name += kTemporarySuffix;
    return name;
}

// The digits at the end of text, removed from it; empty when there are none.
std::string_view TakeTrailingDigits(std::string_view& text)
{
    size_t start = text.size();
    while (start > 0 && text[start - 1] >= '0' && text[start - 1] <= '9')
        --start;
    const std::string_view digits = text.substr(start);
    text.remove_suffix(digits.size());
    return digits;
}

// The process id in a name of the form ".<name>.<pid>-<n>.tmp" (<name> not empty, <pid> and
// <n> decimal digits); 0 for any other name.
long TemporaryOwner(std::string_view name)
{
    if (name.size() <= kTemporarySuffix.size() || name.front() != '.' ||
        name.substr(name.size() - kTemporarySuffix.size()) != kTemporarySuffix)
        return 0;
    name.remove_suffix(kTemporarySuffix.size());
    const std::string_view counter = TakeTrailingDigits(name);
    if (counter.empty() || counter.size() > 10 || name.empty() || name.back() != '-')
        return 0;
    name.remove_suffix(1);
    const std::string_view pid = TakeTrailingDigits(name);
    if (pid.empty() || pid.size() > 9 || name.size() < 3 || name.back() != '.')
        return 0;
    long value = 0;
    for (const char c : pid)
        value = value * 10 + (c - '0');
    return value;
}

// Removes the hidden temporaries in folder whose writers have ended: what a writer that was
// killed (or a machine that went down) left behind.
void RemoveLeftovers(const std::string& folder)
{
    const long self = CurrentProcessId();
    std::error_code error;
    fs::directory_iterator it(folder, fs::directory_options::skip_permission_denied, error);
    for (; !error && it != fs::directory_iterator(); it.increment(error)) {
        const long owner = TemporaryOwner(it->path().filename().string());
        if (owner <= 0 || owner == self || !ProcessIsGone(owner))
            continue;
        std::error_code ignored;
        if (fs::is_regular_file(it->symlink_status(ignored)))
            fs::remove(it->path(), ignored);
    }
}

} // namespace

void UseUnnamedTemporaryFiles(bool use)
{
    g_bUseUnnamed = use;
}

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
    int permissions = kKeepPermissions;
    if (fs::exists(status)) {
        // A rename could replace a file its owner made read-only, or put a file in place of a
        // device or pipe; neither is wanted.
        if (!fs::is_regular_file(status) || !Writable(m_strTarget))
            return false;
        m_bTargetExisted = true;
        permissions = static_cast<int>(status.permissions());
    }

    const std::string folder = FolderOf(target);
    RemoveLeftovers(folder);
    if (!OpenUnnamed(folder, permissions) && !OpenNamed(permissions))
        return false;
    m_bFailed = false;
    return true;
}

bool CAtomicFile::OpenUnnamed(const std::string& folder, int permissions)
{
#if defined(O_TMPFILE) && !defined(_WIN32)
    if (!g_bUseUnnamed)
        return false;
    const int fd = open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
    if (fd < 0)
        return false;
    // The file is reached by this name to give it a name of its own at the end; without /proc
    // it could never be put in place.
    std::string procPath("/proc/self/fd/");
    procPath += std::to_string(fd);
    struct stat info
    {
    };
    if (stat(procPath.c_str(), &info) != 0) {
        close(fd);
        return false;
    }
    m_pFile = StreamOnDescriptor(fd);
    if (!m_pFile) {
        close(fd);
        return false;
    }
    if (permissions != kKeepPermissions)
        SetPermissions(fd, procPath, permissions);
    m_strTemporary = procPath;
    m_bUnnamed = true;
    return true;
#else
    (void)folder;
    (void)permissions;
    return false;
#endif
}

bool CAtomicFile::OpenNamed(int permissions)
{
    // A hidden name beside the target, so that the rename never crosses file systems.
    const std::string prefix = HiddenPrefix(fs::path(m_strTarget));
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        m_strTemporary = HiddenName(prefix);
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
        std::error_code error;
        fs::remove(m_strTemporary, error);
        m_strTemporary.clear();
        return false;
    }
    if (permissions != kKeepPermissions)
        SetPermissions(fd, m_strTemporary, permissions);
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
    if (std::fflush(m_pFile) != 0 || !SyncFile(m_pFile))
        m_bFailed = true;
    const bool placed = m_bUnnamed ? CommitUnnamed() : CommitNamed();
    m_strTemporary.clear();
    if (!placed) {
        m_bFailed = true;
        return false;
    }
    m_bCommitted = true;
    SyncFolder(FolderOf(fs::path(m_strTarget)));
    return true;
}

bool CAtomicFile::CommitNamed()
{
    const bool closed = std::fclose(m_pFile) == 0;
    m_pFile = nullptr;
    std::error_code error;
    if (closed && !m_bFailed) {
        fs::rename(m_strTemporary, m_strTarget, error);
        if (!error)
            return true;
    }
    fs::remove(m_strTemporary, error);
    return false;
}

bool CAtomicFile::CommitUnnamed()
{
#if !defined(_WIN32)
    // The file gets its name only after the close has been checked; a second descriptor keeps
    // it reachable until then.
    const int keep = m_bFailed ? -1 : fcntl(fileno(m_pFile), F_DUPFD_CLOEXEC, 0);
    const bool closed = std::fclose(m_pFile) == 0;
    m_pFile = nullptr;
    if (keep < 0)
        return false;
    if (!closed) {
        close(keep);
        return false;
    }
    std::string procPath("/proc/self/fd/");
    procPath += std::to_string(keep);
    // Straight under the target's name when there is none yet; linkat never replaces a file.
    bool placed =
        !m_bTargetExisted && linkat(AT_FDCWD, procPath.c_str(), AT_FDCWD, m_strTarget.c_str(), AT_SYMLINK_FOLLOW) == 0;
    if (!placed) {
        const std::string prefix = HiddenPrefix(fs::path(m_strTarget));
        std::string hidden;
        bool linked = false;
        for (int attempt = 0; attempt < 100 && !linked; ++attempt) {
            hidden = HiddenName(prefix);
            linked = linkat(AT_FDCWD, procPath.c_str(), AT_FDCWD, hidden.c_str(), AT_SYMLINK_FOLLOW) == 0;
            if (!linked && errno != EEXIST)
                break;
        }
        if (linked) {
            std::error_code error;
            fs::rename(hidden, m_strTarget, error);
            placed = !error;
            if (!placed)
                fs::remove(hidden, error);
        }
    }
    close(keep);
    return placed;
#else
    return false;
#endif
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
    // An unnamed temporary vanishes with its last descriptor.
    CloseQuietly();
    if (!m_bCommitted && !m_bUnnamed && !m_strTemporary.empty()) {
        std::error_code error;
        fs::remove(m_strTemporary, error);
    }
    m_strTemporary.clear();
}

bool WriteFileAtomically(const std::string& path, const void* data, size_t size)
{
    CAtomicFile file(path);
    return file.Open() && file.Write(data, size) && file.Commit();
}
