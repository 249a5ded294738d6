// Exemplar in-painting, the frame: the box scan, the working window (extraction and
// write-back), the passes, the fall-backs to the blurring filler and the final mask
// normalisation.
#include <FreeImage.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "common/PixelAccess.h"
#include "common/Vocabulary.h"
#include "filters/GapFillers.h"
#include "filters/Inpaint.h"
#include "filters/InpaintPasses.h"
#include "platform/Parallel.h"

namespace {

// The working window and its two buffers, every byte of which the extraction writes before
// it is read.
struct Window
{
    int originX = 0;
    int originY = 0;
    InpaintWindow view;
    std::unique_ptr<uint8_t[]> mask;
    std::unique_ptr<uint8_t[]> pixels;
};

// The window's view of the image: the part of the bitmaps that lies inside the image size the
// caller gave. Target, source and mask have the same size and bits per pixel.
struct ImageRows
{
    CPixelAccess target;
    CPixelAccess mask;
    int width; // of the image, limited to the bitmaps
    int height;
};

void InpaintExtractRow(Window& window, int v, const ImageRows& image)
{
    const int channels = window.view.channels;
    const int W = window.view.W;
    const int iy = window.originY + v;
    uint8_t* maskRow = window.view.mask + static_cast<size_t>(v) * W;
    uint8_t* pixelRow = window.view.pixels + static_cast<size_t>(v) * W * channels;
    std::memset(maskRow, 0, W);
    std::memset(pixelRow, 0, static_cast<size_t>(W) * channels);
    if (iy < 0 || iy >= image.height)
        return;
    const uint8_t* imageMask = image.mask.Line(iy);
    const uint8_t* imagePixels = image.target.Line(iy);
    const int first = std::max(0, -window.originX);
    const int last = std::min(W, image.width - window.originX);
    for (int u = first; u < last; ++u) {
        const int ix = window.originX + u;
        const uint8_t m = imageMask[ix];
        maskRow[u] = m;
        if (m != 0)
            std::memcpy(pixelRow + static_cast<size_t>(u) * channels, imagePixels + static_cast<size_t>(ix) * channels,
                        channels);
    }
}

void InpaintWriteBack(const Window& window, const ImageRows& image)
{
    const int channels = window.view.channels;
    const int W = window.view.W;
    const int first = std::max(0, -window.originX);
    const int last = std::min(W, image.width - window.originX);
    // Each window row goes to an image row of its own, so the rows go side by side.
    ParallelFor(std::max(0, -window.originY), std::min(window.view.H, image.height - window.originY), [&](int v) {
        const int iy = window.originY + v;
        uint8_t* imageMask = image.mask.Line(iy);
        uint8_t* imagePixels = image.target.Line(iy);
        const uint8_t* maskRow = window.view.mask + static_cast<size_t>(v) * W;
        const uint8_t* pixelRow = window.view.pixels + static_cast<size_t>(v) * W * channels;
        for (int u = first; u < last; ++u) {
            const int ix = window.originX + u;
            imageMask[ix] = maskRow[u];
            if (maskRow[u] != 0)
                std::memcpy(imagePixels + static_cast<size_t>(ix) * channels,
                            pixelRow + static_cast<size_t>(u) * channels, channels);
        }
    });
}

// Box scan: known pixels take the source's colour; gap pixels make the gap box. Positions
// outside the bitmaps read mask 0 and are left alone. Rows are scanned in parallel and their
// counts and bounds combined afterwards.
struct BoxScan
{
    long long gaps = 0;
    long long known = 0;
    InpaintGapBox box{INT_MAX, INT_MIN, INT_MAX, INT_MIN};
};

BoxScan ScanBox(int x0, int x1, int y0, int y1, const CPixelAccess& sourceAccess, const CPixelAccess& targetAccess,
                const CPixelAccess& maskAccess, bool copyKnown, int channels)
{
    struct RowScan
    {
        long long gaps;
        long long known;
        int minX;
        int maxX;
    };
    const int scanLeft = std::max(x0, 0);
    const int scanRight = static_cast<int>(std::min<long long>(x1, static_cast<long long>(maskAccess.Width()) - 1));
    const int scanTop = std::max(y0, 0);
    const int scanBottom = static_cast<int>(std::min<long long>(y1, static_cast<long long>(maskAccess.Height()) - 1));
    std::vector<RowScan> rowScans(std::max(0, scanBottom - scanTop + 1));
    ParallelFor(scanTop, scanBottom + 1, [&](int y) {
        RowScan scan{0, 0, INT_MAX, INT_MIN};
        const uint8_t* maskRow = maskAccess.Line(y);
        const uint8_t* sourceRow = sourceAccess.Line(y);
        uint8_t* targetRow = targetAccess.Line(y);
        for (int x = scanLeft; x <= scanRight; ++x) {
            if (maskRow[x] == MASK_KNOWN) {
                if (copyKnown)
                    std::memcpy(targetRow + static_cast<size_t>(x) * channels,
                                sourceRow + static_cast<size_t>(x) * channels, channels);
                ++scan.known;
            } else if (maskRow[x] == MASK_GAP) {
                ++scan.gaps;
                scan.minX = std::min(scan.minX, x);
                scan.maxX = std::max(scan.maxX, x);
            }
        }
        rowScans[y - scanTop] = scan;
    });
    BoxScan result;
    for (int y = scanTop; y <= scanBottom; ++y) {
        const RowScan& scan = rowScans[y - scanTop];
        result.gaps += scan.gaps;
        result.known += scan.known;
        if (scan.gaps > 0) {
            result.box.minX = std::min(result.box.minX, scan.minX);
            result.box.maxX = std::max(result.box.maxX, scan.maxX);
            result.box.minY = std::min(result.box.minY, y);
            result.box.maxY = y;
        }
    }
    return result;
}

// The fall-back after the passes: the blurring filler over the gap box. Its first ring starts
// only from known pixels (255), so a gap that the passes have ringed with in-painted pixels
// (244) would stay open. When gap pixels are left in the box, the filler runs once more and
// starts from every pixel that counts as known, the in-painted ones among them: for that call
// the values 221 to 254 around the box read 255, and they get their values back afterwards (the
// blur writes only gap pixels, and its later rings count every value above 220 as known
// anyway). Gaps that the first call closes are left exactly as it leaves them.
void FillGapsAfterPasses(int x0, int x1, int y0, int y1, int width, int height, int channels, FIBITMAP* target,
                         FIBITMAP* mask, const CPixelAccess& maskAccess)
{
    FillGapsBlur(x0, x1, y0, y1, width, height, channels, target, mask);
    const int bitmapWidth = static_cast<int>(maskAccess.Width());
    const int bitmapHeight = static_cast<int>(maskAccess.Height());
    const int left = std::max(x0, 0), right = std::min(x1, bitmapWidth - 1);
    const int top = std::max(y0, 0), bottom = std::min(y1, bitmapHeight - 1);
    if (left > right || top > bottom)
        return;
    const auto columns = static_cast<size_t>(right - left) + 1;
    bool open = false;
    for (int y = top; y <= bottom && !open; ++y)
        open = std::memchr(maskAccess.Line(y) + left, MASK_GAP, columns) != nullptr;
    if (!open)
        return;
    struct Raised
    {
        uint8_t* at;
        uint8_t value;
    };
    std::vector<Raised> raised;
    for (int y = std::max(top - 1, 0); y <= std::min(bottom + 1, bitmapHeight - 1); ++y) {
        uint8_t* row = maskAccess.Line(y);
        for (int x = std::max(left - 1, 0); x <= std::min(right + 1, bitmapWidth - 1); ++x)
            if (row[x] > MASK_KNOWN_THRESHOLD && row[x] < MASK_KNOWN) {
                raised.push_back({row + x, row[x]});
                row[x] = MASK_KNOWN;
            }
    }
    FillGapsBlur(x0, x1, y0, y1, width, height, channels, target, mask);
    for (const Raised& r : raised)
        *r.at = r.value;
}

} // namespace

