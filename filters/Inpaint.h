// The working parts of exemplar in-painting (InpaintGaps, declared with the other gap fillers),
// shared with its tests: the fill front, the sizes of one call, the nearest-seed search and
// the final mask normalisation, and the grouping by key that the seed cells and the passes use.
// The search and paste of one pick are in InpaintSearch.h.
//
// The two front arrays are process-wide and unlocked: only one in-painting runs at a time.
// Both are empty between calls.
#pragma once
#include <FreeImage.h>

#include <cstdint>
#include <vector>

#include "filters/InpaintSearch.h"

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

extern std::vector<GrowPoint> g_aGrowFront;   // fill front of the current pass, in building order
extern std::vector<FrontPoint> g_aFrontSeeds; // front points of the first pass, in building order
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
void ComputeFrontPriority(GrowPoint& point, const InpaintWindow& window, bool cmyk);

// The values given by forEach(add), which calls add(key, value) for each, grouped by key in
// the order given: those of key k are values[start[k]] to values[start[k + 1] - 1].
template <class ForEach> void GroupByKey(int keys, ForEach&& forEach, std::vector<int>& start, std::vector<int>& values)
{
    start.assign(static_cast<size_t>(keys) + 1, 0);
    forEach([&](int key, int) { ++start[key + 1]; });
    for (int k = 0; k < keys; ++k)
        start[k + 1] += start[k];
    values.resize(start[keys]);
    std::vector<int> next(start.begin(), start.end() - 1);
    forEach([&](int key, int value) { values[next[key]++] = value; });
}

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
