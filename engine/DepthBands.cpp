// Depth bands: the split of the depth map against one band, the marking of the nearer pixels
// beside a band as gaps, and the warp of one band into one view.
//
// The hot loops run over scan lines for the layouts the layered paths allocate (8-bit masks and
// band depth, 8/24/32-bit images with as many channels as bytes); any other layout takes the
// same steps through the pixel-access functions, one pixel per call.
#include "engine/DepthBands.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <type_traits>

#include "common/PixelAccess.h"
#include "engine/WarpKernels.h"
#include "platform/Parallel.h"
#include "ui/VoxtrelDlg.h"

std::vector<int> MakeBandThresholds(double parallaxPixels, int depthMin, int depthMax)
{
    const int r = depthMax - depthMin;
    if (r < 0)
        return {};
    const int c = static_cast<int>(std::ceil(std::fabs(parallaxPixels)));
    int count = r > c ? c + 1 : r + 1;  // thresholds, one more than bands
    count = std::max(count, 2);
    std::vector<int> t(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i)
        t[static_cast<size_t>(i)] = RoundToInt(static_cast<double>(r) * i / (count - 1)) + depthMin;
    t.back() += 1;  // the last band also holds depthMax
    return t;
}

namespace {

// True when bitmap is an 8-bit bitmap that covers width x height.
bool Is8BitCovering(const CPixelAccess& a, int width, int height)
{
    return a.Bpp() == 8 && width > 0 && height > 0 && a.Inside(width - 1, height - 1);
}

// True when channel 0 of the depth map can be read straight from its scan lines with the
// given channel count, with the values the pixel functions would give.
bool IsDirectDepth(const CPixelAccess& depth, int channels, int width, int height)
{
    return IsDirectLayout(depth.Bpp(), channels) && width > 0 && height > 0 && depth.Inside(width - 1, height - 1);
}

inline int DepthAt(const CPixelAccess& depth, int x, int y, int channels)
{
    int c0 = 0, c1 = 0, c2 = 0, c3 = 0;
    depth.GetPixelValues(x, y, c0, c1, c2, c3, channels);
    return c0;
}

}  // namespace

void CVoxtrelDlg::SplitByDepthRange(FIBITMAP* mask, FIBITMAP* secondMask, FIBITMAP* bandDepth, FIBITMAP* depthMap,
                                    int width, int height, int low, int high, int depthChannels)
{
    const CPixelAccess m1(mask), m2(secondMask), bd(bandDepth), dm(depthMap);
    const bool direct = Is8BitCovering(m1, width, height) && Is8BitCovering(m2, width, height) &&
                        Is8BitCovering(bd, width, height) && IsDirectDepth(dm, depthChannels, width, height);
    const int stride = static_cast<int>(dm.Bpp() / 8);

    // Each pixel is classified on its own, so the columns may be taken in blocks that are walked
    // row by row, which keeps the scan lines in cache; the result is that of one column at a time.
    constexpr int kBlock = 256;
    const int blocks = width > 0 ? (width + kBlock - 1) / kBlock : 0;
    uint8_t classOf[256];
    for (int v = 0; v < 256; ++v)
        classOf[v] = static_cast<uint8_t>(v < low ? MASK_BEHIND : v >= high ? MASK_IN_FRONT : MASK_KNOWN);
    ParallelFor(0, blocks, [&](int block) {
        const int x0 = block * kBlock;
        const int x1 = std::min(width, x0 + kBlock);
        for (int y = 0; y < height; ++y) {
            if (direct) {
                const uint8_t* d = dm.Line(y);
                uint8_t* a = m1.Line(y);
                uint8_t* b = m2.Line(y);
                uint8_t* z = bd.Line(y);
                for (int x = x0; x < x1; ++x) {
                    const uint8_t v = d[x * stride];
                    const uint8_t c = classOf[v];
                    a[x] = c;
                    b[x] = c;
                    z[x] = c == MASK_KNOWN ? v : z[x];
                }
                continue;
            }
            for (int x = x0; x < x1; ++x) {
                const int v = DepthAt(dm, x, y, depthChannels);
                const int value = v < low ? MASK_BEHIND : v >= high ? MASK_IN_FRONT : MASK_KNOWN;
                m1.SetMaskValue(x, y, value);
                m2.SetMaskValue(x, y, value);
                if (value == MASK_KNOWN)
                    bd.SetPixelValues(x, y, v, 0, 0, 0, 1);
            }
        }
    });
}