void InpaintGaps(int patchSize, int margin, int x0, int x1, int y0, int y1, int width, int height, FIBITMAP* target,
                 FIBITMAP* source, FIBITMAP* mask, bool blendKnown)
{
    g_aGrowFront.clear();
    g_aFrontSeeds.clear();
    if (!target || !source || !mask || FreeImage_GetBPP(mask) != 8)
        return;
    const int channels = ChannelsForBpp(FreeImage_GetBPP(source));
    if (channels == 0 || FreeImage_GetBPP(target) != FreeImage_GetBPP(source))
        return;
    const bool cmyk = FreeImage_GetColorType(source) == FIC_CMYK;

    const CPixelAccess targetAccess(target);
    const CPixelAccess sourceAccess(source);
    const CPixelAccess maskAccess(mask);
    const int bitmapWidth = static_cast<int>(maskAccess.Width());
    const int bitmapHeight = static_cast<int>(maskAccess.Height());
    if (static_cast<int>(targetAccess.Width()) != bitmapWidth ||
        static_cast<int>(targetAccess.Height()) != bitmapHeight ||
        static_cast<int>(sourceAccess.Width()) != bitmapWidth ||
        static_cast<int>(sourceAccess.Height()) != bitmapHeight)
        return;
    const ImageRows image{targetAccess, maskAccess, std::min(width, bitmapWidth), std::min(height, bitmapHeight)};

    const BoxScan scan = ScanBox(x0, x1, y0, y1, sourceAccess, targetAccess, maskAccess, source != target, channels);
    const long long gaps = scan.gaps;
    const long long known = scan.known;
    const InpaintGapBox box = scan.box;

    if (gaps > 0) {
        const double ratio = known == 0 ? 1000.0 : static_cast<double>(gaps) / static_cast<double>(known);
        Window window;
        bool haveWindow = false;
        if (ratio <= 100.0) {
            const InpaintSizes sizes = ComputeInpaintSizes(patchSize, margin);
            window.originX = box.minX - sizes.M;
            window.originY = box.minY - sizes.M;
            InpaintWindow& view = window.view;
            view.channels = channels;
            view.W = box.maxX - box.minX + 2 * sizes.M;
            view.H = box.maxY - box.minY + 2 * sizes.M;
            try {
                window.mask.reset(new uint8_t[static_cast<size_t>(view.W) * view.H]);
                window.pixels.reset(new uint8_t[static_cast<size_t>(view.W) * view.H * channels]);
                view.mask = window.mask.get();
                view.pixels = window.pixels.get();
                haveWindow = true;
            } catch (const std::bad_alloc&) {
                // Too large a window for this machine: the blurring filler still closes the gaps.
                window.mask.reset();
                window.pixels.reset();
            }
            if (haveWindow) {
                ParallelFor(0, view.H, [&](int v) { InpaintExtractRow(window, v, image); });
                InpaintGapBox inWindow{box.minX - window.originX, box.maxX - window.originX, box.minY - window.originY,
                                       box.maxY - window.originY};
                const InpaintPassEnd end = RunInpaintPasses(view, inWindow, sizes, cmyk, blendKnown);
                g_aGrowFront.clear();
                g_aFrontSeeds.clear();
                InpaintWriteBack(window, image);
                window.mask.reset();
                window.pixels.reset();
                if (end == InpaintPassEnd::FallBack)
                    FillGapsAfterPasses(window.originX + inWindow.minX, window.originX + inWindow.maxX,
                                        window.originY + inWindow.minY, window.originY + inWindow.maxY, width, height,
                                        channels, target, mask, maskAccess);
            }
        }
        if (!haveWindow) {
            g_aGrowFront.clear();
            g_aFrontSeeds.clear();
            FillGapsBlur(box.minX, box.maxX, box.minY, box.maxY, width, height, channels, target, mask);
        }
    }
    NormalizeGapMask(x0, x1, y0, y1, mask);
}
