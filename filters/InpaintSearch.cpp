// The patch search and the paste of one in-painting pick.
//
// The result is fixed to the byte by the order in which candidates are tried and by
// strict-less acceptance. The search below evaluates candidates with integer sums of absolute
// differences, in parallel chunks when the ring is large, but reduces them so that it makes
// exactly the choice of trying them one by one in ring order.
#include "filters/InpaintSearch.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <climits>
#include <cstring>
#include <iterator>

#include "common/Vocabulary.h"
#include "filters/InpaintKernel.h"
#include "platform/Parallel.h"

using namespace inpaint_kernel;

namespace {

using PackedTarget = CPatchSearch::PackedTarget;
using SearchView = CPatchSearch::SearchView;
using ChunkResult = CPatchSearch::ChunkResult;

static_assert(CPatchSearch::kMaxGrid + 7 <= 64, "a grid row's flags and their bit offset fit one 64-bit word");
static_assert(std::endian::native == std::endian::little, "flag bytes are read as one 64-bit word");

// Candidates per parallel work item: small enough to balance, large enough that the early exit
// finds a good bound within the chunk.
constexpr int kCandidatesPerChunk = 96;

// The sum of absolute differences between the packed target and the candidate centred at
// (x, y), over the valid target samples; -1 when the candidate is not known (mask 255) at one
// of them, which rejects it, or when its partial sum reaches limit.
template <int Blocks>
int64_t CandidateSum(const PackedTarget& t, const SearchView& r, int x, int y, int side, int channels, int step,
                     int64_t limit)
{
    const int column = x - side / 2 - r.left;
    const int phase = column % step;
    const int first = column / step;
    const int top = y - side / 2 - r.top;
    const uint8_t* pixels = r.pixels + phase * r.pixelPlane + static_cast<size_t>(first) * channels;
    const uint8_t* bad = r.bad + phase * r.flagPlane + (first >> 3);
    const int shift = first & 7;

    SadSum sum;
    for (int n = 0; n < t.rowCount; ++n) {
        const int g = t.rows[n];
        const size_t row = static_cast<size_t>(top) + static_cast<size_t>(g) * step;
        uint64_t bits;
        std::memcpy(&bits, bad + row * r.flagStride, sizeof bits);
        if ((bits >> shift) & t.validBits[g])
            return -1;
        sum = AddMaskedSadRow<Blocks>(sum, pixels + row * r.pixelStride, t.values[g], t.valid[g]);
        if (Total(sum) >= limit)
            return -1;
    }
    return Total(sum);
}

using CandidateSumFunction = int64_t (*)(const PackedTarget&, const SearchView&, int, int, int, int, int, int64_t);

// The kernel for rows of blocks x 16 bytes (1 to 12): a fixed count lets the compiler unroll.
CandidateSumFunction CandidateSumFor(int blocks)
{
    static constexpr CandidateSumFunction kernels[] = {
        CandidateSum<1>, CandidateSum<2>, CandidateSum<3>, CandidateSum<4>,  CandidateSum<5>,  CandidateSum<6>,
        CandidateSum<7>, CandidateSum<8>, CandidateSum<9>, CandidateSum<10>, CandidateSum<11>, CandidateSum<12>};
    static_assert(std::size(kernels) * 16 == CPatchSearch::kMaxRowBytes);
    return kernels[blocks - 1];
}

// Tries the candidates of the ring in ring order, each against the smallest sum so far: the
// first smallest sum of the order. False when no candidate was valid.
template <int Blocks>
bool SearchInOrder(const PackedTarget& t, const SearchView& view, const InpaintWindow& window, int cx, int cy, int side,
                   int margin, int step, int64_t& bestSum, int& bestX, int& bestY)
{
    bool any = false;
    ForEachRingPosition(cx, cy, side, margin, [&](int x, int y) {
        if (window.mask[static_cast<size_t>(y) * window.W + x] != MASK_KNOWN)
            return;
        const int64_t sum = CandidateSum<Blocks>(t, view, x, y, side, window.channels, step, bestSum);
        if (sum < 0)
            return;
        bestSum = sum;
        bestX = x;
        bestY = y;
        any = true;
    });
    return any;
}

using SearchInOrderFunction = bool (*)(const PackedTarget&, const SearchView&, const InpaintWindow&, int, int, int, int,
                                       int, int64_t&, int&, int&);

SearchInOrderFunction SearchInOrderFor(int blocks)
{
    static constexpr SearchInOrderFunction searches[] = {
        SearchInOrder<1>, SearchInOrder<2>, SearchInOrder<3>, SearchInOrder<4>,  SearchInOrder<5>,  SearchInOrder<6>,
        SearchInOrder<7>, SearchInOrder<8>, SearchInOrder<9>, SearchInOrder<10>, SearchInOrder<11>, SearchInOrder<12>};
    static_assert(std::size(searches) * 16 == CPatchSearch::kMaxRowBytes);
    return searches[blocks - 1];
}

// RoundToInt for a value that is not negative, without the library call: the whole part is
// exact below 2^31 and so is the fraction x - whole, the very one modf gives.
inline int RoundNonNegative(double x)
{
    const int whole = static_cast<int>(x);
    return whole + (x - whole >= 0.5 ? 1 : 0);
}

} // namespace

