#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "TestUtil.h"
#include "common/PixelAccess.h"
#include "engine/WarpKernels.h"
#include "filters/GapFillers.h"
#include "platform/Parallel.h"

namespace {

// The warp's inputs over bitmaps that the fixture owns.
class WarpFixture : public ::testing::Test
{
protected:
    void Setup(BitmapPtr source, BitmapPtr depth, int channels = 3)
    {
        m_source = std::move(source);
        m_depth = std::move(depth);
        const int w = static_cast<int>(std::min(FreeImage_GetWidth(m_source.get()), FreeImage_GetWidth(m_depth.get())));
        const int h =
            static_cast<int>(std::min(FreeImage_GetHeight(m_source.get()), FreeImage_GetHeight(m_depth.get())));
        m_view.reset(FreeImage_Allocate(w, h, FreeImage_GetBPP(m_source.get())));
        m_mask.reset(FreeImage_Allocate(w, h, 24));
        in = ViewWarpInputs();
        in.source = m_source.get();
        in.depthMap = m_depth.get();
        in.view = m_view.get();
        in.zMask = m_mask.get();
        in.width = w;
        in.height = h;
        in.imageChannels = channels;
        in.depthChannels = FreeImage_GetBPP(m_depth.get()) == 8 ? 1 : 3;
    }
    bool Sample(double x, double y, int* c, int defaultValue = 255)
    {
        return SampleCubic(m_source.get(), in.width, in.height, x, y, c[0], c[1], c[2], c[3], defaultValue,
                           in.imageChannels);
    }
    void Plot(int c0, int c1, int c2, int x, int y, int depth) { PlotWarpedPixel(in, c0, c1, c2, 0, x, y, depth); }
    void ClearMask(int y) { ClearZMaskRow(in.zMask, in.width, y); }
    int Mask(int x, int y, int channel) { return FreeImage_GetScanLine(m_mask.get(), y)[3 * x + channel]; }
    const uint8_t* ViewPixel(int x, int y)
    {
        return FreeImage_GetScanLine(m_view.get(), y) + x * (FreeImage_GetBPP(m_view.get()) / 8);
    }

    ViewWarpInputs in;
    BitmapPtr m_source, m_depth, m_view, m_mask;
};

BitmapPtr Grey(int w, int h, int value)
{
    return MakeBitmap(w, h, 8, [value](int, int, int) { return value; });
}

} // namespace

TEST(CubicKernel, StoredCoefficientsAndWeights)
{
    EXPECT_EQ(g_dCubicA, -1.0);
    EXPECT_EQ(g_dCubicAPlus2, 1.0);
    EXPECT_EQ(g_dCubicAPlus3, 2.0);
    EXPECT_EQ(g_dCubic5A, -5.0);
    EXPECT_EQ(g_dCubic8A, -8.0);
    EXPECT_EQ(g_dCubic4A, -4.0);
    // fx = 0.5: K(1.5), K(0.5), K(0.5), K(1.5)
    EXPECT_DOUBLE_EQ(CubicWeight(1.5), -0.125);
    EXPECT_DOUBLE_EQ(CubicWeight(0.5), 0.625);
    // whole positions: 0, 1, 0, 0
    EXPECT_EQ(CubicWeight(0.0), 1.0);
    EXPECT_EQ(CubicWeight(1.0), 0.0);
    EXPECT_EQ(CubicWeight(2.0), 0.0);
    EXPECT_EQ(CubicWeight(2.5), 0.0);
}

TEST_F(WarpFixture, SampleWeighsFourColumnsAndRoundsHalfAwayFromZero)
{
    // Columns 1..4 of every row hold 0, 100, 200, 40 in channel 0; channel 1 a pattern that
    // clamps low, channel 2 one that clamps high.
    const int col0[] = {0, 0, 100, 200, 40, 0, 0, 0};
    const int col1[] = {0, 255, 0, 0, 255, 0, 0, 0};
    const int col2[] = {0, 0, 255, 255, 0, 0, 0, 0};
    Setup(MakeBitmap(8, 8, 24, [&](int x, int, int k) { return k == 0 ? col0[x] : (k == 1 ? col1[x] : col2[x]); }),
          Grey(8, 8, 0));
    int c[4];
    ASSERT_TRUE(Sample(2.5, 3.0, c));
    EXPECT_EQ(c[0], 183); // -0.125*0 + 0.625*100 + 0.625*200 - 0.125*40 = 182.5
    EXPECT_EQ(c[1], 0);   // -63.75 clamped
    EXPECT_EQ(c[2], 255); // 318.75 clamped
    // At a pixel centre the pixel itself comes back.
    ASSERT_TRUE(Sample(3.0, 2.0, c));
    EXPECT_EQ(c[0], 200);
    EXPECT_EQ(c[1], 0);
    EXPECT_EQ(c[2], 255);
}

