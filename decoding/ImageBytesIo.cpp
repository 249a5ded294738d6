// FreeImageIO over IImageBytes, and the bytes of an open descriptor.
#include "decoding/ImageBytesIo.h"

#include <cerrno>
#include <cstdio>
#include <limits>

#include <sys/stat.h>
#include <unistd.h>

// The size stays 0 unless fd is a regular file of positive size, so a bad descriptor, a pipe or a
// failed fstat gives no bytes, and any Read of more than zero bytes fails.
CDescriptorImageBytes::CDescriptorImageBytes(int fd) : m_nFd(fd), m_nSize(0)
{
    struct stat info
    {
    };
    if (fd >= 0 && fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0)
        m_nSize = static_cast<std::uint64_t>(info.st_size);
}

bool CDescriptorImageBytes::Read(std::uint64_t offset, void* out, size_t n)
{
    // Written as a subtraction so that offset plus n cannot wrap around.
    if (offset > m_nSize || n > m_nSize - offset)
        return false;
    auto* target = static_cast<char*>(out);
    while (n > 0) {
        // pread takes an off_t, which cannot hold a larger offset.
        if (offset > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max()))
            return false;
        const ssize_t got = pread(m_nFd, target, n, static_cast<off_t>(offset));
        // A read interrupted by a signal is tried again.
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false; // an error, or the file became shorter
        target += got;
        offset += static_cast<std::uint64_t>(got);
        n -= static_cast<size_t>(got);
    }
    return true;
}

FreeImageIO* CImageBytesReader::Io()
{
    // The write callback reports no items written, so every write fails.
    static FreeImageIO io = {ReadProc, [](void*, unsigned, unsigned, fi_handle) -> unsigned { return 0; }, SeekProc,
                             TellProc};
    return &io;
}

unsigned CImageBytesReader::ReadProc(void* buffer, unsigned size, unsigned count, fi_handle handle)
{
    auto* self = static_cast<CImageBytesReader*>(handle);
    if (size == 0 || count == 0)
        return 0;
    const std::uint64_t total = self->m_bytes.Size();
    if (self->m_nPosition >= total)
        return 0;
    // Whole items only, as fread counts them.
    const std::uint64_t available = (total - self->m_nPosition) / size;
    const unsigned items = available < count ? static_cast<unsigned>(available) : count;
    const size_t bytes = static_cast<size_t>(items) * size;
    if (items == 0 || !self->m_bytes.Read(self->m_nPosition, buffer, bytes))
        return 0;
    self->m_nPosition += bytes;
    return items;
}

int CImageBytesReader::SeekProc(fi_handle handle, long offset, int origin)
{
    auto* self = static_cast<CImageBytesReader*>(handle);
    long long base = 0;
    switch (origin) {
    case SEEK_SET:
        base = 0;
        break;
    case SEEK_CUR:
        base = static_cast<long long>(self->m_nPosition);
        break;
    case SEEK_END:
        base = static_cast<long long>(self->m_bytes.Size());
        break;
    default:
        return -1;
    }
    // A target below zero or past the range of long long fails and leaves the position as it was.
    // A position past the end is allowed, and ReadProc then gives 0.
    if ((offset < 0 && base < -static_cast<long long>(offset)) ||
        (offset > 0 && base > std::numeric_limits<long long>::max() - offset))
        return -1;
    self->m_nPosition = static_cast<std::uint64_t>(base + offset);
    return 0;
}

long CImageBytesReader::TellProc(fi_handle handle)
{
    auto* self = static_cast<CImageBytesReader*>(handle);
    // A position that does not fit in a long gives -1.
    return self->m_nPosition > static_cast<std::uint64_t>(std::numeric_limits<long>::max())
               ? -1
               : static_cast<long>(self->m_nPosition);
}
