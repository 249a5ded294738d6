// The working area of an image. A depth map covers the photo from scan line 0 (the bottom-left
// corner of the picture as the user sees it): every algorithm addresses pixels by scan-line
// number, so where the two differ in size, the working area is the columns 0..width - 1 of scan
// lines 0..height - 1 of each.
#pragma once
#include <FreeImage.h>

// A new bitmap holding the working area width x height of image, with the image's bit depth,
// palette and resolution; the caller owns it. Null when the area is empty, is not inside the
// image or cannot be allocated.
FIBITMAP* CopyWorkArea(FIBITMAP* image, int width, int height);
