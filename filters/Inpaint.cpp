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
#include <bit>
#include <climits>
#include <iterator>
#include <cmath>
#include <cstring>
#include <memory>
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

} // namespace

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

void ComputeFrontPriority(GrowPoint& point, const uint8_t* pixels, const uint8_t* mask, int W, int H, int channels,
                          bool cmyk)
{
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
                const int value =
                    m(u, v) < kMaskKnownThreshold ? centre[k] : pixels[(static_cast<size_t>(v) * W + u) * channels + k];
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

void GatherTargetPatch(int x, int y, int side, const uint8_t* pixels, const uint8_t* mask, int channels, int W, int H,
                       int& validCount, int step)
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
// valid) and a byte mask of the valid samples' channel bytes, each row padded to 16 bytes,
// and the valid samples as bits.
constexpr int kMaxGrid = 47;                                // samples per grid row (side 47, step 1)
constexpr int kMaxRowBytes = (kMaxGrid * 4 + 15) / 16 * 16; // 192
static_assert(kMaxGrid + 7 <= 64, "a grid row's flags and their bit offset fit one 64-bit word");
static_assert(std::endian::native == std::endian::little, "flag bytes are read as one 64-bit word");

struct PackedTarget
{
    alignas(16) uint8_t values[kMaxGrid][kMaxRowBytes];
    alignas(16) uint8_t valid[kMaxGrid][kMaxRowBytes];
    uint64_t validBits[kMaxGrid];
    int rows[kMaxGrid]; // grid rows that hold a valid sample
    int rowCount = 0;
    int rowBytes = 0;
};

// The part of the window that the candidates of one pick cover, split by column phase: plane
// p holds the region's columns p, p + step, p + 2 step ..., so that the grid samples of any
// candidate lie side by side in one plane row. bad has bit q of a plane row set where the
// mask of plane column q is not 255.
struct SearchRegion
{
    int left = 0;
    int top = 0;
    int rows = 0;
    int planeCols = 0;
    size_t pixelStride = 0;
    size_t flagStride = 0;       // bytes
    std::vector<uint8_t> pixels; // step planes of rows x pixelStride
    std::vector<uint8_t> bad;    // step planes of rows x flagStride
};

struct ChunkResult
{
    bool found;
    int64_t sum;
    int x;
    int y;
};

// Where the kernel reads candidates: a search region's planes, or the window itself when the
// grid step is 1 (the window's rows hold the samples side by side already).
struct SearchView
{
    const uint8_t* pixels = nullptr;
    const uint8_t* bad = nullptr;
    size_t pixelStride = 0; // bytes per row
    size_t flagStride = 0;
    size_t pixelPlane = 0; // bytes per column phase
    size_t flagPlane = 0;
    int left = 0;
    int top = 0;
};

// The window's "not known" flags, one bit per window pixel. During the passes a mask value
// changes only from gap to in-painted, neither of them known, so the flags are built once
// per call and serve every pick. mask is the buffer they describe (null outside the passes).
struct WindowFlags
{
    const uint8_t* mask = nullptr;
    const uint8_t* pixels = nullptr;
    size_t pixelStride = 0;
    size_t stride = 0;
    std::vector<uint8_t> bad;
};

PackedTarget g_packedTarget;
SearchRegion g_searchRegion;
SearchView g_searchView;
WindowFlags g_windowFlags;
std::vector<FrontPoint> g_aCandidates;
std::vector<ChunkResult> g_aChunkResults;
// Candidates per parallel work item: small enough to balance, large enough that the early
// exit finds a good bound within the chunk.
constexpr int kCandidatesPerChunk = 96;
// Bytes compared (candidates x target rows x row bytes) from which a search is shared out
// among threads.
constexpr long long kParallelSearchWork = 1 << 20;

void PackTarget(int side, int channels, int step)
{
    PackedTarget& t = g_packedTarget;
    const int grid = (side + step - 1) / step;
    t.rowBytes = (grid * channels + 15) / 16 * 16;
    t.rowCount = 0;
    for (int g = 0; g < grid; ++g) {
        const int j = g * step;
        std::memset(t.values[g], 0, t.rowBytes);
        std::memset(t.valid[g], 0, t.rowBytes);
        t.validBits[g] = 0;
        bool any = false;
        for (int q = 0; q < grid; ++q) {
            const int i = q * step;
            if (g_targetPatch.plane[0][j][i] == 0)
                continue;
            any = true;
            t.validBits[g] |= uint64_t{1} << q;
            for (int k = 0; k < channels; ++k) {
                t.values[g][q * channels + k] = static_cast<uint8_t>(g_targetPatch.plane[1 + k][j][i]);
                t.valid[g][q * channels + k] = 0xFF;
            }
        }
        if (any)
            t.rows[t.rowCount++] = g;
    }
}

void BuildSearchRegion(int left, int top, int size, int step, int channels, const uint8_t* pixels, const uint8_t* mask,
                       int W)
{
    SearchRegion& r = g_searchRegion;
    r.left = left;
    r.top = top;
    r.rows = size;
    r.planeCols = (size + step - 1) / step;
    // The padding lets the kernel read whole 16-byte blocks past a candidate's last sample.
    r.pixelStride = static_cast<size_t>(r.planeCols) * channels + 16;
    r.flagStride = static_cast<size_t>(r.planeCols) / 8 + 16;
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
            const size_t windowRow = static_cast<size_t>(top + row) * W + left;
            if (step == 1) {
                std::memcpy(outPixels, pixels + windowRow * channels, static_cast<size_t>(size) * channels);
            } else {
                int q = 0;
                for (int a = p; a < size; a += step, ++q)
                    for (int k = 0; k < channels; ++k)
                        outPixels[q * channels + k] = pixels[(windowRow + a) * channels + k];
            }
            int q = 0;
            int a = p;
            if (step == 1) {
                // Sixteen flags at a time: one compare and one mask of the sign bits.
                const __m128i known = _mm_set1_epi8(static_cast<char>(kMaskKnown));
                for (; a + 16 <= size; a += 16, q += 16) {
                    const __m128i m = _mm_loadu_si128(reinterpret_cast<const __m128i*>(mask + windowRow + a));
                    const unsigned bits = ~static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(m, known))) & 0xFFFFu;
                    outBad[q >> 3] = static_cast<uint8_t>(bits);
                    outBad[(q >> 3) + 1] = static_cast<uint8_t>(bits >> 8);
                }
            }
            for (; a < size; a += step, ++q)
                if (mask[windowRow + a] != kMaskKnown)
                    outBad[q >> 3] |= static_cast<uint8_t>(1u << (q & 7));
        }
    }
}

