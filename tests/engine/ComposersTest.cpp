// Anaglyph and side-by-side composers.
#include <gtest/gtest.h>

#include "RecordedReport.h"
#include "TestUtil.h"
#include "common/PixelAccess.h"
#include "common/Texts.h"
#include "common/Vocabulary.h"
#include "engine/Composers.h"
#include "engine/ResultFiles.h"
#include "platform/Parallel.h"
#include "platform/TestSeam.h"

namespace {

// Shared setup for the composer tests: a temporary folder, a script that collects message boxes, a
// record of written files and a recorded progress report; tests change format and resolution
// before calling the helpers.
struct ComposerFixture : ::testing::Test
{
    // Declared first, so it is constructed before and destroyed after every other member.
    CProcessStateSnapshot state;
    CTempDir dir;
    CModalScript script;
    // Must follow script, because members are built in declaration order; the tests then read the
    // messages it collects from script.messages.
    ScopedModalScript use{script};
    CResultFiles files;
    CRecordedReport report;
    // Default eye format is 24-bit RGB; tests override it, e.g. {32, FIC_CMYK} or bpp 0 to provoke
    // a refusal.
    EyeImageFormat format{24, FIC_RGB};
    // Dots per metre handed to the anaglyph writer; 11811 is about 300 dpi.
    double resolution = 11811.0;

    // The expected message texts are English, so the language is fixed before each test.
    void SetUp() override { g_nLanguage = UI_ENGLISH; }

    // Hands both bitmaps over by move, together with the fixture's format, resolution, files and
    // report, and returns the size that was composed.
    ComposedSize Anaglyph(const std::string& out, BitmapPtr left, BitmapPtr right, int kind)
    {
        return MakeAnaglyphFile(out, std::move(left), std::move(right), kind, format, resolution, files, report);
    }
    bool SideBySide(const std::string& out, BitmapPtr left, BitmapPtr right)
    {
        return MakeSideBySideFile(out, std::move(left), std::move(right), format, files, report);
    }
    // Always reads the result as TIFF, including the outputs that AnaglyphKinds names with a .png
    // extension.
    static BitmapPtr Load(const std::string& path) { return BitmapPtr(FreeImage_Load(FIF_TIFF, path.c_str(), 0)); }
};

// One pixel of each eye everywhere, given as R, G, B (or grey, or C, M, Y, K).
BitmapPtr Uniform(int bpp, std::initializer_list<int> values, int w = 2, int h = 2)
{
    std::vector<int> v(values);
    return MakeBitmap(w, h, bpp, [&](int, int, int k) {
        // Grey: the one given value for every channel index.
        if (bpp == 8)
            return v[0];
        // Four values at 32 bpp are taken in the given order, which is already CMYK memory order.
        if (bpp == 32 && v.size() == 4) // CMYK in memory order
            return v[k];
        // Example: {30, 60, 90} puts 90 at k = 0 (blue byte) and 30 at k = 2 (red byte).
        return v[2 - k]; // R, G, B given; memory is B, G, R
    });
}

std::array<int, 3> RgbAt(FIBITMAP* b, int x, int y)
{
    // Starting at -1 makes any channel the call leaves untouched stand out in a comparison.
    int c0 = -1, c1 = -1, c2 = -1, c3 = -1;
    GetPixelValues(b, x, y, c0, c1, c2, c3, 3);
    // Memory order B, G, R is turned back into R, G, B.
    return {c2, c1, c0};
}

} // namespace

