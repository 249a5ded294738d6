// The one-view warp: cubic sampling, the depth-tested write, mask clearing, the forward warp of
// one row and of a whole view, the border rows; and the dialog's warp members over its working
// fields, which call them.
//
// The row warp runs over scan-line pointers for the usual layouts (8-bit grey, 24-bit and
// 32-bit colour with as many channels as bytes); any other layout takes the same steps through
// SampleCubic and PlotWarpedPixel. Both routes give the same bytes: the warp samples whole rows
// only (fy = 0), where the row weights are exactly 0, 1, 0, 0 and the column sums of the general
// sampler reduce to the middle row's values without rounding.
#include "engine/WarpKernels.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

#include "common/PixelAccess.h"
#include "filters/GapFillers.h"
#include "platform/Parallel.h"
#include "ui/VoxtrelDlg.h"

const double g_dCubicA = -1.0;
const double g_dCubicAPlus2 = g_dCubicA + 2.0;
const double g_dCubicAPlus3 = g_dCubicA + 3.0;
const double g_dCubic5A = 5.0 * g_dCubicA;
const double g_dCubic8A = 8.0 * g_dCubicA;
const double g_dCubic4A = 4.0 * g_dCubicA;

namespace {

// Rounded half up and clamped, as the interpolated stretches are.
inline int RoundHalfUpClampByte(double v)
{
    const int i = FloorToInt(v + 0.5);
    return std::clamp(i, 0, 255);
}

// The depth test of every write into the view: an earlier write that is nearer or equally near
// stays.
inline bool WinsDepthTest(int written, int storedDepth, int depth)
{
    return written == 0 || depth > storedDepth;
}

// Per-row working storage, kept per thread so that rows do not allocate.
struct RowBuffers
{
    std::vector<int> depth, whole, colour;
    std::vector<uint8_t> ok, bytes;
    void Resize(int w)
    {
        const size_t n = static_cast<size_t>(w);
        if (depth.size() < n) {
            depth.resize(n);
            whole.resize(n);
            colour.resize(4 * n);
            ok.resize(n);
            bytes.resize(4 * n + 16);
        }
    }
};

// The weights last computed for one depth, with the fraction they belong to. The fraction of
// a depth's sample position is (k - s) + x less its floor: the sum is rounded to the precision
// of x's binary order of magnitude, so within a row a depth sees only a few fractions, and
// equal fractions give equal weights.
struct DepthWeights
{
    double fraction;
    double w[4];
};

// The sample of one pixel, C channels of four source pixels p (C bytes apart), weighted in
// column order and rounded as RoundClampByte does.
template <int C> inline void SamplePixelScalar(const uint8_t* p, const double* w, uint8_t* out)
{
    for (int ch = 0; ch < C; ++ch) {
        double v = 0.0;
        v += w[0] * p[ch];
        v += w[1] * p[C + ch];
        v += w[2] * p[2 * C + ch];
        v += w[3] * p[3 * C + ch];
        out[ch] = static_cast<uint8_t>(RoundClampByte(v));
    }
}

#if defined(__x86_64__) && defined(__GNUC__)
// The same sample with the channels side by side in one vector of four doubles: every lane
// takes the products and sums of its channel in the scalar order (0 + a is a, up to the sign
// of a zero, which rounds to the same byte), and a value from 0.5 up rounds as
// floor(v + 0.5): below 254.5 the sum is exact, since 0.5 is a multiple of v's last place and
// the sum stays below the next power of two unless v lies in [2^k - 0.5, 2^k), where the sum
// lies in [2^k, 2^k + 0.5) and its floor is 2^k either way.
__attribute__((target("avx2"))) inline __m256d LoadPixelAsDoubles4(const uint8_t* p)
{
    uint32_t bits;
    std::memcpy(&bits, p, 4);
    return _mm256_cvtepi32_pd(_mm_cvtepu8_epi32(_mm_cvtsi32_si128(static_cast<int>(bits))));
}

template <int C>
__attribute__((target("avx2"))) void SampleRowAvx2(const uint8_t* srcLine, const int* ixs, const uint8_t* oks,
                                                   const DepthWeights* const* weights, uint8_t* out, int w)
{
    const __m256d half = _mm256_set1_pd(0.5);
    const __m128i top = _mm_set1_epi32(255);
    for (int x = 0; x < w; ++x) {
        if (!oks[x])
            continue;
        const uint8_t* p = srcLine + (ixs[x] - 1) * C;
        const double* wt = weights[x]->w;
        // Four bytes are read from each source pixel; the fourth is another pixel's or, past
        // the last pixel of the row, is read from the padding the caller guarantees.
        __m256d v = _mm256_mul_pd(_mm256_set1_pd(wt[0]), LoadPixelAsDoubles4(p));
        v = _mm256_add_pd(v, _mm256_mul_pd(_mm256_set1_pd(wt[1]), LoadPixelAsDoubles4(p + C)));
        v = _mm256_add_pd(v, _mm256_mul_pd(_mm256_set1_pd(wt[2]), LoadPixelAsDoubles4(p + 2 * C)));
        v = _mm256_add_pd(v, _mm256_mul_pd(_mm256_set1_pd(wt[3]), LoadPixelAsDoubles4(p + 3 * C)));
        const __m256d low = _mm256_cmp_pd(v, half, _CMP_LT_OQ);
        __m128i r = _mm256_cvttpd_epi32(_mm256_andnot_pd(low, _mm256_add_pd(v, half)));
        r = _mm_min_epi32(_mm_max_epi32(r, _mm_setzero_si128()), top);
        const __m128i bytes = _mm_packus_epi16(_mm_packus_epi32(r, r), _mm_setzero_si128());
        const uint32_t packed = static_cast<uint32_t>(_mm_cvtsi128_si32(bytes));
        std::memcpy(out + 4 * x, &packed, 4);
    }
}
#endif

bool HasAvx2()
{
#if defined(__x86_64__) && defined(__GNUC__)
    static const bool avx2 = __builtin_cpu_supports("avx2");
    return avx2;
#else
    return false;
#endif
}

// The warp of one row over a layout of C bytes and C channels per pixel in the source and the
// view (C = 1, 3 or 4), or through the general sampler and write (C = 0). First every
// source pixel of the row is sampled, then the samples are written in column order.
template <int C> void WarpRowT(const ViewWarpInputs& in, int y, int depthLimit)
{
    const int w = in.width;
    const int h = in.height;
    // The 4 x 4 neighbourhood of a sample in row y needs rows y - 1 .. y + 2.
    if (y < 1 || y > h - 3 || w <= 0)
        return;

    thread_local RowBuffers buffers;
    buffers.Resize(w);
    int* const depths = buffers.depth.data();
    int* const wholes = buffers.whole.data();
    int* const colours = buffers.colour.data();
    uint8_t* const oks = buffers.ok.data();

    // Depths of the row, channel 0, read as the pixel-access functions read them.
    {
        const CPixelAccess depthMap(in.depthMap);
        const int channels = in.depthChannels;
        const unsigned bpp = depthMap.Bpp();
        if (depthMap.Inside(w - 1, y) && IsDirectLayout(bpp, channels)) {
            const uint8_t* line = depthMap.Line(y);
            const int stride = static_cast<int>(bpp / 8);
            for (int x = 0; x < w; ++x)
                depths[x] = line[x * stride];
        } else {
            for (int x = 0; x < w; ++x) {
                int c0 = 0, c1 = 0, c2 = 0, c3 = 0;
                depthMap.GetPixelValues(x, y, c0, c1, c2, c3, channels);
                depths[x] = std::clamp(c0, 0, 255); // pixel access gives bytes
            }
        }
    }

    // The shift depends on the depth alone.
    double shiftOf[256];
    double offsetOf[256]; // k - s, the whole shift less the shift
    int wholeOf[256];
    for (int d = 0; d < 256; ++d) {
        shiftOf[d] = d * in.shift / 255.0 - in.windowShift;
        wholeOf[d] = RoundToInt(shiftOf[d]);
        offsetOf[d] = wholeOf[d] - shiftOf[d];
    }

    // Samples: source column x is read at (k - s) + x, within half a pixel of x.
    if constexpr (C == 0) {
        for (int x = 0; x < w; ++x) {
            const double shift = shiftOf[depths[x]];
            const int k = wholeOf[depths[x]];
            wholes[x] = k;
            int* c = colours + 4 * x;
            oks[x] = SampleCubic(in.source, w, h, (k - shift) + x, static_cast<double>(y), c[0], c[1], c[2], c[3], 255,
                                 in.imageChannels);
        }
    } else {
        const uint8_t* srcLine = CPixelAccess(in.source).Line(y);
        // Weights are computed once per depth and fraction into a pool whose entries stay
        // unchanged for the row; cache[d] is the latest entry of depth d.
        thread_local std::vector<DepthWeights> pool;
        if (pool.size() < static_cast<size_t>(w) + 1)
            pool.resize(static_cast<size_t>(w) + 1);
        const DepthWeights none{-1.0, {0.0, 0.0, 0.0, 0.0}};
        const DepthWeights* cache[256];
        for (const DepthWeights*& e : cache)
            e = &none;
        size_t used = 0;
        // The source column of every sample is kept in colours (unused on this route) and
        // the weights it takes in a row of pointers.
        int* const ixs = colours;
        thread_local std::vector<const DepthWeights*> weightRow;
        if (weightRow.size() < static_cast<size_t>(w))
            weightRow.resize(static_cast<size_t>(w));
        const DepthWeights** const weights = weightRow.data();
        for (int x = 0; x < w; ++x) {
            const int d = depths[x];
            wholes[x] = wholeOf[d];
            const double pos = offsetOf[d] + x;
            const int ix = FloorToInt(pos);
            const bool ok = ix >= 1 && ix <= w - 3;
            oks[x] = ok;
            if (!ok)
                continue;
            const double fraction = pos - ix;
            if (cache[d]->fraction != fraction) {
                DepthWeights& e = pool[used++];
                ColumnWeights(fraction, e.w);
                e.fraction = fraction;
                cache[d] = &e;
            }
            ixs[x] = ix;
            weights[x] = cache[d];
        }
        uint8_t* const samples = buffers.bytes.data();
#if defined(__x86_64__) && defined(__GNUC__)
        // The vector route reads four bytes per source pixel, for C = 3 one byte past the
        // fourth pixel: inside the scan line or the next one, except at the end of the last.
        const bool padded = C == 4 || FreeImage_GetPitch(in.source) > static_cast<unsigned>(w) * C ||
                            y + 1 < static_cast<int>(FreeImage_GetHeight(in.source));
        if (C != 1 && HasAvx2() && padded) {
            SampleRowAvx2<C>(srcLine, ixs, oks, weights, samples, w);
        } else
#endif
        {
            for (int x = 0; x < w; ++x)
                if (oks[x])
                    SamplePixelScalar<C>(srcLine + (ixs[x] - 1) * C, weights[x]->w, samples + 4 * x);
        }
    }

    uint8_t* viewLine = C ? CPixelAccess(in.view).Line(y) : nullptr;
    uint8_t* maskLine = C ? CPixelAccess(in.zMask).Line(y) : nullptr;
    // c holds 4 ints (C = 0) or C bytes.
    auto plot = [&](const auto* c, int tx, int depth) {
        if constexpr (C == 0) {
            PlotWarpedPixel(in, c[0], c[1], c[2], c[3], tx, y, depth);
        } else {
            if (static_cast<unsigned>(tx) >= static_cast<unsigned>(w))
                return;
            uint8_t* m = maskLine + 3 * tx;
            if (!WinsDepthTest(m[0], m[2], depth))
                return;
            uint8_t* v = viewLine + C * tx;
            for (int ch = 0; ch < C; ++ch)
                v[ch] = static_cast<uint8_t>(c[ch]);
            m[0] = 255;
            m[1] = 255;
            m[2] = static_cast<uint8_t>(depth);
        }
    };
    uint8_t* const sampleBytes = buffers.bytes.data();
    auto sampleOf = [&](int x) {
        if constexpr (C == 0)
            return colours + 4 * x;
        else
            return sampleBytes + 4 * x;
    };

    constexpr int kValues = C == 0 ? 4 : C; // NOLINT(bugprone-branch-clone): alike only where C is 4
    if (oks[0])
        plot(sampleOf(0), wholes[0], depths[0]);
    for (int x = 1; x < w; ++x) {
        const int p = x - 1;
        const int kp = wholes[p], kx = wholes[x];
        const int dp = depths[p], dx = depths[x];
        if (std::abs(dx - dp) <= depthLimit && kx != kp && oks[p] && oks[x]) {
            // One surface: stretch it over the columns between the two targets. Its ends take
            // the two samples unchanged (t = 0 and t = 1 give them exactly).
            const auto* cp = sampleOf(p);
            const auto* cx = sampleOf(x);
            const int step = kp < kx ? 1 : -1;
            const int n = std::abs(kx - kp);
            plot(cp, x + kp, dp);
            for (int m = 1; m < n; ++m) {
                const double t = static_cast<double>(m) / n;
                int c[4] = {0, 0, 0, 0};
                for (int ch = 0; ch < kValues; ++ch)
                    c[ch] = RoundHalfUpClampByte(cp[ch] - t * (cp[ch] - cx[ch]));
                const int depth = FloorToInt(dp - t * (dp - dx) + 0.5);
                plot(c, x + kp + m * step, depth);
            }
            plot(cx, x + kx, dx);
        } else if (oks[x]) {
            plot(sampleOf(x), x + kx, dx);
        }
    }
}

// True when the warp can run over scan lines: the layouts of C bytes and C channels per pixel,
// a 24-bit z-mask, every bitmap covering the working area.
bool IsDirectViewWarp(const ViewWarpInputs& in)
{
    const CPixelAccess source(in.source), view(in.view), mask(in.zMask);
    const int channels = in.imageChannels;
    const unsigned bpp = static_cast<unsigned>(channels) * 8;
    const int w = in.width, h = in.height;
    return IsDirectLayout(bpp, channels) && source.Bpp() == bpp && view.Bpp() == bpp && mask.Bpp() == 24 && w > 0 &&
           source.Inside(w - 1, h - 1) && view.Inside(w - 1, h - 1) && mask.Inside(w - 1, h - 1);
}

void WarpViewRowRoute(const ViewWarpInputs& in, bool direct, int y, int depthLimit)
{
    if (!direct)
        WarpRowT<0>(in, y, depthLimit);
    else if (in.imageChannels == 3)
        WarpRowT<3>(in, y, depthLimit);
    else if (in.imageChannels == 4)
        WarpRowT<4>(in, y, depthLimit);
    else
        WarpRowT<1>(in, y, depthLimit);
}

} // namespace

