// Placeholder bounds until the per-format ones land.
#include "decoding/ImageHeaders.h"

#include <cstring>
#include <limits>

// Only PNG gets a finite bound, the file's size times 8192, the same figure as
// kPngMostBytesPerFileByte; every other format gets kMax.
std::uint64_t PictureBytesBound(FREE_IMAGE_FORMAT format, IImageBytes& file)
{
    constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
    // A file longer than kMax / 8192 bytes falls through to kMax, so the product never wraps.
    if (format == FIF_PNG && file.Size() <= kMax / 8192)
        return file.Size() * 8192;
    return kMax;
}

FREE_IMAGE_FORMAT PromisedFormatOfContent(IImageBytes& file)
{
    unsigned char head[8] = {};
    // Reads at most 8 bytes. In a shorter file the rest of head stays zero, so only the shorter
    // signatures can match it.
    if (!file.Read(0, head, file.Size() < 8 ? static_cast<size_t>(file.Size()) : 8))
        return FIF_UNKNOWN;
    static const unsigned char png[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    if (std::memcmp(head, png, 8) == 0)
        return FIF_PNG;
    if (head[0] == 0xff && head[1] == 0xd8 && head[2] == 0xff)
        return FIF_JPEG;
    if ((std::memcmp(head, "II*\0", 4) == 0) || (std::memcmp(head, "MM\0*", 4) == 0))
        return FIF_TIFF;
    if (std::memcmp(head, "8BPS", 4) == 0)
        return FIF_PSD;
    if (head[0] == 'B' && head[1] == 'M')
        return FIF_BMP;
    return FIF_UNKNOWN;
}
