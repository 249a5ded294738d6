// The header checks of every format the image library reads, one function per format family.
// Each reads the few fields that say how large the picture is and where its data lies, and
// compares them with the memory that can be had and with the bytes that are really there.
#include "decoding/ImageHeaders.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <limits>
#include <string>

namespace {

using u64 = std::uint64_t;
constexpr u64 kMax = std::numeric_limits<u64>::max();

// Saturating arithmetic: a count that overflows is larger than any file.
u64 Mul(u64 a, u64 b)
{
    return b != 0 && a > kMax / b ? kMax : a * b;
}

u64 Add(u64 a, u64 b)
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

HeaderVerdict Memory(u64 bytes, u64 obtainable)
{
    return bytes > obtainable ? HeaderVerdict::TooLarge : HeaderVerdict::Plausible;
}

// The memory verdict first (as for a file that is whole), then whether the data fits.
HeaderVerdict Judge(u64 pixelBytes, u64 obtainable, bool fits)
{
    if (pixelBytes > obtainable)
        return HeaderVerdict::TooLarge;
    return fits ? HeaderVerdict::Plausible : HeaderVerdict::Damaged;
}

// ---------------------------------------------------------------------------------------------
// JPEG: the markers up to the frame header, whose size decides.

bool IsFrameMarker(std::uint8_t m)
{
    return m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC;
}

HeaderVerdict CheckJpeg(IImageBytes& file, u64 obtainable)
{
    CFields f(file);
    u64 soi = 0;
    if (!f.BE(0, 2, soi) || soi != 0xFFD8)
        return HeaderVerdict::Plausible;
    CStream s(file, 2);
    for (;;) {
        // The decoder skips anything up to the next marker (with a warning it does not count).
        std::uint8_t b = 0;
        do {
            if (!s.Get(b))
                return HeaderVerdict::Damaged;
        } while (b != 0xFF);
        do {
            if (!s.Get(b))
                return HeaderVerdict::Damaged;
        } while (b == 0xFF);
        const std::uint8_t marker = b;
        if (marker == 0x00 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7))
            continue;
        if (marker == 0xD8)
            return HeaderVerdict::Plausible; // a second start: the decoder's own error
        if (marker == 0xD9 || marker == 0xDA)
            return HeaderVerdict::Damaged; // picture data or the end before any frame header
        const u64 at = s.Pos();
        u64 length = 0;
        if (!f.BE(at, 2, length) || length < 2 || Add(at, length) > f.Size())
            return HeaderVerdict::Damaged;
        if (IsFrameMarker(marker)) {
            u64 height = 0;
            u64 width = 0;
            u64 components = 0;
            if (length < 8 || !f.BE(at + 3, 2, height) || !f.BE(at + 5, 2, width) || !f.BE(at + 7, 1, components))
                return HeaderVerdict::Damaged;
            if (height == 0 || width == 0)
                return HeaderVerdict::Plausible; // the decoder refuses it
            const unsigned bpp = components == 1 ? 8 : components == 4 ? 32 : 24;
            u64 bytes = BitmapPixelBytes(static_cast<unsigned>(width), static_cast<unsigned>(height), bpp);
            // A progressive file keeps every coefficient of the picture (two bytes each) until
            // its last scan.
            const bool progressive = marker == 0xC2 || marker == 0xC6 || marker == 0xCA || marker == 0xCE;
            if (progressive)
                bytes = Add(bytes, Mul(Mul(width, height), Mul(components, 2)));
            return Judge(bytes, obtainable, Mul(width, height) <= Mul(f.Size(), kJpegMostPixelsPerByte));
        }
        s.Seek(at + length);
    }
}

// ---------------------------------------------------------------------------------------------
// Photoshop: header, colour mode data, image resources (with the JPEG of a thumbnail), layer and
// mask information, and the merged picture, raw or run-length coded with a table of row sizes.

// A run-length row of rowBytes coded in count bytes: the decoder reads packets until the row is
// full, without looking at the count, so every row must be complete within its own bytes.
bool PackBitsRowFits(CStream& s, u64 count, u64 rowBytes)
{
    const u64 end = s.Pos() + count;
    u64 filled = 0;
    while (filled < rowBytes) {
        std::uint8_t header = 0;
        if (s.Pos() >= end || !s.Get(header))
            return false;
        if (header < 128) {
            const u64 literal = header + 1u;
            if (end - s.Pos() < literal)
                return false;
            s.Seek(s.Pos() + literal);
            filled += literal;
        } else if (header > 128) {
            if (s.Pos() >= end)
                return false;
            s.Seek(s.Pos() + 1);
            filled += 257u - header;
        }
    }
    s.Seek(end);
    return true;
}

HeaderVerdict CheckPsdResources(CFields& f, IImageBytes& file, u64 pos, u64 end, u64 obtainable)
{
    while (end - pos >= 12) {
        u64 signature = 0;
        u64 id = 0;
        u64 nameLength = 0;
        if (!f.BE(pos, 4, signature) || !f.BE(pos + 4, 2, id) || !f.BE(pos + 6, 1, nameLength))
            return HeaderVerdict::Damaged;
        // The name is a Pascal string padded to an even length, then the size of the data, which
        // is padded to an even length too.
        const u64 sizeAt = pos + 6 + ((nameLength + 2) & ~u64{1});
        u64 size = 0;
        if (sizeAt + 4 > end || !f.BE(sizeAt, 4, size))
            return HeaderVerdict::Damaged;
        const u64 data = sizeAt + 4;
        const u64 padded = size + (size & 1);
        if (padded > end - data)
            return HeaderVerdict::Damaged;
        // A thumbnail: 28 bytes of description, then (format 1) a JPEG file that is decoded.
        if (signature == 0x3842494D && (id == 1033 || id == 1036) && size > 0) {
            u64 format = 0;
            if (size < 28 || !f.BE(data, 4, format))
                return HeaderVerdict::Damaged;
            if (format == 1) {
                CWindow jpeg(file, data + 28, size - 28);
                const HeaderVerdict verdict = CheckJpeg(jpeg, obtainable);
                if (verdict != HeaderVerdict::Plausible)
                    return verdict;
            }
        }
        pos = data + padded;
    }
    return HeaderVerdict::Plausible;
}

