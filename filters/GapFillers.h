// Gap fillers. Each works on the box x0..x1, y0..y1 (inclusive) of an image and its 8-bit mask
// (127 gap, 255 known) and leaves every pixel it fills with mask 255. The caller keeps
// ownership of the bitmaps.
#pragma once
#include <FreeImage.h>

#include <vector>

// The columns first..last of one row of a mask that hold all of its gaps; first > last when the
// row has none.
struct GapRowExtent
{
    int first;
    int last;
};

// Copy and mirror fill runs of gaps along rows only, from a known pixel beside the run: first
// every row left to right, then right to left. The box is widened by one column on each side
// and clamped to the image; a run never extends past it, but a mirror source may. Rows of the
// box outside the image are skipped. The mask must be 8-bit (any other mask holds no gap).
// After its two passes the mirror filler leaves no gap run that has a known pixel beside it: a
// run that both passes skipped (one at the right edge whose left neighbour ended an earlier run)
// takes the values of that neighbour.
void FillGapsCopy(int x0, int x1, int y0, int y1, int width, int height, int channels, FIBITMAP* image, FIBITMAP* mask);
void FillGapsMirror(int x0, int x1, int y0, int y1, int width, int height, int channels, FIBITMAP* image,
                    FIBITMAP* mask);
// The same when the caller knows where the mask's gaps lie: gapRows[y] holds every gap of row y
// of the mask. Rows without a gap are not looked at; the result is that of the call above.
void FillGapsMirrorInRows(int x0, int x1, int y0, int y1, int width, int height, int channels, FIBITMAP* image,
                          FIBITMAP* mask, const std::vector<GapRowExtent>& gapRows);
// Grows the known area into the gaps ring by ring, each pixel taking the rounded mean of its
// known neighbours. The box bounds only the first ring; every gap joined to it is filled.
void FillGapsBlur(int x0, int x1, int y0, int y1, int width, int height, int channels, FIBITMAP* image, FIBITMAP* mask);
// The same when the caller knows where the mask's gaps lie: gapRows[y] holds every gap of row y
// of the mask, for every row. Only those columns are searched for gaps; the result is that of
// the call above.
void FillGapsBlurInRows(int x0, int x1, int y0, int y1, int width, int height, int channels, FIBITMAP* image,
                        FIBITMAP* mask, const std::vector<GapRowExtent>& gapRows);
// The quick fill of a warped view, row y (columns 0..width - 1) or every row 0..height - 1 in
// parallel. zMask is the warp's 24-bit mask (channel 0 non-zero where a pixel was written,
// channel 2 its depth): leading gap columns take the first written pixel, a gap between two
// written pixels the farther one (the smaller depth; a tie takes the right one), trailing gap
// columns the last written pixel; a row with nothing written is left as it is. The mask is not
// changed. Layouts other than 8, 24 or 32 bits with as many channels as bytes go through the
// pixel functions.
void FillGapsQuickInRow(FIBITMAP* image, FIBITMAP* zMask, int width, int y, int channels);
void FillGapsQuick(FIBITMAP* image, FIBITMAP* zMask, int width, int height, int channels);
// Exemplar in-painting: gaps of target are filled from patches of source. blendKnown also
// blends the known pixels inside a pasted patch. Only one in-painting runs at a time. Target,
// source and mask must have one size, mask 8 bits and source and target the same 8, 24 or 32
// bits per pixel; otherwise nothing is changed.
void InpaintGaps(int patchSize, int margin, int x0, int x1, int y0, int y1, int width, int height, FIBITMAP* target,
                 FIBITMAP* source, FIBITMAP* mask, bool blendKnown);
