// Every builder reads its depth map by path: a 16-bit grey map gives the same output as the
// 8-bit map of its high bytes, and a layout the engine cannot read is refused with a message of
// its own before anything is computed.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>

#include "TestUtil.h"
#include "platform/TestSeam.h"
#include "ui/VoxtrelDlg.h"

namespace {

// The exact text that each builder and the smoothing must show, once, for a depth map layout they
// refuse; the tests compare it byte for byte.
const char* const kUnsupported = "The depth map must be an 8-bit grey or a 24/32-bit colour image!";

// Reads the whole file in binary, so two outputs can be compared byte for byte; a file that cannot
// be opened gives an empty string.
std::string Bytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Writes a colour photo and three depth maps into a temporary directory, then sets the dialog up
// for a kW x kH image. TearDown frees the loaded map and resets the globals so that later tests
// start from their defaults.
class DepthMapInputs : public ::testing::Test
{
protected:
    static constexpr int kW = 40, kH = 20;

    void SetUp() override
    {
        g_nLanguage = UI_ENGLISH;
        image = Write(MakeBitmap(kW, kH, 24, [](int x, int y, int k) { return (x * 7 + y * 13 + k * 50) % 256; }),
                      "photo.tif");
        // The same depths twice: 8-bit, and 16-bit with those values as high bytes and noise
        // in the low bytes.
        grey8 = Write(MakeBitmap(kW, kH, 8, [](int x, int y, int) { return (x * 6 + y) % 256; }), "depth8.png");
        // Each 16-bit value has the 8-bit map's value as its high byte. For example, x = 1, y = 0
        // gives high byte 6 and low byte 37, so 6 * 256 + 37 = 1573. An equal output means only
        // the high byte is used.
        BitmapPtr wide(FreeImage_AllocateT(FIT_UINT16, kW, kH));
        for (int y = 0; y < kH; ++y) {
            auto* line = reinterpret_cast<uint16_t*>(FreeImage_GetScanLine(wide.get(), y));
            for (int x = 0; x < kW; ++x)
                line[x] = static_cast<uint16_t>(((x * 6 + y) % 256) << 8 | (x * 37 + y * 11) % 256);
        }
        grey16 = Write(wide, "depth16.png");
        // A 4-bit bitmap, which is none of the layouts that kUnsupported allows.
        fourBit = Write(BitmapPtr(FreeImage_Allocate(kW, kH, 4)), "depth4.bmp");

        dlg.m_editParallax.SetWindowText("10");
        dlg.m_dParallaxPercent = 10.0;
        dlg.m_nStereoWindowPercent = 100;
        dlg.m_nGapFillMethod = GAPFILL_BLURRING;
        dlg.m_nImageWidth = dlg.m_nDepthWidth = kW;
        dlg.m_nImageHeight = dlg.m_nDepthHeight = kH;
        // Freed in TearDown; the builders themselves get their maps by path.
        g_pDepthMap = FreeImage_Load(FIF_PNG, grey8.c_str(), 0);
        g_strImagePath = image;
    }
    void TearDown() override
    {
        if (g_pDepthMap)
            FreeImage_Unload(g_pDepthMap);
        g_pDepthMap = nullptr;
        g_strImagePath.clear();
        g_strDepthPath.clear();
        g_nImageColourType = FIC_RGB;
        g_nImageChannels = 3;
        g_nDepthChannels = 1;
    }
    std::string Write(const BitmapPtr& b, const std::string& name)
    {
        std::string path = dir.File(name);
        EXPECT_TRUE(FreeImage_Save(FreeImage_GetFIFFromFilename(path.c_str()), b.get(), path.c_str(), 0)) << name;
        return path;
    }

    CTempDir dir;
    CVoxtrelDlg dlg;
    // Collects the messages instead of showing them. It is declared before use, so it is built
    // first and still exists for as long as use does.
    CModalScript script;
    ScopedModalScript use{script};
    std::string image, grey8, grey16, fourBit;
};

} // namespace

