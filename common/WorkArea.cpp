#include "common/WorkArea.h"

FIBITMAP* CopyWorkArea(FIBITMAP* image, int width, int height)
{
    if (!image || width <= 0 || height <= 0)
        return nullptr;
    const int imageWidth = static_cast<int>(FreeImage_GetWidth(image));
    const int imageHeight = static_cast<int>(FreeImage_GetHeight(image));
    if (width > imageWidth || height > imageHeight)
        return nullptr;
    // The library's rectangle counts rows from the top of the picture; scan lines 0..height - 1
    // are its bottom rows.
    return FreeImage_Copy(image, 0, imageHeight - height, width, imageHeight);
}
