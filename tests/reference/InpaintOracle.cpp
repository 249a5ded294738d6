// The reference in-painting, written step by step from the rules without any shortcut: every
// candidate is gathered into planes, compared in double precision and accepted one by one.
#include "tests/reference/InpaintOracle.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "common/PixelAccess.h"
#include "filters/GapFillers.h"

namespace {

namespace oracle {

// Front entry for one pixel: its position, how many of its 8 neighbours are still gaps, and the
// mask normal, the colour gradient and the priority that ComputeFrontPriority derives from them.
struct GrowPoint
{
    int32_t x, y, gapCount;
    double normalV, normalH, gradientV, gradientH, priority;
};
struct Point
{
    int x, y;
};
// Five planes per patch: plane 0 marks the cells that count as valid, and planes 1 to 4 hold
// channel values, which are zero for invalid cells and for channels the image lacks.
struct PatchPlanes
{
    int32_t e[5][128][128]; // [plane][i][j]: column offset first, as the rules address it
};

// Shared across passes: the front is rebuilt at the start of each pass and emptied by its picks,
// while the seeds are recorded only on the first pass and used to centre every later search.
std::vector<GrowPoint> aGrowFront;
std::vector<Point> aFrontSeeds;
PatchPlanes targetPatch, candidatePatch, bestPatch;
// Set by TryCandidatePatch for the accepted candidate and read back by ApplyBestPatch when it has
// to regather the full patch.
int nBestPatchX, nBestPatchY;
// Eight-neighbour offsets: left, up, right and down first, then the four diagonals.
const int nDx[8] = {-1, 0, 1, 0, -1, -1, 1, 1};
const int nDy[8] = {0, -1, 0, 1, 1, -1, 1, -1};

// Row-major copy of the region around the gaps: one mask byte per cell, and ch interleaved channel
// bytes per cell. M and P do no bounds checks, so the window margin must keep every access inside.
struct Win
{
    std::vector<uint8_t> px, m;
    int W, H, ch;
    int M(int u, int v) const { return m[v * W + u]; }
    int P(int u, int v, int k) const { return px[(v * W + u) * ch + k]; }
};

// The normal is the top row minus the bottom row, and the left column minus the right column, of
// raw mask values divided by 3. Neighbours whose mask is below 220 take the centre pixel's colour,
// so unknown cells add no gradient. Example: with 3 gap neighbours the weight is 8 - 3 = 5.
void ComputeFrontPriority(GrowPoint& p, const Win& w, bool cmyk)
{
    const int x = p.x, y = p.y;
    p.normalV = (w.M(x - 1, y - 1) + w.M(x, y - 1) + w.M(x + 1, y - 1) - w.M(x - 1, y + 1) - w.M(x, y + 1) -
                 w.M(x + 1, y + 1)) /
                3.0;
    p.normalH = (w.M(x - 1, y - 1) + w.M(x - 1, y) + w.M(x - 1, y + 1) - w.M(x + 1, y - 1) - w.M(x + 1, y) -
                 w.M(x + 1, y + 1)) /
                3.0;
    int nb[3][3][4];
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx)
            for (int k = 0; k < w.ch; ++k)
                nb[dy + 1][dx + 1][k] = w.M(x + dx, y + dy) < 220 ? w.P(x, y, k) : w.P(x + dx, y + dy, k);
    double sumV = 0, sumH = 0;
    for (int k = 0; k < w.ch; ++k) {
        // Integer division, so -4 / 3 gives -1: the per-channel gradient is truncated toward zero
        // before CMYK inversion and averaging.
        int dV = ((nb[0][0][k] + nb[0][1][k] + nb[0][2][k]) - (nb[2][0][k] + nb[2][1][k] + nb[2][2][k])) / 3;
        int dH = ((nb[0][0][k] + nb[1][0][k] + nb[2][0][k]) - (nb[0][2][k] + nb[1][2][k] + nb[2][2][k])) / 3;
        if (cmyk) {
            dV = 255 - dV;
            dH = 255 - dH;
        }
        sumV += dV;
        sumH += dH;
    }
    p.gradientV = sumV / w.ch;
    p.gradientH = sumH / w.ch;
    p.priority = (std::fabs(p.gradientV * p.normalH) + std::fabs(p.gradientH * p.normalV)) * (8 - p.gapCount);
}

// Only every step-th row and column is written, so the other cells keep older contents.
// PatchDistance reads with the same step, and ApplyBestPatch regathers when step > 1.
void Gather(PatchPlanes& planes, bool candidateRule, int x, int y, int side, const Win& w, int& validCount, int step)
{
    validCount = 0;
    for (int j = 0; j < side; j += step) {
        for (int i = 0; i < side; i += step) {
            const int u = x - side / 2 + i, v = y - side / 2 + j;
            const int m = w.M(u, v);
            // A candidate needs fully known source pixels (255), while the target also counts
            // in-painted ones (221 to 254).
            const bool valid = candidateRule ? m == 255 : m > 220;
            planes.e[0][i][j] = valid ? 1 : 0;
            for (int k = 0; k < 4; ++k)
                planes.e[1 + k][i][j] = valid && k < w.ch ? w.P(u, v, k) : 0;
            if (valid)
                ++validCount;
        }
    }
}

// Mean absolute difference per sample over the cells valid in both patches. Example: 2 shared
// cells, 3 channels and a difference sum of 12 give 12 / 6 = 2.0. With no shared cell the result
// equals the initial best, so the strict test in TryCandidatePatch can never accept it.
void PatchDistance(double& distance, int& count, int side, int channels, int step)
{
    count = 0;
    long long sum = 0;
    for (int j = 0; j < side; j += step)
        for (int i = 0; i < side; i += step)
            if (targetPatch.e[0][i][j] && candidatePatch.e[0][i][j]) {
                ++count;
                for (int k = 0; k < channels; ++k)
                    sum += std::abs(targetPatch.e[1 + k][i][j] - candidatePatch.e[1 + k][i][j]);
            }
    distance = count != 0 ? static_cast<double>(sum) / (count * channels) : 3000000.0;
}

// Accepts a candidate only when its centre is known and its overlap with the target equals the
// target's own valid count, so every sampled target cell has a known partner. Ties keep the
// earlier candidate, so trying the same position twice changes nothing.
void TryCandidatePatch(bool& found, double& best, int x, int y, int side, int targetValidCount, const Win& w, int step)
{
    if (w.M(x, y) != 255)
        return;
    int candidateValid = 0;
    Gather(candidatePatch, true, x, y, side, w, candidateValid, step);
    double d;
    int count;
    PatchDistance(d, count, side, w.ch, step);
    if (count != targetValidCount)
        return;
    if (d < best) {
        best = d;
        found = true;
        nBestPatchX = x;
        nBestPatchY = y;
        // Copies the whole side-by-side area, including cells Gather skipped; those are replaced
        // when ApplyBestPatch regathers.
        for (int p = 0; p < 5; ++p)
            for (int i = 0; i < side; ++i)
                for (int j = 0; j < side; ++j)
                    bestPatch.e[p][i][j] = candidatePatch.e[p][i][j];
    }
}

// Gap cells (127) take the patch value and become 244. In-painted cells, and known ones when
// blendKnown is set, are blended with weight l on the old value, where l is the squared distance
// divided by (side/2)². Example: side 9, offset (2,1): l = 5*4/81 ≈ 0.25. Returns true only if a
// gap cell was filled.
bool ApplyBestPatch(int x, int y, int side, Win& w, bool blendKnown, int step)
{
    const double k = 4.0 / (side * side);
    bool changed = false;
    // With sampling, bestPatch holds only every step-th cell, so the full patch is read again from
    // the stored best position.
    if (step > 1) {
        for (int j = 0; j < side; ++j)
            for (int i = 0; i < side; ++i) {
                const int u = nBestPatchX - side / 2 + i, v = nBestPatchY - side / 2 + j;
                const bool valid = w.M(u, v) == 255;
                bestPatch.e[0][i][j] = valid;
                for (int c = 0; c < 4; ++c)
                    bestPatch.e[1 + c][i][j] = valid && c < w.ch ? w.P(u, v, c) : 0;
            }
    }
    for (int j = 0; j < side; ++j) {
        const int r = y - side / 2 + j;
        for (int i = 0; i < side; ++i) {
            const int c = x - side / 2 + i;
            if (!bestPatch.e[0][i][j])
                continue;
            const int m = w.M(c, r);
            uint8_t* px = &w.px[(r * w.W + c) * w.ch];
            if (m == 127) {
                for (int ch = 0; ch < w.ch; ++ch)
                    px[ch] = static_cast<uint8_t>(bestPatch.e[1 + ch][i][j]);
                w.m[r * w.W + c] = 244;
                changed = true;
            } else if (m == 244 || (m == 255 && blendKnown)) {
                const double l = ((c - x) * (c - x) + (r - y) * (r - y)) * k;
                // Only cells inside the disc of radius side/2 are blended; at or beyond it the
                // existing value is kept.
                if (l < 1.0)
                    for (int ch = 0; ch < w.ch; ++ch)
                        px[ch] = static_cast<uint8_t>(RoundToInt(l * px[ch] + (1 - l) * bestPatch.e[1 + ch][i][j]));
            }
        }
    }
    return changed;
}

int GapNeighbours(const Win& w, int u, int v)
{
    int n = 0;
    for (int t = 0; t < 8; ++t)
        if (w.M(u + nDx[t], v + nDy[t]) == 127)
            ++n;
    return n;
}

// Turns every intermediate mask value 221 to 254, in-painted 244 among them, into plain known 255
// across the whole box.
void Normalize(int x0, int x1, int y0, int y1, FIBITMAP* mask)
{
    for (int x = x0; x <= x1; ++x)
        for (int y = y0; y <= y1; ++y) {
            int m;
            GetMaskValue(mask, x, y, m);
            if (m >= 221 && m <= 254)
                SetMaskValue(mask, x, y, 255);
        }
}

// What the fall-back after the passes adds to the blurring filler: the same rings once more,
// for the gaps the first call left open, with a first ring that starts from every pixel above
// 220 (the in-painted ones among them). The first ring's means are all taken before any of
// its pixels is written, so it reads only what was there before it.
void BlurFromEveryKnownPixel(int x0, int x1, int y0, int y1, int channels, FIBITMAP* image, FIBITMAP* mask)
{
    struct Filled
    {
        int x, y;
        int c[4];
    };
    // Averages the 8 neighbours whose mask is above 220, rounds and clamps the result. It returns
    // false when none qualify, and the pixel is then left for a later ring.
    auto meanOf = [&](int x, int y, Filled& f) {
        double sum[4] = {0, 0, 0, 0};
        int n = 0;
        for (int t = 0; t < 8; ++t) {
            int m;
            GetMaskValue(mask, x + nDx[t], y + nDy[t], m);
            if (m <= 220)
                continue;
            int c[4] = {0, 0, 0, 0};
            GetPixelValues(image, x + nDx[t], y + nDy[t], c[0], c[1], c[2], c[3], channels);
            for (int k = 0; k < 4; ++k)
                sum[k] += c[k];
            ++n;
        }
        f.x = x;
        f.y = y;
        for (int k = 0; k < 4; ++k)
            f.c[k] = n == 0 ? 0 : std::clamp(RoundToInt(sum[k] / n), 0, 255);
        return n > 0;
    };
    auto write = [&](const Filled& f) {
        SetPixelValues(image, f.x, f.y, f.c[0], f.c[1], f.c[2], f.c[3], channels);
        // Marking the pixel 255 before it is queued both lets later reads use it and stops it from
        // being queued a second time.
        SetMaskValue(mask, f.x, f.y, 255);
    };
    std::vector<Filled> firstRing;
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x) {
            int m;
            GetMaskValue(mask, x, y, m);
            Filled f;
            if (m == 127 && meanOf(x, y, f))
                firstRing.push_back(f);
        }
    std::vector<Point> list;
    for (const Filled& f : firstRing) {
        write(f);
        list.push_back({f.x, f.y});
    }
    // Each round handles only the n entries present at its start, then drops them, so the list
    // grows outward one ring per round. Within these rings a pixel is written at once and can feed
    // its neighbours in the same round.
    while (!list.empty()) {
        const size_t n = list.size();
        for (size_t i = 0; i < n; ++i)
            for (int t = 0; t < 8; ++t) {
                const int qx = list[i].x + nDx[t], qy = list[i].y + nDy[t];
                int m;
                GetMaskValue(mask, qx, qy, m);
                Filled f;
                if (m == 127 && meanOf(qx, qy, f)) {
                    write(f);
                    list.push_back({qx, qy});
                }
            }
        list.erase(list.begin(), list.begin() + static_cast<std::ptrdiff_t>(n));
    }
}

} // namespace oracle

} // namespace

