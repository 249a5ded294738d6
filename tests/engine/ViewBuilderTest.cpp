// The one-view builder's engine: the shift of a view, the view over the working area, border
// rows, how the source is loaded, the inputs a sequence decodes once, and the failures.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "RecordedReport.h"
#include "TestUtil.h"
#include "common/Vocabulary.h"
#include "engine/BuilderSource.h"
#include "engine/SequenceInputs.h"
#include "engine/ViewBuilder.h"
#include "platform/TestSeam.h"

namespace {

class ViewBuilder : public ::testing::Test
{
protected:
    std::string Save(const BitmapPtr& b, const std::string& name, int flags = 0)
    {
        std::string path = dir.File(name);
        EXPECT_TRUE(FreeImage_Save(FreeImage_GetFIFFromFilename(path.c_str()), b.get(), path.c_str(), flags));
        return path;
    }
    // The view of a 24-bit source by the depth map of depthPath, the stereo window at 100 %.
    BitmapPtr Build(FIBITMAP* source, const std::string& depthPath, double shift, bool fillGaps = true,
                    CSequenceInputs* sequence = nullptr)
    {
        OneViewRequest request;
        request.source = source;
        request.imageBpp = 24;
        request.imageChannels = 3;
        request.depthPath = depthPath;
        request.sequence = sequence;
        request.shift = shift;
        request.fillGaps = fillGaps;
        return BuildOneView(request, numbers, report);
    }
    static std::vector<uint8_t> Row(FIBITMAP* b, int y)
    {
        const uint8_t* line = FreeImage_GetScanLine(b, y);
        return std::vector<uint8_t>(line, line + FreeImage_GetLine(b));
    }

    CTempDir dir;
    CModalScript script;
    ScopedModalScript use{script};
    CRecordedReport report;
    OneViewNumbers numbers;
};

BitmapPtr Photo(int w, int h)
{
    return MakeBitmap(w, h, 24, [](int x, int y, int k) { return (x * 7 + y * 13 + k * 50) % 256; });
}

} // namespace

TEST(OneViewShift, RunsFromPlusToMinusHalfTheParallax)
{
    // P = 60 x 10 % = 6 pixels
    struct Case
    {
        int mode, views, index;
        double shift, halfStep; // -7: half a step not set
    } cases[] = {
        {OUTPUT_VIEWS, 2, 0, 3, 3},       {OUTPUT_VIEWS, 2, 1, -3, 3},    {OUTPUT_VIEWS, 3, 0, 3, 1.5},
        {OUTPUT_VIEWS, 3, 1, 0, 1.5},     {OUTPUT_VIEWS, 3, 2, -3, 1.5},  {OUTPUT_VIEWS, 4, 0, 3, 1},
        {OUTPUT_VIEWS, 4, 1, 1, 1},       {OUTPUT_VIEWS, 4, 2, -1, 1},    {OUTPUT_VIEWS, 4, 3, -3, 1},
        {OUTPUT_VIEWS, 1, 0, 0, -7},      {OUTPUT_ANAGLYPH, 4, 2, 6, -7}, {OUTPUT_VIEWMASTER, 1, 0, 6, -7},
        {OUTPUT_CROSS_EYED, 2, 1, 6, -7},
    };
    for (const Case& c : cases) {
        double halfStep = -7;
        EXPECT_DOUBLE_EQ(OneViewShift(c.mode, 60, 10.0, c.views, c.index, halfStep), c.shift)
            << c.mode << " " << c.views << "/" << c.index;
        EXPECT_DOUBLE_EQ(halfStep, c.halfStep) << c.mode << " " << c.views << "/" << c.index;
    }
}

