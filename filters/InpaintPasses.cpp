// The passes of the in-painting: the fill front of each pass, its order, and the picks.
//
// Within a pass the priorities do not change, and a front entry that has lost its last gap
// neighbour never gains one again (gaps only become in-painted). So the order of the picks is
// known once the front is built: the highest priority first, the later entry first among
// equals, and entries without a positive priority in front order after all others. Each pick
// takes the first entry of that order that still touches a gap; the entries passed over are
// those the front drops as having no gap neighbour.
//
// An entry reads only its patch (the gap test, the target patch and the paste) and the patches
// of its candidates, and writes only its patch. Two entries whose areas do not meet that way
// give the same bytes in either order. So the entries of a pass go in batches: every entry of a
// batch is tested and searched side by side against the window as the batch found it; then, in
// the order, each entry is either kept or carried over to the next batch:
//  - an entry without a gap neighbour is passed over for good: gaps never come back;
//  - an entry whose patch or candidates meet the patch of an earlier kept entry of the batch saw
//    a window that has changed since, and an entry that does not commute with an earlier carried
//    one must wait for it: both are carried over, and tested and searched again next time;
//  - every other entry is kept.
// A kept entry commutes with every carried entry before it in the order, and it saw exactly the
// window it would have seen one pick after another. The kept entries paste side by side, except
// those whose patch meets the best patch or the patch of an earlier kept entry: they paste
// afterwards, in order. The bytes therefore do not depend on the batch sizes or on the thread
// count.
#include "filters/InpaintPasses.h"

#include <algorithm>
#include <bit>
#include <climits>
#include <cstddef>
#include <cstring>
#include <cstdlib>
#include <limits>
#include <vector>

#include "common/Vocabulary.h"
#include "filters/InpaintKernel.h"
#include "platform/Parallel.h"

using namespace inpaint_kernel;

namespace {

constexpr int kMaxPasses = 100;
// Blocks of rows the front is built in.
constexpr int kFrontBlocks = 64;
// Runs the order is sorted in side by side before they are merged, and the smallest front
// that is split so.
constexpr int kOrderRuns = 8;
constexpr int kSplitOrderFrom = 4096;

// Picks a batch aims at: enough to keep the threads busy, few enough that a pick seldom meets
// the patch of an earlier one of its batch. The entries taken into a batch follow from the share
// of entries that were picks in the batch before; bounds for that count of entries.
static int kBatchPicks = getenv("BP") ? atoi(getenv("BP")) : 64;
constexpr int kMaxBatchEntries = 4096;

// Side and margin of one pick, and the step of its sampling grid.
struct PickShape
{
    int side;
    int margin;
    int step;
};

// Window positions left to right and top to bottom, inclusive.
struct Area
{
    int left;
    int right;
    int top;
    int bottom;

    bool Meets(const Area& other) const
    {
        return left <= other.right && other.left <= right && top <= other.bottom && other.top <= bottom;
    }
};

// The patch of the given side centred at (x, y).
Area PatchArea(int x, int y, int side)
{
    return {x - side / 2, x - side / 2 + side - 1, y - side / 2, y - side / 2 + side - 1};
}

// One front entry of a batch: its shape, its search centre and areas (set once it is first found
// to be a pick), and what its test, search and paste found.
struct PickSlot
{
    int entry; // index into g_aGrowFront
    PickShape shape;
    bool placed;
    bool carried; // over from an earlier batch
    int cx;
    int cy;
    Area patch;  // the 3 x 3 neighbourhood, the target patch and the paste
    Area search; // the patches of every candidate
    bool pick;   // touched a gap when tested
    bool found;
    int bestX;
    int bestY;
    bool filled; // the paste filled a gap
};

// What a kept or carried entry of a batch holds against the later entries: a kept entry that
// pastes reads its best patch and writes its patch; a carried entry reads its patch and its
// candidates and may write its patch.
struct BatchClaim
{
    bool carried;
    Area patch;
    Area reads; // carried: the candidates; kept: the best patch
};

// Gap columns of a window row, first > last when none.
struct GapSpan
{
    int first;
    int last;
};

// The sort key of a front entry: positive priorities first, the highest first and the later
// entry first among equals, then the others in front order. Every entry has a key of its own.
struct OrderKey
{
    uint64_t rank;
    uint32_t tie;
    int32_t entry;

