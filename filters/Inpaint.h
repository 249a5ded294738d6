// The working parts of exemplar in-painting, shared by InpaintGaps and its tests: the fill
// front, the patch planes, the working window and the steps of one pick.
//
// The data below is process-wide and unlocked: only one in-painting runs at a time. Both
// arrays are empty between calls; the patch planes keep stale contents that no step reads
// before writing.
//
// Window coordinates: (u, v) is image position (originX + u, originY + v); buffers are W
// bytes (mask) or W * channels bytes (pixels) per row. Every front point, 3 x 3
// neighbourhood, patch and candidate of one call lies inside the window, so the steps below
// index the buffers without bounds tests.
#pragma once
#include <FreeImage.h>

#include <cstdint>
#include <vector>

// The largest patch side; the patch planes are fixed buffers of this side.
constexpr int kInpaintMaxSide = 128;

struct GrowPoint
{
    int32_t x;        // window column of a front point
    int32_t y;        // window row
    int32_t gapCount; // neighbours with mask 127 when the front was built (1 to 6)
    double normalV;   // the mask's vertical and horizontal slope
    double normalH;
    double gradientV; // the image's vertical and horizontal differences
    double gradientH;
    double priority;
};

// A window position (the seeds of the first pass).
struct FrontPoint
{
    int x;
    int y;
};

// Plane 0 holds the valid flag (0 or 1), planes 1 to 4 the channel values 0 to 3; element
// [plane][j][i] is column offset i and row offset j inside the patch.
struct PatchPlanes
{
    int32_t plane[5][kInpaintMaxSide][kInpaintMaxSide];
};

extern std::vector<GrowPoint> g_aGrowFront;   // fill front of the current pass, in building order
extern std::vector<FrontPoint> g_aFrontSeeds; // front points of the first pass, in building order
extern PatchPlanes g_targetPatch;
extern PatchPlanes g_bestPatch;
extern int g_nBestPatchX; // window position of the best candidate's centre
extern int g_nBestPatchY;
// The eight neighbour offsets, in the order the blurring filler uses too.
extern const int g_nNeighbourDx[8];
extern const int g_nNeighbourDy[8];

// Sizes fixed for one call: patch side w (3 to 128), margin B (at least 1), the smallest side
// and margin a pick may use, and the window margin M.
struct InpaintSizes
{
    int w;
    int B;
    int wMin;
    int BMin;
    int M;
};
InpaintSizes ComputeInpaintSizes(int patchSize, int margin);

// Fills normalV, normalH, gradientV, gradientH and priority of a point whose x, y and
// gapCount are set.
void ComputeFrontPriority(GrowPoint& point, const uint8_t* pixels, const uint8_t* mask, int W, int H, int channels,
                          bool cmyk);

// Fills g_targetPatch on the sampling grid around (x, y); validCount = samples with mask
// above 220.
void GatherTargetPatch(int x, int y, int side, const uint8_t* pixels, const uint8_t* mask, int channels, int W, int H,
                       int& validCount, int step);

// Tries every candidate centre of the square ring between Chebyshev distance margin and
// margin + side around (cx, cy), against the target patch last gathered. The choice is that
// of trying the candidates one by one in the ring's strip order and accepting a candidate
// only when its mean absolute difference is strictly below best: a candidate needs mask 255
// at its centre and wherever the target patch is valid. On acceptance best is lowered, found
// set and the centre stored in g_nBestPatchX, g_nBestPatchY.
void SearchCandidatePatches(bool& found, double& best, int cx, int cy, int side, int margin, int W, int H, int channels,
                            int targetValidCount, const uint8_t* mask, const uint8_t* pixels, int step);

// Pastes the best candidate's patch centred at (x, y): gap pixels take its values and mask
// 244, pixels with mask 244 (and 255 when blendKnown) are blended with a radial weight.
// Returns true when a gap pixel was filled.
bool ApplyBestPatch(int x, int y, int side, uint8_t* pixels, uint8_t* mask, int channels, int W, int H, bool blendKnown,
                    int step);

// The seeds of the first pass (g_aFrontSeeds) sorted into square cells, to find the seed
// nearest to a point by |dx| + |dy| without visiting them all. The answer is that of trying
// the seeds in their order with a running minimum that starts at 30000 and falls only to a
// strictly smaller distance: the smallest distance below 30000, the earliest seed among
// equals. Build once the seeds are complete.
class CSeedGrid
{
public:
    bool Built() const { return m_bBuilt; }
    void Build(int W, int H);
    // The index of the nearest seed, or -1 when none is nearer than 30000.
    int Nearest(int x, int y) const;

private:
    static constexpr int kCell = 32;
    int CellOf(int x, int y) const { return (y / kCell) * m_nColumns + x / kCell; }

    bool m_bBuilt = false;
    int m_nColumns = 0;
    int m_nRows = 0;
    std::vector<int> m_aCellStart;
    std::vector<int> m_aSeeds;
};

// Sets every mask value from 221 to 254 in the box to 255.
void NormalizeGapMask(int x0, int x1, int y0, int y1, FIBITMAP* mask);
