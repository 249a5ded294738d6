// BMP, and the BMP pictures inside icon files; and BMP files with the longer info headers of later
// Windows versions, shown to the library with the 40-byte header it reads.
#include "decoding/HeaderFields.h"

#include <algorithm>
#include <array>
#include <memory>

namespace header_checks {

namespace {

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

// "BM", or "BA" (which the library reads the same way).
bool IsBmp(CFields& f)
{
    return f.Starts(0, "BM") || f.Starts(0, "BA");
}

// The Windows info headers longer than the 40-byte one (52 and 56 bytes from Adobe, 108 for
// version 4, 124 for version 5): they start with its 40 bytes, then the colour masks, and the
// library refuses them.
bool IsLongWindowsHeader(u64 size)
{
    return size == 52 || size == 56 || size == 108 || size == 124;
}

HeaderVerdict CheckBmpAsRead(IImageBytes& file, u64 obtainable)
{
    CFields f(file);
    u64 offset = 0;
    u64 headerSize = 0;
    if (!f.LE(10, 4, offset) || !f.LE(14, 4, headerSize) || 14 + headerSize > f.Size())
        return HeaderVerdict::Damaged;
    // The pixel data starts where the file header says (never inside the headers).
    if (offset < 14 + 12)
        offset = 0;
    return CheckDib(f, 14, offset, f.Size(), false, obtainable);
}

// A file whose first bytes are replaced: head, then the file's own bytes from tail on.
class CSplicedBytes : public IImageBytes
{
public:
    static constexpr size_t kMostHead = 14 + 56;

    CSplicedBytes(IImageBytes& file, const std::array<std::uint8_t, kMostHead>& head, size_t headSize, u64 tail)
        : m_file(file), m_aHead(head), m_nHead(headSize), m_nTail(tail)
    {
    }
    u64 Size() const override { return m_nHead + (m_file.Size() - m_nTail); }
    bool Read(u64 offset, void* out, size_t n) override
    {
        if (offset > Size() || n > Size() - offset)
            return false;
        auto* target = static_cast<std::uint8_t*>(out);
        if (offset < m_nHead) {
            const size_t fromHead = std::min<size_t>(n, m_nHead - static_cast<size_t>(offset));
            std::memcpy(target, m_aHead.data() + offset, fromHead);
            target += fromHead;
            offset += fromHead;
            n -= fromHead;
        }
        return n == 0 || m_file.Read(m_nTail + (offset - m_nHead), target, n);
    }

private:
    IImageBytes& m_file;
    std::array<std::uint8_t, kMostHead> m_aHead;
    size_t m_nHead;
    u64 m_nTail; // m_file.Size() >= m_nTail
};

void PutLE32(std::uint8_t* at, u64 value)
{
    for (int i = 0; i < 4; ++i)
        at[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

} // namespace

HeaderVerdict CheckBmp(IImageBytes& file, u64 obtainable)
{
    CFields f(file);
    if (!IsBmp(f))
        return HeaderVerdict::Plausible;
    u64 headerSize = 0;
    if (!f.LE(14, 4, headerSize))
        return HeaderVerdict::Damaged;
    if (!IsLongWindowsHeader(headerSize))
        return CheckBmpAsRead(file, obtainable);
    // What the library reads is the view with the 40-byte header.
    const std::unique_ptr<IImageBytes> view = BmpAsLibraryReadsIt(file);
    return view ? CheckBmpAsRead(*view, obtainable) : HeaderVerdict::Damaged;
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

// Stored as they are, the rows are what the bitmap holds (the same bits per pixel, padded to 4
// bytes), so the pixels take no more than the file (the last row's padding may be missing).
// Run-length coded (4 or 8 bits a pixel), a run of two bytes stands for at most 255 pixels of a
// byte at most. (Its end-of-line, move and end-of-picture codes leave the rest unwritten: a file
// that leaves out more than that is not taken as holding its picture.) Codings the reader does
// not take count as one bit a pixel made 4 bytes.
u64 BmpBound(IImageBytes& file)
{
    CFields f(file);
    u64 headerSize = 0;
    u64 compression = 0;
    if (!IsBmp(f) || !f.LE(14, 4, headerSize))
        return 0; // the reader refuses it
    if (headerSize == 12 || (f.LE(30, 4, compression) && (compression == 0 || compression == 3 || compression == 6)))
        return Add(f.Size(), 3);
    if (compression == 1 || compression == 2)
        return Mul(f.Size(), 128);
    return Mul(f.Size(), kMostBytesPerStoredByte);
}

// The first picture: a PNG one as a PNG file; a DIB one stores at least one bit for each pixel,
// and the library makes up to 4 bytes of it (ICO_MAKEALPHA).
u64 IcoBound(IImageBytes& file)
{
    CFields f(file);
    u64 reserved = 0;
    u64 type = 0;
    u64 count = 0;
    u64 offset = 0;
    if (!f.LE(0, 2, reserved) || !f.LE(2, 2, type) || !f.LE(4, 2, count) || !f.LE(6 + 12, 4, offset) || reserved != 0 ||
        (type != 1 && type != 2) || count == 0)
        return 0; // the reader makes nothing of it
    if (f.Starts(offset, "\x89PNG"))
        return Mul(f.Size(), kPngMostBytesPerFileByte);
    return Mul(f.Size(), kMostBytesPerStoredByte);
}

} // namespace header_checks

std::unique_ptr<IImageBytes> BmpAsLibraryReadsIt(IImageBytes& file)
{
    using namespace header_checks;
    CFields f(file);
    u64 headerSize = 0;
    u64 declaredSize = 0;
    u64 offset = 0;
    u64 compression = 0;
    if (!IsBmp(f) || !f.LE(14, 4, headerSize) || !IsLongWindowsHeader(headerSize))
        return nullptr;
    if (!f.LE(2, 4, declaredSize) || !f.LE(10, 4, offset) || !f.LE(14 + 16, 4, compression) ||
        14 + headerSize > f.Size() || offset < 14 + headerSize)
        return nullptr;
    // The 40-byte header reads the colour masks right after it when the compression is bit
    // fields (three masks, four with alpha); the longer headers hold them at the same place.
    const u64 masks = compression == 3 ? 12 : compression == 6 ? 16 : 0;
    const u64 kept = 40 + std::min(masks, headerSize - 40);
    const u64 removed = headerSize - kept;
    std::array<std::uint8_t, CSplicedBytes::kMostHead> head{};
    const size_t headSize = static_cast<size_t>(14 + kept);
    if (!file.Read(0, head.data(), headSize))
        return nullptr;
    if (declaredSize >= 14 + headerSize)
        PutLE32(&head[2], declaredSize - removed);
    PutLE32(&head[10], offset - removed);
    PutLE32(&head[14], 40);
    return std::make_unique<CSplicedBytes>(file, head, headSize, 14 + headerSize);
}
