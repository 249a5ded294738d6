// The numbers every generation starts from: parallax and stereo window in pixels, the per-view
// shift table, the checks of the numbers, and the depth range of a depth map.
#include "engine/ViewParameters.h"

#include <algorithm>
#include <cmath>

#include "common/PixelAccess.h"
#include "common/Progress.h"
#include "common/Texts.h"
#include "common/Vocabulary.h"
#include "engine/GenerationLimits.h"

bool AcceptViewNumbers(double parallaxPercent, int stereoWindowPercent, int views, CProgressReport& report)
{
    // The numbers can come from anywhere: a pasted text, the settings file, a project. Only what
    // the controls can hold goes on, so that every shift and band count stays in range.
    if (parallaxPercent == 0.0 || !std::isfinite(parallaxPercent) || std::fabs(parallaxPercent) > kParallaxPercentMax) {
        report.Message(IDS_ENTER_PARALLAX);
        return false;
    }
    if (stereoWindowPercent < 0 || stereoWindowPercent > kStereoWindowPercentMax) {
        report.Message(IDS_ENTER_STEREO_WINDOW);
        return false;
    }
    if (views < 1 || views > kMaxViews) {
        report.Message(IDS_ENTER_VIEWS, kMaxViews);
        return false;
    }
    return true;
}

ViewParallax ComputeViewParallax(int imageWidth, double parallaxPercent, int stereoWindowPercent, int views,
                                 std::vector<double>& viewShifts)
{
    ViewParallax p;
    const double parallax = imageWidth * parallaxPercent / 100.0;
    p.shift = parallax;
    p.windowShift = stereoWindowPercent * parallax / 100.0;
    p.halfStep = parallax * 0.5;

    // Views are spaced by the parallax and centred on the source view.
    if (viewShifts.size() < static_cast<size_t>(std::max(views, 0)))
        viewShifts.resize(static_cast<size_t>(views), 0.0);
    for (int i = 0; i < views; ++i) {
        const int k = i - views / 2;
        double shift = 2.0 * k * p.halfStep;
        if (views % 2 == 0)
            shift += p.halfStep;
        viewShifts[static_cast<size_t>(i)] = shift;
    }
    return p;
}

DepthRange MeasureDepthRange(FIBITMAP* depthMap, int channels)
{
    DepthRange range;
    range.bpp = depthMap ? static_cast<int>(FreeImage_GetBPP(depthMap)) : 0;
    switch (range.bpp) {
    case 32:
        range.channels = 4;
        break;
    case 24:
        range.channels = 3;
        break;
    case 8:
        range.channels = 1;
        break;
    default:
        range.channels = channels;
        break;
    }
    if (!depthMap)
        return range;

    const CPixelAccess depth(depthMap);
    const int w = static_cast<int>(FreeImage_GetWidth(depthMap));
    const int h = static_cast<int>(FreeImage_GetHeight(depthMap));
    const int stride = range.bpp / 8;
    const bool direct = depth.Bpp() == static_cast<unsigned>(range.bpp) && IsDirectLayout(depth.Bpp(), range.channels);
    int lo = 255, hi = 0;
    for (int y = 0; y < h; ++y) {
        if (direct) {
            const uint8_t* line = depth.Line(y);
            for (int x = 0; x < w; ++x) {
                const int v = line[x * stride];
                lo = std::min(lo, v);
                hi = std::max(hi, v);
            }
            continue;
        }
        for (int x = 0; x < w; ++x) {
            int c0 = -1, c1 = 0, c2 = 0, c3 = 0;
            depth.GetPixelValues(x, y, c0, c1, c2, c3, range.channels);
            if (c0 < 0)
                continue; // a pixel that cannot be read does not count
            lo = std::min(lo, c0);
            hi = std::max(hi, c0);
        }
    }
    range.min = lo;
    range.max = hi;
    return range;
}
