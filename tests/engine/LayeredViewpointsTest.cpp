// The layered multi-view generator: its pixel work against a plain band-by-band run, the files
// and the viewer start of a sequence, the composer modes, and the cases a user can run into.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <tuple>
#include <utility>
#include <vector>

#include "TestUtil.h"
#include "common/PixelAccess.h"
#include "common/Progress.h"
#include "engine/BandWarp.h"
#include "engine/DepthBands.h"
#include "engine/LayeredViewpoints.h"
#include "engine/ViewerLauncher.h"
#include "filters/GapFillers.h"
#include "platform/Parallel.h"
#include "platform/Platform.h"
#include "platform/TestSeam.h"
#include "ui/VoxtrelDlg.h"

namespace {

namespace fs = std::filesystem;

// A textured background whose depth grows towards the top, a sloped wall on the right and a
// nearer textured disc. Every colour value lies in 68..188, so that no cubic sample (whose
// overshoot is at most a quarter of the range) reaches 0: a value 0 is an unwritten pixel.
BitmapPtr ScenePhoto(int w, int h, int bpp = 24)
{
    return MakeBitmap(w, h, bpp, [](int x, int y, int k) {
        const bool disc = (x - 40) * (x - 40) + (y - 30) * (y - 30) < 15 * 15;
        const double v =
            disc ? std::sin(x * 0.9 + k) * std::cos(y * 0.7) : std::sin(x * 0.35 + 2 * k) * std::cos(y * 0.25 + k);
        return static_cast<int>(128 + 60 * v);
    });
}

BitmapPtr SceneDepth(int w, int h)
{
    return MakeBitmap(w, h, 8, [=](int x, int y, int) {
        if ((x - 40) * (x - 40) + (y - 30) * (y - 30) < 15 * 15)
            return 255; // the disc: with the stereo window at 100 % it stays in place
        int v = 30 + y * 100 / h;
        if (x > w * 3 / 4)
            v = std::max(v, 40 + (x - w * 3 / 4) * 2);
        return v;
    });
}

// The range of the depth values of an 8-bit depth map, as the main dialog records it.
std::pair<int, int> DepthRange(FIBITMAP* depth)
{
    int lo = 255, hi = 0;
    for (int y = 0; y < static_cast<int>(FreeImage_GetHeight(depth)); ++y)
        for (int x = 0; x < static_cast<int>(FreeImage_GetWidth(depth)); ++x) {
            const int v = FreeImage_GetScanLine(depth, y)[x];
            lo = std::min(lo, v);
            hi = std::max(hi, v);
        }
    return {lo, hi};
}

class Layered : public ::testing::Test
{
protected:
    void SetUp() override
    {
        in.shifts.views = 3;
        in.shifts.parallaxPercent = 4.0;
        in.shifts.stereoWindowPercent = 100;
        in.fillGaps = true;
        in.gapFillMethod = GAPFILL_BLURRING;

        g_nLanguage = UI_ENGLISH;
        dlg.m_editParallax.SetWindowText("4");
        dlg.m_nStereoWindowPercent = 100;
        dlg.m_nViews = 3;
        dlg.m_nGapFillMethod = GAPFILL_BLURRING;
        dlg.m_nSaveFormat = SAVE_TIFF;
        dlg.m_bPreviewImages = TRUE;
        dlg.m_bBatchImages = FALSE;
    }
    // Writes the inputs and makes them the opened image and depth map.
    void Inputs(const BitmapPtr& photo, const BitmapPtr& depth)
    {
        image = dir.File("photo.tif");
        depthPath = dir.File("depth.png");
        ASSERT_TRUE(FreeImage_Save(FIF_TIFF, photo.get(), image.c_str(), 0));
        ASSERT_TRUE(FreeImage_Save(FIF_PNG, depth.get(), depthPath.c_str(), 0));
        dlg.m_nImageWidth = static_cast<int>(FreeImage_GetWidth(photo.get()));
        dlg.m_nImageHeight = static_cast<int>(FreeImage_GetHeight(photo.get()));
        dlg.m_nDepthWidth = static_cast<int>(FreeImage_GetWidth(depth.get()));
        dlg.m_nDepthHeight = static_cast<int>(FreeImage_GetHeight(depth.get()));
        if (g_pDepthMap)
            FreeImage_Unload(g_pDepthMap);
        g_pDepthMap = FreeImage_Clone(depth.get());
        g_strImagePath = image;
    }