TEST_F(WarpFixture, SampleNeedsTheWholeNeighbourhoodInsideTheWorkingArea)
{
    // The bitmaps are 10 x 10 but the working area is 8 x 8: 1 <= floor(x), floor(y) <= 5.
    Setup(MakeBitmap(10, 10, 24, [](int, int, int) { return 50; }), Grey(10, 10, 0));
    in.width = 8;
    in.height = 8;
    struct Case
    {
        double x, y;
        bool ok;
    } cases[] = {{1.0, 1.0, true},  {5.99, 5.99, true}, {0.99, 3.0, false}, {6.0, 3.0, false},
                 {3.0, 0.5, false}, {3.0, 6.0, false},  {-1.0, 3.0, false}, {3.0, 1e300, false}};
    for (const Case& c : cases) {
        int v[4] = {1, 2, 3, 4};
        EXPECT_EQ(Sample(c.x, c.y, v, 7), c.ok) << c.x << "," << c.y;
        if (c.ok) {
            EXPECT_EQ(v[0], 50);
        } else {
            for (int k = 0; k < 4; ++k)
                EXPECT_EQ(v[k], 7) << "defaults on failure";
        }
    }
}

TEST_F(WarpFixture, PlotKeepsTheNearerWriteAndTheEarlierOfEqualDepths)
{
    Setup(MakeBitmap(8, 8, 24, [](int, int, int) { return 0; }), Grey(8, 8, 0));
    Plot(10, 11, 12, 3, 2, 100);
    Plot(20, 21, 22, 3, 2, 100); // tie: the earlier stays
    EXPECT_EQ(ViewPixel(3, 2)[0], 10);
    Plot(30, 31, 32, 3, 2, 101); // nearer wins
    Plot(40, 41, 42, 3, 2, 50);  // farther loses
    EXPECT_EQ(ViewPixel(3, 2)[0], 30);
    EXPECT_EQ(ViewPixel(3, 2)[2], 32);
    EXPECT_EQ(Mask(3, 2, 0), 255);
    EXPECT_EQ(Mask(3, 2, 1), 255);
    EXPECT_EQ(Mask(3, 2, 2), 101);
    // An unwritten pixel takes even depth 0.
    Plot(5, 5, 5, 4, 2, 0);
    EXPECT_EQ(ViewPixel(4, 2)[0], 5);
    EXPECT_EQ(Mask(4, 2, 0), 255);
    // Outside the view nothing happens.
    Plot(9, 9, 9, -1, 2, 200);
    Plot(9, 9, 9, 8, 2, 200);
    EXPECT_EQ(Mask(0, 2, 0), 0);
    EXPECT_EQ(Mask(7, 2, 0), 0);

    ClearMask(2);
    for (int x = 0; x < 8; ++x)
        for (int k = 0; k < 3; ++k)
            EXPECT_EQ(Mask(x, 2, k), 0);
}

// Depth 100 for columns 0..4 and d for the rest; shift 153 (0.6 px per depth step) with the
// window at depth 100, so depth 100 stays and 103 and 104 both move 2 columns.
class SpanFixture : public WarpFixture
{
protected:
    void Build(int d)
    {
        Setup(MakeBitmap(14, 4, 24, [](int x, int, int k) { return x < 5 ? 10 + k : 100 + 20 * k; }),
              MakeBitmap(14, 4, 8, [d](int x, int, int) { return x < 5 ? 100 : d; }));
        in.shift = 153.0;
        in.windowShift = 100 * 153.0 / 255.0;
        ClearMask(1);
        WarpViewRow(in, 1, kInterpolationDepthLimit);
    }
};

