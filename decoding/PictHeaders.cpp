// Macintosh pictures: the frame of the picture.
#include "decoding/HeaderFields.h"

#include <algorithm>

namespace header_checks {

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

} // namespace header_checks