    // The pixel work on in-memory inputs (an 8-bit depth map) with the settings of in, as
    // MakeLayeredViewpoints does it after loading.
    std::vector<BitmapPtr> Views(FIBITMAP* photo, FIBITMAP* depth, int mode = OUTPUT_VIEWS)
    {
        in.source = photo;
        in.imageBpp = static_cast<int>(FreeImage_GetBPP(photo));
        in.imageChannels = in.imageBpp / 8;
        in.depthMap = depth;
        in.depthChannels = 1;
        std::tie(in.depthMin, in.depthMax) = DepthRange(depth);
        in.workWidth = static_cast<int>(std::min(FreeImage_GetWidth(photo), FreeImage_GetWidth(depth)));
        in.workHeight = static_cast<int>(std::min(FreeImage_GetHeight(photo), FreeImage_GetHeight(depth)));
        in.shifts.mode = mode;
        std::vector<BitmapPtr> views;
        ViewShiftFields fields;
        CProgressReport report;
        EXPECT_TRUE(BuildLayeredViewImages(in, fields, views, report));
        return views;
    }

    BitmapPtr LoadTiff(const std::string& path) { return BitmapPtr(FreeImage_Load(FIF_TIFF, path.c_str(), 0)); }

    LayeredViewInputs in;
    CProcessStateSnapshot state;
    CTempDir dir;
    CVoxtrelDlg dlg;
    CModalScript script;
    ScopedModalScript use{script};
    std::string image, depthPath;
};

// Every band as the generator's steps state it, with fresh band images for every band and the
// whole of every row scanned. The band image and the unshifted view are the photo's scan lines
// 0..h - 1, copied line by line.
std::vector<BitmapPtr> PlainRun(const LayeredViewInputs& in)
{
    const int w = in.workWidth, h = in.workHeight, n = in.shifts.views, channels = in.imageChannels;
    FIBITMAP* source = in.source;
    FIBITMAP* depth = in.depthMap;
    const int sourceWidth = static_cast<int>(FreeImage_GetWidth(source));
    const double percent = in.shifts.parallaxPercent;
    const std::vector<int> t = MakeBandThresholds(w * percent / 100, in.depthMin, in.depthMax);
    const int markShift = std::abs(static_cast<int>(sourceWidth * percent / 100));
    ViewShiftFields fields;
    std::vector<BitmapPtr> views, masks;
    for (int v = 0; v < n; ++v) {
        views.emplace_back(FreeImage_Allocate(w, h, in.imageBpp));
        masks.push_back(MakeBitmap(w, h, 8, [](int, int, int) { return MASK_GAP; }));
    }
    int zero = -1;
    for (size_t k = 0; k + 1 < t.size(); ++k) {
        BitmapPtr band = ScanLineArea(source, w, h);
        BitmapPtr m1(FreeImage_Allocate(w, h, 8)), m2(FreeImage_Allocate(w, h, 8)), bd(FreeImage_Allocate(w, h, 8));
        SplitDepthBand(m1.get(), m2.get(), bd.get(), depth, w, h, t[k], t[k + 1], in.depthChannels);
        int x0 = w - 1, x1 = 0, y0 = h - 1, y1 = 0;
        MarkBandBoundaries(m1.get(), m2.get(), depth, w, h, in.depthChannels, x0, x1, y0, y1, markShift);
        FillGapsBlur(x0, x1, y0, y1, w, h, 1, bd.get(), m2.get());
        if (in.gapFillMethod == GAPFILL_BLURRING)
            FillGapsBlur(x0, x1, y0, y1, w, h, channels, band.get(), m1.get());
        else if (in.gapFillMethod == GAPFILL_MIRROR_PIXELS)
            FillGapsMirror(x0, x1, y0, y1, w, h, channels, band.get(), m1.get());
        else if (in.gapFillMethod == GAPFILL_INPAINTING)
            InpaintGaps(32, 16, x0, x1, y0, y1, w, h, band.get(), band.get(), m1.get(), true);
        for (int v = 0; v < n; ++v)
            if (!WarpBandIntoView(views[v].get(), masks[v].get(), BandImages{band.get(), m2.get(), bd.get()}, in.shifts,
                                  v, sourceWidth, w, h, channels, fields))
                zero = v;
    }
    if (zero >= 0)
        views[zero] = ScanLineArea(source, w, h);
    for (int v = 0; v < n; ++v) {
        if (v == zero)
            continue;
        if (in.gapFillMethod == GAPFILL_MIRROR_PIXELS)
            FillGapsMirror(0, w - 1, 0, h - 1, w, h, channels, views[v].get(), masks[v].get());
        else
            FillGapsBlur(0, w - 1, 0, h - 1, w, h, channels, views[v].get(), masks[v].get());
        for (int x = 0; x < w; ++x)
            for (auto [from, to] : {std::pair{1, 0}, std::pair{h - 3, h - 2}, std::pair{h - 3, h - 1}}) {
                int c0 = 0, c1 = 0, c2 = 0, c3 = 0;
                GetPixelValues(views[v].get(), x, from, c0, c1, c2, c3, channels);
                SetPixelValues(views[v].get(), x, to, c0, c1, c2, c3, channels);
            }
    }
    return views;
}

} // namespace

