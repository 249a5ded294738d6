// DirectDraw surfaces: a fixed header of 128 bytes, then blocks of compressed pixels or plain
// rows. The library's reader checks nothing of the header (not even its "DDS " magic: the format
// comes from the file's name) and reads what a short file lacks as zeros, so the header is read
// here the same way.
#include "decoding/HeaderFields.h"

#include <cstdint>
#include <cstring>

namespace header_checks {

namespace {

constexpr u64 kHeaderBytes = 128;

// The pixel format flags the reader looks at, in this order.
constexpr u64 kPlainRgb = 0x40;
constexpr u64 kFourCc = 0x4;

struct SDdsSurface
{
    bool read = false; // the reader makes a bitmap of it
    u64 width = 0;     // of the bitmap
    u64 height = 0;
    unsigned bpp = 0;  // of the bitmap
    u64 dataBytes = 0; // what a file honest about its size stores after the header
};

// The value of a 32-bit field as the int the reader makes of it, as the library allocates it
// (the magnitude of a negative one); 0 for the one int without a magnitude.
u64 Magnitude(u64 field)
{
    if (field < 0x80000000u)
        return field;
    return field == 0x80000000u ? 0 : 0x100000000u - field;
}

// The bits per pixel the library allocates for a requested count (others become 8).
unsigned AllocatedBits(u64 bits)
{
    switch (bits) {
    case 1:
    case 4:
    case 8:
    case 16:
    case 24:
    case 32:
        return static_cast<unsigned>(bits);
    default:
        return 8;
    }
}

SDdsSurface ReadSurface(IImageBytes& file)
{
    std::uint8_t h[kHeaderBytes] = {};
    const size_t n = static_cast<size_t>(std::min<u64>(file.Size(), kHeaderBytes));
    SDdsSurface surface;
    if (!file.Read(0, h, n))
        return surface;
    const auto field = [&h](size_t at) {
        return u64{h[at]} | u64{h[at + 1]} << 8 | u64{h[at + 2]} << 16 | u64{h[at + 3]} << 24;
    };
    const u64 height = field(12);
    const u64 width = field(16);
    const u64 formatFlags = field(80);
    const u64 bits = field(88);
    if ((formatFlags & kPlainRgb) != 0) {
        // Plain rows: 16-bit pixels become 24 bits. The file stores every row, whatever pitch
        // it gives (a pitch shorter than a row would read the same bytes again).
        surface.width = Magnitude(width);
        surface.height = Magnitude(height);
        surface.bpp = bits == 16 ? 24 : AllocatedBits(bits);
        const u64 storedBits = bits == 16 ? 16 : surface.bpp;
        surface.dataBytes = Mul(surface.height, (Mul(surface.width, storedBits) + 7) / 8);
        surface.read = surface.width != 0 && surface.height != 0;
        return surface;
    }
    if ((formatFlags & kFourCc) == 0)
        return surface;
    const char* const codes[] = {"DXT1", "DXT3", "DXT5"};
    u64 blockBytes = 0;
    for (const char* code : codes)
        if (std::memcmp(h + 84, code, 4) == 0)
            blockBytes = code[3] == '1' ? 8 : 16;
    if (blockBytes == 0)
        return surface;
    // Blocks of 4 x 4 pixels: the bitmap is the size rounded down to whole blocks.
    surface.width = Magnitude(width & ~u64{3});
    surface.height = Magnitude(height & ~u64{3});
    surface.bpp = 32;
    surface.dataBytes = Mul(Mul(surface.width / 4, surface.height / 4), blockBytes);
    surface.read = surface.width != 0 && surface.height != 0;
    return surface;
}

} // namespace

HeaderVerdict CheckDds(IImageBytes& file, u64 obtainable)
{
    const SDdsSurface surface = ReadSurface(file);
    if (!surface.read || surface.width > 0x7FFFFFFFu || surface.height > 0x7FFFFFFFu)
        return HeaderVerdict::Plausible; // the library makes nothing of it
    const u64 bytes =
        BitmapPixelBytes(static_cast<unsigned>(surface.width), static_cast<unsigned>(surface.height), surface.bpp);
    const u64 size = file.Size();
    return Judge(bytes, obtainable, size >= kHeaderBytes && surface.dataBytes <= size - kHeaderBytes);
}

// Blocks of 16 pixels of 4 bytes in 8 bytes at the least (DXT1): 8 bytes of bitmap per byte of
// data. Plain rows give at most 4 (a row of one byte padded to 32 bits; 16-bit pixels widened to
// 24 give 1.5).
u64 DdsBound(IImageBytes& file)
{
    constexpr u64 kMostBytesPerDataByte = 8;
    const u64 size = file.Size();
    if (!ReadSurface(file).read || size <= kHeaderBytes)
        return 0;
    return Mul(size - kHeaderBytes, kMostBytesPerDataByte);
}

} // namespace header_checks
