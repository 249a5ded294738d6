// Packed DIBs: one heap block holding a 40-byte bitmap information header, biClrUsed colour
// table entries of 4 bytes and the pixel rows, bottom-up, each padded to a multiple of 4
// bytes. The header is little-endian on every host; these helpers read and write it byte by
// byte, so nothing depends on the host's byte order or structure packing.
//
// Blocks are allocated with new uint8_t[] and released with FreeDib.
#pragma once
#include <cstddef>
#include <cstdint>

#include "psd/ByteStream.h"

constexpr int DIB_HEADER_SIZE = 40;

// The header fields the writer and the tests use.
struct DibInfo
{
    uint32_t nHeaderSize = 0;   // biSize
    int32_t nWidth = 0;         // biWidth
    int32_t nHeight = 0;        // biHeight (positive: bottom-up)
    uint16_t nPlanes = 0;       // biPlanes
    uint16_t nBitCount = 0;     // biBitCount
    uint32_t nCompression = 0;  // biCompression
    uint32_t nSizeImage = 0;    // biSizeImage
    int32_t nXPelsPerMeter = 0; // biXPelsPerMeter
    int32_t nYPelsPerMeter = 0; // biYPelsPerMeter
    uint32_t nClrUsed = 0;      // biClrUsed
    uint32_t nClrImportant = 0; // biClrImportant
};

// Bytes of one stored row: ((bitCount * width + 31) / 32) * 4.
inline size_t DibStride(int32_t width, int bitCount)
{
    return ((static_cast<size_t>(bitCount) * static_cast<size_t>(width) + 31) / 32) * 4;
}

DibInfo ReadDibHeader(const void* dib);
void WriteDibHeader(void* dib, const DibInfo& info);
// The first pixel byte: biSize + 4 * biClrUsed bytes into the block.
const uint8_t* DibPixels(const void* dib);
uint8_t* DibPixels(void* dib);

// The one DIB allocator: a block for width x height at bitCount bits with its header written
// (biSizeImage the padded pixel bytes, both resolutions pelsPerMeter, no colour table) and its
// pixel bytes left for the caller to fill; null when memory runs out. biSizeImage holds the
// low 32 bits of the size: callers that can meet larger images refuse them first. The caller
// owns the block.
uint8_t* NewDib(int32_t width, int32_t height, int bitCount, int32_t pelsPerMeter = 0);
void FreeDib(void* dib);

// A DIB of width x height at bitCount bits with every pixel byte, row padding included, set
// to fill. PSD_ERR_ARGUMENT when width or height is below 1 (nothing allocated),
// PSD_ERR_MEMORY when the block cannot be had. The caller owns *dib.
PsdStatus CreateFilledDib(void** dib, int width, int height, int bitCount, uint8_t fill);
// A new 32-bit DIB of the 24-bit source's size whose pixels are the source's three bytes
// followed by alpha; the source is left as it was. PSD_ERR_ARGUMENT when the source is
// missing, not 24-bit, or smaller than 1 x 1.
PsdStatus ConvertDib24To32(void** dib, const void* source, uint8_t alpha);
