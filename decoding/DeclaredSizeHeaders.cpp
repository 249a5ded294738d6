// WebP and JPEG XR: codings with no greatest ratio (a lossless WebP picture of one colour costs no
// bits a pixel; JPEG XR's macroblocks of nothing but their mean cost a few bits whatever their
// size), so what a file can hold is the picture its header declares, which the decoder never
// exceeds. The readers take the size from the first image's own bitstream (WebP) or from the
// container's directory (JPEG XR).
#include "decoding/HeaderFields.h"

#include <cstdint>
#include <cstring>

namespace header_checks {

namespace {

// The size a WebP bitstream (lossy VP8 or lossless VP8L) declares; false when it is neither.
bool WebpBitstreamSize(CFields& f, u64 at, u64 length, u64& width, u64& height, bool lossless)
{
    if (lossless) {
        u64 signature = 0;
        u64 bits = 0;
        if (length < 5 || !f.LE(at, 1, signature) || signature != 0x2F || !f.LE(at + 1, 4, bits))
            return false;
        width = (bits & 0x3FFF) + 1;
        height = ((bits >> 14) & 0x3FFF) + 1;
        return true;
    }
    u64 start = 0;
    if (length < 10 || !f.BE(at + 3, 3, start) || start != 0x9D012A || !f.LE(at + 6, 2, width) ||
        !f.LE(at + 8, 2, height))
        return false;
    width &= 0x3FFF;
    height &= 0x3FFF;
    return true;
}

} // namespace

// The first picture's bitstream, at the top level or in the first animation frame; of at most
// 4 bytes a pixel. A RIFF WebP file whose bitstream the walk does not find gets WebP's largest
// picture (16384 x 16384); other bytes none (the reader refuses them).
u64 WebpBound(IImageBytes& file)
{
    CFields f(file);
    if (!f.Starts(0, "RIFF") || !f.Starts(8, "WEBP"))
        return 0;
    const u64 largest = BitmapPixelBytes(16384, 16384, 32);
    u64 pos = 12;
    for (int chunks = 0; chunks < 4096; ++chunks) {
        char type[4] = {};
        u64 length = 0;
        if (!f.Bytes(pos, type, 4) || !f.LE(pos + 4, 4, length))
            return largest;
        const u64 data = pos + 8;
        u64 width = 0;
        u64 height = 0;
        const bool lossy = std::memcmp(type, "VP8 ", 4) == 0;
        const bool lossless = std::memcmp(type, "VP8L", 4) == 0;
        if (lossy || lossless) {
            if (!WebpBitstreamSize(f, data, length, width, height, lossless))
                return largest;
            return BitmapPixelBytes(static_cast<unsigned>(width), static_cast<unsigned>(height), 32);
        }
        if (std::memcmp(type, "ANMF", 4) == 0) {
            pos = data + 16; // the frame's position, size and timing, then its chunks
            continue;
        }
        pos = Add(data, length + (length & 1));
    }
    return largest;
}

// The image width and height of the container's first directory ("II", 0xBC, then the
// directory's offset), of at most four 32-bit floats a pixel; none when the directory does not
// give both (the reader requires them).
u64 JxrBound(IImageBytes& file)
{
    CFields f(file);
    u64 order = 0;
    u64 directory = 0;
    u64 entries = 0;
    if (!f.BE(0, 3, order) || order != 0x4949BC || !f.LE(4, 4, directory) || !f.LE(directory, 2, entries))
        return 0;
    u64 width = 0;
    u64 height = 0;
    for (u64 i = 0; i < std::min<u64>(entries, 4096); ++i) {
        const u64 at = directory + 2 + 12 * i;
        u64 tag = 0;
        u64 type = 0;
        u64 value = 0;
        if (!f.LE(at, 2, tag) || !f.LE(at + 2, 2, type) || !f.LE(at + 8, type == 3 ? 2 : 4, value))
            return 0;
        if (tag == 0xBC80)
            width = value;
        else if (tag == 0xBC81)
            height = value;
    }
    if (width == 0 || height == 0)
        return 0;
    return BitmapPixelBytes(static_cast<unsigned>(width), static_cast<unsigned>(height), 128);
}

} // namespace header_checks