HeaderVerdict CheckPsd(IImageBytes& file, u64 obtainable)
{
    CFields f(file);
    u64 version = 0;
    if (!f.Starts(0, "8BPS") || !f.BE(4, 2, version) || (version != 1 && version != 2))
        return HeaderVerdict::Plausible;
    const bool big = version == 2;
    u64 channels = 0;
    u64 height = 0;
    u64 width = 0;
    u64 depth = 0;
    u64 mode = 0;
    if (!f.BE(12, 2, channels) || !f.BE(14, 4, height) || !f.BE(18, 4, width) || !f.BE(22, 2, depth) ||
        !f.BE(24, 2, mode))
        return HeaderVerdict::Damaged;
    if (channels == 0 || height == 0 || width == 0 || (depth != 1 && depth != 8 && depth != 16 && depth != 32))
        return HeaderVerdict::Damaged;
    // Bitmap, grey, indexed and duotone files give one channel; the others up to four.
    const bool single = mode == 0 || mode == 1 || mode == 2 || mode == 8;
    const u64 pictureChannels = single ? 1 : std::max<u64>(3, std::min<u64>(channels, 4));
    const u64 bytes = BitmapPixelBytes(static_cast<unsigned>(width), static_cast<unsigned>(height),
                                       static_cast<unsigned>(pictureChannels * depth));
    if (bytes > obtainable)
        return HeaderVerdict::TooLarge;

    const u64 size = f.Size();
    u64 pos = 26;
    u64 length = 0;
    // Colour mode data.
    if (!f.BE(pos, 4, length) || length > size - pos - 4)
        return HeaderVerdict::Damaged;
    pos += 4 + length;
    // Image resources.
    if (!f.BE(pos, 4, length) || length > size - pos - 4)
        return HeaderVerdict::Damaged;
    const HeaderVerdict resources = CheckPsdResources(f, file, pos + 4, pos + 4 + length, obtainable);
    if (resources != HeaderVerdict::Plausible)
        return resources;
    pos += 4 + length;
    // Layer and mask information (8 bytes of length in the large-document format).
    const int lengthBytes = big ? 8 : 4;
    if (!f.BE(pos, lengthBytes, length) || length > size - pos - lengthBytes)
        return HeaderVerdict::Damaged;
    pos += lengthBytes + length;
    // The merged picture.
    u64 compression = 0;
    if (!f.BE(pos, 2, compression))
        return HeaderVerdict::Damaged;
    pos += 2;
    const u64 rowBytes = depth == 1 ? (width + 7) / 8 : Mul(width, depth / 8);
    const u64 rows = Mul(channels, height);
    if (compression == 0)
        return Mul(rows, rowBytes) <= size - pos ? HeaderVerdict::Plausible : HeaderVerdict::Damaged;
    if (compression != 1)
        return HeaderVerdict::Plausible; // a compression the library does not read: it says so
    const int countBytes = big ? 4 : 2;
    const u64 table = Mul(rows, static_cast<u64>(countBytes));
    if (table > size - pos)
        return HeaderVerdict::Damaged;
    // The row sizes must add up within the file, and each row must be complete in its bytes.
    CStream counts(file, pos);
    CStream data(file, pos + table);
    const u64 dataEnd = size;
    for (u64 row = 0; row < rows; ++row) {
        u64 count = 0;
        for (int i = 0; i < countBytes; ++i) {
            std::uint8_t b = 0;
            if (!counts.Get(b))
                return HeaderVerdict::Damaged;
            count = count << 8 | b;
        }
        if (count > dataEnd - data.Pos() || !PackBitsRowFits(data, count, rowBytes))
            return HeaderVerdict::Damaged;
    }
    return HeaderVerdict::Plausible;
}

// ---------------------------------------------------------------------------------------------
// BMP, and the BMP pictures inside icon files.

// A DIB header at pos: its pixel data starts at pixels (0: right after the palette) and the
// picture may use the bytes up to end. For an icon, the height counts the colour rows and the
// rows of the transparency mask after them; only the colour rows are required.
HeaderVerdict CheckDib(CFields& f, u64 pos, u64 pixels, u64 end, bool icon, u64 obtainable)
{
    u64 headerSize = 0;
    if (!f.LE(pos, 4, headerSize) || headerSize < 12 || headerSize > end - pos)
        return HeaderVerdict::Plausible;
    u64 width = 0;
    u64 height = 0;
    u64 bits = 0;
    u64 compression = 0;
    u64 dataSize = 0;
    u64 used = 0;
    u64 entryBytes = 4;
    if (headerSize == 12) {
        // The old 16-bit header, with three-byte palette entries.
        if (!f.LE(pos + 4, 2, width) || !f.LE(pos + 6, 2, height) || !f.LE(pos + 10, 2, bits))
            return HeaderVerdict::Damaged;
        entryBytes = 3;
    } else {
        if (headerSize < 16 || !f.LE(pos + 4, 4, width) || !f.LE(pos + 8, 4, height) || !f.LE(pos + 14, 2, bits))
            return HeaderVerdict::Damaged;
        if (headerSize >= 20 && !f.LE(pos + 16, 4, compression))
            return HeaderVerdict::Damaged;
        if (headerSize >= 24 && !f.LE(pos + 20, 4, dataSize))
            return HeaderVerdict::Damaged;
        if (headerSize >= 36 && !f.LE(pos + 32, 4, used))
            return HeaderVerdict::Damaged;
        // Negative heights are stored top-down; negative widths are nothing the reader takes.
        if (width >= 0x80000000u)
            return HeaderVerdict::Plausible;
        if (height >= 0x80000000u)
            height = 0x100000000u - height;
    }
    if (width == 0 || height == 0)
        return HeaderVerdict::Plausible;
    const u64 colourRows = icon ? height / 2 : height;
    if (colourRows == 0)
        return HeaderVerdict::Plausible;
    const u64 bytes = BitmapPixelBytes(static_cast<unsigned>(width), static_cast<unsigned>(colourRows),
                                       static_cast<unsigned>(std::min<u64>(bits, 32)));
    if (bytes > obtainable)
        return HeaderVerdict::TooLarge;
    // The palette follows the header (and the three colour masks of a 40-byte header's
    // bit-field layout).
    u64 paletteAt = pos + headerSize;
    if (headerSize == 40 && (compression == 3 || compression == 6))
        paletteAt += compression == 3 ? 12 : 16;
    if (bits <= 8) {
        const u64 most = u64{1} << bits;
        if (used > most)
            return HeaderVerdict::Damaged;
        paletteAt += (used != 0 ? used : most) * entryBytes;
    }
    if (paletteAt > end)
        return HeaderVerdict::Damaged;
    if (pixels == 0)
        pixels = paletteAt;
    if (pixels > end)
        return HeaderVerdict::Damaged;
    const u64 available = end - pixels;
    if (compression == 1 || compression == 2) {
        // Run-length coded: the size the header declares, and at least an end-of-picture code.
        return dataSize <= available && available >= 2 ? HeaderVerdict::Plausible : HeaderVerdict::Damaged;
    }
    if (compression != 0 && compression != 3 && compression != 6)
        return HeaderVerdict::Plausible; // a coding the reader does not take: it says so
    // Every row padded to four bytes; the padding of the last row need not be there.
    const u64 rowBits = Mul(width, bits);
    const u64 pitch = Mul((rowBits + 31) / 32, 4);
    const u64 need = Add(Mul(colourRows - 1, pitch), (rowBits + 7) / 8);
    return need <= available ? HeaderVerdict::Plausible : HeaderVerdict::Damaged;
}