// The unshifted view is the source's working area, scan lines 0..h - 1, with the source's
// resolution; only the depth map's size is needed for it (a missing one is reported), and nothing
// else is told or changed.
TEST_F(ViewBuilder, UnshiftedViewIsTheSourcesWorkingArea)
{
    auto photo = Photo(30, 24);
    FreeImage_SetDotsPerMeterX(photo.get(), 3000);
    FreeImage_SetDotsPerMeterY(photo.get(), 2000);
    const std::string same = Save(MakeBitmap(30, 24, 8, [](int, int, int) { return 90; }), "same.png");
    const std::string smaller = Save(MakeBitmap(26, 17, 8, [](int, int, int) { return 90; }), "smaller.png");
    numbers.windowShift = -1;
    numbers.depthBpp = -1;
    BitmapPtr view = Build(photo.get(), same, 0.0);
    ASSERT_TRUE(view);
    ExpectSameImage(view.get(), photo.get());
    view = Build(photo.get(), smaller, 0.0);
    ASSERT_TRUE(view);
    ExpectSameImage(view.get(), ScanLineArea(photo.get(), 26, 17).get());
    EXPECT_EQ(FreeImage_GetDotsPerMeterX(view.get()), 3000u);
    EXPECT_EQ(FreeImage_GetDotsPerMeterY(view.get()), 2000u);
    EXPECT_EQ(numbers.workWidth, 26);
    EXPECT_EQ(numbers.workHeight, 17);
    EXPECT_EQ(numbers.windowShift, -1);
    EXPECT_EQ(numbers.depthBpp, -1);
    EXPECT_TRUE(report.calls.empty());
    EXPECT_TRUE(script.messages.empty());

    EXPECT_FALSE(Build(photo.get(), dir.File("missing.png"), 0.0));
    ASSERT_EQ(script.messages.size(), 1u);
    EXPECT_EQ(script.messages[0].text, "Couldn't load DepthMap bitmap!");
}

// A shifted view has the working size and the photo's resolution; the window offset follows the
// stereo window; the progress is reset before the warp.
TEST_F(ViewBuilder, ShiftedViewHasTheWorkingSizeAndTheSourceResolution)
{
    auto photo = Photo(30, 24);
    FreeImage_SetDotsPerMeterX(photo.get(), 3000);
    FreeImage_SetDotsPerMeterY(photo.get(), 2000);
    const std::string depth = Save(MakeBitmap(26, 17, 24, [](int x, int, int) { return x * 9; }), "depth.png");
    OneViewRequest request;
    request.source = photo.get();
    request.imageBpp = 24;
    request.imageChannels = 3;
    request.depthPath = depth;
    request.shift = -4.0;
    request.stereoWindowPercent = 50;
    BitmapPtr view = BuildOneView(request, numbers, report);
    ASSERT_TRUE(view);
    EXPECT_EQ(FreeImage_GetWidth(view.get()), 26u);
    EXPECT_EQ(FreeImage_GetHeight(view.get()), 17u);
    EXPECT_EQ(FreeImage_GetDotsPerMeterX(view.get()), 3000u);
    EXPECT_EQ(FreeImage_GetDotsPerMeterY(view.get()), 2000u);
    EXPECT_EQ(numbers.workWidth, 26);
    EXPECT_EQ(numbers.workHeight, 17);
    EXPECT_EQ(numbers.windowShift, -2.0);
    EXPECT_EQ(numbers.depthBpp, 24);
    EXPECT_EQ(numbers.depthChannels, 3);
    EXPECT_EQ(report.calls, (std::vector<std::string>{"pos 0", "range 0 1"}));
    EXPECT_TRUE(script.messages.empty());
}

// Depth 255 with the window at 100 % shifts nothing: the interior comes through unchanged and
// the rest is the quick fill's and the border rows' work.
TEST_F(ViewBuilder, FlatNearDepthKeepsTheInteriorAndFillsTheEdges)
{
    auto photo = Photo(12, 9);
    const std::string depth = Save(MakeBitmap(12, 9, 8, [](int, int, int) { return 255; }), "depth.png");
    BitmapPtr view = Build(photo.get(), depth, 1.2);
    ASSERT_TRUE(view);
    ASSERT_EQ(FreeImage_GetWidth(view.get()), 12u);
    for (int y = 0; y < 9; ++y) {
        const int sy = std::clamp(y, 1, 6);
        for (int x = 0; x < 12; ++x) {
            const uint8_t* v = FreeImage_GetScanLine(view.get(), y) + 3 * x;
            const uint8_t* s = FreeImage_GetScanLine(photo.get(), sy) + 3 * std::clamp(x, 1, 9);
            EXPECT_EQ(std::memcmp(v, s, 3), 0) << x << "," << y;
        }
    }
}

