// Packing a layer's image, band mask and user mask into packed DIBs.
#include "psd/LayerPacking.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "common/PixelAccess.h"
#include "common/Vocabulary.h"
#include "psd/PackedDib.h"

namespace {

// A header-only block of width x height at bitCount bits; the caller fills the rows. Throws
// std::bad_alloc when memory runs out.
uint8_t* NewLayerDib(int width, int height, int bitCount, int32_t pelsPerMeter)
{
    // Turns NewDib's null into an exception so the packers need no failure path; an out pointer
    // already set before a later throw keeps its block for the caller to free.
    uint8_t* block = NewDib(width, height, bitCount, pelsPerMeter);
    if (!block)
        throw std::bad_alloc();
    return block;
}

// Row pointers give exactly the per-pixel reads' results for 8-, 24- and 32-bit bitmaps that
// hold pixels; other bitmaps take the per-pixel path.
bool HasDirectRows(const CPixelAccess& p)
{
    // Width() > 0 rules out a null or header-only bitmap, and a zero channel count rules out
    // depths the row copies do not handle.
    return p.Width() > 0 && ChannelsForBpp(p.Bpp()) != 0;
}

} // namespace

void PackLayerDibs(FIBITMAP* image, FIBITMAP* mask, void** imageDib, void** transparencyDib, int colourType)
{
    if (!image)
        return;
    const int w = static_cast<int>(FreeImage_GetWidth(image));
    const int h = static_cast<int>(FreeImage_GetHeight(image));
    const unsigned bpp = FreeImage_GetBPP(image);
    const auto ppm = static_cast<int32_t>(FreeImage_GetDotsPerMeterX(image));
    // Tells GetPixelValues how many values to read per pixel on the per-pixel path.
    const int channels = ChannelsForBpp(bpp);
    const CPixelAccess pixels(image);

    enum
    {
        NONE,
        RGB,
        GREY,
        CMYK
    } kind = NONE;
    // The caller's colour type chooses RGB even for an 8-bit bitmap; otherwise 8 bits means grey
    // and 32 bits with a CMYK type means CMYK. Anything else, such as a 16-bit bitmap of a non-RGB
    // type, gets no colour DIB.
    if (colourType == FIC_RGB || colourType == FIC_RGBALPHA)
        kind = RGB;
    else if (bpp == 8)
        kind = GREY;
    else if (bpp == 32 && colourType == FIC_CMYK)
        kind = CMYK;

    if (kind != NONE) {
        // An empty image returns before any block exists, so neither out pointer is touched.
        if (w < 1 || h < 1)
            return;
        // RGB output is always 24-bit: any fourth byte is dropped here and used for the
        // transparency instead.
        const int bitCount = kind == RGB ? 24 : kind == GREY ? 8 : 32;
        const int bytes = bitCount / 8;
        uint8_t* block = NewLayerDib(w, h, bitCount, ppm);
        *imageDib = block;
        // Rows are stepped by the DIB stride rather than by bytes * w.
        const size_t stride = DibStride(w, bitCount);
        uint8_t* rows = block + DIB_HEADER_SIZE;
        const bool direct = HasDirectRows(pixels);
        for (int y = 0; y < h; ++y) {
            uint8_t* d = rows + stride * static_cast<size_t>(y);
            if (direct) {
                const uint8_t* s = pixels.Line(y);
                // The bitmap's bytes per pixel (1, 3 or 4), which for RGB can differ from the
                // output's 3.
                const unsigned k = pixels.Bpp() / 8;
                if (kind == CMYK) { // 32 bits
                    // Inks are stored inverted: an ink of 64 becomes 191, and 0 becomes 255.
                    for (int i = 0; i < 4 * w; ++i)
                        d[i] = static_cast<uint8_t>(255 - s[i]);
                } else if (kind == GREY) { // 8 bits
                    std::memcpy(d, s, static_cast<size_t>(w));
                } else if (k == 1) { // an 8-bit image read as colour gives its value and zeros
                    for (int x = 0; x < w; ++x) {
                        d[3 * x] = s[x];
                        d[3 * x + 1] = d[3 * x + 2] = 0;
                    }
                } else if (k == 3) {
                    std::memcpy(d, s, 3 * static_cast<size_t>(w));
                } else {
                    // A 32-bit source keeps the first three bytes of each 4-byte pixel in order
                    // and skips the fourth.
                    for (int x = 0; x < w; ++x) {
                        d[3 * x] = s[4 * x];
                        d[3 * x + 1] = s[4 * x + 1];
                        d[3 * x + 2] = s[4 * x + 2];
                    }
                }
                continue;
            }
            // Per-pixel path: d steps by the output's bytes per pixel, and a value above 255 keeps
            // only its low byte through the casts.
            for (int x = 0; x < w; ++x, d += bytes) {
                int c0 = 0, c1 = 0, c2 = 0, c3 = 0;
                pixels.GetPixelValues(x, y, c0, c1, c2, c3, channels);
                if (kind == RGB) {
                    d[0] = static_cast<uint8_t>(c0);
                    d[1] = static_cast<uint8_t>(c1);
                    d[2] = static_cast<uint8_t>(c2);
                } else if (kind == GREY) {
                    d[0] = static_cast<uint8_t>(c0);
                } else {
                    d[0] = static_cast<uint8_t>(255 - c0);
                    d[1] = static_cast<uint8_t>(255 - c1);
                    d[2] = static_cast<uint8_t>(255 - c2);
                    d[3] = static_cast<uint8_t>(255 - c3);
                }
            }
        }
    }

    // Reached by every kind; this check covers NONE, which skipped the one above, so an image
    // without a colour DIB still gets its transparency.
    if (w < 1 || h < 1)
        return;
    uint8_t* block = NewLayerDib(w, h, 8, ppm);
    *transparencyDib = block;
    const CPixelAccess band(mask);
    const bool withAlpha = colourType == FIC_RGBALPHA;
    const size_t stride = DibStride(w, 8);
    uint8_t* rows = block + DIB_HEADER_SIZE;
    // Direct rows need an 8-bit mask and, for the alpha, a 24- or 32-bit image.
    const bool direct =
        HasDirectRows(band) && band.Bpp() == 8 && (!withAlpha || (HasDirectRows(pixels) && pixels.Bpp() != 8));
    for (int y = 0; y < h; ++y) {
        uint8_t* d = rows + stride * static_cast<size_t>(y);
        if (direct) {
            // Pixels outside the mask read as 0.
            const int inside = band.Inside(0, y) ? std::min(w, static_cast<int>(band.Width())) : 0;
            // A row past the mask's height gives inside 0, so the memset below clears the whole
            // row.
            const uint8_t* m = inside > 0 ? band.Line(y) : nullptr;
            if (!withAlpha) {
                if (inside > 0)
                    std::memcpy(d, m, static_cast<size_t>(inside));
            } else {
                const uint8_t* s = pixels.Line(y);
                const unsigned k = pixels.Bpp() / 8;
                // A 32-bit image scales the mask by its fourth byte with integer division: mask
                // 200 and alpha 128 give 25600 / 255 = 100. A 24-bit image has no alpha byte, so
                // every pixel is 0.
                for (int x = 0; x < inside; ++x)
                    d[x] = static_cast<uint8_t>(k == 4 ? (m[x] * s[4 * x + 3]) / 255 : 0);
            }
            // Clears the columns beyond the mask's width; w - inside is never negative, since
            // inside is at most w.
            std::memset(d + inside, 0, static_cast<size_t>(w - inside));
            continue;
        }
        for (int x = 0; x < w; ++x) {
            int m = 0, u1 = 0, u2 = 0, u3 = 0;
            // Only the first value is used; the other three are ignored.
            band.GetPixelValues(x, y, m, u1, u2, u3, 1);
            if (withAlpha) {
                int a0 = 0, a1 = 0, a2 = 0, a = 0;
                // Four values are read so that the fourth, the alpha, lands in a.
                pixels.GetPixelValues(x, y, a0, a1, a2, a, 4);
                d[x] = static_cast<uint8_t>((m * a) / 255);
            } else {
                d[x] = static_cast<uint8_t>(m);
            }
        }
    }
}

