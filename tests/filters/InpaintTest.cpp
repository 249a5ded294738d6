#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "TestUtil.h"
#include "common/PixelAccess.h"
#include "filters/GapFillers.h"
#include "filters/Inpaint.h"
#include "platform/Parallel.h"
#include "tests/reference/InpaintOracle.h"

namespace {

int Byte(FIBITMAP* b, int x, int y, int k = 0)
{
    return FreeImage_GetScanLine(b, y)[x * (FreeImage_GetBPP(b) / 8) + k];
}

// A busy but smooth texture with some noise, so that patches differ from one another.
BitmapPtr Textured(int w, int h, int bpp, unsigned seed)
{
    std::mt19937 rng(seed);
    return MakeBitmap(w, h, bpp, [&](int x, int y, int k) {
        const int base = (x * (5 + k) + y * (3 + 2 * k) + ((x / 7) * (y / 5)) % 29 * 4) % 200;
        return base + static_cast<int>(rng() % 40);
    });
}

BitmapPtr Noise(int w, int h, int bpp, unsigned seed)
{
    std::mt19937 rng(seed);
    return MakeBitmap(w, h, bpp, [&](int, int, int) { return static_cast<int>(rng() % 256); });
}

BitmapPtr Flat(int w, int h, int bpp, int value)
{
    return MakeBitmap(w, h, bpp, [&](int, int, int k) { return value + 10 * k; });
}

// A mask of 255 with the given rectangles set to the given values, in order.
struct Rect
{
    int x0, y0, x1, y1, value;
};
BitmapPtr MaskWith(int w, int h, std::vector<Rect> rects)
{
    return MakeBitmap(w, h, 8, [&](int x, int y, int) {
        int v = 255;
        for (const Rect& r : rects)
            if (x >= r.x0 && x <= r.x1 && y >= r.y0 && y <= r.y1)
                v = r.value;
        return v;
    });
}

// What the blurring filler alone makes of the gap box, then the normalisation of the box.
void BlurReference(int bx0, int bx1, int by0, int by1, int gx0, int gx1, int gy0, int gy1, int channels,
                   FIBITMAP* image, FIBITMAP* mask)
{
    const int w = FreeImage_GetWidth(image), h = FreeImage_GetHeight(image);
    FillGapsBlur(gx0, gx1, gy0, gy1, w, h, channels, image, mask);
    for (int y = by0; y <= by1; ++y)
        for (int x = bx0; x <= bx1; ++x) {
            int m;
            GetMaskValue(mask, x, y, m);
            if (m > 220 && m < 255)
                SetMaskValue(mask, x, y, 255);
        }
}

struct Case
{
    const char* name;
    BitmapPtr target;
    BitmapPtr source; // null: target is also the source
    BitmapPtr mask;
    int patch, margin;
    int x0, x1, y0, y1;
    bool blendKnown;
};

struct Result
{
    BitmapPtr target, mask;
};

template <class F> Result RunInpaint(const Case& c, F inpaint)
{
    Result r{CloneBitmap(c.target.get()), CloneBitmap(c.mask.get())};
    if (FreeImage_GetColorType(c.target.get()) == FIC_CMYK)
        MarkCmyk(r.target.get());
    FIBITMAP* source = c.source ? c.source.get() : r.target.get();
    const int w = FreeImage_GetWidth(r.target.get()), h = FreeImage_GetHeight(r.target.get());
    inpaint(c.patch, c.margin, c.x0, c.x1, c.y0, c.y1, w, h, r.target.get(), source, r.mask.get(), c.blendKnown);
    return r;
}

Case MakeCase(const char* name, BitmapPtr target, BitmapPtr mask, int patch, int margin, bool blendKnown,
              BitmapPtr source = nullptr)
{
    const int w = FreeImage_GetWidth(target.get()), h = FreeImage_GetHeight(target.get());
    // Gap pixels carry no colour of their own, as behind a shifted object.
    const int bytes = FreeImage_GetBPP(target.get()) / 8;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if (Byte(mask.get(), x, y) == 127)
                std::memset(FreeImage_GetScanLine(target.get(), y) + x * bytes, 0, bytes);
    return Case{name,  std::move(target), std::move(source), std::move(mask), patch, margin, 0, w - 1, 0,
                h - 1, blendKnown};
}

// A corridor one pixel high leads from a known block into pixels that are neither known nor
// gaps. A patch side of 3 fills one pixel of it per pass, so the pass limit leaves its far end
// to the blurring filler with nothing but in-painted pixels beside it.
Case CorridorPastThePassLimit()
{
    BitmapPtr mask = MakeBitmap(140, 9, 8, [](int x, int y, int) {
        if (y == 4)
            return x < 20 ? 255 : 127;
        return (y == 3 || y == 5) && x >= 14 ? 0 : 255;
    });
    return MakeCase("corridor past the pass limit", Textured(140, 9, 24, 20), std::move(mask), 3, 1, true);
}

std::vector<Case> OracleCases()
{
    std::vector<Case> cases;
    cases.push_back(MakeCase("flat", Flat(90, 80, 24, 90), MaskWith(90, 80, {{40, 30, 49, 41, 127}}), 32, 16, true));
    cases.push_back(MakeCase("textured two gaps", Textured(100, 90, 24, 1),
                             MaskWith(100, 90, {{30, 20, 37, 33, 127}, {60, 50, 64, 70, 127}, {62, 58, 62, 60, 244}}),
                             16, 8, true));
    {
        BitmapPtr t = Textured(90, 80, 32, 2);
        MarkCmyk(t.get());
        cases.push_back(MakeCase("cmyk", std::move(t), MaskWith(90, 80, {{35, 35, 44, 40, 127}}), 12, 6, true));
    }
    cases.push_back(MakeCase("grey at the image edge", Textured(80, 70, 8, 3),
                             MaskWith(80, 70, {{0, 60, 9, 69, 127}, {70, 0, 79, 5, 127}}), 32, 16, true));
    {
        Case c = MakeCase("known pixels kept", Textured(100, 90, 24, 4),
                          MaskWith(100, 90, {{20, 20, 28, 45, 127}, {10, 10, 12, 80, 0}, {50, 50, 55, 55, 200}}), 16, 8,
                          false, Textured(100, 90, 24, 5));
        c.x0 = 5;
        c.x1 = 70; // leaves gap pixels and known pixels outside the box
        c.y0 = 15;
        c.y1 = 40;
        cases.push_back(std::move(c));
    }
    cases.push_back(
        MakeCase("sampling step 2", Noise(170, 150, 24, 6), MaskWith(170, 150, {{80, 70, 86, 77, 127}}), 64, 8, true));
    cases.push_back(MakeCase("patch 200 becomes 128", Noise(180, 170, 8, 7),
                             MaskWith(180, 170, {{85, 80, 88, 84, 127}}), 200, 2, true));
    cases.push_back(MakeCase(
        "many passes, seeds far apart", Textured(220, 180, 24, 15),
        MaskWith(220, 180, {{40, 30, 150, 44, 127}, {60, 90, 180, 150, 127}, {100, 100, 110, 110, 255}}), 8, 4, true));
    cases.push_back(
        MakeCase("patch 1 margin 0", Textured(40, 40, 24, 8), MaskWith(40, 40, {{15, 15, 22, 19, 127}}), 1, 0, true));
    {
        // Scattered unknown pixels leave no fully known candidate: the passes make no progress
        // and the blurring filler takes over.
        std::mt19937 rng(9);
        BitmapPtr mask = MakeBitmap(100, 80, 8, [&](int x, int y, int) {
            if (x >= 30 && x < 66 && y >= 30 && y < 54)
                return 127;
            return rng() % 9 == 0 ? 0 : 255;
        });
        cases.push_back(MakeCase("large box falls back", Textured(100, 80, 24, 10), std::move(mask), 32, 16, true));
    }
    cases.push_back(CorridorPastThePassLimit());
    return cases;
}

TEST(Inpaint, SameBytesAsTheReference)
{
    // Many small picks whose areas meet: on one thread the latest pick ready to run goes first,
    // so a pick that should have waited for an earlier one changes the bytes.
    std::vector<Case> cases = OracleCases();
    cases.push_back(MakeCase("small patches close together", Textured(200, 160, 24, 19),
                             MaskWith(200, 160, {{40, 30, 150, 44, 127}, {60, 70, 160, 130, 127}}), 8, 4, true));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Result slow = RunInpaint(c, InpaintGapsOracle);
        for (const int threads : {0, 1}) {
            SCOPED_TRACE(threads == 1 ? "one thread" : "all threads");
            std::unique_ptr<CThreadLimit> limit;
            if (threads > 0)
                limit = std::make_unique<CThreadLimit>(threads);
            const Result fast = RunInpaint(c, InpaintGaps);
            ExpectSameImage(fast.target.get(), slow.target.get());
            ExpectSameImage(fast.mask.get(), slow.mask.get());
            EXPECT_NE(ImageBytes(fast.target.get()), ImageBytes(c.target.get())) << "nothing was filled";
            EXPECT_TRUE(g_aGrowFront.empty());
            EXPECT_TRUE(g_aFrontSeeds.empty());
        }
    }
}

