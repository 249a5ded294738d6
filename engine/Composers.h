// The pixel work of the stereo composers (anaglyph, ChromaDepth, side-by-side pair), without
// status, messages or files. The main dialog's MakeAnaglyph, ComposeChromaDepth and
// MakeViewMaster call these.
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

// Progress of a composer that works in blocks of rows, told on the calling thread: start once
// with the row count before the first block, then beforeBlock and afterBlock (with the rows the
// block held) around every block. Empty functions are not called.
struct RowBlockProgress
{
    std::function<void(int rows)> start;
    std::function<void()> beforeBlock;
    std::function<void(int rows)> afterBlock;
};

// The ChromaDepth image of source (8, 24 or 32 bits; cmyk: 32-bit inks) and depthMap (channel
// 0 is the depth): a 24-bit bitmap of the smaller size whose pixels keep the source's
// brightness with the fully saturated hue d x frontColour / 255 degrees of their depth d. Null
// when it cannot be allocated (also for an empty size), with no progress told.
BitmapPtr ComposeChromaDepthImage(FIBITMAP* source, FIBITMAP* depthMap, int frontColour, bool cmyk,
                                  const RowBlockProgress& progress = {});

// The side-by-side pair: left at column 0 and right beside it, in a bitmap of bpp bits, as wide
// as both and as high as the higher; scan line y of either half lands on scan line y of the pair,
// so a shorter half leaves the pair's top rows at zero. Null when the pair would be wider than an
// int or cannot be allocated.
BitmapPtr ComposeSideBySide(FIBITMAP* left, FIBITMAP* right, int bpp);