HeaderVerdict CheckBmp(IImageBytes& file, u64 obtainable)
{
    CFields f(file);
    u64 offset = 0;
    if (!f.Starts(0, "BM"))
        return HeaderVerdict::Plausible;
    u64 headerSize = 0;
    if (!f.LE(10, 4, offset) || !f.LE(14, 4, headerSize) || 14 + headerSize > f.Size())
        return HeaderVerdict::Damaged;
    // The pixel data starts where the file header says (never inside the headers).
    if (offset < 14 + 12)
        offset = 0;
    return CheckDib(f, 14, offset, f.Size(), false, obtainable);
}

HeaderVerdict CheckIco(IImageBytes& file, u64 obtainable)
{
    CFields f(file);
    u64 reserved = 0;
    u64 type = 0;
    u64 count = 0;
    if (!f.LE(0, 2, reserved) || !f.LE(2, 2, type) || !f.LE(4, 2, count) || reserved != 0 || (type != 1 && type != 2))
        return HeaderVerdict::Plausible;
    if (count == 0)
        return HeaderVerdict::Plausible;
    // The first picture is the one read.
    u64 bytes = 0;
    u64 offset = 0;
    if (!f.LE(6 + 8, 4, bytes) || !f.LE(6 + 12, 4, offset))
        return HeaderVerdict::Damaged;
    if (offset > f.Size() || bytes > f.Size() - offset)
        return HeaderVerdict::Damaged;
    if (f.Starts(offset, "\x89PNG"))
        return HeaderVerdict::Plausible; // read by the PNG reader, with its own checks
    return CheckDib(f, offset, 0, offset + bytes, true, obtainable);
}

// ---------------------------------------------------------------------------------------------
// Portable anymaps and float maps: a text header, then the samples as text or as bytes.

// The next decimal number of a header, after blanks and comments; false when there is none or
// it does not fit in an int.
bool HeaderNumber(CStream& s, u64& value)
{
    std::uint8_t c = 0;
    for (;;) {
        if (!s.Get(c))
            return false;
        if (c == '#') {
            while (c != '\n' && c != '\r')
                if (!s.Get(c))
                    return false;
        } else if (c != ' ' && c != '\t' && c != '\n' && c != '\r' && c != '\v' && c != '\f') {
            break;
        }
    }
    if (c < '0' || c > '9')
        return false;
    value = 0;
    for (;;) {
        value = value * 10 + (c - '0');
        if (value > 0x7FFFFFFFu)
            return false;
        const u64 at = s.Pos();
        if (!s.Get(c))
            return true;
        if (c < '0' || c > '9') {
            s.Seek(at);
            return true;
        }
    }
}

HeaderVerdict CheckPnm(IImageBytes& file, u64 obtainable)
{
    CFields f(file);
    char magic[2] = {};
    if (!f.Bytes(0, magic, 2) || magic[0] != 'P' || magic[1] < '1' || magic[1] > '6')
        return HeaderVerdict::Plausible;
    const int kind = magic[1] - '0';
    const bool bitmap = kind == 1 || kind == 4;
    CStream s(file, 2);
    u64 width = 0;
    u64 height = 0;
    u64 maxValue = 1;
    if (!HeaderNumber(s, width) || !HeaderNumber(s, height) || (!bitmap && !HeaderNumber(s, maxValue)))
        return HeaderVerdict::Damaged;
    if (width == 0 || height == 0 || maxValue == 0)
        return HeaderVerdict::Plausible;
    const u64 sampleBytes = maxValue > 255 ? 2 : 1;
    const u64 samplesPerPixel = kind == 3 || kind == 6 ? 3 : 1;
    const unsigned bpp = bitmap ? 1 : static_cast<unsigned>(8 * sampleBytes * samplesPerPixel);
    const u64 bytes = BitmapPixelBytes(static_cast<unsigned>(width), static_cast<unsigned>(height), bpp);
    // One blank ends the header.
    const u64 data = s.Pos() + 1;
    u64 need = 0;
    if (kind == 4)
        need = Mul(height, (width + 7) / 8);
    else if (kind >= 4)
        need = Mul(Mul(width, height), samplesPerPixel * sampleBytes);
    else // as text: at least one character for every sample
        need = Mul(Mul(width, height), samplesPerPixel);
    return Judge(bytes, obtainable, data <= f.Size() && need <= f.Size() - data);
}