void InpaintWindowFlags::Build(const InpaintWindow& window)
{
    stride = static_cast<size_t>(window.W) / 8 + 16;
    bad.assign(stride * window.H, 0);
    ParallelFor(0, window.H, [&](int v) {
        const uint8_t* row = window.mask + static_cast<size_t>(v) * window.W;
        uint8_t* out = bad.data() + static_cast<size_t>(v) * stride;
        for (int u = 0; u < window.W; ++u)
            if (row[u] != MASK_KNOWN)
                out[u >> 3] |= static_cast<uint8_t>(1u << (u & 7));
    });
}

long long CPatchSearch::SearchWork(int side, int margin, int step, int channels)
{
    const int reach = margin + side;
    const long long ringPositions = 2LL * (2 * reach + 1) * (side + 1) + 2LL * (2 * margin - 1) * (side + 1);
    const int grid = (side + step - 1) / step;
    const int rowBytes = (grid * channels + 15) / 16 * 16;
    return ringPositions * grid * rowBytes;
}

bool CPatchSearch::IsLargeSearch(int side, int margin, int step, int channels)
{
    // The work from which a search is shared out among threads.
    constexpr long long kParallelSearchWork = 1 << 20;
    return SearchWork(side, margin, step, channels) >= kParallelSearchWork;
}

int CPatchSearch::GatherTargetPatch(const InpaintWindow& window, int x, int y, int side, int step)
{
    PackedTarget& t = m_target;
    const int channels = window.channels;
    const int grid = (side + step - 1) / step;
    t.rowBytes = (grid * channels + 15) / 16 * 16;
    t.rowCount = 0;
    t.validCount = 0;
    const int left = x - side / 2;
    const int top = y - side / 2;
    for (int g = 0; g < grid; ++g) {
        const size_t row = static_cast<size_t>(top + g * step) * window.W;
        std::memset(t.values[g], 0, t.rowBytes);
        std::memset(t.valid[g], 0, t.rowBytes);
        t.validBits[g] = 0;
        bool any = false;
        for (int q = 0; q < grid; ++q) {
            const size_t at = row + left + q * step;
            if (window.mask[at] <= MASK_KNOWN_THRESHOLD)
                continue;
            any = true;
            ++t.validCount;
            t.validBits[g] |= uint64_t{1} << q;
            for (int k = 0; k < channels; ++k) {
                t.values[g][q * channels + k] = window.pixels[at * channels + k];
                t.valid[g][q * channels + k] = 0xFF;
            }
        }
        if (any)
            t.rows[t.rowCount++] = g;
    }
    return t.validCount;
}

