// The one-view warp: cubic sampling, the depth-tested write, mask clearing, the forward warp of
// one row and of a whole view, the border rows.
//
// The row warp runs over scan-line pointers for the usual layouts (8-bit grey, 24-bit and
// 32-bit colour with as many channels as bytes); any other layout takes the same steps through
// SampleCubic and PlotWarpedPixel. Both routes give the same bytes: the warp samples whole rows
// only (fy = 0), where the row weights are exactly 0, 1, 0, 0 and the column sums of the general
// sampler reduce to the middle row's values without rounding.
//
// A row is worked in stages: its samples (eight columns at a time with AVX-512 where the
// processor has it, in WarpSamplerAvx512.cpp; else one at a time with AVX2 or scalar code; all
// with the same operations in the same order), then the writes in column order. The whole view
// (WarpView) takes each row through warp, quick fill and store in one step, over a z-mask of
// that row alone, since the warp of row y writes and the fill of row y reads only row y; the
// row functions (and the dialog's warp members over them) keep the passes over the 24-bit z-mask
// bitmap.
#include "engine/WarpKernels.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <type_traits>
#include <vector>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

#include "common/Bitmap.h"
#include "common/PixelAccess.h"
#include "common/Vocabulary.h"
#include "engine/WarpSamplerAvx512.h"
#include "filters/GapFillers.h"
#include "filters/QuickFillWalk.h"
#include "platform/Parallel.h"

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

// The shift of every depth: s = d * shift / 255 - windowShift, its whole part k (rounded half
// away from zero) and k - s, the offset of the sample position from the source column.
struct ShiftTables
{
    double offset[256];
    int whole[256];
};

void MakeShiftTables(const ViewWarpInputs& in, ShiftTables& t)
{
    for (int d = 0; d < 256; ++d) {
        const double shift = d * in.shift / 255.0 - in.windowShift;
        t.whole[d] = RoundToInt(shift);
        t.offset[d] = t.whole[d] - shift;
    }
}

// The weights last computed for one depth, with the fraction they belong to. The fraction of
// a depth's sample position is (k - s) + x less its floor: the sum is rounded to the precision
// of x's binary order of magnitude, so within a row a depth sees only a few fractions, and
// equal fractions give equal weights.
struct DepthWeights
{
    double fraction;
    double w[4];
};

// The vector sampler's block of columns; the row buffers have room for one more block past the
// last column.
constexpr int kBlock = kWarpBlock;

// Per-row working storage, kept per thread so that rows do not allocate.
struct RowBuffers
{
    std::vector<uint8_t> depth;    // channel 0 of the depth row
    std::vector<uint8_t> ok;       // 1 where the column's sample succeeded
    std::vector<uint32_t> sample;  // the sample's C bytes, first in the slot (direct layouts)
    std::vector<int> colour;       // 4 values per column (other layouts)
    std::vector<int> sourceColumn; // floor of the sample position (scalar sampler)
    std::vector<const DepthWeights*> weight;
    std::vector<DepthWeights> pool; // weights by depth and fraction (scalar sampler)
    std::vector<uint8_t> source;    // the source row with 2 columns before it (vector sampler)
    std::vector<uint16_t> zDepth;   // the row's own z-mask: 0 unwritten, else the depth + 1
    std::vector<uint32_t> out;      // the row's own view pixels, first C bytes of each slot
    std::vector<uint8_t> uniform;   // per block of kBlock columns (MarkUniformBlocks)
    std::vector<uint8_t> packed;    // the row's own view pixels in the view's layout
    void Resize(int w)
    {
        const size_t n = static_cast<size_t>(w) + kBlock;
        if (depth.size() < n) {
            depth.assign(n, 0);
            ok.resize(n);
            sample.resize(n);
            colour.resize(4 * n);
            sourceColumn.resize(n);
            weight.resize(n);
            pool.resize(n);
            source.assign(4 * (n + 4) + 128, 0);
            zDepth.resize(n);
            out.resize(n + 16); // the vector store reads 16 slots at a time
            uniform.resize(n / kBlock + 1);
            packed.resize(4 * n + 64);
        }
    }
};