TEST_F(SpanFixture, NeighboursWithinTheDepthLimitAreStretched)
{
    Build(103);
    int c[4];
    ASSERT_TRUE(Sample(5.2, 1.0, c));
    // column 5: t = 0, the colour and depth of source column 4
    EXPECT_EQ(Mask(5, 1, 2), 100);
    EXPECT_EQ(ViewPixel(5, 1)[0], 10);
    EXPECT_EQ(ViewPixel(5, 1)[2], 12);
    // column 6: t = 1/2, rounded half up
    EXPECT_EQ(Mask(6, 1, 2), 102); // 101.5
    for (int k = 0; k < 3; ++k)
        EXPECT_EQ(ViewPixel(6, 1)[k], static_cast<int>(std::floor((10 + k + c[k]) / 2.0 + 0.5))) << k;
    // column 7: t = 1, source column 5 itself
    EXPECT_EQ(Mask(7, 1, 2), 103);
    for (int k = 0; k < 3; ++k)
        EXPECT_EQ(ViewPixel(7, 1)[k], c[k]);
}

TEST_F(SpanFixture, NeighboursBeyondTheDepthLimitLeaveAGap)
{
    Build(104);
    EXPECT_EQ(Mask(4, 1, 0), 255);
    EXPECT_EQ(Mask(5, 1, 0), 0);
    EXPECT_EQ(Mask(6, 1, 0), 0);
    EXPECT_EQ(Mask(7, 1, 0), 255);
    EXPECT_EQ(Mask(7, 1, 2), 104);
}

TEST_F(WarpFixture, ShiftFollowsDepthAndStereoWindow)
{
    struct Case
    {
        int depth;
        double window;
        int move;
    } cases[] = {{255, 10.0, 0}, {0, 10.0, -10}, {255, 0.0, 10}, {0, 0.0, 0}};
    for (const Case& c : cases) {
        Setup(MakeBitmap(40, 6, 24, [](int x, int y, int k) { return 3 * x + y + k; }), Grey(40, 6, c.depth));
        in.shift = 10.0;
        in.windowShift = c.window;
        for (int y = 0; y < 6; ++y) {
            ClearMask(y);
            WarpViewRow(in, y, kInterpolationDepthLimit);
        }
        const uint8_t* src = FreeImage_GetScanLine(m_source.get(), 2) + 3 * 20;
        const uint8_t* dst = ViewPixel(20 + c.move, 2);
        EXPECT_EQ(std::vector<int>(src, src + 3), std::vector<int>(dst, dst + 3)) << c.depth << " " << c.window;
        // Rows 0, H-2 and H-1 never sample.
        for (int y : {0, 4, 5})
            for (int x = 0; x < 40; ++x)
                EXPECT_EQ(Mask(x, y, 0), 0);
    }
}

namespace {

// The warp of one row step by step through the sampler and the depth-tested write.
void LiteralWarpRow(const ViewWarpInputs& in, int y, int limit)
{
    struct P
    {
        int c[4], d, k;
        bool ok;
    };
    auto at = [&](int x) {
        P p{};
        int d1, d2, d3;
        p.d = 0;
        GetPixelValues(in.depthMap, x, y, p.d, d1, d2, d3, in.depthChannels);
        const double s = p.d * in.shift / 255 - in.windowShift;
        p.k = RoundToInt(s);
        p.ok = SampleCubic(in.source, in.width, in.height, (p.k - s) + x, y, p.c[0], p.c[1], p.c[2], p.c[3], 255,
                           in.imageChannels);
        return p;
    };
    P prev = at(0);
    if (prev.ok)
        PlotWarpedPixel(in, prev.c[0], prev.c[1], prev.c[2], prev.c[3], prev.k, y, prev.d);
    for (int x = 1; x < in.width; ++x) {
        const P cur = at(x);
        if (std::abs(cur.d - prev.d) <= limit && cur.k != prev.k && prev.ok && cur.ok) {
            const int step = prev.k < cur.k ? 1 : -1;
            const int n = std::abs(cur.k - prev.k);
            for (int m = 0; m <= n; ++m) {
                const double t = static_cast<double>(m) / n;
                int c[4];
                for (int i = 0; i < 4; ++i)
                    c[i] =
                        std::clamp(static_cast<int>(std::floor(prev.c[i] - t * (prev.c[i] - cur.c[i]) + 0.5)), 0, 255);
                const int d = static_cast<int>(std::floor(prev.d - t * (prev.d - cur.d) + 0.5));
                PlotWarpedPixel(in, c[0], c[1], c[2], c[3], x + prev.k + m * step, y, d);
            }
        } else if (cur.ok) {
            PlotWarpedPixel(in, cur.c[0], cur.c[1], cur.c[2], cur.c[3], x + cur.k, y, cur.d);
        }
        prev = cur;
    }
}

// The quick fill of one row step by step through the pixel functions.
void LiteralFillRow(const ViewWarpInputs& in, int y, int channels)
{
    const int w = in.width;
    auto written = [&](int x) {
        int m0 = 0, m1 = 0, m2 = 0, m3 = 0;
        GetPixelValues(in.zMask, x, y, m0, m1, m2, m3, 3);
        return m0 != 0;
    };
    auto depth = [&](int x) {
        int m0 = 0, m1 = 0, m2 = 0, m3 = 0;
        GetPixelValues(in.zMask, x, y, m0, m1, m2, m3, 3);
        return m2;
    };
    auto fill = [&](int from, int first, int last) {
        int c0 = 0, c1 = 0, c2 = 0, c3 = 0;
        GetPixelValues(in.view, from, y, c0, c1, c2, c3, channels);
        for (int x = first; x <= last; ++x)
            SetPixelValues(in.view, x, y, c0, c1, c2, c3, channels);
    };
    int left = 0;
    while (left < w && !written(left))
        ++left;
    if (left == w)
        return;
    fill(left, 0, left - 1);
    for (int x = left + 1; x < w;) {
        if (written(x)) {
            left = x++;
            continue;
        }
        int right = x;
        while (right < w && !written(right))
            ++right;
        if (right == w) {
            fill(left, x, w - 1);
            return;
        }
        fill(depth(right) > depth(left) ? left : right, x, right - 1);
        x = right;
    }
}

} // namespace

