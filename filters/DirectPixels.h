// When a filler may move an image's bytes itself instead of calling the pixel functions.
#pragma once
#include <FreeImage.h>

#include "common/Vocabulary.h"

// The pixel size in bytes when reading and writing the image's bytes directly gives exactly
// what the pixel functions give: 8-bit with one channel, 24-bit with three, 32-bit with four,
// and an image of the mask's size (so every mask position is an image pixel). 0 otherwise.
inline int DirectPixelBytes(FIBITMAP* image, FIBITMAP* mask, int channels)
{
    if (!image || !mask || FreeImage_GetImageType(image) != FIT_BITMAP || !FreeImage_HasPixels(image) ||
        FreeImage_GetWidth(image) != FreeImage_GetWidth(mask) ||
        FreeImage_GetHeight(image) != FreeImage_GetHeight(mask))
        return 0;
    const unsigned bpp = FreeImage_GetBPP(image);
    if (IsDirectLayout(bpp, channels))
        return static_cast<int>(bpp / 8);
    return 0;
}
