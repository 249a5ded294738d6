// The band warp of the layered paths as free functions over its bitmaps: the views' shifts, the
// warp of one band into several views at once, and the warp of one band into one view (the main
// dialog's BuildViewByWarp is a thin adapter over WarpBandIntoView, ui/LayeredViews.cpp).
#pragma once
#include <FreeImage.h>

#include <vector>

#include "common/Vocabulary.h"
#include "engine/DepthBands.h"

// What the views' shifts follow from. In mode OUTPUT_VIEWS the views views run in equal steps
// from +P/2 (view 0) to -P/2 (the last one), P = width x parallaxPercent / 100; one view has no
// shift. In every other mode the one view is shifted by P. Every view's window offset is
// stereoWindowPercent of its shift.
struct ViewShiftSettings
{
    int mode = OUTPUT_VIEWS; // OutputMode
    int views = 2;
    double parallaxPercent = 0.0;
    int stereoWindowPercent = 100;
};

// The shift values the warp of a view leaves behind, as the main dialog keeps them: the shift of
// depth 255, half a step of the sequence (set for OUTPUT_VIEWS with two views or more) and the
// window offset (set only for a view whose shift is not zero).
struct ViewShiftFields
{
    double shift = 0.0;
    double halfStep = 0.0;
    double windowShift = 0.0;
};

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

// Moves the band's pixels into view viewIndex of settings, whose shift follows from width (the
// source image's width), over whatever the view holds: WarpBand of that one target over the
// working area workWidth x workHeight. fields receive the view's shift values. False, with
// nothing written (and the window offset untouched), when the view's shift is zero.
bool WarpBandIntoView(FIBITMAP* view, FIBITMAP* viewMask, const BandImages& band, const ViewShiftSettings& settings,
                      int viewIndex, int width, int workWidth, int workHeight, int channels, ViewShiftFields& fields,
                      const std::vector<BandRowExtent>* rowExtents = nullptr);

// The targets of views[0 .. count - 1] and their masks, with the shifts that
// WarpBandIntoView(views[v], ..., v, width, ...) takes; fields are left as those calls one after
// another leave them. A view whose shift is zero gets no target; the last such view is returned
// (or -1).
int MakeBandWarpTargets(const ViewShiftSettings& settings, FIBITMAP* const* views, FIBITMAP* const* viewMasks,
                        int count, int width, ViewShiftFields& fields, std::vector<BandWarpTarget>& targets);