// The generator reuses its band images, splits only the rows that change and skips the rows
// without band pixels; none of that may change a byte. Also the same with 1 thread and all.
TEST_F(Layered, SameBytesAsAPlainRunAndWithOneThread)
{
    const struct
    {
        int method, bpp, views, dw, dh;
    } cases[] = {
        {GAPFILL_BLURRING, 24, 4, 96, 64},      {GAPFILL_MIRROR_PIXELS, 24, 3, 96, 64},
        {GAPFILL_BLURRING, 8, 2, 90, 66}, // the image wider and taller than the depth map
        {GAPFILL_MIRROR_PIXELS, 32, 5, 96, 64}, {GAPFILL_INPAINTING, 24, 2, 96, 64},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "method " << c.method << " bpp " << c.bpp);
        auto photo = ScenePhoto(96, 64 + (c.dw != 96 ? 6 : 0), c.bpp);
        auto depth = SceneDepth(c.dw, c.dh);
        in.gapFillMethod = c.method;
        in.shifts.views = c.views;
        in.shifts.parallaxPercent = 9.0;
        in.shifts.stereoWindowPercent = 70;
        const auto fast = Views(photo.get(), depth.get());
        std::vector<BitmapPtr> one;
        {
            CThreadLimit limit(1);
            one = Views(photo.get(), depth.get());
        }
        const auto plain = PlainRun(in);
        ASSERT_EQ(fast.size(), plain.size());
        for (size_t v = 0; v < plain.size(); ++v) {
            ExpectSameImage(fast[v].get(), plain[v].get(), "view " + std::to_string(v));
            ExpectSameImage(one[v].get(), plain[v].get(), "view " + std::to_string(v) + " one thread");
        }
    }
}

