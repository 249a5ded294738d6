// The main dialog's layered-path members as adapters: what BuildViewByWarp leaves in the
// dialog's shift fields (the warp itself is tested in tests/engine/DepthBandsTest.cpp).
#include <gtest/gtest.h>

#include "TestUtil.h"
#include "ui/VoxtrelDlg.h"

// 1000 pixels at 4 %, window 50 %: three views shift by +20, 0 and -20 pixels, half a step 10.
TEST(LayeredViewsAdapter, BuildViewByWarpLeavesTheShiftFields)
{
    CProcessStateSnapshot state;
    CVoxtrelDlg dlg;
    dlg.m_dParallaxPercent = 4.0;
    dlg.m_nStereoWindowPercent = 50;
    dlg.m_nViews = 3;
    dlg.m_nWorkWidth = dlg.m_nWorkHeight = 8;
    g_nImageChannels = 1;
    auto img = MakeBitmap(8, 8, 8, [](int, int, int) { return 0; });
    auto warp = [&](int mode, int view) {
        return dlg.BuildViewByWarp(img.get(), img.get(), img.get(), img.get(), img.get(), mode, view, 1000);
    };

    EXPECT_TRUE(warp(OUTPUT_VIEWS, 0));
    EXPECT_DOUBLE_EQ(dlg.m_dShift, 20.0);
    EXPECT_DOUBLE_EQ(dlg.m_dHalfStep, 10.0);
    EXPECT_DOUBLE_EQ(dlg.m_dWindowShift, 10.0);
    // The unshifted view: the shift is stored, the window offset stays the last one.
    EXPECT_FALSE(warp(OUTPUT_VIEWS, 1));
    EXPECT_DOUBLE_EQ(dlg.m_dShift, 0.0);
    EXPECT_DOUBLE_EQ(dlg.m_dWindowShift, 10.0);
    // Another mode shifts by the whole parallax and leaves the half step alone.
    dlg.m_dHalfStep = -1.0;
    EXPECT_TRUE(warp(OUTPUT_ANAGLYPH, 0));
    EXPECT_DOUBLE_EQ(dlg.m_dShift, 40.0);
    EXPECT_DOUBLE_EQ(dlg.m_dHalfStep, -1.0);
    EXPECT_DOUBLE_EQ(dlg.m_dWindowShift, 20.0);
}
