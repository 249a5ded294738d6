// The numbers of a generation: parallax and window in pixels, the shift table, the checks of the
// numbers, and the depth range of a depth map.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <limits>

#include "DialogTestUtil.h"
#include "TestUtil.h"
#include "common/Progress.h"
#include "engine/ViewParameters.h"
#include "platform/TestSeam.h"

TEST(ViewParallax, ParallaxAndWindowInPixels)
{
    struct Case
    {
        double percent;
        int window;
        double shift, windowShift, halfStep;
    } cases[] = {{4, 100, 40, 40, 20}, {4, 50, 40, 20, 20}, {4, 0, 40, 0, 20}, {2.5, 100, 25, 25, 12.5}};
    for (const Case& c : cases) {
        std::vector<double> table;
        const ViewParallax p = ComputeViewParallax(1000, c.percent, c.window, 2, table);
        EXPECT_EQ(p.shift, c.shift);
        EXPECT_EQ(p.windowShift, c.windowShift);
        EXPECT_EQ(p.halfStep, c.halfStep);
    }
}

TEST(ViewParallax, ShiftTablesAreCentredAndNeverShortened)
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
    std::vector<double> table;
    for (const Case& c : cases) {
        ComputeViewParallax(1000, 4.0, 100, c.views, table);
        EXPECT_EQ(table, c.table) << c.views << " views";
    }
}

// Numbers the controls cannot hold, from a pasted text, the settings file or a project, are
// refused, each with its message in the interface language.
TEST(ViewNumbers, OnlyWhatTheControlsCanHoldIsAccepted)
{
    CModalScript script;
    ScopedModalScript use(script);
    CProgressReport report;
    const std::string parallax = "Enter parallax!";
    const std::string window = "Enter the stereo window position from 0 to 100!";
    const std::string views = "Enter the number of views from 1 to 999!";
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case
    {
        double parallax;
        int window;
        int views;
        const std::string* refusal; // nullptr: accepted
    } cases[] = {
        {0, 100, 2, &parallax},
        {nan, 100, 2, &parallax},
        {-nan, 100, 2, &parallax},
        {inf, 100, 2, &parallax},
        {-inf, 100, 2, &parallax},
        {1e8, 100, 2, &parallax},
        {-99999999999, 100, 2, &parallax},
        {100.5, 100, 2, &parallax},
        {-100.01, 100, 2, &parallax},
        {0, -1, 0, &parallax}, // the parallax first
        {4, -1, 2, &window},
        {4, INT_MIN, 2, &window},
        {4, 101, 0, &window}, // then the window
        {4, 100, 0, &views},
        {4, 100, -5, &views},
        {4, 100, 1000, &views},
        {4, 100, INT_MAX, &views},
        // the edges that pass: a negative parallax mirrors the views
        {100, 0, 1, nullptr},
        {-100, 100, 999, nullptr},
        {0.001, 50, 2, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.parallax) + " " + std::to_string(c.window) + " " + std::to_string(c.views));
        script.messages.clear();
        EXPECT_EQ(AcceptViewNumbers(c.parallax, c.window, c.views, report), c.refusal == nullptr);
        if (c.refusal) {
            ASSERT_EQ(script.messages.size(), 1u);
            EXPECT_EQ(script.messages[0].text, *c.refusal);
        } else {
            EXPECT_TRUE(script.messages.empty());
        }
    }
    // The texts of the interface language.
    CLanguageScope russian(1);
    EXPECT_FALSE(AcceptViewNumbers(4, 100, 0, report));
    EXPECT_EQ(script.messages.back().text, "Введите число ракурсов от 1 до 999!");
    EXPECT_FALSE(AcceptViewNumbers(4, -20, 2, report));
    EXPECT_EQ(script.messages.back().text, "Введите положение стереоокна от 0 до 100!");
}

TEST(DepthRange, ChannelZeroOverTheWholeMap)
{
    // Blue bytes from 10 to 200; red and green hold values outside that range.
    auto colour = MakeBitmap(20, 9, 24, [](int x, int y, int k) { return k == 0 ? 10 + x * 10 : (k == 1 ? 0 : 255); });
    DepthRange range = MeasureDepthRange(colour.get(), 1);
    EXPECT_EQ(range.bpp, 24);
    EXPECT_EQ(range.channels, 3);
    EXPECT_EQ(range.min, 10);
    EXPECT_EQ(range.max, 200);

    auto full = MakeBitmap(5, 5, 8, [](int, int, int) { return 255; });
    range = MeasureDepthRange(full.get(), 3);
    EXPECT_EQ(range.channels, 1);
    EXPECT_EQ(range.min, 255);
    EXPECT_EQ(range.max, 255);

    CTempDir dir;
    ASSERT_TRUE(FreeImage_Save(FIF_PNG, full.get(), dir.File("d.png").c_str(), 0));
    BitmapPtr empty(FreeImage_Load(FIF_PNG, dir.File("d.png").c_str(), FIF_LOAD_NOPIXELS));
    ASSERT_TRUE(empty && !FreeImage_HasPixels(empty.get()));
    range = MeasureDepthRange(empty.get(), 3);
    EXPECT_EQ(range.min, 255);
    EXPECT_EQ(range.max, 0);

    // Without a depth map, or one of another bit depth, the channel count stays.
    range = MeasureDepthRange(nullptr, 4);
    EXPECT_EQ(range.bpp, 0);
    EXPECT_EQ(range.channels, 4);
    BitmapPtr sixteen(FreeImage_Allocate(3, 3, 16));
    EXPECT_EQ(MeasureDepthRange(sixteen.get(), 3).channels, 3);
}