bool SampleCubic(FIBITMAP* bitmap, int width, int height, double x, double y, int& c0, int& c1, int& c2, int& c3,
                 int defaultValue, int channels)
{
    c0 = c1 = c2 = c3 = defaultValue;
    const int w = width;
    const int h = height;
    // Positions far outside the working area (or not numbers) cannot sample; the test also keeps
    // the conversions below inside the int range.
    if (!(x >= -4.0 && x < w + 4.0 && y >= -4.0 && y < h + 4.0))
        return false;
    const int ix = FloorToInt(x);
    const int iy = FloorToInt(y);
    const double fx = x - ix;
    const double fy = y - iy;

    const CPixelAccess image(bitmap);
    int values[4][4][4];
    for (int i = 0; i < 4; ++i) {
        const int col = ix - 1 + i;
        for (int j = 0; j < 4; ++j) {
            const int row = iy - 1 + j;
            if (col < 0 || col >= w || row < 0 || row >= h)
                return false;
            int* v = values[i][j];
            v[0] = v[1] = v[2] = v[3] = 0;
            image.GetPixelValues(col, row, v[0], v[1], v[2], v[3], channels);
        }
    }

    double wx[4], wy[4];
    ColumnWeights(fx, wx);
    ColumnWeights(fy, wy);
    int out[4] = {defaultValue, defaultValue, defaultValue, defaultValue};
    const int n = std::clamp(channels, 0, 4);
    for (int k = 0; k < n; ++k) {
        // Columns first, then across: with fy = 0 each column sum is exactly its middle value.
        double v = 0.0;
        for (int i = 0; i < 4; ++i) {
            double column = 0.0;
            for (int j = 0; j < 4; ++j)
                column += wy[j] * values[i][j][k];
            v += wx[i] * column;
        }
        out[k] = std::clamp(RoundToInt(v), 0, 255);
    }
    c0 = out[0];
    c1 = out[1];
    c2 = out[2];
    c3 = out[3];
    return true;
}