// The sum of absolute differences between the packed target and the candidate centred at
// (x, y), over the valid target samples; -1 when the candidate is not known (mask 255) at one
// of them, which rejects it, or when its partial sum reaches limit.
template <int Blocks> int64_t CandidateSum(int x, int y, int side, int channels, int step, int64_t limit)
{
    const PackedTarget& t = g_packedTarget;
    const SearchView& r = g_searchView;
    const int column = x - side / 2 - r.left;
    const int phase = column % step;
    const int first = column / step;
    const int top = y - side / 2 - r.top;
    const uint8_t* pixels = r.pixels + phase * r.pixelPlane + static_cast<size_t>(first) * channels;
    const uint8_t* bad = r.bad + phase * r.flagPlane + (first >> 3);
    const int shift = first & 7;

    __m128i acc = _mm_setzero_si128();
    for (int n = 0; n < t.rowCount; ++n) {
        const int g = t.rows[n];
        const size_t row = static_cast<size_t>(top + g * step);
        uint64_t bits;
        std::memcpy(&bits, bad + row * r.flagStride, sizeof bits);
        if ((bits >> shift) & t.validBits[g])
            return -1;
        acc = AddMaskedSadRow<Blocks>(acc, pixels + row * r.pixelStride, t.values[g], t.valid[g]);
        if (SumLanes(acc) >= limit)
            return -1;
    }
    return SumLanes(acc);
}

using CandidateSumFunction = int64_t (*)(int, int, int, int, int, int64_t);

// The kernel for rows of blocks x 16 bytes (1 to 12): a fixed count lets the compiler unroll.
CandidateSumFunction CandidateSumFor(int blocks)
{
    static constexpr CandidateSumFunction kernels[] = {
        CandidateSum<1>, CandidateSum<2>, CandidateSum<3>, CandidateSum<4>,  CandidateSum<5>,  CandidateSum<6>,
        CandidateSum<7>, CandidateSum<8>, CandidateSum<9>, CandidateSum<10>, CandidateSum<11>, CandidateSum<12>};
    static_assert(std::size(kernels) * 16 == kMaxRowBytes);
    return kernels[blocks - 1];
}

// Tries the candidates of the ring in strip order, each against the smallest sum so far:
// the first smallest sum of the order. False when no candidate was valid.
template <int Blocks>
bool SearchInOrder(int cx, int cy, int side, int margin, int channels, int step, const uint8_t* mask, int W,
                   int64_t& bestSum, int& bestX, int& bestY)
{
    const int reach = margin + side;
    bool any = false;
    auto tryAt = [&](int x, int y) {
        if (mask[static_cast<size_t>(y) * W + x] != kMaskKnown)
            return;
        const int64_t sum = CandidateSum<Blocks>(x, y, side, channels, step, bestSum);
        if (sum < 0)
            return;
        bestSum = sum;
        bestX = x;
        bestY = y;
        any = true;
    };
    for (int x = cx - reach; x <= cx + reach; ++x)
        for (int y = cy - reach; y <= cy - margin; ++y)
            tryAt(x, y);
    for (int x = cx - reach; x <= cx + reach; ++x)
        for (int y = cy + margin; y <= cy + reach; ++y)
            tryAt(x, y);
    for (int y = cy - margin + 1; y <= cy + margin - 1; ++y)
        for (int x = cx - reach; x <= cx - margin; ++x)
            tryAt(x, y);
    for (int y = cy - margin + 1; y <= cy + margin - 1; ++y)
        for (int x = cx + margin; x <= cx + reach; ++x)
            tryAt(x, y);
    return any;
}

