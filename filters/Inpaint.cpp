// Exemplar in-painting: the frame (box scan, working window, passes over the fill front), the
// candidate search and the pasting of the best patch.
//
// The result is fixed to the byte by the order in which candidates are tried and by
// strict-less acceptance. The search below evaluates candidates in parallel chunks with
// integer sums of absolute differences, but reduces them so that it makes exactly the choice
// of trying them one by one in the ring's order.
#include "filters/Inpaint.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>
#include <cstring>
#include <new>

#include "common/PixelAccess.h"
#include "filters/GapFillers.h"
#include "filters/InpaintKernel.h"
#include "platform/Parallel.h"

namespace {

constexpr int kMaskGap = 127;
constexpr int kMaskKnownThreshold = 220;
constexpr int kMaskInpainted = 244;
constexpr int kMaskKnown = 255;
// The distance of a candidate that shares no valid sample with the target; also the best
// distance at the start of each pick, so such a candidate is never accepted.
constexpr double kNoDistance = 3000000.0;
constexpr int kMaxPasses = 100;

}  // namespace

std::vector<GrowPoint> g_aGrowFront;
std::vector<FrontPoint> g_aFrontSeeds;
PatchPlanes g_targetPatch;
PatchPlanes g_bestPatch;
int g_nBestPatchX = 0;
int g_nBestPatchY = 0;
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

void ComputeFrontPriority(GrowPoint& point, const uint8_t* pixels, const uint8_t* mask, int W, int H,
                          int channels, bool cmyk)
{
    const int x = point.x;
    const int y = point.y;
    auto m = [&](int u, int v) { return static_cast<int>(mask[static_cast<size_t>(v) * W + u]); };
    point.normalV = (m(x - 1, y - 1) + m(x, y - 1) + m(x + 1, y - 1) - m(x - 1, y + 1) - m(x, y + 1) -
                     m(x + 1, y + 1)) /
                    3.0;
    point.normalH = (m(x - 1, y - 1) + m(x - 1, y) + m(x - 1, y + 1) - m(x + 1, y - 1) - m(x + 1, y) -
                     m(x + 1, y + 1)) /
                    3.0;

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
                const int value = m(u, v) < kMaskKnownThreshold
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
    point.priority =
        (std::fabs(point.gradientV * point.normalH) + std::fabs(point.gradientH * point.normalV)) * (8 - point.gapCount);
}

void GatherTargetPatch(int x, int y, int side, const uint8_t* pixels, const uint8_t* mask, int channels, int W,
                       int H, int& validCount, int step)
{
    validCount = 0;
    const int left = x - side / 2;
    const int top = y - side / 2;
    for (int j = 0; j < side; j += step) {
        for (int i = 0; i < side; i += step) {
            const size_t at = static_cast<size_t>(top + j) * W + (left + i);
            if (mask[at] > kMaskKnownThreshold) {
                g_targetPatch.plane[0][j][i] = 1;
                for (int k = 0; k < 4; ++k)
                    g_targetPatch.plane[1 + k][j][i] = k < channels ? pixels[at * channels + k] : 0;
                ++validCount;
            } else {
                for (int p = 0; p < 5; ++p)
                    g_targetPatch.plane[p][j][i] = 0;
            }
        }
    }
}