HeaderVerdict CheckPfm(IImageBytes& file, u64 obtainable)
{
    CFields f(file);
    char magic[2] = {};
    if (!f.Bytes(0, magic, 2) || magic[0] != 'P' || (magic[1] != 'F' && magic[1] != 'f'))
        return HeaderVerdict::Plausible;
    const u64 samplesPerPixel = magic[1] == 'F' ? 3 : 1;
    CStream s(file, 2);
    u64 width = 0;
    u64 height = 0;
    if (!HeaderNumber(s, width) || !HeaderNumber(s, height))
        return HeaderVerdict::Damaged;
    // The scale: a signed decimal number, then one blank.
    std::uint8_t c = ' ';
    while (c == ' ' || c == '\t' || c == '\n' || c == '\r')
        if (!s.Get(c))
            return HeaderVerdict::Damaged;
    while (c != ' ' && c != '\t' && c != '\n' && c != '\r')
        if (!s.Get(c))
            return HeaderVerdict::Damaged;
    if (width == 0 || height == 0)
        return HeaderVerdict::Plausible;
    const u64 bytes = BitmapPixelBytes(static_cast<unsigned>(width), static_cast<unsigned>(height),
                                       static_cast<unsigned>(32 * samplesPerPixel));
    const u64 need = Mul(Mul(width, height), 4 * samplesPerPixel);
    return Judge(bytes, obtainable, need <= f.Size() - s.Pos());
}

// ---------------------------------------------------------------------------------------------
// Targa: an 18-byte header without a signature, so only a header of known values is judged.

HeaderVerdict CheckTga(IImageBytes& file, u64 obtainable)
{
    CFields f(file);
    std::uint8_t h[18] = {};
    if (!f.Bytes(0, h, sizeof h))
        return HeaderVerdict::Plausible;
    const unsigned type = h[2];
    const unsigned depth = h[16];
    const bool known = type == 1 || type == 2 || type == 3 || type == 9 || type == 10 || type == 11;
    const bool depthKnown = depth == 8 || depth == 15 || depth == 16 || depth == 24 || depth == 32;
    if (h[1] > 1 || !known || !depthKnown)
        return HeaderVerdict::Plausible;
    const u64 width = h[12] | h[13] << 8;
    const u64 height = h[14] | h[15] << 8;
    if (width == 0 || height == 0)
        return HeaderVerdict::Plausible;
    const u64 mapLength = h[5] | h[6] << 8;
    const u64 mapEntryBytes = (h[7] + 7u) / 8;
    const u64 data = 18 + h[0] + (h[1] == 1 ? mapLength * mapEntryBytes : 0);
    const u64 pixelBytes = (depth + 7) / 8;
    const u64 bytes =
        BitmapPixelBytes(static_cast<unsigned>(width), static_cast<unsigned>(height), depth == 15 ? 16 : depth);
    const u64 pixels = width * height;
    if (bytes > obtainable)
        return HeaderVerdict::TooLarge;
    if (data > f.Size())
        return HeaderVerdict::Damaged;
    // Raw: every pixel stored.
    if (type < 9)
        return pixels * pixelBytes <= f.Size() - data ? HeaderVerdict::Plausible : HeaderVerdict::Damaged;
    // Run-length coded: the reader takes packets (a count byte, then one pixel repeated or up to
    // 128 pixels as they are) until the picture is full, and paints what a cut file lacks.
    // A packet of at most 128 pixels takes at least 1 + pixelBytes bytes, so the walk is short
    // for a file that lies about its size.
    if ((pixels + kPackBitsMostRun - 1) / kPackBitsMostRun * (1 + pixelBytes) > f.Size() - data)
        return HeaderVerdict::Damaged;
    CStream s(file, data);
    for (u64 left = pixels; left > 0;) {
        std::uint8_t header = 0;
        if (!s.Get(header))
            return HeaderVerdict::Damaged;
        const u64 count = (header & 0x7Fu) + 1;
        const u64 stored = (header & 0x80) != 0 ? pixelBytes : count * pixelBytes;
        if (stored > f.Size() - s.Pos())
            return HeaderVerdict::Damaged;
        s.Seek(s.Pos() + stored);
        left -= std::min(left, count);
    }
    return HeaderVerdict::Plausible;
}

// ---------------------------------------------------------------------------------------------
// Formats whose reader cannot read only the header: the size from their own headers.

HeaderVerdict CheckSgi(IImageBytes& file, u64 obtainable)
{
    CFields f(file);
    u64 magic = 0;
    u64 storage = 0;
    u64 bpc = 0;
    u64 dimension = 0;
    u64 x = 0;
    u64 y = 0;
    u64 z = 0;
    if (!f.BE(0, 2, magic) || magic != 474)
        return HeaderVerdict::Plausible;
    if (!f.BE(2, 1, storage) || !f.BE(3, 1, bpc) || !f.BE(4, 2, dimension) || !f.BE(6, 2, x) || !f.BE(8, 2, y) ||
        !f.BE(10, 2, z))
        return HeaderVerdict::Damaged;
    if (dimension == 1)
        y = 1;
    if (dimension <= 2)
        z = 1;
    if (x == 0 || y == 0 || z == 0 || (bpc != 1 && bpc != 2))
        return HeaderVerdict::Plausible;
    const u64 bytes = BitmapPixelBytes(static_cast<unsigned>(x), static_cast<unsigned>(y),
                                       static_cast<unsigned>(std::min<u64>(z, 4) * 8 * bpc));
    if (bytes > obtainable)
        return HeaderVerdict::TooLarge;
    const u64 size = f.Size();
    if (storage == 0)
        return 512 + x * y * z * bpc <= size ? HeaderVerdict::Plausible : HeaderVerdict::Damaged;
    // Run-length coded: a table of row offsets and one of row lengths, then the rows.
    const u64 rows = y * z;
    if (512 + 8 * rows > size)
        return HeaderVerdict::Damaged;
    CStream offsets(file, 512);
    CStream lengths(file, 512 + 4 * rows);
    for (u64 row = 0; row < rows; ++row) {
        u64 offset = 0;
        u64 length = 0;
        for (int i = 0; i < 4; ++i) {
            std::uint8_t a = 0;
            std::uint8_t b = 0;
            if (!offsets.Get(a) || !lengths.Get(b))
                return HeaderVerdict::Damaged;
            offset = offset << 8 | a;
            length = length << 8 | b;
        }
        if (offset > size || length > size - offset)
            return HeaderVerdict::Damaged;
    }
    return HeaderVerdict::Plausible;
}