void InpaintGapsOracle(int patchSize, int margin, int x0, int x1, int y0, int y1, int width, int height,
                       FIBITMAP* target, FIBITMAP* source, FIBITMAP* mask, bool blendKnown)
{
    using namespace oracle;
    aGrowFront.clear();
    aFrontSeeds.clear();
    const unsigned bpp = FreeImage_GetBPP(source);
    // Any bit depth other than 32 or 24 is treated as one channel.
    const int channels = bpp == 32 ? 4 : bpp == 24 ? 3 : 1;
    const bool cmyk = FreeImage_GetColorType(source) == FIC_CMYK;

    // 2. Box scan.
    int gaps = 0, known = 0;
    // Bounds of the gap pixels. Known pixels are copied from source to target here, so target
    // holds the known data that later steps read.
    int minX = INT_MAX, maxX = INT_MIN, minY = INT_MAX, maxY = INT_MIN;
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x) {
            int m;
            GetMaskValue(mask, x, y, m);
            if (m == 255) {
                int c0 = 0, c1 = 0, c2 = 0, c3 = 0;
                GetPixelValues(source, x, y, c0, c1, c2, c3, channels);
                SetPixelValues(target, x, y, c0, c1, c2, c3, channels);
                ++known;
            } else if (m == 127) {
                ++gaps;
                minX = std::min(minX, x);
                maxX = std::max(maxX, x);
                minY = std::min(minY, y);
                maxY = std::max(maxY, y);
            }
        }
    // 3.
    if (gaps == 0) {
        Normalize(x0, x1, y0, y1, mask);
        return;
    }
    // 4. Ratio test.
    const double ratio = known == 0 ? 1000.0 : static_cast<double>(gaps) / known;
    if (ratio > 100.0) {
        aGrowFront.clear();
        aFrontSeeds.clear();
        FillGapsBlur(minX, maxX, minY, maxY, width, height, channels, target, mask);
        Normalize(x0, x1, y0, y1, mask);
        return;
    }
    // 5. Window.
    const int w = std::min(std::max(patchSize, 3), 128);
    const int B = std::max(margin, 1);
    const int wMin = std::min(w, 7), BMin = std::min(B, 3);
    // Margin around the gap box. Example: w = 9, B = 2 gives 4 + 9 + 2 + 3 = 18. For a full-size
    // pick the search radius bs + ws, plus half a patch, plus the one-pixel front border reaches
    // 17 on the low side, so it stays inside the window.
    const int M = w / 2 + w + B + 3;
    const int originX = minX - M, originY = minY - M;
    Win win;
    win.W = maxX - minX + 2 * M;
    win.H = maxY - minY + 2 * M;
    win.ch = channels;
    win.m.assign(win.W * win.H, 0);
    win.px.assign(win.W * win.H * channels, 0);
    // From here on the gap box is in window coordinates, and originX and originY convert it back
    // at write-back.
    minX -= originX;
    maxX -= originX;
    minY -= originY;
    maxY -= originY;
    // 6. Extraction.
    for (int v = 0; v < win.H; ++v)
        for (int u = 0; u < win.W; ++u) {
            const int ix = originX + u, iy = originY + v;
            // Cells outside the image keep mask 0 and pixel 0, so they are never valid in any
            // patch.
            if (ix < 0 || ix >= width || iy < 0 || iy >= height)
                continue;
            int m;
            GetMaskValue(mask, ix, iy, m);
            win.m[v * win.W + u] = static_cast<uint8_t>(m);
            int c[4] = {0, 0, 0, 0};
            GetPixelValues(target, ix, iy, c[0], c[1], c[2], c[3], channels);
            for (int k = 0; k < channels; ++k)
                win.px[(v * win.W + u) * channels + k] = m == 0 ? 0 : static_cast<uint8_t>(c[k]);
        }
    // 7. Passes.
    int pass = 0;
    bool firstPass = true;
    bool success = false;
    for (;;) {
        for (int v = minY - 1; v <= maxY + 1; ++v)
            for (int u = minX - 1; u <= maxX + 1; ++u) {
                // The front is every pixel above 220 in the box grown by one, with 1 to 6 gap
                // neighbours. Pixels with 7 or 8 gap neighbours wait for a later pass.
                if (win.M(u, v) <= 220)
                    continue;
                const int n = GapNeighbours(win, u, v);
                if (n >= 1 && n <= 6) {
                    GrowPoint gp{};
                    gp.x = u;
                    gp.y = v;
                    gp.gapCount = n;
                    ComputeFrontPriority(gp, win, cmyk);
                    aGrowFront.push_back(gp);
                    if (firstPass)
                        aFrontSeeds.push_back({u, v});
                }
            }
        // Each front entry ends up counted at most once as a failure, either removed as dead or
        // picked without effect. failures == N0 therefore means the whole pass changed nothing.
        const int N0 = static_cast<int>(aGrowFront.size());
        int failures = 0;
        bool firstPick = true;
        double P0 = 0;
        while (!aGrowFront.empty()) {
            // 8.1 Choice: scan from the last entry to the first, removing dead entries; the
            // chosen index follows its entry when entries before it are removed.
            double maxP = 0.0;
            int chosen = 0;
            bool chosenSet = false;
            for (int i = static_cast<int>(aGrowFront.size()) - 1; i >= 0; --i) {
                if (GapNeighbours(win, aGrowFront[i].x, aGrowFront[i].y) == 0) {
                    aGrowFront.erase(aGrowFront.begin() + i);
                    ++failures;
                    if (chosenSet)
                        --chosen;
                    continue;
                }
                // Strict > with a zero start: if every priority is 0, chosen stays at index 0.
                // Among equal maxima, the highest index wins because the scan runs downward.
                if (aGrowFront[i].priority > maxP) {
                    maxP = aGrowFront[i].priority;
                    chosen = i;
                    chosenSet = true;
                }
            }
            if (aGrowFront.empty())
                break;
            const GrowPoint pt = aGrowFront[chosen];
            // 8.2
            int ws, bs;
            if (firstPick) {
                ws = w;
                bs = B;
                P0 = pt.priority;
                firstPick = false;
            } else if (P0 == 0) {
                ws = wMin;
                bs = BMin;
            } else {
                // Patch and gap sizes scale with priority relative to the first pick, truncated
                // and floored. Example: w = 15, B = 4, P0 = 20, priority 10 give ws = 7 and bs =
                // 2, which is raised to BMin = 3.
                ws = static_cast<int>(w * pt.priority / P0);
                bs = static_cast<int>(B * pt.priority / P0);
                if (ws < wMin)
                    ws = wMin;
                if (bs < BMin)
                    bs = BMin;
            }
            // 8.3
            const int step = std::max(static_cast<int>(ws * 0.03125 + 0.5), 1);
            // 8.4
            int validCount;
            Gather(targetPatch, false, pt.x, pt.y, ws, win, validCount, step);
            // 8.5
            double best = 3000000.0;
            bool found = false;
            // 8.6
            int cx = pt.x, cy = pt.y;
            // Later passes centre the search on the nearest first-pass seed, by Manhattan
            // distance, rather than on the picked point.
            if (!firstPass) {
                int minD = 30000;
                for (const Point& s : aFrontSeeds) {
                    const int d = std::abs(s.x - pt.x) + std::abs(s.y - pt.y);
                    if (d < minD) {
                        minD = d;
                        cx = s.x;
                        cy = s.y;
                    }
                }
            }
            // 8.7
            const int R = bs + ws;
            // The four bands cover the square of radius R but skip candidates with both |dx| < bs
            // and |dy| < bs. The edge rows at ±bs are tried twice, which has no effect.
            for (int x = cx - R; x <= cx + R; ++x)
                for (int y = cy - R; y <= cy - bs; ++y)
                    TryCandidatePatch(found, best, x, y, ws, validCount, win, step);
            for (int x = cx - R; x <= cx + R; ++x)
                for (int y = cy + bs; y <= cy + R; ++y)
                    TryCandidatePatch(found, best, x, y, ws, validCount, win, step);
            for (int y = cy - bs; y <= cy + bs; ++y)
                for (int x = cx - R; x <= cx - bs; ++x)
                    TryCandidatePatch(found, best, x, y, ws, validCount, win, step);
            for (int y = cy - bs; y <= cy + bs; ++y)
                for (int x = cx + bs; x <= cx + R; ++x)
                    TryCandidatePatch(found, best, x, y, ws, validCount, win, step);
            // 8.8
            if (found) {
                if (!ApplyBestPatch(pt.x, pt.y, ws, win, blendKnown, step))
                    ++failures;
            } else {
                ++failures;
            }
            // 8.9
            aGrowFront.erase(aGrowFront.begin() + chosen);
        }
        ++pass;
        firstPass = false;
        // Stops after 101 passes or after a pass that changed nothing. Otherwise the box shrinks
        // to the remaining gaps.
        if (pass > 100 || failures == N0)
            break;
        int nMinX = INT_MAX, nMaxX = INT_MIN, nMinY = INT_MAX, nMaxY = INT_MIN;
        for (int v = minY; v <= maxY; ++v)
            for (int u = minX; u <= maxX; ++u)
                if (win.M(u, v) == 127) {
                    nMinX = std::min(nMinX, u);
                    nMaxX = std::max(nMaxX, u);
                    nMinY = std::min(nMinY, v);
                    nMaxY = std::max(nMaxY, v);
                }
        // No 127 left in the box means every gap was filled.
        if (nMinX == INT_MAX) {
            success = true;
            break;
        }
        minX = nMinX;
        maxX = nMaxX;
        minY = nMinY;
        maxY = nMaxY;
    }
    aGrowFront.clear();
    aFrontSeeds.clear();
    // 10. Write-back.
    for (int v = 0; v < win.H; ++v)
        for (int u = 0; u < win.W; ++u) {
            const int ix = originX + u, iy = originY + v;
            if (ix < 0 || ix >= width || iy < 0 || iy >= height)
                continue;
            const int m = win.M(u, v);
            SetMaskValue(mask, ix, iy, m);
            // Pixels are written back only where the mask is nonzero, so cells outside the
            // original mask area keep their target values.
            if (m != 0) {
                int c[4] = {0, 0, 0, 0};
                for (int k = 0; k < channels; ++k)
                    c[k] = win.P(u, v, k);
                SetPixelValues(target, ix, iy, c[0], c[1], c[2], c[3], channels);
            }
        }
    // Gaps that the passes left open are filled first by the blurring filler and then by the extra
    // rings, both limited to the last box of gaps.
    if (!success) {
        FillGapsBlur(originX + minX, originX + maxX, originY + minY, originY + maxY, width, height, channels, target,
                     mask);
        BlurFromEveryKnownPixel(originX + minX, originX + maxX, originY + minY, originY + maxY, channels, target, mask);
    }
    Normalize(x0, x1, y0, y1, mask);
}