TEST(Inpaint, SameBytesWithOneThreadAndMany)
{
    // One large patch, and many small picks whose areas meet, run side by side.
    std::vector<Case> cases;
    cases.push_back(
        MakeCase("band", Textured(160, 120, 24, 11), MaskWith(160, 120, {{70, 20, 85, 100, 127}}), 32, 16, true));
    cases.push_back(MakeCase("small patches", Textured(260, 200, 24, 19),
                             MaskWith(260, 200, {{40, 30, 200, 50, 127}, {60, 90, 220, 170, 127}}), 8, 4, true));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Result one;
        {
            CThreadLimit limit(1);
            one = RunInpaint(c, InpaintGaps);
        }
        const Result many = RunInpaint(c, InpaintGaps);
        ExpectSameImage(one.target.get(), many.target.get());
        ExpectSameImage(one.mask.get(), many.mask.get());
    }
}

TEST(Inpaint, PixelsOutsideTheGapsKeepTheirColour)
{
    // blendKnown false: known pixels take the source's colour inside the box and keep their
    // own outside it; pixels with mask 0 or 200 never change; gaps inside the box end known.
    for (const Case& c : OracleCases()) {
        if (c.blendKnown)
            continue;
        SCOPED_TRACE(c.name);
        const Result r = RunInpaint(c, InpaintGaps);
        FIBITMAP* source = c.source.get();
        const int w = FreeImage_GetWidth(r.target.get()), h = FreeImage_GetHeight(r.target.get());
        const int bytes = FreeImage_GetBPP(r.target.get()) / 8;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const int m = Byte(c.mask.get(), x, y);
                const bool inBox = x >= c.x0 && x <= c.x1 && y >= c.y0 && y <= c.y1;
                if (m == 127) {
                    EXPECT_EQ(Byte(r.mask.get(), x, y), inBox ? 255 : 244) << x << "," << y;
                    continue;
                }
                EXPECT_EQ(Byte(r.mask.get(), x, y), m);
                FIBITMAP* expected = m == 255 && inBox ? source : c.target.get();
                for (int k = 0; k < bytes; ++k)
                    ASSERT_EQ(Byte(r.target.get(), x, y, k), Byte(expected, x, y, k)) << x << "," << y;
            }
    }
}

