#include <gtest/gtest.h>

#include <algorithm>
#include <array>

#include "TestUtil.h"
#include "platform/Parallel.h"
#include "platform/TestSeam.h"
#include "ui/VoxtrelDlg.h"

namespace {

// (red, green, blue) of a one-pixel ChromaDepth image.
std::array<int, 3> Chroma(CVoxtrelDlg& dlg, int sourceGrey, int depth, int front)
{
    auto source = MakeBitmap(1, 1, 24, [&](int, int, int) { return sourceGrey; });
    auto depthMap = MakeBitmap(1, 1, 8, [&](int, int, int) { return depth; });
    BitmapPtr result(dlg.ComposeChromaDepth(source.get(), depthMap.get(), front));
    const uint8_t* p = FreeImage_GetScanLine(result.get(), 0);
    return {p[2], p[1], p[0]};
}

} // namespace

TEST(ChromaDepth, HueFromDepthBrightnessFromSource)
{
    CVoxtrelDlg dlg;
    g_nImageColourType = FIC_RGB;
    struct Case
    {
        int grey, depth, front;
        std::array<int, 3> rgb;
    } cases[] = {
        {255, 0, 255, {0, 0, 255}},    // far: blue
        {255, 255, 255, {255, 0, 64}}, // near: red with a little blue
        {255, 128, 255, {34, 255, 0}}, {255, 255, 240, {255, 0, 0}},
        {255, 64, 240, {0, 255, 254}}, {255, 200, 0, {0, 0, 255}}, // front 0: all blue
        {0, 255, 255, {0, 0, 0}},                                  // black stays black
        {128, 255, 255, {128, 0, 32}},                             // half brightness
    };
    for (const Case& c : cases)
        EXPECT_EQ(Chroma(dlg, c.grey, c.depth, c.front), c.rgb) << c.grey << " " << c.depth << " " << c.front;
}

TEST(ChromaDepth, HsvSectorsAndMaximum)
{
    CVoxtrelDlg dlg;
    struct Case
    {
        double h;
        double r, g, b;
    } cases[] = {{0, 1, 0, 0},   {60, 1, 1, 0},  {120, 0, 1, 0}, {180, 0, 1, 1},
                 {240, 0, 0, 1}, {300, 1, 0, 1}, {360, 1, 0, 0}, {390, 1, 0.5, 0}};
    for (const Case& c : cases) {
        dlg.HsvToRgb(c.h, 1.0, 1.0);
        EXPECT_DOUBLE_EQ(dlg.m_dRed, c.r) << c.h;
        EXPECT_DOUBLE_EQ(dlg.m_dGreen, c.g) << c.h;
        EXPECT_DOUBLE_EQ(dlg.m_dBlue, c.b) << c.h;
    }
    dlg.HsvToRgb(200, 0.0, 0.3);
    EXPECT_EQ(dlg.m_dRed, 0.3);
    EXPECT_EQ(dlg.m_dBlue, 0.3);
    dlg.MaxOfThree(0.2, 0.9, 0.5);
    EXPECT_EQ(dlg.m_dValue, 0.9);
}

