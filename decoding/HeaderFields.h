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
// A Huffman-coded file that claims more than this many pixels per byte of its length cannot hold
// its picture: the decoder would allocate all of it and then paint what is missing. (Arithmetic
// coding has no such floor: a flat 24-megapixel picture fits in a few hundred bytes.)
constexpr u64 kJpegMostPixelsPerByte = 1024;
// The strict floor of Huffman coding, where no check holds a file to the rule above (a JPEG
// inside a JNG file or a TIFF strip): one bit for each block of the component scanned first,
// and a block of a component sampled four times less than another covers 32 x 32 pixels.
constexpr u64 kHuffmanMostPixelsPerByte = 8 * 32 * 32;

// GIF: every LZW code takes at least 3 bits and stands for at most 4096 pixels.
constexpr u64 kGifMostPixelsPerByte = 4096 * 8 / 3 + 1;

// Run-length schemes: the most bytes one packet can stand for, and the fewest it takes.
constexpr u64 kPackBitsMostRun = 128; // Photoshop, Targa, SGI
constexpr u64 kPcxMostRun = 63;

// PNG (and the PNG pictures of MNG files): the pixels are one deflate stream, which expands its
// input at most 1032 times, and the library may widen samples up to four times (2-bit grey to 8
// bits), so a file holds at most this many bytes of pixels per byte of its length.
constexpr u64 kPngMostBytesPerFileByte = 8192;

// Deflate: a match of 258 bytes coded in two 1-bit codes.
constexpr u64 kDeflateMostBytesPerByte = 1032;

// LZW (GIF, TIFF): while codes have w bits the table holds fewer than 2^w entries, and every new
// entry is one value longer than an older one, so a code of w bits stands for fewer than 2^w
// values: at most 4096 values per 12 bits.
constexpr u64 kLzwMostValuesPerByte = 4096 * 8 / 12 + 1;

// LZMA (as xz streams): the range coder's probabilities have 11 bits and move by a 32nd of what
// is left, so a decision costs at least -log2(2017/2048) > 1/46 bit; the longest match, 273
// bytes, takes at least 14 decisions: fewer than 7100 bytes per byte.
constexpr u64 kLzmaMostBytesPerByte = 8192;

// Zstandard: a block stands for at most 128 KB, and takes at least 4 bytes (a run of one byte).
constexpr u64 kZstdMostBytesPerByte = 128 * 1024 / 4;

// A bitmap of at most 32 bits per pixel takes at most 4 bytes per pixel, the padding of its rows
// to 32 bits included (a 1-pixel row of 8 bits takes 4). The bounds multiply the pixels (or the
// bytes of samples) a file's data can fill by this.
constexpr u64 kMostBytesPerPixel = 4;

// Any picture stores at least one bit for each pixel, and the library makes at most 4 bytes of
// each: the bound of plain data in formats whose layouts the library may widen.
constexpr u64 kMostBytesPerStoredByte = 8 * kMostBytesPerPixel;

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
    // block: the most bytes read at once (a walk that only looks at a few bytes of many places
    // reads less).
    CStream(IImageBytes& file, u64 pos, size_t block = kBlock)
        : m_file(file), m_nPos(pos), m_nBlock(std::clamp<size_t>(block, 1, kBlock))
    {
    }
    u64 Pos() const { return m_nPos; }
    void Seek(u64 pos) { m_nPos = pos; }
    bool Get(std::uint8_t& byte)
    {
        if (m_nPos < m_nStart || m_nPos >= m_nStart + m_nCount) {
            const u64 size = m_file.Size();
            if (m_nPos >= size)
                return false;
            const size_t n = static_cast<size_t>(std::min<u64>(m_nBlock, size - m_nPos));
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
    static constexpr size_t kBlock = 16384;
    IImageBytes& m_file;
    u64 m_nPos;
    size_t m_nBlock;
    u64 m_nStart = 0;
    size_t m_nCount = 0;
    std::uint8_t m_aBuffer[kBlock] = {};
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
HeaderVerdict CheckTiff(IImageBytes& file, u64 obtainable);
HeaderVerdict CheckKoala(IImageBytes& file);
HeaderVerdict CheckPcd(IImageBytes& file);

// The bounds of each family (see PictureBytesBound).
u64 JpegBound(IImageBytes& file);
u64 PsdBound(IImageBytes& file);
u64 BmpBound(IImageBytes& file);
u64 IcoBound(IImageBytes& file);
u64 PnmBound(IImageBytes& file);
u64 PfmBound(IImageBytes& file);
u64 WbmpBound(IImageBytes& file);
u64 TgaBound(IImageBytes& file);
u64 SgiBound(IImageBytes& file);
u64 PcxBound(IImageBytes& file);
u64 SunRasterBound(IImageBytes& file);
u64 XbmBound(IImageBytes& file);
u64 XpmBound(IImageBytes& file);
u64 DdsBound(IImageBytes& file);
u64 GifBound(IImageBytes& file);
u64 IffBound(IImageBytes& file);
u64 ExrBound(IImageBytes& file);
u64 PngBound(IImageBytes& file);
// MNG files, or JNG files when jng.
u64 PngChunksBound(IImageBytes& file, bool jng);
u64 TiffBound(IImageBytes& file);
u64 KoalaBound(IImageBytes& file);
u64 PcdBound(IImageBytes& file);
u64 CutBound(IImageBytes& file);
u64 HdrBound(IImageBytes& file);
u64 PictBound(IImageBytes& file);
u64 Jpeg2000Bound(IImageBytes& file);
u64 WebpBound(IImageBytes& file);
u64 JxrBound(IImageBytes& file);

// The frame header of a JPEG stream, found by walking its markers from the start.
struct SJpegFrame
{
    std::uint8_t marker = 0; // SOF0 to SOF15
    u64 width = 0;
    u64 height = 0;
    u64 components = 0;
};

enum class JpegSearch
{
    NotJpeg, // no start-of-image marker
    Found,   // frame filled in
    Stops,   // a second start of image before any frame: the decoder's own error
    Damaged, // the markers run past the end, or the picture data comes before any frame
};

// block: as for CStream (a small one for the many short streams of a TIFF file).
JpegSearch FindJpegFrame(IImageBytes& file, SJpegFrame& frame, size_t block = 16384);

// A frame of arithmetic coding (SOF9 to SOF15 but DAC).
inline bool IsArithmeticFrame(std::uint8_t marker)
{
    return marker >= 0xC9 && marker <= 0xCF && marker != 0xCC;
}

} // namespace header_checks
