// Exemplar in-painting, the frame: the box scan, the working window (extraction and
// write-back), the fall-backs to the blurring filler and the final mask normalisation; also the
// front priority, the sizes of one call and the nearest-seed grid. The passes are in
// InpaintPasses.cpp, the search and paste of one pick in InpaintSearch.cpp.
#include "filters/Inpaint.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>

#include "common/PixelAccess.h"
#include "common/Vocabulary.h"
#include "filters/GapFillers.h"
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

} // namespace

std::vector<GrowPoint> g_aGrowFront;
std::vector<FrontPoint> g_aFrontSeeds;
const int g_nNeighbourDx[8] = {-1, 0, 1, 0, -1, -1, 1, 1};
const int g_nNeighbourDy[8] = {0, -1, 0, 1, 1, -1, 1, -1};

InpaintSizes ComputeInpaintSizes(int patchSize, int margin)
{
    InpaintSizes s;
    s.w = std::clamp(patchSize, 3, kInpaintMaxSide);
    s.B = std::max(margin, 1);
    s.wMin = std::min(s.w, 7);
    s.BMin = std::min(s.B, 3);
    s.M = s.w / 2 + s.w + s.B + 3;
    return s;
}

void ComputeFrontPriority(GrowPoint& point, const InpaintWindow& window, bool cmyk)
{
    const int W = window.W;
    const int channels = window.channels;
    const uint8_t* mask = window.mask;
    const uint8_t* pixels = window.pixels;
    const int x = point.x;
    const int y = point.y;
    auto m = [&](int u, int v) { return static_cast<int>(mask[static_cast<size_t>(v) * W + u]); };
    point.normalV =
        (m(x - 1, y - 1) + m(x, y - 1) + m(x + 1, y - 1) - m(x - 1, y + 1) - m(x, y + 1) - m(x + 1, y + 1)) / 3.0;
    point.normalH =
        (m(x - 1, y - 1) + m(x - 1, y) + m(x - 1, y + 1) - m(x + 1, y - 1) - m(x + 1, y) - m(x + 1, y + 1)) / 3.0;

    // Neighbours that are not known enough take the centre's values, so that the gap's own
    // colour does not count as an image edge.
    const uint8_t* centre = pixels + (static_cast<size_t>(y) * W + x) * channels;
    int sumV = 0;
    int sumH = 0;
    for (int k = 0; k < channels; ++k) {
        int top = 0, bottom = 0, left = 0, right = 0;
        for (int dy = -1; dy <= 1; ++dy) {
            for (int dx = -1; dx <= 1; ++dx) {
                const int u = x + dx;
                const int v = y + dy;
                const int value = m(u, v) < MASK_KNOWN_THRESHOLD
                                      ? centre[k]
                                      : pixels[(static_cast<size_t>(v) * W + u) * channels + k];
                if (dy < 0)
                    top += value;
                else if (dy > 0)
                    bottom += value;
                if (dx < 0)
                    left += value;
                else if (dx > 0)
                    right += value;
            }
        }
        int dV = (top - bottom) / 3;
        int dH = (left - right) / 3;
        if (cmyk) {
            dV = 255 - dV;
            dH = 255 - dH;
        }
        sumV += dV;
        sumH += dH;
    }
    point.gradientV = static_cast<double>(sumV) / channels;
    point.gradientH = static_cast<double>(sumH) / channels;
    point.priority = (std::fabs(point.gradientV * point.normalH) + std::fabs(point.gradientH * point.normalV)) *
                     (8 - point.gapCount);
}

void NormalizeGapMask(int x0, int x1, int y0, int y1, FIBITMAP* mask)
{
    const CPixelAccess access(mask);
    if (access.Bpp() != 8)
        return;
    // Positions outside the mask read 0 and stay as they are. Every value is independent of
    // the others, so rows (the bitmap's memory order) give the same result as columns.
    const int left = std::max(x0, 0);
    const int right = std::min<long long>(x1, static_cast<long long>(access.Width()) - 1);
    ParallelFor(std::max(y0, 0),
                static_cast<int>(std::min<long long>(y1, static_cast<long long>(access.Height()) - 1)) + 1, [&](int y) {
                    uint8_t* row = access.Line(y);
                    for (int x = left; x <= right; ++x)
                        if (row[x] > MASK_KNOWN_THRESHOLD && row[x] < MASK_KNOWN)
                            row[x] = MASK_KNOWN;
                });
}

void CSeedGrid::Build(int W, int H)
{
    m_nColumns = W / kCell + 1;
    m_nRows = H / kCell + 1;
    m_aCellStart.assign(static_cast<size_t>(m_nColumns) * m_nRows + 1, 0);
    for (const FrontPoint& seed : g_aFrontSeeds)
        ++m_aCellStart[CellOf(seed.x, seed.y) + 1];
    for (size_t c = 1; c < m_aCellStart.size(); ++c)
        m_aCellStart[c] += m_aCellStart[c - 1];
    m_aSeeds.resize(g_aFrontSeeds.size());
    std::vector<int> fill(m_aCellStart.begin(), m_aCellStart.end() - 1);
    // Within a cell the seeds keep their order.
    for (int i = 0; i < static_cast<int>(g_aFrontSeeds.size()); ++i)
        m_aSeeds[fill[CellOf(g_aFrontSeeds[i].x, g_aFrontSeeds[i].y)]++] = i;
    m_bBuilt = true;
}

int CSeedGrid::Nearest(int x, int y) const
{
    const int cellX = x / kCell;
    const int cellY = y / kCell;
    int bestDistance = 30000;
    int bestIndex = -1;
    const int rings = std::max(m_nColumns, m_nRows);
    for (int r = 0; r <= rings; ++r) {
        // A seed r cells away along one axis is at least (r - 1) * kCell + 1 away.
        if (r > 0 && (r - 1) * kCell + 1 > bestDistance)
            break;
        for (int cy = cellY - r; cy <= cellY + r; ++cy) {
            if (cy < 0 || cy >= m_nRows)
                continue;
            const bool edgeRow = cy == cellY - r || cy == cellY + r;
            for (int cx = cellX - r; cx <= cellX + r; cx += edgeRow ? 1 : 2 * std::max(r, 1)) {
                if (cx < 0 || cx >= m_nColumns)
                    continue;
                const int cell = cy * m_nColumns + cx;
                for (int k = m_aCellStart[cell]; k < m_aCellStart[cell + 1]; ++k) {
                    const int i = m_aSeeds[k];
                    const int d = std::abs(g_aFrontSeeds[i].x - x) + std::abs(g_aFrontSeeds[i].y - y);
                    // Seeds of nearer cells come first, so an equal distance may still belong
                    // to an earlier seed.
                    if (d < bestDistance || (d == bestDistance && bestIndex >= 0 && i < bestIndex)) {
                        bestDistance = d;
                        bestIndex = i;
                    }
                }
            }
        }
    }
    return bestIndex;
}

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
                    FillGapsBlur(window.originX + inWindow.minX, window.originX + inWindow.maxX,
                                 window.originY + inWindow.minY, window.originY + inWindow.maxY, width, height,
                                 channels, target, mask);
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
