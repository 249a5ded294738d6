// DirectDraw surfaces: a fixed header, then blocks of compressed or plain pixels.
#include "decoding/HeaderFields.h"

#include <cstring>

namespace header_checks {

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

// Blocks of 16 pixels in 8 bytes at the least (DXT1), or plain pixels of at least one bit; the
// library makes 4 bytes of a pixel at most.
u64 DdsBound(IImageBytes& file)
{
    CFields f(file);
    if (!f.Starts(0, "DDS "))
        return kMax;
    return Mul(f.Size(), kMostBytesPerStoredByte);
}

} // namespace header_checks
