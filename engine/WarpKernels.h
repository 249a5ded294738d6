// The cubic-convolution kernel and the rounding helpers shared by the one-view warp and the band
// warp of the layered path, and the one-view warp itself as free functions over its bitmaps.
// The main dialog's warp members (SampleBicubic, PlotViewPixel, ClearMaskRow, WarpRow, in
// ui/ViewBuilding.cpp) call these with its working fields.
#pragma once
#include <FreeImage.h>

#include <algorithm>
#include <cmath>

// The cubic kernel's coefficient: a = -1 sharpens a little more than the common -0.5.
extern const double g_dCubicA;      // a
extern const double g_dCubicAPlus2; // a + 2
extern const double g_dCubicAPlus3; // a + 3
extern const double g_dCubic5A;     // 5a
extern const double g_dCubic8A;     // 8a
extern const double g_dCubic4A;     // 4a

// Weight of a pixel centre at distance t >= 0 from the sample position; 0 beyond 2. Every
// sampler evaluates it through this one function or through ColumnWeights, which gives the
// same bits, so equal distances give equal weights.
inline double CubicWeight(double t)
{
    if (t <= 1.0)
        return g_dCubicAPlus2 * t * t * t - g_dCubicAPlus3 * t * t + 1.0;
    if (t <= 2.0)
        return g_dCubicA * t * t * t - g_dCubic5A * t * t + g_dCubic8A * t - g_dCubic4A;
    return 0.0;
}

// The four column weights CubicWeight(|i - 1 - f|), i = 0..3, of a fractional offset f in
// [0, 1), without its branches: the distances 1 + f and 2 - f lie in [1, 2], where the outer
// polynomial applies (at exactly 1 both polynomials give 0), f and 1 - f in [0, 1].
inline void ColumnWeights(double f, double w[4])
{
    auto inner = [](double t) { return g_dCubicAPlus2 * t * t * t - g_dCubicAPlus3 * t * t + 1.0; };
    auto outer = [](double t) { return g_dCubicA * t * t * t - g_dCubic5A * t * t + g_dCubic8A * t - g_dCubic4A; };
    w[0] = outer(std::fabs(-1.0 - f));
    w[1] = inner(std::fabs(0.0 - f));
    w[2] = inner(std::fabs(1.0 - f));
    w[3] = outer(std::fabs(2.0 - f));
}

// floor() as an int for values well inside the int range; exact, and cheaper than the library
// call on baseline x86-64.
inline int FloorToInt(double v)
{
    int i = static_cast<int>(v);
    if (i > v)
        --i;
    return i;
}

// std::clamp(RoundToInt(v), 0, 255) (half away from zero) without the library call: below 0.5
// and from 254.5 on the result is a bound; in between v - i is v's exact fraction, as
// RoundToInt takes it.
inline int RoundClampByte(double v)
{
    if (v < 0.5)
        return 0;
    if (v >= 254.5)
        return 255;
    const int i = static_cast<int>(v);
    return i + (v - i >= 0.5 ? 1 : 0);
}

// Neighbours whose depths differ by at most this much are stretched as one surface by the warp.
constexpr int kInterpolationDepthLimit = 3;

// What the one-view warp reads and writes. The view has the source's layout; the z-mask is
// 24-bit: channel 0 is 255 where a pixel was written, channel 2 the depth of the pixel that won.
// Channel 0 of the depth map is the depth. width x height is the working area.
struct ViewWarpInputs
{
    FIBITMAP* source = nullptr;
    FIBITMAP* depthMap = nullptr;
    FIBITMAP* view = nullptr;
    FIBITMAP* zMask = nullptr;
    int width = 0;
    int height = 0;
    int imageChannels = 3;
    int depthChannels = 1;
    double shift = 0.0;       // of depth 255, in pixels
    double windowShift = 0.0; // subtracted from every depth's shift
};

// Cubic-convolution sample of bitmap at (x, y); all four outputs hold defaultValue and the
// result is false when the 4 x 4 neighbourhood leaves the area width x height.
bool SampleCubic(FIBITMAP* bitmap, int width, int height, double x, double y, int& c0, int& c1, int& c2, int& c3,
                 int defaultValue, int channels);
// Depth-tested write of one pixel into in.view and in.zMask; ties keep the earlier write.
void PlotWarpedPixel(const ViewWarpInputs& in, int c0, int c1, int c2, int c3, int x, int y, int depth);
// Row y of the z-mask, columns 0..width - 1, back to "nothing written".
void ClearZMaskRow(FIBITMAP* zMask, int width, int y);
// The forward warp of source row y into the view (rows 1 .. height - 3 only: the 4 x 4
// neighbourhood needs rows y - 1 .. y + 2). Neighbours whose depths differ by at most
// depthLimit are stretched as one surface. Writes only row y.
void WarpViewRow(const ViewWarpInputs& in, int y, int depthLimit);
// The whole view in parallel over rows, with the bytes of the row passes over the z-mask
// (ClearZMaskRow and WarpViewRow for every row, then, with fillGaps, FillGapsQuick). Where source
// and view have 1, 3 or 4 channels of one byte each, every row is warped and filled in one step
// over a z-mask row of its own: in.zMask is not used and may be null. Any other layout takes the
// passes over in.zMask or, when that is null, over a mask of its own; false when that mask cannot
// be allocated (nothing is changed then).
bool WarpView(const ViewWarpInputs& in, int depthLimit, bool fillGaps);
// The samplers of the row warp; each gives the same bytes. Automatic takes the best this
// processor has; one it lacks gives way to the next (AVX-512, AVX2, scalar).
enum class EWarpSampler
{
    Automatic,
    Avx512,
    Avx2,
    Scalar,
};
// WarpView with the sampler given (for the tests that compare them).
bool WarpViewWithSampler(const ViewWarpInputs& in, int depthLimit, bool fillGaps, EWarpSampler sampler);

// Rows 0, height - 2 and height - 1 of a view, which no warp samples, repeat their inner
// neighbours (rows 1, height - 3 and height - 3). A view under 3 rows is left alone.
void CopyBorderRows(FIBITMAP* view, int width, int height, int channels);
