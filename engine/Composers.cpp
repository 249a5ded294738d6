// The anaglyph and side-by-side composers: two eye images become one stereo image
// (ComposeAnaglyph, ComposeSideBySide) and a result file (MakeAnaglyphFile, MakeSideBySideFile).
#include <algorithm>

#include "engine/Composers.h"

#include "common/Bitmap.h"
#include "common/PixelAccess.h"
#include "common/Progress.h"
#include "common/Texts.h"
#include "common/Vocabulary.h"
#include "engine/ResultFiles.h"
#include "platform/Parallel.h"

namespace {

// Red, green and blue from 0 to 255 as ints; every composer writes them to the result as blue,
// green, red bytes.
struct Rgb
{
    int r, g, b;
};

// The pixel as red, green and blue from 0 to 255, by the source's colour mode.
inline Rgb ReadRgb(const CPixelAccess& image, int x, int y, int channels, bool cmyk)
{
    // Unread channels stay 0, so a 3-channel read leaves c3 at 0.
    int c0 = 0, c1 = 0, c2 = 0, c3 = 0;
    image.GetPixelValues(x, y, c0, c1, c2, c3, channels);
    if (cmyk) {
        // Each ink v becomes 255 - min(255, v x (1 - k/255) + k), cut to a whole number: for v =
        // 100 and k = 51, 100 x 0.8 + 51 = 131 gives 124.
        const double k = c3;
        auto ink = [k](int v) { return static_cast<int>(255.0 - std::min(255.0, v * (1.0 - k / 255.0) + k)); };
        return {ink(c0), ink(c1), ink(c2)};
    }
    // One channel is grey and goes to all three; otherwise the bytes come blue first, so c2 is
    // red.
    if (channels == 1)
        return {c0, c0, c0};
    return {c2, c1, c0};
}

} // namespace

namespace {

// Row readers for the layouts the composer meets; each gives red, green and blue of pixel x.
struct ReadGrey8
{
    // One byte per pixel, repeated into all three.
    static Rgb At(const uint8_t* line, int x) { return {line[x], line[x], line[x]}; }
};
// Bytes is the pixel stride, 3 or 4; of a 4-byte pixel the fourth byte is not read.
template <int Bytes> struct ReadBgr
{
    static Rgb At(const uint8_t* line, int x)
    {
        const uint8_t* p = line + Bytes * x;
        return {p[2], p[1], p[0]};
    }
};
// The same ink conversion as ReadRgb's CMYK branch, read straight from the scan line.
struct ReadCmyk32
{
    static Rgb At(const uint8_t* line, int x)
    {
        const uint8_t* p = line + 4 * x;
        const double k = p[3];
        auto ink = [k](int v) { return static_cast<int>(255.0 - std::min(255.0, v * (1.0 - k / 255.0) + k)); };
        return {ink(p[0]), ink(p[1]), ink(p[2])};
    }
};

// Rows per block: the rows of a block are composed in parallel, and the caller's callback runs
// before every block on the calling thread.
constexpr int kBlockRows = 256;

// Calls rowFunction(y) for every row 0 .. h - 1, block after block.
template <class F> void ForRowBlocks(int h, const std::function<void()>& perBlock, const F& rowFunction)
{
    // For h = 600 the blocks are rows 0..255, 256..511 and 512..599, with perBlock before each of
    // the three; for h of 0 or less nothing runs.
    for (int y0 = 0; y0 < h; y0 += kBlockRows) {
        if (perBlock)
            perBlock();
        ParallelFor(y0, std::min(h, y0 + kBlockRows), rowFunction);
    }
}

// Kind is a template parameter, so each instantiation carries one branch and no per-pixel test of
// the kind.
template <class Reader, int Kind>
void ComposeRows(const CPixelAccess& l, const CPixelAccess& r, const CPixelAccess& out, int w, int h,
                 const std::function<void()>& perBlock)
{
    ForRowBlocks(h, perBlock, [&](int y) {
        const uint8_t* la = l.Line(y);
        const uint8_t* ra = r.Line(y);
        uint8_t* line = out.Line(y);
        for (int x = 0; x < w; ++x) {
            const Rgb a = Reader::At(la, x);
            const Rgb b = Reader::At(ra, x);
            int red, green, blue;
            // Half colour: the left image's grey average goes into red and the right image's green
            // and blue are kept.
            if constexpr (Kind == ANAGLYPH_HALF_COLOUR) {
                red = (a.r + a.g + a.b) / 3;
                green = b.g;
                blue = b.b;
            } else if constexpr (Kind == ANAGLYPH_COLOUR) {
                red = a.r;
                green = b.g;
                blue = b.b;
            } else {
                red = (a.r + a.g + a.b) / 3;
                green = blue = (b.r + b.g + b.b) / 3;
            }
            uint8_t* p = line + 3 * x;
            p[0] = static_cast<uint8_t>(blue);
            p[1] = static_cast<uint8_t>(green);
            p[2] = static_cast<uint8_t>(red);
        }
    });
}

template <class Reader>
void ComposeRowsOfKind(int kind, const CPixelAccess& l, const CPixelAccess& r, const CPixelAccess& out, int w, int h,
                       const std::function<void()>& perBlock)
{
    // Any kind other than half colour and colour composes grey.
    switch (kind) {
    case ANAGLYPH_HALF_COLOUR:
        ComposeRows<Reader, ANAGLYPH_HALF_COLOUR>(l, r, out, w, h, perBlock);
        break;
    case ANAGLYPH_COLOUR:
        ComposeRows<Reader, ANAGLYPH_COLOUR>(l, r, out, w, h, perBlock);
        break;
    default:
        ComposeRows<Reader, ANAGLYPH_GREY>(l, r, out, w, h, perBlock);
        break; // also kinds never stored
    }
}

} // namespace

