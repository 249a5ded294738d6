#include <gtest/gtest.h>

#include "TestUtil.h"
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

TEST_F(ViewParameters, ParallaxAndWindowInPixels)
{
    struct Case
    {
        const char* text;
        int window;
        double shift, windowShift, halfStep;
    } cases[] = {{"4", 100, 40, 40, 20}, {"4", 50, 40, 20, 20}, {"4", 0, 40, 0, 20}, {"2.5", 100, 25, 25, 12.5}};
    for (const Case& c : cases) {
        dlg.m_editParallax.SetWindowText(c.text);
        dlg.m_nStereoWindowPercent = c.window;
        ASSERT_TRUE(dlg.PrepareViewParameters());
        EXPECT_EQ(dlg.m_dShift, c.shift);
        EXPECT_EQ(dlg.m_dWindowShift, c.windowShift);
        EXPECT_EQ(dlg.m_dHalfStep, c.halfStep);
    }
    EXPECT_TRUE(script.messages.empty());
}

TEST_F(ViewParameters, ShiftTablesAreCentredAndNeverShortened)
{
    struct Case
    {
        int views;
        std::vector<double> table;
    } cases[] = {
        {2, {-20, 20}},
        {3, {-40, 0, 40}},
        {4, {-60, -20, 20, 60}},
        {5, {-80, -40, 0, 40, 80}},
        {2, {-20, 20, 0, 40, 80}}, // entries of the earlier five-view request stay
        {0, {-20, 20, 0, 40, 80}}, // no view: nothing written
        {3, {-40, 0, 40, 40, 80}},
    };
    for (const Case& c : cases) {
        dlg.m_nViews = c.views;
        ASSERT_TRUE(dlg.PrepareViewParameters());
        EXPECT_EQ(dlg.m_aViewShifts, c.table) << c.views << " views";
    }
}

TEST_F(ViewParameters, RefusesWithItsMessages)
{
    for (const char* text : {"0", "", "abc"}) {
        dlg.m_editParallax.SetWindowText(text);
        EXPECT_FALSE(dlg.PrepareViewParameters()) << text;
    }
    ASSERT_EQ(script.messages.size(), 3u);
    EXPECT_EQ(script.messages[2].text, "Enter parallax!");

    dlg.m_editParallax.SetWindowText("4");
    g_pDepthMap = nullptr;
    EXPECT_FALSE(dlg.PrepareViewParameters());
    EXPECT_EQ(script.messages.back().text, "No image!");

    // Batch mode checks neither the depth map nor the sizes.
    dlg.m_bBatchImages = TRUE;
    dlg.m_nDepthWidth = 10;
    EXPECT_TRUE(dlg.PrepareViewParameters());
    EXPECT_EQ(script.messages.size(), 4u);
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
}

TEST(DepthRange, ChannelZeroOverTheWholeMap)
{
    CVoxtrelDlg dlg;
    // Blue bytes from 10 to 200; red and green hold values outside that range.
    auto colour = MakeBitmap(20, 9, 24, [](int x, int y, int k) { return k == 0 ? 10 + x * 10 : (k == 1 ? 0 : 255); });
    dlg.GetDepthRange(colour.get());
    EXPECT_EQ(dlg.m_nDepthBpp, 24);
    EXPECT_EQ(g_nDepthChannels, 3);
    EXPECT_EQ(dlg.m_nDepthMin, 10);
    EXPECT_EQ(dlg.m_nDepthMax, 200);

    auto full = MakeBitmap(5, 5, 8, [](int, int, int) { return 255; });
    dlg.GetDepthRange(full.get());
    EXPECT_EQ(g_nDepthChannels, 1);
    EXPECT_EQ(dlg.m_nDepthMin, 255);
    EXPECT_EQ(dlg.m_nDepthMax, 255);

    CTempDir dir;
    ASSERT_TRUE(FreeImage_Save(FIF_PNG, full.get(), dir.File("d.png").c_str(), 0));
    BitmapPtr empty(FreeImage_Load(FIF_PNG, dir.File("d.png").c_str(), FIF_LOAD_NOPIXELS));
    ASSERT_TRUE(empty && !FreeImage_HasPixels(empty.get()));
    dlg.GetDepthRange(empty.get());
    EXPECT_EQ(dlg.m_nDepthMin, 255);
    EXPECT_EQ(dlg.m_nDepthMax, 0);
    g_nDepthChannels = 1;
}