// A wireless bitmap: a type of 0, a header byte, and the size as variable-length numbers.
bool MultiByte(CStream& s, u64& value)
{
    value = 0;
    for (int i = 0; i < 5; ++i) {
        std::uint8_t b = 0;
        if (!s.Get(b))
            return false;
        value = value << 7 | (b & 0x7F);
        if ((b & 0x80) == 0)
            return true;
    }
    return false;
}

HeaderVerdict CheckWbmp(IImageBytes& file, u64 obtainable)
{
    CStream s(file, 0);
    u64 type = 0;
    std::uint8_t fixed = 0;
    if (!MultiByte(s, type) || type != 0 || !s.Get(fixed) || (fixed & 0x80) != 0)
        return HeaderVerdict::Plausible;
    u64 width = 0;
    u64 height = 0;
    if (!MultiByte(s, width) || !MultiByte(s, height))
        return HeaderVerdict::Damaged;
    if (width == 0 || height == 0 || width > 0xFFFFFFFFu || height > 0xFFFFFFFFu)
        return HeaderVerdict::Plausible;
    const u64 bytes = BitmapPixelBytes(static_cast<unsigned>(width), static_cast<unsigned>(height), 1);
    return Judge(bytes, obtainable, Mul(height, (width + 7) / 8) <= file.Size() - s.Pos());
}

// Text formats: the first kTextHeader bytes hold the size.
constexpr size_t kTextHeader = 4096;

std::string TextStart(IImageBytes& file)
{
    std::string text(static_cast<size_t>(std::min<u64>(file.Size(), kTextHeader)), '\0');
    if (!file.Read(0, text.data(), text.size()))
        text.clear();
    return text;
}

// The number after "#define <name>_<what> " in an X bitmap; 0 when there is none.
u64 XbmDefine(const std::string& text, const char* what)
{
    size_t at = 0;
    while ((at = text.find("#define", at)) != std::string::npos) {
        at += 7;
        size_t p = at;
        while (p < text.size() && (text[p] == ' ' || text[p] == '\t'))
            ++p;
        size_t nameEnd = p;
        while (nameEnd < text.size() && text[nameEnd] != ' ' && text[nameEnd] != '\t' && text[nameEnd] != '\n')
            ++nameEnd;
        const std::string name = text.substr(p, nameEnd - p);
        const std::string suffix = std::string("_") + what;
        if (name.size() < suffix.size() || name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0)
            continue;
        p = nameEnd;
        while (p < text.size() && (text[p] == ' ' || text[p] == '\t'))
            ++p;
        u64 value = 0;
        while (p < text.size() && text[p] >= '0' && text[p] <= '9' && value <= 0x7FFFFFFFu)
            value = value * 10 + static_cast<u64>(text[p++] - '0');
        return value;
    }
    return 0;
}

HeaderVerdict CheckXbm(IImageBytes& file, u64 obtainable)
{
    const std::string text = TextStart(file);
    const u64 width = XbmDefine(text, "width");
    const u64 height = XbmDefine(text, "height");
    if (width == 0 || height == 0 || width > 0x7FFFFFFFu || height > 0x7FFFFFFFu)
        return HeaderVerdict::Plausible;
    const u64 bytes = BitmapPixelBytes(static_cast<unsigned>(width), static_cast<unsigned>(height), 1);
    // Every byte of the picture is written as a number of at least one character.
    return Judge(bytes, obtainable, Mul(height, (width + 7) / 8) <= file.Size());
}

HeaderVerdict CheckXpm(IImageBytes& file, u64 obtainable)
{
    const std::string text = TextStart(file);
    if (text.find("XPM") == std::string::npos)
        return HeaderVerdict::Plausible;
    // The first string: width, height, colours, characters per pixel.
    const size_t quote = text.find('"');
    if (quote == std::string::npos)
        return HeaderVerdict::Plausible;
    u64 values[4] = {};
    size_t p = quote + 1;
    for (u64& value : values) {
        while (p < text.size() && (text[p] == ' ' || text[p] == '\t'))
            ++p;
        if (p >= text.size() || text[p] < '0' || text[p] > '9')
            return HeaderVerdict::Plausible;
        while (p < text.size() && text[p] >= '0' && text[p] <= '9' && value <= 0x7FFFFFFFu)
            value = value * 10 + static_cast<u64>(text[p++] - '0');
    }
    const u64 width = values[0];
    const u64 height = values[1];
    if (width == 0 || height == 0 || values[3] == 0 || width > 0x7FFFFFFFu || height > 0x7FFFFFFFu)
        return HeaderVerdict::Plausible;
    const u64 bytes =
        BitmapPixelBytes(static_cast<unsigned>(width), static_cast<unsigned>(height), values[2] <= 256 ? 8 : 24);
    // Every pixel is written as its colour's characters.
    return Judge(bytes, obtainable, Mul(Mul(width, height), values[3]) <= file.Size());
}

HeaderVerdict CheckDds(IImageBytes& file, u64 obtainable)
{
    CFields f(file);
    u64 height = 0;
    u64 width = 0;
    u64 formatFlags = 0;
    u64 bitCount = 0;
    char fourCc[4] = {};
    if (!f.Starts(0, "DDS "))
        return HeaderVerdict::Plausible;
    if (!f.LE(12, 4, height) || !f.LE(16, 4, width) || !f.LE(80, 4, formatFlags) || !f.Bytes(84, fourCc, 4) ||
        !f.LE(88, 4, bitCount))
        return HeaderVerdict::Damaged;
    if (width == 0 || height == 0)
        return HeaderVerdict::Plausible;
    const u64 bytes = BitmapPixelBytes(static_cast<unsigned>(width), static_cast<unsigned>(height), 32);
    u64 need = 0;
    if ((formatFlags & 0x4) != 0) { // compressed blocks of 4 x 4 pixels: 8 or 16 bytes each
        const u64 blocks = Mul((width + 3) / 4, (height + 3) / 4);
        need = Mul(blocks, std::memcmp(fourCc, "DXT1", 4) == 0 ? 8 : 16);
    } else {
        need = Mul(Mul(width, height), (std::min<u64>(bitCount, 32) + 7) / 8);
    }
    return Judge(bytes, obtainable, 128 <= f.Size() && need <= f.Size() - 128);
}