namespace {

// The target patch packed for the kernel: per grid row, the sample bytes (zero where not
// valid), a byte mask of the valid samples' channel bytes and a byte mask of the valid
// samples, each row padded to 16 bytes.
constexpr int kMaxGrid = 47;                                   // samples per grid row (side 47, step 1)
constexpr int kMaxRowBytes = (kMaxGrid * 4 + 15) / 16 * 16;    // 192
constexpr int kMaxFlagBytes = (kMaxGrid + 15) / 16 * 16;       // 48

struct PackedTarget
{
    alignas(16) uint8_t values[kMaxGrid][kMaxRowBytes];
    alignas(16) uint8_t valid[kMaxGrid][kMaxRowBytes];
    alignas(16) uint8_t validFlags[kMaxGrid][kMaxFlagBytes];
    int rows[kMaxGrid];  // grid rows that hold a valid sample
    int rowCount = 0;
    int rowBytes = 0;
    int flagBytes = 0;
};

// The part of the window that the candidates of one pick cover, split by column phase: plane
// p holds the region's columns p, p + step, p + 2 step ..., so that the grid samples of any
// candidate lie side by side in one plane row. bad is 0xFF where the mask is not 255.
struct SearchRegion
{
    int left = 0;
    int top = 0;
    int rows = 0;
    int planeCols = 0;
    size_t pixelStride = 0;
    size_t flagStride = 0;
    std::vector<uint8_t> pixels;  // step planes of rows x pixelStride
    std::vector<uint8_t> bad;     // step planes of rows x flagStride
};

struct ChunkResult
{
    bool found;
    double best;
    int x;
    int y;
};

PackedTarget g_packedTarget;
SearchRegion g_searchRegion;
std::vector<FrontPoint> g_aCandidates;
std::vector<ChunkResult> g_aChunkResults;
// Candidates per parallel work item: small enough to balance, large enough that the early
// exit finds a good bound within the chunk.
constexpr int kCandidatesPerChunk = 96;

void PackTarget(int side, int channels, int step)
{
    PackedTarget& t = g_packedTarget;
    const int grid = (side + step - 1) / step;
    t.rowBytes = (grid * channels + 15) / 16 * 16;
    t.flagBytes = (grid + 15) / 16 * 16;
    t.rowCount = 0;
    for (int g = 0; g < grid; ++g) {
        const int j = g * step;
        std::memset(t.values[g], 0, kMaxRowBytes);
        std::memset(t.valid[g], 0, kMaxRowBytes);
        std::memset(t.validFlags[g], 0, kMaxFlagBytes);
        bool any = false;
        for (int q = 0; q < grid; ++q) {
            const int i = q * step;
            if (g_targetPatch.plane[0][j][i] == 0)
                continue;
            any = true;
            t.validFlags[g][q] = 0xFF;
            for (int k = 0; k < channels; ++k) {
                t.values[g][q * channels + k] = static_cast<uint8_t>(g_targetPatch.plane[1 + k][j][i]);
                t.valid[g][q * channels + k] = 0xFF;
            }
        }
        if (any)
            t.rows[t.rowCount++] = g;
    }
}

void BuildSearchRegion(int left, int top, int size, int step, int channels, const uint8_t* pixels,
                       const uint8_t* mask, int W)
{
    SearchRegion& r = g_searchRegion;
    r.left = left;
    r.top = top;
    r.rows = size;
    r.planeCols = (size + step - 1) / step;
    // The padding lets the kernel read whole 16-byte blocks past a candidate's last sample.
    r.pixelStride = static_cast<size_t>(r.planeCols) * channels + 16;
    r.flagStride = static_cast<size_t>(r.planeCols) + 16;
    const size_t pixelPlane = r.pixelStride * size;
    const size_t flagPlane = r.flagStride * size;
    if (r.pixels.size() < pixelPlane * step)
        r.pixels.resize(pixelPlane * step);
    if (r.bad.size() < flagPlane * step)
        r.bad.resize(flagPlane * step);
    for (int p = 0; p < step; ++p) {
        for (int row = 0; row < size; ++row) {
            uint8_t* outPixels = r.pixels.data() + p * pixelPlane + row * r.pixelStride;
            uint8_t* outBad = r.bad.data() + p * flagPlane + row * r.flagStride;
            std::memset(outPixels, 0, r.pixelStride);
            std::memset(outBad, 0, r.flagStride);
            const size_t windowRow = static_cast<size_t>(top + row) * W;
            int q = 0;
            for (int a = p; a < size; a += step, ++q) {
                const size_t at = windowRow + left + a;
                std::memcpy(outPixels + q * channels, pixels + at * channels, channels);
                outBad[q] = mask[at] == kMaskKnown ? 0 : 0xFF;
            }
        }
    }
}

// Tries the candidate centred at (x, y) against the packed target. Only a candidate that is
// known wherever the target is valid and whose distance is strictly below best is accepted.
// Candidates are abandoned as soon as their partial sum reaches that of the best candidate so
// far: their distance could then at most equal best, which is no acceptance.
void TryCandidatePatch(ChunkResult& result, int64_t& bestSum, int x, int y, int side, int channels,
                       int targetValidCount, int step)
{
    const PackedTarget& t = g_packedTarget;
    const SearchRegion& r = g_searchRegion;
    const int column = x - side / 2 - r.left;
    const int phase = column % step;
    const int first = column / step;
    const int top = y - side / 2 - r.top;
    const size_t pixelPlane = r.pixelStride * r.rows;
    const size_t flagPlane = r.flagStride * r.rows;
    const uint8_t* pixels = r.pixels.data() + phase * pixelPlane + static_cast<size_t>(first) * channels;
    const uint8_t* bad = r.bad.data() + phase * flagPlane + first;

    for (int n = 0; n < t.rowCount; ++n) {
        const int g = t.rows[n];
        const size_t row = static_cast<size_t>(top + g * step);
        if (AnySelectedFlag(bad + row * r.flagStride, t.validFlags[g], t.flagBytes))
            return;
    }
    __m128i acc = _mm_setzero_si128();
    for (int n = 0; n < t.rowCount; ++n) {
        const int g = t.rows[n];
        const size_t row = static_cast<size_t>(top + g * step);
        acc = AddMaskedSadRow(acc, pixels + row * r.pixelStride, t.values[g], t.valid[g], t.rowBytes);
        if (SumLanes(acc) >= bestSum)
            return;
    }
    const int64_t sum = SumLanes(acc);
    // Every valid target sample met a valid candidate sample, so the count of samples valid
    // in both is targetValidCount.
    const double distance = static_cast<double>(sum) / (static_cast<int64_t>(targetValidCount) * channels);
    if (distance < result.best) {
        result.best = distance;
        result.found = true;
        result.x = x;
        result.y = y;
        bestSum = sum;
    }
}

void AddCandidate(int x, int y, const uint8_t* mask, int W)
{
    // A centre that is not known never makes a valid candidate; skip it before any work.
    if (mask[static_cast<size_t>(y) * W + x] == kMaskKnown)
        g_aCandidates.push_back({x, y});
}

}  // namespace

