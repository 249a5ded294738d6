// JPEG 2000: the size marker of the code stream, alone (J2K) or in the contiguous code stream box
// of a JP2 file, which is what the decoder takes the picture's size from (not the JP2 image
// header box). Its coding has no greatest ratio: a code block, a precinct or a whole resolution
// without coding passes costs a bit of a packet header, so a file of a few hundred bytes may
// honestly hold a picture of many megapixels; the bound is the picture the size marker declares.
#include "decoding/HeaderFields.h"

#include <algorithm>
#include <cstring>

namespace header_checks {

namespace {

struct SCodeStreamSize
{
    u64 width = 0; // of the first component, which sets the bitmap's size
    u64 height = 0;
    u64 components = 0;
    u64 precision = 0; // of the first component
};

enum class Jpeg2000Read
{
    NotJpeg2000, // not the signature the reader checks, or no code stream
    Read,
    Damaged, // the size marker is cut short
};

u64 CeilDiv(u64 a, u64 b)
{
    return (a + b - 1) / b;
}

// The size marker at stream: start of code stream, then SIZ (which the decoder requires next).
Jpeg2000Read ReadSize(CFields& f, u64 stream, SCodeStreamSize& size)
{
    u64 markers = 0;
    if (!f.BE(stream, 4, markers) || markers != 0xFF4FFF51)
        return Jpeg2000Read::NotJpeg2000;
    u64 x1 = 0;
    u64 y1 = 0;
    u64 x0 = 0;
    u64 y0 = 0;
    u64 sampling = 0;
    u64 dx = 0;
    u64 dy = 0;
    if (!f.BE(stream + 8, 4, x1) || !f.BE(stream + 12, 4, y1) || !f.BE(stream + 16, 4, x0) ||
        !f.BE(stream + 20, 4, y0) || !f.BE(stream + 40, 2, size.components) || !f.BE(stream + 42, 1, sampling) ||
        !f.BE(stream + 43, 1, dx) || !f.BE(stream + 44, 1, dy))
        return Jpeg2000Read::Damaged;
    size.precision = (sampling & 0x7F) + 1;
    if (x1 > x0 && y1 > y0 && dx != 0 && dy != 0) {
        size.width = CeilDiv(x1, dx) - CeilDiv(x0, dx);
        size.height = CeilDiv(y1, dy) - CeilDiv(y0, dy);
    }
    return Jpeg2000Read::Read;
}

// A J2K code stream, or the code stream box of a file that starts with the JP2 signature box.
Jpeg2000Read ReadCodeStreamSize(IImageBytes& file, SCodeStreamSize& size)
{
    CFields f(file);
    static const char kSignature[12] = {0, 0, 0, 12, 'j', 'P', ' ', ' ', '\r', '\n', '\x87', '\n'};
    char start[12] = {};
    if (!f.Bytes(0, start, sizeof start) || std::memcmp(start, kSignature, sizeof start) != 0)
        return ReadSize(f, 0, size);
    // The boxes of a JP2 file, up to the code stream.
    u64 pos = 0;
    for (int boxes = 0; boxes < 4096; ++boxes) {
        u64 length = 0;
        u64 header = 8;
        if (!f.BE(pos, 4, length))
            return Jpeg2000Read::NotJpeg2000;
        if (length == 1) {
            if (!f.BE(pos + 8, 8, length))
                return Jpeg2000Read::NotJpeg2000;
            header = 16;
        } else if (length == 0) {
            length = f.Size() - pos;
        }
        if (f.Starts(pos + 4, "jp2c"))
            return ReadSize(f, pos + header, size);
        if (length < header)
            return Jpeg2000Read::NotJpeg2000;
        pos = Add(pos, length);
    }
    return Jpeg2000Read::NotJpeg2000;
}

// The bitmap the library makes: one, three or four components (others: the first alone), of 8
// bits or (above 8 bits of precision) 16.
u64 DeclaredBytes(const SCodeStreamSize& size)
{
    const u64 components = size.components == 3 || size.components == 4 ? size.components : 1;
    const u64 bits = components * (size.precision <= 8 ? 8 : 16);
    if (size.width > 0xFFFFFFFFu || size.height > 0xFFFFFFFFu)
        return kMax;
    return BitmapPixelBytes(static_cast<unsigned>(size.width), static_cast<unsigned>(size.height),
                            static_cast<unsigned>(bits));
}

} // namespace

HeaderVerdict CheckJpeg2000(IImageBytes& file, u64 obtainable)
{
    SCodeStreamSize size;
    switch (ReadCodeStreamSize(file, size)) {
    case Jpeg2000Read::NotJpeg2000:
        return HeaderVerdict::Plausible;
    case Jpeg2000Read::Damaged:
        return HeaderVerdict::Damaged;
    case Jpeg2000Read::Read:
        break;
    }
    if (size.width == 0 || size.height == 0 || size.components == 0)
        return HeaderVerdict::Plausible; // the decoder refuses it
    // The decoder holds every sample as a 32-bit number before the bitmap is made.
    const u64 bytes = Add(Mul(Mul(size.width, size.height), Mul(size.components, 4)), DeclaredBytes(size));
    return Memory(bytes, obtainable);
}

u64 Jpeg2000Bound(IImageBytes& file)
{
    SCodeStreamSize size;
    if (ReadCodeStreamSize(file, size) != Jpeg2000Read::Read || size.components == 0)
        return 0;
    return DeclaredBytes(size);
}

} // namespace header_checks