// Left (30, 60, 90) has grey (30+60+90)/3 = 60 and right (200, 100, 0) has grey 100; grey gives
// (60, 100, 100), half colour takes the right's green and blue (60, 100, 0), colour keeps the
// left's red (30, 100, 0).
TEST_F(ComposerFixture, AnaglyphKinds)
{
    const struct
    {
        int kind;
        std::array<int, 3> rgb;
    } cases[] = {
        {ANAGLYPH_GREY, {60, 100, 100}},
        {ANAGLYPH_HALF_COLOUR, {60, 100, 0}},
        {ANAGLYPH_COLOUR, {30, 100, 0}},
    };
    for (const auto& c : cases) {
        const std::string out = dir.File("a" + std::to_string(c.kind) + ".png");
        Anaglyph(out, Uniform(24, {30, 60, 90}), Uniform(24, {200, 100, 0}), c.kind);
        BitmapPtr r = Load(out);
        ASSERT_TRUE(r) << out;
        EXPECT_EQ(FreeImage_GetBPP(r.get()), 24u);
        EXPECT_EQ(RgbAt(r.get(), 1, 1), c.rgb) << c.kind;
    }
    // The first report call is the status text, before any progress range.
    EXPECT_EQ(report.calls.front(), "status Anaglyph image");
    EXPECT_EQ(files.written.size(), 3u);
    EXPECT_TRUE(script.messages.empty());
}

TEST_F(ComposerFixture, AnaglyphGreyDropsRemainderAndKeepsResolution)
{
    // TIFF keeps 11811, so the fractional part is expected to be dropped.
    resolution = 11811.9; // 300 dpi, which TIFF keeps exactly
    const std::string out = dir.File("g.tif");
    // (1 + 1 + 0) / 3 is 0 in integer division, so every channel comes out 0.
    Anaglyph(out, Uniform(24, {1, 1, 0}), Uniform(24, {1, 1, 0}), ANAGLYPH_GREY);
    BitmapPtr r = Load(out);
    ASSERT_TRUE(r);
    EXPECT_EQ(RgbAt(r.get(), 0, 0), (std::array<int, 3>{0, 0, 0}));
    EXPECT_EQ(FreeImage_GetDotsPerMeterX(r.get()), 11811u);
    EXPECT_EQ(FreeImage_GetDotsPerMeterY(r.get()), 11811u);
}

TEST_F(ComposerFixture, AnaglyphOfCmykAndGreyPairs)
{
    format = {32, FIC_CMYK};
    std::string out = dir.File("cmyk.tif");
    Anaglyph(out, Uniform(32, {100, 0, 255, 50}), Uniform(32, {100, 0, 255, 50}), ANAGLYPH_COLOUR);
    BitmapPtr r = Load(out);
    ASSERT_TRUE(r);
    // Magenta 0 with black 50 gives green 255 - 50 = 205; yellow 255 gives blue 0; red comes from
    // the left eye's cyan and black.
    EXPECT_EQ(RgbAt(r.get(), 0, 0), (std::array<int, 3>{124, 205, 0}));

    format = {8, FIC_MINISBLACK};
    for (int kind : {0, 1, 2}) {
        out = dir.File("grey" + std::to_string(kind) + ".tif");
        Anaglyph(out, Uniform(8, {70}), Uniform(8, {130}), kind);
        r = Load(out);
        ASSERT_TRUE(r);
        EXPECT_EQ(FreeImage_GetBPP(r.get()), 24u);
        // A grey pair gives the same result for every kind: left grey in red, right grey in green
        // and blue, written as 24 bpp.
        EXPECT_EQ(RgbAt(r.get(), 1, 0), (std::array<int, 3>{70, 130, 130})) << kind;
    }
}