TEST_F(Layered, ThreeViewsWithTheMiddleOneACopyOfTheSource)
{
    auto photo = ScenePhoto(80, 60);
    Inputs(photo, SceneDepth(80, 60));
    dlg.m_nViews = 3;
    dlg.MakeLayeredViewpoints(dir.File("pic"), image, depthPath, OUTPUT_VIEWS);
    EXPECT_TRUE(script.messages.empty());
    auto middle = LoadTiff(dir.File("pic002.tif"));
    ASSERT_TRUE(middle);
    ExpectSameImage(middle.get(), photo.get());
    for (const char* name : {"pic001.tif", "pic003.tif"}) {
        auto view = LoadTiff(dir.File(name));
        ASSERT_TRUE(view) << name;
        EXPECT_NE(ImageBytes(view.get()), ImageBytes(photo.get())) << name;
    }
    EXPECT_EQ(dlg.m_nViews, 3);
    EXPECT_EQ(dlg.m_progress.GetPos(), 0);
    EXPECT_EQ(dlg.m_stStatus.GetWindowText(), "Creating viewpoint #3");
    // The shift fields as the last view's shift left them: P = 3.2, view 3 at -P / 2.
    EXPECT_DOUBLE_EQ(dlg.m_dShift, -1.6);
    EXPECT_DOUBLE_EQ(dlg.m_dHalfStep, 0.8);
    EXPECT_DOUBLE_EQ(dlg.m_dWindowShift, -1.6);
    // The depth map of the run stays the current one.
    ASSERT_TRUE(g_pDepthMap);
    EXPECT_EQ(FreeImage_GetWidth(g_pDepthMap), 80u);
    ASSERT_EQ(script.processStarts.size(), 1u);
    EXPECT_EQ(script.processStarts[0].program, CViewerLauncher::GetViewerPath());
    EXPECT_EQ(script.processStarts[0].arguments,
              (std::vector<std::string>{"--language=en", "--views", "3", dir.File("pic001.tif"), dir.File("pic002.tif"),
                                        dir.File("pic003.tif")}));
}

// A depth map shorter and narrower than the photo covers it from scan line 0: the disc at depth
// 255 (which the window at 100 % keeps in place) shows on the scan lines of the photo that hold
// it. Every view of the sequence has the working size and the photo's resolution; the unshifted
// one is the photo's working area.
TEST_F(Layered, SmallerDepthMapCoversThePhotoFromScanLineZero)
{
    const int pw = 90, ph = 80, dw = 84, dh = 60;
    auto photo = ScenePhoto(pw, ph);
    FreeImage_SetDotsPerMeterX(photo.get(), 5000);
    FreeImage_SetDotsPerMeterY(photo.get(), 4000);
    Inputs(photo, SceneDepth(dw, dh));
    BitmapPtr stored = LoadTiff(image); // the file keeps whole dots per inch
    ASSERT_TRUE(stored);
    const unsigned ppmX = FreeImage_GetDotsPerMeterX(stored.get()), ppmY = FreeImage_GetDotsPerMeterY(stored.get());
    ASSERT_NE(ppmX, ppmY);
    script.messageBoxAnswers = {IDOK}; // go on with different sizes
    dlg.m_nViews = 3;
    dlg.MakeLayeredViewpoints(dir.File("reg"), image, depthPath, OUTPUT_VIEWS);
    for (int v = 1; v <= 3; ++v) {
        SCOPED_TRACE(v);
        auto view = LoadTiff(dir.File("reg00" + std::to_string(v) + ".tif"));
        ASSERT_TRUE(view);
        EXPECT_EQ(FreeImage_GetWidth(view.get()), unsigned(dw));
        EXPECT_EQ(FreeImage_GetHeight(view.get()), unsigned(dh));
        EXPECT_EQ(FreeImage_GetDotsPerMeterX(view.get()), ppmX);
        EXPECT_EQ(FreeImage_GetDotsPerMeterY(view.get()), ppmY);
        for (int y = 0; y < dh; ++y)
            for (int x = 0; x < dw; ++x) {
                if ((x - 40) * (x - 40) + (y - 30) * (y - 30) >= 13 * 13)
                    continue;
                int a0 = 0, a1 = 0, a2 = 0, a3 = 0, b0 = 0, b1 = 0, b2 = 0, b3 = 0;
                GetPixelValues(view.get(), x, y, a0, a1, a2, a3, 3);
                GetPixelValues(photo.get(), x, y, b0, b1, b2, b3, 3);
                ASSERT_EQ(std::tie(a0, a1, a2), std::tie(b0, b1, b2)) << x << "," << y;
            }
    }
    auto middle = LoadTiff(dir.File("reg002.tif"));
    ASSERT_TRUE(middle);
    ExpectSameImage(middle.get(), ScanLineArea(photo.get(), dw, dh).get());
}