HeaderVerdict CheckGif(IImageBytes& file, u64 obtainable)
{
    CFields f(file);
    if (!f.Starts(0, "GIF8"))
        return HeaderVerdict::Plausible;
    u64 screenWidth = 0;
    u64 screenHeight = 0;
    u64 flags = 0;
    if (!f.LE(6, 2, screenWidth) || !f.LE(8, 2, screenHeight) || !f.LE(10, 1, flags))
        return HeaderVerdict::Damaged;
    u64 pos = 13 + ((flags & 0x80) != 0 ? 3u << ((flags & 7) + 1) : 0);
    // Extensions up to the first picture.
    for (;;) {
        u64 kind = 0;
        if (!f.LE(pos, 1, kind))
            return HeaderVerdict::Damaged;
        if (kind == 0x2C)
            break;
        if (kind != 0x21)
            return HeaderVerdict::Plausible; // no picture: the reader's own error
        CStream s(file, pos + 2);
        std::uint8_t length = 0;
        do {
            if (!s.Get(length))
                return HeaderVerdict::Damaged;
            s.Seek(s.Pos() + length);
        } while (length != 0);
        pos = s.Pos();
    }
    u64 width = 0;
    u64 height = 0;
    if (!f.LE(pos + 5, 2, width) || !f.LE(pos + 7, 2, height))
        return HeaderVerdict::Damaged;
    const u64 bytes =
        std::max<u64>(BitmapPixelBytes(static_cast<unsigned>(width), static_cast<unsigned>(height), 8),
                      BitmapPixelBytes(static_cast<unsigned>(screenWidth), static_cast<unsigned>(screenHeight), 8));
    return Judge(bytes, obtainable, width * height <= Mul(f.Size(), kGifMostPixelsPerByte));
}

HeaderVerdict CheckIff(IImageBytes& file, u64 obtainable)
{
    CFields f(file);
    if (!f.Starts(0, "FORM"))
        return HeaderVerdict::Plausible;
    // The chunks of the form, up to the bitmap header.
    u64 pos = 12;
    for (int chunks = 0; chunks < 4096; ++chunks) {
        u64 length = 0;
        if (!f.BE(pos + 4, 4, length))
            return HeaderVerdict::Plausible;
        if (f.Starts(pos, "BMHD")) {
            u64 width = 0;
            u64 height = 0;
            u64 planes = 0;
            u64 compression = 0;
            if (!f.BE(pos + 8, 2, width) || !f.BE(pos + 10, 2, height) || !f.BE(pos + 16, 1, planes) ||
                !f.BE(pos + 18, 1, compression))
                return HeaderVerdict::Damaged;
            const u64 bytes =
                BitmapPixelBytes(static_cast<unsigned>(width), static_cast<unsigned>(height), planes > 8 ? 32 : 8);
            // Stored as it is, every plane of every row takes a whole number of 16-bit words;
            // packed, a packet of at most 128 bytes takes two.
            const u64 raw = Mul(Mul(height, std::max<u64>(planes, 1)), (width + 15) / 16 * 2);
            const u64 need = compression == 0 ? raw : raw / kPackBitsMostRun * 2;
            return Judge(bytes, obtainable, need <= f.Size());
        }
        pos = Add(pos, Add(8, length + (length & 1)));
    }
    return HeaderVerdict::Plausible;
}

HeaderVerdict CheckSunRaster(IImageBytes& file, u64 obtainable)
{
    CFields f(file);
    u64 magic = 0;
    u64 width = 0;
    u64 height = 0;
    u64 depth = 0;
    u64 type = 0;
    u64 mapLength = 0;
    if (!f.BE(0, 4, magic) || magic != 0x59A66A95)
        return HeaderVerdict::Plausible;
    if (!f.BE(4, 4, width) || !f.BE(8, 4, height) || !f.BE(12, 4, depth) || !f.BE(20, 4, type) ||
        !f.BE(28, 4, mapLength))
        return HeaderVerdict::Damaged;
    if (width == 0 || height == 0 || width > 0x7FFFFFFFu || height > 0x7FFFFFFFu || depth == 0 || depth > 32)
        return HeaderVerdict::Plausible;
    const u64 bytes = BitmapPixelBytes(static_cast<unsigned>(width), static_cast<unsigned>(height),
                                       static_cast<unsigned>(depth <= 8 ? 8 : depth));
    const u64 data = Add(32, mapLength);
    // Rows padded to 16 bits; run-length coded (type 2) in packets of three bytes for at most
    // 256 bytes.
    const u64 raw = Mul(height, (Mul(width, depth) + 15) / 16 * 2);
    const u64 need = type == 2 ? raw / 256 * 3 : raw;
    return Judge(bytes, obtainable, data <= f.Size() && need <= f.Size() - data);
}

HeaderVerdict CheckPcx(IImageBytes& file, u64 obtainable)
{
    CFields f(file);
    std::uint8_t h[128] = {};
    if (!f.Bytes(0, h, sizeof h) || h[0] != 0x0A || h[2] > 1)
        return HeaderVerdict::Plausible;
    const u64 xMin = h[4] | h[5] << 8;
    const u64 yMin = h[6] | h[7] << 8;
    const u64 xMax = h[8] | h[9] << 8;
    const u64 yMax = h[10] | h[11] << 8;
    if (xMax < xMin || yMax < yMin)
        return HeaderVerdict::Plausible;
    const u64 width = xMax - xMin + 1;
    const u64 height = yMax - yMin + 1;
    const u64 planes = std::max<u64>(h[65], 1);
    const u64 lineBytes = h[66] | h[67] << 8;
    const u64 bytes = BitmapPixelBytes(static_cast<unsigned>(width), static_cast<unsigned>(height), 24);
    // Every byte of every plane's line, stored plainly or in runs of at most 63 per two bytes.
    const u64 raw = height * planes * lineBytes;
    const u64 need = h[2] == 0 ? raw : raw / kPcxMostRun * 2;
    return Judge(bytes, obtainable, need <= f.Size() - 128);
}

