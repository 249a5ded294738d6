// The one-view builder: shifts, the working size, border rows, the stereo pairs, how the source
// is loaded, and its failures.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

#include "TestUtil.h"
#include "engine/SequenceInputs.h"
#include "platform/TestSeam.h"
#include "ui/VoxtrelDlg.h"

namespace {

class ViewBuilder : public ::testing::Test
{
protected:
    void SetUp() override
    {
        dlg.m_dParallaxPercent = 10.0;
        dlg.m_nStereoWindowPercent = 100;
        dlg.m_nViews = 2;
    }
    std::string Save(const BitmapPtr& b, const std::string& name, int flags = 0)
    {
        std::string path = dir.File(name);
        EXPECT_TRUE(FreeImage_Save(FreeImage_GetFIFFromFilename(path.c_str()), b.get(), path.c_str(), flags));
        return path;
    }
    BitmapPtr Load(const std::string& name, int flags = 0)
    {
        return BitmapPtr(FreeImage_Load(FIF_TIFF, dir.File(name).c_str(), flags));
    }
    static std::vector<uint8_t> Row(FIBITMAP* b, int y)
    {
        const uint8_t* line = FreeImage_GetScanLine(b, y);
        return std::vector<uint8_t>(line, line + FreeImage_GetLine(b));
    }

    CProcessStateSnapshot state;
    CTempDir dir;
    CVoxtrelDlg dlg;
    CModalScript script;
    ScopedModalScript use{script};
};

BitmapPtr Photo(int w, int h)
{
    return MakeBitmap(w, h, 24, [](int x, int y, int k) { return (x * 7 + y * 13 + k * 50) % 256; });
}

} // namespace

TEST_F(ViewBuilder, CentreViewIsACopyOfTheSource)
{
    auto photo = Photo(30, 20);
    const std::string image = Save(photo, "photo.tif");
    const std::string depth = Save(MakeBitmap(30, 20, 8, [](int, int, int) { return 90; }), "depth.png");
    dlg.m_nViews = 3;
    dlg.MakeViewpoint(dir.File("v2.tif"), image, depth, OUTPUT_VIEWS, 1);
    EXPECT_TRUE(script.messages.empty());
    auto view = Load("v2.tif");
    ASSERT_TRUE(view);
    ExpectSameImage(view.get(), photo.get());
    EXPECT_EQ(dlg.m_progress.GetPos(), 10); // one step of the untouched default bar

    // A sequence of one view is a copy too.
    dlg.m_nViews = 1;
    dlg.MakeViewpoint(dir.File("v1.tif"), image, depth, OUTPUT_VIEWS, 0);
    EXPECT_TRUE(script.messages.empty());
    view = Load("v1.tif");
    ASSERT_TRUE(view);
    ExpectSameImage(view.get(), photo.get());
}

// With a depth map smaller than the photo, every view of a sequence, the unshifted one
// included, has the working size and the photo's resolution; the unshifted view is the photo's
// working area, scan lines 0..h - 1. Its size needs the depth map, so a missing one is reported.
TEST_F(ViewBuilder, EveryViewOfASequenceHasTheWorkingSizeAndTheSourceResolution)
{
    auto photo = Photo(30, 24);
    FreeImage_SetDotsPerMeterX(photo.get(), 3000);
    FreeImage_SetDotsPerMeterY(photo.get(), 2000);
    const std::string image = Save(photo, "photo.tif");
    const std::string depth = Save(MakeBitmap(26, 17, 8, [](int x, int, int) { return x * 9; }), "depth.png");
    BitmapPtr stored = Load("photo.tif"); // the file keeps whole dots per inch
    ASSERT_TRUE(stored);
    const unsigned ppmX = FreeImage_GetDotsPerMeterX(stored.get()), ppmY = FreeImage_GetDotsPerMeterY(stored.get());
    ASSERT_NE(ppmX, ppmY);
    dlg.m_nViews = 3;
    for (int v = 0; v < 3; ++v) {
        SCOPED_TRACE(v);
        const std::string name = "s" + std::to_string(v) + ".tif";
        dlg.MakeViewpoint(dir.File(name), image, depth, OUTPUT_VIEWS, v);
        auto view = Load(name);
        ASSERT_TRUE(view);
        EXPECT_EQ(FreeImage_GetWidth(view.get()), 26u);
        EXPECT_EQ(FreeImage_GetHeight(view.get()), 17u);
        EXPECT_EQ(FreeImage_GetDotsPerMeterX(view.get()), ppmX);
        EXPECT_EQ(FreeImage_GetDotsPerMeterY(view.get()), ppmY);
    }
    auto centre = Load("s1.tif");
    ASSERT_TRUE(centre);
    ExpectSameImage(centre.get(), ScanLineArea(photo.get(), 26, 17).get());
    EXPECT_TRUE(script.messages.empty());

    dlg.MakeViewpoint(dir.File("none.tif"), image, dir.File("missing.png"), OUTPUT_VIEWS, 1);
    ASSERT_EQ(script.messages.size(), 1u);
    EXPECT_EQ(script.messages[0].text, "Couldn't load DepthMap bitmap!");
    EXPECT_FALSE(std::filesystem::exists(dir.File("none.tif")));
}