using SearchInOrderFunction = bool (*)(int, int, int, int, int, int, const uint8_t*, int, int64_t&, int&, int&);

SearchInOrderFunction SearchInOrderFor(int blocks)
{
    static constexpr SearchInOrderFunction searches[] = {
        SearchInOrder<1>, SearchInOrder<2>, SearchInOrder<3>, SearchInOrder<4>,  SearchInOrder<5>,  SearchInOrder<6>,
        SearchInOrder<7>, SearchInOrder<8>, SearchInOrder<9>, SearchInOrder<10>, SearchInOrder<11>, SearchInOrder<12>};
    static_assert(std::size(searches) * 16 == kMaxRowBytes);
    return searches[blocks - 1];
}

// An accepted candidate is known wherever the target is valid, so the samples valid in both
// are the target's valid samples, and its distance is sum / (count * channels) with the same
// divisor for every candidate.
void AcceptBestSum(bool& found, double& best, int64_t sum, int x, int y, int targetValidCount, int channels)
{
    const double distance = static_cast<double>(sum) / (static_cast<int64_t>(targetValidCount) * channels);
    if (distance < best) {
        best = distance;
        found = true;
        g_nBestPatchX = x;
        g_nBestPatchY = y;
    }
}

// Points the kernel at the window when its flags describe this mask, the step is 1 and the
// reads stay inside;
// otherwise copies the candidates' area into a search region.
void UseSearchView(int cx, int cy, int reach, int side, int step, int channels, const uint8_t* pixels,
                   const uint8_t* mask, int W, int H)
{
    SearchView& view = g_searchView;
    // The kernel reads whole 16-byte blocks, up to 15 bytes past a candidate's last sample:
    // from the window only when the row below the lowest candidate's last row takes them.
    const int lastRow = cy + reach - side / 2 + side - 1;
    if (step == 1 && g_windowFlags.mask == mask && g_windowFlags.pixels == pixels && lastRow <= H - 2 &&
        static_cast<size_t>(W) * channels >= 16) {
        view.pixels = pixels;
        view.bad = g_windowFlags.bad.data();
        view.pixelStride = g_windowFlags.pixelStride;
        view.flagStride = g_windowFlags.stride;
        view.pixelPlane = 0;
        view.flagPlane = 0;
        view.left = 0;
        view.top = 0;
        return;
    }
    BuildSearchRegion(cx - reach - side / 2, cy - reach - side / 2, 2 * reach + side, step, channels, pixels, mask, W);
    const SearchRegion& r = g_searchRegion;
    view.pixels = r.pixels.data();
    view.bad = r.bad.data();
    view.pixelStride = r.pixelStride;
    view.flagStride = r.flagStride;
    view.pixelPlane = r.pixelStride * r.rows;
    view.flagPlane = r.flagStride * r.rows;
    view.left = r.left;
    view.top = r.top;
}

// Sets the window's flags: bit u of row v is set where the mask is not known (255). Rows are
// padded so that the kernel's 64-bit read at any column stays inside.
void BuildWindowFlags(const uint8_t* mask, const uint8_t* pixels, int W, int H, int channels)
{
    WindowFlags& f = g_windowFlags;
    f.stride = static_cast<size_t>(W) / 8 + 16;
    f.bad.assign(f.stride * H, 0);
    f.pixelStride = static_cast<size_t>(W) * channels;
    ParallelFor(0, H, [&](int v) {
        const uint8_t* row = mask + static_cast<size_t>(v) * W;
        uint8_t* out = f.bad.data() + static_cast<size_t>(v) * f.stride;
        for (int u = 0; u < W; ++u)
            if (row[u] != kMaskKnown)
                out[u >> 3] |= static_cast<uint8_t>(1u << (u & 7));
    });
    f.mask = mask;
    f.pixels = pixels;
}

void ReleaseWindowFlags()
{
    g_windowFlags.mask = nullptr;
    g_windowFlags.pixels = nullptr;
}

void AddCandidate(int x, int y, const uint8_t* mask, int W)
{
    // A centre that is not known never makes a valid candidate; skip it before any work.
    if (mask[static_cast<size_t>(y) * W + x] == kMaskKnown)
        g_aCandidates.push_back({x, y});
}

} // namespace