CBandSplitter::CBandSplitter(FIBITMAP* depthMap, int width, int height, int depthChannels)
    : m_pDepthMap(depthMap), m_nWidth(width), m_nHeight(height), m_nDepthChannels(depthChannels)
{
    const CPixelAccess dm(depthMap);
    m_bDirect = IsDirectDepth(dm, depthChannels, width, height);
    if (!m_bDirect)
        return;
    m_aRowMin.assign(static_cast<size_t>(height), 255);
    m_aRowMax.assign(static_cast<size_t>(height), 0);
    m_aRowState.assign(static_cast<size_t>(height), -1);
    const int stride = static_cast<int>(dm.Bpp() / 8);
    ParallelFor(0, height, [&](int y) {
        const uint8_t* d = dm.Line(y);
        int lo = 255, hi = 0;
        for (int x = 0; x < width; ++x) {
            const int v = d[x * stride];
            lo = std::min(lo, v);
            hi = std::max(hi, v);
        }
        m_aRowMin[static_cast<size_t>(y)] = lo;
        m_aRowMax[static_cast<size_t>(y)] = hi;
    });
}

void CBandSplitter::Forget()
{
    std::fill(m_aRowState.begin(), m_aRowState.end(), -1);
}

void CBandSplitter::Split(CVoxtrelDlg& dlg, FIBITMAP* mask, FIBITMAP* secondMask, FIBITMAP* bandDepth, int low,
                          int high)
{
    const CPixelAccess m1(mask), m2(secondMask), bd(bandDepth), dm(m_pDepthMap);
    const int w = m_nWidth, h = m_nHeight;
    if (!m_bDirect || !Is8BitCovering(m1, w, h) || !Is8BitCovering(m2, w, h) || !Is8BitCovering(bd, w, h)) {
        dlg.SplitByDepthRange(mask, secondMask, bandDepth, m_pDepthMap, w, h, low, high, m_nDepthChannels);
        return;
    }
    if (mask != m_pMask || secondMask != m_pSecondMask) {
        Forget();
        m_pMask = mask;
        m_pSecondMask = secondMask;
    }
    const int stride = static_cast<int>(dm.Bpp() / 8);
    ParallelFor(0, h, [&](int y) {
        const size_t row = static_cast<size_t>(y);
        int uniform = -1;
        if (m_aRowMax[row] < low)
            uniform = MASK_BEHIND;
        else if (m_aRowMin[row] >= high)
            uniform = MASK_IN_FRONT;
        if (uniform >= 0) {
            if (m_aRowState[row] != uniform) {
                std::memset(m1.Line(y), uniform, static_cast<size_t>(w));
                std::memset(m2.Line(y), uniform, static_cast<size_t>(w));
                m_aRowState[row] = uniform;
            }
            return;
        }
        m_aRowState[row] = -1;
        const uint8_t* d = dm.Line(y);
        uint8_t* a = m1.Line(y);
        uint8_t* b = m2.Line(y);
        uint8_t* z = bd.Line(y);
        for (int x = 0; x < w; ++x) {
            const int v = d[x * stride];
            const uint8_t c = static_cast<uint8_t>(v < low ? MASK_BEHIND : v >= high ? MASK_IN_FRONT : MASK_KNOWN);
            a[x] = c;
            b[x] = c;
            if (c == MASK_KNOWN)
                z[x] = static_cast<uint8_t>(v);
        }
    });
}

namespace {

// One row of the boundary marking. The scan goes left to right over the first mask as the row's
// own earlier steps left it; rowMin/rowMax receive the columns it turned into gaps.
class CBoundaryRow
{
public:
    CBoundaryRow(const CPixelAccess& m1, const CPixelAccess& m2, const CPixelAccess& depth, int width,
                 int depthChannels, int shift, bool direct)
        : m_m1(m1), m_m2(m2), m_depth(depth), m_nWidth(width), m_nDepthChannels(depthChannels), m_nShift(shift),
          m_bDirect(direct)
    {
    }