RowBuffers& ThreadRowBuffers(int w)
{
    thread_local RowBuffers buffers;
    buffers.Resize(w);
    return buffers;
}

// Channel 0 of depth row y, columns 0..w - 1, read as the pixel-access functions read it.
void ReadDepthRow(const ViewWarpInputs& in, int y, uint8_t* depths)
{
    const int w = in.width;
    const CPixelAccess depthMap(in.depthMap);
    const int channels = in.depthChannels;
    const unsigned bpp = depthMap.Bpp();
    if (depthMap.Inside(w - 1, y) && IsDirectLayout(bpp, channels)) {
        const uint8_t* line = depthMap.Line(y);
        const int stride = static_cast<int>(bpp / 8);
        if (stride == 1) {
            std::memcpy(depths, line, static_cast<size_t>(w));
        } else {
            for (int x = 0; x < w; ++x)
                depths[x] = line[x * stride];
        }
        return;
    }
    for (int x = 0; x < w; ++x) {
        int c0 = 0, c1 = 0, c2 = 0, c3 = 0;
        depthMap.GetPixelValues(x, y, c0, c1, c2, c3, channels);
        depths[x] = static_cast<uint8_t>(std::clamp(c0, 0, 255)); // pixel access gives bytes
    }
}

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

#if VOXTREL_WARP_X86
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
#if VOXTREL_WARP_X86
    static const bool avx2 = __builtin_cpu_supports("avx2");
    return avx2;
#else
    return false;
#endif
}

bool HasAvx512()
{
#if VOXTREL_WARP_X86
    static const bool avx512 = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
                               __builtin_cpu_supports("avx512dq") && __builtin_cpu_supports("avx512vl") &&
                               __builtin_cpu_supports("avx512vbmi");
    return avx512;
#else
    return false;
#endif
}

// The sampler a request comes to on this processor.
EWarpSampler Available(EWarpSampler wanted)
{
    if (wanted == EWarpSampler::Automatic || (wanted == EWarpSampler::Avx512 && !HasAvx512()))
        wanted = HasAvx512() ? EWarpSampler::Avx512 : EWarpSampler::Avx2;
    if (wanted == EWarpSampler::Avx2 && !HasAvx2())
        wanted = EWarpSampler::Scalar;
    return wanted;
}

// uniform[i] = 1 for a block of kBlock columns from x0 = i * kBlock where every sample succeeded
// and every column has the whole shift of column x0 - 1 (of column x0 itself for x0 = 0): the
// warp writes such a block as it is, one column after another, no stretch between them.
void MarkUniformBlocks(int w, const uint8_t* depths, const uint8_t* oks, const int* wholeOf, uint8_t* uniform)
{
    for (int x0 = 0; x0 + kBlock <= w; x0 += kBlock) {
        const int k = wholeOf[depths[x0]];
        bool same = x0 == 0 || wholeOf[depths[x0 - 1]] == k;
        for (int x = x0; x < x0 + kBlock; ++x)
            same = same && oks[x] && wholeOf[depths[x]] == k;
        uniform[x0 / kBlock] = same;
    }
}