void SearchCandidatePatches(bool& found, double& best, int cx, int cy, int side, int margin, int W, int H, int channels,
                            int targetValidCount, const uint8_t* mask, const uint8_t* pixels, int step)
{
    // Without a valid target sample every candidate's distance is 3000000.0, never below best.
    if (targetValidCount == 0 || best <= 0.0)
        return;
    const int reach = margin + side;

    // The small searches of the later picks cost less than waking the worker threads; they
    // try the candidates one by one, straight from the strips.
    const long long ringPositions = 2LL * (2 * reach + 1) * (side + 1) + 2LL * (2 * margin - 1) * (side + 1);
    const int grid = (side + step - 1) / step;
    const int rowBytes = (grid * channels + 15) / 16 * 16;
    if (ringPositions * grid * rowBytes < kParallelSearchWork) {
        PackTarget(side, channels, step);
        UseSearchView(cx, cy, reach, side, step, channels, pixels, mask, W, H);
        int64_t bestSum = INT64_MAX;
        int bestX = 0;
        int bestY = 0;
        if (!SearchInOrderFor(g_packedTarget.rowBytes / 16)(cx, cy, side, margin, channels, step, mask, W, bestSum,
                                                            bestX, bestY))
            return;
        AcceptBestSum(found, best, bestSum, bestX, bestY, targetValidCount, channels);
        return;
    }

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
    UseSearchView(cx, cy, reach, side, step, channels, pixels, mask, W, H);

    // An accepted candidate is known wherever the target is valid, so the samples valid in
    // both are the target's valid samples, and its distance is sum / (count * channels) with
    // the same divisor for every candidate. Sums and divisor are integers far below 2^53,
    // and two different sums give quotients at least 1 / divisor apart, far more than the
    // rounding of a double near 255: comparing sums is comparing distances.
    //
    // Each chunk of the search order keeps the first of its smallest sums; a chunk abandons a
    // candidate as soon as its partial sum reaches that of its own best, or exceeds the best
    // sum any chunk has found so far: neither can be the first smallest sum of the order.
    const int count = static_cast<int>(g_aCandidates.size());
    const int chunks = (count + kCandidatesPerChunk - 1) / kCandidatesPerChunk;
    g_aChunkResults.assign(chunks, ChunkResult{false, INT64_MAX, 0, 0});
    std::atomic<int64_t> sharedBest{INT64_MAX};
    const CandidateSumFunction candidateSum = CandidateSumFor(g_packedTarget.rowBytes / 16);
    auto searchChunk = [&](int c) {
        ChunkResult& result = g_aChunkResults[c];
        const int end = std::min(count, (c + 1) * kCandidatesPerChunk);
        for (int n = c * kCandidatesPerChunk; n < end; ++n) {
            const int64_t shared = sharedBest.load(std::memory_order_relaxed);
            const int64_t limit = std::min(result.sum, shared == INT64_MAX ? INT64_MAX : shared + 1);
            const int64_t sum = candidateSum(g_aCandidates[n].x, g_aCandidates[n].y, side, channels, step, limit);
            if (sum < 0)
                continue;
            result = {true, sum, g_aCandidates[n].x, g_aCandidates[n].y};
            int64_t seen = shared;
            while (sum < seen && !sharedBest.compare_exchange_weak(seen, sum, std::memory_order_relaxed)) {
            }
        }
    };
    ParallelFor(0, chunks, searchChunk);
    // Chunks in order, a strictly smaller sum only: the first smallest sum of the whole order.
    const ChunkResult* winner = nullptr;
    for (const ChunkResult& result : g_aChunkResults)
        if (result.found && (!winner || result.sum < winner->sum))
            winner = &result;
    if (!winner)
        return;
    AcceptBestSum(found, best, winner->sum, winner->x, winner->y, targetValidCount, channels);
}

namespace {

// Reads the best candidate's patch at every offset, by the candidate rule of validity. At
// most 128 x 128 pixels: less work than waking the worker threads, so it runs on the
// caller's thread.
void FetchBestPatch(int bestX, int bestY, int side, const uint8_t* pixels, const uint8_t* mask, int channels, int W)
{
    const int left = bestX - side / 2;
    const int top = bestY - side / 2;
    for (int j = 0; j < side; ++j) {
        for (int i = 0; i < side; ++i) {
            const size_t at = static_cast<size_t>(top + j) * W + (left + i);
            const bool valid = mask[at] == kMaskKnown;
            g_bestPatch.plane[0][j][i] = valid ? 1 : 0;
            for (int k = 0; k < 4; ++k)
                g_bestPatch.plane[1 + k][j][i] = valid && k < channels ? pixels[at * channels + k] : 0;
        }
    }
}

} // namespace

namespace {

// RoundToInt for a value that is not negative, without the library call: the whole part is
// exact below 2^31 and so is the fraction x - whole, the very one modf gives.
inline int RoundNonNegative(double x)
{
    const int whole = static_cast<int>(x);
    return whole + (x - whole >= 0.5 ? 1 : 0);
}

} // namespace

