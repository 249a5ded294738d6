// Depth bands: the thresholds, the split of the depth map against one band and the marking of
// the nearer pixels beside a band as gaps. The warp of a band into the views is in BandWarp.cpp.
//
// The hot loops run over scan lines for the layouts the layered paths allocate (8-bit masks and
// band depth, 8/24/32-bit images with as many channels as bytes); any other layout takes the
// same steps through the pixel-access functions, one pixel per call.
#include "engine/DepthBands.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <mutex>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "common/PixelAccess.h"
#include "common/Vocabulary.h"
#include "platform/Parallel.h"

std::vector<int> MakeBandThresholds(double parallaxPixels, int depthMin, int depthMax)
{
    const int r = depthMax - depthMin;
    if (r < 0)
        return {};
    const int c = static_cast<int>(std::ceil(std::fabs(parallaxPixels)));
    int count = r > c ? c + 1 : r + 1; // thresholds, one more than bands
    count = std::max(count, 2);
    std::vector<int> t(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i)
        t[static_cast<size_t>(i)] = RoundToInt(static_cast<double>(r) * i / (count - 1)) + depthMin;
    t.back() += 1; // the last band also holds depthMax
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

} // namespace

void SplitDepthBand(FIBITMAP* mask, FIBITMAP* secondMask, FIBITMAP* bandDepth, FIBITMAP* depthMap, int width,
                    int height, int low, int high, int depthChannels)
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

namespace {

// The classification of SplitDepthBand for columns from..end - 1 of a row of an 8-bit depth
// map d, sixteen columns at a time while a whole block is left; returns the first column not
// done.
int SplitRowBlocks(const uint8_t* d, uint8_t* a, uint8_t* b, uint8_t* z, int from, int end, int low, int high)
{
#if defined(__SSE2__)
    static_assert(MASK_BEHIND == 0 && MASK_KNOWN == 0xFF, "the classes are built from compare masks");
    if (low < 0 || low > 255 || high <= low)
        return from;
    const bool anyInFront = high <= 255;
    const __m128i lowest = _mm_set1_epi8(static_cast<char>(low));
    const __m128i highest = _mm_set1_epi8(static_cast<char>(anyInFront ? high : 255));
    const __m128i inFront = _mm_set1_epi8(static_cast<char>(MASK_IN_FRONT));
    int x = from;
    for (; x + 16 <= end; x += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + x));
        // v >= t exactly when max(v, t) == v (unsigned).
        const __m128i atLeastLow = _mm_cmpeq_epi8(_mm_max_epu8(v, lowest), v);
        const __m128i atLeastHigh = anyInFront ? _mm_cmpeq_epi8(_mm_max_epu8(v, highest), v) : _mm_setzero_si128();
        const __m128i known = _mm_andnot_si128(atLeastHigh, atLeastLow);
        const __m128i c = _mm_or_si128(_mm_and_si128(atLeastHigh, inFront), known);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(a + x), c);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(b + x), c);
        const __m128i old = _mm_loadu_si128(reinterpret_cast<const __m128i*>(z + x));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(z + x),
                         _mm_or_si128(_mm_and_si128(known, v), _mm_andnot_si128(known, old)));
    }
    return x;
#else
    (void)d, (void)a, (void)b, (void)z, (void)end, (void)low, (void)high;
    return from;
#endif
}

} // namespace

CBandSplitter::CBandSplitter(FIBITMAP* depthMap, int width, int height, int depthChannels)
    : m_pDepthMap(depthMap), m_nWidth(width), m_nHeight(height), m_nDepthChannels(depthChannels)
{
    const CPixelAccess dm(depthMap);
    m_bDirect = IsDirectDepth(dm, depthChannels, width, height);
    if (!m_bDirect)
        return;
    m_aLevels.assign(static_cast<size_t>(height) * 256, BandRowExtent{width, -1});
    m_aMarked.assign(static_cast<size_t>(height), BandRowExtent{width, -1});
    const int stride = static_cast<int>(dm.Bpp() / 8);
    ParallelFor(0, height, [&](int y) {
        const uint8_t* d = dm.Line(y);
        BandRowExtent* levels = &m_aLevels[static_cast<size_t>(y) * 256];
        for (int x = 0; x < width; ++x) {
            BandRowExtent& e = levels[d[x * stride]];
            e.first = std::min(e.first, x);
            e.last = x;
        }
    });
}

