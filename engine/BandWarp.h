// The band warp of the layered paths as a free function over its bitmaps, and what the layered
// generator needs around it. BuildViewByWarp, the main dialog's member (ui/VoxtrelDlg.h), warps
// one view through WarpBand.
#pragma once
#include <FreeImage.h>

#include <vector>

#include "engine/DepthBands.h"

class CVoxtrelDlg;

// One view a band is warped into: its 8-bit mask receives MASK_KNOWN where the view was written.
// A band pixel of depth d moves by d x shift / 255 - windowShift pixels, rounded.
struct BandWarpTarget
{
    FIBITMAP* view;
    FIBITMAP* viewMask;
    double shift;
    double windowShift;
};

// The band: its pixels are those of mask == MASK_KNOWN, their colour in image (the views'
// layout), their depth in the 8-bit depth image.
struct BandImages
{
    FIBITMAP* image;
    FIBITMAP* mask;
    FIBITMAP* depth;
};

// Moves the band's pixels into every target in turn, cubic-sampled, over whatever the views
// hold (no depth test), with the bytes of warping one target after another. Only rows
// 1 .. height - 3 can sample; nothing is written when width or height is under 4. rowExtents,
// when given, holds FindBandRowExtents of band.mask: the columns outside a row's extent are not
// looked at. channels is the images' channel count.
void WarpBand(const BandWarpTarget* targets, int count, const BandImages& band, int width, int height, int channels,
              const std::vector<BandRowExtent>* rowExtents);

// The targets of views[0 .. count - 1] and their masks in mode, with the shifts
// BuildViewByWarp(views[v], ..., mode, v, width) takes, setting the dialog's shift fields as
// those calls one after another leave them. A view whose shift is zero gets no target; the
// last such view is returned (or -1).
int MakeBandWarpTargets(CVoxtrelDlg& dlg, FIBITMAP* const* views, FIBITMAP* const* viewMasks, int count, int mode,
                        int width, std::vector<BandWarpTarget>& targets);