BitmapPtr ComposeAnaglyph(FIBITMAP* left, FIBITMAP* right, int kind, int imageBpp, int colourType,
                          const std::function<void()>& perBlock)
{
    // Both loops stay inside the smaller width and height, so every read lies inside both images.
    const int w = static_cast<int>(std::min(FreeImage_GetWidth(left), FreeImage_GetWidth(right)));
    const int h = static_cast<int>(std::min(FreeImage_GetHeight(left), FreeImage_GetHeight(right)));
    BitmapPtr result(FreeImage_Allocate(w, h, 24));
    if (!result)
        return result;

    const bool cmyk = colourType == FIC_CMYK;
    // A 32-bit image that is not CMYK is read as 3 channels; a CMYK image of another depth gets 3
    // or 1 and is read as RGB or grey.
    const int channels = (imageBpp == 32 && cmyk) ? 4 : (imageBpp == 8 ? 1 : 3);
    const CPixelAccess l(left), r(right), out(result.get());

    // Both images in the layout the channel count reads: row pointers give the same values
    // as per-pixel reads, since every position lies inside both images.
    const unsigned bpp = l.Bpp();
    // Both images must share one bpp equal to imageBpp and be standard bitmaps; anything else
    // takes the per-pixel path below.
    const bool sameLayout = bpp == r.Bpp() && static_cast<int>(bpp) == imageBpp &&
                            FreeImage_GetImageType(left) == FIT_BITMAP && FreeImage_GetImageType(right) == FIT_BITMAP;
    if (sameLayout && !cmyk && bpp == 8) {
        ComposeRowsOfKind<ReadGrey8>(kind, l, r, out, w, h, perBlock);
    } else if (sameLayout && !cmyk && bpp == 24) {
        ComposeRowsOfKind<ReadBgr<3>>(kind, l, r, out, w, h, perBlock);
    } else if (sameLayout && !cmyk && bpp == 32) {
        ComposeRowsOfKind<ReadBgr<4>>(kind, l, r, out, w, h, perBlock);
    } else if (sameLayout && cmyk && bpp == 32) {
        ComposeRowsOfKind<ReadCmyk32>(kind, l, r, out, w, h, perBlock);
    } else {
        // Per-pixel reads for any other layout; the bytes match those of ComposeRows for the same
        // kind.
        ForRowBlocks(h, perBlock, [&](int y) {
            uint8_t* line = out.Line(y);
            for (int x = 0; x < w; ++x) {
                const Rgb a = ReadRgb(l, x, y, channels, cmyk);
                const Rgb b = ReadRgb(r, x, y, channels, cmyk);
                const int greyLeft = (a.r + a.g + a.b) / 3;
                const int greyRight = (b.r + b.g + b.b) / 3;
                const bool grey = kind != ANAGLYPH_HALF_COLOUR && kind != ANAGLYPH_COLOUR;
                uint8_t* p = line + 3 * x;
                p[0] = static_cast<uint8_t>(grey ? greyRight : b.b);
                p[1] = static_cast<uint8_t>(grey ? greyRight : b.g);
                // Red is the left image's red for colour and its grey average for the other kinds.
                p[2] = static_cast<uint8_t>(kind == ANAGLYPH_COLOUR ? a.r : greyLeft);
            }
        });
    }
    return result;
}