TEST(Inpaint, RatioOfGapsToKnownPixels)
{
    // One known pixel at the start of a one-row box; the pixels around the box are known.
    struct Row
    {
        int gaps;
        bool knownInBox;
        bool blurOnly;
    };
    for (const Row& row : {Row{101, true, true}, Row{100, true, false}, Row{30, false, true}}) {
        SCOPED_TRACE(row.gaps);
        const int first = row.knownInBox ? 11 : 10;
        const int last = 10 + row.gaps - (row.knownInBox ? 0 : 1);
        Case c =
            MakeCase("row", Textured(140, 60, 24, 12), MaskWith(140, 60, {{first, 30, last, 30, 127}}), 8, 4, true);
        c.x0 = 10;
        c.x1 = last;
        c.y0 = c.y1 = 30;
        const Result r = RunInpaint(c, InpaintGaps);
        Result blur{CloneBitmap(c.target.get()), CloneBitmap(c.mask.get())};
        BlurReference(c.x0, c.x1, 30, 30, first, last, 30, 30, 3, blur.target.get(), blur.mask.get());
        EXPECT_EQ(ImageBytes(r.target.get()) == ImageBytes(blur.target.get()), row.blurOnly);
        if (!row.blurOnly) {
            const Result slow = RunInpaint(c, InpaintGapsOracle);
            ExpectSameImage(r.target.get(), slow.target.get());
        }
        EXPECT_EQ(Byte(r.mask.get(), first, 30), 255);
    }
}

