// The bitmap-level filters behind segmentation smoothing: the gradient image (edge strength of
// each colour channel), the Laplacian sign image (green where a pixel is brighter than the
// mean of its eight neighbours, blue elsewhere) and one pass of outline-guided depth smoothing. The file-level
// operations that load, run and save them are members of CVoxtrelDlg (ui/VoxtrelDlg.h).
#pragma once
#include <FreeImage.h>

// Channel values per pixel that both filters read: 4 for 32-bit CMYK, 3 for other 32-bit
// bitmaps, 1 (the palette index) for 8-bit bitmaps, 3 for every other depth.
int DepthFilterChannels(FIBITMAP* source);

// A new bitmap (owned by the caller) of the source's size holding, per channel, the magnitude
// of the Prewitt gradient divided by three, rounded and limited to 0..255; inverted (255 - v)
// for a CMYK source. Same bits per pixel as the source, except that 32-bit RGBA gives 24 bits.
// The outermost rows and columns stay 0. The source is not changed.
// A null source: the message "File is not load!" and a null result. Null also when the result
// cannot be allocated.
FIBITMAP* CreateGradientImage(FIBITMAP* source);

// The Laplacian sign image of source (see BuildLaplacianImage); a null source gives the
// message "File is not load!" and a null result.
FIBITMAP* CreateLaplacianImage(FIBITMAP* source);

// A new 24-bit bitmap (owned by the caller) of the source's size: (0, 255, 0) in memory order
// where 8 x the centre's channel mean exceeds the sum of its eight neighbours' means,
// (255, 0, 0) where it does not. The border copies its inner neighbours (corners their diagonal
// ones). A source with fewer than three rows or columns gives an all-zero result. A null
// source: the message "File is not load!" and a null result; null also when the result cannot
// be allocated.
FIBITMAP* BuildLaplacianImage(FIBITMAP* source);

// One pass of outline-guided smoothing: a new bitmap (owned by the caller) of the smaller
// width and height of the two, with the depth map's bits per pixel. Each interior pixel takes,
// in every channel, the rounded mean of channel 0 of the depth pixels of its 3 x 3 window
// that lie on its side of the outline (only the outline's blue and green bytes count); a
// window without such pixels keeps the centre's depth. The pixels next to the border copy
// their values outward; the corners stay 0. Null when the depth map is not 8, 24 or 32 bits,
// an input is null, or the result cannot be allocated.
FIBITMAP* SmoothDepthImage(FIBITMAP* outline, FIBITMAP* depth);