    bool operator<(const OrderKey& other) const
    {
        return rank != other.rank ? rank < other.rank : tie < other.tie;
    }
};

OrderKey OrderKeyOf(const GrowPoint& point, int entry)
{
    if (point.priority > 0.0) {
        // A positive double's bits grow with its value.
        return {std::bit_cast<uint64_t>(std::numeric_limits<double>::max()) - std::bit_cast<uint64_t>(point.priority),
                ~static_cast<uint32_t>(entry), entry};
    }
    return {UINT64_MAX, static_cast<uint32_t>(entry), entry};
}

// The working state of one call's passes.
class CInpaintContext
{
public:
    CInpaintContext(const InpaintWindow& window, const InpaintSizes& sizes, bool cmyk, bool blendKnown)
        : m_window(window), m_sizes(sizes), m_bCmyk(cmyk), m_bBlendKnown(blendKnown)
    {
        m_flags.Build(window);
    }

    InpaintPassEnd RunPasses(InpaintGapBox& box);

private:
    // The front points of one block of rows, in row order.
    struct FrontBlock
    {
        std::vector<uint8_t> columnGaps; // gap counts of the three rows around a front row
        std::vector<GrowPoint> points;
        size_t offset; // of the block's first point in the front
    };
    // The gap spans of the rows around the box: the columns box.minX - 2 to box.maxX + 2 of
    // the rows box.minY - 2 to box.maxY + 2, where the gap neighbours of the front lie.
    void FindGapSpans(const InpaintGapBox& box);
    void BuildFrontRows(const InpaintGapBox& box, int firstRow, int endRow, FrontBlock& block) const;
    void BuildFront(const InpaintGapBox& box, bool firstPass);
    void OrderFront();
    // Passes over the entries that touch no gap at the start of the pass up to the first pick,
    // whose priority scales the others.
    void FindFirstPick(size_t& failures);
    PickShape ShapeOf(int position) const;
    // The carried entries, then the next entries of the order up to the batch's size or the
    // next entry with a large search.
    void FillBatch();
    // Sets the search centre and the areas of a slot.
    void PlaceSlot(PickSlot& slot, bool firstPass) const;
    // Tests a slot for a gap neighbour and, when it has one, searches its ring.
    void EvaluateSlot(PickSlot& slot, CPatchSearch& search, bool firstPass) const;
    void EvaluateBatch(bool firstPass);
    // Keeps or carries over the entries of the batch and pastes the kept ones.
    void CommitBatch(size_t& failures);
    // The next entry of the order alone, its large search shared out among the threads.
    void RunLargePick(size_t& failures, bool firstPass);
    // The gap box of the window pixels with mask 127 inside box; minX > maxX when none is
    // left. Brings the gap spans up to date on the way.
    InpaintGapBox FindGapBox(const InpaintGapBox& box);
    int CountGapNeighbours(int u, int v) const;