TEST(Inpaint, EmptyFrontGoesToTheBlurringFiller)
{
    // The gap touches only pixels with mask 200 and one known pixel with eight gap
    // neighbours: no front point, so the blurring filler spreads that pixel's colour.
    Case c =
        MakeCase("empty front", Textured(40, 40, 24, 13),
                 MaskWith(40, 40, {{14, 14, 20, 20, 200}, {15, 15, 19, 19, 127}, {17, 17, 17, 17, 255}}), 32, 16, true);
    const Result r = RunInpaint(c, InpaintGaps);
    Result blur{CloneBitmap(c.target.get()), CloneBitmap(c.mask.get())};
    BlurReference(0, 39, 0, 39, 15, 19, 15, 19, 3, blur.target.get(), blur.mask.get());
    ExpectSameImage(r.target.get(), blur.target.get());
    ExpectSameImage(r.mask.get(), blur.mask.get());
    EXPECT_EQ(Byte(r.target.get(), 15, 15, 1), Byte(c.target.get(), 17, 17, 1));
    EXPECT_EQ(Byte(r.mask.get(), 15, 15), 255);
    EXPECT_TRUE(g_aGrowFront.empty());
    EXPECT_TRUE(g_aFrontSeeds.empty());
}

TEST(Inpaint, FallBackFillsARemnantRingedByInpaintedPixels)
{
    // The passes fill the corridor up to column 120; the blurring filler spreads the last of
    // them over the rest, the only pixel beside it that counts as known.
    const Case c = CorridorPastThePassLimit();
    const Result r = RunInpaint(c, InpaintGaps);
    for (int x = 20; x < 140; ++x)
        EXPECT_EQ(Byte(r.mask.get(), x, 4), 255) << x;
    EXPECT_NE(Byte(r.target.get(), 119, 4, 1), Byte(r.target.get(), 120, 4, 1));
    for (int x = 121; x < 140; ++x)
        for (int k = 0; k < 3; ++k)
            EXPECT_EQ(Byte(r.target.get(), x, 4, k), Byte(r.target.get(), 120, 4, k)) << x;
}

TEST(Inpaint, WithoutGapsOnlyCopiesAndNormalisesTheBox)
{
    BitmapPtr target = Flat(20, 20, 24, 30);
    BitmapPtr source = Flat(20, 20, 24, 90);
    BitmapPtr mask = MakeBitmap(20, 20, 8, [](int x, int y, int) {
        const int values[] = {255, 221, 244, 254, 220, 0, 255, 200};
        return values[(x + y) % 8];
    });
    BitmapPtr original = CloneBitmap(mask.get());
    InpaintGaps(32, 16, 4, 12, 6, 15, 20, 20, target.get(), source.get(), mask.get(), true);
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 20; ++x) {
            const int m = Byte(original.get(), x, y);
            const bool inBox = x >= 4 && x <= 12 && y >= 6 && y <= 15;
            EXPECT_EQ(Byte(mask.get(), x, y), inBox && m > 220 ? 255 : m);
            EXPECT_EQ(Byte(target.get(), x, y, 2), inBox && m == 255 ? 110 : 50);
        }
}

