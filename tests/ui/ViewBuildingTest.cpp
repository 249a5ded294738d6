// The main dialog's one-view path: PrepareViewParameters and GetDepthRange over its fields, the
// warp members over its working fields, and MakeViewpoint from files to the outputs of every
// mode, with what it leaves behind.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <filesystem>
#include <vector>

#include "DialogTestUtil.h"
#include "TestUtil.h"
#include "engine/SequenceInputs.h"
#include "engine/WarpKernels.h"
#include "platform/Parallel.h"
#include "platform/Platform.h"
#include "platform/TestSeam.h"
#include "ui/VoxtrelDlg.h"

namespace {

class ViewParameters : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_depth = MakeBitmap(4, 4, 8, [](int, int, int) { return 0; });
        g_pDepthMap = m_depth.get();
        dlg.m_nImageWidth = dlg.m_nDepthWidth = 1000;
        dlg.m_nImageHeight = dlg.m_nDepthHeight = 700;
        dlg.m_editParallax.SetWindowText("4");
    }
    void TearDown() override { g_pDepthMap = nullptr; }

    BitmapPtr m_depth;
    CVoxtrelDlg dlg;
    CModalScript script;
    ScopedModalScript use{script};
};

} // namespace

// The parallax is the typed text, read afresh; the numbers and the table are kept in the fields.
TEST_F(ViewParameters, KeepsTheNumbersOfTheTypedParallax)
{
    dlg.m_editParallax.SetWindowText("2.5");
    dlg.m_nStereoWindowPercent = 50;
    dlg.m_nViews = 3;
    dlg.m_aViewShifts.assign(5, 7.0);
    ASSERT_TRUE(dlg.PrepareViewParameters());
    EXPECT_EQ(dlg.m_dParallaxPercent, 2.5);
    EXPECT_EQ(dlg.m_dShift, 25);
    EXPECT_EQ(dlg.m_dWindowShift, 12.5);
    EXPECT_EQ(dlg.m_dHalfStep, 12.5);
    EXPECT_EQ(dlg.m_aViewShifts, (std::vector<double>{-25, 0, 25, 7, 7}));
    EXPECT_TRUE(script.messages.empty());
}

// Texts that are not a number the controls can hold are refused before anything is computed.
TEST_F(ViewParameters, RefusesWithItsMessagesAndChangesNothing)
{
    for (const char* text : {"0", "", "abc", "nan", "-inf", "1e300"}) {
        dlg.m_editParallax.SetWindowText(text);
        dlg.m_dShift = -1;
        dlg.m_aViewShifts.assign(2, 7.0);
        EXPECT_FALSE(dlg.PrepareViewParameters()) << text;
        EXPECT_EQ(dlg.m_dShift, -1) << text;
        EXPECT_EQ(dlg.m_aViewShifts, std::vector<double>(2, 7.0)) << text;
    }
    ASSERT_EQ(script.messages.size(), 6u);
    EXPECT_EQ(script.messages[2].text, "Enter parallax!");

    dlg.m_editParallax.SetWindowText("4");
    dlg.m_nViews = INT_MAX;
    EXPECT_FALSE(dlg.PrepareViewParameters());
    EXPECT_EQ(script.messages.back().text, "Enter the number of views from 1 to 999!");
    dlg.m_nViews = 2;

    g_pDepthMap = nullptr;
    EXPECT_FALSE(dlg.PrepareViewParameters());
    EXPECT_EQ(script.messages.back().text, "No image!");

    // Batch mode checks neither the depth map nor the sizes.
    dlg.m_bBatchImages = TRUE;
    dlg.m_nDepthWidth = 10;
    EXPECT_TRUE(dlg.PrepareViewParameters());
    EXPECT_EQ(script.messages.size(), 8u);
}

TEST_F(ViewParameters, DifferentSizesAskTheUser)
{
    dlg.m_nDepthHeight = 699;
    dlg.m_dShift = -1;
    script.messageBoxAnswers = {IDCANCEL, IDOK};
    EXPECT_FALSE(dlg.PrepareViewParameters());
    EXPECT_EQ(dlg.m_dShift, -1); // nothing computed
    EXPECT_TRUE(dlg.PrepareViewParameters());
    ASSERT_EQ(script.messages.size(), 2u);
    EXPECT_EQ(script.messages[0].text, "Image size and depth map size are different! Continue?");
    EXPECT_EQ(script.messages[0].type & 0xF, MB_OKCANCEL);
    EXPECT_EQ(dlg.m_dShift, 40);

    // A run under way has had its answer before its file was chosen: the layered generator's
    // own check does not ask again.
    dlg.m_bBusy = TRUE;
    EXPECT_TRUE(dlg.PrepareViewParameters());
    EXPECT_EQ(script.messages.size(), 2u);
}

TEST(DepthRange, IsKeptInTheFieldsAndTheDepthChannels)
{
    CProcessStateSnapshot state;
    CVoxtrelDlg dlg;
    auto colour = MakeBitmap(20, 9, 24, [](int x, int, int k) { return k == 0 ? 10 + x * 10 : 255; });
    dlg.GetDepthRange(colour.get());
    EXPECT_EQ(dlg.m_nDepthBpp, 24);
    EXPECT_EQ(g_nDepthChannels, 3);
    EXPECT_EQ(dlg.m_nDepthMin, 10);
    EXPECT_EQ(dlg.m_nDepthMax, 200);
    g_nDepthChannels = 4;
    dlg.GetDepthRange(nullptr);
    EXPECT_EQ(dlg.m_nDepthBpp, 0);
    EXPECT_EQ(g_nDepthChannels, 4);
    EXPECT_EQ(dlg.m_nDepthMin, 255);
    EXPECT_EQ(dlg.m_nDepthMax, 0);
}