bool ApplyBestPatch(int x, int y, int side, uint8_t* pixels, uint8_t* mask, int channels, int W, int H, bool blendKnown,
                    int step)
{
    const double k = 4.0 / (side * side);
    // The search keeps only the best centre, so the patch is read here at every offset; the
    // window has not changed since the search.
    FetchBestPatch(g_nBestPatchX, g_nBestPatchY, side, pixels, mask, channels, W);

    // Like the fetch, the paste of one patch is too small to share out among threads.
    bool changed = false;
    for (int j = 0; j < side; ++j) {
        const int r = y - side / 2 + j;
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
                changed = true;
            } else if (m == kMaskInpainted || (m == kMaskKnown && blendKnown)) {
                const double l = ((c - x) * (c - x) + (r - y) * (r - y)) * k;
                if (l < 1.0) {
                    for (int ch = 0; ch < channels; ++ch)
                        pixel[ch] = static_cast<uint8_t>(
                            RoundNonNegative(l * pixel[ch] + (1 - l) * g_bestPatch.plane[1 + ch][j][i]));
                }
            }
        }
    }
    return changed;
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
                        if (row[x] > kMaskKnownThreshold && row[x] < kMaskKnown)
                            row[x] = kMaskKnown;
                });
}

void CSeedGrid::Build(int W, int H)
{
    m_nColumns = W / kCell + 1;
    m_nRows = H / kCell + 1;
    m_aCellStart.assign(static_cast<size_t>(m_nColumns) * m_nRows + 1, 0);
    for (const FrontPoint& seed : g_aFrontSeeds)
        ++m_aCellStart[CellOf(seed.x, seed.y) + 1];
    for (size_t c = 1; c < m_aCellStart.size(); ++c)
        m_aCellStart[c] += m_aCellStart[c - 1];
    m_aSeeds.resize(g_aFrontSeeds.size());
    std::vector<int> fill(m_aCellStart.begin(), m_aCellStart.end() - 1);
    // Within a cell the seeds keep their order.
    for (int i = 0; i < static_cast<int>(g_aFrontSeeds.size()); ++i)
        m_aSeeds[fill[CellOf(g_aFrontSeeds[i].x, g_aFrontSeeds[i].y)]++] = i;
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

namespace {

struct Window
{
    int originX = 0;
    int originY = 0;
    int W = 0;
    int H = 0;
    int channels = 1;
    // Every byte is written by the extraction before it is read.
    std::unique_ptr<uint8_t[]> mask;
    std::unique_ptr<uint8_t[]> pixels;
};

// The gap box, in window coordinates once the window exists.
struct GapBox
{
    int minX;
    int maxX;
    int minY;
    int maxY;
};

// The window's view of the image: the part of the bitmaps that lies inside the image size the
// caller gave. Target, source and mask have the same size and bits per pixel.
struct ImageRows
{
    CPixelAccess target;
    CPixelAccess mask;
    int width; // of the image, limited to the bitmaps
    int height;
};

void InpaintExtractRow(Window& window, int v, const ImageRows& image)
{
    const int channels = window.channels;
    const int iy = window.originY + v;
    uint8_t* maskRow = window.mask.get() + static_cast<size_t>(v) * window.W;
    uint8_t* pixelRow = window.pixels.get() + static_cast<size_t>(v) * window.W * channels;
    std::memset(maskRow, 0, window.W);
    std::memset(pixelRow, 0, static_cast<size_t>(window.W) * channels);
    if (iy < 0 || iy >= image.height)
        return;
    const uint8_t* imageMask = image.mask.Line(iy);
    const uint8_t* imagePixels = image.target.Line(iy);
    const int first = std::max(0, -window.originX);
    const int last = std::min(window.W, image.width - window.originX);
    for (int u = first; u < last; ++u) {
        const int ix = window.originX + u;
        const uint8_t m = imageMask[ix];
        maskRow[u] = m;
        if (m != 0)
            std::memcpy(pixelRow + static_cast<size_t>(u) * channels, imagePixels + static_cast<size_t>(ix) * channels,
                        channels);
    }
}

void InpaintWriteBack(const Window& window, const ImageRows& image)
{
    const int channels = window.channels;
    const int first = std::max(0, -window.originX);
    const int last = std::min(window.W, image.width - window.originX);
    for (int v = std::max(0, -window.originY); v < std::min(window.H, image.height - window.originY); ++v) {
        const int iy = window.originY + v;
        uint8_t* imageMask = image.mask.Line(iy);
        uint8_t* imagePixels = image.target.Line(iy);
        const uint8_t* maskRow = window.mask.get() + static_cast<size_t>(v) * window.W;
        const uint8_t* pixelRow = window.pixels.get() + static_cast<size_t>(v) * window.W * channels;
        for (int u = first; u < last; ++u) {
            const int ix = window.originX + u;
            imageMask[ix] = maskRow[u];
            if (maskRow[u] != 0)
                std::memcpy(imagePixels + static_cast<size_t>(ix) * channels,
                            pixelRow + static_cast<size_t>(u) * channels, channels);
        }
    }
}

// counts[u - first] = how many of above[u], row[u], below[u] are gaps, for u = first to last.
void SumGapColumns(const uint8_t* above, const uint8_t* row, const uint8_t* below, int first, int last, uint8_t* counts)
{
    const __m128i gap = _mm_set1_epi8(static_cast<char>(kMaskGap));
    int u = first;
    for (; u + 15 <= last; u += 16) {
        auto isGap = [&](const uint8_t* line) {
            return _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(line + u)), gap);
        };
        // Each compare gives -1 for a gap; the negated sum is the count.
        const __m128i sum = _mm_add_epi8(_mm_add_epi8(isGap(above), isGap(row)), isGap(below));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(counts + (u - first)), _mm_sub_epi8(_mm_setzero_si128(), sum));
    }
    for (; u <= last; ++u)
        counts[u - first] =
            static_cast<uint8_t>((above[u] == kMaskGap) + (row[u] == kMaskGap) + (below[u] == kMaskGap));
}

