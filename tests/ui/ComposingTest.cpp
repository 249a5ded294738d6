// The main dialog's composers: what they read of the dialog and the process-wide state, what
// they leave behind, and the ChromaDepth composer's own texts.
#include <gtest/gtest.h>

#include <filesystem>

#include "DialogTestUtil.h"
#include "TestUtil.h"
#include "platform/TestSeam.h"
#include "ui/VoxtrelDlg.h"

namespace {

struct Composing : ::testing::Test
{
    CProcessStateSnapshot state;
    CVoxtrelDlg dlg;
    CTempDir dir;
    CModalScript script;
    ScopedModalScript use{script};

    void SetUp() override { g_nLanguage = UI_ENGLISH; }
    static BitmapPtr Load(const std::string& path, int flags = 0)
    {
        return BitmapPtr(FreeImage_Load(FIF_TIFF, path.c_str(), flags));
    }
};

BitmapPtr Cmyk(int w, int h, int c)
{
    BitmapPtr b = MakeBitmap(w, h, 32, [c](int, int, int k) { return c + 10 * k; });
    MarkCmyk(b.get());
    return b;
}

} // namespace

// The anaglyph reads the source's layout and the resolution from the dialog, puts its status
// text on the status line and keeps its size as the working size; the pair keeps the source's
// layout. Both are recorded as written.
TEST_F(Composing, ComposersReadTheSourcesLayoutAndKeepTheWorkingSize)
{
    dlg.m_nImageBpp = 32;
    g_nImageColourType = FIC_CMYK;
    dlg.m_dResolution = 5905.0; // 150 dots per inch
    const std::string anaglyph = dir.File("anaglyph.tif"), pair = dir.File("pair.tif");
    dlg.MakeAnaglyph(anaglyph, Cmyk(6, 5, 100).release(), Cmyk(7, 4, 100).release(), ANAGLYPH_COLOUR);
    EXPECT_EQ(dlg.m_stStatus.GetWindowText(), "Anaglyph image");
    EXPECT_EQ(dlg.m_nWorkWidth, 6);
    EXPECT_EQ(dlg.m_nWorkHeight, 4);
    BitmapPtr a = Load(anaglyph);
    ASSERT_TRUE(a);
    // As a bitmap of 5905 pixels per metre comes back from a TIFF file.
    BitmapPtr probe(FreeImage_Allocate(1, 1, 24));
    FreeImage_SetDotsPerMeterX(probe.get(), 5905);
    ASSERT_TRUE(FreeImage_Save(FIF_TIFF, probe.get(), dir.File("probe.tif").c_str(), 0));
    probe = Load(dir.File("probe.tif"));
    ASSERT_TRUE(probe);
    EXPECT_EQ(FreeImage_GetDotsPerMeterX(a.get()), FreeImage_GetDotsPerMeterX(probe.get()));
    // C = 100, M = 110, Y = 120, K = 130 as red, green and blue: 255 - min(255, v(1 - K/255) + K).
    const uint8_t* p = FreeImage_GetScanLine(a.get(), 0);
    EXPECT_EQ(p[2], 75);
    EXPECT_EQ(p[1], 71);
    EXPECT_EQ(p[0], 66);

    dlg.MakeViewMaster(pair, Cmyk(3, 2, 1).release(), Cmyk(3, 2, 2).release());
    BitmapPtr s = Load(pair, TIFF_CMYK);
    ASSERT_TRUE(s);
    EXPECT_EQ(FreeImage_GetColorType(s.get()), FIC_CMYK);
    EXPECT_EQ(FreeImage_GetWidth(s.get()), 6u);
    EXPECT_EQ(dlg.m_results.written, (std::vector<std::string>{anaglyph, pair}));

    // A pair that cannot be composed: told, nothing written, and the status line keeps it.
    dlg.m_nImageBpp = 0;
    EXPECT_FALSE(dlg.MakeViewMaster(dir.File("none.tif"), Cmyk(3, 2, 1).release(), Cmyk(3, 2, 2).release()));
    ASSERT_EQ(script.messages.size(), 1u);
    EXPECT_EQ(script.messages[0].text, "MakeViewMaster(): cannot get colour depth");
    EXPECT_EQ(dlg.m_stStatus.GetWindowText(), "MakeViewMaster(): cannot get colour depth");
    EXPECT_FALSE(std::filesystem::exists(dir.File("none.tif")));
}

TEST_F(Composing, HsvToRgbAndMaxOfThreeKeepTheirResults)
{
    dlg.HsvToRgb(390, 1.0, 1.0);
    EXPECT_DOUBLE_EQ(dlg.m_dRed, 1.0);
    EXPECT_DOUBLE_EQ(dlg.m_dGreen, 0.5);
    EXPECT_DOUBLE_EQ(dlg.m_dBlue, 0.0);
    dlg.MaxOfThree(0.2, 0.9, 0.5);
    EXPECT_EQ(dlg.m_dValue, 0.9);
}

// The ChromaDepth image of the current image and depth map, read as the image's colour type says;
// the progress bar back at 0 after it.
TEST_F(Composing, ChromaDepthOfTheCurrentFiles)
{
    g_strImagePath = dir.File("cmyk.tif");
    g_strDepthPath = dir.File("depth.png");
    ASSERT_TRUE(FreeImage_Save(FIF_TIFF, Cmyk(4, 4, 0).get(), g_strImagePath.c_str(), TIFF_CMYK));
    ASSERT_TRUE(
        FreeImage_Save(FIF_PNG, MakeBitmap(4, 4, 8, [](int, int, int) { return 0; }).get(), g_strDepthPath.c_str(), 0));
    dlg.m_progress.SetPos(3);
    const std::string out = dir.File("out.tif");
    g_nImageColourType = FIC_CMYK;
    ASSERT_TRUE(dlg.MakeChromaDepth(out, 255));
    EXPECT_EQ(dlg.m_progress.GetPos(), 0);
    BitmapPtr result = Load(out);
    ASSERT_TRUE(result);
    // Inks 0, 10, 20, 30: brightness 1 - 30/255; depth 0 is blue.
    EXPECT_EQ(FreeImage_GetScanLine(result.get(), 1)[0], 225);
    EXPECT_EQ(dlg.m_results.written, std::vector<std::string>{out});
    EXPECT_TRUE(script.messages.empty());
}

TEST_F(Composing, ChromaDepthTellsAMissingInputInFixedEnglishTexts)
{
    g_nLanguage = UI_RUSSIAN;
    auto image = MakeBitmap(4, 4, 24, [](int, int, int) { return 9; });
    g_strImagePath = dir.File("missing.png");
    g_strDepthPath = dir.File("missing-depth.png");
    EXPECT_FALSE(dlg.MakeChromaDepth(dir.File("out.tif"), 255));
    ASSERT_TRUE(FreeImage_Save(FIF_PNG, image.get(), dir.File("image.png").c_str(), 0));
    g_strImagePath = dir.File("image.png");
    EXPECT_FALSE(dlg.MakeChromaDepth(dir.File("out.tif"), 255));
    ASSERT_EQ(script.messages.size(), 2u);
    EXPECT_EQ(script.messages[0].text, "Couldn't load bitmap!");
    EXPECT_EQ(script.messages[1].text, "Couldn't load DepthMap bitmap!");
    EXPECT_FALSE(std::filesystem::exists(dir.File("out.tif")));
}
