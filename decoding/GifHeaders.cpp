// GIF: the screen descriptor, the extensions up to the first picture, and its size.
#include "decoding/HeaderFields.h"

#include <algorithm>
#include <cstdint>

namespace header_checks {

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

// The first picture's pixels are LZW codes, and the library makes at most 4 bytes of each
// (8 bits with GIF_LOAD256, a row of one to three pixels padded). GIF_PLAYBACK, which paints the
// picture on a screen of any size the header gives, is not counted.
u64 GifBound(IImageBytes& file)
{
    CFields f(file);
    if (!f.Starts(0, "GIF8"))
        return 0; // the reader refuses it
    return Mul(f.Size(), kLzwMostValuesPerByte * kMostBytesPerPixel);
}

} // namespace header_checks