    // Returns whether anything in row y was marked, with the marked columns' extent.
    bool Run(int y, int& rowMin, int& rowMax)
    {
        m_nY = y;
        m_nMin = m_nWidth;
        m_nMax = -1;
        if (m_bDirect) {
            m_pLine1 = m_m1.Line(y);
            m_pLine2 = m_m2.Line(y);
        }
        // Both kinds of edge have a band pixel (255) on one side, and marking never changes a
        // 255, so the scan can jump from band pixel to band pixel. For the band pixel p the steps
        // x = p - 1 (an in-front pixel left of it) and x = p (one right of it) are taken in this
        // order, which is the order of a scan over every x.
        int p = NextBandPixel(0);
        while (p >= 0) {
            if (p >= 1 && Mask(p - 1) == MASK_IN_FRONT) {
                const int x = p - 1;
                const int n = SpanLength(Depth(x) - Depth(x + 1));
                Mark(static_cast<long long>(x) - n - 1, x);
            }
            if (p <= m_nWidth - 2 && Mask(p + 1) == MASK_IN_FRONT) {
                const int x = p;
                const int n = SpanLength(Depth(x + 1) - Depth(x));
                Mark(static_cast<long long>(x) + 1, static_cast<long long>(x) + 1 + n);
            }
            p = NextBandPixel(p + 1);
        }
        rowMin = m_nMin;
        rowMax = m_nMax;
        return m_nMax >= 0;
    }

private:
    int SpanLength(int depthDifference) const
    {
        return static_cast<int>(std::ceil(static_cast<double>(depthDifference) * m_nShift / 255.0));
    }

    int Mask(int x) const { return m_bDirect ? m_pLine1[x] : m_m1.GetMaskValue(x, m_nY); }
    int Depth(int x) const { return DepthAt(m_depth, x, m_nY, m_nDepthChannels); }

    int NextBandPixel(int from) const
    {
        if (from >= m_nWidth)
            return -1;
        if (m_bDirect) {
            const void* hit = std::memchr(m_pLine1 + from, MASK_KNOWN, static_cast<size_t>(m_nWidth - from));
            return hit ? static_cast<int>(static_cast<const uint8_t*>(hit) - m_pLine1) : -1;
        }
        for (int x = from; x < m_nWidth; ++x)
            if (m_m1.GetMaskValue(x, m_nY) == MASK_KNOWN)
                return x;
        return -1;
    }

    // Turns the in-front pixels of columns first..last (clipped to the image) into gaps.
    void Mark(long long first, long long last)
    {
        const int a = static_cast<int>(std::max<long long>(first, 0));
        const int b = static_cast<int>(std::min<long long>(last, m_nWidth - 1));
        for (int i = a; i <= b; ++i) {
            if (Mask(i) != MASK_IN_FRONT)
                continue;
            if (m_bDirect) {
                m_pLine1[i] = MASK_GAP;
                m_pLine2[i] = MASK_GAP;
            } else {
                m_m1.SetMaskValue(i, m_nY, MASK_GAP);
                m_m2.SetMaskValue(i, m_nY, MASK_GAP);
            }
            m_nMin = std::min(m_nMin, i);
            m_nMax = std::max(m_nMax, i);
        }
    }

    const CPixelAccess& m_m1;
    const CPixelAccess& m_m2;
    const CPixelAccess& m_depth;
    int m_nWidth;
    int m_nDepthChannels;
    int m_nShift;
    bool m_bDirect;
    int m_nY = 0;
    int m_nMin = 0;
    int m_nMax = -1;
    uint8_t* m_pLine1 = nullptr;
    uint8_t* m_pLine2 = nullptr;
};

}  // namespace