// Samples of source row y at every column of the working area over a layout of C bytes and C
// channels per pixel (C = 1, 3 or 4): b.ok, and where it is 1 the sample's bytes in b.sample;
// b.uniform as MarkUniformBlocks gives it. b.depth holds the depths of the row.
template <int C>
void SampleDirectRow(const ViewWarpInputs& in, int y, const ShiftTables& t, EWarpSampler sampler, RowBuffers& b)
{
    const int w = in.width;
    const uint8_t* srcLine = CPixelAccess(in.source).Line(y);
    const uint8_t* const depths = b.depth.data();
    uint8_t* const oks = b.ok.data();
    uint8_t* const samples = reinterpret_cast<uint8_t*>(b.sample.data());
#if VOXTREL_WARP_X86
    if (sampler == EWarpSampler::Avx512) {
        uint8_t* source = b.source.data();
        const size_t bytes = static_cast<size_t>(w) * C;
        std::memset(source, 0, 2 * C);
        std::memcpy(source + 2 * C, srcLine, bytes);
        std::memset(source + 2 * C + bytes, 0, 4 * C + 64); // what the last block reads past the row
        const WarpSamplingConstants constants{.width = in.width,
                                              .shift = in.shift,
                                              .windowShift = in.windowShift,
                                              .a = g_dCubicA,
                                              .aPlus2 = g_dCubicAPlus2,
                                              .aPlus3 = g_dCubicAPlus3,
                                              .a5 = g_dCubic5A,
                                              .a8 = g_dCubic8A,
                                              .a4 = g_dCubic4A};
        SampleWarpRowAvx512<C>(constants, source, depths, oks, b.sample.data(), b.uniform.data());
        return;
    }
#endif
    // Weights are computed once per depth and fraction into a pool whose entries stay
    // unchanged for the row; cache[d] is the latest entry of depth d.
    const DepthWeights none{-1.0, {0.0, 0.0, 0.0, 0.0}};
    const DepthWeights* cache[256];
    for (const DepthWeights*& e : cache)
        e = &none;
    size_t used = 0;
    int* const ixs = b.sourceColumn.data();
    const DepthWeights** const weights = b.weight.data();
    for (int x = 0; x < w; ++x) {
        const int d = depths[x];
        const double pos = t.offset[d] + x;
        const int ix = FloorToInt(pos);
        const bool ok = ix >= 1 && ix <= w - 3;
        oks[x] = ok;
        if (!ok)
            continue;
        const double fraction = pos - ix;
        if (cache[d]->fraction != fraction) {
            DepthWeights& e = b.pool[used++];
            ColumnWeights(fraction, e.w);
            e.fraction = fraction;
            cache[d] = &e;
        }
        ixs[x] = ix;
        weights[x] = cache[d];
    }
#if VOXTREL_WARP_X86
    // The vector route reads four bytes per source pixel, for C = 3 one byte past the
    // fourth pixel: inside the scan line or the next one, except at the end of the last.
    const bool padded = C == 4 || FreeImage_GetPitch(in.source) > static_cast<unsigned>(w) * C ||
                        y + 1 < static_cast<int>(FreeImage_GetHeight(in.source));
    if (C != 1 && sampler == EWarpSampler::Avx2 && padded) {
        SampleRowAvx2<C>(srcLine, ixs, oks, weights, samples, w);
        MarkUniformBlocks(w, depths, oks, t.whole, b.uniform.data());
        return;
    }
#endif
    for (int x = 0; x < w; ++x)
        if (oks[x])
            SamplePixelScalar<C>(srcLine + (ixs[x] - 1) * C, weights[x]->w, samples + 4 * x);
    MarkUniformBlocks(w, depths, oks, t.whole, b.uniform.data());
}

// The writes of column x of a row, which follow those of columns 0..x - 1, as plot(values, target
// column, depth): values are kValues channel values of type V. A pair of neighbours within
// depthLimit of each other whose whole shifts differ is stretched as one surface over the columns
// between their targets.
template <int kValues, class SampleOf, class Plot>
inline void PlotColumn(int x, const uint8_t* depths, const uint8_t* oks, const int* wholeOf, int depthLimit,
                       SampleOf sampleOf, Plot plot)
{
    using V = std::remove_cv_t<std::remove_pointer_t<decltype(sampleOf(0))>>;
    const int dx = depths[x];
    const int kx = wholeOf[dx];
    if (x == 0) {
        if (oks[0])
            plot(sampleOf(0), kx, dx);
        return;
    }
    const int p = x - 1;
    const int dp = depths[p];
    const int kp = wholeOf[dp];
    if (std::abs(dx - dp) <= depthLimit && kx != kp && oks[p] && oks[x]) {
        // One surface: stretch it over the columns between the two targets. Its ends take
        // the two samples unchanged (t = 0 and t = 1 give them exactly).
        const V* cp = sampleOf(p);
        const V* cx = sampleOf(x);
        const int step = kp < kx ? 1 : -1;
        const int n = std::abs(kx - kp);
        plot(cp, x + kp, dp);
        for (int m = 1; m < n; ++m) {
            const double t = static_cast<double>(m) / n;
            V c[4] = {0, 0, 0, 0};
            for (int ch = 0; ch < kValues; ++ch)
                c[ch] = static_cast<V>(RoundHalfUpClampByte(cp[ch] - t * (cp[ch] - cx[ch])));
            const int depth = FloorToInt(dp - t * (dp - dx) + 0.5);
            plot(c, x + kp + m * step, depth);
        }
        plot(cx, x + kx, dx);
    } else if (oks[x]) {
        plot(sampleOf(x), x + kx, dx);
    }
}

