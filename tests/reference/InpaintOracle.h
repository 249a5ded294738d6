// The reference in-painting: the rules followed step by step, one candidate at a time, with
// its own patch planes and front arrays. Slow; the fast in-painting must give the same bytes.
#pragma once
#include <FreeImage.h>

void InpaintGapsOracle(int patchSize, int margin, int x0, int x1, int y0, int y1, int width, int height,
                       FIBITMAP* target, FIBITMAP* source, FIBITMAP* mask, bool blendKnown);