TEST(ChromaDepth, WritesTheSmallerSizeFromGreyAndCmykSources)
{
    CProcessStateSnapshot state;
    CTempDir dir;
    CVoxtrelDlg dlg;
    CModalScript script;
    ScopedModalScript use(script);
    auto grey = MakeBitmap(10, 8, 8, [](int, int, int) { return 102; }); // brightness 0.4
    auto depth = MakeBitmap(9, 9, 8, [](int, int, int) { return 0; });
    g_strImagePath = dir.File("grey.png");
    g_strDepthPath = dir.File("depth.png");
    ASSERT_TRUE(FreeImage_Save(FIF_PNG, grey.get(), g_strImagePath.c_str(), 0));
    ASSERT_TRUE(FreeImage_Save(FIF_PNG, depth.get(), g_strDepthPath.c_str(), 0));
    g_nImageColourType = FIC_MINISBLACK;
    dlg.MakeChromaDepth(dir.File("out.tif"), 255);
    BitmapPtr out(FreeImage_Load(FIF_TIFF, dir.File("out.tif").c_str(), 0));
    ASSERT_TRUE(out);
    EXPECT_EQ(FreeImage_GetWidth(out.get()), 9u);
    EXPECT_EQ(FreeImage_GetHeight(out.get()), 8u);
    EXPECT_EQ(FreeImage_GetBPP(out.get()), 24u);
    const uint8_t* p = FreeImage_GetScanLine(out.get(), 3);
    EXPECT_EQ(p[2], 0); // red byte
    EXPECT_EQ(p[1], 0);
    EXPECT_EQ(p[0], 102); // blue with the grey level's brightness
    EXPECT_EQ(dlg.m_progress.GetPos(), 0);

    // CMYK: cyan 255 and black 0 leave green and blue full: brightness 1.
    auto cmyk = MakeBitmap(4, 4, 32, [](int, int, int k) { return k == 0 ? 255 : 0; });
    g_strImagePath = dir.File("cmyk.tif");
    ASSERT_TRUE(FreeImage_Save(FIF_TIFF, cmyk.get(), g_strImagePath.c_str(), TIFF_CMYK));
    g_nImageColourType = FIC_CMYK;
    dlg.MakeChromaDepth(dir.File("cmyk-out.tif"), 255);
    out.reset(FreeImage_Load(FIF_TIFF, dir.File("cmyk-out.tif").c_str(), 0));
    ASSERT_TRUE(out);
    p = FreeImage_GetScanLine(out.get(), 1);
    EXPECT_EQ(p[0], 255);
    EXPECT_TRUE(script.messages.empty());
}

// A depth map shorter than the photo covers it from scan line 0: result scan line y takes the
// photo's and the depth map's scan line y.
TEST(ChromaDepth, SmallerDepthMapCoversThePhotoFromScanLineZero)
{
    CProcessStateSnapshot state;
    CTempDir dir;
    CVoxtrelDlg dlg;
    CModalScript script;
    ScopedModalScript use(script);
    // Brightness 0.2 + 0.1 per scan line; depth 0 (blue) on scan line 0, 255 (red) above it.
    auto photo = MakeBitmap(3, 8, 8, [](int, int y, int) { return 51 + 25 * y; });
    auto depth = MakeBitmap(3, 4, 8, [](int, int y, int) { return y == 0 ? 0 : 255; });
    g_strImagePath = dir.File("photo.png");
    g_strDepthPath = dir.File("depth.png");
    ASSERT_TRUE(FreeImage_Save(FIF_PNG, photo.get(), g_strImagePath.c_str(), 0));
    ASSERT_TRUE(FreeImage_Save(FIF_PNG, depth.get(), g_strDepthPath.c_str(), 0));
    g_nImageColourType = FIC_MINISBLACK;
    dlg.MakeChromaDepth(dir.File("out.tif"), 240);
    BitmapPtr out(FreeImage_Load(FIF_TIFF, dir.File("out.tif").c_str(), 0));
    ASSERT_TRUE(out);
    ASSERT_EQ(FreeImage_GetHeight(out.get()), 4u);
    for (int y = 0; y < 4; ++y) {
        const uint8_t* p = FreeImage_GetScanLine(out.get(), y);
        const int grey = 51 + 25 * y;
        EXPECT_EQ(p[0], y == 0 ? grey : 0) << y; // blue byte
        EXPECT_EQ(p[1], 0) << y;
        EXPECT_EQ(p[2], y == 0 ? 0 : grey) << y; // red byte
    }
}

