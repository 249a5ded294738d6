// Photoshop: header, colour mode data, image resources (with the JPEG of a thumbnail), layer and
// mask information, and the merged picture, raw or run-length coded with a table of row sizes.
#include "decoding/HeaderFields.h"

#include <algorithm>
#include <cstdint>

namespace header_checks {

namespace {

// A run-length row of rowBytes coded in count bytes: the decoder reads packets until the row is
// full, without looking at the count, so every row must be complete within its own bytes.
bool PackBitsRowFits(CStream& s, u64 count, u64 rowBytes)
{
    const u64 end = s.Pos() + count;
    u64 filled = 0;
    while (filled < rowBytes) {
        std::uint8_t header = 0;
        if (s.Pos() >= end || !s.Get(header))
            return false;
        if (header < 128) {
            const u64 literal = header + 1u;
            if (end - s.Pos() < literal)
                return false;
            s.Seek(s.Pos() + literal);
            filled += literal;
        } else if (header > 128) {
            if (s.Pos() >= end)
                return false;
            s.Seek(s.Pos() + 1);
            filled += 257u - header;
        }
    }
    s.Seek(end);
    return true;
}

HeaderVerdict CheckPsdResources(CFields& f, IImageBytes& file, u64 pos, u64 end, u64 obtainable)
{
    while (end - pos >= 12) {
        u64 signature = 0;
        u64 id = 0;
        u64 nameLength = 0;
        if (!f.BE(pos, 4, signature) || !f.BE(pos + 4, 2, id) || !f.BE(pos + 6, 1, nameLength))
            return HeaderVerdict::Damaged;
        // The name is a Pascal string padded to an even length, then the size of the data, which
        // is padded to an even length too.
        const u64 sizeAt = pos + 6 + ((nameLength + 2) & ~u64{1});
        u64 size = 0;
        if (sizeAt + 4 > end || !f.BE(sizeAt, 4, size))
            return HeaderVerdict::Damaged;
        const u64 data = sizeAt + 4;
        const u64 padded = size + (size & 1);
        if (padded > end - data)
            return HeaderVerdict::Damaged;
        // A thumbnail: 28 bytes of description, then (format 1) a JPEG file that is decoded.
        if (signature == 0x3842494D && (id == 1033 || id == 1036) && size > 0) {
            u64 format = 0;
            if (size < 28 || !f.BE(data, 4, format))
                return HeaderVerdict::Damaged;
            if (format == 1) {
                CWindow jpeg(file, data + 28, size - 28);
                const HeaderVerdict verdict = CheckJpeg(jpeg, obtainable);
                if (verdict != HeaderVerdict::Plausible)
                    return verdict;
            }
        }
        pos = data + padded;
    }
    return HeaderVerdict::Plausible;
}

} // namespace

HeaderVerdict CheckPsd(IImageBytes& file, u64 obtainable)
{
    CFields f(file);
    u64 version = 0;
    if (!f.Starts(0, "8BPS") || !f.BE(4, 2, version) || (version != 1 && version != 2))
        return HeaderVerdict::Plausible;
    const bool big = version == 2;
    u64 channels = 0;
    u64 height = 0;
    u64 width = 0;
    u64 depth = 0;
    u64 mode = 0;
    if (!f.BE(12, 2, channels) || !f.BE(14, 4, height) || !f.BE(18, 4, width) || !f.BE(22, 2, depth) ||
        !f.BE(24, 2, mode))
        return HeaderVerdict::Damaged;
    if (channels == 0 || height == 0 || width == 0 || (depth != 1 && depth != 8 && depth != 16 && depth != 32))
        return HeaderVerdict::Damaged;
    // Bitmap, grey, indexed and duotone files give one channel; the others up to four.
    const bool single = mode == 0 || mode == 1 || mode == 2 || mode == 8;
    const u64 pictureChannels = single ? 1 : std::max<u64>(3, std::min<u64>(channels, 4));
    const u64 bytes = BitmapPixelBytes(static_cast<unsigned>(width), static_cast<unsigned>(height),
                                       static_cast<unsigned>(pictureChannels * depth));
    if (bytes > obtainable)
        return HeaderVerdict::TooLarge;

    const u64 size = f.Size();
    u64 pos = 26;
    u64 length = 0;
    // Colour mode data.
    if (!f.BE(pos, 4, length) || length > size - pos - 4)
        return HeaderVerdict::Damaged;
    pos += 4 + length;
    // Image resources.
    if (!f.BE(pos, 4, length) || length > size - pos - 4)
        return HeaderVerdict::Damaged;
    const HeaderVerdict resources = CheckPsdResources(f, file, pos + 4, pos + 4 + length, obtainable);
    if (resources != HeaderVerdict::Plausible)
        return resources;
    pos += 4 + length;
    // Layer and mask information (8 bytes of length in the large-document format).
    const int lengthBytes = big ? 8 : 4;
    if (!f.BE(pos, lengthBytes, length) || length > size - pos - lengthBytes)
        return HeaderVerdict::Damaged;
    pos += lengthBytes + length;
    // The merged picture.
    u64 compression = 0;
    if (!f.BE(pos, 2, compression))
        return HeaderVerdict::Damaged;
    pos += 2;
    const u64 rowBytes = depth == 1 ? (width + 7) / 8 : Mul(width, depth / 8);
    const u64 rows = Mul(channels, height);
    if (compression == 0)
        return Mul(rows, rowBytes) <= size - pos ? HeaderVerdict::Plausible : HeaderVerdict::Damaged;
    if (compression != 1)
        return HeaderVerdict::Plausible; // a compression the library does not read: it says so
    const int countBytes = big ? 4 : 2;
    const u64 table = Mul(rows, static_cast<u64>(countBytes));
    if (table > size - pos)
        return HeaderVerdict::Damaged;
    // The row sizes must add up within the file, and each row must be complete in its bytes.
    CStream counts(file, pos);
    CStream data(file, pos + table);
    const u64 dataEnd = size;
    for (u64 row = 0; row < rows; ++row) {
        u64 count = 0;
        for (int i = 0; i < countBytes; ++i) {
            std::uint8_t b = 0;
            if (!counts.Get(b))
                return HeaderVerdict::Damaged;
            count = count << 8 | b;
        }
        if (count > dataEnd - data.Pos() || !PackBitsRowFits(data, count, rowBytes))
            return HeaderVerdict::Damaged;
    }
    return HeaderVerdict::Plausible;
}

// The bitmap the library makes never has more bits per pixel than the merged picture stores (a
// bitmap-mode file gives 1 bit, CMYK 24 or 32, Lab 24), so its bytes are at most the stored
// samples' bytes but for the padding of rows (kMostBytesPerPixel). Run-length coded rows stand
// for at most 128 bytes per 2; deflate-coded ones (which the library does not read) for 1032 per
// byte.
u64 PsdBound(IImageBytes& file)
{
    CFields f(file);
    u64 version = 0;
    if (!f.Starts(0, "8BPS") || !f.BE(4, 2, version) || (version != 1 && version != 2))
        return 0; // the reader refuses it
    // Colour mode data, image resources, layer and mask information.
    u64 pos = 26;
    for (const int lengthBytes : {4, 4, version == 2 ? 8 : 4}) {
        u64 length = 0;
        if (!f.BE(pos, lengthBytes, length) || length > f.Size() - pos - lengthBytes)
            return 0; // a section runs past the end, which the check refuses
        pos += lengthBytes + length;
    }
    u64 compression = 0;
    if (!f.BE(pos, 2, compression))
        return 0;
    const u64 data = f.Size() - pos - 2;
    switch (compression) {
    case 0:
        return Mul(data, kMostBytesPerPixel);
    case 1:
        return Mul(data, kMostBytesPerPixel * kPackBitsMostRun / 2);
    default: // deflate (which the library does not read), and codings it does not know
        return Mul(data, kMostBytesPerPixel * kDeflateMostBytesPerByte);
    }
}

} // namespace header_checks
