// Pictures of a fixed size at a fixed place: Commodore 64 Koala paintings and Photo CD images.
// Their readers take the size from nothing in the file and read what a short file lacks as
// zeros (or as whatever memory held), so only the file's length can tell whether the picture is
// there.
#include "decoding/HeaderFields.h"

#include <cstdint>

namespace header_checks {

namespace {

// A Koala painting: 10001 bytes (bitmap, two colour maps, background), after a load address of
// 00 60 when the file starts with one.
u64 KoalaBytes(IImageBytes& file)
{
    std::uint8_t address[2] = {};
    const bool loadAddress = file.Read(0, address, 2) && address[0] == 0x00 && address[1] == 0x60;
    return loadAddress ? 10003 : 10001;
}

// The three pictures of a Photo CD file the reader can take (by its load flags): where its rows
// start, and its size. Each pair of rows takes three rows of bytes (two of luminance, one of
// colour).
struct SPcdPicture
{
    u64 at;
    unsigned width;
    unsigned height;
};
constexpr SPcdPicture kPcdPictures[] = {{0x2000, 192, 128}, {0xB800, 384, 256}, {0x30000, 768, 512}};

u64 PcdEnd(const SPcdPicture& picture)
{
    return picture.at + u64{picture.width} * picture.height * 3 / 2;
}

} // namespace

HeaderVerdict CheckKoala(IImageBytes& file)
{
    return file.Size() >= KoalaBytes(file) ? HeaderVerdict::Plausible : HeaderVerdict::Damaged;
}

u64 KoalaBound(IImageBytes& file)
{
    return file.Size() >= KoalaBytes(file) ? BitmapPixelBytes(320, 200, 4) : 0;
}

// Damaged when the file holds none of the pictures; the header-only reading gives the size the
// load flags choose, which the bound then judges.
HeaderVerdict CheckPcd(IImageBytes& file)
{
    return file.Size() >= PcdEnd(kPcdPictures[0]) ? HeaderVerdict::Plausible : HeaderVerdict::Damaged;
}

// The largest of the pictures the file holds, of 24 bits.
u64 PcdBound(IImageBytes& file)
{
    u64 bound = 0;
    for (const SPcdPicture& picture : kPcdPictures)
        if (file.Size() >= PcdEnd(picture))
            bound = BitmapPixelBytes(picture.width, picture.height, 24);
    return bound;
}

} // namespace header_checks