TEST(Inpaint, UnsuitableBitmapsAreLeftAlone)
{
    BitmapPtr image = Textured(30, 30, 24, 17);
    BitmapPtr grey16(FreeImage_AllocateT(FIT_UINT16, 30, 30, 16));
    BitmapPtr smaller = Textured(20, 30, 24, 18);
    BitmapPtr mask = MaskWith(30, 30, {{10, 10, 14, 14, 127}, {0, 0, 3, 3, 244}});
    BitmapPtr original = CloneBitmap(mask.get());
    BitmapPtr before = CloneBitmap(image.get());
    InpaintGaps(32, 16, 0, 29, 0, 29, 30, 30, image.get(), grey16.get(), mask.get(), true);
    InpaintGaps(32, 16, 0, 29, 0, 29, 30, 30, image.get(), smaller.get(), mask.get(), true);
    InpaintGaps(32, 16, 0, 29, 0, 29, 30, 30, image.get(), image.get(), nullptr, true);
    InpaintGaps(32, 16, 0, 29, 0, 29, 30, 30, image.get(), image.get(), image.get(), true);
    ExpectSameImage(mask.get(), original.get());
    ExpectSameImage(image.get(), before.get());
}

TEST(Inpaint, SizesOfOneCall)
{
    struct Row
    {
        int patch, margin, w, B, wMin, BMin, M;
    };
    for (const Row& r : {Row{32, 16, 32, 16, 7, 3, 67}, Row{200, 16, 128, 16, 7, 3, 211}, Row{1, 0, 3, 1, 3, 1, 8},
                         Row{5, 2, 5, 2, 5, 2, 12}}) {
        const InpaintSizes s = ComputeInpaintSizes(r.patch, r.margin);
        EXPECT_EQ(s.w, r.w);
        EXPECT_EQ(s.B, r.B);
        EXPECT_EQ(s.wMin, r.wMin);
        EXPECT_EQ(s.BMin, r.BMin);
        EXPECT_EQ(s.M, r.M);
    }
}

TEST(Inpaint, EqualCandidatesKeepTheFirstInSearchOrder)
{
    // Two exact copies of the target patch in a noisy, fully known window: the copy tried
    // first wins. Strips: above the centre (columns outer), below it, then left and right.
    struct Row
    {
        int firstX, firstY, laterX, laterY;
    };
    for (const Row& row : {Row{100, 60, 70, 100}, Row{60, 84, 100, 76}, Row{58, 56, 76, 40}, Row{104, 56, 56, 104}}) {
        SCOPED_TRACE(row.firstX);
        const int W = 160, channels = 3;
        std::mt19937 rng(14);
        std::vector<uint8_t> pixels(W * W * channels);
        for (uint8_t& p : pixels)
            p = static_cast<uint8_t>(rng());
        std::vector<uint8_t> mask(W * W, 255);
        auto copyPatch = [&](int toX, int toY) {
            for (int j = -8; j < 8; ++j)
                std::memcpy(&pixels[((toY + j) * W + toX - 8) * channels], &pixels[((80 + j) * W + 72) * channels],
                            16 * channels);
        };
        copyPatch(row.laterX, row.laterY);
        copyPatch(row.firstX, row.firstY);
        const InpaintWindow window{W, W, channels, mask.data(), pixels.data()};
        CPatchSearch search;
        ASSERT_EQ(search.GatherTargetPatch(window, 80, 80, 16, 1), 256);
        ASSERT_TRUE(search.SearchCandidatePatches(window, nullptr, 80, 80, 16, 8, 1));
        EXPECT_EQ(search.BestX(), row.firstX);
        EXPECT_EQ(search.BestY(), row.firstY);
    }
}