TEST_F(Layered, OneViewIsACopyOfTheSource)
{
    auto photo = ScenePhoto(80, 60);
    Inputs(photo, SceneDepth(80, 60));
    dlg.m_nViews = 1;
    dlg.MakeLayeredViewpoints(dir.File("one"), image, depthPath, OUTPUT_VIEWS);
    auto view = LoadTiff(dir.File("one001.tif"));
    ASSERT_TRUE(view);
    ExpectSameImage(view.get(), photo.get());
}

TEST_F(Layered, TwelveNumberedViewsAndTheViewerList)
{
    Inputs(ScenePhoto(64, 40), SceneDepth(64, 40));
    dlg.m_nViews = 12;
    dlg.MakeLayeredViewpoints(dir.File("scene"), image, depthPath, OUTPUT_VIEWS);
    std::vector<std::string> list{"--language=en", "--views", "12"};
    for (int v = 1; v <= 12; ++v) {
        char name[32];
        std::snprintf(name, sizeof name, "scene%03d.tif", v);
        EXPECT_TRUE(fs::exists(dir.File(name))) << name;
        list.push_back(dir.File(name));
    }
    EXPECT_FALSE(fs::exists(dir.File("scene000.tif")));
    EXPECT_FALSE(fs::exists(dir.File("scene013.tif")));
    ASSERT_EQ(script.processStarts.size(), 1u);
    EXPECT_EQ(script.processStarts[0].arguments, list);

    // The extension follows the save format; the files are TIFF all the same.
    dlg.m_nViews = 2;
    dlg.m_nSaveFormat = SAVE_PNG;
    dlg.MakeLayeredViewpoints(dir.File("as"), image, depthPath, OUTPUT_VIEWS);
    EXPECT_EQ(FreeImage_GetFileType(dir.File("as002.png").c_str(), 0), FIF_TIFF);
}

TEST_F(Layered, BatchAndNoPreviewStartNoViewer)
{
    Inputs(ScenePhoto(64, 40), SceneDepth(64, 40));
    dlg.m_nViews = 2;
    dlg.m_bBatchImages = TRUE;
    dlg.MakeLayeredViewpoints(dir.File("batch"), image, depthPath, OUTPUT_VIEWS);
    dlg.m_bBatchImages = FALSE;
    dlg.m_bPreviewImages = FALSE;
    dlg.MakeLayeredViewpoints(dir.File("quiet"), image, depthPath, OUTPUT_VIEWS);
    EXPECT_TRUE(fs::exists(dir.File("batch002.tif")));
    EXPECT_TRUE(fs::exists(dir.File("quiet002.tif")));
    EXPECT_TRUE(script.processStarts.empty());
}

