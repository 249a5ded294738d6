// Targa, SGI, PCX, Sun raster, Dr. Halo CUT and Radiance HDR files: a fixed header (or a few
// lines of text), then rows stored plainly or in runs.
#include "decoding/HeaderFields.h"

#include <algorithm>
#include <cstdint>

namespace header_checks {

// Targa: an 18-byte header without a signature, so only a header of known values is judged.
HeaderVerdict CheckTga(IImageBytes& file, u64 obtainable)
{
    CFields f(file);
    std::uint8_t h[18] = {};
    if (!f.Bytes(0, h, sizeof h))
        return HeaderVerdict::Damaged; // the reader takes the rest of its header from its stack
    const unsigned type = h[2];
    const unsigned depth = h[16];
    const bool known = type == 1 || type == 2 || type == 3 || type == 9 || type == 10 || type == 11;
    const bool depthKnown = depth == 8 || depth == 15 || depth == 16 || depth == 24 || depth == 32;
    if (h[1] > 1 || !known || !depthKnown)
        return HeaderVerdict::Plausible;
    const u64 width = h[12] | h[13] << 8;
    const u64 height = h[14] | h[15] << 8;
    if (width == 0 || height == 0)
        return HeaderVerdict::Plausible;
    const u64 mapLength = h[5] | h[6] << 8;
    const u64 mapEntryBytes = (h[7] + 7u) / 8;
    const u64 data = 18 + h[0] + (h[1] == 1 ? mapLength * mapEntryBytes : 0);
    const u64 pixelBytes = (depth + 7) / 8;
    const u64 bytes =
        BitmapPixelBytes(static_cast<unsigned>(width), static_cast<unsigned>(height), depth == 15 ? 16 : depth);
    const u64 pixels = width * height;
    if (bytes > obtainable)
        return HeaderVerdict::TooLarge;
    if (data > f.Size())
        return HeaderVerdict::Damaged;
    // Raw: every pixel stored.
    if (type < 9)
        return pixels * pixelBytes <= f.Size() - data ? HeaderVerdict::Plausible : HeaderVerdict::Damaged;
    // Run-length coded: the reader takes packets (a count byte, then one pixel repeated or up to
    // 128 pixels as they are) until the picture is full, and paints what a cut file lacks.
    // A packet of at most 128 pixels takes at least 1 + pixelBytes bytes, so the walk is short
    // for a file that lies about its size.
    if ((pixels + kPackBitsMostRun - 1) / kPackBitsMostRun * (1 + pixelBytes) > f.Size() - data)
        return HeaderVerdict::Damaged;
    CStream s(file, data);
    for (u64 left = pixels; left > 0;) {
        std::uint8_t header = 0;
        if (!s.Get(header))
            return HeaderVerdict::Damaged;
        const u64 count = (header & 0x7Fu) + 1;
        const u64 stored = (header & 0x80) != 0 ? pixelBytes : count * pixelBytes;
        if (stored > f.Size() - s.Pos())
            return HeaderVerdict::Damaged;
        s.Seek(s.Pos() + stored);
        left -= std::min(left, count);
    }
    return HeaderVerdict::Plausible;
}

HeaderVerdict CheckSgi(IImageBytes& file, u64 obtainable)
{
    CFields f(file);
    u64 magic = 0;
    u64 storage = 0;
    u64 bpc = 0;
    u64 dimension = 0;
    u64 x = 0;
    u64 y = 0;
    u64 z = 0;
    if (!f.BE(0, 2, magic) || magic != 474)
        return HeaderVerdict::Plausible;
    if (!f.BE(2, 1, storage) || !f.BE(3, 1, bpc) || !f.BE(4, 2, dimension) || !f.BE(6, 2, x) || !f.BE(8, 2, y) ||
        !f.BE(10, 2, z))
        return HeaderVerdict::Damaged;
    if (dimension == 1)
        y = 1;
    if (dimension <= 2)
        z = 1;
    if (x == 0 || y == 0 || z == 0 || (bpc != 1 && bpc != 2))
        return HeaderVerdict::Plausible;
    const u64 bytes = BitmapPixelBytes(static_cast<unsigned>(x), static_cast<unsigned>(y),
                                       static_cast<unsigned>(std::min<u64>(z, 4) * 8 * bpc));
    if (bytes > obtainable)
        return HeaderVerdict::TooLarge;
    const u64 size = f.Size();
    if (storage == 0)
        return 512 + x * y * z * bpc <= size ? HeaderVerdict::Plausible : HeaderVerdict::Damaged;
    // Run-length coded: a table of row offsets and one of row lengths, then the rows.
    const u64 rows = y * z;
    if (512 + 8 * rows > size)
        return HeaderVerdict::Damaged;
    CStream offsets(file, 512);
    CStream lengths(file, 512 + 4 * rows);
    for (u64 row = 0; row < rows; ++row) {
        u64 offset = 0;
        u64 length = 0;
        for (int i = 0; i < 4; ++i) {
            std::uint8_t a = 0;
            std::uint8_t b = 0;
            if (!offsets.Get(a) || !lengths.Get(b))
                return HeaderVerdict::Damaged;
            offset = offset << 8 | a;
            length = length << 8 | b;
        }
        if (offset > size || length > size - offset)
            return HeaderVerdict::Damaged;
    }
    return HeaderVerdict::Plausible;
}

HeaderVerdict CheckSunRaster(IImageBytes& file, u64 obtainable)
{
    CFields f(file);
    u64 magic = 0;
    u64 width = 0;
    u64 height = 0;
    u64 depth = 0;
    u64 type = 0;
    u64 mapLength = 0;
    if (!f.BE(0, 4, magic) || magic != 0x59A66A95)
        return HeaderVerdict::Plausible;
    if (!f.BE(4, 4, width) || !f.BE(8, 4, height) || !f.BE(12, 4, depth) || !f.BE(20, 4, type) ||
        !f.BE(28, 4, mapLength))
        return HeaderVerdict::Damaged;
    if (width == 0 || height == 0 || width > 0x7FFFFFFFu || height > 0x7FFFFFFFu || depth == 0 || depth > 32)
        return HeaderVerdict::Plausible;
    const u64 bytes = BitmapPixelBytes(static_cast<unsigned>(width), static_cast<unsigned>(height),
                                       static_cast<unsigned>(depth <= 8 ? 8 : depth));
    const u64 data = Add(32, mapLength);
    // Rows padded to 16 bits; run-length coded (type 2) in packets of three bytes for at most
    // 256 bytes.
    const u64 raw = Mul(height, (Mul(width, depth) + 15) / 16 * 2);
    const u64 need = type == 2 ? raw / 256 * 3 : raw;
    return Judge(bytes, obtainable, data <= f.Size() && need <= f.Size() - data);
}

HeaderVerdict CheckPcx(IImageBytes& file, u64 obtainable)
{
    CFields f(file);
    std::uint8_t h[128] = {};
    if (!f.Bytes(0, h, sizeof h) || h[0] != 0x0A || h[2] > 1)
        return HeaderVerdict::Plausible;
    const u64 xMin = h[4] | h[5] << 8;
    const u64 yMin = h[6] | h[7] << 8;
    const u64 xMax = h[8] | h[9] << 8;
    const u64 yMax = h[10] | h[11] << 8;
    if (xMax < xMin || yMax < yMin)
        return HeaderVerdict::Plausible;
    const u64 width = xMax - xMin + 1;
    const u64 height = yMax - yMin + 1;
    const u64 planes = std::max<u64>(h[65], 1);
    const u64 lineBytes = h[66] | h[67] << 8;
    const u64 bytes = BitmapPixelBytes(static_cast<unsigned>(width), static_cast<unsigned>(height), 24);
    // Every byte of every plane's line, stored plainly or in runs of at most 63 per two bytes.
    const u64 raw = height * planes * lineBytes;
    const u64 need = h[2] == 0 ? raw : raw / kPcxMostRun * 2;
    return Judge(bytes, obtainable, need <= f.Size() - 128);
}

// Targa: every stored pixel takes at least a byte; run-length packets stand for at most 128
// pixels in two bytes or more. The library makes at most 4 bytes of a pixel (TARGA_LOAD_RGB888
// widens 8 and 16 bits to 24). Image types the reader does not take count as stored plainly.
u64 TgaBound(IImageBytes& file)
{
    CFields f(file);
    std::uint8_t h[18] = {};
    if (!f.Bytes(0, h, sizeof h))
        return 0;
    const unsigned type = h[2];
    if (type == 9 || type == 10 || type == 11)
        return Mul(f.Size(), kMostBytesPerPixel * kPackBitsMostRun / 2);
    return Mul(f.Size(), kMostBytesPerPixel);
}

// SGI: stored as they are, every sample takes at least a byte. Run-length coded rows may share
// their bytes (the tables give every row its own offset), so a row counts up to its width (and
// to what 127 bytes per two of the file can give), and the rows are those of the tables, which
// the file must hold (8 bytes each).
u64 SgiBound(IImageBytes& file)
{
    CFields f(file);
    u64 magic = 0;
    u64 storage = 0;
    u64 bpc = 0;
    u64 dimension = 0;
    u64 x = 0;
    u64 y = 0;
    u64 z = 0;
    if (!f.BE(0, 2, magic) || magic != 474 || !f.BE(2, 1, storage) || !f.BE(3, 1, bpc) || !f.BE(4, 2, dimension) ||
        !f.BE(6, 2, x) || !f.BE(8, 2, y) || !f.BE(10, 2, z))
        return 0; // the reader refuses it
    if (storage == 0)
        return Mul(f.Size(), kMostBytesPerPixel);
    if (dimension == 1)
        y = 1;
    if (dimension <= 2)
        z = 1;
    const u64 rows = std::min(Mul(y, z), f.Size() / 8);
    const u64 row = std::min(Mul(x, bpc), Mul(f.Size(), kPackBitsMostRun / 2));
    return Mul(Mul(rows, row), kMostBytesPerPixel);
}

// Sun raster: stored as they are, rows of at least one bit a pixel; run-length packets stand for
// at most 256 bytes in three.
u64 SunRasterBound(IImageBytes& file)
{
    CFields f(file);
    u64 magic = 0;
    u64 type = 0;
    if (!f.BE(0, 4, magic) || magic != 0x59A66A95 || !f.BE(20, 4, type))
        return 0; // the reader refuses it
    if (type == 2)
        return Mul(f.Size(), kMostBytesPerStoredByte * 256 / 3 + 1);
    return Mul(f.Size(), kMostBytesPerStoredByte);
}

// PCX: planes of at least one bit a pixel, stored as they are or in runs of at most 63 bytes in
// two.
u64 PcxBound(IImageBytes& file)
{
    CFields f(file);
    std::uint8_t h[3] = {};
    if (!f.Bytes(0, h, sizeof h) || h[0] != 0x0A || h[2] > 1)
        return 0; // the reader refuses it
    if (h[2] == 0)
        return Mul(f.Size(), kMostBytesPerStoredByte);
    return Mul(f.Size(), kMostBytesPerStoredByte * (kPcxMostRun + 1) / 2);
}

// Dr. Halo CUT: rows of run-length packets, a run of at most 127 pixels in two bytes or a
// literal of n pixels in n + 1, each row ended by a line code; the reader fails unless the
// packets cover every pixel. The 8-bit bitmap takes a byte a pixel, and pads each row (of at
// least one packet) by at most 3 bytes.
u64 CutBound(IImageBytes& file)
{
    constexpr u64 kHeaderBytes = 8;
    constexpr u64 kMostBytesPerDataByte = 64 + 2;
    return file.Size() <= kHeaderBytes ? 0 : Mul(file.Size() - kHeaderBytes, kMostBytesPerDataByte);
}

// Radiance HDR: after the text header ("#?" first), rows of 4-byte pixels, stored as they are or,
// channel by channel, in runs of at most 127 bytes in two (a row's four channels in at least 8
// bytes per 127 pixels): at most 16 pixels per byte, which the library makes 12 bytes each (three
// floats). The reader fails unless every row is there.
u64 HdrBound(IImageBytes& file)
{
    CFields f(file);
    if (!f.Starts(0, "#?"))
        return 0; // the reader refuses it
    return Mul(f.Size(), 16 * 12);
}

} // namespace header_checks