void CPatchSearch::BuildSearchRegion(const InpaintWindow& window, int left, int top, int size, int step)
{
    const int channels = window.channels;
    SearchRegion& r = m_region;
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
            const size_t windowRow = static_cast<size_t>(top + row) * window.W + left;
            const uint8_t* mask = window.mask + windowRow;
            if (step == 1) {
                std::memcpy(outPixels, window.pixels + windowRow * channels, static_cast<size_t>(size) * channels);
            } else {
                int q = 0;
                for (int a = p; a < size; a += step, ++q)
                    for (int k = 0; k < channels; ++k)
                        outPixels[q * channels + k] = window.pixels[(windowRow + a) * channels + k];
            }
            int q = 0;
            int a = p;
            if (step == 1) {
                for (; a + 16 <= size; a += 16, q += 16) {
                    const unsigned bits = DifferBits16(mask + a, MASK_KNOWN);
                    outBad[q >> 3] = static_cast<uint8_t>(bits);
                    outBad[(q >> 3) + 1] = static_cast<uint8_t>(bits >> 8);
                }
            }
            for (; a < size; a += step, ++q)
                if (mask[a] != MASK_KNOWN)
                    outBad[q >> 3] |= static_cast<uint8_t>(1u << (q & 7));
        }
    }
}

// Points the kernel at the window when the flags are there, the step is 1 and the reads stay
// inside; otherwise copies the candidates' area into a search region.
void CPatchSearch::UseSearchView(const InpaintWindow& window, const InpaintWindowFlags* flags, int cx, int cy,
                                 int reach, int side, int step)
{
    SearchView& view = m_view;
    // The kernel reads whole 16-byte blocks, up to 15 bytes past a candidate's last sample:
    // from the window only when the row below the lowest candidate's last row takes them.
    const int lastRow = cy + reach - side / 2 + side - 1;
    if (step == 1 && flags && lastRow <= window.H - 2 && static_cast<size_t>(window.W) * window.channels >= 16) {
        view.pixels = window.pixels;
        view.bad = flags->bad.data();
        view.pixelStride = static_cast<size_t>(window.W) * window.channels;
        view.flagStride = flags->stride;
        view.pixelPlane = 0;
        view.flagPlane = 0;
        view.left = 0;
        view.top = 0;
        return;
    }
    BuildSearchRegion(window, cx - reach - side / 2, cy - reach - side / 2, 2 * reach + side, step);
    const SearchRegion& r = m_region;
    view.pixels = r.pixels.data();
    view.bad = r.bad.data();
    view.pixelStride = r.pixelStride;
    view.flagStride = r.flagStride;
    view.pixelPlane = r.pixelStride * r.rows;
    view.flagPlane = r.flagStride * r.rows;
    view.left = r.left;
    view.top = r.top;
}