TEST_F(ComposerFixture, DifferentSizes)
{
    // Red byte (k = 2) follows x and the other bytes follow y.
    auto left = MakeBitmap(800, 600, 24, [](int x, int y, int k) { return k == 2 ? x % 256 : y % 256; });
    // Blue byte (k = 0) follows x + y; green and red are a constant 17.
    auto right = MakeBitmap(1000, 700, 24, [](int x, int y, int k) { return k == 0 ? (x + y) % 256 : 17; });
    const std::string ana = dir.File("ana.tif");
    // The anaglyph takes the smaller width and the smaller height, 800 x 600.
    const ComposedSize size = Anaglyph(ana, CloneBitmap(left.get()), CloneBitmap(right.get()), ANAGLYPH_COLOUR);
    EXPECT_EQ(size.width, 800);
    EXPECT_EQ(size.height, 600);
    // 600 rows in blocks of 256 make three blocks: 0-255, 256-511, 512-599.
    EXPECT_EQ(report.Count("alive"), 3) << "before each block of 256 rows";
    BitmapPtr a = Load(ana);
    ASSERT_TRUE(a);
    EXPECT_EQ(FreeImage_GetWidth(a.get()), 800u);
    EXPECT_EQ(FreeImage_GetHeight(a.get()), 600u);
    // Scan line 599 pairs with the right image's scan line 599: the bottom-left part of it.
    EXPECT_EQ(RgbAt(a.get(), 799, 599), (std::array<int, 3>{799 % 256, 17, (799 + 599) % 256}));

    const std::string sbs = dir.File("sbs.tif");
    EXPECT_TRUE(SideBySide(sbs, std::move(left), std::move(right)));
    BitmapPtr s = Load(sbs);
    ASSERT_TRUE(s);
    // Widths add up (800 + 1000); the height is the larger one, 700.
    EXPECT_EQ(FreeImage_GetWidth(s.get()), 1800u);
    EXPECT_EQ(FreeImage_GetHeight(s.get()), 700u);
    // The halves are registered by scan line: scan line y of either half is scan line y of the
    // pair, and the shorter left half leaves the pair's top 100 rows (scan lines 600..699) at zero.
    EXPECT_EQ(RgbAt(s.get(), 10, 0), (std::array<int, 3>{10, 0, 0}));
    // 599 % 256 = 87 in green and blue.
    EXPECT_EQ(RgbAt(s.get(), 10, 599), (std::array<int, 3>{10, 599 % 256, 599 % 256}));
    EXPECT_EQ(RgbAt(s.get(), 10, 600), (std::array<int, 3>{0, 0, 0}));
    EXPECT_EQ(RgbAt(s.get(), 10, 699), (std::array<int, 3>{0, 0, 0}));
    // Column 805 is the right image's column 5: red and green 17, blue 5 + 0.
    EXPECT_EQ(RgbAt(s.get(), 800 + 5, 0), (std::array<int, 3>{17, 17, 5}));
    EXPECT_EQ(RgbAt(s.get(), 800 + 5, 699), (std::array<int, 3>{17, 17, (5 + 699) % 256}));
    EXPECT_TRUE(script.messages.empty());
}

// Each case makes the side-by-side writer fail with exactly one message and no output file.
TEST_F(ComposerFixture, ViewMasterRefusals)
{
    const struct
    {
        bool left;
        int bpp;
        bool right;
        const char* message;
    } cases[] = {
        {false, 24, true, "MakeViewMaster(): cannot get size for left image"},
        {true, 0, true, "MakeViewMaster(): cannot get colour depth"},
        {true, 24, false, "MakeViewMaster (): cannot get size for right image"},
    };
    for (const auto& c : cases) {
        script.messages.clear();
        // The change to format outlives the iteration, so the last case sets 24 again.
        format.bpp = c.bpp;
        const std::string out = dir.File("vm.tif");
        EXPECT_FALSE(
            SideBySide(out, c.left ? Uniform(24, {1, 2, 3}) : nullptr, c.right ? Uniform(24, {1, 2, 3}) : nullptr));
        ASSERT_EQ(script.messages.size(), 1u);
        EXPECT_EQ(script.messages[0].text, c.message);
        EXPECT_FALSE(std::filesystem::exists(out));
    }
}

// A CMYK pair must be written as CMYK; an external Python interpreter with PIL reads the file
// back.
TEST_F(ComposerFixture, CmykPairStaysCmyk)
{
    format = {32, FIC_CMYK};
    const std::string out = dir.File("pair.tif");
    SideBySide(out, Uniform(32, {10, 20, 30, 40}), Uniform(32, {50, 60, 70, 80}));
    int rc = 0;
    const std::string mode = RunCommand(SystemPython() + " -c \"from PIL import Image; im=Image.open('" + out +
                                            "'); print(im.mode, im.size, im.getpixel((3,0)))\"",
                                        rc);
    EXPECT_EQ(rc, 0);
    // Pixel (3, 0) lies in the right half because the left eye is 2 wide, so it carries the right
    // eye's CMYK values.
    EXPECT_EQ(mode, "CMYK (4, 2) (50, 60, 70, 80)\n");
}

