#include <gtest/gtest.h>

#include <algorithm>
#include <climits>

#include "DialogTestUtil.h"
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

// Numbers the controls cannot hold, from a pasted text, the settings file or a project, are
// refused before anything is computed: no shift, no table (a huge view count would allocate it).
TEST_F(ViewParameters, RefusesNumbersTheControlsCannotHold)
{
    const std::string parallax = "Enter parallax!";
    const std::string window = "Enter the stereo window position from 0 to 100!";
    const std::string views = "Enter the number of views from 1 to 999!";
    struct Case
    {
        const char* parallax;
        int window;
        int views;
        const std::string* refusal; // nullptr: accepted
    } cases[] = {
        {"nan", 100, 2, &parallax},
        {"-nan", 100, 2, &parallax},
        {"inf", 100, 2, &parallax},
        {"-inf", 100, 2, &parallax},
        {"1e8", 100, 2, &parallax},
        {"1e300", 100, 2, &parallax},
        {"-99999999999", 100, 2, &parallax},
        {"100.5", 100, 2, &parallax},
        {"-100.01", 100, 2, &parallax},
        {"4", -1, 2, &window},
        {"4", INT_MIN, 2, &window},
        {"4", 101, 2, &window},
        {"4", 100, 0, &views},
        {"4", 100, -5, &views},
        {"4", 100, 1000, &views},
        {"4", 100, INT_MAX, &views},
        // the edges that pass: a negative parallax mirrors the views
        {"100", 0, 1, nullptr},
        {"-100", 100, 999, nullptr},
        {"0.001", 50, 2, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.parallax) + " " + std::to_string(c.window) + " " + std::to_string(c.views));
        script.messages.clear();
        dlg.m_aViewShifts.assign(2, 7.0);
        dlg.m_dShift = -1;
        dlg.m_editParallax.SetWindowText(c.parallax);
        dlg.m_nStereoWindowPercent = c.window;
        dlg.m_nViews = c.views;
        EXPECT_EQ(dlg.PrepareViewParameters(), c.refusal == nullptr);
        if (c.refusal) {
            ASSERT_EQ(script.messages.size(), 1u);
            EXPECT_EQ(script.messages[0].text, *c.refusal);
            EXPECT_EQ(dlg.m_dShift, -1);
            EXPECT_EQ(dlg.m_aViewShifts, std::vector<double>(2, 7.0));
        } else {
            EXPECT_TRUE(script.messages.empty());
            EXPECT_EQ(dlg.m_aViewShifts.size(), static_cast<size_t>(std::max(c.views, 2)));
        }
    }
    // The texts of the interface language.
    CLanguageScope russian(1);
    dlg.m_nViews = 0;
    EXPECT_FALSE(dlg.PrepareViewParameters());
    EXPECT_EQ(script.messages.back().text, "Введите число ракурсов от 1 до 999!");
    dlg.m_nViews = 2;
    dlg.m_nStereoWindowPercent = -20;
    EXPECT_FALSE(dlg.PrepareViewParameters());
    EXPECT_EQ(script.messages.back().text, "Введите положение стереоокна от 0 до 100!");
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