void CVoxtrelDlg::MarkLayerBoundaries(FIBITMAP* mask, FIBITMAP* secondMask, FIBITMAP* depthMap, int width,
                                      int height, int depthChannels, int& xMin, int& xMax, int& yMin, int& yMax,
                                      int shift)
{
    const CPixelAccess m1(mask), m2(secondMask), dm(depthMap);
    const bool direct = Is8BitCovering(m1, width, height) && Is8BitCovering(m2, width, height);

    // Every block of rows keeps a box of its own and merges it once; minima and maxima do not
    // depend on the order of merging, so the box is the one a sequential scan gives.
    std::mutex merge;
    ParallelForRanges(0, height, [&](int y0, int y1) {
        CBoundaryRow row(m1, m2, dm, width, depthChannels, shift, direct);
        int bxMin = INT32_MAX, bxMax = INT32_MIN, byMin = INT32_MAX, byMax = INT32_MIN;
        for (int y = y0; y < y1; ++y) {
            int rowMin, rowMax;
            if (!row.Run(y, rowMin, rowMax))
                continue;
            bxMin = std::min(bxMin, rowMin);
            bxMax = std::max(bxMax, rowMax);
            byMin = std::min(byMin, y);
            byMax = std::max(byMax, y);
        }
        if (byMax < byMin)
            return;
        const std::lock_guard<std::mutex> lock(merge);
        xMin = std::min(xMin, bxMin);
        xMax = std::max(xMax, bxMax);
        yMin = std::min(yMin, byMin);
        yMax = std::max(yMax, byMax);
    });
}

namespace {

// floor() as an int for values well inside the int range.
inline int FloorToInt(double v)
{
    int i = static_cast<int>(v);
    if (i > v)
        --i;
    return i;
}

// std::clamp(RoundToInt(v), 0, 255) without the library call: below 0.5 and from 254.5 on the
// result is a bound; in between v - i is v's exact fraction, as RoundToInt takes it.
inline int RoundClampByte(double v)
{
    if (v < 0.5)
        return 0;
    if (v >= 254.5)
        return 255;
    const int i = static_cast<int>(v);
    return i + (v - i >= 0.5 ? 1 : 0);
}

// The column weights of the last fraction a row sampled at.
struct ColumnWeightCache
{
    double fraction = -1.0;
    double w[4] = {0.0, 0.0, 0.0, 0.0};
};

struct SampledPixel
{
    int c[4];
    int k;  // whole shift
};

// The band warp of one row. C = 1, 3 or 4: every bitmap is read and written over its scan lines
// (band image and view with C bytes and C channels per pixel, 8-bit masks and band depth);
// C = 0: the same steps through the dialog's sampler and the pixel functions.
template <int C>
class CBandWarpRow
{
public:
    CBandWarpRow(CVoxtrelDlg& dlg, FIBITMAP* view, FIBITMAP* viewMask, FIBITMAP* bandImage, FIBITMAP* bandMask,
                 FIBITMAP* bandDepth, double shift)
        : m_dlg(dlg), m_pBandImage(bandImage), m_view(view), m_viewMask(viewMask), m_bandImage(bandImage), m_bandMask(bandMask),
          m_bandDepth(bandDepth), m_nWidth(dlg.m_nWorkWidth), m_nChannels(g_nImageChannels), m_dShift(shift),
          m_dWindowShift(dlg.m_dWindowShift)
    {
        // The shift depends on the depth alone.
        for (int d = 0; d < 256; ++d) {
            m_shiftOf[d] = d * m_dShift / 255.0 - m_dWindowShift;
            m_wholeOf[d] = RoundToInt(m_shiftOf[d]);
        }
    }