TEST_F(ViewBuilder, ViewShiftsRunFromPlusToMinusHalfTheParallax)
{
    const std::string image = Save(Photo(60, 8), "photo.tif");
    const std::string depth = Save(MakeBitmap(60, 8, 8, [](int, int, int) { return 128; }), "depth.png");
    // P = 60 x 10 % = 6 pixels
    struct Case
    {
        int views, index;
        double shift;
    } cases[] = {{2, 0, 3}, {2, 1, -3}, {3, 0, 3}, {3, 2, -3}, {4, 0, 3}, {4, 1, 1}, {4, 2, -1}, {4, 3, -3}};
    for (const Case& c : cases) {
        dlg.m_nViews = c.views;
        dlg.MakeViewpoint(dir.File("v.tif"), image, depth, OUTPUT_VIEWS, c.index);
        EXPECT_DOUBLE_EQ(dlg.m_dShift, c.shift) << c.views << "/" << c.index;
        EXPECT_DOUBLE_EQ(dlg.m_dWindowShift, c.shift);
    }
    dlg.MakeViewpoint(dir.File("a.tif"), image, depth, OUTPUT_ANAGLYPH, 0);
    EXPECT_DOUBLE_EQ(dlg.m_dShift, 6);
    EXPECT_TRUE(script.messages.empty());
}

// Depth 255 with the window at 100 % shifts nothing: the interior comes through unchanged and
// the rest is the quick fill's and the border rows' work.
TEST_F(ViewBuilder, FlatNearDepthKeepsTheInteriorAndFillsTheEdges)
{
    auto photo = Photo(12, 9);
    const std::string image = Save(photo, "photo.tif");
    const std::string depth = Save(MakeBitmap(12, 9, 8, [](int, int, int) { return 255; }), "depth.png");
    dlg.MakeViewpoint(dir.File("v.tif"), image, depth, OUTPUT_VIEWS, 0);
    auto view = Load("v.tif");
    ASSERT_TRUE(view);
    ASSERT_EQ(FreeImage_GetWidth(view.get()), 12u);
    auto expect = [&](int x, int y, int sx, int sy) {
        const uint8_t* v = FreeImage_GetScanLine(view.get(), y) + 3 * x;
        const uint8_t* s = FreeImage_GetScanLine(photo.get(), sy) + 3 * sx;
        EXPECT_EQ(std::memcmp(v, s, 3), 0) << x << "," << y;
    };
    for (int y = 0; y < 9; ++y) {
        const int sy = std::clamp(y, 1, 6);
        for (int x = 0; x < 12; ++x)
            expect(x, y, std::clamp(x, 1, 9), sy);
    }
    EXPECT_EQ(dlg.m_progress.GetPos(), 1);
    EXPECT_EQ(dlg.m_pDepthBitmap, nullptr);
    EXPECT_EQ(dlg.m_pViewZMask, nullptr);
}