void SearchCandidatePatches(bool& found, double& best, int cx, int cy, int side, int margin, int W, int H,
                            int channels, int targetValidCount, const uint8_t* mask, const uint8_t* pixels,
                            int step)
{
    // Without a valid target sample every candidate's distance is 3000000.0, never below best.
    if (targetValidCount == 0 || best <= 0.0)
        return;
    const int reach = margin + side;

    // The candidates in the order of the four strips. The strips on the left and right leave
    // out their first and last rows: those positions were tried in the strips above and
    // below already, and a second try never changes the choice.
    g_aCandidates.clear();
    for (int x = cx - reach; x <= cx + reach; ++x)
        for (int y = cy - reach; y <= cy - margin; ++y)
            AddCandidate(x, y, mask, W);
    for (int x = cx - reach; x <= cx + reach; ++x)
        for (int y = cy + margin; y <= cy + reach; ++y)
            AddCandidate(x, y, mask, W);
    for (int y = cy - margin + 1; y <= cy + margin - 1; ++y)
        for (int x = cx - reach; x <= cx - margin; ++x)
            AddCandidate(x, y, mask, W);
    for (int y = cy - margin + 1; y <= cy + margin - 1; ++y)
        for (int x = cx + margin; x <= cx + reach; ++x)
            AddCandidate(x, y, mask, W);
    if (g_aCandidates.empty())
        return;

    PackTarget(side, channels, step);
    BuildSearchRegion(cx - reach - side / 2, cy - reach - side / 2, 2 * reach + side, step, channels, pixels, mask,
                      W);

    const int count = static_cast<int>(g_aCandidates.size());
    const int chunks = (count + kCandidatesPerChunk - 1) / kCandidatesPerChunk;
    g_aChunkResults.assign(chunks, ChunkResult{false, best, 0, 0});
    ParallelFor(0, chunks, [&](int c) {
        ChunkResult& result = g_aChunkResults[c];
        int64_t bestSum = INT64_MAX;
        const int end = std::min(count, (c + 1) * kCandidatesPerChunk);
        for (int n = c * kCandidatesPerChunk; n < end; ++n)
            TryCandidatePatch(result, bestSum, g_aCandidates[n].x, g_aCandidates[n].y, side, channels,
                              targetValidCount, step);
    });
    // Each chunk holds the first of its best candidates; taking chunks in order and only a
    // strictly smaller distance gives the first best candidate of the whole order.
    for (const ChunkResult& result : g_aChunkResults) {
        if (result.found && result.best < best) {
            best = result.best;
            found = true;
            g_nBestPatchX = result.x;
            g_nBestPatchY = result.y;
        }
    }
}

