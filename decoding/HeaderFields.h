// The shared tools of the header checks (decoding/*Headers.cpp, one file per format family):
// saturating arithmetic, views and readers of a file's bytes, the verdicts, and the checks of each
// family that the dispatcher of ImageHeaders.cpp calls. Internal to decoding/.
#pragma once
#include "decoding/ImageHeaders.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>

namespace header_checks {

using u64 = std::uint64_t;
constexpr u64 kMax = std::numeric_limits<u64>::max();

// Saturating arithmetic: a count that overflows is larger than any file.
inline u64 Mul(u64 a, u64 b)
{
    return b != 0 && a > kMax / b ? kMax : a * b;
}

inline u64 Add(u64 a, u64 b)
{
    return a > kMax - b ? kMax : a + b;
}

// JPEG: every 8 x 8 block of a Huffman-coded file costs at least one bit in its first scan (two
// in a sequential file), so a complete file holds at most about 512 pixels per byte (1024 with
// unusual sampling). Real photographs hold 2 to 50 (a 24-megapixel photo is several megabytes).
// A file that claims more than this many pixels per byte of its length cannot hold its picture:
// the decoder would allocate all of it and then paint what is missing.
constexpr u64 kJpegMostPixelsPerByte = 1024;

// GIF: every LZW code takes at least 3 bits and stands for at most 4096 pixels.
constexpr u64 kGifMostPixelsPerByte = 4096 * 8 / 3 + 1;

// Run-length schemes: the most bytes one packet can stand for, and the fewest it takes.
constexpr u64 kPackBitsMostRun = 128; // Photoshop, Targa, SGI
constexpr u64 kPcxMostRun = 63;

// PNG (and the PNG pictures of MNG files): the pixels are one deflate stream, which expands its
// input at most 1032 times, and the library may widen samples up to four times (2-bit grey to 8
// bits), so a file holds at most this many bytes of pixels per byte of its length.
constexpr u64 kPngMostBytesPerFileByte = 8192;

// A view of part of another file's bytes.
class CWindow : public IImageBytes
{
public:
    CWindow(IImageBytes& whole, u64 offset, u64 size) : m_whole(whole), m_nOffset(offset), m_nSize(size) {}
    u64 Size() const override { return m_nSize; }
    bool Read(u64 offset, void* out, size_t n) override
    {
        if (offset > m_nSize || n > m_nSize - offset)
            return false;
        return m_whole.Read(m_nOffset + offset, out, n);
    }

private:
    IImageBytes& m_whole;
    u64 m_nOffset;
    u64 m_nSize;
};

// Numbers at given positions.
class CFields
{
public:
    explicit CFields(IImageBytes& file) : m_file(file) {}
    u64 Size() const { return m_file.Size(); }
    bool Bytes(u64 pos, void* out, size_t n) { return m_file.Read(pos, out, n); }
    bool BE(u64 pos, int n, u64& value)
    {
        std::uint8_t b[8] = {};
        if (n > 8 || !m_file.Read(pos, b, static_cast<size_t>(n)))
            return false;
        value = 0;
        for (int i = 0; i < n; ++i)
            value = value << 8 | b[i];
        return true;
    }
    bool LE(u64 pos, int n, u64& value)
    {
        std::uint8_t b[8] = {};
        if (n > 8 || !m_file.Read(pos, b, static_cast<size_t>(n)))
            return false;
        value = 0;
        for (int i = n - 1; i >= 0; --i)
            value = value << 8 | b[i];
        return true;
    }
    bool Starts(u64 pos, const char* magic)
    {
        const size_t n = std::strlen(magic);
        char b[16] = {};
        return n <= sizeof b && m_file.Read(pos, b, n) && std::memcmp(b, magic, n) == 0;
    }

private:
    IImageBytes& m_file;
};

// Bytes one after another, read in blocks.
class CStream
{
public:
    CStream(IImageBytes& file, u64 pos) : m_file(file), m_nPos(pos) {}
    u64 Pos() const { return m_nPos; }
    void Seek(u64 pos) { m_nPos = pos; }
    bool Get(std::uint8_t& byte)
    {
        if (m_nPos < m_nStart || m_nPos >= m_nStart + m_nCount) {
            const u64 size = m_file.Size();
            if (m_nPos >= size)
                return false;
            const size_t n = static_cast<size_t>(std::min<u64>(sizeof m_aBuffer, size - m_nPos));
            if (!m_file.Read(m_nPos, m_aBuffer, n))
                return false;
            m_nStart = m_nPos;
            m_nCount = n;
        }
        byte = m_aBuffer[m_nPos - m_nStart];
        ++m_nPos;
        return true;
    }

private:
    IImageBytes& m_file;
    u64 m_nPos;
    u64 m_nStart = 0;
    size_t m_nCount = 0;
    std::uint8_t m_aBuffer[16384] = {};
};

inline HeaderVerdict Memory(u64 bytes, u64 obtainable)
{
    return bytes > obtainable ? HeaderVerdict::TooLarge : HeaderVerdict::Plausible;
}

// The memory verdict first (as for a file that is whole), then whether the data fits.
inline HeaderVerdict Judge(u64 pixelBytes, u64 obtainable, bool fits)
{
    if (pixelBytes > obtainable)
        return HeaderVerdict::TooLarge;
    return fits ? HeaderVerdict::Plausible : HeaderVerdict::Damaged;
}

// The checks of each family: the verdict on file as its reader would read it (see
// CheckImageHeader).
HeaderVerdict CheckJpeg(IImageBytes& file, u64 obtainable);
HeaderVerdict CheckPsd(IImageBytes& file, u64 obtainable);
HeaderVerdict CheckBmp(IImageBytes& file, u64 obtainable);
HeaderVerdict CheckIco(IImageBytes& file, u64 obtainable);
HeaderVerdict CheckPnm(IImageBytes& file, u64 obtainable);
HeaderVerdict CheckPfm(IImageBytes& file, u64 obtainable);
HeaderVerdict CheckWbmp(IImageBytes& file, u64 obtainable);
HeaderVerdict CheckTga(IImageBytes& file, u64 obtainable);
HeaderVerdict CheckSgi(IImageBytes& file, u64 obtainable);
HeaderVerdict CheckPcx(IImageBytes& file, u64 obtainable);
HeaderVerdict CheckSunRaster(IImageBytes& file, u64 obtainable);
HeaderVerdict CheckXbm(IImageBytes& file, u64 obtainable);
HeaderVerdict CheckXpm(IImageBytes& file, u64 obtainable);
HeaderVerdict CheckDds(IImageBytes& file, u64 obtainable);
HeaderVerdict CheckGif(IImageBytes& file, u64 obtainable);
HeaderVerdict CheckIff(IImageBytes& file, u64 obtainable);
HeaderVerdict CheckJpeg2000(IImageBytes& file, u64 obtainable);
HeaderVerdict CheckPict(IImageBytes& file, u64 obtainable);
HeaderVerdict CheckExr(IImageBytes& file, u64 obtainable);
// MNG files, or JNG files when jng.
HeaderVerdict CheckPngChunks(IImageBytes& file, u64 obtainable, bool jng);

} // namespace header_checks