// An output too large to allocate ends the operation with a message and no file.
TEST_F(ComposerFixture, UnallocatableResultIsReported)
{
    SKIP_WITH_ADDRESS_SANITIZER();
    // Together these make a 40001 x 40000 result, about 4.8 GB at 3 bytes per pixel, far above the
    // 1 GiB limit below.
    auto left = MakeBitmap(1, 40000, 24, [](int, int, int) { return 1; });
    auto right = MakeBitmap(40000, 1, 24, [](int, int, int) { return 2; });
    const std::string out = dir.File("huge.tif");
    {
        // The limit ends with this block, so the checks after it run without it.
        CAddressSpaceLimit limit(size_t(1) << 30);
        ASSERT_TRUE(limit.Active());
        EXPECT_FALSE(SideBySide(out, std::move(left), std::move(right))); // 40001 x 40000 x 3 bytes
    }
    ASSERT_EQ(script.messages.size(), 1u);
    EXPECT_EQ(script.messages[0].text, "Not enough memory for an image of this size!");
    EXPECT_FALSE(std::filesystem::exists(out));
}

// Several blocks of rows of noise, every kind and layout route: each pixel follows the rule
// and one thread gives the same bytes as all; the callback runs once before every block.
TEST_F(ComposerFixture, AnaglyphRowsInBlocksFollowTheRuleWithAnyThreadCount)
{
    auto noise = [](int seed) {
        return [seed](int x, int y, int k) { return (x * 131 + y * 71 + k * 29 + seed * 17 + (x * y) % 13) & 255; };
    };
    // For 16 bpp, 24-bit noise is converted to 5-6-5 and the expected values are read back from
    // the converted bitmaps.
    for (int bpp : {24, 16}) { // 16 bits per pixel takes the per-pixel route
        auto left = MakeBitmap(37, 600, bpp == 16 ? 24 : bpp, noise(1));
        auto right = MakeBitmap(37, 600, bpp == 16 ? 24 : bpp, noise(2));
        BitmapPtr l16, r16;
        if (bpp == 16) {
            l16.reset(FreeImage_ConvertTo16Bits565(left.get()));
            r16.reset(FreeImage_ConvertTo16Bits565(right.get()));
        }
        FIBITMAP* a = bpp == 16 ? l16.get() : left.get();
        FIBITMAP* b = bpp == 16 ? r16.get() : right.get();
        for (int kind : {ANAGLYPH_GREY, ANAGLYPH_HALF_COLOUR, ANAGLYPH_COLOUR}) {
            int calls = 0;
            // The callback counts blocks; the single-thread run below passes none.
            BitmapPtr all = ComposeAnaglyph(a, b, kind, bpp, FIC_RGB, [&calls] { ++calls; });
            BitmapPtr one;
            {
                CThreadLimit limit(1);
                one = ComposeAnaglyph(a, b, kind, bpp, FIC_RGB);
            }
            ASSERT_TRUE(all && one);
            EXPECT_EQ(calls, 3) << "600 rows in blocks of 256";
            for (int y = 0; y < 600; ++y) {
                for (int x = 0; x < 37; ++x) {
                    const auto p = RgbAt(a, x, y), q = RgbAt(b, x, y);
                    // Integer mean, matching the remainder the grey anaglyph drops.
                    const int greyLeft = (p[0] + p[1] + p[2]) / 3, greyRight = (q[0] + q[1] + q[2]) / 3;
                    const std::array<int, 3> expected =
                        kind == ANAGLYPH_GREY     ? std::array<int, 3>{greyLeft, greyRight, greyRight}
                        : kind == ANAGLYPH_COLOUR ? std::array<int, 3>{p[0], q[1], q[2]}
                                                  : std::array<int, 3>{greyLeft, q[1], q[2]};
                    // Both the all-thread and the one-thread results must equal the rule, so they
                    // also equal each other.
                    ASSERT_EQ(RgbAt(all.get(), x, y), expected) << bpp << " " << kind << " at " << x << "," << y;
                    ASSERT_EQ(RgbAt(one.get(), x, y), expected) << bpp << " " << kind << " at " << x << "," << y;
                }
            }
        }
    }
}