TEST_F(ViewBuilder, BorderRowsAreCopiedAlsoWithoutGapFilling)
{
    auto photo = Photo(40, 10);
    const std::string depth =
        Save(MakeBitmap(40, 10, 8, [](int x, int, int) { return (x / 5) % 2 ? 250 : 0; }), "depth.png");
    BitmapPtr view = Build(photo.get(), depth, 4.0, false);
    ASSERT_TRUE(view);
    EXPECT_EQ(Row(view.get(), 0), Row(view.get(), 1));
    EXPECT_EQ(Row(view.get(), 8), Row(view.get(), 7));
    EXPECT_EQ(Row(view.get(), 9), Row(view.get(), 7));
    // Gaps stay black.
    const auto row = Row(view.get(), 4);
    int black = 0;
    for (int x = 0; x < 40; ++x)
        black += row[3 * x] == 0 && row[3 * x + 1] == 0 && row[3 * x + 2] == 0;
    EXPECT_GT(black, 0);
}

TEST_F(ViewBuilder, WorksOnTheSmallerOfBothSizes)
{
    auto photo = Photo(40, 30);
    const std::string depth = Save(MakeBitmap(30, 40, 8, [](int, int, int) { return 90; }), "depth.png");
    BitmapPtr view = Build(photo.get(), depth, 4.0);
    ASSERT_TRUE(view);
    EXPECT_EQ(FreeImage_GetWidth(view.get()), 30u);
    EXPECT_EQ(FreeImage_GetHeight(view.get()), 30u);

    // A working area under 4 pixels high samples nothing.
    const std::string thin = Save(MakeBitmap(30, 3, 8, [](int, int, int) { return 90; }), "thin.png");
    BitmapPtr flat = Build(photo.get(), thin, 4.0);
    ASSERT_TRUE(flat);
    for (int y = 0; y < 3; ++y)
        for (uint8_t b : Row(flat.get(), y))
            ASSERT_EQ(b, 0);
}

// The source is read again with load flag 1 where that keeps CMYK (TIFF, PSD) or ignores the
// gamma chunk (PNG), chosen by the file's content, not its name; an opaque RGBA TIFF stays RGB.
TEST_F(ViewBuilder, SourceIsReloadedWithItsInksOrWithoutGammaByItsContent)
{
    auto quad = MakeBitmap(8, 6, 32, [](int x, int y, int k) { return k == 3 ? 255 : 20 * x + y + k; });
    auto inks = CloneBitmap(quad.get());
    MarkCmyk(inks.get());
    struct Case
    {
        const char* name;
        FREE_IMAGE_FORMAT format;
        int saveFlags;
        bool cmyk;
    } cases[] = {
        {"cmyk.tif", FIF_TIFF, TIFF_CMYK, true},
        {"cmyk-tiff.bmp", FIF_TIFF, TIFF_CMYK, true}, // a result saved as .bmp is a TIFF inside
        {"cmyk.psd", FIF_PSD, PSD_CMYK, true},
        {"rgba.tif", FIF_TIFF, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.File(c.name);
        {
            [[maybe_unused]] const CLibraryLeakScope libraryWriter;
            ASSERT_TRUE(FreeImage_Save(c.format, c.cmyk ? inks.get() : quad.get(), path.c_str(), c.saveFlags));
        }
        const BuilderSource source = LoadBuilderSourceImage(path, report);
        ASSERT_TRUE(source.bitmap);
        EXPECT_TRUE(source.described);
        EXPECT_EQ(source.bpp, 32);
        EXPECT_EQ(source.colourType, c.cmyk ? FIC_CMYK : FIC_RGB);
        EXPECT_EQ(source.channels, 4);
        EXPECT_EQ(FreeImage_GetColorType(source.bitmap.get()), c.cmyk ? FIC_CMYK : FIC_RGB);
        EXPECT_EQ(Row(source.bitmap.get(), 2), Row(quad.get(), 2));
    }

    // A PNG whose gamma chunk says 1.0: read with the gamma correction, its values would change.
    auto rgb = MakeBitmap(8, 6, 24, [](int x, int y, int k) { return 30 * x + 5 * y + 40 * k; });
    const std::string png = Save(rgb, "gamma.png");
    {
        std::ifstream in(png, std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), {});
        // After the signature (8 bytes) and the header chunk (25 bytes): gAMA 100000.
        const std::string chunk("\0\0\0\x04gAMA\0\x01\x86\xa0\x31\xe8\x96\x5f", 16);
        bytes.insert(33, chunk);
        std::ofstream(png, std::ios::binary) << bytes;
    }
    BitmapPtr corrected(FreeImage_Load(FIF_PNG, png.c_str(), 0));
    ASSERT_TRUE(corrected);
    ASSERT_NE(Row(corrected.get(), 2), Row(rgb.get(), 2)) << "the file's gamma chunk is not read";
    const BuilderSource source = LoadBuilderSourceImage(png, report);
    ASSERT_TRUE(source.bitmap);
    ExpectSameImage(source.bitmap.get(), rgb.get());
    EXPECT_TRUE(script.messages.empty());
}