// Modes 1 to 3 build view 0 alone, whatever the view count, and give the count back.
TEST_F(Layered, ComposerModesBuildOnlyViewZero)
{
    auto photo = ScenePhoto(64, 40);
    Inputs(photo, SceneDepth(64, 40));
    for (int mode : {OUTPUT_ANAGLYPH, OUTPUT_VIEWMASTER, OUTPUT_CROSS_EYED}) {
        dlg.m_nViews = 7;
        const std::string out = dir.File("mode" + std::to_string(mode) + ".tif");
        dlg.MakeLayeredViewpoints(out, image, depthPath, mode);
        EXPECT_EQ(dlg.m_nViews, 7);
        auto result = LoadTiff(out);
        ASSERT_TRUE(result) << mode;
        EXPECT_EQ(FreeImage_GetWidth(result.get()), mode == OUTPUT_ANAGLYPH ? 64u : 128u);
        EXPECT_EQ(FreeImage_GetHeight(result.get()), 40u);
    }
    // The synthesized view is the left eye of the pair, the source the right one.
    in.shifts.views = 1;
    const auto view = Views(photo.get(), g_pDepthMap, OUTPUT_VIEWMASTER);
    auto pair = LoadTiff(dir.File("mode2.tif"));
    auto crossed = LoadTiff(dir.File("mode3.tif"));
    BitmapPtr left(FreeImage_Copy(pair.get(), 0, 0, 64, 40)), right(FreeImage_Copy(pair.get(), 64, 0, 128, 40));
    ExpectSameImage(left.get(), view[0].get(), "left of the pair");
    ExpectSameImage(right.get(), photo.get(), "right of the pair");
    BitmapPtr crossedRight(FreeImage_Copy(crossed.get(), 64, 0, 128, 40));
    ExpectSameImage(crossedRight.get(), view[0].get(), "right of the crossed pair");
    EXPECT_TRUE(script.processStarts.empty());
}

TEST_F(Layered, InputsThatCannotBeLoaded)
{
    Inputs(ScenePhoto(64, 40), SceneDepth(64, 40));
    // The checks of the generation parameters come first: without a depth map nothing is loaded.
    FIBITMAP* current = g_pDepthMap;
    g_pDepthMap = nullptr;
    dlg.MakeLayeredViewpoints(dir.File("x"), image, depthPath, OUTPUT_VIEWS);
    g_pDepthMap = current;
    ASSERT_EQ(script.messages.size(), 1u);
    EXPECT_EQ(script.messages[0].text, "No image!");
    EXPECT_EQ(g_pDepthMap, current);
    script.messages.clear();

    dlg.MakeLayeredViewpoints(dir.File("x"), dir.File("missing.tif"), depthPath, OUTPUT_VIEWS);
    ASSERT_EQ(script.messages.size(), 1u);
    EXPECT_EQ(script.messages[0].text, "Couldn't load bitmap!");

    // A depth map that cannot be loaded leaves the current one: the next run is not refused
    // for want of a depth map.
    dlg.MakeLayeredViewpoints(dir.File("x"), image, dir.File("missing.png"), OUTPUT_VIEWS);
    ASSERT_EQ(script.messages.size(), 2u);
    EXPECT_EQ(script.messages[1].text, "Couldn't load DepthMap bitmap!");
    EXPECT_EQ(g_pDepthMap, current);
    dlg.m_bPreviewImages = FALSE;
    dlg.MakeLayeredViewpoints(dir.File("y"), image, depthPath, OUTPUT_VIEWS);
    EXPECT_EQ(script.messages.size(), 2u);
    EXPECT_TRUE(fs::exists(dir.File("y003.tif")));

    // A 16-bit image is neither grey, RGB nor CMYK.
    BitmapPtr wide(FreeImage_AllocateT(FIT_UINT16, 8, 8));
    const std::string odd = dir.File("odd.tif");
    ASSERT_TRUE(FreeImage_Save(FIF_TIFF, wide.get(), odd.c_str(), 0));
    dlg.MakeLayeredViewpoints(dir.File("x"), odd, depthPath, OUTPUT_VIEWS);
    ASSERT_EQ(script.messages.size(), 3u);
    EXPECT_EQ(script.messages[2].text, "The image is not in the Greyscale, RGB or CMYK colour mode!");
    EXPECT_FALSE(fs::exists(dir.File("x001.tif")));
    EXPECT_TRUE(script.processStarts.empty());
}