class WarpLayouts : public WarpFixture, public ::testing::WithParamInterface<int>
{
};

// Noisy colours over a depth map of smooth slopes, steps and noise: every branch of the warp.
TEST_P(WarpLayouts, RowPassesMatchTheStepByStepWarpAndAnyThreadCount)
{
    const int bpp = GetParam();
    std::mt19937 rng(bpp);
    std::uniform_int_distribution<int> byte(0, 255);
    std::vector<int> noise(97 * 33 * 4); // covers the taller depth map too
    for (int& n : noise)
        n = byte(rng);
    auto source = MakeBitmap(97, 31, bpp, [&](int x, int y, int k) { return noise[(y * 97 + x) * 4 + k]; });
    auto depth = MakeBitmap(90, 33, 24, [&](int x, int y, int k) {
        if (k != 0)
            return 77;
        if (x < 25)
            return 100 + x / 3 + (y % 5); // rising slope: stretched spans
        if (x < 45)
            return 180 - (x - 25) / 2; // falling slope: spans that fold back over equal depths
        if (x < 65)
            return (x / 7) % 2 ? 240 : 20; // steps: gaps and overlaps
        if (y % 2)
            return noise[(y * 97 + x) * 4];       // noise: every kind of collision
        return 100 + noise[(y * 97 + x) * 4] % 4; // rough surface: spans that cross each other
    });
    Setup(std::move(source), std::move(depth), bpp / 8);
    in.depthChannels = 3;

    for (double shift : {17.3, -23.0, 2.6, 160.0}) {
        in.shift = shift;
        in.windowShift = 0.4 * shift;
        const int h = in.height;

        for (int y = 0; y < h; ++y) {
            ClearMask(y);
            std::memset(FreeImage_GetScanLine(m_view.get(), y), 0, FreeImage_GetLine(m_view.get()));
            LiteralWarpRow(in, y, 3);
        }
        const BitmapPtr expectedView = CloneBitmap(m_view.get());
        const BitmapPtr expectedMask = CloneBitmap(m_mask.get());
        for (int y = 0; y < h; ++y)
            LiteralFillRow(in, y, bpp / 8);
        const BitmapPtr expectedFilled = CloneBitmap(m_view.get());

        BitmapPtr views[2];
        for (int threads : {1, 8}) {
            CThreadLimit limit(threads);
            for (int y = 0; y < h; ++y)
                std::memset(FreeImage_GetScanLine(m_view.get(), y), 0, FreeImage_GetLine(m_view.get()));
            ParallelFor(0, h, [this](int y) { ClearMask(y); });
            ParallelFor(0, h, [this](int y) { WarpViewRow(in, y, kInterpolationDepthLimit); });
            const std::string what = "shift " + std::to_string(shift) + " threads " + std::to_string(threads);
            ExpectSameImage(m_view.get(), expectedView.get(), what + " view");
            ExpectSameImage(m_mask.get(), expectedMask.get(), what + " mask");
            FillGapsQuick(in.view, in.zMask, in.width, in.height, bpp / 8);
            views[threads == 1 ? 0 : 1] = CloneBitmap(m_view.get());
        }
        ExpectSameImage(views[0].get(), expectedFilled.get(), "filled view, 1 thread");
        ExpectSameImage(views[1].get(), expectedFilled.get(), "filled view, 8 threads");
    }
}