TEST_F(ViewBuilder, BorderRowsAreCopiedAlsoWithoutGapFilling)
{
    const std::string image = Save(Photo(40, 10), "photo.tif");
    const std::string depth =
        Save(MakeBitmap(40, 10, 8, [](int x, int, int) { return (x / 5) % 2 ? 250 : 0; }), "depth.png");
    dlg.m_bFillGaps = FALSE;
    dlg.MakeViewpoint(dir.File("v.tif"), image, depth, OUTPUT_VIEWS, 0);
    auto view = Load("v.tif");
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
    const std::string image = Save(Photo(40, 30), "photo.tif");
    const std::string depth = Save(MakeBitmap(30, 40, 8, [](int, int, int) { return 90; }), "depth.png");
    dlg.MakeViewpoint(dir.File("v.tif"), image, depth, OUTPUT_VIEWS, 0);
    auto view = Load("v.tif");
    ASSERT_TRUE(view);
    EXPECT_EQ(FreeImage_GetWidth(view.get()), 30u);
    EXPECT_EQ(FreeImage_GetHeight(view.get()), 30u);
    EXPECT_EQ(dlg.m_nWorkWidth, 30);
    EXPECT_EQ(dlg.m_nWorkHeight, 30);

    // A working area under 4 pixels high samples nothing.
    const std::string thin = Save(MakeBitmap(30, 3, 8, [](int, int, int) { return 90; }), "thin.png");
    dlg.MakeViewpoint(dir.File("t.tif"), image, thin, OUTPUT_VIEWS, 0);
    auto flat = Load("t.tif");
    ASSERT_TRUE(flat);
    for (int y = 0; y < 3; ++y)
        for (uint8_t b : Row(flat.get(), y))
            ASSERT_EQ(b, 0);
}

TEST_F(ViewBuilder, PairsPutTheViewAndTheSourceOnTheirSides)
{
    auto photo = Photo(20, 10);
    const std::string image = Save(photo, "photo.tif");
    const std::string depth = Save(MakeBitmap(20, 10, 8, [](int x, int, int) { return x * 12; }), "depth.png");
    dlg.MakeViewpoint(dir.File("vm.tif"), image, depth, OUTPUT_VIEWMASTER, 0);
    dlg.MakeViewpoint(dir.File("ce.tif"), image, depth, OUTPUT_CROSS_EYED, 0);
    auto vm = Load("vm.tif"), ce = Load("ce.tif");
    ASSERT_TRUE(vm && ce);
    ASSERT_EQ(FreeImage_GetWidth(vm.get()), 40u);
    for (int y = 0; y < 10; ++y) {
        const uint8_t* a = FreeImage_GetScanLine(vm.get(), y);
        const uint8_t* b = FreeImage_GetScanLine(ce.get(), y);
        const uint8_t* s = FreeImage_GetScanLine(photo.get(), y);
        EXPECT_EQ(std::memcmp(a + 60, s, 60), 0) << "ViewMaster: source on the right";
        EXPECT_EQ(std::memcmp(b, s, 60), 0) << "cross-eyed: source on the left";
        EXPECT_EQ(std::memcmp(a, b + 60, 60), 0) << "the same view on the other side";
    }
    dlg.MakeViewpoint(dir.File("an.tif"), image, depth, OUTPUT_ANAGLYPH, 0);
    auto an = Load("an.tif");
    ASSERT_TRUE(an);
    EXPECT_EQ(FreeImage_GetBPP(an.get()), 24u);
    EXPECT_EQ(FreeImage_GetWidth(an.get()), 20u);
    EXPECT_TRUE(script.messages.empty());
}