namespace {

// Reads the best candidate's patch at every offset, by the candidate rule of validity.
void FetchBestPatch(int bestX, int bestY, int side, const uint8_t* pixels, const uint8_t* mask, int channels, int W)
{
    const int left = bestX - side / 2;
    const int top = bestY - side / 2;
    ParallelFor(0, side, [&](int j) {
        for (int i = 0; i < side; ++i) {
            const size_t at = static_cast<size_t>(top + j) * W + (left + i);
            const bool valid = mask[at] == kMaskKnown;
            g_bestPatch.plane[0][j][i] = valid ? 1 : 0;
            for (int k = 0; k < 4; ++k)
                g_bestPatch.plane[1 + k][j][i] = valid && k < channels ? pixels[at * channels + k] : 0;
        }
    });
}

}  // namespace

bool ApplyBestPatch(int x, int y, int side, uint8_t* pixels, uint8_t* mask, int channels, int W, int H,
                    bool blendKnown, int step)
{
    const double k = 4.0 / (side * side);
    // The search keeps only the best centre, so the patch is read here at every offset; the
    // window has not changed since the search.
    FetchBestPatch(g_nBestPatchX, g_nBestPatchY, side, pixels, mask, channels, W);

    std::atomic<bool> changed{false};
    ParallelFor(0, side, [&](int j) {
        const int r = y - side / 2 + j;
        bool rowChanged = false;
        for (int i = 0; i < side; ++i) {
            if (g_bestPatch.plane[0][j][i] == 0)
                continue;
            const int c = x - side / 2 + i;
            const size_t at = static_cast<size_t>(r) * W + c;
            uint8_t* pixel = pixels + at * channels;
            const int m = mask[at];
            if (m == kMaskGap) {
                for (int ch = 0; ch < channels; ++ch)
                    pixel[ch] = static_cast<uint8_t>(g_bestPatch.plane[1 + ch][j][i]);
                mask[at] = kMaskInpainted;
                rowChanged = true;
            } else if (m == kMaskInpainted || (m == kMaskKnown && blendKnown)) {
                const double l = ((c - x) * (c - x) + (r - y) * (r - y)) * k;
                if (l < 1.0) {
                    for (int ch = 0; ch < channels; ++ch)
                        pixel[ch] = static_cast<uint8_t>(
                            RoundToInt(l * pixel[ch] + (1 - l) * g_bestPatch.plane[1 + ch][j][i]));
                }
            }
        }
        if (rowChanged)
            changed.store(true, std::memory_order_relaxed);
    });
    return changed.load();
}

void NormalizeGapMask(int x0, int x1, int y0, int y1, FIBITMAP* mask)
{
    const CPixelAccess access(mask);
    // Every mask value is independent of the others, so rows (the bitmap's memory order)
    // give the same result as columns.
    ParallelFor(y0, y1 + 1, [&](int y) {
        for (int x = x0; x <= x1; ++x) {
            const int m = access.GetMaskValue(x, y);
            if (m > kMaskKnownThreshold && m < kMaskKnown)
                access.SetMaskValue(x, y, kMaskKnown);
        }
    });
}