void PlotWarpedPixel(const ViewWarpInputs& in, int c0, int c1, int c2, int c3, int x, int y, int depth)
{
    if (x < 0 || x >= in.width)
        return;
    const CPixelAccess mask(in.zMask);
    int m0 = 0, m1 = 0, m2 = 0, m3 = 0;
    mask.GetPixelValues(x, y, m0, m1, m2, m3, 3);
    if (!WinsDepthTest(m0, m2, depth))
        return;
    CPixelAccess(in.view).SetPixelValues(x, y, c0, c1, c2, c3, in.imageChannels);
    mask.SetPixelValues(x, y, 255, 255, depth, 0, 3);
}

void ClearZMaskRow(FIBITMAP* zMask, int width, int y)
{
    const CPixelAccess mask(zMask);
    const int w = width;
    if (w <= 0 || !mask.Inside(0, y))
        return;
    if (mask.Bpp() == 24 && mask.Inside(w - 1, y)) {
        std::memset(mask.Line(y), 0, static_cast<size_t>(w) * 3);
        return;
    }
    for (int x = 0; x < w; ++x)
        mask.SetPixelValues(x, y, 0, 0, 0, 0, 3);
}

void WarpViewRow(const ViewWarpInputs& in, int y, int depthLimit)
{
    WarpViewRowRoute(in, IsDirectViewWarp(in), y, depthLimit);
}