// The warp members work on the dialog's working fields: the working size (not the bitmaps'),
// the shifts and the process-wide channel counts; row by row they make the view WarpView makes.
TEST(WarpMembers, WorkOnTheWorkingFields)
{
    CProcessStateSnapshot state;
    CVoxtrelDlg dlg;
    auto source = MakeBitmap(40, 12, 24, [](int x, int y, int k) { return (x * 37 + y * 11 + k * 90) & 255; });
    auto depth = MakeBitmap(40, 12, 8, [](int x, int, int) { return (x / 6) % 2 ? 230 : 20 + x; });
    const int w = 36, h = 10; // the working area inside the bitmaps
    BitmapPtr view(FreeImage_Allocate(40, 12, 24)), mask(FreeImage_Allocate(40, 12, 24));
    dlg.m_pSourceBitmap = source.get();
    dlg.m_pDepthBitmap = depth.get();
    dlg.m_pViewBitmap = view.get();
    dlg.m_pViewZMask = mask.get();
    dlg.m_nWorkWidth = w;
    dlg.m_nWorkHeight = h;
    dlg.m_dShift = 9.0;
    dlg.m_dWindowShift = 4.0;
    g_nImageChannels = 3;
    g_nDepthChannels = 1;
    ParallelFor(0, h, [&](int y) { dlg.ClearMaskRow(y); });
    ParallelFor(0, h, [&](int y) { dlg.WarpRow(y); });
    dlg.FillGapsRows(3);

    BitmapPtr expected(FreeImage_Allocate(40, 12, 24));
    ViewWarpInputs in;
    in.source = source.get();
    in.depthMap = depth.get();
    in.view = expected.get();
    in.width = w;
    in.height = h;
    in.shift = 9.0;
    in.windowShift = 4.0;
    ASSERT_TRUE(WarpView(in, kInterpolationDepthLimit, true));
    ExpectSameImage(view.get(), expected.get());

    int c[4];
    EXPECT_TRUE(dlg.SampleBicubic(source.get(), 33.0, 6.0, c[0], c[1], c[2], c[3], 7, 3));
    EXPECT_FALSE(dlg.SampleBicubic(source.get(), 34.0, 6.0, c[0], c[1], c[2], c[3], 7, 3))
        << "beyond the working width";
    dlg.PlotViewPixel(1, 2, 3, 0, 5, 3, 255);
    EXPECT_EQ(FreeImage_GetScanLine(view.get(), 3)[15], 1);
    EXPECT_EQ(FreeImage_GetScanLine(mask.get(), 3)[17], 255);
}

namespace {

class ViewBuilding : public ::testing::Test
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

// The fields keep the numbers of the last view: its shift and window offset, the working size,
// the source's and the depth map's layout; the progress bar is full after it, and the working
// bitmaps are gone. The unshifted view leaves the bar as it was but for its one step.
TEST_F(ViewBuilding, KeepsTheNumbersOfItsView)
{
    auto photo = Photo(30, 20);
    const std::string image = Save(photo, "photo.tif");
    const std::string depth = Save(MakeBitmap(24, 16, 24, [](int x, int, int) { return x * 9; }), "depth.png");
    dlg.m_nViews = 3;
    ASSERT_TRUE(dlg.MakeViewpoint(dir.File("v1.tif"), image, depth, OUTPUT_VIEWS, 1));
    EXPECT_EQ(dlg.m_dShift, 0.0);
    EXPECT_EQ(dlg.m_dHalfStep, 0.75);
    EXPECT_EQ(dlg.m_progress.GetPos(), 10); // one step of the untouched default bar
    auto view = Load("v1.tif");
    ASSERT_TRUE(view);
    ExpectSameImage(view.get(), ScanLineArea(photo.get(), 24, 16).get());

    dlg.m_nStereoWindowPercent = 50;
    ASSERT_TRUE(dlg.MakeViewpoint(dir.File("v0.tif"), image, depth, OUTPUT_VIEWS, 0));
    EXPECT_EQ(dlg.m_dShift, 1.5);
    EXPECT_EQ(dlg.m_dWindowShift, 0.75);
    EXPECT_EQ(dlg.m_nWorkWidth, 24);
    EXPECT_EQ(dlg.m_nWorkHeight, 16);
    EXPECT_EQ(dlg.m_nImageBpp, 24);
    EXPECT_EQ(g_nImageColourType, FIC_RGB);
    EXPECT_EQ(g_nImageChannels, 3);
    EXPECT_EQ(dlg.m_nDepthBpp, 24);
    EXPECT_EQ(g_nDepthChannels, 3);
    EXPECT_EQ(dlg.m_progress.GetPos(), 1);
    EXPECT_EQ(dlg.m_pDepthBitmap, nullptr);
    EXPECT_EQ(dlg.m_pViewZMask, nullptr);

    ASSERT_TRUE(dlg.MakeViewpoint(dir.File("a.tif"), image, depth, OUTPUT_ANAGLYPH, 0));
    EXPECT_EQ(dlg.m_dShift, 3.0);
    EXPECT_TRUE(script.messages.empty());
}

TEST_F(ViewBuilding, PairsPutTheViewAndTheSourceOnTheirSides)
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
TEST_F(ViewBuilding, ASequenceDecodesItsInputsOnce)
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
        CSequenceInputs inputs(dlg.m_pSequenceInputs);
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
TEST_F(ViewBuilding, PairHalvesAreTheWorkingAreaOfThePhoto)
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

TEST_F(ViewBuilding, FailuresShowTheirMessageAndWriteNothing)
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
