// The one-view builder's engine: the shift of one view, the view warped from the source
// (engine/BuilderSource.h) by the depth map, and the source's half of a pair. The main dialog's
// MakeViewpoint (ui/ViewBuilding.cpp) calls these and hands the view to the result file or the
// composers.
#pragma once
#include <FreeImage.h>

#include <string>

#include "common/Bitmap.h"

class CProgressReport;
class CSequenceInputs;

// The shift in pixels of the view of mode (OutputMode) for a source sourceWidth pixels wide and
// a parallax of parallaxPercent: the whole parallax for modes above 0, the view viewIndex of a
// sequence of views otherwise (0 for a single view; from two views on halfStep receives half a
// step between views).
double OneViewShift(int mode, int sourceWidth, double parallaxPercent, int views, int viewIndex, double& halfStep);

// What the one-view builder is given.
struct OneViewRequest
{
    FIBITMAP* source = nullptr; // read only
    int imageBpp = 0;           // the source's bits per pixel and channels
    int imageChannels = 0;
    std::string depthPath;
    CSequenceInputs* sequence = nullptr; // the depth map is taken from there while one is open
    double shift = 0.0;                  // OneViewShift
    int stereoWindowPercent = 100;
    bool fillGaps = true; // the quick gap fill after the warp
};

// What the one-view builder leaves behind about the view it made (the main dialog keeps these in
// its fields). Given with the values they had; each changes only where the builder sets it.
struct OneViewNumbers
{
    double windowShift = 0.0; // set for a shifted view
    int workWidth = 0;        // the smaller of the source's and the depth map's sizes
    int workHeight = 0;
    int depthBpp = 0; // the depth map's, for a shifted view
    int depthChannels = 1;
};

// The view of request.source shifted by request.shift. With a shift of 0 it is a copy of the
// source's working area (only the depth map's header is read, for its size). Otherwise the depth
// map is loaded (or taken from the sequence) and the source is warped by it over the working
// area, with the quick gap fill when asked for; rows 0, h - 2 and h - 1 repeat their inner
// neighbours; the view carries the source's resolution. Before the warp the progress is set to
// position 0 of the range 0..1. Null, with the user told through report, when the depth map
// cannot be loaded or the view cannot be allocated.
BitmapPtr BuildOneView(const OneViewRequest& request, OneViewNumbers& numbers, CProgressReport& report);

// The source's half of a pair or an anaglyph of mode made from a view of workWidth x workHeight:
// the source's working area, so that a pair's halves are of one size and on one anchor (the
// anaglyph reads only that area of a larger source anyway and takes the whole source). ownSource,
// when given, is source itself, owned by the caller, and is handed on where the whole source is
// wanted; otherwise source is copied. Null, with the user told, when it cannot be allocated.
BitmapPtr PairSourceImage(FIBITMAP* source, BitmapPtr ownSource, int mode, int workWidth, int workHeight,
                          CProgressReport& report);