HeaderVerdict CheckJpeg2000(IImageBytes& file, u64 obtainable)
{
    CFields f(file);
    u64 width = 0;
    u64 height = 0;
    u64 components = 0;
    u64 pos = 0;
    if (f.Starts(4, "jP  ")) {
        // Boxes up to the header box, then its image header box.
        for (int boxes = 0; boxes < 64; ++boxes) {
            u64 length = 0;
            if (!f.BE(pos, 4, length))
                return HeaderVerdict::Plausible;
            if (f.Starts(pos + 4, "jp2h")) {
                pos += 8;
                continue;
            }
            if (f.Starts(pos + 4, "ihdr")) {
                if (!f.BE(pos + 8, 4, height) || !f.BE(pos + 12, 4, width) || !f.BE(pos + 16, 2, components))
                    return HeaderVerdict::Damaged;
                break;
            }
            if (length < 8)
                return HeaderVerdict::Plausible;
            pos = Add(pos, length);
        }
    } else {
        u64 start = 0;
        u64 x0 = 0;
        u64 y0 = 0;
        if (!f.BE(0, 4, start) || start != 0xFF4FFF51)
            return HeaderVerdict::Plausible;
        if (!f.BE(8, 4, width) || !f.BE(12, 4, height) || !f.BE(16, 4, x0) || !f.BE(20, 4, y0) ||
            !f.BE(40, 2, components))
            return HeaderVerdict::Damaged;
        width = width > x0 ? width - x0 : 0;
        height = height > y0 ? height - y0 : 0;
    }
    if (width == 0 || height == 0 || components == 0)
        return HeaderVerdict::Plausible;
    // The decoder holds every sample as a 32-bit number before the bitmap is made.
    const u64 bytes = Add(Mul(Mul(width, height), Mul(components, 4)),
                          BitmapPixelBytes(static_cast<unsigned>(std::min<u64>(width, 0xFFFFFFFFu)),
                                           static_cast<unsigned>(std::min<u64>(height, 0xFFFFFFFFu)), 32));
    return Memory(bytes, obtainable);
}

HeaderVerdict CheckPict(IImageBytes& file, u64 obtainable)
{
    // The picture frame after the size word, with or without the 512-byte preamble of a file
    // from a Macintosh disk; the reader tries both, so the larger of the sensible frames counts.
    CFields f(file);
    u64 most = 0;
    for (const u64 at : {u64{2}, u64{514}}) {
        u64 top = 0;
        u64 left = 0;
        u64 bottom = 0;
        u64 right = 0;
        if (!f.BE(at, 2, top) || !f.BE(at + 2, 2, left) || !f.BE(at + 4, 2, bottom) || !f.BE(at + 6, 2, right))
            continue;
        const auto sign = [](u64 v) { return static_cast<long long>(v) - (v >= 0x8000 ? 0x10000 : 0); };
        const long long w = sign(right) - sign(left);
        const long long h = sign(bottom) - sign(top);
        if (w > 0 && h > 0)
            most = std::max<u64>(most, BitmapPixelBytes(static_cast<unsigned>(w), static_cast<unsigned>(h), 32));
    }
    return Memory(most, obtainable);
}

// OpenEXR: a list of attributes (name, type, size, value) ended by an empty name, for one part or
// several, then (for a single part of scan lines) a table of the offsets of the line blocks.
// The reader loops for ever on a header that the file's end cuts short, so the walk must reach
// the header's end within the file.
HeaderVerdict CheckExr(IImageBytes& file, u64 obtainable)
{
    CFields f(file);
    u64 magic = 0;
    u64 version = 0;
    if (!f.LE(0, 4, magic) || magic != 0x01312F76)
        return HeaderVerdict::Plausible;
    if (!f.LE(4, 4, version))
        return HeaderVerdict::Damaged;
    const bool tiled = (version & 0x200) != 0;
    const bool deep = (version & 0x800) != 0;
    const bool multipart = (version & 0x1000) != 0;
    CStream s(file, 8);
    const auto text = [&s](std::string& out) {
        out.clear();
        for (std::uint8_t c = 0;;) {
            if (!s.Get(c) || out.size() > 255)
                return false;
            if (c == 0)
                return true;
            out.push_back(static_cast<char>(c));
        }
    };
    u64 width = 0;
    u64 height = 0;
    u64 compression = 0;
    std::string name;
    std::string type;
    for (int parts = 0;; ++parts) {
        if (!text(name))
            return HeaderVerdict::Damaged;
        if (name.empty()) {
            if (parts == 0 || !multipart)
                break; // the end of the (only) header, or of the list of headers
            continue;
        }
        for (;;) {
            u64 size = 0;
            std::uint8_t b[4] = {};
            if (!text(type) || !s.Get(b[0]) || !s.Get(b[1]) || !s.Get(b[2]) || !s.Get(b[3]))
                return HeaderVerdict::Damaged;
            size = b[0] | b[1] << 8 | b[2] << 16 | static_cast<u64>(b[3]) << 24;
            const u64 value = s.Pos();
            if (size > f.Size() - value)
                return HeaderVerdict::Damaged;
            if (name == "dataWindow" && type == "box2i" && size == 16 && width == 0) {
                u64 box[4] = {};
                for (int i = 0; i < 4; ++i)
                    if (!f.LE(value + 4 * i, 4, box[i]))
                        return HeaderVerdict::Damaged;
                const auto sign = [](u64 v) {
                    return static_cast<long long>(v) - (v >= 0x80000000u ? 0x100000000LL : 0);
                };
                width = static_cast<u64>(std::max(0LL, sign(box[2]) - sign(box[0]) + 1));
                height = static_cast<u64>(std::max(0LL, sign(box[3]) - sign(box[1]) + 1));
            }
            if (name == "compression" && size >= 1 && !f.LE(value, 1, compression))
                return HeaderVerdict::Damaged;
            s.Seek(value + size);
            if (!text(name))
                return HeaderVerdict::Damaged;
            if (name.empty())
                break;
        }
        if (!multipart)
            break;
    }
    if (width == 0 || height == 0)
        return HeaderVerdict::Plausible;
    // Up to four 32-bit float samples a pixel.
    const u64 bytes = Mul(Mul(width, height), 16);
    if (bytes > obtainable)
        return HeaderVerdict::TooLarge;
    if (tiled || deep || multipart)
        return HeaderVerdict::Plausible;
    // Lines per block by compression: none, RLE, ZIPS 1; ZIP, PXR24 16; PIZ, B44, B44A, DWAA 32;
    // DWAB 256.
    static const u64 kLines[] = {1, 1, 1, 16, 32, 16, 32, 32, 32, 256};
    const u64 lines = compression < std::size(kLines) ? kLines[compression] : 1;
    const u64 blocks = (height + lines - 1) / lines;
    const u64 table = s.Pos();
    if (Mul(blocks, 8) > f.Size() - table)
        return HeaderVerdict::Damaged;
    CStream offsets(file, table);
    for (u64 block = 0; block < blocks; ++block) {
        u64 offset = 0;
        for (int i = 0; i < 8; ++i) {
            std::uint8_t b = 0;
            if (!offsets.Get(b))
                return HeaderVerdict::Damaged;
            offset |= static_cast<u64>(b) << (8 * i);
        }
        // A block: its first line, the size of its data, the data.
        u64 dataSize = 0;
        if (offset < table || !f.LE(Add(offset, 4), 4, dataSize) || dataSize > f.Size() - offset - 8)
            return HeaderVerdict::Damaged;
    }
    return HeaderVerdict::Plausible;
}