void PackMaskDib(FIBITMAP* mask, void** maskDib)
{
    if (!mask)
        return;
    const int w = static_cast<int>(FreeImage_GetWidth(mask));
    const int h = static_cast<int>(FreeImage_GetHeight(mask));
    if (w < 1 || h < 1)
        return;
    // Only the per-pixel path uses this count; it keeps c0.
    const int channels = ChannelsForBpp(FreeImage_GetBPP(mask));
    const auto ppm = static_cast<int32_t>(FreeImage_GetDotsPerMeterX(mask));
    uint8_t* block = NewLayerDib(w, h, 8, ppm);
    *maskDib = block;
    const CPixelAccess pixels(mask);
    const size_t stride = DibStride(w, 8);
    uint8_t* rows = block + DIB_HEADER_SIZE;
    const bool direct = HasDirectRows(pixels);
    // Computed even when direct is false, where it is not used.
    const unsigned k = pixels.Bpp() / 8;
    for (int y = 0; y < h; ++y) {
        uint8_t* d = rows + stride * static_cast<size_t>(y);
        if (direct) {
            const uint8_t* s = pixels.Line(y);
            if (k == 1) {
                std::memcpy(d, s, static_cast<size_t>(w));
            } else {
                // Takes the first byte of each k-byte pixel: bytes 0, 3, 6 and so on for a 24-bit
                // mask.
                for (int x = 0; x < w; ++x)
                    d[x] = s[static_cast<size_t>(x) * k];
            }
            continue;
        }
        for (int x = 0; x < w; ++x) {
            int c0 = 0, c1 = 0, c2 = 0, c3 = 0;
            pixels.GetPixelValues(x, y, c0, c1, c2, c3, channels);
            d[x] = static_cast<uint8_t>(c0);
        }
    }
}