BitmapPtr ComposeSideBySide(FIBITMAP* left, FIBITMAP* right, int bpp)
{
    const unsigned wl = FreeImage_GetWidth(left), hl = FreeImage_GetHeight(left);
    const unsigned wr = FreeImage_GetWidth(right), hr = FreeImage_GetHeight(right);
    // The sum is taken in 64 bits so two large widths cannot wrap; above the int limit the pair
    // stays null.
    const unsigned long long width = static_cast<unsigned long long>(wl) + wr;
    BitmapPtr pair;
    if (width <= 0x7fffffffULL)
        pair.reset(FreeImage_Allocate(static_cast<int>(width), static_cast<int>(std::max(hl, hr)), bpp));
    if (!pair)
        return pair;
    // The library blends at alpha 0..255 (255 darkens by 1/256); a factor above 255 copies the
    // pixels unchanged, which is what the pair needs. Its rows count from the top of the picture,
    // while the halves are registered by scan line.
    const int height = static_cast<int>(std::max(hl, hr));
    // With hl = 100 and hr = 150 the height is 150 and left is pasted 50 rows from the top,
    // leaving those rows at zero.
    FreeImage_Paste(pair.get(), left, 0, height - static_cast<int>(hl), 256);
    FreeImage_Paste(pair.get(), right, static_cast<int>(wl), height - static_cast<int>(hr), 256);
    return pair;
}

ComposedSize MakeAnaglyphFile(const std::string& outputPath, BitmapPtr left, BitmapPtr right, int kind,
                              const EyeImageFormat& format, double resolution, CResultFiles& results,
                              CProgressReport& report)
{
    // The status goes up before any work, so it shows even when composing fails.
    report.SetStatus(LoadLocalizedString(IDS_ANAGLYPH_IMAGE));
    ComposedSize size;
    // The size is taken before composing so it can be returned also when composing fails.
    size.width = static_cast<int>(std::min(FreeImage_GetWidth(left.get()), FreeImage_GetWidth(right.get())));
    size.height = static_cast<int>(std::min(FreeImage_GetHeight(left.get()), FreeImage_GetHeight(right.get())));

    BitmapPtr result = ComposeAnaglyph(left.get(), right.get(), kind, format.bpp, format.colourType,
                                       [&report] { report.KeepAlive(); });
    // Nothing reads the eye images after composing; freeing them here keeps them out of memory
    // while the file is saved.
    left.reset();
    right.reset();
    if (!result) {
        // An empty size also gives a null result; only a real size is told as out of memory.
        if (size.width > 0 && size.height > 0)
            report.Message(IDS_OUT_OF_MEMORY);
        return size;
    }
    // The resolution is cut to a whole number, so 3779.5 pixels per metre is stored as 3779.
    const unsigned ppm = static_cast<unsigned>(resolution);
    FreeImage_SetDotsPerMeterX(result.get(), ppm);
    FreeImage_SetDotsPerMeterY(result.get(), ppm);
    // Ownership of the anaglyph passes to the writer.
    results.Save(result.release(), outputPath, 24, FIC_RGB, report);
    size.composed = true;
    return size;
}

bool MakeSideBySideFile(const std::string& outputPath, BitmapPtr left, BitmapPtr right, const EyeImageFormat& format,
                        CResultFiles& results, CProgressReport& report)
{
    // The checks run in order (left size, bit depth, right size) and only the first failure is
    // told.
    const unsigned wl = left ? FreeImage_GetWidth(left.get()) : 0;
    const unsigned hl = left ? FreeImage_GetHeight(left.get()) : 0;
    if (wl == 0 || hl == 0) {
        report.Message(IDS_VIEWMASTER_LEFT_SIZE);
        return false;
    }
    if (format.bpp == 0) {
        report.Message(IDS_VIEWMASTER_COLOUR_DEPTH);
        return false;
    }
    const unsigned wr = right ? FreeImage_GetWidth(right.get()) : 0;
    const unsigned hr = right ? FreeImage_GetHeight(right.get()) : 0;
    if (wr == 0 || hr == 0) {
        report.Message(IDS_VIEWMASTER_RIGHT_SIZE);
        return false;
    }
    // The pair is composed before the eye images are released, since the paste reads from them.
    BitmapPtr pair = ComposeSideBySide(left.get(), right.get(), format.bpp);
    if (!pair) {
        report.Message(IDS_OUT_OF_MEMORY);
        return false;
    }
    left.reset();
    right.reset();
    // Saved in the eye images' own bit depth and colour type, unlike the anaglyph's fixed 24-bit
    // RGB.
    results.Save(pair.release(), outputPath, format.bpp, format.colourType, report);
    return true;
}