template <int kValues, class SampleOf, class Plot>
void PlotRow(int w, const uint8_t* depths, const uint8_t* oks, const int* wholeOf, int depthLimit, SampleOf sampleOf,
             Plot plot)
{
    for (int x = 0; x < w; ++x)
        PlotColumn<kValues>(x, depths, oks, wholeOf, depthLimit, sampleOf, plot);
}

// The warp of row y into the view and the 24-bit z-mask, over a layout of C bytes and C channels
// per pixel in the source and the view (C = 1, 3 or 4), or through the general sampler and
// write (C = 0).
template <int C>
void WarpRowT(const ViewWarpInputs& in, const ShiftTables& t, int y, int depthLimit, EWarpSampler sampler)
{
    const int w = in.width;
    const int h = in.height;
    // The 4 x 4 neighbourhood of a sample in row y needs rows y - 1 .. y + 2.
    if (y < 1 || y > h - 3 || w <= 0)
        return;
    RowBuffers& b = ThreadRowBuffers(w);
    ReadDepthRow(in, y, b.depth.data());
    if constexpr (C == 0) {
        int* const colours = b.colour.data();
        for (int x = 0; x < w; ++x) {
            const int d = b.depth[static_cast<size_t>(x)];
            int* c = colours + 4 * x;
            b.ok[static_cast<size_t>(x)] = SampleCubic(in.source, w, h, t.offset[d] + x, static_cast<double>(y), c[0],
                                                       c[1], c[2], c[3], 255, in.imageChannels);
        }
        PlotRow<4>(
            w, b.depth.data(), b.ok.data(), t.whole, depthLimit, [&](int x) { return colours + 4 * x; },
            [&](const int* c, int tx, int depth) { PlotWarpedPixel(in, c[0], c[1], c[2], c[3], tx, y, depth); });
    } else {
        SampleDirectRow<C>(in, y, t, sampler, b);
        const uint8_t* samples = reinterpret_cast<const uint8_t*>(b.sample.data());
        uint8_t* viewLine = CPixelAccess(in.view).Line(y);
        uint8_t* maskLine = CPixelAccess(in.zMask).Line(y);
        PlotRow<C>(
            w, b.depth.data(), b.ok.data(), t.whole, depthLimit, [&](int x) { return samples + 4 * x; },
            [&](const uint8_t* c, int tx, int depth) {
                if (static_cast<unsigned>(tx) >= static_cast<unsigned>(w))
                    return;
                uint8_t* m = maskLine + 3 * tx;
                if (!WinsDepthTest(m[0], m[2], depth))
                    return;
                std::memcpy(viewLine + C * tx, c, C);
                m[0] = 255;
                m[1] = 255;
                m[2] = static_cast<uint8_t>(depth);
            });
    }
}

// The first column at or after from whose z-mask entry is (or is not) 0, or w.
template <bool kWritten> int NextInRow(const uint16_t* zDepth, int w, int from)
{
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    while (from + 8 <= w) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(zDepth + from));
        unsigned bits = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi16(v, zero)));
        if (kWritten)
            bits ^= 0xFFFFu;
        if (bits != 0)
            return from + std::countr_zero(bits) / 2;
        from += 8;
    }
#endif
    while (from < w && (zDepth[from] != 0) != kWritten)
        ++from;
    return from;
}

// Asks for the cache lines of n bytes from p ahead of their use (a hint only).
inline void PrefetchBytes(const uint8_t* p, size_t n)
{
#if defined(__GNUC__)
    for (size_t i = 0; i < n; i += 64)
        __builtin_prefetch(p + i);
#else
    (void)p;
    (void)n;
#endif
}