void CBandSplitter::Forget()
{
    m_bSplit = false;
    m_bKnown = false;
}

void CBandSplitter::Split(FIBITMAP* mask, FIBITMAP* secondMask, FIBITMAP* bandDepth, int low, int high)
{
    const CPixelAccess m1(mask), m2(secondMask), bd(bandDepth), dm(m_pDepthMap);
    const int w = m_nWidth, h = m_nHeight;
    if (!m_bDirect || !Is8BitCovering(m1, w, h) || !Is8BitCovering(m2, w, h) || !Is8BitCovering(bd, w, h)) {
        Forget();
        m_pMask = mask;
        m_pSecondMask = secondMask;
        SplitDepthBand(mask, secondMask, bandDepth, m_pDepthMap, w, h, low, high, m_nDepthChannels);
        return;
    }
    if (mask != m_pMask || secondMask != m_pSecondMask) {
        Forget();
        m_pMask = mask;
        m_pSecondMask = secondMask;
    }
    // The columns of every row to rewrite: all of them the first time, afterwards those of the
    // levels whose class differs between the two bands and those the marking changed.
    std::vector<BandRowExtent> jobs; // first, last, with the row in a side vector
    std::vector<int> jobRows;
    jobs.reserve(static_cast<size_t>(h));
    jobRows.reserve(static_cast<size_t>(h));
    const bool all = !m_bSplit || !m_bKnown;
    const int dLo = std::clamp(std::min(m_nLow, low), 0, 256);
    const int dHi = std::clamp(std::max(m_nHigh, high), 0, 256);
    for (int y = 0; y < h; ++y) {
        BandRowExtent e{0, w - 1};
        if (!all) {
            e = m_aMarked[static_cast<size_t>(y)];
            const BandRowExtent* levels = &m_aLevels[static_cast<size_t>(y) * 256];
            for (int d = dLo; d < dHi; ++d) {
                e.first = std::min(e.first, levels[d].first);
                e.last = std::max(e.last, levels[d].last);
            }
            if (e.first > e.last)
                continue;
        }
        jobs.push_back(e);
        jobRows.push_back(y);
    }
    const int stride = static_cast<int>(dm.Bpp() / 8);
    ParallelFor(0, static_cast<int>(jobs.size()), [&](int i) {
        const int y = jobRows[static_cast<size_t>(i)];
        const BandRowExtent e = jobs[static_cast<size_t>(i)];
        const uint8_t* d = dm.Line(y);
        uint8_t* a = m1.Line(y);
        uint8_t* b = m2.Line(y);
        uint8_t* z = bd.Line(y);
        int x = e.first;
        if (stride == 1)
            x = SplitRowBlocks(d, a, b, z, x, e.last + 1, low, high);
        for (; x <= e.last; ++x) {
            const int v = d[x * stride];
            const uint8_t c = static_cast<uint8_t>(v < low ? MASK_BEHIND : v >= high ? MASK_IN_FRONT : MASK_KNOWN);
            a[x] = c;
            b[x] = c;
            if (c == MASK_KNOWN)
                z[x] = static_cast<uint8_t>(v);
        }
    });
    m_bSplit = true;
    m_bKnown = true; // nothing marked yet
    m_nLow = low;
    m_nHigh = high;
    std::fill(m_aMarked.begin(), m_aMarked.end(), BandRowExtent{w, -1});
}

void CBandSplitter::MarkBoundaries(int shift, int& xMin, int& xMax, int& yMin, int& yMax)
{
    if (!m_bSplit) {
        // The last split took the general route: every row is looked at.
        MarkBandBoundaries(m_pMask, m_pSecondMask, m_pDepthMap, m_nWidth, m_nHeight, m_nDepthChannels, xMin, xMax, yMin,
                           yMax, shift);
        return;
    }
    std::vector<BandRowExtent> bandRows;
    BandRows(bandRows);
    MarkBandBoundaries(m_pMask, m_pSecondMask, m_pDepthMap, m_nWidth, m_nHeight, m_nDepthChannels, xMin, xMax, yMin,
                       yMax, shift, &bandRows, &m_aMarked);
}

