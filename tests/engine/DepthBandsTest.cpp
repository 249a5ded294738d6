// Depth bands: thresholds, the split, the boundary marking.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "TestUtil.h"
#include "common/PixelAccess.h"
#include "engine/BandWarp.h"
#include "engine/DepthBands.h"
#include "engine/WarpKernels.h"
#include "platform/Parallel.h"

namespace {

using Row = std::vector<int>;

// An 8-bit bitmap whose scan line y holds rows[y].
BitmapPtr Grey(const std::vector<Row>& rows)
{
    return MakeBitmap(static_cast<int>(rows[0].size()), static_cast<int>(rows.size()), 8,
                      [&](int x, int y, int) { return rows[static_cast<size_t>(y)][static_cast<size_t>(x)]; });
}

Row Line(FIBITMAP* b, int y)
{
    Row r;
    for (int x = 0; x < static_cast<int>(FreeImage_GetWidth(b)); ++x) {
        int v = -1;
        GetMaskValue(b, x, y, v);
        r.push_back(v);
    }
    return r;
}

struct Box
{
    int xMin, xMax, yMin, yMax;
    bool operator==(const Box&) const = default;
};

// The marking exactly as written: every x of every row in order, reading the first mask as the
// earlier steps left it.
Box ReferenceMark(FIBITMAP* m1, FIBITMAP* m2, FIBITMAP* depth, int w, int h, int channels, int shift)
{
    Box box{w - 1, 0, h - 1, 0};
    auto depthAt = [&](int x, int y) {
        int c0 = 0, c1 = 0, c2 = 0, c3 = 0;
        GetPixelValues(depth, x, y, c0, c1, c2, c3, channels);
        return c0;
    };
    auto mark = [&](int i, int y) {
        int v = 0;
        GetMaskValue(m1, i, y, v);
        if (i < 0 || i >= w || v != MASK_IN_FRONT)
            return;
        SetMaskValue(m1, i, y, MASK_GAP);
        SetMaskValue(m2, i, y, MASK_GAP);
        box = {std::min(box.xMin, i), std::max(box.xMax, i), std::min(box.yMin, y), std::max(box.yMax, y)};
    };
    for (int y = 0; y < h; ++y)
        for (int x = 0; x <= w - 2; ++x) {
            int a = 0, b = 0;
            GetMaskValue(m1, x, y, a);
            GetMaskValue(m1, x + 1, y, b);
            if (a == MASK_IN_FRONT && b == MASK_KNOWN) {
                const int n =
                    static_cast<int>(std::ceil((depthAt(x, y) - depthAt(x + 1, y)) * static_cast<double>(shift) / 255));
                for (int i = x - n - 1; i <= x; ++i)
                    mark(i, y);
            } else if (a == MASK_KNOWN && b == MASK_IN_FRONT) {
                const int n =
                    static_cast<int>(std::ceil((depthAt(x + 1, y) - depthAt(x, y)) * static_cast<double>(shift) / 255));
                for (int i = x + 1; i <= x + 1 + n; ++i)
                    mark(i, y);
            }
        }
    return box;
}

} // namespace

TEST(BandThresholds, CasesOfTheBandCount)
{
    // 1000 pixels wide at 4 %: one band per pixel of parallax.
    const std::vector<int> t40 = MakeBandThresholds(40.0, 0, 255);
    ASSERT_EQ(t40.size(), 41u);
    EXPECT_EQ((std::vector<int>(t40.begin(), t40.begin() + 5)), (std::vector<int>{0, 6, 13, 19, 26}));
    EXPECT_EQ(t40[39], 249);
    EXPECT_EQ(t40[40], 256);

    const struct
    {
        double p;
        int lo, hi;
        std::vector<int> expected;
    } cases[] = {
        {40.0, 100, 105, {100, 101, 102, 103, 104, 106}}, // a narrow range: one level per band
        {2.3, 0, 255, {0, 85, 170, 256}},
        {-2.3, 0, 255, {0, 85, 170, 256}}, // a negative parallax: bands of its size
        {40.0, 77, 77, {77, 78}},          // a single level: one band
        {0.0, 10, 200, {10, 201}},         // no parallax: one band
        {40.0, 255, 0, {}},                // nothing could be read
    };
    for (const auto& c : cases)
        EXPECT_EQ(MakeBandThresholds(c.p, c.lo, c.hi), c.expected) << c.p << " " << c.lo << ".." << c.hi;
}