namespace {

struct Window
{
    int originX = 0;
    int originY = 0;
    int W = 0;
    int H = 0;
    int channels = 1;
    std::vector<uint8_t> mask;
    std::vector<uint8_t> pixels;
};

// The gap box, in window coordinates once the window exists.
struct GapBox
{
    int minX;
    int maxX;
    int minY;
    int maxY;
};

void InpaintExtractRow(Window& window, int v, const CPixelAccess& target, const CPixelAccess& mask, int width,
                       int height)
{
    const int iy = window.originY + v;
    uint8_t* maskRow = window.mask.data() + static_cast<size_t>(v) * window.W;
    uint8_t* pixelRow = window.pixels.data() + static_cast<size_t>(v) * window.W * window.channels;
    for (int u = 0; u < window.W; ++u) {
        const int ix = window.originX + u;
        uint8_t* pixel = pixelRow + static_cast<size_t>(u) * window.channels;
        int m = 0;
        int c[4] = {0, 0, 0, 0};
        if (ix >= 0 && ix < width && iy >= 0 && iy < height) {
            m = mask.GetMaskValue(ix, iy);
            if (m != 0)
                target.GetPixelValues(ix, iy, c[0], c[1], c[2], c[3], window.channels);
        }
        maskRow[u] = static_cast<uint8_t>(m);
        for (int k = 0; k < window.channels; ++k)
            pixel[k] = static_cast<uint8_t>(c[k]);
    }
}

void InpaintWriteBack(const Window& window, const CPixelAccess& target, const CPixelAccess& mask, int width,
                      int height)
{
    for (int v = 0; v < window.H; ++v) {
        const int iy = window.originY + v;
        if (iy < 0 || iy >= height)
            continue;
        for (int u = 0; u < window.W; ++u) {
            const int ix = window.originX + u;
            if (ix < 0 || ix >= width)
                continue;
            const size_t at = static_cast<size_t>(v) * window.W + u;
            const int m = window.mask[at];
            mask.SetMaskValue(ix, iy, m);
            if (m != 0) {
                const uint8_t* p = window.pixels.data() + at * window.channels;
                const int channels = window.channels;
                target.SetPixelValues(ix, iy, p[0], channels > 1 ? p[1] : 0, channels > 2 ? p[2] : 0,
                                      channels > 3 ? p[3] : 0, channels);
            }
        }
    }
}

int CountGapNeighbours(const uint8_t* mask, int W, int u, int v)
{
    int count = 0;
    for (int n = 0; n < 8; ++n)
        if (mask[static_cast<size_t>(v + g_nNeighbourDy[n]) * W + (u + g_nNeighbourDx[n])] == kMaskGap)
            ++count;
    return count;
}

enum class PassEnd
{
    Success,
    FallBack
};

// The passes over the fill front. On a fall-back, box is the gap box the last front was
// built from.
PassEnd RunPasses(Window& window, GapBox& box, const InpaintSizes& sizes, bool cmyk, bool blendKnown)
{
    const int W = window.W;
    const int H = window.H;
    const int channels = window.channels;
    uint8_t* mask = window.mask.data();
    uint8_t* pixels = window.pixels.data();
    std::vector<char> dead;

    int pass = 0;
    bool firstPass = true;
    for (;;) {
        for (int v = box.minY - 1; v <= box.maxY + 1; ++v) {
            for (int u = box.minX - 1; u <= box.maxX + 1; ++u) {
                if (mask[static_cast<size_t>(v) * W + u] <= kMaskKnownThreshold)
                    continue;
                const int gaps = CountGapNeighbours(mask, W, u, v);
                if (gaps < 1 || gaps > 6)
                    continue;
                GrowPoint point{};
                point.x = u;
                point.y = v;
                point.gapCount = gaps;
                ComputeFrontPriority(point, pixels, mask, W, H, channels, cmyk);
                g_aGrowFront.push_back(point);
                if (firstPass)
                    g_aFrontSeeds.push_back({u, v});
            }
        }

        const size_t n0 = g_aGrowFront.size();
        size_t failures = 0;
        bool firstPick = true;
        double p0 = 0.0;
        while (!g_aGrowFront.empty()) {
            // Entries without a gap neighbour leave the front. Of the others the highest
            // priority wins, the one nearest the end among equals; with no positive priority,
            // the first remaining entry.
            const int count = static_cast<int>(g_aGrowFront.size());
            dead.assign(count, 0);
            int chosen = -1;
            double maxPriority = 0.0;
            int firstAlive = -1;
            for (int i = count - 1; i >= 0; --i) {
                const GrowPoint& p = g_aGrowFront[i];
                if (CountGapNeighbours(mask, W, p.x, p.y) == 0) {
                    dead[i] = 1;
                    ++failures;
                    continue;
                }
                firstAlive = i;
                if (p.priority > maxPriority) {
                    maxPriority = p.priority;
                    chosen = i;
                }
            }
            if (firstAlive < 0) {
                g_aGrowFront.clear();
                break;
            }
            if (chosen < 0)
                chosen = firstAlive;
            const GrowPoint point = g_aGrowFront[chosen];
            // Keep the front's order: the choice of later picks depends on it.
            size_t kept = 0;
            for (int i = 0; i < count; ++i)
                if (!dead[i] && i != chosen)
                    g_aGrowFront[kept++] = g_aGrowFront[i];
            g_aGrowFront.resize(kept);

            int side = sizes.w;
            int margin = sizes.B;
            if (firstPick) {
                p0 = point.priority;
                firstPick = false;
            } else if (p0 == 0.0) {
                side = sizes.wMin;
                margin = sizes.BMin;
            } else {
                side = std::max(static_cast<int>(sizes.w * point.priority / p0), sizes.wMin);
                margin = std::max(static_cast<int>(sizes.B * point.priority / p0), sizes.BMin);
            }
            const int step = std::max(static_cast<int>(side * 0.03125 + 0.5), 1);

            int validCount = 0;
            GatherTargetPatch(point.x, point.y, side, pixels, mask, channels, W, H, validCount, step);

            double best = kNoDistance;
            bool found = false;
            int cx = point.x;
            int cy = point.y;
            if (!firstPass) {
                int nearest = 30000;
                for (const FrontPoint& seed : g_aFrontSeeds) {
                    const int d = std::abs(seed.x - point.x) + std::abs(seed.y - point.y);
                    if (d < nearest) {
                        nearest = d;
                        cx = seed.x;
                        cy = seed.y;
                    }
                }
            }
            SearchCandidatePatches(found, best, cx, cy, side, margin, W, H, channels, validCount, mask, pixels,
                                   step);
            if (!found || !ApplyBestPatch(point.x, point.y, side, pixels, mask, channels, W, H, blendKnown, step))
                ++failures;
        }

        ++pass;
        firstPass = false;
        if (pass > kMaxPasses || failures == n0)
            return PassEnd::FallBack;
        GapBox next{INT_MAX, INT_MIN, INT_MAX, INT_MIN};
        for (int v = box.minY; v <= box.maxY; ++v) {
            for (int u = box.minX; u <= box.maxX; ++u) {
                if (mask[static_cast<size_t>(v) * W + u] == kMaskGap) {
                    next.minX = std::min(next.minX, u);
                    next.maxX = std::max(next.maxX, u);
                    next.minY = std::min(next.minY, v);
                    next.maxY = std::max(next.maxY, v);
                }
            }
        }
        if (next.minX > next.maxX)
            return PassEnd::Success;
        box = next;
    }
}

int ChannelsOf(FIBITMAP* bitmap)
{
    switch (FreeImage_GetBPP(bitmap)) {
    case 8:
        return 1;
    case 24:
        return 3;
    case 32:
        return 4;
    default:
        return 0;
    }
}

}  // namespace

