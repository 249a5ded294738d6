// IFF bitmaps: the chunks of the form up to the bitmap header.
#include "decoding/HeaderFields.h"

#include <algorithm>

namespace header_checks {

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

// Planes of at least one bit a pixel, stored as they are or packed (at most 128 bytes in two),
// of which the library makes up to 4 bytes a pixel.
u64 IffBound(IImageBytes& file)
{
    CFields f(file);
    if (!f.Starts(0, "FORM"))
        return 0; // the reader refuses it
    u64 pos = 12;
    for (int chunks = 0; chunks < 4096; ++chunks) {
        u64 length = 0;
        if (!f.BE(pos + 4, 4, length))
            return 0; // no bitmap header: the reader makes nothing
        if (f.Starts(pos, "BMHD")) {
            u64 compression = 0;
            if (!f.BE(pos + 18, 1, compression))
                return 0;
            // Any compression but 0 is read as packed.
            const u64 perByte = compression == 0 ? 1 : kPackBitsMostRun / 2;
            return Mul(f.Size(), kMostBytesPerStoredByte * perByte);
        }
        pos = Add(pos, Add(8, length + (length & 1)));
    }
    return Mul(f.Size(), kMostBytesPerStoredByte * kPackBitsMostRun / 2);
}

} // namespace header_checks