    // Only rows 1 .. H - 3 can sample (the 4 x 4 neighbourhood needs rows y - 1 .. y + 2), so
    // the caller runs no others.
    // Band pixels are looked for in columns first..last only.
    void Run(int y, int first, int last) const
    {
        const int end = last + 1;
        const uint8_t* maskLine = C ? m_bandMask.Line(y) : nullptr;
        const uint8_t* depthLine = C ? m_bandDepth.Line(y) : nullptr;
        const uint8_t* imageLine = C ? m_bandImage.Line(y) : nullptr;
        uint8_t* viewLine = C ? m_view.Line(y) : nullptr;
        uint8_t* viewMaskLine = C ? m_viewMask.Line(y) : nullptr;

        auto inBand = [&](int x) {
            if constexpr (C == 0)
                return m_bandMask.GetMaskValue(x, y) == MASK_KNOWN;
            else
                return maskLine[x] == MASK_KNOWN;
        };
        auto nextBandPixel = [&](int from) {
            if constexpr (C == 0) {
                for (int x = from; x < end; ++x)
                    if (inBand(x))
                        return x;
                return -1;
            } else {
                if (from >= end)
                    return -1;
                const void* hit = std::memchr(maskLine + from, MASK_KNOWN, static_cast<size_t>(end - from));
                return hit ? static_cast<int>(static_cast<const uint8_t*>(hit) - maskLine) : -1;
            }
        };
        auto write = [&](int tx, const int* c) {
            if constexpr (C == 0) {
                m_view.SetPixelValues(tx, y, c[0], c[1], c[2], c[3], m_nChannels);
                m_viewMask.SetMaskValue(tx, y, MASK_KNOWN);
            } else {
                if (static_cast<unsigned>(tx) < m_view.Width()) {
                    uint8_t* p = viewLine + C * tx;
                    for (int ch = 0; ch < C; ++ch)
                        p[ch] = static_cast<uint8_t>(c[ch]);
                }
                if (static_cast<unsigned>(tx) < m_viewMask.Width())
                    viewMaskLine[tx] = MASK_KNOWN;
            }
        };

        SampledPixel prev{};
        bool hasPrev = false;
        ColumnWeightCache weights;
        for (int x = nextBandPixel(first); x >= 0; x = nextBandPixel(x + 1)) {
            SampledPixel cur;
            if (!Sample(x, y, depthLine, imageLine, cur, weights))
                continue;  // the previous pixel stays the previous one
            if (x > 0 && inBand(x - 1) && hasPrev && prev.k != cur.k) {
                // A span from the previous pixel's target to this one's, blended in between.
                const int n = std::abs(cur.k - prev.k);
                const int e = prev.k < cur.k ? 1 : -1;
                for (int j = 0; j <= n; ++j) {
                    int c[4];
                    for (int ch = 0; ch < 4; ++ch) {
                        const int v = static_cast<int>(prev.c[ch] - static_cast<double>(prev.c[ch] - cur.c[ch]) * j / n + 0.5);
                        c[ch] = std::clamp(v, 0, 255);
                    }
                    write(x + prev.k + j * e, c);
                }
            } else {
                write(x + cur.k, cur.c);
            }
            prev = cur;
            hasPrev = true;
        }
    }

private:
    bool Sample(int x, int y, const uint8_t* depthLine, const uint8_t* imageLine, SampledPixel& out,
                ColumnWeightCache& weights) const
    {
        double s;
        if constexpr (C == 0) {
            int d = 0, c1 = 0, c2 = 0, c3 = 0;
            m_bandDepth.GetPixelValues(x, y, d, c1, c2, c3, 1);
            const bool table = d >= 0 && d < 256;
            s = table ? m_shiftOf[d] : d * m_dShift / 255.0 - m_dWindowShift;
            out.k = table ? m_wholeOf[d] : RoundToInt(s);
            const double pos = (out.k - s) + x;
            return m_dlg.SampleBicubic(m_pBandImage, pos, static_cast<double>(y), out.c[0], out.c[1],
                                       out.c[2], out.c[3], 255, m_nChannels);
        } else {
            const int d = depthLine[x];
            s = m_shiftOf[d];
            out.k = m_wholeOf[d];
            // x + k - s: k - s is exact (k is s rounded), so this is the one rounding of the sum.
            const double pos = (out.k - s) + x;
            const int ix = FloorToInt(pos);
            if (ix < 1 || ix > m_nWidth - 3) {
                out.c[0] = out.c[1] = out.c[2] = out.c[3] = 255;
                return false;
            }
            // Whole rows are sampled (fy = 0): the row weights are exactly 0, 1, 0, 0, so the
            // cubic sum reduces to the four columns of row y, summed in column order.
            const double fx = pos - ix;
            // The weights depend on the fraction alone; a band's pixels mostly share a few.
            if (fx != weights.fraction) {
                for (int i = 0; i < 4; ++i)
                    weights.w[i] = CubicWeight(std::fabs(static_cast<double>(i - 1) - fx));
                weights.fraction = fx;
            }
            const double* wx = weights.w;
            const uint8_t* p = imageLine + C * (ix - 1);
            for (int ch = 0; ch < C; ++ch) {
                double v = 0.0;
                v += wx[0] * p[ch];
                v += wx[1] * p[C + ch];
                v += wx[2] * p[2 * C + ch];
                v += wx[3] * p[3 * C + ch];
                out.c[ch] = RoundClampByte(v);
            }
            for (int ch = C; ch < 4; ++ch)
                out.c[ch] = 255;
            return true;
        }
    }