INSTANTIATE_TEST_SUITE_P(Layouts, WarpLayouts, ::testing::Values(8, 24, 32));

namespace {

struct ViewCase
{
    int bpp, channels, depthBpp, width;
};

void PrintTo(const ViewCase& c, std::ostream* os)
{
    *os << c.bpp << "-bit/" << c.channels << " channels, " << c.depthBpp << "-bit depth, width " << c.width;
}

} // namespace

class WarpViews : public WarpFixture, public ::testing::WithParamInterface<ViewCase>
{
};

// The whole view in one call, on every sampler and thread count, against the step-by-step warp
// and fill of each row. The depth map has plateaus (blocks of 8 columns with one shift, some
// landing behind columns already written, some beyond a gap) beside slopes, steps and noise; the
// view starts from a pattern, which survives where nothing is written.
TEST_P(WarpViews, MatchTheStepByStepWarpAndFillOnEverySampler)
{
    const ViewCase c = GetParam();
    std::mt19937 rng(static_cast<unsigned>(c.bpp * 1000 + c.width));
    std::uniform_int_distribution<int> byte(0, 255);
    std::vector<int> noise(static_cast<size_t>(c.width) * 40 * 4);
    for (int& n : noise)
        n = byte(rng);
    auto source = MakeBitmap(c.width, 37, c.bpp, [&](int x, int y, int k) { return noise[(y * c.width + x) * 4 + k]; });
    const int plateaus[] = {100, 200, 0, 150, 150, 30, 255, 90};
    auto depth = MakeBitmap(c.width + 3, 40, c.depthBpp, [&](int x, int y, int k) {
        if (k != 0)
            return 77;
        const int n = noise[(y * c.width + std::min(x, c.width - 1)) * 4 + 1];
        switch (y % 4) {
        case 0: // plateaus 16 columns wide, shifted by 5 columns every row
            return plateaus[((x + 5 * y) / 16) % 8];
        case 1: // terraces of 8 columns 3 apart: stretches from one block into the next
            return 90 + 3 * ((x / 8) % 5);
        case 2: // a slope, steps and noise
            if (x < 20)
                return 100 + x / 3;
            if (x < 40)
                return (x / 7) % 2 ? 240 : 20;
            return n;
        default: // a rough surface: near-equal depths that collide
            return 120 + n % 6;
        }
    });
    Setup(std::move(source), std::move(depth), c.channels);
    const int h = in.height;
    auto pattern = [&](FIBITMAP* view) {
        for (int y = 0; y < h; ++y) {
            uint8_t* line = FreeImage_GetScanLine(view, y);
            for (unsigned i = 0; i < FreeImage_GetLine(view); ++i)
                line[i] = static_cast<uint8_t>(3 * i + 7 * y + 1);
        }
    };

    for (double shift : {160.0, -23.0, 17.3}) {
        in.shift = shift;
        in.windowShift = 0.4 * shift;
        for (bool fill : {true, false}) {
            pattern(m_view.get());
            for (int y = 0; y < h; ++y) {
                ClearMask(y);
                LiteralWarpRow(in, y, 3);
            }
            for (int y = 0; fill && y < h; ++y)
                LiteralFillRow(in, y, c.channels);
            const BitmapPtr expected = CloneBitmap(m_view.get());

            // The whole view in one call needs no z-mask of the caller's.
            ViewWarpInputs whole = in;
            whole.zMask = nullptr;
            for (EWarpSampler sampler :
                 {EWarpSampler::Automatic, EWarpSampler::Avx512, EWarpSampler::Avx2, EWarpSampler::Scalar}) {
                for (int threads : {1, 8}) {
                    CThreadLimit limit(threads);
                    pattern(m_view.get());
                    ASSERT_TRUE(WarpViewWithSampler(whole, 3, fill, sampler));
                    ExpectSameImage(m_view.get(), expected.get(),
                                    "shift " + std::to_string(shift) + (fill ? " filled" : " unfilled") + " sampler " +
                                        std::to_string(static_cast<int>(sampler)) + " threads " +
                                        std::to_string(threads));
                }
            }
        }
    }
}