TEST(SplitByDepthRange, ClassesAtLowAndHigh)
{
    for (int bpp : {8, 24, 32}) {
        // Channel 0 (the first byte) is the depth; the other bytes must not matter.
        const int values[] = {9, 10, 19, 20, 0, 255};
        auto depth = MakeBitmap(6, 2, bpp, [&](int x, int, int k) { return k == 0 ? values[x] : 15; });
        auto m1 = MakeBitmap(6, 2, 8, [](int, int, int) { return 33; });
        auto m2 = MakeBitmap(6, 2, 8, [](int, int, int) { return 44; });
        auto bd = MakeBitmap(6, 2, 8, [](int, int, int) { return 77; });
        SplitDepthBand(m1.get(), m2.get(), bd.get(), depth.get(), 6, 2, 10, 20, bpp / 8);
        for (int y = 0; y < 2; ++y) {
            EXPECT_EQ(Line(m1.get(), y), (Row{0, 255, 255, 70, 0, 70})) << bpp;
            EXPECT_EQ(Line(m2.get(), y), (Row{0, 255, 255, 70, 0, 70})) << bpp;
            EXPECT_EQ(Line(bd.get(), y), (Row{77, 10, 19, 77, 77, 77})) << bpp;
        }
    }
}

TEST(MarkLayerBoundaries, Spans)
{
    // Depth 200 in front of a band at 100.
    const int F = MASK_IN_FRONT, K = MASK_KNOWN, G = MASK_GAP;
    struct Case
    {
        const char* name;
        Row mask, depth;
        int shift;
        Row expected;
        int xMin, xMax; // xMin > xMax: nothing marked
    };
    auto run = [](int n, int v) { return Row(static_cast<size_t>(n), v); };
    auto cat = [](std::initializer_list<Row> parts) {
        Row r;
        for (const Row& p : parts)
            r.insert(r.end(), p.begin(), p.end());
        return r;
    };
    const Case cases[] = {
        // n = ceil(100 * 40 / 255) = 16: a left edge marks 18 columns ending at the in-front pixel.
        {"left edge", cat({run(30, F), run(10, K)}), cat({run(30, 200), run(10, 100)}), 40,
         cat({run(12, F), run(18, G), run(10, K)}), 12, 29},
        // ... a right edge 17 columns starting at it.
        {"right edge", cat({run(10, K), run(30, F)}), cat({run(10, 100), run(30, 200)}), 40,
         cat({run(10, K), run(17, G), run(13, F)}), 10, 26},
        {"shift 0, left", cat({run(5, F), run(3, K)}), cat({run(5, 200), run(3, 100)}), 0,
         cat({run(3, F), run(2, G), run(3, K)}), 3, 4},
        {"shift 0, right", cat({run(3, K), run(5, F)}), cat({run(3, 100), run(5, 200)}), 0,
         cat({run(3, K), run(1, G), run(4, F)}), 3, 3},
        // Spans are cut at the image's edges.
        {"clipped left", cat({run(4, F), run(4, K)}), cat({run(4, 200), run(4, 100)}), 40, cat({run(4, G), run(4, K)}),
         0, 3},
        {"clipped right", cat({run(4, K), run(4, F)}), cat({run(4, 100), run(4, 200)}), 40, cat({run(4, K), run(4, G)}),
         4, 7},
        // 255 70 70 255: the right-edge span of the first band pixel marks both 70s, passes the
        // second band pixel and goes on; no left-edge span starts from a marked pixel.
        {"255 70 70 255", cat({Row{K, F, F, K}, run(20, F)}), cat({Row{100, 200, 200, 100}, run(20, 200)}), 40,
         cat({Row{K, G, G, K}, run(14, G), run(6, F)}), 1, 17},
        // Behind pixels and other band pixels are passed over; only in-front pixels change.
        {"mixed span", Row{K, F, 0, F, K, K}, Row{100, 200, 0, 200, 100, 100}, 40, Row{K, G, 0, G, K, K}, 1, 3},
        {"nothing in front", Row{0, 0, K, K, 0}, Row{0, 0, 100, 100, 0}, 40, Row{0, 0, K, K, 0}, 5, 0},
        // A shift that moves the nearer pixel away from the band shortens the span to nothing.
        {"negative shift", cat({run(6, F), run(4, K)}), cat({run(6, 200), run(4, 100)}), -40,
         cat({run(6, F), run(4, K)}), 10, 0},
    };
    for (const Case& c : cases) {
        const int w = static_cast<int>(c.mask.size());
        // Row 1 holds the case, rows 0 and 2 nothing to mark.
        const Row none(static_cast<size_t>(w), 0);
        auto m1 = Grey({none, c.mask, none});
        auto m2 = Grey({none, c.mask, none});
        auto depth = Grey({none, c.depth, none});
        int xMin = w - 1, xMax = 0, yMin = 2, yMax = 0;
        MarkBandBoundaries(m1.get(), m2.get(), depth.get(), w, 3, 1, xMin, xMax, yMin, yMax, c.shift);
        EXPECT_EQ(Line(m1.get(), 1), c.expected) << c.name;
        EXPECT_EQ(Line(m2.get(), 1), c.expected) << c.name;
        EXPECT_EQ(Line(m1.get(), 0), none) << c.name;
        const bool marked = c.xMin <= c.xMax;
        EXPECT_EQ(xMin, marked ? c.xMin : w - 1) << c.name;
        EXPECT_EQ(xMax, marked ? c.xMax : 0) << c.name;
        EXPECT_EQ(yMin, marked ? 1 : 2) << c.name;
        EXPECT_EQ(yMax, marked ? 1 : 0) << c.name;
    }
}