TEST_F(DepthMapInputs, SixteenBitMapsGiveTheOutputOfTheirHighBytesAndOtherLayoutsAreRefused)
{
    struct Builder
    {
        const char* name;
        // Makes the output from the depth map at depthPath; its result.
        std::function<bool(CVoxtrelDlg&, const std::string& output, const std::string& depthPath)> run;
    };
    const Builder builders[] = {
        {"one-view anaglyph",
         [this](CVoxtrelDlg& d, const std::string& out, const std::string& depth) {
             return d.MakeViewpoint(out, image, depth, OUTPUT_ANAGLYPH, 0);
         }},
        {"one view of a sequence",
         [this](CVoxtrelDlg& d, const std::string& out, const std::string& depth) {
             // This stays set on the shared dialog, so the builders after this one also run with 2
             // views.
             d.m_nViews = 2;
             return d.MakeViewpoint(out, image, depth, OUTPUT_VIEWS, 0);
         }},
        {"layered pair",
         [this](CVoxtrelDlg& d, const std::string& out, const std::string& depth) {
             return d.MakeLayeredViewpoints(out, image, depth, OUTPUT_VIEWMASTER);
         }},
        {"ChromaDepth",
         [](CVoxtrelDlg& d, const std::string& out, const std::string& depth) {
             // This builder takes its depth map from the global path, not from an argument.
             g_strDepthPath = depth;
             return d.MakeChromaDepth(out, 255);
         }},
    };
    for (const Builder& b : builders) {
        SCOPED_TRACE(b.name);
        // Cleared for each builder, so the single message expected after the refused run belongs
        // to this builder alone.
        script.messages.clear();
        const std::string from8 = dir.File(std::string(b.name) + "-8.tif");
        const std::string from16 = dir.File(std::string(b.name) + "-16.tif");
        const std::string from4 = dir.File(std::string(b.name) + "-4.tif");
        EXPECT_TRUE(b.run(dlg, from8, grey8));
        EXPECT_TRUE(b.run(dlg, from16, grey16));
        EXPECT_TRUE(script.messages.empty());
        // Checked first because two missing files would both read as empty strings and compare
        // equal.
        ASSERT_TRUE(std::filesystem::exists(from8));
        EXPECT_EQ(Bytes(from16), Bytes(from8));

        // A refused layout must give false, exactly one message and no output file.
        EXPECT_FALSE(b.run(dlg, from4, fourBit));
        ASSERT_EQ(script.messages.size(), 1u);
        EXPECT_EQ(script.messages[0].text, kUnsupported);
        EXPECT_FALSE(std::filesystem::exists(from4));
    }
}

TEST_F(DepthMapInputs, SmoothingConvertsSixteenBitMapsAndRefusesOtherLayoutsByName)
{
    // A white outline: every window is plain mean smoothing.
    const std::string outline = Write(MakeBitmap(kW, kH, 24, [](int, int, int) { return 255; }), "outline.tif");
    // The 8-bit and 16-bit maps must smooth to identical files, with no message shown.
    dlg.SmoothDepthBySegments(outline, grey8, dir.File("s8.tif"));
    dlg.SmoothDepthBySegments(outline, grey16, dir.File("s16.tif"));
    EXPECT_TRUE(script.messages.empty());
    EXPECT_EQ(Bytes(dir.File("s16.tif")), Bytes(dir.File("s8.tif")));

    // Not "Couldn't load 3dmap bitmap!": the file loaded, its layout is the problem.
    dlg.SmoothDepthBySegments(outline, fourBit, dir.File("s4.tif"));
    ASSERT_EQ(script.messages.size(), 1u);
    EXPECT_EQ(script.messages[0].text, kUnsupported);
    // The refusal must happen before anything is written.
    EXPECT_FALSE(std::filesystem::exists(dir.File("s4.tif")));
}