void WarpView(const ViewWarpInputs& in, int depthLimit, bool fillGaps)
{
    const bool direct = IsDirectViewWarp(in);
    ParallelFor(0, in.height, [&](int y) { ClearZMaskRow(in.zMask, in.width, y); });
    ParallelFor(0, in.height, [&](int y) { WarpViewRowRoute(in, direct, y, depthLimit); });
    if (fillGaps)
        FillGapsQuick(in.view, in.zMask, in.width, in.height, in.imageChannels);
}

void CopyBorderRows(FIBITMAP* view, int width, int height, int channels)
{
    const CPixelAccess out(view);
    const int w = width, h = height;
    // Whole scan lines where the pixel functions would move the same bytes; the rows are copied
    // in the order the columns would be.
    const bool lines = h >= 3 && w > 0 && IsDirectLayout(out.Bpp(), channels) && out.Inside(w - 1, h - 1);
    if (lines) {
        const size_t bytes = static_cast<size_t>(w) * static_cast<size_t>(channels);
        std::memmove(out.Line(0), out.Line(1), bytes);
        std::memmove(out.Line(h - 2), out.Line(h - 3), bytes);
        std::memmove(out.Line(h - 1), out.Line(h - 3), bytes);
        return;
    }
    auto copyPixel = [&](int x, int from, int to) {
        int c0 = 0, c1 = 0, c2 = 0, c3 = 0;
        out.GetPixelValues(x, from, c0, c1, c2, c3, channels);
        out.SetPixelValues(x, to, c0, c1, c2, c3, channels);
    };
    for (int x = 0; x < w; ++x) {
        copyPixel(x, 1, 0);
        copyPixel(x, h - 3, h - 2);
        copyPixel(x, h - 3, h - 1);
    }
}