// The first and the last column from..to of a mask row that holds a gap, or -1.
int FirstGap(const uint8_t* row, int from, int to)
{
    const __m128i gap = _mm_set1_epi8(static_cast<char>(kMaskGap));
    int u = from;
    for (; u + 15 <= to; u += 16) {
        const unsigned bits = static_cast<unsigned>(
            _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(row + u)), gap)));
        if (bits != 0)
            return u + std::countr_zero(bits);
    }
    for (; u <= to; ++u)
        if (row[u] == kMaskGap)
            return u;
    return -1;
}

int LastGap(const uint8_t* row, int from, int to)
{
    const __m128i gap = _mm_set1_epi8(static_cast<char>(kMaskGap));
    int u = to;
    for (; u - 15 >= from; u -= 16) {
        const unsigned bits = static_cast<unsigned>(
            _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(row + u - 15)), gap)));
        if (bits != 0)
            return u - 15 + 31 - std::countl_zero(bits);
    }
    for (; u >= from; --u)
        if (row[u] == kMaskGap)
            return u;
    return -1;
}

int CountGapNeighbours(const uint8_t* mask, int W, int u, int v)
{
    int count = 0;
    for (int n = 0; n < 8; ++n)
        if (mask[static_cast<size_t>(v + g_nNeighbourDy[n]) * W + (u + g_nNeighbourDx[n])] == kMaskGap)
            ++count;
    return count;
}

constexpr int kPrefetchAhead = 8;

