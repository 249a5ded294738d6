// The passes of the in-painting over its working window: each pass builds the fill front,
// orders it by priority and fills around its points one pick at a time.
#pragma once
#include "filters/Inpaint.h"
#include "filters/InpaintSearch.h"

// The smallest box that holds every gap pixel, inclusive.
struct InpaintGapBox
{
    int minX;
    int maxX;
    int minY;
    int maxY;
};

enum class InpaintPassEnd
{
    Success, // no gap pixel is left in the box
    FallBack // the pass limit was passed or a pass filled nothing
};

// Runs the passes on the window, whose gap box (in window coordinates) is box. On a fall-back,
// box is the gap box the last front was built from. Leaves g_aGrowFront empty and
// g_aFrontSeeds holding the first pass's front.
InpaintPassEnd RunInpaintPasses(const InpaintWindow& window, InpaintGapBox& box, const InpaintSizes& sizes, bool cmyk,
                                bool blendKnown);