TEST(ChromaDepth, FixedEnglishMessagesWhenAnInputIsMissing)
{
    CProcessStateSnapshot state;
    CTempDir dir;
    CVoxtrelDlg dlg;
    CModalScript script;
    ScopedModalScript use(script);
    g_nLanguage = UI_RUSSIAN;
    auto image = MakeBitmap(4, 4, 24, [](int, int, int) { return 9; });
    g_strImagePath = dir.File("missing.png");
    g_strDepthPath = dir.File("missing-depth.png");
    dlg.MakeChromaDepth(dir.File("out.tif"), 255);
    ASSERT_TRUE(FreeImage_Save(FIF_PNG, image.get(), dir.File("image.png").c_str(), 0));
    g_strImagePath = dir.File("image.png");
    dlg.MakeChromaDepth(dir.File("out.tif"), 255);
    ASSERT_EQ(script.messages.size(), 2u);
    EXPECT_EQ(script.messages[0].text, "Couldn't load bitmap!");
    EXPECT_EQ(script.messages[1].text, "Couldn't load DepthMap bitmap!");
    EXPECT_FALSE(std::filesystem::exists(dir.File("out.tif")));
}

namespace {

// The composer's rule for one pixel, through the dialog's own conversion functions: the bytes
// in memory order (the wheel's red first).
std::array<int, 3> LiteralChroma(CVoxtrelDlg& dlg, const int c[4], int depth, int front, bool cmyk, bool grey)
{
    double v[3];
    for (int k = 0; k < 3; ++k) {
        if (cmyk) {
            const double black = c[3] / 255.0;
            v[k] = 1.0 - std::min(1.0, c[k] / 255.0 * (1.0 - black) + black);
        } else {
            v[k] = (grey ? c[0] : c[k]) / 255.0;
        }
    }
    dlg.MaxOfThree(v[0], v[1], v[2]);
    dlg.HsvToRgb(depth * front / 255.0, 1.0, dlg.m_dValue);
    auto byte = [](double value) { return static_cast<int>(value * 255.0 + 0.5); };
    return {byte(dlg.m_dRed), byte(dlg.m_dGreen), byte(dlg.m_dBlue)};
}

} // namespace

// Every depth against many brightnesses, for each source layout and several front colours,
// checked pixel by pixel against the rule; and the same bytes with one thread and all.
TEST(ChromaDepth, EveryPixelFollowsTheRuleOnEveryLayoutAndThreadCount)
{
    CVoxtrelDlg dlg;
    struct Layout
    {
        int bpp;
        int colourType;
    } layouts[] = {{24, FIC_RGB}, {8, FIC_MINISBLACK}, {32, FIC_RGB}, {32, FIC_CMYK}};
    auto channel = [](int x, int y, int k) { return (x * 37 + y * 11 + k * 101 + (x >> 3) * k) & 255; };
    for (const Layout& layout : layouts) {
        g_nImageColourType = layout.colourType;
        auto source = MakeBitmap(300, 256, layout.bpp, channel);
        auto depth = MakeBitmap(300, 256, 8, [](int x, int y, int) { return (y + x / 150) & 255; });
        for (int front : {255, 240, 173, 0}) {
            BitmapPtr result(dlg.ComposeChromaDepth(source.get(), depth.get(), front));
            BitmapPtr one;
            {
                CThreadLimit limit(1);
                one.reset(dlg.ComposeChromaDepth(source.get(), depth.get(), front));
            }
            ASSERT_TRUE(result && one);
            int mismatches = 0;
            for (int y = 0; y < 256 && mismatches < 5; ++y) {
                const uint8_t* p = FreeImage_GetScanLine(result.get(), y);
                const uint8_t* q = FreeImage_GetScanLine(one.get(), y);
                for (int x = 0; x < 300; ++x) {
                    int c[4] = {channel(x, y, 0), channel(x, y, 1), channel(x, y, 2), channel(x, y, 3)};
                    const auto rgb = LiteralChroma(dlg, c, (y + x / 150) & 255, front, layout.colourType == FIC_CMYK,
                                                   layout.bpp == 8);
                    const std::array<int, 3> got{p[3 * x], p[3 * x + 1], p[3 * x + 2]};
                    const std::array<int, 3> single{q[3 * x], q[3 * x + 1], q[3 * x + 2]};
                    if (got != rgb || single != rgb) {
                        ADD_FAILURE() << "bpp " << layout.bpp << " front " << front << " at " << x << "," << y;
                        ++mismatches;
                    }
                }
            }
        }
    }
    g_nImageColourType = FIC_RGB;
}