// The dialog's members over its working fields.

namespace {

ViewWarpInputs WorkingFields(const CVoxtrelDlg& dlg)
{
    ViewWarpInputs in;
    in.source = dlg.m_pSourceBitmap;
    in.depthMap = dlg.m_pDepthBitmap;
    in.view = dlg.m_pViewBitmap;
    in.zMask = dlg.m_pViewZMask;
    in.width = dlg.m_nWorkWidth;
    in.height = dlg.m_nWorkHeight;
    in.imageChannels = g_nImageChannels;
    in.depthChannels = g_nDepthChannels;
    in.shift = dlg.m_dShift;
    in.windowShift = dlg.m_dWindowShift;
    return in;
}

} // namespace

bool CVoxtrelDlg::SampleBicubic(FIBITMAP* bitmap, double x, double y, int& c0, int& c1, int& c2, int& c3,
                                int defaultValue, int channels)
{
    return SampleCubic(bitmap, m_nWorkWidth, m_nWorkHeight, x, y, c0, c1, c2, c3, defaultValue, channels);
}

void CVoxtrelDlg::PlotViewPixel(int c0, int c1, int c2, int c3, int x, int y, int depth)
{
    PlotWarpedPixel(WorkingFields(*this), c0, c1, c2, c3, x, y, depth);
}

void CVoxtrelDlg::ClearMaskRow(int y)
{
    ClearZMaskRow(m_pViewZMask, m_nWorkWidth, y);
}

void CVoxtrelDlg::WarpRow(int y, int depthLimit)
{
    WarpViewRow(WorkingFields(*this), y, depthLimit);
}

void CVoxtrelDlg::FillGapsQuickRow(int y, int channels)
{
    FillGapsQuickInRow(m_pViewBitmap, m_pViewZMask, m_nWorkWidth, y, channels);
}

void CVoxtrelDlg::FillGapsRows(int channels)
{
    FillGapsQuick(m_pViewBitmap, m_pViewZMask, m_nWorkWidth, m_nWorkHeight, channels);
}