// Within a sequence the photograph and the depth map are decoded for the first view that needs
// them and read from there by the others (a file replaced meanwhile is not read again), whatever
// the output; the decoded inputs stay with the sequence (a pair gets a copy of the source). Once
// the sequence has ended, the files are read again.
TEST_F(ViewBuilder, ASequenceDecodesItsInputsOnce)
{
    auto photo = Photo(20, 10);
    const std::string image = Save(photo, "photo.tif");
    const std::string depth = Save(MakeBitmap(20, 10, 8, [](int x, int, int) { return x * 12; }), "depth.png");
    const char* names[] = {"v0.tif", "v1.tif", "v2.tif"};
    dlg.m_nViews = 3;
    for (int v = 0; v < 3; ++v)
        dlg.MakeViewpoint(dir.File(std::string("ref-") + names[v]), image, depth, OUTPUT_VIEWS, v);
    dlg.MakeViewpoint(dir.File("ref-an.tif"), image, depth, OUTPUT_ANAGLYPH, 0);
    dlg.MakeViewpoint(dir.File("ref-vm.tif"), image, depth, OUTPUT_VIEWMASTER, 0);

    auto other = MakeBitmap(20, 10, 24, [](int x, int y, int k) { return (x * 31 + y * 3 + k * 90) % 256; });
    {
        CSequenceInputs inputs(dlg);
        EXPECT_EQ(dlg.m_pSequenceInputs, &inputs);
        dlg.MakeViewpoint(dir.File(names[0]), image, depth, OUTPUT_VIEWS, 0);
        // Replaced after the first view: the sequence goes on with what it decoded.
        Save(other, "photo.tif");
        Save(MakeBitmap(20, 10, 8, [](int, int, int) { return 0; }), "depth.png");
        dlg.MakeViewpoint(dir.File(names[1]), image, depth, OUTPUT_VIEWS, 1);
        dlg.MakeViewpoint(dir.File(names[2]), image, depth, OUTPUT_VIEWS, 2);
        dlg.MakeViewpoint(dir.File("an.tif"), image, depth, OUTPUT_ANAGLYPH, 0);
        dlg.MakeViewpoint(dir.File("vm.tif"), image, depth, OUTPUT_VIEWMASTER, 0);
        dlg.MakeViewpoint(dir.File("v0-again.tif"), image, depth, OUTPUT_VIEWS, 0);
    }
    EXPECT_EQ(dlg.m_pSequenceInputs, nullptr);
    EXPECT_TRUE(script.messages.empty());
    for (const char* name : {"v0.tif", "v1.tif", "v2.tif", "an.tif", "vm.tif"}) {
        SCOPED_TRACE(name);
        auto made = Load(name), ref = Load(std::string("ref-") + name);
        ASSERT_TRUE(made && ref);
        ExpectSameImage(made.get(), ref.get());
    }
    auto again = Load("v0-again.tif"), first = Load("v0.tif");
    ASSERT_TRUE(again && first);
    ExpectSameImage(again.get(), first.get());

    dlg.MakeViewpoint(dir.File("after.tif"), image, depth, OUTPUT_VIEWS, 1);
    auto after = Load("after.tif");
    ASSERT_TRUE(after);
    ExpectSameImage(after.get(), other.get()); // the unshifted view of the new photo
}

// A depth map shorter than the photo covers it from scan line 0: both halves of a pair hold the
// same scan lines of the picture where they overlap. Depth 255 with the window at 100 % keeps
// the view's interior in place, so there it equals the photo scan line by scan line.
// With a depth map smaller than the photo, both halves of a pair are the working area: the
// photo's half is its columns 0..w - 1 of scan lines 0..h - 1 (the anaglyph's area), the view's
// half is made from the same area. The same for either builder and either side.
TEST_F(ViewBuilder, PairHalvesAreTheWorkingAreaOfThePhoto)
{
    const int pw = 16, ph = 14, dw = 12, dh = 9;
    auto photo = Photo(pw, ph);
    auto map = MakeBitmap(dw, dh, 8, [](int, int, int) { return 255; });
    const std::string image = Save(photo, "photo.tif");
    const std::string depth = Save(map, "depth.png");
    const BitmapPtr area = ScanLineArea(photo.get(), dw, dh);
    g_pDepthMap = FreeImage_Clone(map.get()); // the layered generator's checks want one
    dlg.m_editParallax.SetWindowText("10");
    for (const bool layered : {false, true})
        for (const int mode : {OUTPUT_VIEWMASTER, OUTPUT_CROSS_EYED}) {
            SCOPED_TRACE(std::string(layered ? "layered " : "one view ") + std::to_string(mode));
            dlg.m_nGapFillMethod = layered ? GAPFILL_BLURRING : GAPFILL_COPY_PIXELS;
            if (layered)
                ASSERT_TRUE(dlg.MakeLayeredViewpoints(dir.File("pair.tif"), image, depth, mode));
            else
                ASSERT_TRUE(dlg.MakeViewpoint(dir.File("pair.tif"), image, depth, mode, 0));
            auto pair = Load("pair.tif");
            ASSERT_TRUE(pair);
            ASSERT_EQ(FreeImage_GetWidth(pair.get()), unsigned(2 * dw));
            ASSERT_EQ(FreeImage_GetHeight(pair.get()), unsigned(dh));
            const int photoSide = mode == OUTPUT_VIEWMASTER ? dw : 0;
            const int viewSide = dw - photoSide;
            for (int y = 0; y < dh; ++y) {
                const uint8_t* p = FreeImage_GetScanLine(pair.get(), y);
                const uint8_t* s = FreeImage_GetScanLine(area.get(), y);
                EXPECT_EQ(std::memcmp(p + 3 * photoSide, s, 3 * dw), 0) << "photo half, scan line " << y;
                // Depth 255 with the window at 100 % does not move: the view's inner part is the
                // same area.
                if (y >= 1 && y <= dh - 3) {
                    EXPECT_EQ(std::memcmp(p + 3 * (viewSide + 1), s + 3, 3 * (dw - 4)), 0)
                        << "view half, scan line " << y;
                }
            }
        }
    EXPECT_TRUE(script.messages.empty());
}