    CVoxtrelDlg& m_dlg;
    FIBITMAP* m_pBandImage;
    CPixelAccess m_view, m_viewMask, m_bandImage, m_bandMask, m_bandDepth;
    int m_nWidth;
    int m_nChannels;
    double m_dShift;
    double m_dWindowShift;
    double m_shiftOf[256];
    int m_wholeOf[256];
};

}  // namespace

void FindBandRowExtents(FIBITMAP* mask, int width, int height, std::vector<BandRowExtent>& rows)
{
    rows.assign(static_cast<size_t>(std::max(height, 0)), BandRowExtent{0, width - 1});
    const CPixelAccess m(mask);
    if (!Is8BitCovering(m, width, height))
        return;  // every row is scanned whole
    ParallelFor(0, height, [&](int y) {
        const uint8_t* line = m.Line(y);
        const void* first = std::memchr(line, MASK_KNOWN, static_cast<size_t>(width));
        if (!first) {
            rows[static_cast<size_t>(y)] = {width, -1};
            return;
        }
        const int firstX = static_cast<int>(static_cast<const uint8_t*>(first) - line);
#ifdef __GLIBC__
        const int lastX = static_cast<int>(static_cast<const uint8_t*>(memrchr(line, MASK_KNOWN, static_cast<size_t>(width))) - line);
#else
        int lastX = width - 1;
        while (line[lastX] != MASK_KNOWN)
            --lastX;
#endif
        rows[static_cast<size_t>(y)] = {firstX, lastX};
    });
}

namespace {

// The shift of view viewIndex in mode, as BuildViewByWarp takes it (also setting m_dHalfStep
// for a sequence of views).
double ViewShiftOf(CVoxtrelDlg& dlg, int mode, int viewIndex, int width)
{
    if (mode != OUTPUT_VIEWS)
        return width * dlg.m_dParallaxPercent / 100.0;
    const int n = dlg.m_nViews;
    if (n == 1)
        return 0.0;
    // The views run in equal steps from +P/2 (view 0) to -P/2 (view n - 1).
    const double step = width * dlg.m_dParallaxPercent / ((n - 1) * 100.0);
    dlg.m_dHalfStep = step * 0.5;
    const double fN = std::floor(n * 0.5);
    const double cN = std::ceil(n * 0.5);
    const double q = n - fN - viewIndex - 1;
    return fN < cN ? q * 2.0 * dlg.m_dHalfStep : dlg.m_dHalfStep + q * 2.0 * dlg.m_dHalfStep;
}

// True when the band warp can run over scan lines for these bitmaps.
bool IsDirectWarp(const CPixelAccess& v, const CPixelAccess& vm, const CPixelAccess& bi, const CPixelAccess& bm,
                  const CPixelAccess& bd, int w, int h)
{
    const int channels = g_nImageChannels;
    const unsigned bpp = static_cast<unsigned>(channels) * 8;
    return IsDirectLayout(bpp, channels) && bi.Bpp() == bpp && v.Bpp() == bpp &&
           bi.Inside(w - 1, h - 1) && v.Inside(w - 1, h - 1) && Is8BitCovering(vm, w, h) && Is8BitCovering(bm, w, h) &&
           Is8BitCovering(bd, w, h);
}

}  // namespace

