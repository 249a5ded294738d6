// PNG, MNG and JNG: PNG-style chunks (length, type, data, checksum) up to the end chunk. The
// reader of MNG and JNG files loops for ever when the file ends before that chunk, so every chunk
// must lie within the file and the end chunk must come. The first picture's header gives its
// size; a PNG picture inside a MNG file gets the same bound against the file's length as a PNG
// file. (The library reads a PNG file's header alone, and the loader checks the size it gives.)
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
            // A JPEG picture by the floor of Huffman coding (PngChunksBound).
            const bool fits =
                png ? bytes / 4 <= Mul(f.Size(), kPngMostBytesPerFileByte) : bytes <= PngChunksBound(file, jng);
            verdict = Judge(bytes, obtainable, fits);
            if (verdict == HeaderVerdict::TooLarge)
                return verdict;
            sized = true;
        }
        if (std::memcmp(type, end, 4) == 0)
            return verdict;
        pos += 12 + length;
    }
}

// One deflate stream of samples, widened at most four times (kPngMostBytesPerFileByte).
u64 PngBound(IImageBytes& file)
{
    CFields f(file);
    if (!f.Starts(0, "\x89PNG\r\n\x1A\n"))
        return 0; // the reader refuses it
    return Mul(f.Size(), kPngMostBytesPerFileByte);
}

// The first picture: a PNG one as a PNG file; a JNG one (the colour JPEG in the JDAT chunks,
// of which the library makes at most 4 bytes a pixel) by the floor of Huffman coding, and by the
// size its header declares when its frame is arithmetic-coded or not in the first JDAT chunk.
// Nothing when the chunks end (or run past the end, which the reader refuses) before a picture.
u64 PngChunksBound(IImageBytes& file, bool jng)
{
    CFields f(file);
    if (!f.Starts(0, jng ? "\x8BJNG\r\n\x1A\n" : "\x8AMNG\r\n\x1A\n"))
        return 0;
    u64 declared = 0;
    bool jpeg = false;
    for (u64 pos = 8;;) {
        u64 length = 0;
        char type[4] = {};
        if (!f.BE(pos, 4, length) || !f.Bytes(pos + 4, type, 4) || length > f.Size() - pos - 8)
            return declared;
        if (!jpeg && std::memcmp(type, "IHDR", 4) == 0)
            return Mul(f.Size(), kPngMostBytesPerFileByte);
        if (!jpeg && std::memcmp(type, "JHDR", 4) == 0) {
            u64 width = 0;
            u64 height = 0;
            if (length < 8 || !f.BE(pos + 8, 4, width) || !f.BE(pos + 12, 4, height))
                return 0;
            declared = BitmapPixelBytes(static_cast<unsigned>(width), static_cast<unsigned>(height), 32);
            jpeg = true;
        }
        if (jpeg && std::memcmp(type, "JDAT", 4) == 0) {
            CWindow data(file, pos + 8, length);
            SJpegFrame frame;
            if (FindJpegFrame(data, frame, 64) != JpegSearch::Found || IsArithmeticFrame(frame.marker))
                return declared;
            return Mul(f.Size(), kHuffmanMostPixelsPerByte * kMostBytesPerPixel);
        }
        if (std::memcmp(type, "IEND", 4) == 0 || std::memcmp(type, "MEND", 4) == 0)
            return declared;
        pos += 12 + length;
    }
}

} // namespace header_checks