    InpaintWindow m_window;
    InpaintWindowFlags m_flags;
    InpaintSizes m_sizes;
    bool m_bCmyk;
    bool m_bBlendKnown;
    CSeedGrid m_seeds;
    CPatchSearch m_largeSearch;
    std::vector<GapSpan> m_aSpans;    // per window row
    std::vector<GapSpan> m_aBoxSpans; // per window row, the part inside the box
    std::vector<FrontBlock> m_aFrontBlocks;
    std::vector<OrderKey> m_aKeys;
    std::vector<OrderKey> m_aMerged;
    std::vector<PickSlot> m_aBatch;
    std::vector<PickSlot> m_aCarried;
    std::vector<BatchClaim> m_aClaims;
    std::vector<int> m_aSidePastes;   // kept slots that paste side by side
    std::vector<int> m_aInOrderPastes; // kept slots that paste afterwards, in order
    int m_nCursor = 0;                 // the next entry of the order
    int m_nFirstPick = -1;             // the position of the pass's first pick in the order
    double m_dFirstPriority = 0.0;     // its priority
    double m_dPickShare = 0.25; // of the new entries of the last batches
};

int CInpaintContext::CountGapNeighbours(int u, int v) const
{
    int count = 0;
    for (int n = 0; n < 8; ++n)
        if (m_window.mask[static_cast<size_t>(v + g_nNeighbourDy[n]) * m_window.W + (u + g_nNeighbourDx[n])] ==
            MASK_GAP)
            ++count;
    return count;
}

void CInpaintContext::FindGapSpans(const InpaintGapBox& box)
{
    m_aSpans.assign(m_window.H, GapSpan{INT_MAX, INT_MIN});
    m_aBoxSpans.assign(m_window.H, GapSpan{INT_MAX, INT_MIN});
    ParallelFor(box.minY - 2, box.maxY + 3, [&](int v) {
        const uint8_t* row = m_window.mask + static_cast<size_t>(v) * m_window.W;
        const int first = FirstEqual(row, box.minX - 2, box.maxX + 2, MASK_GAP);
        if (first >= 0)
            m_aSpans[v] = {first, LastEqual(row, first, box.maxX + 2, MASK_GAP)};
    });
}

void CInpaintContext::BuildFrontRows(const InpaintGapBox& box, int firstRow, int endRow, FrontBlock& block) const
{
    const int W = m_window.W;
    // Gap neighbours are counted from column sums of gap flags over three rows.
    const int firstColumn = box.minX - 2;
    block.columnGaps.resize(box.maxX - box.minX + 5);
    block.points.clear();
    for (int v = firstRow; v < endRow; ++v) {
        // A front point has a gap neighbour: only the columns next to the gaps of the three
        // rows can hold one.
        const int left = std::max(std::min({m_aSpans[v - 1].first, m_aSpans[v].first, m_aSpans[v + 1].first}) - 1,
                                  box.minX - 1);
        const int right = std::min(std::max({m_aSpans[v - 1].last, m_aSpans[v].last, m_aSpans[v + 1].last}) + 1,
                                   box.maxX + 1);
        if (left > right)
            continue;
        const uint8_t* row = m_window.mask + static_cast<size_t>(v) * W;
        // sums[u] is the count of column left - 1 + u.
        uint8_t* sums = block.columnGaps.data() + (left - 1 - firstColumn);
        SumGapColumns(row - W, row, row + W, left - 1, right + 1, MASK_GAP, sums);
        auto addPoint = [&](int u) {
            GrowPoint point{};
            point.x = u;
            point.y = v;
            const int c = u - left + 1;
            point.gapCount = sums[c - 1] + sums[c] + sums[c + 1]; // the centre itself is no gap
            ComputeFrontPriority(point, m_window, m_bCmyk);
            block.points.push_back(point);
        };
        // Known (above 220) with 1 to 6 gap neighbours.
        int u = left;
        for (; u + 15 <= right; u += 16)
            for (unsigned bits = FrontBits16(sums + (u - left + 1), row + u, MASK_KNOWN_THRESHOLD); bits != 0;
                 bits &= bits - 1)
                addPoint(u + std::countr_zero(bits));
        for (; u <= right; ++u) {
            if (row[u] <= MASK_KNOWN_THRESHOLD)
                continue;
            const int c = u - left + 1;
            const int gaps = sums[c - 1] + sums[c] + sums[c + 1];
            if (gaps >= 1 && gaps <= 6)
                addPoint(u);
        }
    }
}

void CInpaintContext::BuildFront(const InpaintGapBox& box, bool firstPass)
{
    // Blocks of rows side by side, joined in row order: the front's order is that of one walk
    // over the rows.
    const int firstRow = box.minY - 1;
    const int rows = box.maxY - box.minY + 3;
    const int blocks = std::min(rows, kFrontBlocks);
    m_aFrontBlocks.resize(blocks);
    ParallelFor(0, blocks, [&](int k) {
        BuildFrontRows(box, firstRow + static_cast<int>(static_cast<long long>(rows) * k / blocks),
                       firstRow + static_cast<int>(static_cast<long long>(rows) * (k + 1) / blocks), m_aFrontBlocks[k]);
    });
    size_t size = 0;
    for (FrontBlock& block : m_aFrontBlocks) {
        block.offset = size;
        size += block.points.size();
    }
    g_aGrowFront.resize(size);
    if (firstPass)
        g_aFrontSeeds.resize(size);
    ParallelFor(0, blocks, [&](int k) {
        const FrontBlock& block = m_aFrontBlocks[k];
        std::copy(block.points.begin(), block.points.end(), g_aGrowFront.begin() + static_cast<ptrdiff_t>(block.offset));
        if (firstPass)
            for (size_t i = 0; i < block.points.size(); ++i)
                g_aFrontSeeds[block.offset + i] = {block.points[i].x, block.points[i].y};
    });
}

void CInpaintContext::OrderFront()
{
    // Every key differs, so any sort gives the one order: runs sorted side by side, then merged
    // in pairs.
    const int frontSize = static_cast<int>(g_aGrowFront.size());
    m_aKeys.resize(frontSize);
    m_aMerged.resize(frontSize);
    const int runs = frontSize >= kSplitOrderFrom ? kOrderRuns : 1;
    auto runStart = [&](int r) { return static_cast<ptrdiff_t>(static_cast<long long>(frontSize) * r / runs); };
    ParallelFor(0, runs, [&](int r) {
        for (ptrdiff_t i = runStart(r); i < runStart(r + 1); ++i)
            m_aKeys[i] = OrderKeyOf(g_aGrowFront[i], static_cast<int>(i));
        std::sort(m_aKeys.begin() + runStart(r), m_aKeys.begin() + runStart(r + 1));
    });
    for (int width = 1; width < runs; width *= 2) {
        ParallelFor(0, (runs + 2 * width - 1) / (2 * width), [&](int pair) {
            const int first = pair * 2 * width;
            const ptrdiff_t begin = runStart(first);
            const ptrdiff_t middle = runStart(std::min(first + width, runs));
            const ptrdiff_t end = runStart(std::min(first + 2 * width, runs));
            std::merge(m_aKeys.begin() + begin, m_aKeys.begin() + middle, m_aKeys.begin() + middle,
                       m_aKeys.begin() + end, m_aMerged.begin() + begin);
        });
        m_aKeys.swap(m_aMerged);
    }
    m_nCursor = 0;
}

void CInpaintContext::FindFirstPick(size_t& failures)
{
    const int frontSize = static_cast<int>(m_aKeys.size());
    m_nFirstPick = -1;
    while (m_nCursor < frontSize) {
        const GrowPoint& point = g_aGrowFront[m_aKeys[m_nCursor].entry];
        if (CountGapNeighbours(point.x, point.y) != 0) {
            m_nFirstPick = m_nCursor;
            m_dFirstPriority = point.priority;
            return;
        }
        ++failures;
        ++m_nCursor;
    }
}

PickShape CInpaintContext::ShapeOf(int position) const
{
    PickShape shape{m_sizes.w, m_sizes.B, 1};
    const double priority = g_aGrowFront[m_aKeys[position].entry].priority;
    if (position == m_nFirstPick) {
        // the full size
    } else if (m_dFirstPriority == 0.0) {
        shape.side = m_sizes.wMin;
        shape.margin = m_sizes.BMin;
    } else {
        shape.side = std::max(static_cast<int>(m_sizes.w * priority / m_dFirstPriority), m_sizes.wMin);
        shape.margin = std::max(static_cast<int>(m_sizes.B * priority / m_dFirstPriority), m_sizes.BMin);
    }
    shape.step = std::max(static_cast<int>(shape.side * 0.03125 + 0.5), 1);
    return shape;
}

void CInpaintContext::FillBatch()
{
    m_aBatch.swap(m_aCarried);
    m_aCarried.clear();
    const int frontSize = static_cast<int>(m_aKeys.size());
    const int newPicks = kBatchPicks - static_cast<int>(m_aBatch.size());
    const int end =
        newPicks <= 0 ? m_nCursor
                      : std::min({frontSize, m_nCursor + static_cast<int>(newPicks / m_dPickShare) + 1,
                                  m_nCursor + kMaxBatchEntries});
    for (; m_nCursor < end; ++m_nCursor) {
        PickSlot slot{};
        slot.entry = m_aKeys[m_nCursor].entry;
        slot.shape = ShapeOf(m_nCursor);
        // A large search shares its candidates out among the threads by itself, and its wide
        // ring would often meet an earlier paste of a batch: it goes alone.
        if (CPatchSearch::IsLargeSearch(slot.shape.side, slot.shape.margin, slot.shape.step, m_window.channels))
            break;
        m_aBatch.push_back(slot);
    }
}

void CInpaintContext::PlaceSlot(PickSlot& slot, bool firstPass) const
{
    const GrowPoint& point = g_aGrowFront[slot.entry];
    const PickShape& shape = slot.shape;
    slot.cx = point.x;
    slot.cy = point.y;
    if (!firstPass) {
        const int nearest = m_seeds.Nearest(point.x, point.y);
        if (nearest >= 0) {
            slot.cx = g_aFrontSeeds[nearest].x;
            slot.cy = g_aFrontSeeds[nearest].y;
        }
    }
    const int reach = shape.margin + shape.side;
    const Area first = PatchArea(slot.cx - reach, slot.cy - reach, shape.side);
    const Area last = PatchArea(slot.cx + reach, slot.cy + reach, shape.side);
    slot.patch = PatchArea(point.x, point.y, shape.side);
    slot.search = {first.left, last.right, first.top, last.bottom};
    slot.placed = true;
}

void CInpaintContext::EvaluateSlot(PickSlot& slot, CPatchSearch& search, bool firstPass) const
{
    const GrowPoint& point = g_aGrowFront[slot.entry];
    slot.pick = CountGapNeighbours(point.x, point.y) != 0;
    if (!slot.pick)
        return;
    if (!slot.placed)
        PlaceSlot(slot, firstPass);
    const PickShape& shape = slot.shape;
    search.GatherTargetPatch(m_window, point.x, point.y, shape.side, shape.step);
    slot.found =
        search.SearchCandidatePatches(m_window, &m_flags, slot.cx, slot.cy, shape.side, shape.margin, shape.step);
    slot.bestX = search.BestX();
    slot.bestY = search.BestY();
}

void CInpaintContext::EvaluateBatch(bool firstPass)
{
    ParallelForRanges(0, static_cast<int>(m_aBatch.size()), [&](int first, int end) {
        // The search state of a pick is only needed during its search: one per thread.
        thread_local CPatchSearch search;
        for (int b = first; b < end; ++b)
            EvaluateSlot(m_aBatch[b], search, firstPass);
    });
}

void CInpaintContext::CommitBatch(size_t& failures)
{
    m_aClaims.clear();
    m_aSidePastes.clear();
    m_aInOrderPastes.clear();
    int newEntries = 0;
    int newPicks = 0;
    for (int b = 0; b < static_cast<int>(m_aBatch.size()); ++b) {
        PickSlot& slot = m_aBatch[b];
        if (!slot.carried) {
            ++newEntries;
            newPicks += slot.pick ? 1 : 0;
        }
        if (!slot.pick) {
            ++failures;
            continue;
        }
        bool carry = false;
        bool inOrder = false;
        for (const BatchClaim& claim : m_aClaims) {
            if (claim.carried) {
                // Neither may come first: they do not commute.
                carry = claim.patch.Meets(slot.patch) || claim.patch.Meets(slot.search) ||
                        slot.patch.Meets(claim.reads);
            } else {
                // The kept entry's paste changes what this one read.
                carry = claim.patch.Meets(slot.patch) || claim.patch.Meets(slot.search);
                // This one's paste changes what the kept entry's paste reads.
                inOrder = inOrder || slot.patch.Meets(claim.reads);
            }
            if (carry)
                break;
        }
        if (carry) {
            m_aClaims.push_back({true, slot.patch, slot.search});
            m_aCarried.push_back(slot);
            m_aCarried.back().carried = true;
            continue;
        }
        if (!slot.found) {
            ++failures;
            continue;
        }
        m_aClaims.push_back({false, slot.patch, PatchArea(slot.bestX, slot.bestY, slot.shape.side)});
        (inOrder ? m_aInOrderPastes : m_aSidePastes).push_back(b);
    }

    auto paste = [&](int b) {
        PickSlot& slot = m_aBatch[b];
        const GrowPoint& point = g_aGrowFront[slot.entry];
        slot.filled = ApplyBestPatch(m_window, slot.bestX, slot.bestY, point.x, point.y, slot.shape.side, m_bBlendKnown);
    };
    ParallelFor(0, static_cast<int>(m_aSidePastes.size()), [&](int k) { paste(m_aSidePastes[k]); });
    for (const int b : m_aInOrderPastes)
        paste(b);
    for (const int b : m_aSidePastes)
        failures += m_aBatch[b].filled ? 0 : 1;
    for (const int b : m_aInOrderPastes)
        failures += m_aBatch[b].filled ? 0 : 1;

    if (newEntries > 0)
        m_dPickShare = std::max((m_dPickShare + static_cast<double>(newPicks) / newEntries) / 2, 0.01);
}

void CInpaintContext::RunLargePick(size_t& failures, bool firstPass)
{
    PickSlot slot{};
    slot.entry = m_aKeys[m_nCursor].entry;
    slot.shape = ShapeOf(m_nCursor);
    ++m_nCursor;
    const GrowPoint& point = g_aGrowFront[slot.entry];
    if (CountGapNeighbours(point.x, point.y) == 0) {
        ++failures;
        return;
    }
    PlaceSlot(slot, firstPass);
    const PickShape& shape = slot.shape;
    m_largeSearch.GatherTargetPatch(m_window, point.x, point.y, shape.side, shape.step);
    if (!m_largeSearch.SearchCandidatePatches(m_window, &m_flags, slot.cx, slot.cy, shape.side, shape.margin,
                                              shape.step) ||
        !ApplyBestPatch(m_window, m_largeSearch.BestX(), m_largeSearch.BestY(), point.x, point.y, shape.side,
                        m_bBlendKnown))
        ++failures;
}

InpaintGapBox CInpaintContext::FindGapBox(const InpaintGapBox& box)
{
    // Gaps only become in-painted: each row's gaps lie inside its span of before.
    ParallelFor(box.minY - 2, box.maxY + 3, [&](int v) {
        const uint8_t* row = m_window.mask + static_cast<size_t>(v) * m_window.W;
        GapSpan& span = m_aSpans[v];
        const int first = span.first > span.last ? -1 : FirstEqual(row, span.first, span.last, MASK_GAP);
        span = first < 0 ? GapSpan{INT_MAX, INT_MIN} : GapSpan{first, LastEqual(row, first, span.last, MASK_GAP)};
        if (v < box.minY || v > box.maxY)
            return;
        const int inBoxFirst =
            first < 0 ? -1 : FirstEqual(row, std::max(span.first, box.minX), std::min(span.last, box.maxX), MASK_GAP);
        m_aBoxSpans[v] = inBoxFirst < 0 ? GapSpan{INT_MAX, INT_MIN}
                                        : GapSpan{inBoxFirst, LastEqual(row, inBoxFirst, std::min(span.last, box.maxX),
                                                                        MASK_GAP)};
    });
    InpaintGapBox next{INT_MAX, INT_MIN, INT_MAX, INT_MIN};
    for (int v = box.minY; v <= box.maxY; ++v) {
        const GapSpan& inBox = m_aBoxSpans[v];
        if (inBox.first > inBox.last)
            continue;
        next.minX = std::min(next.minX, inBox.first);
        next.maxX = std::max(next.maxX, inBox.last);
        next.minY = std::min(next.minY, v);
        next.maxY = v;
    }
    return next;
}

InpaintPassEnd CInpaintContext::RunPasses(InpaintGapBox& box)
{
    FindGapSpans(box);
    for (int pass = 0;; ++pass) {
        const bool firstPass = pass == 0;
        BuildFront(box, firstPass);
        OrderFront();
        const size_t frontSize = g_aGrowFront.size();
        size_t failures = 0;
        if (!firstPass && !m_seeds.Built())
            m_seeds.Build(m_window.W, m_window.H);
        FindFirstPick(failures);
        m_aCarried.clear();
        for (;;) {
            FillBatch();
            if (m_aBatch.empty()) {
                if (m_nCursor >= static_cast<int>(frontSize))
                    break;
                RunLargePick(failures, firstPass);
                continue;
            }
            EvaluateBatch(firstPass);
            CommitBatch(failures);
        }
        g_aGrowFront.clear();

        if (pass + 1 > kMaxPasses || failures == frontSize)
            return InpaintPassEnd::FallBack;
        const InpaintGapBox next = FindGapBox(box);
        if (next.minX > next.maxX)
            return InpaintPassEnd::Success;
        box = next;
    }
}

} // namespace

InpaintPassEnd RunInpaintPasses(const InpaintWindow& window, InpaintGapBox& box, const InpaintSizes& sizes, bool cmyk,
                                bool blendKnown)
{
    CInpaintContext context(window, sizes, cmyk, blendKnown);
    return context.RunPasses(box);
}
