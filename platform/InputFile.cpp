// Regular files only, opened without blocking and checked on the descriptor.
#include "platform/InputFile.h"

#include <cerrno>

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <sys/types.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

// Stores status through out only when out is given, and returns it; it also records success.
InputFileStatus Fail(InputFileStatus* out, InputFileStatus status)
{
    if (out)
        *out = status;
    return status;
}

} // namespace

#if defined(_WIN32)

InputFilePtr OpenInputFile(const std::string& path, InputFileStatus* status)
{
    // Missing is stored first, so every early return below that sets nothing else (empty path, a
    // failed open or _fdopen) reports Missing.
    Fail(status, InputFileStatus::Missing);
    int fd = -1;
    if (path.empty() || _sopen_s(&fd, path.c_str(), _O_RDONLY | _O_BINARY, _SH_DENYNO, 0) != 0 || fd < 0)
        return nullptr;
    struct _stat64 info
    {
    };
    // The kind is checked on the open descriptor; anything but a regular file closes it and
    // reports NotRegular.
    if (_fstat64(fd, &info) != 0 || (info.st_mode & _S_IFMT) != _S_IFREG) {
        _close(fd);
        Fail(status, InputFileStatus::NotRegular);
        return nullptr;
    }
    InputFilePtr file(_fdopen(fd, "rb"));
    // When the stream cannot be made, the descriptor is still ours and is closed here; the status
    // stays Missing.
    if (!file) {
        _close(fd);
        return nullptr;
    }
    Fail(status, InputFileStatus::Ok);
    return file;
}

long long InputFileSize(std::FILE* file)
{
    struct _stat64 info
    {
    };
    if (!file || _fstat64(_fileno(file), &info) != 0)
        return -1;
    return static_cast<long long>(info.st_size);
}

std::optional<InputFileVersion> GetInputFileVersion(std::FILE* file)
{
    struct _stat64 info
    {
    };
    if (!file || _fstat64(_fileno(file), &info) != 0)
        return std::nullopt;
    // The modification time is in whole seconds here, scaled to nanoseconds.
    return InputFileVersion{static_cast<unsigned long long>(info.st_dev), static_cast<unsigned long long>(info.st_ino),
                            static_cast<long long>(info.st_size), static_cast<long long>(info.st_mtime) * 1000000000};
}

#else

InputFilePtr OpenInputFile(const std::string& path, InputFileStatus* status)
{
    Fail(status, InputFileStatus::Missing);
    if (path.empty())
        return nullptr;
    // O_NONBLOCK: opening a pipe without a writer returns at once instead of waiting for one.
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return nullptr;
    struct stat info
    {
    };
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        close(fd);
        Fail(status, InputFileStatus::NotRegular);
        return nullptr;
    }
    // A regular file never blocks; the flag only matters for what it is no longer.
    const int flags = fcntl(fd, F_GETFL);
    // If the flags cannot be read, the descriptor keeps O_NONBLOCK and the stream is still
    // returned.
    if (flags != -1)
        fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    InputFilePtr file(fdopen(fd, "rb"));
    if (!file) {
        close(fd);
        return nullptr;
    }
    Fail(status, InputFileStatus::Ok);
    return file;
}

long long InputFileSize(std::FILE* file)
{
    struct stat info
    {
    };
    if (!file || fstat(fileno(file), &info) != 0)
        return -1;
    return static_cast<long long>(info.st_size);
}

std::optional<InputFileVersion> GetInputFileVersion(std::FILE* file)
{
    struct stat info
    {
    };
    if (!file || fstat(fileno(file), &info) != 0)
        return std::nullopt;
    return InputFileVersion{static_cast<unsigned long long>(info.st_dev), static_cast<unsigned long long>(info.st_ino),
                            static_cast<long long>(info.st_size),
                            static_cast<long long>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec};
}

#endif

InputFileStatus ReadInputFile(const std::string& path, size_t maxBytes, std::string& bytes)
{
    bytes.clear();
    // OpenInputFile overwrites this with the reason when it fails.
    InputFileStatus status = InputFileStatus::Missing;
    InputFilePtr file = OpenInputFile(path, &status);
    if (!file)
        return status;
    const long long size = InputFileSize(file.get());
    if (size < 0)
        return InputFileStatus::ReadError;
    // size is known to be non-negative here, so the unsigned comparison is exact.
    if (static_cast<unsigned long long>(size) > maxBytes)
        return InputFileStatus::TooLarge;
    // The size is a hint: a file that grows while it is read is still cut at maxBytes + 1.
    bytes.resize(static_cast<size_t>(size));
    // The first read asks for the reported size. Only when it fills the buffer completely does the
    // loop read on in 4096-byte chunks until end of file. Example: maxBytes 10, reported size 8,
    // file grown to 20 bytes: 8 bytes are read, then a chunk of 12 makes 20 > 10, giving TooLarge.
    size_t total = std::fread(bytes.data(), 1, bytes.size(), file.get());
    char more[4096];
    size_t n = 0;
    while (total == bytes.size() && (n = std::fread(more, 1, sizeof more, file.get())) > 0) {
        bytes.append(more, n);
        total = bytes.size();
        if (bytes.size() > maxBytes) {
            bytes.clear();
            return InputFileStatus::TooLarge;
        }
    }
    // A file that shrank after its size was taken leaves total below the reported size; the buffer
    // is cut to what was read.
    bytes.resize(total);
    // A short read can be an error rather than end of file; then the partial content is dropped.
    if (std::ferror(file.get())) {
        bytes.clear();
        return InputFileStatus::ReadError;
    }
    return InputFileStatus::Ok;
}