// Asks for the window rows that a pick at the point with this side and margin reads first:
// its patch and the ring around it, in mask, pixels and the search flags.
void PrefetchPickArea(const GrowPoint& point, int side, int margin, const uint8_t* mask, const uint8_t* pixels, int W,
                      int H, int channels)
{
    const int reach = side + margin + side / 2;
    const int left = std::max(point.x - reach, 0);
    const int right = std::min(point.x + reach, W - 1);
    const int top = std::max(point.y - reach, 0);
    const int bottom = std::min(point.y + reach, H - 1);
    const bool flags = g_windowFlags.mask == mask;
    for (int v = top; v <= bottom; ++v) {
        const uint8_t* maskRow = mask + static_cast<size_t>(v) * W;
        for (int u = left; u <= right + 63; u += 64)
            __builtin_prefetch(maskRow + std::min(u, right));
        const uint8_t* pixelRow = pixels + static_cast<size_t>(v) * W * channels;
        for (int b = left * channels; b <= right * channels + 63; b += 64)
            __builtin_prefetch(pixelRow + std::min(b, right * channels));
        if (flags)
            __builtin_prefetch(g_windowFlags.bad.data() + static_cast<size_t>(v) * g_windowFlags.stride + left / 8);
    }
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
    uint8_t* mask = window.mask.get();
    uint8_t* pixels = window.pixels.get();
    std::vector<int> order;
    std::vector<uint8_t> columnGaps;
    CSeedGrid seeds;
    BuildWindowFlags(mask, pixels, W, H, channels);
    struct Release
    {
        ~Release() { ReleaseWindowFlags(); }
    } release;

    int pass = 0;
    bool firstPass = true;
    for (;;) {
        // Gap neighbours are counted from column sums of gap flags over three rows.
        const int firstColumn = box.minX - 2;
        columnGaps.resize(box.maxX - box.minX + 5);
        for (int v = box.minY - 1; v <= box.maxY + 1; ++v) {
            const uint8_t* above = mask + static_cast<size_t>(v - 1) * W;
            const uint8_t* row = above + W;
            const uint8_t* below = row + W;
            SumGapColumns(above, row, below, firstColumn, box.maxX + 2, columnGaps.data());
            auto addPoint = [&](int u) {
                const uint8_t* sums = columnGaps.data() + (u - firstColumn);
                GrowPoint point{};
                point.x = u;
                point.y = v;
                point.gapCount = sums[-1] + sums[0] + sums[1]; // the centre itself is no gap
                ComputeFrontPriority(point, pixels, mask, W, H, channels, cmyk);
                g_aGrowFront.push_back(point);
                if (firstPass)
                    g_aFrontSeeds.push_back({u, v});
            };
            // Sixteen columns at a time: known (above 220) with 1 to 6 gap neighbours.
            int u = box.minX - 1;
            const __m128i knownFloor = _mm_set1_epi8(static_cast<char>(kMaskKnownThreshold + 1));
            const __m128i zero = _mm_setzero_si128();
            const __m128i seven = _mm_set1_epi8(7);
            for (; u + 15 <= box.maxX + 1; u += 16) {
                const uint8_t* sums = columnGaps.data() + (u - firstColumn);
                const __m128i gaps =
                    _mm_add_epi8(_mm_add_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(sums - 1)),
                                              _mm_loadu_si128(reinterpret_cast<const __m128i*>(sums))),
                                 _mm_loadu_si128(reinterpret_cast<const __m128i*>(sums + 1)));
                const __m128i m = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + u));
                const __m128i known = _mm_cmpeq_epi8(_mm_max_epu8(m, knownFloor), m);
                const __m128i front =
                    _mm_and_si128(known, _mm_and_si128(_mm_cmpgt_epi8(gaps, zero), _mm_cmplt_epi8(gaps, seven)));
                for (unsigned bits = static_cast<unsigned>(_mm_movemask_epi8(front)); bits != 0; bits &= bits - 1)
                    addPoint(u + std::countr_zero(bits));
            }
            for (; u <= box.maxX + 1; ++u) {
                if (row[u] <= kMaskKnownThreshold)
                    continue;
                const uint8_t* sums = columnGaps.data() + (u - firstColumn);
                const int gaps = sums[-1] + sums[0] + sums[1];
                if (gaps >= 1 && gaps <= 6)
                    addPoint(u);
            }
        }

        const size_t n0 = g_aGrowFront.size();
        size_t failures = 0;
        bool firstPick = true;
        double p0 = 0.0;
        // Priorities do not change during a pass, and an entry that has lost its last gap
        // neighbour never gains one again (gaps only become in-painted). So the order of the
        // picks is known up front: the highest priority first, the later entry first among
        // equals, and entries without a positive priority in front order after all others.
        // Each pick takes the first entry of that order that still touches a gap; the entries
        // passed over are those the front drops as having no gap neighbour.
        const int frontSize = static_cast<int>(n0);
        order.resize(frontSize);
        for (int i = 0; i < frontSize; ++i)
            order[i] = i;
        std::sort(order.begin(), order.end(), [](int a, int b) {
            const double pa = g_aGrowFront[a].priority;
            const double pb = g_aGrowFront[b].priority;
            const bool positiveA = pa > 0.0;
            const bool positiveB = pb > 0.0;
            if (positiveA != positiveB)
                return positiveA;
            if (!positiveA)
                return a < b;
            if (pa != pb)
                return pa > pb;
            return a > b;
        });
        int cursor = 0;
        for (;;) {
            while (cursor < frontSize) {
                // The entries lie scattered over the window: ask for the mask around an entry
                // a little ahead while this one is tested.
                if (cursor + kPrefetchAhead < frontSize) {
                    const GrowPoint& ahead = g_aGrowFront[order[cursor + kPrefetchAhead]];
                    const uint8_t* at = mask + static_cast<size_t>(ahead.y) * W + ahead.x;
                    __builtin_prefetch(at - W);
                    __builtin_prefetch(at);
                    __builtin_prefetch(at + W);
                }
                if (CountGapNeighbours(mask, W, g_aGrowFront[order[cursor]].x, g_aGrowFront[order[cursor]].y) != 0)
                    break;
                ++failures;
                ++cursor;
            }
            if (cursor == frontSize)
                break;
            const GrowPoint point = g_aGrowFront[order[cursor++]];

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
            // The next entry of the order is most often the next pick, with a side no larger
            // than this one: its patch and ring arrive in the cache during this pick's search.
            if (cursor < frontSize)
                PrefetchPickArea(g_aGrowFront[order[cursor]], side, margin, mask, pixels, W, H, channels);

            int validCount = 0;
            GatherTargetPatch(point.x, point.y, side, pixels, mask, channels, W, H, validCount, step);

            double best = kNoDistance;
            bool found = false;
            int cx = point.x;
            int cy = point.y;
            if (!firstPass) {
                if (!seeds.Built())
                    seeds.Build(W, H);
                const int nearest = seeds.Nearest(point.x, point.y);
                if (nearest >= 0) {
                    cx = g_aFrontSeeds[nearest].x;
                    cy = g_aFrontSeeds[nearest].y;
                }
            }
            SearchCandidatePatches(found, best, cx, cy, side, margin, W, H, channels, validCount, mask, pixels, step);
            if (!found || !ApplyBestPatch(point.x, point.y, side, pixels, mask, channels, W, H, blendKnown, step))
                ++failures;
        }
        g_aGrowFront.clear();

        ++pass;
        firstPass = false;
        if (pass > kMaxPasses || failures == n0)
            return PassEnd::FallBack;
        GapBox next{INT_MAX, INT_MIN, INT_MAX, INT_MIN};
        for (int v = box.minY; v <= box.maxY; ++v) {
            const uint8_t* row = mask + static_cast<size_t>(v) * W;
            const int first = FirstGap(row, box.minX, box.maxX);
            if (first < 0)
                continue;
            next.minX = std::min(next.minX, first);
            next.maxX = std::max(next.maxX, LastGap(row, first, box.maxX));
            next.minY = std::min(next.minY, v);
            next.maxY = v;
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

} // namespace

