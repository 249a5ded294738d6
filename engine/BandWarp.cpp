// The band warp of the layered paths: the pixels of one depth band move from the band image
// into every view by their depth, cubic-sampled along the row; and the views' shifts.
//
// The rows run over scan lines for the layouts the layered paths allocate (8-bit masks and band
// depth, 8/24/32-bit images with as many channels as bytes); any other layout takes the same
// steps through SampleCubic and the pixel-access functions, one pixel per call.
#include "engine/BandWarp.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <type_traits>

#include "common/PixelAccess.h"
#include "engine/ViewShift.h"
#include "engine/WarpKernels.h"
#include "platform/Parallel.h"

namespace {

// True when bitmap is an 8-bit bitmap that covers width x height.
bool Is8BitCovering(const CPixelAccess& a, int width, int height)
{
    return a.Bpp() == 8 && width > 0 && height > 0 && a.Inside(width - 1, height - 1);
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
    int k; // whole shift
};

// The band warp of one row. C = 1, 3 or 4: every bitmap is read and written over its scan lines
// (band image and view with C bytes and C channels per pixel, 8-bit masks and band depth);
// C = 0: the same steps through the general sampler and the pixel functions.
template <int C> class CBandWarpRow
{
public:
    CBandWarpRow(const BandWarpTarget& target, const BandImages& band, int width, int height, int channels)
        : m_pBandImage(band.image), m_view(target.view), m_viewMask(target.viewMask), m_bandImage(band.image),
          m_bandMask(band.mask), m_bandDepth(band.depth), m_nWidth(width), m_nHeight(height), m_nChannels(channels),
          m_dShift(target.shift), m_dWindowShift(target.windowShift)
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
        if constexpr (C > 0) {
            RunDirect(y, first, last);
            return;
        }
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
                // Band pixels mostly come in runs: the next column is looked at before the search.
                if (maskLine[from] == MASK_KNOWN)
                    return from;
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
                continue; // the previous pixel stays the previous one
            if (x > 0 && inBand(x - 1) && hasPrev && prev.k != cur.k) {
                // A span from the previous pixel's target to this one's, blended in between.
                const int n = std::abs(cur.k - prev.k);
                const int e = prev.k < cur.k ? 1 : -1;
                for (int j = 0; j <= n; ++j) {
                    int c[4];
                    for (int ch = 0; ch < 4; ++ch) {
                        const int v =
                            static_cast<int>(prev.c[ch] - static_cast<double>(prev.c[ch] - cur.c[ch]) * j / n + 0.5);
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
    // Run over scan lines: the steps of the general route, with a sampled pixel's channels
    // packed into one word (byte ch is channel ch) so that it stays in a register from one band
    // pixel to the next.
    void RunDirect(int y, int first, int last) const
    {
        const int end = last + 1;
        const uint8_t* maskLine = m_bandMask.Line(y);
        const uint8_t* depthLine = m_bandDepth.Line(y);
        const uint8_t* imageLine = m_bandImage.Line(y);
        uint8_t* viewLine = m_view.Line(y);
        uint8_t* viewMaskLine = m_viewMask.Line(y);
        const unsigned viewWidth = m_view.Width();
        const unsigned viewMaskWidth = m_viewMask.Width();
        auto write = [&](int tx, uint32_t colour) {
            if (static_cast<unsigned>(tx) < viewWidth) {
                uint8_t* p = viewLine + C * tx;
                for (int ch = 0; ch < C; ++ch)
                    p[ch] = static_cast<uint8_t>(colour >> (8 * ch));
            }
            if (static_cast<unsigned>(tx) < viewMaskWidth)
                viewMaskLine[tx] = MASK_KNOWN;
        };

        uint32_t prevColour = 0;
        int prevK = 0;
        bool hasPrev = false;
        ColumnWeightCache weights;
        int x = first;
        while (x < end) {
            // Band pixels mostly come in runs: the next column is looked at before the search.
            if (maskLine[x] != MASK_KNOWN) {
                const void* hit = std::memchr(maskLine + x, MASK_KNOWN, static_cast<size_t>(end - x));
                if (!hit)
                    break;
                x = static_cast<int>(static_cast<const uint8_t*>(hit) - maskLine);
            }
            const int d = depthLine[x];
            const int k = m_wholeOf[d];
            // x + k - s: k - s is exact (k is s rounded), so this is the one rounding of the sum.
            const double pos = (k - m_shiftOf[d]) + x;
            const int ix = FloorToInt(pos);
            if (ix < 1 || ix > m_nWidth - 3) {
                ++x;
                continue; // the previous pixel stays the previous one
            }
            const uint32_t colour = SampleColumns(imageLine, ix, pos - ix, weights);
            if (x > 0 && maskLine[x - 1] == MASK_KNOWN && hasPrev && prevK != k) {
                // A span from the previous pixel's target to this one's, blended in between.
                const int n = std::abs(k - prevK);
                const int e = prevK < k ? 1 : -1;
                for (int j = 0; j <= n; ++j) {
                    uint32_t blend = 0;
                    for (int ch = 0; ch < C; ++ch) {
                        const int a = static_cast<int>((prevColour >> (8 * ch)) & 255);
                        const int b = static_cast<int>((colour >> (8 * ch)) & 255);
                        const int v = static_cast<int>(a - static_cast<double>(a - b) * j / n + 0.5);
                        blend |= static_cast<uint32_t>(std::clamp(v, 0, 255)) << (8 * ch);
                    }
                    write(x + prevK + j * e, blend);
                }
            } else {
                write(x + k, colour);
            }
            prevColour = colour;
            prevK = k;
            hasPrev = true;
            ++x;
        }
    }

    // The sample at column ix + fx of a scan line, its channels packed into one word (byte ch is
    // channel ch). Whole rows are sampled (fy = 0): the row weights are exactly 0, 1, 0, 0, so
    // the cubic sum reduces to the four columns of row y, summed in column order. The weights
    // depend on the fraction alone; a band's pixels mostly share a few.
    static uint32_t SampleColumns(const uint8_t* imageLine, int ix, double fx, ColumnWeightCache& weights)
    {
        if (fx != weights.fraction) {
            ColumnWeights(fx, weights.w);
            weights.fraction = fx;
        }
        const double* wx = weights.w;
        const uint8_t* p = imageLine + C * (ix - 1);
        uint32_t colour = 0;
        for (int ch = 0; ch < C; ++ch) {
            double v = 0.0;
            v += wx[0] * p[ch];
            v += wx[1] * p[C + ch];
            v += wx[2] * p[2 * C + ch];
            v += wx[3] * p[3 * C + ch];
            colour |= static_cast<uint32_t>(RoundClampByte(v)) << (8 * ch);
        }
        return colour;
    }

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
            return SampleCubic(m_pBandImage, m_nWidth, m_nHeight, pos, static_cast<double>(y), out.c[0], out.c[1],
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
            const uint32_t colour = SampleColumns(imageLine, ix, pos - ix, weights);
            for (int ch = 0; ch < C; ++ch)
                out.c[ch] = static_cast<int>((colour >> (8 * ch)) & 255);
            for (int ch = C; ch < 4; ++ch)
                out.c[ch] = 255;
            return true;
        }
    }

    FIBITMAP* m_pBandImage;
    CPixelAccess m_view, m_viewMask, m_bandImage, m_bandMask, m_bandDepth;
    int m_nWidth;
    int m_nHeight;
    int m_nChannels;
    double m_dShift;
    double m_dWindowShift;
    double m_shiftOf[256];
    int m_wholeOf[256];
};

// True when the band warp into target can run over scan lines.
bool IsDirectWarp(const BandWarpTarget& target, const BandImages& band, int w, int h, int channels)
{
    const CPixelAccess v(target.view), vm(target.viewMask), bi(band.image), bm(band.mask), bd(band.depth);
    const unsigned bpp = static_cast<unsigned>(channels) * 8;
    return IsDirectLayout(bpp, channels) && bi.Bpp() == bpp && v.Bpp() == bpp && bi.Inside(w - 1, h - 1) &&
           v.Inside(w - 1, h - 1) && Is8BitCovering(vm, w, h) && Is8BitCovering(bm, w, h) && Is8BitCovering(bd, w, h);
}

// The columns of row y to look at for band pixels, or false when the row has none.
bool RowRange(const std::vector<BandRowExtent>* rowExtents, int y, int w, int& first, int& last)
{
    if (!rowExtents) {
        first = 0;
        last = w - 1;
        return true;
    }
    const BandRowExtent e = (*rowExtents)[static_cast<size_t>(y)];
    if (e.first > e.last)
        return false;
    first = std::max(e.first, 0);
    last = std::min(e.last, w - 1);
    return true;
}

// One row of the band warp with the columns to look at.
struct RowJob
{
    int y;
    int first;
    int last;
};

// True when two targets write into one bitmap or a target writes into one of the band's.
bool SharesABitmap(const BandWarpTarget* targets, int count, const BandImages& band)
{
    std::vector<FIBITMAP*> bitmaps;
    for (int v = 0; v < count; ++v) {
        bitmaps.push_back(targets[v].view);
        bitmaps.push_back(targets[v].viewMask);
    }
    std::sort(bitmaps.begin(), bitmaps.end());
    if (std::adjacent_find(bitmaps.begin(), bitmaps.end()) != bitmaps.end())
        return true;
    for (FIBITMAP* b : {band.image, band.mask, band.depth})
        if (std::binary_search(bitmaps.begin(), bitmaps.end(), b))
            return true;
    return false;
}

// The shift of view viewIndex (also setting halfStep for a sequence of views).
double ViewShiftOf(const ViewShiftSettings& settings, int viewIndex, int width, double& halfStep)
{
    if (settings.mode != OUTPUT_VIEWS)
        return width * settings.parallaxPercent / 100.0;
    if (settings.views == 1)
        return 0.0;
    return SequenceViewShift(width, settings.parallaxPercent, settings.views, viewIndex, halfStep);
}

} // namespace

void FindBandRowExtents(FIBITMAP* mask, int width, int height, std::vector<BandRowExtent>& rows)
{
    rows.assign(static_cast<size_t>(std::max(height, 0)), BandRowExtent{0, width - 1});
    const CPixelAccess m(mask);
    if (!Is8BitCovering(m, width, height))
        return; // every row is scanned whole
    ParallelFor(0, height, [&](int y) {
        const uint8_t* line = m.Line(y);
        const void* first = std::memchr(line, MASK_KNOWN, static_cast<size_t>(width));
        if (!first) {
            rows[static_cast<size_t>(y)] = {width, -1};
            return;
        }
        const int firstX = static_cast<int>(static_cast<const uint8_t*>(first) - line);
#ifdef __GLIBC__
        const int lastX =
            static_cast<int>(static_cast<const uint8_t*>(memrchr(line, MASK_KNOWN, static_cast<size_t>(width))) - line);
#else
        int lastX = width - 1;
        while (line[lastX] != MASK_KNOWN)
            --lastX;
#endif
        rows[static_cast<size_t>(y)] = {firstX, lastX};
    });
}

void WarpBand(const BandWarpTarget* targets, int count, const BandImages& band, int width, int height, int channels,
              const std::vector<BandRowExtent>* rowExtents)
{
    const int w = width;
    const int h = height;
    if (w < 4 || h < 4 || count <= 0)
        return; // no pixel can be sampled

    bool direct = true;
    for (int v = 0; v < count && direct; ++v)
        direct = IsDirectWarp(targets[v], band, w, h, channels);

    // Every target lies in its own row, so rows are independent; within a row the columns keep
    // their order, which decides what a later column overwrites. Every view's row is written by
    // that view's warp alone, so the views' rows are independent too, and taking them in any
    // order gives the bytes of one view after another, unless two targets share a bitmap.
    if (direct) {
        // Only the rows with band pixels are handed out, each with every view: a band is often
        // a narrow strip of rows, which would leave most threads idle if whole rows were the unit.
        std::vector<RowJob> jobs;
        jobs.reserve(static_cast<size_t>(h));
        for (int y = 1; y < h - 2; ++y) {
            RowJob job{y, 0, 0};
            if (RowRange(rowExtents, y, w, job.first, job.last))
                jobs.push_back(job);
        }
        const long long items = static_cast<long long>(jobs.size()) * count;
        const bool byRow = SharesABitmap(targets, count, band) || items > std::numeric_limits<int>::max();
        auto run = [&](auto tag) {
            constexpr int kC = decltype(tag)::value;
            std::vector<CBandWarpRow<kC>> rows;
            rows.reserve(static_cast<size_t>(count));
            for (int v = 0; v < count; ++v)
                rows.emplace_back(targets[v], band, w, h, channels);
            if (byRow) {
                ParallelFor(0, static_cast<int>(jobs.size()), [&](int i) {
                    const RowJob& job = jobs[static_cast<size_t>(i)];
                    for (const CBandWarpRow<kC>& row : rows)
                        row.Run(job.y, job.first, job.last);
                });
                return;
            }
            ParallelForRanges(0, static_cast<int>(items), [&](int a, int b) {
                for (int i = a; i < b; ++i) {
                    const RowJob& job = jobs[static_cast<size_t>(i / count)];
                    rows[static_cast<size_t>(i % count)].Run(job.y, job.first, job.last);
                }
            });
        };
        if (channels == 3)
            run(std::integral_constant<int, 3>{});
        else if (channels == 4)
            run(std::integral_constant<int, 4>{});
        else
            run(std::integral_constant<int, 1>{});
        return;
    }
    for (int v = 0; v < count; ++v) {
        auto run = [&](auto tag) {
            constexpr int kC = decltype(tag)::value;
            const CBandWarpRow<kC> row(targets[v], band, w, h, channels);
            ParallelFor(1, h - 2, [&](int y) {
                int first, last;
                if (RowRange(rowExtents, y, w, first, last))
                    row.Run(y, first, last);
            });
        };
        if (!IsDirectWarp(targets[v], band, w, h, channels))
            run(std::integral_constant<int, 0>{});
        else if (channels == 3)
            run(std::integral_constant<int, 3>{});
        else if (channels == 4)
            run(std::integral_constant<int, 4>{});
        else
            run(std::integral_constant<int, 1>{});
    }
}

bool WarpBandIntoView(FIBITMAP* view, FIBITMAP* viewMask, const BandImages& band, const ViewShiftSettings& settings,
                      int viewIndex, int width, int workWidth, int workHeight, int channels, ViewShiftFields& fields,
                      const std::vector<BandRowExtent>* rowExtents)
{
    const double shift = ViewShiftOf(settings, viewIndex, width, fields.halfStep);
    fields.shift = shift;
    if (shift == 0.0)
        return false;
    fields.windowShift = settings.stereoWindowPercent * shift / 100.0;
    const BandWarpTarget target{view, viewMask, shift, fields.windowShift};
    WarpBand(&target, 1, band, workWidth, workHeight, channels, rowExtents);
    return true;
}

int MakeBandWarpTargets(const ViewShiftSettings& settings, FIBITMAP* const* views, FIBITMAP* const* viewMasks,
                        int count, int width, ViewShiftFields& fields, std::vector<BandWarpTarget>& targets)
{
    targets.clear();
    int zeroShiftView = -1;
    for (int v = 0; v < count; ++v) {
        const double shift = ViewShiftOf(settings, v, width, fields.halfStep);
        fields.shift = shift;
        if (shift == 0.0) {
            zeroShiftView = v;
            continue;
        }
        fields.windowShift = settings.stereoWindowPercent * shift / 100.0;
        targets.push_back(BandWarpTarget{views[v], viewMasks[v], shift, fields.windowShift});
    }
    return zeroShiftView;
}
