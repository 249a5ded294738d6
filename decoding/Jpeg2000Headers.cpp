// JPEG 2000: the image header box of a JP2 file, or the size marker of a code stream.
#include "decoding/HeaderFields.h"

#include <algorithm>

namespace header_checks {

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

} // namespace header_checks
