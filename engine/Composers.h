// The pixel work of the anaglyph composer, without status, messages or files.
#pragma once
#include <FreeImage.h>

#include <functional>

#include "common/Bitmap.h"

// A 24-bit red-cyan anaglyph of the smaller of the two sizes; imageBpp and colourType
// describe both eye images. Rows are composed in parallel, in blocks; perBlock runs before
// every block, on the calling thread. Null when the result cannot be allocated or either size
// is empty.
BitmapPtr ComposeAnaglyph(FIBITMAP* left, FIBITMAP* right, int kind, int imageBpp, int colourType,
                          const std::function<void()>& perBlock = {});