// On a random scene the parallel marking with 1 thread and with all of them gives the masks and
// the box of a plain sequential scan, for shifts of both signs.
TEST(MarkLayerBoundaries, EqualsSequentialScan)
{
    const int w = 400, h = 300;
    std::mt19937 rng(7);
    // Blobs of constant depth so that edges and runs of every length occur.
    std::vector<int> depthValues(static_cast<size_t>(w) * h);
    for (int y = 0; y < h; ++y) {
        int v = 0;
        for (int x = 0; x < w; ++x) {
            if (rng() % 9 == 0)
                v = static_cast<int>(rng() % 256);
            depthValues[static_cast<size_t>(y) * w + x] = v;
        }
    }
    auto depth = MakeBitmap(w, h, 24, [&](int x, int y, int k) {
        return k == 0 ? depthValues[static_cast<size_t>(y) * w + x] : static_cast<int>(rng() % 256);
    });
    for (int shift : {40, 3, 0, -7, 200}) {
        for (const auto& band : {std::pair{100, 140}, std::pair{0, 30}, std::pair{250, 256}}) {
            auto split = [&](BitmapPtr& a, BitmapPtr& b) {
                a.reset(FreeImage_Allocate(w, h, 8));
                b.reset(FreeImage_Allocate(w, h, 8));
                BitmapPtr bd(FreeImage_Allocate(w, h, 8));
                SplitDepthBand(a.get(), b.get(), bd.get(), depth.get(), w, h, band.first, band.second, 3);
            };
            BitmapPtr r1, r2, s1, s2, p1, p2;
            split(r1, r2);
            split(s1, s2);
            split(p1, p2);
            const Box expected = ReferenceMark(r1.get(), r2.get(), depth.get(), w, h, 3, shift);
            Box sequential{w - 1, 0, h - 1, 0}, parallel{w - 1, 0, h - 1, 0};
            {
                CThreadLimit one(1);
                MarkBandBoundaries(s1.get(), s2.get(), depth.get(), w, h, 3, sequential.xMin, sequential.xMax,
                                   sequential.yMin, sequential.yMax, shift);
            }
            MarkBandBoundaries(p1.get(), p2.get(), depth.get(), w, h, 3, parallel.xMin, parallel.xMax, parallel.yMin,
                               parallel.yMax, shift);
            EXPECT_EQ(sequential, expected) << shift;
            EXPECT_EQ(parallel, expected) << shift;
            for (int y = 0; y < h; ++y) {
                const Row want = Line(r1.get(), y);
                ASSERT_EQ(Line(s1.get(), y), want) << shift << " row " << y;
                ASSERT_EQ(Line(p1.get(), y), want) << shift << " row " << y;
                ASSERT_EQ(Line(p2.get(), y), want) << shift << " row " << y;
            }
        }
    }
}

