// MNG and JNG: PNG-style chunks (length, type, data, checksum) up to the end chunk. The reader
// loops for ever when the file ends before that chunk, so every chunk must lie within the file
// and the end chunk must come. The first picture's header gives its size; a PNG picture inside
// a MNG file gets the same bound against the file's length as a PNG file.
#include "decoding/HeaderFields.h"

#include <cstring>

namespace header_checks {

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

} // namespace header_checks
