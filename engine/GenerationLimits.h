// The numbers a generation accepts, as the controls of the main dialog can hold them, and the
// memory the layered generator needs for its views.
#pragma once
#include <cstdint>

// The parallax in percent of the image width, either way: a negative one mirrors the views.
constexpr double kParallaxPercentMax = 100.0;
// The stereo window's position runs from 0 to this percentage.
constexpr int kStereoWindowPercentMax = 100;
// The most views a command makes: the view files are numbered with three digits (001 to 999).
constexpr int kMaxViews = 999;

// The bytes of the images the layered generator holds at once for views views of
// width x height at bpp bits per pixel: the source's working area, bandSets sets of band images
// (the colour and three 8-bit masks) and every view with its 8-bit mask. Rows are counted with
// the image library's 4-byte alignment.
inline std::uint64_t LayeredViewsBytes(int width, int height, int bpp, int views, int bandSets)
{
    if (width <= 0 || height <= 0 || views < 0 || bandSets < 0)
        return 0;
    auto rowBytes = [width](int bits) {
        return (static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(bits) + 31) / 32 * 4;
    };
    const std::uint64_t colourImages = 1 + static_cast<std::uint64_t>(bandSets) + static_cast<std::uint64_t>(views);
    const std::uint64_t maskImages = 3 * static_cast<std::uint64_t>(bandSets) + static_cast<std::uint64_t>(views);
    return static_cast<std::uint64_t>(height) * (rowBytes(bpp) * colourImages + rowBytes(8) * maskImages);
}