namespace {

// The band warp exactly as written, sequential, through the cubic sampler of the working area
// and the pixel functions; it takes the shift that the warp of the view computed.
void ReferenceWarp(int w, int h, int channels, int windowPercent, FIBITMAP* view, FIBITMAP* viewMask, FIBITMAP* image,
                   FIBITMAP* mask, FIBITMAP* depth, double shift)
{
    const double window = windowPercent * shift / 100;
    for (int y = 0; y < h; ++y) {
        bool hasPrev = false;
        int kp = 0, prev[4] = {0, 0, 0, 0};
        for (int x = 0; x < w; ++x) {
            int m = 0, left = 0;
            GetMaskValue(mask, x, y, m);
            if (m != MASK_KNOWN)
                continue;
            int d = 0, u = 0;
            GetPixelValues(depth, x, y, d, u, u, u, 1);
            const double s = d * shift / 255 - window;
            const int k = RoundToInt(s);
            int c[4];
            if (!SampleCubic(image, w, h, x + k - s, y, c[0], c[1], c[2], c[3], 255, channels))
                continue;
            GetMaskValue(mask, x - 1, y, left);
            if (x > 0 && left == MASK_KNOWN && hasPrev && kp != k) {
                const int n = std::abs(k - kp), e = kp < k ? 1 : -1;
                for (int j = 0; j <= n; ++j) {
                    int v[4];
                    for (int ch = 0; ch < 4; ++ch)
                        v[ch] = std::clamp(
                            static_cast<int>(prev[ch] - (prev[ch] - c[ch]) * static_cast<double>(j) / n + 0.5), 0, 255);
                    SetPixelValues(view, x + kp + j * e, y, v[0], v[1], v[2], v[3], channels);
                    SetMaskValue(viewMask, x + kp + j * e, y, MASK_KNOWN);
                }
            } else {
                SetPixelValues(view, x + k, y, c[0], c[1], c[2], c[3], channels);
                SetMaskValue(viewMask, x + k, y, MASK_KNOWN);
            }
            kp = k;
            std::copy(c, c + 4, prev);
            hasPrev = true;
        }
    }
}

// The warp of one band into one view over a working area of w x h with channels channels.
struct BandWarpFixture : ::testing::Test
{
    bool Warp(FIBITMAP* view, FIBITMAP* viewMask, FIBITMAP* image, FIBITMAP* mask, FIBITMAP* depth, int mode,
              int viewIndex, int width, const std::vector<BandRowExtent>* extents = nullptr)
    {
        settings.mode = mode;
        return WarpBandIntoView(view, viewMask, BandImages{image, mask, depth}, settings, viewIndex, width, w, h,
                                channels, fields, extents);
    }
    void Reference(FIBITMAP* view, FIBITMAP* viewMask, FIBITMAP* image, FIBITMAP* mask, FIBITMAP* depth)
    {
        ReferenceWarp(w, h, channels, settings.stereoWindowPercent, view, viewMask, image, mask, depth, fields.shift);
    }

