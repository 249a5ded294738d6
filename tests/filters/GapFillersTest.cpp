#include <gtest/gtest.h>

#include <climits>

#include "FillerTestUtil.h"
#include "filters/GapFillers.h"
#include "platform/Parallel.h"

using namespace filler_test;

namespace {

using Filler = void (*)(int, int, int, int, int, int, int, FIBITMAP*, FIBITMAP*);

struct RowCase
{
    const char* name;
    bool mirror;
    const char* mask;
    std::vector<int> values;
    int x0, x1; // the box before widening; -1 for x1 means the last column
    std::vector<int> expected;
    const char* expectedMask;
};

void PrintTo(const RowCase& c, std::ostream* os)
{
    *os << c.name;
}

class RowFill : public ::testing::TestWithParam<RowCase>
{
};

// One row of grey pixels; 0 stands for a gap pixel's old colour where it does not matter.
TEST_P(RowFill, FillsRuns)
{
    const RowCase& c = GetParam();
    const int w = static_cast<int>(std::strlen(c.mask));
    ASSERT_EQ(static_cast<int>(c.values.size()), w);
    BitmapPtr image = MakeGrey(w, 1, c.values);
    BitmapPtr mask = MakeMask({c.mask});
    const Filler fill = c.mirror ? FillGapsMirror : FillGapsCopy;
    fill(c.x0, c.x1 < 0 ? w - 1 : c.x1, 0, 0, w, 1, 1, image.get(), mask.get());
    EXPECT_EQ(Row(image.get(), 0), c.expected);
    std::vector<int> expectedMask;
    for (const char* p = c.expectedMask; *p; ++p)
        expectedMask.push_back(MaskCode(*p));
    EXPECT_EQ(Row(mask.get(), 0), expectedMask);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RowFill,
    ::testing::Values(
        RowCase{"CopyForwardFillsFromTheLeft", false, "KGGGK", {10, 0, 0, 0, 50}, 0, -1, {10, 10, 10, 10, 50}, "KKKKK"},
        // The forward pass resumes past K2, so the second run is left to the backward pass.
        RowCase{"CopySkipsTheAnchorThatEndedARun",
                false,
                "KGGKGGK",
                {10, 0, 0, 20, 0, 0, 30},
                0,
                -1,
                {10, 10, 10, 20, 30, 30, 30},
                "KKKKKKK"},
        RowCase{"CopyBackwardFillsFromTheRight", false, "FGGK", {7, 0, 0, 40}, 0, -1, {7, 40, 40, 40}, "FKKK"},
        RowCase{"NoKnownNeighbourNoFill",
                false,
                "FGGR.GG.",
                {1, 2, 3, 4, 5, 6, 7, 8},
                0,
                -1,
                {1, 2, 3, 4, 5, 6, 7, 8},
                "FGGR.GG."},
        // Box 0..2 widens to 0..3: the run stops at column 3 and the rest of the gap stays.
        RowCase{"RunCutAtTheWidenedRightEdge",
                false,
                "KGGGGGGK",
                {9, 0, 0, 0, 0, 0, 0, 80},
                0,
                2,
                {9, 9, 9, 9, 0, 0, 0, 80},
                "KKKKGGGK"},
        RowCase{"RunCutAtTheWidenedLeftEdge",
                false,
                "KGGGGGGK",
                {9, 0, 0, 0, 0, 0, 0, 80},
                5,
                7,
                {9, 0, 0, 0, 80, 80, 80, 80},
                "KGGGKKKK"},
        // Box 10..20 scans 9..21: the run right of 9 is filled, the gaps at 8 and 22 are not.
        RowCase{"BoxWidenedByOneColumn",
                false,
                "KKKKKKKKGKGGKKKKKKKKKKGK",
                {1, 1, 1, 1, 1, 1, 1, 70, 0, 90, 0, 0, 120, 1, 1, 1, 1, 1, 1, 1, 1, 210, 0, 230},
                10,
                20,
                {1, 1, 1, 1, 1, 1, 1, 70, 0, 90, 90, 90, 120, 1, 1, 1, 1, 1, 1, 1, 1, 210, 0, 230},
                "KKKKKKKKGKKKKKKKKKKKKKGK"},
        RowCase{"BoxAtTheImageEdgesStaysInside", false, "GKKG", {0, 5, 6, 0}, 0, 3, {5, 5, 6, 6}, "KKKK"},
        RowCase{"HugeBoxClampedToTheImage", false, "GKKG", {0, 5, 6, 0}, INT_MIN, INT_MAX, {5, 5, 6, 6}, "KKKK"},
        // The anchor of the trailing run ended the first run, so the forward pass skips it and
        // nothing right of it starts a backward run: the run takes the anchor's values, as a copy.
        RowCase{"MirrorFinishesATrailingRunFromTheLeft",
                true,
                "KKGGKGGG",
                {10, 20, 0, 0, 50, 0, 0, 0},
                0,
                -1,
                {10, 20, 10, 10, 50, 50, 50, 50},
                "KKKKKKKK"},
        // The same before a pixel that is neither known nor a gap; runs with no known pixel beside
        // them stay open.
        RowCase{"MirrorFinishesARunEndedByAnotherValue",
                true,
                "KGKGGFGG",
                {10, 0, 40, 0, 0, 7, 0, 0},
                0,
                -1,
                {10, 10, 40, 40, 40, 7, 0, 0},
                "KKKKKFGG"},
        // Known A B C (C the anchor) with a 0 pixel left of A, then five gaps: B A A A A.
        RowCase{"MirrorRepeatsTheLastSourceAfterARefusal",
                true,
                ".KKKGGGGG",
                {0, 1, 2, 3, 0, 0, 0, 0, 0},
                0,
                -1,
                {0, 1, 2, 3, 2, 1, 1, 1, 1},
                ".KKKKKKKK"},
        RowCase{"MirrorFirstStepRefusedActsAsCopy",
                true,
                "K.KGGG",
                {5, 0, 7, 0, 0, 0},
                0,
                -1,
                {5, 0, 7, 7, 7, 7},
                "K.KKKK"},
        RowCase{"MirrorStopsAtColumnZero", true, "KKGGG", {4, 8, 0, 0, 0}, 0, -1, {4, 8, 4, 4, 4}, "KKKKK"},
        RowCase{"MirrorBackwardStopsAtTheImageEdge",
                true,
                "GGGKKK",
                {0, 0, 0, 1, 2, 3},
                0,
                -1,
                {3, 3, 2, 1, 2, 3},
                "KKKKKK"},
        // Box 0..1 widens to 0..2; the sources lie right of it.
        RowCase{"MirrorSourceMayLeaveTheBox", true, "GGKKK", {0, 0, 10, 20, 30}, 0, 1, {30, 20, 10, 20, 30}, "KKKKK"},
        // The second run mirrors across the pixel the first run filled.
        RowCase{"MirrorSourceMayBeFilledEarlier",
                true,
                "KGKKGGG",
                {10, 0, 20, 30, 0, 0, 0},
                0,
                -1,
                {10, 10, 20, 30, 20, 10, 10},
                "KKKKKKK"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(FillGapsAlongRows, RowsOnlyInsideTheBoxAndNoneWhenReversed)
{
    for (bool mirror : {false, true}) {
        SCOPED_TRACE(mirror);
        const Filler fill = mirror ? FillGapsMirror : FillGapsCopy;
        BitmapPtr image = MakeGrey(3, 3, {1, 0, 3, 4, 0, 6, 7, 0, 9});
        BitmapPtr mask = MakeMask({"KGK", "KGK", "KGK"});
        BitmapPtr image0 = CloneBitmap(image.get()), mask0 = CloneBitmap(mask.get());
        fill(0, 2, 2, 1, 3, 3, 1, image.get(), mask.get());
        ExpectSameImage(image.get(), image0.get());
        ExpectSameImage(mask.get(), mask0.get());
        fill(0, 2, 1, 1, 3, 3, 1, image.get(), mask.get());
        EXPECT_EQ(Row(image.get(), 0), (std::vector<int>{1, 0, 3}));
        EXPECT_EQ(Row(image.get(), 1), (std::vector<int>{4, 4, 6}));
        EXPECT_EQ(Row(image.get(), 2), (std::vector<int>{7, 0, 9}));
    }
}

TEST(FillGapsAlongRows, CopiesEveryChannelTogether)
{
    // 32-bit pixels: four channels copy all four bytes; three channels write a 0 fourth byte.
    for (int channels : {4, 3}) {
        BitmapPtr image = MakeBitmap(3, 1, 32, [](int x, int, int k) { return x == 0 ? 10 + k : 99; });
        BitmapPtr mask = MakeMask({"KGG"});
        FillGapsCopy(0, 2, 0, 0, 3, 1, channels, image.get(), mask.get());
        const BYTE* p = FreeImage_GetScanLine(image.get(), 0) + 8;
        EXPECT_EQ(p[0], 10);
        EXPECT_EQ(p[1], 11);
        EXPECT_EQ(p[2], 12);
        EXPECT_EQ(p[3], channels == 4 ? 13 : 0);
    }
}

struct RandomRowCase
{
    bool mirror;
    int bpp, channels;
    int x0, x1, y0, y1;
    unsigned seed;
};

void PrintTo(const RandomRowCase& c, std::ostream* os)
{
    *os << "seed " << c.seed;
}

class AlongRowsRandom : public ::testing::TestWithParam<RandomRowCase>
{
};

// Byte equality with the step-by-step reference, and the invariant that only gap pixels change.
TEST_P(AlongRowsRandom, MatchesReferenceAndLeavesNonGapPixelsAlone)
{
    const RandomRowCase& p = GetParam();
    const int w = 131, h = 57;
    Case c = RandomCase(w, h, p.bpp, p.seed, 0.25);
    BitmapPtr refImage = CloneBitmap(c.image.get()), refMask = CloneBitmap(c.mask.get());
    BitmapPtr mask0 = CloneBitmap(c.mask.get()), image0 = CloneBitmap(c.image.get());
    if (p.mirror) {
        OracleAlongRows<true>(p.x0, p.x1, p.y0, p.y1, w, p.channels, refImage.get(), refMask.get());
        FillGapsMirror(p.x0, p.x1, p.y0, p.y1, w, h, p.channels, c.image.get(), c.mask.get());
    } else {
        OracleAlongRows<false>(p.x0, p.x1, p.y0, p.y1, w, p.channels, refImage.get(), refMask.get());
        FillGapsCopy(p.x0, p.x1, p.y0, p.y1, w, h, p.channels, c.image.get(), c.mask.get());
    }
    ExpectSameImage(c.image.get(), refImage.get());
    ExpectSameImage(c.mask.get(), refMask.get());

    const int bytes = p.bpp / 8;
    int filled = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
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
    Cases, AlongRowsRandom,
    ::testing::Values(RandomRowCase{false, 8, 1, 0, 130, 0, 56, 1}, RandomRowCase{true, 8, 1, 0, 130, 0, 56, 2},
                      RandomRowCase{false, 24, 3, 20, 90, 10, 40, 3}, RandomRowCase{true, 24, 3, 20, 90, 10, 40, 4},
                      RandomRowCase{false, 32, 4, 1, 129, 0, 56, 5}, RandomRowCase{true, 32, 4, 1, 129, 0, 56, 6},
                      RandomRowCase{true, 32, 3, 60, 60, 0, 56, 7}, RandomRowCase{false, 24, 3, -4, 400, 0, 56, 8}),
    [](const auto& info) {
        return std::string(info.param.mirror ? "Mirror" : "Copy") + "Bpp" + std::to_string(info.param.bpp) + "Ch" +
               std::to_string(info.param.channels) + "Seed" + std::to_string(info.param.seed);
    });

// Each filler gives the same bytes on one thread as on eight, and those of the reference, on
// an image large enough for many row blocks and many separate gap regions.
TEST(GapFillers, SameBytesWithOneThreadAndEight)
{
    using Reference = void (*)(FIBITMAP*, FIBITMAP*);
    const std::pair<Filler, Reference> fillers[] = {
        {FillGapsCopy, [](FIBITMAP* i, FIBITMAP* m) { OracleAlongRows<false>(0, 639, 0, 479, 640, 3, i, m); }},
        {FillGapsMirror, [](FIBITMAP* i, FIBITMAP* m) { OracleAlongRows<true>(0, 639, 0, 479, 640, 3, i, m); }},
        {FillGapsBlur, [](FIBITMAP* i, FIBITMAP* m) { OracleBlur(0, 639, 0, 479, 3, i, m); }},
    };
    for (const auto& [fill, reference] : fillers) {
        Case many = RandomCase(640, 480, 24, 11, 0.1);
        BitmapPtr oneImage = CloneBitmap(many.image.get()), oneMask = CloneBitmap(many.mask.get());
        BitmapPtr refImage = CloneBitmap(many.image.get()), refMask = CloneBitmap(many.mask.get());
        {
            CThreadLimit eight(8);
            fill(0, 639, 0, 479, 640, 480, 3, many.image.get(), many.mask.get());
        }
        {
            CThreadLimit one(1);
            fill(0, 639, 0, 479, 640, 480, 3, oneImage.get(), oneMask.get());
        }
        reference(refImage.get(), refMask.get());
        ExpectSameImage(many.image.get(), oneImage.get());
        ExpectSameImage(many.mask.get(), oneMask.get());
        ExpectSameImage(many.image.get(), refImage.get());
        ExpectSameImage(many.mask.get(), refMask.get());
    }
}

// Told where the gaps lie, the blurring and mirror fillers give the bytes of the plain calls:
// exact extents (many rows hold a single gap pixel), extents wider than the gaps, rows named
// empty; boxes that cover part of the mask.
TEST(GapFillers, GapRowsGiveThePlainResult)
{
    const int w = 97, h = 61;
    using RowsFiller =
        void (*)(int, int, int, int, int, int, int, FIBITMAP*, FIBITMAP*, const std::vector<GapRowExtent>&);
    const std::pair<Filler, RowsFiller> fillers[] = {{FillGapsMirror, FillGapsMirrorInRows},
                                                     {FillGapsBlur, FillGapsBlurInRows}};
    const struct
    {
        int x0, x1, y0, y1;
        int widen; // columns added on each side of a row's gaps
    } boxes[] = {{0, w - 1, 0, h - 1, 0}, {10, 60, 5, 40, 0}, {0, w - 1, 0, h - 1, 9}, {30, 31, 0, h - 1, 2}};
    for (const auto& [plain, inRows] : fillers) {
        for (const auto& b : boxes) {
            SCOPED_TRACE(testing::Message() << "box " << b.x0 << ".." << b.x1 << " widen " << b.widen);
            Case c = RandomCase(w, h, 24, 17, 0.05, 3, 2);
            std::vector<GapRowExtent> rows(h, GapRowExtent{w, -1});
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x)
                    if (At(c.mask.get(), x, y) == 127) {
                        rows[y].first = std::min(rows[y].first, x - b.widen);
                        rows[y].last = std::max(rows[y].last, x + b.widen);
                    }
            BitmapPtr image = CloneBitmap(c.image.get()), mask = CloneBitmap(c.mask.get());
            plain(b.x0, b.x1, b.y0, b.y1, w, h, 3, c.image.get(), c.mask.get());
            inRows(b.x0, b.x1, b.y0, b.y1, w, h, 3, image.get(), mask.get(), rows);
            ExpectSameImage(image.get(), c.image.get());
            ExpectSameImage(mask.get(), c.mask.get());
        }
    }
}

} // namespace
