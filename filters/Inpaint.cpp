// Exemplar in-painting, the parts its frame, passes and tests share: the two front arrays, the
// sizes of one call, the front priority, the nearest-seed grid and the final mask
// normalisation. The frame is InpaintGaps.cpp, the passes InpaintPasses.cpp, the search and
// paste of one pick InpaintSearch.cpp.
#include "filters/Inpaint.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "common/PixelAccess.h"
#include "common/Vocabulary.h"
#include "platform/Parallel.h"

std::vector<GrowPoint> g_aGrowFront;
std::vector<FrontPoint> g_aFrontSeeds;
const int g_nNeighbourDx[8] = {-1, 0, 1, 0, -1, -1, 1, 1};
const int g_nNeighbourDy[8] = {0, -1, 0, 1, 1, -1, 1, -1};

InpaintSizes ComputeInpaintSizes(int patchSize, int margin)
{
    InpaintSizes s;
    s.w = std::clamp(patchSize, 3, kInpaintMaxSide);
    s.B = std::max(margin, 1);
    s.wMin = std::min(s.w, 7);
    s.BMin = std::min(s.B, 3);
    s.M = s.w / 2 + s.w + s.B + 3;
    return s;
}

void ComputeFrontPriority(GrowPoint& point, const InpaintWindow& window, bool cmyk)
{
    const int W = window.W;
    const int channels = window.channels;
    const uint8_t* mask = window.mask;
    const uint8_t* pixels = window.pixels;
    const int x = point.x;
    const int y = point.y;
    auto m = [&](int u, int v) { return static_cast<int>(mask[static_cast<size_t>(v) * W + u]); };
    point.normalV =
        (m(x - 1, y - 1) + m(x, y - 1) + m(x + 1, y - 1) - m(x - 1, y + 1) - m(x, y + 1) - m(x + 1, y + 1)) / 3.0;
    point.normalH =
        (m(x - 1, y - 1) + m(x - 1, y) + m(x - 1, y + 1) - m(x + 1, y - 1) - m(x + 1, y) - m(x + 1, y + 1)) / 3.0;

    // Neighbours that are not known enough take the centre's values, so that the gap's own
    // colour does not count as an image edge.
    const uint8_t* centre = pixels + (static_cast<size_t>(y) * W + x) * channels;
    int sumV = 0;
    int sumH = 0;
    for (int k = 0; k < channels; ++k) {
        int top = 0, bottom = 0, left = 0, right = 0;
        for (int dy = -1; dy <= 1; ++dy) {
            for (int dx = -1; dx <= 1; ++dx) {
                const int u = x + dx;
                const int v = y + dy;
                const int value = m(u, v) < MASK_KNOWN_THRESHOLD
                                      ? centre[k]
                                      : pixels[(static_cast<size_t>(v) * W + u) * channels + k];
                if (dy < 0)
                    top += value;
                else if (dy > 0)
                    bottom += value;
                if (dx < 0)
                    left += value;
                else if (dx > 0)
                    right += value;
            }
        }
        int dV = (top - bottom) / 3;
        int dH = (left - right) / 3;
        if (cmyk) {
            dV = 255 - dV;
            dH = 255 - dH;
        }
        sumV += dV;
        sumH += dH;
    }
    point.gradientV = static_cast<double>(sumV) / channels;
    point.gradientH = static_cast<double>(sumH) / channels;
    point.priority = (std::fabs(point.gradientV * point.normalH) + std::fabs(point.gradientH * point.normalV)) *
                     (8 - point.gapCount);
}

void NormalizeGapMask(int x0, int x1, int y0, int y1, FIBITMAP* mask)
{
    const CPixelAccess access(mask);
    if (access.Bpp() != 8)
        return;
    // Positions outside the mask read 0 and stay as they are. Every value is independent of
    // the others, so rows (the bitmap's memory order) give the same result as columns.
    const int left = std::max(x0, 0);
    const int right = std::min<long long>(x1, static_cast<long long>(access.Width()) - 1);
    ParallelFor(std::max(y0, 0),
                static_cast<int>(std::min<long long>(y1, static_cast<long long>(access.Height()) - 1)) + 1, [&](int y) {
                    uint8_t* row = access.Line(y);
                    for (int x = left; x <= right; ++x)
                        if (row[x] > MASK_KNOWN_THRESHOLD && row[x] < MASK_KNOWN)
                            row[x] = MASK_KNOWN;
                });
}

void CSeedGrid::Build(int W, int H)
{
    m_nColumns = W / kCell + 1;
    m_nRows = H / kCell + 1;
    // Within a cell the seeds keep their order.
    GroupByKey(
        m_nColumns * m_nRows,
        [&](auto&& add) {
            for (int i = 0; i < static_cast<int>(g_aFrontSeeds.size()); ++i)
                add(CellOf(g_aFrontSeeds[i].x, g_aFrontSeeds[i].y), i);
        },
        m_aCellStart, m_aSeeds);
    m_bBuilt = true;
}

int CSeedGrid::Nearest(int x, int y) const
{
    const int cellX = x / kCell;
    const int cellY = y / kCell;
    int bestDistance = 30000;
    int bestIndex = -1;
    const int rings = std::max(m_nColumns, m_nRows);
    for (int r = 0; r <= rings; ++r) {
        // A seed r cells away along one axis is at least (r - 1) * kCell + 1 away.
        if (r > 0 && (r - 1) * kCell + 1 > bestDistance)
            break;
        for (int cy = cellY - r; cy <= cellY + r; ++cy) {
            if (cy < 0 || cy >= m_nRows)
                continue;
            const bool edgeRow = cy == cellY - r || cy == cellY + r;
            for (int cx = cellX - r; cx <= cellX + r; cx += edgeRow ? 1 : 2 * std::max(r, 1)) {
                if (cx < 0 || cx >= m_nColumns)
                    continue;
                // Every seed of the cell is at least as far as the cell's nearest pixel.
                const int dx = std::max({cx * kCell - x, x - (cx * kCell + kCell - 1), 0});
                const int dy = std::max({cy * kCell - y, y - (cy * kCell + kCell - 1), 0});
                if (dx + dy > bestDistance)
                    continue;
                const int cell = cy * m_nColumns + cx;
                for (int k = m_aCellStart[cell]; k < m_aCellStart[cell + 1]; ++k) {
                    const int i = m_aSeeds[k];
                    const int d = std::abs(g_aFrontSeeds[i].x - x) + std::abs(g_aFrontSeeds[i].y - y);
                    // Seeds of nearer cells come first, so an equal distance may still belong
                    // to an earlier seed.
                    if (d < bestDistance || (d == bestDistance && bestIndex >= 0 && i < bestIndex)) {
                        bestDistance = d;
                        bestIndex = i;
                    }
                }
            }
        }
    }
    return bestIndex;
}