    ViewShiftSettings settings;
    ViewShiftFields fields;
    int w = 0, h = 0, channels = 1;
};

} // namespace

TEST_F(BandWarpFixture, ShiftOfEveryView)
{
    // 1000 pixels at 4 %: P = 40.
    settings.parallaxPercent = 4.0;
    settings.stereoWindowPercent = 50;
    w = h = 8;
    auto img = MakeBitmap(8, 8, 8, [](int, int, int) { return 0; });
    const struct
    {
        int mode, views;
        std::vector<double> shifts;
    } cases[] = {
        {OUTPUT_VIEWS, 2, {20, -20}},
        {OUTPUT_VIEWS, 3, {20, 0, -20}},
        {OUTPUT_VIEWS, 4, {20, 20.0 / 3, -20.0 / 3, -20}},
        {OUTPUT_VIEWS, 1, {0}},
        {OUTPUT_ANAGLYPH, 1, {40}},
        {OUTPUT_CROSS_EYED, 1, {40}},
    };
    for (const auto& c : cases) {
        settings.views = c.views;
        for (int v = 0; v < c.views; ++v) {
            fields.windowShift = -1.0;
            const bool wrote = Warp(img.get(), img.get(), img.get(), img.get(), img.get(), c.mode, v, 1000);
            const double want = c.shifts[static_cast<size_t>(v)];
            EXPECT_NEAR(fields.shift, want, 1e-9) << c.mode << " " << c.views << " " << v;
            EXPECT_EQ(wrote, want != 0) << c.views << " " << v;
            // A zero shift leaves the window offset as it was.
            EXPECT_NEAR(fields.windowShift, want != 0 ? want / 2 : -1.0, 1e-9) << c.views << " " << v;
        }
    }
}

