// The image library reading an IImageBytes: FreeImageIO callbacks over the bytes, from a
// position of their own, and the bytes of an open file descriptor read with pread (so that the
// descriptor's own position is never used, and a copy of it shared with another process cannot
// move it).
#pragma once
#include <FreeImage.h>

#include <cstdint>

#include "decoding/ImageHeaders.h"

// The bytes of the open regular file fd, as long as it was when the object was made. Does not
// own fd.
class CDescriptorImageBytes : public IImageBytes
{
public:
    explicit CDescriptorImageBytes(int fd);
    // The first size bytes of fd (its size, told by whoever asked for it).
    CDescriptorImageBytes(int fd, std::uint64_t size) : m_nFd(fd), m_nSize(size) {}
    std::uint64_t Size() const override { return m_nSize; }
    bool Read(std::uint64_t offset, void* out, size_t n) override;

private:
    int m_nFd;
    std::uint64_t m_nSize;
};

// A reading position over bytes, handed to the library as its file handle. Reads past the end
// give what is there; seeks may go past the end, as on a file.
class CImageBytesReader
{
public:
    explicit CImageBytesReader(IImageBytes& bytes) : m_bytes(bytes) {}
    CImageBytesReader(const CImageBytesReader&) = delete;
    CImageBytesReader& operator=(const CImageBytesReader&) = delete;

    // The callbacks (writing does nothing) and the handle to give with them.
    static FreeImageIO* Io();
    fi_handle Handle() { return this; }
    // Back to the first byte, before the library reads the bytes again.
    void Rewind() { m_nPosition = 0; }

private:
    static unsigned ReadProc(void* buffer, unsigned size, unsigned count, fi_handle handle);
    static int SeekProc(fi_handle handle, long offset, int origin);
    static long TellProc(fi_handle handle);

    IImageBytes& m_bytes;
    std::uint64_t m_nPosition = 0;
};