// z[i] = depths[i] + 1 for the kBlock columns of a block.
inline void StoreDepthsPlusOne(const uint8_t* depths, uint16_t* z)
{
#if defined(__SSE2__)
    static_assert(kBlock == 8);
    const __m128i bytes = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(depths));
    const __m128i wide = _mm_unpacklo_epi8(bytes, _mm_setzero_si128());
    _mm_storeu_si128(reinterpret_cast<__m128i*>(z), _mm_add_epi16(wide, _mm_set1_epi16(1)));
#else
    for (int i = 0; i < kBlock; ++i)
        z[i] = static_cast<uint16_t>(depths[i] + 1);
#endif
}

// The whole step of row y when the view and the source have a layout of C bytes and C channels
// per pixel: the warp into the row's own pixels and z-mask, then the quick fill, then the row
// into the view. The view row changes only where the warp wrote or, with fillGaps, where the
// fill did (every column, when anything was written).
template <int C>
void WarpFillRow(const ViewWarpInputs& in, const ShiftTables& t, int y, int depthLimit, bool fillGaps,
                 EWarpSampler sampler)
{
    const int w = in.width;
    RowBuffers& b = ThreadRowBuffers(w);
    // The next row is usually this thread's next: its source and depths are asked for now, so
    // that they arrive while this row is worked on.
    if (y + 1 < in.height - 2) {
        PrefetchBytes(CPixelAccess(in.source).Line(y + 1), static_cast<size_t>(w) * C);
        const CPixelAccess depthMap(in.depthMap);
        if (depthMap.Inside(w - 1, y + 1))
            PrefetchBytes(depthMap.Line(y + 1), static_cast<size_t>(w) * (depthMap.Bpp() / 8));
    }
    ReadDepthRow(in, y, b.depth.data());
    SampleDirectRow<C>(in, y, t, sampler, b);
    uint16_t* const zDepth = b.zDepth.data();
    uint32_t* const out = b.out.data();
    std::memset(zDepth, 0, static_cast<size_t>(w) * sizeof(uint16_t));
    const uint8_t* const depths = b.depth.data();
    const uint8_t* const oks = b.ok.data();
    const uint8_t* samples = reinterpret_cast<const uint8_t*>(b.sample.data());
    auto sampleOf = [&](int x) { return samples + 4 * x; };
    int lastWritten = -1; // every column after it is unwritten
    auto plot = [&](const uint8_t* c, int tx, int depth) {
        // The depth test: zDepth[tx] is 0 or the stored depth + 1.
        if (static_cast<unsigned>(tx) >= static_cast<unsigned>(w) || depth < zDepth[tx])
            return;
        zDepth[tx] = static_cast<uint16_t>(depth + 1);
        std::memcpy(out + tx, c, 4);
        lastWritten = std::max(lastWritten, tx);
    };
    for (int x0 = 0; x0 < w; x0 += kBlock) {
        const int end = std::min(x0 + kBlock, w);
        if (end == x0 + kBlock && b.uniform[static_cast<size_t>(x0 / kBlock)]) {
            // A uniform block that lands after every written column, inside the row: each of
            // its writes finds its column unwritten.
            const int target = x0 + t.whole[depths[x0]];
            if (target > lastWritten && target + kBlock <= w) {
                std::memcpy(out + target, b.sample.data() + x0, kBlock * sizeof(uint32_t));
                StoreDepthsPlusOne(depths + x0, zDepth + target);
                lastWritten = target + kBlock - 1;
                continue;
            }
        }
        for (int x = x0; x < end; ++x)
            PlotColumn<C>(x, depths, oks, t.whole, depthLimit, sampleOf, plot);
    }

    uint8_t* const line = CPixelAccess(in.view).Line(y);
    if (!fillGaps) {
        for (int x = NextInRow<true>(zDepth, w, 0); x < w; x = NextInRow<true>(zDepth, w, x + 1))
            std::memcpy(line + C * x, out + x, C);
        return;
    }
    const bool written = WalkQuickFill(
        w, [&](int from) { return NextInRow<true>(zDepth, w, from); },
        [&](int from) { return NextInRow<false>(zDepth, w, from); }, [&](int x) { return zDepth[x]; },
        [&](int from, int first, int last) { std::fill(out + first, out + last + 1, out[from]); });
    if (!written)
        return;
#if VOXTREL_WARP_X86
    if (sampler == EWarpSampler::Avx512) {
        StoreWarpSlotsAvx512<C>(out, line, w, b.packed.data());
        return;
    }
#endif
    if constexpr (C == 4) {
        std::memcpy(line, out, static_cast<size_t>(w) * 4);
    } else {
        for (int x = 0; x < w; ++x)
            std::memcpy(line + C * x, out + x, C);
    }
}

