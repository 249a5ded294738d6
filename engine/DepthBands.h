// Depth bands of the layered paths: the band thresholds, the split of the depth map against a
// band and the marking of the gaps beside it, over plain bitmaps. The main dialog's
// SplitByDepthRange and MarkLayerBoundaries call these; the band warp is in BandWarp.h.
#pragma once
#include <FreeImage.h>

#include <vector>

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
// copies the band pixels' depth into bandDepth, whose other pixels stay as they were. The
// dialog's SplitByDepthRange.
void SplitDepthBand(FIBITMAP* mask, FIBITMAP* secondMask, FIBITMAP* bandDepth, FIBITMAP* depthMap, int width,
                    int height, int low, int high, int depthChannels);
// Turns the in-front pixels beside the band that a view shift of shift pixels would move over
// it into gaps (MASK_GAP), in both masks, in parallel over rows. The box xMin..xMax,
// yMin..yMax is only widened, to cover every pixel marked; started inverted, it stays so when
// nothing is. The dialog's MarkLayerBoundaries.
void MarkBandBoundaries(FIBITMAP* mask, FIBITMAP* secondMask, FIBITMAP* depthMap, int width, int height,
                        int depthChannels, int& xMin, int& xMax, int& yMin, int& yMax, int shift);

// Splits one depth map band after band into the same two masks and band depth image, with the
// result of SplitDepthBand for every band, but rewriting only the rows that
// change: a row whose depth values all lie below the band is all MASK_BEHIND, one whose values
// all lie at or above it all MASK_IN_FRONT, and such a row is written only when it held
// something else before. Valid while nothing but the boundary marking and the fillers that
// write only gap pixels (blurring, mirror pixels) touches the masks between two splits; after
// anything else, call Forget.
class CBandSplitter
{
public:
    CBandSplitter(FIBITMAP* depthMap, int width, int height, int depthChannels);
    void Split(FIBITMAP* mask, FIBITMAP* secondMask, FIBITMAP* bandDepth, int low, int high);
    void Forget();

private:
    FIBITMAP* m_pDepthMap;
    int m_nWidth;
    int m_nHeight;
    int m_nDepthChannels;
    bool m_bDirect = false;         // the depth map can be read over its scan lines
    std::vector<int> m_aRowMin;     // smallest and largest depth of every row
    std::vector<int> m_aRowMax;
    std::vector<int> m_aRowState;   // the uniform value the row of both masks holds, or -1
    FIBITMAP* m_pMask = nullptr;    // the masks the row states describe
    FIBITMAP* m_pSecondMask = nullptr;
};
