#include <gtest/gtest.h>

#include <algorithm>
#include <array>

#include "RecordedReport.h"
#include "TestUtil.h"
#include "engine/Composers.h"
#include "engine/ResultFiles.h"
#include "platform/Parallel.h"
#include "platform/TestSeam.h"

namespace {

// (red, green, blue) of a one-pixel ChromaDepth image.
std::array<int, 3> Chroma(int sourceGrey, int depth, int front)
{
    auto source = MakeBitmap(1, 1, 24, [&](int, int, int) { return sourceGrey; });
    auto depthMap = MakeBitmap(1, 1, 8, [&](int, int, int) { return depth; });
    CProgressReport report;
    BitmapPtr result = ComposeChromaDepthImage(source.get(), depthMap.get(), front, false, report);
    const uint8_t* p = FreeImage_GetScanLine(result.get(), 0);
    return {p[2], p[1], p[0]};
}

// The ChromaDepth file of the image and depth map at their paths, as the generation makes it.
bool MakeFile(const std::string& imagePath, const std::string& depthPath, const std::string& out, int front, bool cmyk,
              CResultFiles& files, CProgressReport& report)
{
    ChromaDepthInputs inputs = LoadChromaDepthInputs(imagePath, depthPath, cmyk, report);
    return inputs.status == ChromaDepthInputs::Status::Loaded &&
           MakeChromaDepthFile(out, std::move(inputs), front, cmyk, files, report);
}

} // namespace

TEST(ChromaDepth, HueFromDepthBrightnessFromSource)
{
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
        EXPECT_EQ(Chroma(c.grey, c.depth, c.front), c.rgb) << c.grey << " " << c.depth << " " << c.front;
}

TEST(ChromaDepth, HsvSectorsAndMaximum)
{
    double r, g, b;
    struct Case
    {
        double h;
        double r, g, b;
    } cases[] = {{0, 1, 0, 0},   {60, 1, 1, 0},  {120, 0, 1, 0}, {180, 0, 1, 1},
                 {240, 0, 0, 1}, {300, 1, 0, 1}, {360, 1, 0, 0}, {390, 1, 0.5, 0}};
    for (const Case& c : cases) {
        HsvToRgbValues(c.h, 1.0, 1.0, r, g, b);
        EXPECT_DOUBLE_EQ(r, c.r) << c.h;
        EXPECT_DOUBLE_EQ(g, c.g) << c.h;
        EXPECT_DOUBLE_EQ(b, c.b) << c.h;
    }
    HsvToRgbValues(200, 0.0, 0.3, r, g, b);
    EXPECT_EQ(r, 0.3);
    EXPECT_EQ(b, 0.3);
    EXPECT_EQ(LargestOfThree(0.2, 0.9, 0.5), 0.9);
}

TEST(ChromaDepth, WritesTheSmallerSizeFromGreyAndCmykSources)
{
    CTempDir dir;
    CModalScript script;
    ScopedModalScript use(script);
    CResultFiles files;
    CRecordedReport report;
    auto grey = MakeBitmap(10, 8, 8, [](int, int, int) { return 102; }); // brightness 0.4
    auto depth = MakeBitmap(9, 9, 8, [](int, int, int) { return 0; });
    std::string imagePath = dir.File("grey.png");
    const std::string depthPath = dir.File("depth.png");
    ASSERT_TRUE(FreeImage_Save(FIF_PNG, grey.get(), imagePath.c_str(), 0));
    ASSERT_TRUE(FreeImage_Save(FIF_PNG, depth.get(), depthPath.c_str(), 0));
    ASSERT_TRUE(MakeFile(imagePath, depthPath, dir.File("out.tif"), 255, false, files, report));
    BitmapPtr out(FreeImage_Load(FIF_TIFF, dir.File("out.tif").c_str(), 0));
    ASSERT_TRUE(out);
    EXPECT_EQ(FreeImage_GetWidth(out.get()), 9u);
    EXPECT_EQ(FreeImage_GetHeight(out.get()), 8u);
    EXPECT_EQ(FreeImage_GetBPP(out.get()), 24u);
    const uint8_t* p = FreeImage_GetScanLine(out.get(), 3);
    EXPECT_EQ(p[2], 0); // red byte
    EXPECT_EQ(p[1], 0);
    EXPECT_EQ(p[0], 102); // blue with the grey level's brightness
    // A range of the rows, the window alive before each block (one) and a step per row, the
    // bar back at 0 once the file is written.
    std::vector<std::string> progress{"range 0 8", "alive"};
    progress.insert(progress.end(), 8, "step");
    progress.push_back("pos 0");
    EXPECT_EQ(report.calls, progress);
    EXPECT_EQ(files.written, std::vector<std::string>{dir.File("out.tif")});

    // CMYK: cyan 255 and black 0 leave green and blue full: brightness 1.
    auto cmyk = MakeBitmap(4, 4, 32, [](int, int, int k) { return k == 0 ? 255 : 0; });
    imagePath = dir.File("cmyk.tif");
    ASSERT_TRUE(FreeImage_Save(FIF_TIFF, cmyk.get(), imagePath.c_str(), TIFF_CMYK));
    ASSERT_TRUE(MakeFile(imagePath, depthPath, dir.File("cmyk-out.tif"), 255, true, files, report));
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
    CTempDir dir;
    CModalScript script;
    ScopedModalScript use(script);
    CResultFiles files;
    CProgressReport report;
    // Brightness 0.2 + 0.1 per scan line; depth 0 (blue) on scan line 0, 255 (red) above it.
    auto photo = MakeBitmap(3, 8, 8, [](int, int y, int) { return 51 + 25 * y; });
    auto depth = MakeBitmap(3, 4, 8, [](int, int y, int) { return y == 0 ? 0 : 255; });
    const std::string imagePath = dir.File("photo.png"), depthPath = dir.File("depth.png");
    ASSERT_TRUE(FreeImage_Save(FIF_PNG, photo.get(), imagePath.c_str(), 0));
    ASSERT_TRUE(FreeImage_Save(FIF_PNG, depth.get(), depthPath.c_str(), 0));
    ASSERT_TRUE(MakeFile(imagePath, depthPath, dir.File("out.tif"), 240, false, files, report));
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

namespace {

// The composer's rule for one pixel, through the conversion functions: the bytes in memory
// order (the wheel's red first).
std::array<int, 3> LiteralChroma(const int c[4], int depth, int front, bool cmyk, bool grey)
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
    double red, green, blue;
    HsvToRgbValues(depth * front / 255.0, 1.0, LargestOfThree(v[0], v[1], v[2]), red, green, blue);
    auto byte = [](double value) { return static_cast<int>(value * 255.0 + 0.5); };
    return {byte(red), byte(green), byte(blue)};
}

} // namespace