// True when source and view have a layout of C bytes and C channels per pixel (C = 1, 3 or 4)
// and cover the working area.
bool IsDirectImageWarp(const ViewWarpInputs& in)
{
    const CPixelAccess source(in.source), view(in.view);
    const int channels = in.imageChannels;
    const unsigned bpp = static_cast<unsigned>(channels) * 8;
    const int w = in.width, h = in.height;
    return IsDirectLayout(bpp, channels) && source.Bpp() == bpp && view.Bpp() == bpp && w > 0 &&
           source.Inside(w - 1, h - 1) && view.Inside(w - 1, h - 1);
}

// Also the z-mask a 24-bit bitmap that covers the working area.
bool IsDirectViewWarp(const ViewWarpInputs& in)
{
    const CPixelAccess mask(in.zMask);
    return IsDirectImageWarp(in) && mask.Bpp() == 24 && mask.Inside(in.width - 1, in.height - 1);
}

void WarpViewRowRoute(const ViewWarpInputs& in, const ShiftTables& t, bool direct, int y, int depthLimit,
                      EWarpSampler sampler)
{
    if (!direct)
        WarpRowT<0>(in, t, y, depthLimit, sampler);
    else if (in.imageChannels == 3)
        WarpRowT<3>(in, t, y, depthLimit, sampler);
    else if (in.imageChannels == 4)
        WarpRowT<4>(in, t, y, depthLimit, sampler);
    else
        WarpRowT<1>(in, t, y, depthLimit, sampler);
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
    ShiftTables t;
    MakeShiftTables(in, t);
    WarpViewRowRoute(in, t, IsDirectViewWarp(in), y, depthLimit, Available(EWarpSampler::Automatic));
}

bool WarpView(const ViewWarpInputs& in, int depthLimit, bool fillGaps)
{
    return WarpViewWithSampler(in, depthLimit, fillGaps, EWarpSampler::Automatic);
}

bool WarpViewWithSampler(const ViewWarpInputs& in, int depthLimit, bool fillGaps, EWarpSampler wanted)
{
    const EWarpSampler sampler = Available(wanted);
    ShiftTables t;
    MakeShiftTables(in, t);
    if (IsDirectImageWarp(in)) {
        // Rows 0, h - 2 and h - 1 never sample, so the warp writes nothing there, and the fill
        // leaves a row without written pixels alone.
        ParallelFor(1, in.height - 2, [&](int y) {
            if (in.imageChannels == 3)
                WarpFillRow<3>(in, t, y, depthLimit, fillGaps, sampler);
            else if (in.imageChannels == 4)
                WarpFillRow<4>(in, t, y, depthLimit, fillGaps, sampler);
            else
                WarpFillRow<1>(in, t, y, depthLimit, fillGaps, sampler);
        });
        return true;
    }
    // Any other layout through the z-mask bitmap, the caller's or one of its own.
    BitmapPtr ownMask;
    ViewWarpInputs passes = in;
    if (!passes.zMask) {
        ownMask.reset(FreeImage_Allocate(std::max(in.width, 1), std::max(in.height, 1), 24));
        if (!ownMask)
            return false;
        passes.zMask = ownMask.get();
    }
    ParallelFor(0, passes.height, [&](int y) { ClearZMaskRow(passes.zMask, passes.width, y); });
    ParallelFor(0, passes.height, [&](int y) { WarpRowT<0>(passes, t, y, depthLimit, sampler); });
    if (fillGaps)
        FillGapsQuick(passes.view, passes.zMask, passes.width, passes.height, passes.imageChannels);
    return true;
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
