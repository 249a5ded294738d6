// Depth bands of the layered paths: the band thresholds, the split of the depth map against a
// band and the marking of the gaps beside it, over plain bitmaps. The main dialog's
// SplitByDepthRange and MarkLayerBoundaries are thin adapters over SplitDepthBand and
// MarkBandBoundaries (ui/LayeredViews.cpp); the band warp is in BandWarp.h.
#pragma once
#include <FreeImage.h>

#include <vector>

#include "filters/GapFillers.h"

// Thresholds t[0..L-1] for a total parallax of parallaxPixels and depth values
// depthMin..depthMax: band k is the depth interval [t[k], t[k + 1]), band 0 the farthest, and
// every value of depthMin..depthMax lies in exactly one band.
//
// There is one band per pixel of total parallax (ceil(|parallaxPixels|) bands), or one band per
// depth level when the range is not wider than that, the last band holding the top two levels.
// A negative parallax gives the bands of its magnitude. There is always at least one band: a
// single-level map (depthMin == depthMax) gives [depthMin, depthMin + 1), a zero parallax
// [depthMin, depthMax + 1). An empty range (depthMax < depthMin: a map of which nothing could be
// read) gives no threshold at all.
std::vector<int> MakeBandThresholds(double parallaxPixels, int depthMin, int depthMax);

// The columns first..last of one row between which all its band pixels lie; first > last when
// the row has none.
struct BandRowExtent
{
    int first;
    int last;
};

// The extent of the MASK_KNOWN pixels of every row 0..height - 1 of mask, columns 0..width - 1
// (in parallel over rows). Handed to the band warp, it lets every view of a band skip the rows
// and columns without band pixels instead of scanning them again.
void FindBandRowExtents(FIBITMAP* mask, int width, int height, std::vector<BandRowExtent>& rows);

// Classifies every pixel of depthMap (channel 0 of depthChannels) against the band [low, high)
// into both 8-bit masks (MASK_BEHIND, MASK_KNOWN, MASK_IN_FRONT), in parallel over columns, and
// copies the band pixels' depth into bandDepth, whose other pixels stay as they were.
void SplitDepthBand(FIBITMAP* mask, FIBITMAP* secondMask, FIBITMAP* bandDepth, FIBITMAP* depthMap, int width,
                    int height, int low, int high, int depthChannels);
// Turns the in-front pixels beside the band that a view shift of shift pixels would move over
// it into gaps (MASK_GAP), in both masks, in parallel over rows. The box xMin..xMax,
// yMin..yMax is only widened, to cover every pixel marked; started inverted, it stays so when
// nothing is. bandRows, when given, holds a superset of the
// columns of every row's band pixels (MASK_KNOWN in mask): rows without any are not looked at,
// since nothing beside no band pixel is marked. markedRows, when given, receives for every row
// the extent of the columns marked in it (first > last for none).
void MarkBandBoundaries(FIBITMAP* mask, FIBITMAP* secondMask, FIBITMAP* depthMap, int width, int height,
                        int depthChannels, int& xMin, int& xMax, int& yMin, int& yMax, int shift,
                        const std::vector<BandRowExtent>* bandRows = nullptr,
                        std::vector<BandRowExtent>* markedRows = nullptr);

// Splits one depth map band after band into the same two masks and band depth image, with the
// result of SplitDepthBand for every band, but rewriting in every row only the columns that can
// change: those of the depth levels of this band and the one split before, and those the
// marking changed in between. A pixel of any other level keeps its class from one split to the
// next, and nothing else touched it. Valid while nothing but MarkBoundaries and the fillers that
// write only gap pixels (blurring, mirror pixels) touches the masks between two splits; after
// anything else, call Forget.
class CBandSplitter
{
public:
    CBandSplitter(FIBITMAP* depthMap, int width, int height, int depthChannels);
    void Split(FIBITMAP* mask, FIBITMAP* secondMask, FIBITMAP* bandDepth, int low, int high);
    // MarkBandBoundaries over the masks of the last split and the splitter's depth map.
    void MarkBoundaries(int shift, int& xMin, int& xMax, int& yMin, int& yMax);
    // For every row, columns that hold all of its MASK_KNOWN pixels of the second mask after the
    // last split, MarkBoundaries and the filling of its gaps (FindBandRowExtents of it gives
    // the same or a narrower extent). False, with rows unchanged, when the splitter cannot tell
    // (a layout its scan lines do not serve): then FindBandRowExtents has to look.
    bool BandRows(std::vector<BandRowExtent>& rows) const;
    // For every row, the columns MarkBoundaries turned into gaps since the last split; the masks
    // hold no other gap then. False, with rows unchanged, when the splitter cannot tell.
    bool GapRows(std::vector<GapRowExtent>& rows) const;
    void Forget();

private:
    void Update(int low, int high);

    FIBITMAP* m_pDepthMap;
    int m_nWidth;
    int m_nHeight;
    int m_nDepthChannels;
    bool m_bDirect = false;               // the depth map can be read over its scan lines
    std::vector<BandRowExtent> m_aLevels; // the columns of every depth level, 256 per row
    bool m_bSplit = false;                // the masks hold the split of [m_nLow, m_nHigh)
    bool m_bKnown = false;                // ... and the marking's columns are in m_aMarked
    int m_nLow = 0;
    int m_nHigh = 0;
    std::vector<BandRowExtent> m_aMarked; // per row, the columns marked since the split
    FIBITMAP* m_pMask = nullptr;          // the masks of the last split
    FIBITMAP* m_pSecondMask = nullptr;
};