// Every depth against many brightnesses, for each source layout and several front colours,
// checked pixel by pixel against the rule; and the same bytes with one thread and all.
TEST(ChromaDepth, EveryPixelFollowsTheRuleOnEveryLayoutAndThreadCount)
{
    CProgressReport report;
    struct Layout
    {
        int bpp;
        int colourType;
    } layouts[] = {{24, FIC_RGB}, {8, FIC_MINISBLACK}, {32, FIC_RGB}, {32, FIC_CMYK}};
    auto channel = [](int x, int y, int k) { return (x * 37 + y * 11 + k * 101 + (x >> 3) * k) & 255; };
    for (const Layout& layout : layouts) {
        const bool cmyk = layout.colourType == FIC_CMYK;
        auto source = MakeBitmap(300, 256, layout.bpp, channel);
        auto depth = MakeBitmap(300, 256, 8, [](int x, int y, int) { return (y + x / 150) & 255; });
        for (int front : {255, 240, 173, 0}) {
            BitmapPtr result = ComposeChromaDepthImage(source.get(), depth.get(), front, cmyk, report);
            BitmapPtr one;
            {
                CThreadLimit limit(1);
                one = ComposeChromaDepthImage(source.get(), depth.get(), front, cmyk, report);
            }
            ASSERT_TRUE(result && one);
            int mismatches = 0;
            for (int y = 0; y < 256 && mismatches < 5; ++y) {
                const uint8_t* p = FreeImage_GetScanLine(result.get(), y);
                const uint8_t* q = FreeImage_GetScanLine(one.get(), y);
                for (int x = 0; x < 300; ++x) {
                    int c[4] = {channel(x, y, 0), channel(x, y, 1), channel(x, y, 2), channel(x, y, 3)};
                    const auto rgb = LiteralChroma(c, (y + x / 150) & 255, front, cmyk, layout.bpp == 8);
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
}

// An input that cannot be read at all is left to the caller, untold; one that is refused is told.
TEST(ChromaDepth, InputsThatCannotBeUsedGiveNoBitmaps)
{
    CTempDir dir;
    CModalScript script;
    ScopedModalScript use(script);
    CProgressReport report;
    const std::string image = dir.File("image.png"), depth = dir.File("depth.png"), deep = dir.File("deep.bmp");
    ASSERT_TRUE(FreeImage_Save(FIF_PNG, MakeBitmap(4, 4, 24, [](int, int, int) { return 9; }).get(), image.c_str(), 0));
    ASSERT_TRUE(FreeImage_Save(FIF_PNG, MakeBitmap(4, 4, 8, [](int, int, int) { return 9; }).get(), depth.c_str(), 0));
    ASSERT_TRUE(FreeImage_Save(FIF_BMP, BitmapPtr(FreeImage_Allocate(4, 4, 16)).get(), deep.c_str(), 0));
    using Status = ChromaDepthInputs::Status;
    const struct
    {
        std::string image, depth;
        Status status;
        const char* message; // nullptr: none
    } cases[] = {
        {dir.File("missing.png"), depth, Status::ImageUnreadable, nullptr},
        {image, dir.File("missing.png"), Status::DepthMapUnreadable, nullptr},
        {deep, depth, Status::Refused, "The image is not in the Greyscale, RGB or CMYK colour mode!"},
        {image, deep, Status::Refused, "The depth map must be an 8-bit grey or a 24/32-bit colour image!"},
        {image, depth, Status::Loaded, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.image + " " + c.depth);
        script.messages.clear();
        const ChromaDepthInputs inputs = LoadChromaDepthInputs(c.image, c.depth, false, report);
        EXPECT_EQ(inputs.status, c.status);
        EXPECT_EQ(bool(inputs.source), c.status == Status::Loaded);
        EXPECT_EQ(bool(inputs.depthMap), c.status == Status::Loaded);
        ASSERT_EQ(script.messages.size(), c.message ? 1u : 0u);
        if (c.message) {
            EXPECT_EQ(script.messages[0].text, c.message);
        }
    }
}