// The source is read again with load flag 1 where that keeps CMYK (TIFF, PSD) or ignores the
// gamma chunk (PNG), chosen by the file's content, not its name; an opaque RGBA TIFF stays RGB.
TEST_F(ViewBuilder, SourceIsReloadedWithItsInksOrWithoutGammaByItsContent)
{
    auto quad = MakeBitmap(8, 6, 32, [](int x, int y, int k) { return k == 3 ? 255 : 20 * x + y + k; });
    auto inks = CloneBitmap(quad.get());
    MarkCmyk(inks.get());
    const std::string depth = Save(MakeBitmap(8, 6, 8, [](int, int, int) { return 90; }), "depth.png");
    dlg.m_nViews = 1;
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
        dlg.MakeViewpoint(dir.File("out.tif"), path, depth, OUTPUT_VIEWS, 0);
        EXPECT_EQ(dlg.m_nImageBpp, 32);
        EXPECT_EQ(g_nImageColourType, c.cmyk ? FIC_CMYK : FIC_RGB);
        EXPECT_EQ(g_nImageChannels, 4);
        auto out = Load("out.tif", c.cmyk ? TIFF_CMYK : 0);
        ASSERT_TRUE(out);
        EXPECT_EQ(FreeImage_GetColorType(out.get()), c.cmyk ? FIC_CMYK : FIC_RGB);
        EXPECT_EQ(Row(out.get(), 2), Row(quad.get(), 2));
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
    dlg.MakeViewpoint(dir.File("png.tif"), png, depth, OUTPUT_VIEWS, 0);
    auto out = Load("png.tif");
    ASSERT_TRUE(out);
    ExpectSameImage(out.get(), rgb.get());
    EXPECT_TRUE(script.messages.empty());
}

TEST_F(ViewBuilder, FailuresShowTheirMessageAndWriteNothing)
{
    const std::string image = Save(Photo(20, 10), "photo.tif");
    BitmapPtr sixteen(FreeImage_Allocate(20, 10, 16));
    const std::string deep = Save(sixteen, "sixteen.bmp");
    struct Case
    {
        std::string image, depth, message;
    } cases[] = {
        {dir.File("none.tif"), dir.File("none.png"), "Couldn't load bitmap!"},
        {deep, dir.File("none.png"), "The image is not in the Greyscale, RGB or CMYK colour mode!"},
        {image, dir.File("none.png"), "Couldn't load DepthMap bitmap!"},
    };
    dlg.m_progress.SetRange32(0, 100);
    dlg.m_progress.SetPos(50);
    for (const Case& c : cases) {
        script.messages.clear();
        dlg.MakeViewpoint(dir.File("out.tif"), c.image, c.depth, OUTPUT_ANAGLYPH, 0);
        ASSERT_EQ(script.messages.size(), 1u);
        EXPECT_EQ(script.messages[0].text, c.message);
        EXPECT_FALSE(std::filesystem::exists(dir.File("out.tif")));
        EXPECT_EQ(dlg.m_progress.GetPos(), 50);
    }
}