// A depth map of one value is one band: every view is the source moved as a whole, its open
// edge closed by the final fill.
TEST_F(Layered, SingleValueDepthMapMovesTheWholeImage)
{
    auto photo = ScenePhoto(100, 30);
    auto flat = MakeBitmap(100, 30, 8, [](int, int, int) { return 0; });
    in.shifts.views = 2;
    in.shifts.parallaxPercent = 8.0; // P = 8: views at +4 and -4 px, depth 0 moved by -(shift)
    in.shifts.stereoWindowPercent = 100;
    const auto views = Views(photo.get(), flat.get());
    ASSERT_EQ(views.size(), 2u);
    // View 0 (shift +4, window +4): depth 0 moves 4 columns left.
    for (int x = 10; x < 80; ++x) {
        int a0 = 0, a1 = 0, a2 = 0, a3 = 0, b0 = 0, b1 = 0, b2 = 0, b3 = 0;
        GetPixelValues(views[0].get(), x, 10, a0, a1, a2, a3, 3);
        GetPixelValues(photo.get(), x + 4, 10, b0, b1, b2, b3, 3);
        ASSERT_EQ(std::tie(a0, a1, a2), std::tie(b0, b1, b2)) << x;
    }
    for (const auto& v : views)
        for (int y = 0; y < 30; ++y)
            for (int x = 0; x < 100; ++x) {
                int c0 = 0, c1 = 0, c2 = 0, c3 = 0;
                GetPixelValues(v.get(), x, y, c0, c1, c2, c3, 3);
                ASSERT_TRUE(c0 && c1 && c2) << x << "," << y;
            }
}

// A negative parallax mirrors the sequence: view v is view N - 1 - v of the positive one.
TEST_F(Layered, NegativeParallaxMirrorsTheViews)
{
    auto photo = ScenePhoto(96, 64);
    auto depth = SceneDepth(96, 64);
    in.shifts.views = 4;
    in.shifts.parallaxPercent = 6.0;
    const auto positive = Views(photo.get(), depth.get());
    in.shifts.parallaxPercent = -6.0;
    const auto negative = Views(photo.get(), depth.get());
    for (int v = 0; v < 4; ++v)
        ExpectSameImage(negative[v].get(), positive[3 - v].get(), "view " + std::to_string(v));

    // Through the whole run as well: no message, every file written.
    Inputs(photo, depth);
    dlg.m_nViews = 4;
    dlg.m_editParallax.SetWindowText("-4");
    dlg.MakeLayeredViewpoints(dir.File("neg"), image, depthPath, OUTPUT_VIEWS);
    EXPECT_TRUE(script.messages.empty());
    EXPECT_TRUE(fs::exists(dir.File("neg004.tif")));
}

TEST_F(Layered, MoreThan256Views)
{
    Inputs(ScenePhoto(24, 12), SceneDepth(24, 12));
    dlg.m_nViews = 300;
    dlg.MakeLayeredViewpoints(dir.File("many"), image, depthPath, OUTPUT_VIEWS);
    EXPECT_TRUE(script.messages.empty());
    EXPECT_TRUE(fs::exists(dir.File("many257.tif")));
    EXPECT_TRUE(fs::exists(dir.File("many300.tif")));
    ASSERT_EQ(script.processStarts.size(), 1u);
    const std::vector<std::string>& list = script.processStarts[0].arguments;
    ASSERT_EQ(list.size(), 3u + 300u);
    EXPECT_EQ(list[2], "300");
    EXPECT_EQ(list.back(), dir.File("many300.tif"));
}