// A shift of 255 px with no window offset moves depth d by exactly d columns, so the samples are
// the band image's own pixels (10 x column).
TEST_F(BandWarpFixture, SpansInBothDirections)
{
    w = 20;
    h = 5;
    settings.parallaxPercent = 100.0;
    settings.stereoWindowPercent = 0;
    auto image = MakeBitmap(w, h, 8, [](int x, int, int) { return 10 * x; });
    const struct
    {
        int d5, d6;
        Row expected;
    } cases[] = {
        // Whole shifts 3 then 5: x + 3 the previous colour, x + 4 half way, x + 5 the current one.
        {3, 5, {0, 0, 0, 0, 0, 0, 0, 0, 50, 50, 55, 60, 0, 0, 0}},
        // 5 then 3: the span runs leftwards and overwrites the previous pixel's own target.
        {5, 3, {0, 0, 0, 0, 0, 0, 0, 0, 0, 60, 55, 50, 0, 0, 0}},
        // Equal shifts: no span.
        {4, 4, {0, 0, 0, 0, 0, 0, 0, 0, 0, 50, 60, 0, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        auto mask = MakeBitmap(w, h, 8, [](int x, int y, int) { return y == 1 && (x == 5 || x == 6) ? 255 : 0; });
        auto depth = MakeBitmap(w, h, 8, [&](int x, int, int) { return x == 5 ? c.d5 : x == 6 ? c.d6 : 0; });
        auto view = MakeBitmap(w, h, 8, [](int, int, int) { return 0; });
        auto viewMask = MakeBitmap(w, h, 8, [](int, int, int) { return MASK_GAP; });
        ASSERT_TRUE(Warp(view.get(), viewMask.get(), image.get(), mask.get(), depth.get(), OUTPUT_ANAGLYPH, 0, 255));
        Row row = Line(view.get(), 1);
        row.resize(15);
        EXPECT_EQ(row, c.expected) << c.d5 << " " << c.d6;
        for (int x = 0; x < w; ++x) {
            int m = 0;
            GetMaskValue(viewMask.get(), x, 1, m);
            EXPECT_EQ(m, c.expected[std::min(x, 14)] != 0 || (x == 9 && c.d5 == 3) ? 255 : 127) << x;
        }
        EXPECT_EQ(Line(view.get(), 2), Row(w, 0));
    }
}

// A band pixel whose left neighbour is outside the band never makes a span.
TEST_F(BandWarpFixture, NoSpanAfterAGap)
{
    w = 20;
    h = 5;
    settings.parallaxPercent = 100.0;
    settings.stereoWindowPercent = 0;
    auto image = MakeBitmap(w, h, 8, [](int x, int, int) { return 10 * x; });
    auto mask = MakeBitmap(w, h, 8, [](int x, int y, int) { return y == 1 && (x == 4 || x == 6) ? 255 : 0; });
    auto depth = MakeBitmap(w, h, 8, [&](int x, int, int) { return x == 4 ? 2 : 6; });
    auto view = MakeBitmap(w, h, 8, [](int, int, int) { return 0; });
    auto viewMask = MakeBitmap(w, h, 8, [](int, int, int) { return MASK_GAP; });
    Warp(view.get(), viewMask.get(), image.get(), mask.get(), depth.get(), OUTPUT_ANAGLYPH, 0, 255);
    Row row = Line(view.get(), 1);
    EXPECT_EQ(row[6], 40);
    EXPECT_EQ(row[12], 60);
    EXPECT_EQ(std::count(row.begin(), row.end(), 0), w - 2);
}

// Random bands over every layout, with fractional shifts and a stereo window: the parallel row
// warp gives the bytes of the plain sequential one, with 1 thread and with all.
TEST_F(BandWarpFixture, EqualsSequentialWarp)
{
    w = 157;
    h = 61;
    std::mt19937 rng(11);
    const struct
    {
        int bpp, channels;
    } layouts[] = {{8, 1}, {24, 3}, {32, 4}, {32, 3}};
    for (const auto& layout : layouts) {
        channels = layout.channels;
        settings.parallaxPercent = 3.7;
        settings.stereoWindowPercent = 60;
        settings.views = 4;
        auto image = MakeBitmap(w, h, layout.bpp, [&](int, int, int) { return static_cast<int>(rng() % 256); });
        auto mask = MakeBitmap(w, h, 8, [&](int, int, int) { return rng() % 4 ? 255 : 70; });
        auto depth = MakeBitmap(w, h, 8, [&](int, int, int) { return static_cast<int>(rng() % 256); });
        auto blank = MakeBitmap(w, h, layout.bpp, [](int, int, int) { return 0; });
        auto blankMask = MakeBitmap(w, h, 8, [](int, int, int) { return MASK_GAP; });
        for (int v = 0; v < 4; ++v) {
            BitmapPtr want(FreeImage_Clone(blank.get())), wantMask(FreeImage_Clone(blankMask.get()));
            BitmapPtr one(FreeImage_Clone(blank.get())), oneMask(FreeImage_Clone(blankMask.get()));
            BitmapPtr all(FreeImage_Clone(blank.get())), allMask(FreeImage_Clone(blankMask.get()));
            {
                CThreadLimit limit(1);
                Warp(one.get(), oneMask.get(), image.get(), mask.get(), depth.get(), OUTPUT_VIEWS, v, 900);
            }
            Warp(all.get(), allMask.get(), image.get(), mask.get(), depth.get(), OUTPUT_VIEWS, v, 900);
            Reference(want.get(), wantMask.get(), image.get(), mask.get(), depth.get());
            const std::string what =
                std::to_string(layout.bpp) + "/" + std::to_string(layout.channels) + " view " + std::to_string(v);
            ExpectSameImage(one.get(), want.get(), what);
            ExpectSameImage(all.get(), want.get(), what);
            ExpectSameImage(oneMask.get(), wantMask.get());
            ExpectSameImage(allMask.get(), wantMask.get());
        }
    }
}

// Several views in one call, with the row extents of the band: the bytes of WarpBandIntoView
// view after view; also when one view's layout takes the pixel functions (then every view is warped
// on its own), and when two targets share one view (the later writes win, as one after another).
TEST_F(BandWarpFixture, SeveralViewsEqualOneAfterAnother)
{
    w = 143;
    h = 37;
    std::mt19937 rng(5);
    channels = 3;
    settings.parallaxPercent = 4.3;
    settings.stereoWindowPercent = 40;
    settings.views = 5;
    auto image = MakeBitmap(w, h, 24, [&](int, int, int) { return static_cast<int>(rng() % 256); });
    auto mask = MakeBitmap(w, h, 8, [&](int x, int y, int) { return (x + y) % 9 && rng() % 3 ? 255 : 70; });
    auto depth = MakeBitmap(w, h, 8, [&](int, int, int) { return static_cast<int>(rng() % 256); });
    std::vector<BandRowExtent> extents;
    FindBandRowExtents(mask.get(), w, h, extents);
    auto fresh = [&](int bpp) { return MakeBitmap(w, h, bpp, [](int, int, int) { return 9; }); };
    auto freshMask = [&] { return MakeBitmap(w, h, 8, [](int, int, int) { return MASK_GAP; }); };
    for (const int oddBpp : {24, 16}) {
        std::vector<BitmapPtr> want, wantMasks, got, gotMasks;
        for (int v = 0; v < 5; ++v) {
            const int bpp = v == 3 ? oddBpp : 24;
            want.push_back(fresh(bpp));
            wantMasks.push_back(freshMask());
            got.push_back(fresh(bpp));
            gotMasks.push_back(freshMask());
            Warp(want.back().get(), wantMasks.back().get(), image.get(), mask.get(), depth.get(), OUTPUT_VIEWS, v, 1000,
                 &extents);
        }
        std::vector<FIBITMAP*> views, masks;
        for (int v = 0; v < 5; ++v) {
            views.push_back(got[static_cast<size_t>(v)].get());
            masks.push_back(gotMasks[static_cast<size_t>(v)].get());
        }
        std::vector<BandWarpTarget> targets;
        const ViewShiftFields afterViews = fields;
        fields = ViewShiftFields{};
        EXPECT_EQ(MakeBandWarpTargets(settings, views.data(), masks.data(), 5, 1000, fields, targets), 2);
        // The shift values as the warps one after another left them.
        EXPECT_EQ(std::tie(fields.shift, fields.halfStep, fields.windowShift),
                  std::tie(afterViews.shift, afterViews.halfStep, afterViews.windowShift));
        ASSERT_EQ(targets.size(), 4u);
        WarpBand(targets.data(), 4, BandImages{image.get(), mask.get(), depth.get()}, w, h, 3, &extents);
        for (int v = 0; v < 5; ++v) {
            ExpectSameImage(got[static_cast<size_t>(v)].get(), want[static_cast<size_t>(v)].get(),
                            "view " + std::to_string(v) + " beside a " + std::to_string(oddBpp) + "-bit view");
            ExpectSameImage(gotMasks[static_cast<size_t>(v)].get(), wantMasks[static_cast<size_t>(v)].get());
        }
    }
    // Views 0 and 1 into one bitmap: view 1's writes over view 0's.
    auto want = fresh(24), wantMask = freshMask();
    Warp(want.get(), wantMask.get(), image.get(), mask.get(), depth.get(), OUTPUT_VIEWS, 0, 1000, &extents);
    Warp(want.get(), wantMask.get(), image.get(), mask.get(), depth.get(), OUTPUT_VIEWS, 1, 1000, &extents);
    auto got = fresh(24), gotMask = freshMask();
    FIBITMAP* both[2] = {got.get(), got.get()};
    FIBITMAP* bothMasks[2] = {gotMask.get(), gotMask.get()};
    std::vector<BandWarpTarget> targets;
    MakeBandWarpTargets(settings, both, bothMasks, 2, 1000, fields, targets);
    WarpBand(targets.data(), 2, BandImages{image.get(), mask.get(), depth.get()}, w, h, 3, &extents);
    ExpectSameImage(got.get(), want.get(), "two targets in one view");
    ExpectSameImage(gotMask.get(), wantMask.get());
}

// The splitter band after band, with its marking and a filler that writes gap pixels in between,
// against SplitDepthBand and MarkBandBoundaries over every pixel of the same masks; also when
// bands are taken out of order and after Forget. The row extents it reports hold every band pixel
// of the second mask.
TEST(BandSplitter, EqualsAWholeSplitEveryBand)
{
    const int w = 131, h = 47;
    std::mt19937 rng(3);
    for (const int bpp : {8, 24}) {
        auto depth = MakeBitmap(w, h, bpp, [&](int x, int y, int) {
            return static_cast<int>((x / 9 + y / 5) * 7 % 200 + rng() % 3 + (x > 90 && y < 20 ? 50 : 0));
        });
        const int channels = bpp == 8 ? 1 : 3;
        auto blank = MakeBitmap(w, h, 8, [](int, int, int) { return 9; });
        BitmapPtr m1 = CloneBitmap(blank.get()), m2 = CloneBitmap(blank.get()), z = CloneBitmap(blank.get());
        BitmapPtr r1 = CloneBitmap(blank.get()), r2 = CloneBitmap(blank.get()), rz = CloneBitmap(blank.get());
        CBandSplitter splitter(depth.get(), w, h, channels);
        const std::vector<int> t = MakeBandThresholds(40.0, 0, 255);
        std::vector<std::pair<int, int>> bands;
        for (size_t k = 0; k + 1 < t.size(); ++k)
            bands.emplace_back(t[k], t[k + 1]);
        bands.emplace_back(30, 200); // out of order, wider
        bands.emplace_back(0, 256);
        for (size_t k = 0; k < bands.size(); ++k) {
            const auto [low, high] = bands[k];
            const std::string what =
                std::to_string(bpp) + " bits, band " + std::to_string(low) + ".." + std::to_string(high);
            if (k == 5)
                splitter.Forget();
            splitter.Split(m1.get(), m2.get(), z.get(), low, high);
            SplitDepthBand(r1.get(), r2.get(), rz.get(), depth.get(), w, h, low, high, channels);
            ExpectSameImage(m1.get(), r1.get(), what);
            ExpectSameImage(m2.get(), r2.get(), what);
            ExpectSameImage(z.get(), rz.get(), what);
            struct Box
            {
                int xMin, xMax, yMin, yMax;
            } got{w - 1, 0, h - 1, 0}, want{w - 1, 0, h - 1, 0};
            splitter.MarkBoundaries(12, got.xMin, got.xMax, got.yMin, got.yMax);
            MarkBandBoundaries(r1.get(), r2.get(), depth.get(), w, h, channels, want.xMin, want.xMax, want.yMin,
                               want.yMax, 12);
            EXPECT_EQ(std::tie(got.xMin, got.xMax, got.yMin, got.yMax),
                      std::tie(want.xMin, want.xMax, want.yMin, want.yMax))
                << what;
            ExpectSameImage(m1.get(), r1.get(), what + " marked");
            ExpectSameImage(m2.get(), r2.get(), what + " marked");
            // A filler's work: some gaps of the first mask and of the second become known.
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x)
                    for (FIBITMAP* m : {m1.get(), r1.get(), m2.get(), r2.get()})
                        if (FreeImage_GetScanLine(m, y)[x] == MASK_GAP && (x + y) % 3)
                            FreeImage_GetScanLine(m, y)[x] = MASK_KNOWN;
            std::vector<BandRowExtent> rows, exact;
            ASSERT_TRUE(splitter.BandRows(rows)) << what;
            FindBandRowExtents(m2.get(), w, h, exact);
            for (int y = 0; y < h; ++y) {
                const BandRowExtent e = exact[static_cast<size_t>(y)], r = rows[static_cast<size_t>(y)];
                if (e.first <= e.last) {
                    EXPECT_TRUE(r.first <= e.first && r.last >= e.last) << what << " row " << y;
                }
            }
        }
    }
}