bool CPatchSearch::SearchCandidatePatches(const InpaintWindow& window, const InpaintWindowFlags* flags, int cx, int cy,
                                          int side, int margin, int step, bool shareOut)
{
    // Without a valid target sample every candidate's distance is 3000000.0, never below the
    // starting best.
    if (m_target.validCount == 0)
        return false;
    const int reach = margin + side;
    const int channels = window.channels;
    // An accepted candidate is known wherever the target is valid, so the samples valid in
    // both are the target's valid samples, and its distance is sum / (count * channels) with
    // the same divisor for every candidate. Sums and divisor are integers far below 2^53, and
    // two different sums give quotients at least 1 / divisor apart, far more than the rounding
    // of a double near 255: comparing sums is comparing distances. The largest distance is 255,
    // far below the starting best, so the first valid candidate is always accepted.

    // The small searches of the later picks cost less than waking the worker threads; they try
    // the candidates one by one, straight from the strips.
    if (!shareOut || !IsLargeSearch(side, margin, step, channels)) {
        UseSearchView(window, flags, cx, cy, reach, side, step);
        int64_t bestSum = INT64_MAX;
        return SearchInOrderFor(m_target.rowBytes / 16)(m_target, m_view, window, cx, cy, side, margin, step, bestSum,
                                                        m_nBestX, m_nBestY);
    }

    // A centre that is not known never makes a valid candidate; it is left out before any work.
    m_aCandidates.clear();
    ForEachRingPosition(cx, cy, side, margin, [&](int x, int y) {
        if (window.mask[static_cast<size_t>(y) * window.W + x] == MASK_KNOWN)
            m_aCandidates.push_back({x, y});
    });
    if (m_aCandidates.empty())
        return false;
    UseSearchView(window, flags, cx, cy, reach, side, step);

    // Each chunk of the search order keeps the first of its smallest sums; a chunk abandons a
    // candidate as soon as its partial sum reaches that of its own best, or exceeds the best sum
    // any chunk has found so far: neither can be the first smallest sum of the order.
    const int count = static_cast<int>(m_aCandidates.size());
    const int chunks = (count + kCandidatesPerChunk - 1) / kCandidatesPerChunk;
    m_aChunkResults.assign(chunks, ChunkResult{false, INT64_MAX, 0, 0});
    std::atomic<int64_t> sharedBest{INT64_MAX};
    const CandidateSumFunction candidateSum = CandidateSumFor(m_target.rowBytes / 16);
    ParallelFor(0, chunks, [&](int c) {
        ChunkResult& result = m_aChunkResults[c];
        const int end = std::min(count, (c + 1) * kCandidatesPerChunk);
        for (int n = c * kCandidatesPerChunk; n < end; ++n) {
            const int64_t shared = sharedBest.load(std::memory_order_relaxed);
            const int64_t limit = std::min(result.sum, shared == INT64_MAX ? INT64_MAX : shared + 1);
            const Position at = m_aCandidates[n];
            const int64_t sum = candidateSum(m_target, m_view, at.x, at.y, side, channels, step, limit);
            if (sum < 0)
                continue;
            result = {true, sum, at.x, at.y};
            int64_t seen = shared;
            while (sum < seen && !sharedBest.compare_exchange_weak(seen, sum, std::memory_order_relaxed)) {
            }
        }
    });
    // Chunks in order, a strictly smaller sum only: the first smallest sum of the whole order.
    const ChunkResult* winner = nullptr;
    for (const ChunkResult& result : m_aChunkResults)
        if (result.found && (!winner || result.sum < winner->sum))
            winner = &result;
    if (!winner)
        return false;
    m_nBestX = winner->x;
    m_nBestY = winner->y;
    return true;
}

bool ApplyBestPatch(const InpaintWindow& window, int bestX, int bestY, int x, int y, int side, bool blendKnown)
{
    const int W = window.W;
    const int channels = window.channels;
    const double k = 4.0 / (side * side);
    // The best patch is read whole before the paste: the two may overlap. At most 128 x 128
    // pixels, less work than waking the worker threads, so all of it runs on the caller's
    // thread.
    uint8_t valid[kInpaintMaxSide][kInpaintMaxSide];
    uint8_t values[kInpaintMaxSide][kInpaintMaxSide * 4];
    for (int j = 0; j < side; ++j) {
        const size_t row = static_cast<size_t>(bestY - side / 2 + j) * W + (bestX - side / 2);
        for (int i = 0; i < side; ++i) {
            valid[j][i] = window.mask[row + i] == MASK_KNOWN;
            std::memcpy(&values[j][i * channels], window.pixels + (row + i) * channels, channels);
        }
    }

    bool changed = false;
    for (int j = 0; j < side; ++j) {
        const int r = y - side / 2 + j;
        for (int i = 0; i < side; ++i) {
            if (!valid[j][i])
                continue;
            const int c = x - side / 2 + i;
            const size_t at = static_cast<size_t>(r) * W + c;
            uint8_t* pixel = window.pixels + at * channels;
            const uint8_t* patch = &values[j][i * channels];
            const int m = window.mask[at];
            if (m == MASK_GAP) {
                std::memcpy(pixel, patch, channels);
                window.mask[at] = MASK_INPAINTED;
                changed = true;
            } else if (m == MASK_INPAINTED || (m == MASK_KNOWN && blendKnown)) {
                const double l = ((c - x) * (c - x) + (r - y) * (r - y)) * k;
                if (l < 1.0) {
                    for (int ch = 0; ch < channels; ++ch)
                        pixel[ch] = static_cast<uint8_t>(RoundNonNegative(l * pixel[ch] + (1 - l) * patch[ch]));
                }
            }
        }
    }
    return changed;
}