// A source that cannot be loaded tells nothing about itself; one that loads but cannot be used
// is described as loaded.
TEST_F(ViewBuilder, SourcesThatCannotBeUsedAreToldAndDescribedAsFarAsLoaded)
{
    const std::string deep = Save(BitmapPtr(FreeImage_Allocate(20, 10, 16)), "sixteen.bmp");
    BuilderSource missing = LoadBuilderSourceImage(dir.File("none.tif"), report);
    EXPECT_FALSE(missing.bitmap);
    EXPECT_FALSE(missing.described);
    BuilderSource sixteen = LoadBuilderSourceImage(deep, report);
    EXPECT_FALSE(sixteen.bitmap);
    EXPECT_TRUE(sixteen.described);
    EXPECT_EQ(sixteen.bpp, 16);
    EXPECT_EQ(sixteen.channels, 0);
    ASSERT_EQ(script.messages.size(), 2u);
    EXPECT_EQ(script.messages[0].text, "Couldn't load bitmap!");
    EXPECT_EQ(script.messages[1].text, "The image is not in the Greyscale, RGB or CMYK colour mode!");
}

// Within a sequence the photograph and the depth map are decoded for the first view that needs
// them and read from there by the others: a file replaced or removed meanwhile is not read
// again. The holder points to the open inputs while they live.
TEST_F(ViewBuilder, ASequenceDecodesItsInputsOnce)
{
    const std::string image = Save(Photo(20, 10), "photo.tif");
    const std::string depth = Save(MakeBitmap(20, 10, 8, [](int x, int, int) { return x * 12; }), "depth.png");
    CSequenceInputs* holder = nullptr;
    {
        CSequenceInputs inputs(holder);
        EXPECT_EQ(holder, &inputs);
        const BuilderSource& first = inputs.Source(image, report);
        ASSERT_TRUE(first.bitmap);
        FIBITMAP* const photo = first.bitmap.get();
        BitmapPtr before = Build(photo, depth, 2.0, true, &inputs);
        ASSERT_TRUE(before);

        std::filesystem::remove(depth);
        Save(MakeBitmap(20, 10, 24, [](int, int, int) { return 0; }), "photo.tif");
        EXPECT_EQ(inputs.Source(image, report).bitmap.get(), photo);
        BitmapPtr after = Build(photo, depth, 2.0, true, &inputs);
        ASSERT_TRUE(after);
        ExpectSameImage(after.get(), before.get());
        EXPECT_TRUE(Build(photo, depth, 0.0, true, &inputs)) << "the size of the loaded depth map";
        EXPECT_TRUE(script.messages.empty());
    }
    EXPECT_EQ(holder, nullptr);
    EXPECT_FALSE(Build(Photo(20, 10).get(), depth, 2.0));
    EXPECT_EQ(script.messages.size(), 1u);
}