bool CBandSplitter::BandRows(std::vector<BandRowExtent>& rows) const
{
    if (!m_bSplit || !m_bKnown)
        return false;
    const int h = m_nHeight;
    rows.resize(static_cast<size_t>(h));
    const int dLo = std::clamp(m_nLow, 0, 256);
    const int dHi = std::clamp(m_nHigh, 0, 256);
    for (int y = 0; y < h; ++y) {
        BandRowExtent e = m_aMarked[static_cast<size_t>(y)];
        const BandRowExtent* levels = &m_aLevels[static_cast<size_t>(y) * 256];
        for (int d = dLo; d < dHi; ++d) {
            e.first = std::min(e.first, levels[d].first);
            e.last = std::max(e.last, levels[d].last);
        }
        rows[static_cast<size_t>(y)] = e;
    }
    return true;
}

bool CBandSplitter::GapRows(std::vector<GapRowExtent>& rows) const
{
    if (!m_bSplit || !m_bKnown)
        return false;
    rows.resize(m_aMarked.size());
    for (size_t y = 0; y < m_aMarked.size(); ++y)
        rows[y] = GapRowExtent{m_aMarked[y].first, m_aMarked[y].last};
    return true;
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
        // order, which is the order of a scan over every x. Inside a run of band pixels neither
        // step finds an in-front neighbour, so only the run's first pixel looks left and its
        // last one right; marking left of the run changes nothing from the run on.
        int p = NextBandPixel(0);
        while (p >= 0) {
            if (p >= 1 && Mask(p - 1) == MASK_IN_FRONT) {
                const int x = p - 1;
                const int n = SpanLength(Depth(x) - Depth(x + 1));
                Mark(static_cast<long long>(x) - n - 1, x);
            }
            p = LastOfRun(p);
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

    // The last band pixel of the run that holds the band pixel p.
    int LastOfRun(int p) const
    {
        int q = p + 1;
        if (m_bDirect) {
            // Eight columns at a time while all are band pixels.
            static_assert(MASK_KNOWN == 0xFF, "a word of band pixels has every bit set");
            for (uint64_t word = 0; q + 8 <= m_nWidth; q += 8) {
                std::memcpy(&word, m_pLine1 + q, sizeof word);
                if (word != ~uint64_t{0})
                    break;
            }
        }
        while (q < m_nWidth && Mask(q) == MASK_KNOWN)
            ++q;
        return q - 1;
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

} // namespace

void MarkBandBoundaries(FIBITMAP* mask, FIBITMAP* secondMask, FIBITMAP* depthMap, int width, int height,
                        int depthChannels, int& xMin, int& xMax, int& yMin, int& yMax, int shift,
                        const std::vector<BandRowExtent>* bandRows, std::vector<BandRowExtent>* markedRows)
{
    const CPixelAccess m1(mask), m2(secondMask), dm(depthMap);
    const bool direct = Is8BitCovering(m1, width, height) && Is8BitCovering(m2, width, height);

    // Every block of rows keeps a box of its own and merges it once; minima and maxima do not
    // depend on the order of merging, so the box is the one a sequential scan gives.
    // Only the rows with band pixels, when they are known: a band is often a narrow strip.
    std::vector<int> rows;
    if (bandRows) {
        for (int y = 0; y < height; ++y) {
            const BandRowExtent e = (*bandRows)[static_cast<size_t>(y)];
            if (e.first <= e.last)
                rows.push_back(y);
        }
    }
    const int count = bandRows ? static_cast<int>(rows.size()) : height;
    if (markedRows)
        markedRows->assign(static_cast<size_t>(std::max(height, 0)), BandRowExtent{width, -1});
    std::mutex merge;
    ParallelForRanges(0, count, [&](int i0, int i1) {
        CBoundaryRow row(m1, m2, dm, width, depthChannels, shift, direct);
        int bxMin = INT32_MAX, bxMax = INT32_MIN, byMin = INT32_MAX, byMax = INT32_MIN;
        for (int i = i0; i < i1; ++i) {
            const int y = bandRows ? rows[static_cast<size_t>(i)] : i;
            int rowMin, rowMax;
            if (!row.Run(y, rowMin, rowMax))
                continue;
            if (markedRows)
                (*markedRows)[static_cast<size_t>(y)] = BandRowExtent{rowMin, rowMax};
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