TEST_F(Layered, ViewsThatCannotBeAllocated)
{
    Inputs(ScenePhoto(400, 200), SceneDepth(400, 200));
    dlg.m_nViews = 999; // 999 views of 320 kB with their masks: more than the address space allowed below
    SKIP_WITH_ADDRESS_SANITIZER();
    {
        CAddressSpaceLimit limit(size_t(256) << 20); // what is in use now and 256 MB more
        ASSERT_TRUE(limit.Active());
        dlg.MakeLayeredViewpoints(dir.File("huge"), image, depthPath, OUTPUT_VIEWS);
    }
    // Refused before any of them is allocated: the first ones could take all memory.
    ASSERT_EQ(script.messages.size(), 1u);
    EXPECT_EQ(script.messages[0].text, "Not enough memory for 999 views of this size!");
    EXPECT_FALSE(fs::exists(dir.File("huge001.tif")));
    EXPECT_TRUE(script.processStarts.empty());
    EXPECT_EQ(dlg.m_nViews, 999);
}

// End to end on the generated scene, for every gap filler: the eye images of an anaglyph and a
// side-by-side pair and a 5-view sequence are written as TIFF of the right size; the disc at depth
// 255 stays in place with the stereo window at 100 %; blurring leaves no pixel unfilled.
TEST_F(Layered, EndToEndForEveryFiller)
{
    const int w = 96, h = 64;
    auto photo = ScenePhoto(w, h);
    auto depth = SceneDepth(w, h);
    Inputs(photo, depth);
    for (int method : {GAPFILL_BLURRING, GAPFILL_MIRROR_PIXELS, GAPFILL_INPAINTING}) {
        SCOPED_TRACE(method);
        dlg.m_nGapFillMethod = method;
        const std::string tag = std::to_string(method);
        dlg.m_nViews = 5;
        dlg.MakeLayeredViewpoints(dir.File("seq" + tag + "_"), image, depthPath, OUTPUT_VIEWS);
        dlg.MakeLayeredViewpoints(dir.File("anaglyph" + tag + ".tif"), image, depthPath, OUTPUT_ANAGLYPH);
        dlg.MakeLayeredViewpoints(dir.File("pair" + tag + ".tif"), image, depthPath, OUTPUT_VIEWMASTER);
        EXPECT_TRUE(script.messages.empty());

        std::vector<std::pair<std::string, int>> files{{"anaglyph" + tag + ".tif", w}, {"pair" + tag + ".tif", 2 * w}};
        for (int v = 1; v <= 5; ++v)
            files.push_back({"seq" + tag + "_00" + std::to_string(v) + ".tif", w});
        for (const auto& [name, width] : files) {
            int code = 0;
            const std::string info = RunCommand("tiffinfo " + dir.File(name) + " 2>&1", code);
            EXPECT_EQ(code, 0) << name;
            EXPECT_NE(info.find("Image Width: " + std::to_string(width) + " Image Length: " + std::to_string(h)),
                      std::string::npos)
                << name << "\n"
                << info;
        }
        for (int v = 1; v <= 5; ++v) {
            auto view = LoadTiff(dir.File("seq" + tag + "_00" + std::to_string(v) + ".tif"));
            ASSERT_TRUE(view);
            // Inside the disc, two pixels away from its edge.
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) {
                    if ((x - 40) * (x - 40) + (y - 30) * (y - 30) >= 13 * 13)
                        continue;
                    int a0 = 0, a1 = 0, a2 = 0, a3 = 0, b0 = 0, b1 = 0, b2 = 0, b3 = 0;
                    GetPixelValues(view.get(), x, y, a0, a1, a2, a3, 3);
                    GetPixelValues(photo.get(), x, y, b0, b1, b2, b3, 3);
                    ASSERT_EQ(std::tie(a0, a1, a2), std::tie(b0, b1, b2)) << "view " << v << " at " << x << "," << y;
                }
            if (method != GAPFILL_BLURRING)
                continue;
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) {
                    int c0 = 0, c1 = 0, c2 = 0, c3 = 0;
                    GetPixelValues(view.get(), x, y, c0, c1, c2, c3, 3);
                    ASSERT_TRUE(c0 && c1 && c2) << "view " << v << " unfilled at " << x << "," << y;
                }
        }
    }
}