// Widths of several blocks of 8 and a part block; the last case is a layout with no scan-line
// route (three channels of a 32-bit image), which warps through a z-mask of the call's own.
INSTANTIATE_TEST_SUITE_P(Views, WarpViews,
                         ::testing::Values(ViewCase{24, 3, 8, 101}, ViewCase{8, 1, 8, 93}, ViewCase{32, 4, 24, 99},
                                           ViewCase{24, 3, 24, 64}, ViewCase{32, 3, 8, 45}));

// One row of the quick fill. A case lists per column the depth of a written pixel or -1 for
// an unwritten one; the colour of a written column is its index + 1 (1-channel view), and the
// expected row gives the colour each column ends with.
TEST_F(WarpFixture, QuickFillTakesTheFartherBoundaryAndRunsToTheEdges)
{
    struct Case
    {
        const char* what;
        std::vector<int> depth;
        std::vector<int> expected;
    } cases[] = {
        {"nearer right: left fills", {50, -1, -1, 80, -1}, {1, 1, 1, 4, 4}},
        {"nearer left: right fills", {80, -1, -1, 50, 50}, {1, 4, 4, 4, 5}},
        {"tie: right fills", {60, -1, 60, -1, 60}, {1, 3, 3, 5, 5}},
        {"leading run", {-1, -1, 30, 31, -1}, {3, 3, 3, 4, 4}},
        {"only the last column", {-1, -1, -1, -1, 9}, {5, 5, 5, 5, 5}},
        {"nothing written", {-1, -1, -1, -1, -1}, {0, 0, 0, 0, 0}},
        {"last column open", {10, 20, 30, 40, -1}, {1, 2, 3, 4, 4}},
    };
    for (const Case& c : cases) {
        Setup(Grey(5, 3, 0), Grey(5, 3, 0), 1);
        for (int x = 0; x < 5; ++x) {
            if (c.depth[x] < 0)
                continue;
            Plot(x + 1, 0, 0, x, 1, c.depth[x]);
        }
        FillGapsQuickInRow(in.view, in.zMask, in.width, 1, 1);
        std::vector<int> row(5);
        for (int x = 0; x < 5; ++x)
            row[static_cast<size_t>(x)] = ViewPixel(x, 1)[0];
        EXPECT_EQ(row, c.expected) << c.what;
        // The mask is not touched.
        for (int x = 0; x < 5; ++x)
            EXPECT_EQ(Mask(x, 1, 0), c.depth[x] < 0 ? 0 : 255) << c.what;
    }
}

// Rows 0, h - 2 and h - 1 repeat rows 1, h - 3 and h - 3, column by column through the pixel
// functions; the whole-line copy gives the same bytes, also for views of 1 to 4 rows (where the
// rows overlap or lie outside) and for a layout whose channel count differs from its bytes.
TEST(BorderRows, EqualThePixelByPixelCopy)
{
    const struct
    {
        int bpp, channels;
    } layouts[] = {{8, 1}, {24, 3}, {32, 4}, {32, 3}, {24, 4}};
    for (const auto& layout : layouts) {
        for (int h = 1; h <= 6; ++h) {
            const int w = 7;
            auto got = MakeBitmap(w + 2, h, layout.bpp, [](int x, int y, int k) { return 1 + x * 16 + y * 4 + k; });
            BitmapPtr want = CloneBitmap(got.get());
            const CPixelAccess out(want.get());
            auto copyPixel = [&](int x, int from, int to) {
                int c0 = 0, c1 = 0, c2 = 0, c3 = 0;
                out.GetPixelValues(x, from, c0, c1, c2, c3, layout.channels);
                out.SetPixelValues(x, to, c0, c1, c2, c3, layout.channels);
            };
            for (int x = 0; x < w; ++x) {
                copyPixel(x, 1, 0);
                copyPixel(x, h - 3, h - 2);
                copyPixel(x, h - 3, h - 1);
            }
            CopyBorderRows(got.get(), w, h, layout.channels);
            ExpectSameImage(got.get(), want.get(),
                            std::to_string(layout.bpp) + "/" + std::to_string(layout.channels) + " h " +
                                std::to_string(h));
        }
    }
}
