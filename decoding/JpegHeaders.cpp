// JPEG: the markers up to the frame header, whose size decides.
#include "decoding/HeaderFields.h"

#include <cstdint>

namespace header_checks {

namespace {

bool IsFrameMarker(std::uint8_t m)
{
    return m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC;
}

} // namespace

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

} // namespace header_checks