bool CVoxtrelDlg::BuildViewByWarp(FIBITMAP* view, FIBITMAP* viewMask, FIBITMAP* bandImage, FIBITMAP* bandMask,
                                  FIBITMAP* bandDepth, int mode, int viewIndex, int width,
                                  const std::vector<BandRowExtent>* rowExtents)
{
    const double shift = ViewShiftOf(*this, mode, viewIndex, width);
    m_dShift = shift;
    if (shift == 0.0)
        return false;
    m_dWindowShift = m_nStereoWindowPercent * shift / 100.0;

    const int w = m_nWorkWidth;
    const int h = m_nWorkHeight;
    if (w < 4 || h < 4)
        return true;  // no pixel can be sampled

    const CPixelAccess v(view), vm(viewMask), bi(bandImage), bm(bandMask), bd(bandDepth);
    const int channels = g_nImageChannels;
    const bool direct = IsDirectWarp(v, vm, bi, bm, bd, w, h);

    // Every target lies in its own row, so rows are independent; within a row the columns keep
    // their order, which decides what a later column overwrites.
    auto run = [&](auto tag) {
        constexpr int kC = decltype(tag)::value;
        const CBandWarpRow<kC> row(*this, view, viewMask, bandImage, bandMask, bandDepth, shift);
        ParallelFor(1, h - 2, [&](int y) {
            if (!rowExtents) {
                row.Run(y, 0, w - 1);
                return;
            }
            const BandRowExtent e = (*rowExtents)[static_cast<size_t>(y)];
            if (e.first <= e.last)
                row.Run(y, std::max(e.first, 0), std::min(e.last, w - 1));
        });
    };
    if (!direct)
        run(std::integral_constant<int, 0>{});
    else if (channels == 3)
        run(std::integral_constant<int, 3>{});
    else if (channels == 4)
        run(std::integral_constant<int, 4>{});
    else
        run(std::integral_constant<int, 1>{});
    return true;
}

int WarpBandIntoViews(CVoxtrelDlg& dlg, FIBITMAP* const* views, FIBITMAP* const* viewMasks, int count,
                      FIBITMAP* bandImage, FIBITMAP* bandMask, FIBITMAP* bandDepth, int mode, int width,
                      const std::vector<BandRowExtent>& rowExtents)
{
    const int w = dlg.m_nWorkWidth;
    const int h = dlg.m_nWorkHeight;
    const CPixelAccess bi(bandImage), bm(bandMask), bd(bandDepth);
    bool direct = true;
    for (int v = 0; v < count && direct; ++v)
        direct = IsDirectWarp(CPixelAccess(views[v]), CPixelAccess(viewMasks[v]), bi, bm, bd, w, h);
    int zeroShiftView = -1;
    if (!direct || w < 4 || h < 4) {
        for (int v = 0; v < count; ++v)
            if (!dlg.BuildViewByWarp(views[v], viewMasks[v], bandImage, bandMask, bandDepth, mode, v, width,
                                     &rowExtents))
                zeroShiftView = v;
        return zeroShiftView;
    }

    // The view loop inside the row loop: every view's row is written by that view's warp alone,
    // in the order of its columns, so the bytes are those of one view after another; the
    // dialog's shift fields end as the last view leaves them.
    auto run = [&](auto tag) {
        constexpr int kC = decltype(tag)::value;
        std::vector<std::unique_ptr<CBandWarpRow<kC>>> rows;
        for (int v = 0; v < count; ++v) {
            const double shift = ViewShiftOf(dlg, mode, v, width);
            dlg.m_dShift = shift;
            if (shift == 0.0) {
                zeroShiftView = v;
                continue;
            }
            dlg.m_dWindowShift = dlg.m_nStereoWindowPercent * shift / 100.0;
            rows.push_back(std::make_unique<CBandWarpRow<kC>>(dlg, views[v], viewMasks[v], bandImage, bandMask,
                                                              bandDepth, shift));
        }
        ParallelFor(1, h - 2, [&](int y) {
            const BandRowExtent e = rowExtents[static_cast<size_t>(y)];
            if (e.first > e.last)
                return;
            for (const auto& row : rows)
                row->Run(y, std::max(e.first, 0), std::min(e.last, w - 1));
        });
    };
    const int channels = g_nImageChannels;
    if (channels == 3)
        run(std::integral_constant<int, 3>{});
    else if (channels == 4)
        run(std::integral_constant<int, 4>{});
    else
        run(std::integral_constant<int, 1>{});
    return zeroShiftView;
}
