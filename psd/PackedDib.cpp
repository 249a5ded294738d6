// Packed DIB headers, the one DIB allocator and the two DIB makers of the PSD writer.
#include "psd/PackedDib.h"

#include <cstring>
#include <new>

namespace {

// Little-endian loads and stores, so the header bytes have the same layout whatever the host's
// byte order or alignment.
uint32_t Load32(const uint8_t* p)
{
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}

uint16_t Load16(const uint8_t* p)
{
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

void Store32(uint8_t* p, uint32_t v)
{
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
    p[2] = static_cast<uint8_t>(v >> 16);
    p[3] = static_cast<uint8_t>(v >> 24);
}

void Store16(uint8_t* p, uint16_t v)
{
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}

} // namespace

// Field offsets 0 to 36 follow the 40-byte BITMAPINFOHEADER order.
DibInfo ReadDibHeader(const void* dib)
{
    const auto* p = static_cast<const uint8_t*>(dib);
    DibInfo info;
    info.nHeaderSize = Load32(p + 0);
    // Width and height are read as signed, so a negative height survives a read and write round
    // trip.
    info.nWidth = static_cast<int32_t>(Load32(p + 4));
    info.nHeight = static_cast<int32_t>(Load32(p + 8));
    info.nPlanes = Load16(p + 12);
    info.nBitCount = Load16(p + 14);
    info.nCompression = Load32(p + 16);
    info.nSizeImage = Load32(p + 20);
    info.nXPelsPerMeter = static_cast<int32_t>(Load32(p + 24));
    info.nYPelsPerMeter = static_cast<int32_t>(Load32(p + 28));
    info.nClrUsed = Load32(p + 32);
    info.nClrImportant = Load32(p + 36);
    return info;
}

void WriteDibHeader(void* dib, const DibInfo& info)
{
    auto* p = static_cast<uint8_t*>(dib);
    Store32(p + 0, info.nHeaderSize);
    Store32(p + 4, static_cast<uint32_t>(info.nWidth));
    Store32(p + 8, static_cast<uint32_t>(info.nHeight));
    Store16(p + 12, info.nPlanes);
    Store16(p + 14, info.nBitCount);
    Store32(p + 16, info.nCompression);
    Store32(p + 20, info.nSizeImage);
    Store32(p + 24, static_cast<uint32_t>(info.nXPelsPerMeter));
    Store32(p + 28, static_cast<uint32_t>(info.nYPelsPerMeter));
    Store32(p + 32, info.nClrUsed);
    Store32(p + 36, info.nClrImportant);
}

const uint8_t* DibPixels(const void* dib)
{
    const auto* p = static_cast<const uint8_t*>(dib);
    // Pixels start after the header, whose size is its first field, and after 4 bytes per colour
    // counted in nClrUsed: a 40-byte header with 256 colours puts them at 1064.
    return p + Load32(p) + 4 * static_cast<size_t>(Load32(p + 32));
}

uint8_t* DibPixels(void* dib)
{
    auto* p = static_cast<uint8_t*>(dib);
    return p + Load32(p) + 4 * static_cast<size_t>(Load32(p + 32));
}

uint8_t* NewDib(int32_t width, int32_t height, int bitCount, int32_t pelsPerMeter)
{
    const size_t sizeImage = DibStride(width, bitCount) * static_cast<size_t>(height);
    // The nothrow form returns null when memory runs out; NewLayerDib turns that null into
    // bad_alloc.
    auto* block = new (std::nothrow) uint8_t[DIB_HEADER_SIZE + sizeImage];
    if (!block)
        return nullptr;
    // Fields not set here keep DibInfo's default values.
    DibInfo info;
    info.nHeaderSize = DIB_HEADER_SIZE;
    info.nWidth = width;
    info.nHeight = height;
    info.nPlanes = 1;
    info.nBitCount = static_cast<uint16_t>(bitCount);
    // The image-size field is 32 bits; CreateFilledDib and ConvertDib24To32 refuse larger images
    // before calling here.
    info.nSizeImage = static_cast<uint32_t>(sizeImage);
    info.nXPelsPerMeter = pelsPerMeter;
    info.nYPelsPerMeter = pelsPerMeter;
    WriteDibHeader(block, info);
    return block;
}

void FreeDib(void* dib)
{
    // Pairs with the new uint8_t[] in NewDib, so blocks from NewDib and from the two makers are
    // released here.
    delete[] static_cast<uint8_t*>(dib);
}

PsdStatus CreateFilledDib(void** dib, int width, int height, int bitCount, uint8_t fill)
{
    // The out pointer is set only on success; on every error it is left as it was.
    if (!dib || width < 1 || height < 1)
        return PSD_ERR_ARGUMENT;
    const size_t sizeImage = DibStride(width, bitCount) * static_cast<size_t>(height);
    if (sizeImage > UINT32_MAX)
        return PSD_ERR_ARGUMENT;
    uint8_t* block = NewDib(width, height, bitCount);
    if (!block)
        return PSD_ERR_MEMORY;
    // Every byte of the rows takes fill, row padding included; for width 3 and height 2 at 8 bits
    // that is DibStride(3, 8) * 2 bytes.
    std::memset(block + DIB_HEADER_SIZE, fill, sizeImage);
    *dib = block;
    return PSD_OK;
}

PsdStatus ConvertDib24To32(void** dib, const void* source, uint8_t alpha)
{
    if (!dib || !source)
        return PSD_ERR_ARGUMENT;
    const DibInfo src = ReadDibHeader(source);
    // Only a 24-bit source of positive size is converted; a source with a negative height is
    // refused.
    if (src.nBitCount != 24 || src.nWidth < 1 || src.nHeight < 1)
        return PSD_ERR_ARGUMENT;
    const size_t stride = DibStride(src.nWidth, 32);
    const size_t sizeImage = stride * static_cast<size_t>(src.nHeight);
    if (sizeImage > UINT32_MAX)
        return PSD_ERR_ARGUMENT;
    // The source's resolution is not passed on to the new block.
    uint8_t* block = NewDib(src.nWidth, src.nHeight, 32);
    if (!block)
        return PSD_ERR_MEMORY;

    const size_t srcStride = DibStride(src.nWidth, 24);
    // DibPixels skips any palette the source has.
    const uint8_t* in = DibPixels(source);
    uint8_t* out = block + DIB_HEADER_SIZE;
    for (int32_t y = 0; y < src.nHeight; ++y) {
        const uint8_t* s = in + srcStride * static_cast<size_t>(y);
        uint8_t* d = out + stride * static_cast<size_t>(y);
        for (int32_t x = 0; x < src.nWidth; ++x) {
            // The three colour bytes keep their order, and the fourth byte of every pixel is the
            // same alpha; the source's row padding is not copied.
            d[4 * x + 0] = s[3 * x + 0];
            d[4 * x + 1] = s[3 * x + 1];
            d[4 * x + 2] = s[3 * x + 2];
            d[4 * x + 3] = alpha;
        }
    }
    *dib = block;
    return PSD_OK;
}
