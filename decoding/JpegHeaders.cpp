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

JpegSearch FindJpegFrame(IImageBytes& file, SJpegFrame& frame, size_t block)
{
    CFields f(file);
    u64 soi = 0;
    if (!f.BE(0, 2, soi) || soi != 0xFFD8)
        return JpegSearch::NotJpeg;
    CStream s(file, 2, block);
    for (;;) {
        // The decoder skips anything up to the next marker (with a warning it does not count).
        std::uint8_t b = 0;
        do {
            if (!s.Get(b))
                return JpegSearch::Damaged;
        } while (b != 0xFF);
        do {
            if (!s.Get(b))
                return JpegSearch::Damaged;
        } while (b == 0xFF);
        const std::uint8_t marker = b;
        if (marker == 0x00 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7))
            continue;
        if (marker == 0xD8)
            return JpegSearch::Stops;
        if (marker == 0xD9 || marker == 0xDA)
            return JpegSearch::Damaged; // picture data or the end before any frame header
        const u64 at = s.Pos();
        u64 length = 0;
        if (!f.BE(at, 2, length) || length < 2 || Add(at, length) > f.Size())
            return JpegSearch::Damaged;
        if (IsFrameMarker(marker)) {
            if (length < 8 || !f.BE(at + 3, 2, frame.height) || !f.BE(at + 5, 2, frame.width) ||
                !f.BE(at + 7, 1, frame.components))
                return JpegSearch::Damaged;
            frame.marker = marker;
            return JpegSearch::Found;
        }
        s.Seek(at + length);
    }
}

HeaderVerdict CheckJpeg(IImageBytes& file, u64 obtainable)
{
    SJpegFrame frame;
    switch (FindJpegFrame(file, frame)) {
    case JpegSearch::NotJpeg:
    case JpegSearch::Stops:
        return HeaderVerdict::Plausible;
    case JpegSearch::Damaged:
        return HeaderVerdict::Damaged;
    case JpegSearch::Found:
        break;
    }
    const u64 width = frame.width;
    const u64 height = frame.height;
    const u64 components = frame.components;
    if (height == 0 || width == 0)
        return HeaderVerdict::Plausible; // the decoder refuses it
    const unsigned bpp = components == 1 ? 8 : components == 4 ? 32 : 24;
    u64 bytes = BitmapPixelBytes(static_cast<unsigned>(width), static_cast<unsigned>(height), bpp);
    // A progressive file keeps every coefficient of the picture (two bytes each) until its last
    // scan.
    const std::uint8_t marker = frame.marker;
    const bool progressive = marker == 0xC2 || marker == 0xC6 || marker == 0xCA || marker == 0xCE;
    if (progressive)
        bytes = Add(bytes, Mul(Mul(width, height), Mul(components, 2)));
    const bool fits = IsArithmeticFrame(marker) || Mul(width, height) <= Mul(file.Size(), kJpegMostPixelsPerByte);
    return Judge(bytes, obtainable, fits);
}

// At most kJpegMostPixelsPerByte pixels per byte (a Huffman-coded file holding more is refused by
// the check), of at most 4 bytes each (CMYK; grey and colour rows of one or two pixels padded).
// Arithmetic coding has no practical floor: the frame's picture, of at most 4 bytes a pixel.
// Nothing for bytes the decoder refuses (no frame before the picture data).
u64 JpegBound(IImageBytes& file)
{
    SJpegFrame frame;
    if (FindJpegFrame(file, frame) != JpegSearch::Found)
        return 0;
    if (IsArithmeticFrame(frame.marker))
        return BitmapPixelBytes(static_cast<unsigned>(frame.width), static_cast<unsigned>(frame.height), 32);
    return Mul(file.Size(), kJpegMostPixelsPerByte * kMostBytesPerPixel);
}

} // namespace header_checks
