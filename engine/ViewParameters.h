// The numbers every generation starts from: the parallax and the stereo window in pixels, the
// per-view shift table, the checks of the numbers a generation accepts, and the depth range of a
// depth map. The main dialog's PrepareViewParameters and GetDepthRange (ui/ViewBuilding.cpp)
// keep them in its fields.
#pragma once
#include <FreeImage.h>

#include <vector>

class CProgressReport;

// The parallax and the stereo window of a generation, in pixels.
struct ViewParallax
{
    double shift = 0.0;       // the whole parallax P
    double windowShift = 0.0; // the stereo window's offset
    double halfStep = 0.0;    // P / 2
};

// True when a generation may go on with these numbers, as the controls can hold them: a parallax
// that is not 0 and at most kParallaxPercentMax either way (a negative one mirrors the views), a
// stereo window of 0 to kStereoWindowPercentMax and 1 to kMaxViews views (engine/GenerationLimits.h).
// Otherwise the first refusal is told through report (106 for the parallax) and false.
bool AcceptViewNumbers(double parallaxPercent, int stereoWindowPercent, int views, CProgressReport& report);

// P = imageWidth x parallaxPercent / 100, the window offset stereoWindowPercent x P / 100 and half
// of P; and the shift of each of views views into viewShifts from entry 0, spaced by P and centred
// on the source view. The table grows to views entries and is never shortened: entries beyond
// views keep what they held.
ViewParallax ComputeViewParallax(int imageWidth, double parallaxPercent, int stereoWindowPercent, int views,
                                 std::vector<double>& viewShifts);

// What a depth map's range is measured as.
struct DepthRange
{
    int bpp = 0;      // bits per pixel; 0 without a depth map
    int channels = 1; // 4, 3 or 1 for 32, 24 or 8 bits per pixel
    int min = 255;    // the smallest value of channel 0
    int max = 0;      // the largest value of channel 0
};

// The range of channel 0 over the whole of depthMap (null: none), read with the channel count of
// its bit depth; a bit depth other than 8, 24 or 32 keeps the given channels and counts only the
// pixels that can be read. Without pixels the range stays min 255, max 0.
DepthRange MeasureDepthRange(FIBITMAP* depthMap, int channels);