// MNG and JNG: PNG-style chunks (length, type, data, checksum) up to the end chunk. The reader
// loops for ever when the file ends before that chunk, so every chunk must lie within the file
// and the end chunk must come. The first picture's header gives its size; a PNG picture inside
// a MNG file gets the same bound against the file's length as a PNG file.
constexpr u64 kPngMostBytesPerFileByte = 8192;

HeaderVerdict CheckPngChunks(IImageBytes& file, u64 obtainable, bool jng)
{
    CFields f(file);
    if (!f.Starts(0, jng ? "\x8BJNG\r\n\x1A\n" : "\x8AMNG\r\n\x1A\n"))
        return HeaderVerdict::Plausible;
    const char* end = jng ? "IEND" : "MEND";
    HeaderVerdict verdict = HeaderVerdict::Plausible;
    bool sized = false;
    for (u64 pos = 8;;) {
        u64 length = 0;
        char type[4] = {};
        if (!f.BE(pos, 4, length) || !f.Bytes(pos + 4, type, 4) || length > f.Size() - pos - 8 ||
            f.Size() - pos - 8 - length < 4)
            return HeaderVerdict::Damaged;
        const bool png = std::memcmp(type, "IHDR", 4) == 0;
        if (!sized && (png || std::memcmp(type, "JHDR", 4) == 0)) {
            u64 width = 0;
            u64 height = 0;
            if (length < 8 || !f.BE(pos + 8, 4, width) || !f.BE(pos + 12, 4, height))
                return HeaderVerdict::Damaged;
            const u64 bytes = BitmapPixelBytes(static_cast<unsigned>(width), static_cast<unsigned>(height), 32);
            verdict = Judge(bytes, obtainable, !png || bytes / 4 <= Mul(f.Size(), kPngMostBytesPerFileByte));
            if (verdict == HeaderVerdict::TooLarge)
                return verdict;
            sized = true;
        }
        if (std::memcmp(type, end, 4) == 0)
            return verdict;
        pos += 12 + length;
    }
}

} // namespace

bool CMemoryImageBytes::Read(std::uint64_t offset, void* out, size_t n)
{
    if (offset > m_nSize || n > m_nSize - offset)
        return false;
    if (n != 0)
        std::memcpy(out, m_pData + offset, n);
    return true;
}

unsigned long long BitmapPixelBytes(unsigned width, unsigned height, unsigned bpp)
{
    // Below 2^39: a width below 2^32 times at most 128 bits.
    const unsigned long long pitch = (static_cast<unsigned long long>(width) * bpp + 31) / 32 * 4;
    if (height != 0 && pitch > kMax / height)
        return kMax;
    return pitch * height;
}

HeaderVerdict CheckImageHeader(FREE_IMAGE_FORMAT format, IImageBytes& file, std::uint64_t obtainableMemory)
{
    switch (format) {
    case FIF_JPEG:
        return CheckJpeg(file, obtainableMemory);
    case FIF_PSD:
        return CheckPsd(file, obtainableMemory);
    case FIF_BMP:
        return CheckBmp(file, obtainableMemory);
    case FIF_ICO:
        return CheckIco(file, obtainableMemory);
    case FIF_PBM:
    case FIF_PBMRAW:
    case FIF_PGM:
    case FIF_PGMRAW:
    case FIF_PPM:
    case FIF_PPMRAW:
        return CheckPnm(file, obtainableMemory);
    case FIF_PFM:
        return CheckPfm(file, obtainableMemory);
    case FIF_TARGA:
        return CheckTga(file, obtainableMemory);
    case FIF_SGI:
        return CheckSgi(file, obtainableMemory);
    case FIF_WBMP:
        return CheckWbmp(file, obtainableMemory);
    case FIF_XBM:
        return CheckXbm(file, obtainableMemory);
    case FIF_XPM:
        return CheckXpm(file, obtainableMemory);
    case FIF_DDS:
        return CheckDds(file, obtainableMemory);
    case FIF_GIF:
        return CheckGif(file, obtainableMemory);
    case FIF_IFF:
        return CheckIff(file, obtainableMemory);
    case FIF_RAS:
        return CheckSunRaster(file, obtainableMemory);
    case FIF_PCX:
        return CheckPcx(file, obtainableMemory);
    case FIF_J2K:
    case FIF_JP2:
        return CheckJpeg2000(file, obtainableMemory);
    case FIF_PICT:
        return CheckPict(file, obtainableMemory);
    case FIF_MNG:
        return CheckPngChunks(file, obtainableMemory, false);
    case FIF_JNG:
        return CheckPngChunks(file, obtainableMemory, true);
    case FIF_EXR:
        return CheckExr(file, obtainableMemory);
    default:
        // PNG, TIFF, CUT, HDR, camera raw, WebP, JPEG XR: the reader reads the header
        // alone, and LoadByName checks the size it gives. KOALA and PCD pictures have a fixed
        // size.
        return HeaderVerdict::Plausible;
    }
}