void InpaintGaps(int patchSize, int margin, int x0, int x1, int y0, int y1, int width, int height, FIBITMAP* target,
                 FIBITMAP* source, FIBITMAP* mask, bool blendKnown)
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
    const int bitmapWidth = static_cast<int>(maskAccess.Width());
    const int bitmapHeight = static_cast<int>(maskAccess.Height());
    if (static_cast<int>(targetAccess.Width()) != bitmapWidth ||
        static_cast<int>(targetAccess.Height()) != bitmapHeight ||
        static_cast<int>(sourceAccess.Width()) != bitmapWidth ||
        static_cast<int>(sourceAccess.Height()) != bitmapHeight)
        return;
    const ImageRows image{targetAccess, maskAccess, std::min(width, bitmapWidth), std::min(height, bitmapHeight)};

    // Box scan: known pixels take the source's colour; gap pixels make the gap box. Positions
    // outside the bitmaps read mask 0 and are left alone. Rows are scanned in parallel and
    // their counts and bounds combined afterwards.
    struct RowScan
    {
        long long gaps;
        long long known;
        int minX;
        int maxX;
    };
    const int scanLeft = std::max(x0, 0);
    const int scanRight = static_cast<int>(std::min<long long>(x1, bitmapWidth - 1));
    const int scanTop = std::max(y0, 0);
    const int scanBottom = static_cast<int>(std::min<long long>(y1, bitmapHeight - 1));
    std::vector<RowScan> rowScans(std::max(0, scanBottom - scanTop + 1));
    ParallelFor(scanTop, scanBottom + 1, [&](int y) {
        RowScan scan{0, 0, INT_MAX, INT_MIN};
        const uint8_t* maskRow = maskAccess.Line(y);
        const uint8_t* sourceRow = sourceAccess.Line(y);
        uint8_t* targetRow = targetAccess.Line(y);
        for (int x = scanLeft; x <= scanRight; ++x) {
            if (maskRow[x] == kMaskKnown) {
                if (source != target)
                    std::memcpy(targetRow + static_cast<size_t>(x) * channels,
                                sourceRow + static_cast<size_t>(x) * channels, channels);
                ++scan.known;
            } else if (maskRow[x] == kMaskGap) {
                ++scan.gaps;
                scan.minX = std::min(scan.minX, x);
                scan.maxX = std::max(scan.maxX, x);
            }
        }
        rowScans[y - scanTop] = scan;
    });
    long long gaps = 0;
    long long known = 0;
    GapBox box{INT_MAX, INT_MIN, INT_MAX, INT_MIN};
    for (int y = scanTop; y <= scanBottom; ++y) {
        const RowScan& scan = rowScans[y - scanTop];
        gaps += scan.gaps;
        known += scan.known;
        if (scan.gaps > 0) {
            box.minX = std::min(box.minX, scan.minX);
            box.maxX = std::max(box.maxX, scan.maxX);
            box.minY = std::min(box.minY, y);
            box.maxY = y;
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
                window.mask.reset(new uint8_t[static_cast<size_t>(window.W) * window.H]);
                window.pixels.reset(new uint8_t[static_cast<size_t>(window.W) * window.H * channels]);
                haveWindow = true;
            } catch (const std::bad_alloc&) {
                // Too large a window for this machine: the blurring filler still closes the gaps.
                window.mask.reset();
                window.pixels.reset();
            }
            if (haveWindow) {
                ParallelFor(0, window.H, [&](int v) { InpaintExtractRow(window, v, image); });
                GapBox inWindow{box.minX - window.originX, box.maxX - window.originX, box.minY - window.originY,
                                box.maxY - window.originY};
                const PassEnd end = RunPasses(window, inWindow, sizes, cmyk, blendKnown);
                g_aGrowFront.clear();
                g_aFrontSeeds.clear();
                InpaintWriteBack(window, image);
                window.mask.reset();
                window.pixels.reset();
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