TEST(Inpaint, NearestSeedIsTheEarliestOfTheNearest)
{
    // Seeds on a coarse lattice make many equal distances across cell borders; a few seeds
    // far apart need distant cells.
    for (const int count : {400, 4}) {
        std::mt19937 rng(16);
        g_aFrontSeeds.clear();
        for (int i = 0; i < count; ++i)
            g_aFrontSeeds.push_back({static_cast<int>(rng() % 50) * 6, static_cast<int>(rng() % 40) * 5});
        CSeedGrid grid;
        grid.Build(300, 200);
        for (int y = 0; y < 200; y += 3)
            for (int x = 0; x < 300; x += 7) {
                int nearest = 30000, expected = -1;
                for (int i = 0; i < static_cast<int>(g_aFrontSeeds.size()); ++i) {
                    const int d = std::abs(g_aFrontSeeds[i].x - x) + std::abs(g_aFrontSeeds[i].y - y);
                    if (d < nearest) {
                        nearest = d;
                        expected = i;
                    }
                }
                ASSERT_EQ(grid.Nearest(x, y), expected) << x << "," << y;
            }
    }
    g_aFrontSeeds.clear();
}

class PasteTest : public ::testing::Test
{
protected:
    static constexpr int W = 100;
    std::vector<uint8_t> pixels = std::vector<uint8_t>(W * W, 0);
    std::vector<uint8_t> mask = std::vector<uint8_t>(W * W, 0);
    void Set(int x, int y, int m, int value)
    {
        mask[y * W + x] = static_cast<uint8_t>(m);
        pixels[y * W + x] = static_cast<uint8_t>(value);
    }
    int Pixel(int x, int y) const { return pixels[y * W + x]; }
    int Mask(int x, int y) const { return mask[y * W + x]; }
    void SetUp() override
    {
        // The best patch, side 32 around (40, 75), is known and 200 throughout.
        for (int y = 59; y <= 90; ++y)
            for (int x = 24; x <= 55; ++x)
                Set(x, y, 255, 200);
    }
    // Pastes the best patch around (40, 40).
    bool Paste(bool blendKnown)
    {
        return ApplyBestPatch(InpaintWindow{W, W, 1, mask.data(), pixels.data()}, 40, 75, 40, 40, 32, blendKnown);
    }
};

TEST_F(PasteTest, FillsGapsAndBlendsByDistance)
{
    Set(43, 44, 244, 100); // (3, 4) from the chosen point (40, 40)
    Set(24, 24, 127, 0);   // the patch's first corner, (-16, -16)
    Set(24, 40, 244, 100); // (-16, 0): weight 1.0, keeps its value
    Set(37, 36, 255, 100); // known, (-3, -4)
    EXPECT_TRUE(Paste(false));
    EXPECT_EQ(Pixel(43, 44), 190);
    EXPECT_EQ(Mask(43, 44), 244);
    EXPECT_EQ(Pixel(24, 24), 200);
    EXPECT_EQ(Mask(24, 24), 244);
    EXPECT_EQ(Pixel(24, 40), 100);
    EXPECT_EQ(Pixel(37, 36), 100);
    EXPECT_EQ(Mask(37, 36), 255);
}

TEST_F(PasteTest, BlendsKnownPixelsOnRequestOnly)
{
    Set(37, 36, 255, 100);
    EXPECT_FALSE(Paste(true));
    EXPECT_EQ(Pixel(37, 36), 190);
    EXPECT_EQ(Mask(37, 36), 255);
}

TEST_F(PasteTest, InvalidPatchSamplesLeaveGapsOpen)
{
    Set(24, 59, 0, 0); // the best patch's corner is not known
    Set(24, 24, 127, 7);
    EXPECT_FALSE(Paste(false));
    EXPECT_EQ(Pixel(24, 24), 7);
    EXPECT_EQ(Mask(24, 24), 127);
}

} // namespace