void InpaintGaps(int patchSize, int margin, int x0, int x1, int y0, int y1, int width, int height,
                 FIBITMAP* target, FIBITMAP* source, FIBITMAP* mask, bool blendKnown)
{
    g_aGrowFront.clear();
    g_aFrontSeeds.clear();
    if (!target || !source || !mask || FreeImage_GetBPP(mask) != 8)
        return;
    const int channels = ChannelsOf(source);
    if (channels == 0 || FreeImage_GetBPP(target) != FreeImage_GetBPP(source))
        return;
    const bool cmyk = FreeImage_GetColorType(source) == FIC_CMYK;

    const CPixelAccess targetAccess(target);
    const CPixelAccess sourceAccess(source);
    const CPixelAccess maskAccess(mask);

    // Box scan: known pixels take the source's colour; gap pixels make the gap box.
    long long gaps = 0;
    long long known = 0;
    GapBox box{INT_MAX, INT_MIN, INT_MAX, INT_MIN};
    for (int y = y0; y <= y1; ++y) {
        for (int x = x0; x <= x1; ++x) {
            const int m = maskAccess.GetMaskValue(x, y);
            if (m == kMaskKnown) {
                int c0 = 0, c1 = 0, c2 = 0, c3 = 0;
                sourceAccess.GetPixelValues(x, y, c0, c1, c2, c3, channels);
                targetAccess.SetPixelValues(x, y, c0, c1, c2, c3, channels);
                ++known;
            } else if (m == kMaskGap) {
                ++gaps;
                box.minX = std::min(box.minX, x);
                box.maxX = std::max(box.maxX, x);
                box.minY = std::min(box.minY, y);
                box.maxY = std::max(box.maxY, y);
            }
        }
    }

    if (gaps > 0) {
        const double ratio = known == 0 ? 1000.0 : static_cast<double>(gaps) / static_cast<double>(known);
        Window window;
        bool haveWindow = false;
        if (ratio <= 100.0) {
            const InpaintSizes sizes = ComputeInpaintSizes(patchSize, margin);
            window.channels = channels;
            window.originX = box.minX - sizes.M;
            window.originY = box.minY - sizes.M;
            window.W = box.maxX - box.minX + 2 * sizes.M;
            window.H = box.maxY - box.minY + 2 * sizes.M;
            try {
                window.mask.resize(static_cast<size_t>(window.W) * window.H);
                window.pixels.resize(static_cast<size_t>(window.W) * window.H * channels);
                haveWindow = true;
            } catch (const std::bad_alloc&) {
                // Too large a window for this machine: the blurring filler still closes the gaps.
                window.mask = {};
                window.pixels = {};
            }
            if (haveWindow) {
                ParallelFor(0, window.H, [&](int v) {
                    InpaintExtractRow(window, v, targetAccess, maskAccess, width, height);
                });
                GapBox inWindow{box.minX - window.originX, box.maxX - window.originX, box.minY - window.originY,
                                box.maxY - window.originY};
                const PassEnd end = RunPasses(window, inWindow, sizes, cmyk, blendKnown);
                g_aGrowFront.clear();
                g_aFrontSeeds.clear();
                InpaintWriteBack(window, targetAccess, maskAccess, width, height);
                std::vector<uint8_t>().swap(window.mask);
                std::vector<uint8_t>().swap(window.pixels);
                if (end == PassEnd::FallBack)
                    FillGapsBlur(window.originX + inWindow.minX, window.originX + inWindow.maxX,
                                 window.originY + inWindow.minY, window.originY + inWindow.maxY, width, height,
                                 channels, target, mask);
            }
        }
        if (!haveWindow) {
            g_aGrowFront.clear();
            g_aFrontSeeds.clear();
            FillGapsBlur(box.minX, box.maxX, box.minY, box.maxY, width, height, channels, target, mask);
        }
    }
    NormalizeGapMask(x0, x1, y0, y1, mask);
}
