#include <gtest/gtest.h>

#include <random>

#include "FillerTestUtil.h"
#include "filters/GapFillers.h"
#include "platform/Parallel.h"

using namespace filler_test;

namespace {

struct MeanCase
{
    const char* name;
    std::vector<int> known; // values of the known neighbours, placed in table order
    int expected;
};

void PrintTo(const MeanCase& c, std::ostream* os)
{
    *os << c.name;
}

class BlurMean : public ::testing::TestWithParam<MeanCase>
{
};

// The centre of a 3 x 3 image is the only gap; its known neighbours carry the given values.
TEST_P(BlurMean, RoundsHalfAwayFromZero)
{
    const MeanCase& c = GetParam();
    static const int dx[8] = {-1, 0, 1, 0, -1, -1, 1, 1};
    static const int dy[8] = {0, -1, 0, 1, 1, -1, 1, -1};
    std::vector<std::string> rows = {"...", ".G.", "..."};
    std::vector<int> values(9, 200);
    for (size_t i = 0; i < c.known.size(); ++i) {
        rows[1 + dy[i]][1 + dx[i]] = 'K';
        values[(1 + dy[i]) * 3 + 1 + dx[i]] = c.known[i];
    }
    BitmapPtr image = MakeGrey(3, 3, values);
    BitmapPtr mask = MakeMask(rows);
    FillGapsBlur(0, 2, 0, 2, 3, 3, 1, image.get(), mask.get());
    EXPECT_EQ(At(image.get(), 1, 1), c.expected);
    EXPECT_EQ(At(mask.get(), 1, 1), 255);
}

INSTANTIATE_TEST_SUITE_P(Cases, BlurMean,
                         ::testing::Values(MeanCase{"TwoThirdsUp", {10, 11, 11}, 11}, MeanCase{"HalfUp", {10, 11}, 11},
                                           MeanCase{"BelowHalfDown", {10, 10, 11}, 10},
                                           MeanCase{"AllEight", {0, 255, 0, 255, 0, 255, 0, 254}, 127},
                                           MeanCase{"One", {77}, 77}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(FillGapsBlur, AveragesEveryChannelOnItsOwn)
{
    // Known left (10, 20, 30) and right (11, 40, 255) of one gap in a 24-bit row.
    BitmapPtr image = MakeBitmap(3, 1, 24, [](int x, int, int k) {
        static const int v[3][3] = {{10, 20, 30}, {99, 99, 99}, {11, 40, 255}};
        return v[x][k];
    });
    BitmapPtr mask = MakeMask({"KGK"});
    FillGapsBlur(0, 2, 0, 0, 3, 1, 3, image.get(), mask.get());
    int c0 = -1, c1 = -1, c2 = -1, c3 = -1;
    GetPixelValues(image.get(), 1, 0, c0, c1, c2, c3, 3);
    EXPECT_EQ(c0, 11);  // 10.5
    EXPECT_EQ(c1, 30);  // 30
    EXPECT_EQ(c2, 143); // 142.5
}

TEST(FillGapsBlur, FirstRingUsesOnlyPixelsKnownBeforeTheCall)
{
    // Both gaps touch a known pixel; each takes that pixel alone, never its filled neighbour.
    BitmapPtr image = MakeGrey(4, 1, {0, 50, 50, 90});
    BitmapPtr mask = MakeMask({"KGGK"});
    FillGapsBlur(0, 3, 0, 0, 4, 1, 1, image.get(), mask.get());
    EXPECT_EQ(Row(image.get(), 0), (std::vector<int>{0, 0, 90, 90}));
    EXPECT_EQ(Row(mask.get(), 0), (std::vector<int>{255, 255, 255, 255}));
}

TEST(FillGapsBlur, MarkedPixelsCountOnlyInLaterRingsAndKeepTheirMask)
{
    for (char marked : {'I', 'R'}) {
        SCOPED_TRACE(marked);
        // x = 2 sees only the marked pixel in the first ring, so it waits for the second ring,
        // where x = 1 (0) and the marked pixel (200) both count.
        BitmapPtr image = MakeGrey(4, 1, {0, 50, 50, 200});
        BitmapPtr mask = MakeMask({std::string("KGG") + marked});
        FillGapsBlur(0, 3, 0, 0, 4, 1, 1, image.get(), mask.get());
        EXPECT_EQ(Row(image.get(), 0), (std::vector<int>{0, 0, 100, 200}));
        EXPECT_EQ(Row(mask.get(), 0), (std::vector<int>{255, 255, 255, MaskCode(marked)}));
    }
}

TEST(FillGapsBlur, PixelsFilledEarlierInARingCountAtOnce)
{
    // The first ring fills only (1,0) from A. In the next ring (1,0) reaches (2,0) first, then
    // (2,1), which already counts (2,0) beside (1,0) and the 244 pixel B: (0 + 200 + 0) / 3.
    BitmapPtr image = MakeGrey(3, 3, {0, 9, 9, /**/ 9, 9, 9, /**/ 9, 9, 200});
    BitmapPtr mask = MakeMask({"KGG", "..G", "..I"});
    FillGapsBlur(0, 2, 0, 2, 3, 3, 1, image.get(), mask.get());
    EXPECT_EQ(Row(image.get(), 0), (std::vector<int>{0, 0, 0}));
    EXPECT_EQ(At(image.get(), 2, 1), 67);
    EXPECT_EQ(At(mask.get(), 2, 1), 255);
}

TEST(FillGapsBlur, RingsLeaveTheBoxButOnlyAlongJoinedGaps)
{
    // The box is column 1 of row 0. The gap group joined to it runs right beyond the box and
    // is filled; the group beyond the 0 pixel is not joined and keeps 127 and its colour.
    BitmapPtr image = MakeGrey(8, 1, {40, 1, 2, 3, 4, 5, 6, 7});
    BitmapPtr mask = MakeMask({"KGGGG.GG"});
    FillGapsBlur(1, 1, 0, 0, 8, 1, 1, image.get(), mask.get());
    EXPECT_EQ(Row(image.get(), 0), (std::vector<int>{40, 40, 40, 40, 40, 5, 6, 7}));
    EXPECT_EQ(Row(mask.get(), 0), (std::vector<int>{255, 255, 255, 255, 255, 0, 127, 127}));
}

TEST(FillGapsBlur, NothingToStartFromChangesNothing)
{
    struct Box
    {
        int x0, x1, y0, y1;
    };
    // A box without a gap next to a known pixel; boxes that run backwards; a box off the image.
    for (Box b : {Box{4, 5, 0, 1}, Box{2, 0, 0, 1}, Box{0, 5, 1, 0}, Box{-9, -1, -9, -1}, Box{6, 99, 2, 99}}) {
        BitmapPtr image = MakeGrey(6, 2, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12});
        BitmapPtr mask = MakeMask({"KGG.GG", "FG.RGG"});
        BitmapPtr image0 = CloneBitmap(image.get()), mask0 = CloneBitmap(mask.get());
        FillGapsBlur(b.x0, b.x1, b.y0, b.y1, 6, 2, 1, image.get(), mask.get());
        ExpectSameImage(image.get(), image0.get());
        ExpectSameImage(mask.get(), mask0.get());
    }
}

// One tall gap region that spans many row blocks, with fronts that meet from all sides: any
// cut through the region would change the order in which its pixels see each other.
TEST(FillGapsBlur, TallRegionMatchesReference)
{
    const int w = 41, h = 400;
    std::mt19937 rng(5);
    BitmapPtr image = MakeBitmap(w, h, 24, [&](int, int, int) { return static_cast<int>(rng() % 256); });
    BitmapPtr mask = MakeBitmap(w, h, 8, [](int x, int y, int) {
        const bool hole = x >= 3 && x <= 37 && y >= 2 && y <= 397 && !(x == 20 && y % 50 == 0);
        return hole ? 127 : 255;
    });
    BitmapPtr refImage = CloneBitmap(image.get()), refMask = CloneBitmap(mask.get());
    OracleBlur(0, w - 1, 0, h - 1, 3, refImage.get(), refMask.get());
    FillGapsBlur(0, w - 1, 0, h - 1, w, h, 3, image.get(), mask.get());
    ExpectSameImage(image.get(), refImage.get());
    ExpectSameImage(mask.get(), refMask.get());
}

struct RandomBlurCase
{
    int bpp, channels;
    int x0, x1, y0, y1;
    unsigned seed;
    int blob = 7; // widest gap blob; wide blobs need many rings
};

void PrintTo(const RandomBlurCase& c, std::ostream* os)
{
    *os << "seed " << c.seed;
}

class BlurRandom : public ::testing::TestWithParam<RandomBlurCase>
{
};

// Byte equality with the step-by-step reference, and the invariant that only gap pixels change.
TEST_P(BlurRandom, MatchesReferenceAndLeavesNonGapPixelsAlone)
{
    const RandomBlurCase& p = GetParam();
    Case c = RandomCase(97, 61, p.bpp, p.seed, 0.2, p.blob, p.blob);
    BitmapPtr refImage = CloneBitmap(c.image.get()), refMask = CloneBitmap(c.mask.get());
    BitmapPtr mask0 = CloneBitmap(c.mask.get()), image0 = CloneBitmap(c.image.get());
    OracleBlur(p.x0, p.x1, p.y0, p.y1, p.channels, refImage.get(), refMask.get());
    FillGapsBlur(p.x0, p.x1, p.y0, p.y1, 97, 61, p.channels, c.image.get(), c.mask.get());
    ExpectSameImage(c.image.get(), refImage.get());
    ExpectSameImage(c.mask.get(), refMask.get());

    const int bytes = p.bpp / 8;
    int filled = 0;
    for (int y = 0; y < 61; ++y)
        for (int x = 0; x < 97; ++x) {
            const int before = At(mask0.get(), x, y);
            const int after = At(c.mask.get(), x, y);
            if (before != 127) {
                ASSERT_EQ(after, before);
                ASSERT_EQ(0, std::memcmp(FreeImage_GetScanLine(c.image.get(), y) + x * bytes,
                                         FreeImage_GetScanLine(image0.get(), y) + x * bytes, bytes));
            } else if (after == 255) {
                ++filled;
            }
        }
    EXPECT_GT(filled, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BlurRandom,
    ::testing::Values(RandomBlurCase{8, 1, 0, 96, 0, 60, 1}, RandomBlurCase{24, 3, 0, 96, 0, 60, 2},
                      RandomBlurCase{32, 4, 0, 96, 0, 60, 3}, RandomBlurCase{32, 3, 10, 50, 5, 40, 4},
                      RandomBlurCase{24, 3, -5, 200, -3, 100, 5}, RandomBlurCase{8, 1, 40, 60, 30, 35, 6},
                      RandomBlurCase{24, 3, 0, 96, 0, 60, 7, 30}),
    [](const auto& info) {
        return "Bpp" + std::to_string(info.param.bpp) + "Ch" + std::to_string(info.param.channels) + "Seed" +
               std::to_string(info.param.seed);
    });

} // namespace
