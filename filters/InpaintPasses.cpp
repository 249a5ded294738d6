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
// of its candidates, and writes only its patch: two entries whose areas do not meet that way
// give the same bytes in either order. So the entries of a pass go in rounds, each in two steps
// side by side over the first few hundred entries not done yet (the others come later in the
// order than all of them, and wait):
//  - each entry is tested for a gap neighbour; one without is passed over for
//    good, as gaps never come back, whatever is still to come before it. Each other entry notes
//    its position in the order in the cells of the window that it reads and writes, where each
//    cell keeps the earliest;
//  - an entry that is the earliest in every cell it reads or writes (no earlier entry not yet
//    done reads what it writes or writes what it reads) is picked in this round.
// A pick commutes with every entry before it that is not done yet and with the other picks of
// its round: it sees the window exactly as it would one pick after another. The bytes therefore
// do not depend on the rounds or on the thread count. The largest searches share their
// candidates out among the threads as well.
#include "filters/InpaintPasses.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <climits>
#include <cstddef>
#include <cstring>
#include <limits>
#include <memory>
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

// The side of the cells (8 pixels) in which a round notes the areas its entries read and write.
constexpr int kCellShift = 3;
// The work (bytes compared) from which a pick's search is shared out among the threads; smaller
// searches run whole on one thread beside the others of their round.
constexpr long long kSharedSearchWork = 2LL << 20;
// The entries not done yet that a round takes in, from the first on: enough for the threads to
// find picks among, few enough that the waiting ones are not tested over and over.
constexpr int kRoundEntries = 256;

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

// One entry of the order: its shape, search centre and areas.
struct PickPlan
{
    int entry; // index into g_aGrowFront
    PickShape shape;
    bool shareOut; // a search shared out among the threads
    int cx;
    int cy;
    Area patch;   // the 3 x 3 neighbourhood, the target patch and the paste
    Area search;  // the patches of every candidate, and the bytes the kernel reads past them
    Area wrapped; // where those bytes run on into the next rows, or empty (left > right)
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

    bool operator<(const OrderKey& other) const { return rank != other.rank ? rank < other.rank : tie < other.tie; }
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
    void PlanPick(int position, bool firstPass);
    // Tests the entry for a gap neighbour and, when it has one, searches its ring and pastes
    // the best patch. False when it counts as a failure.
    bool RunPick(const PickPlan& plan, CPatchSearch& search, bool shareOut) const;
    // Notes the entry at the position in the cells of its areas, and whether it is the
    // earliest in all of them.
    void Note(const PickPlan& plan, uint64_t value);
    bool Earliest(const PickPlan& plan, uint64_t value) const;
    // Picks every entry of the pass from the cursor on.
    void RunPicks(size_t& failures, bool firstPass);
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
    std::vector<std::unique_ptr<CPatchSearch>> m_aSharedSearches;
    std::vector<int> m_aSharedIndex;  // per entry of m_aLive in a round with a shared-out search
    std::vector<GapSpan> m_aSpans;    // per window row
    std::vector<GapSpan> m_aBoxSpans; // per window row, the part inside the box
    std::vector<FrontBlock> m_aFrontBlocks;
    std::vector<OrderKey> m_aKeys;
    std::vector<OrderKey> m_aMerged;
    std::vector<PickPlan> m_aPlans;  // per position of the order
    std::vector<uint8_t> m_aPlanned; // per position of the order
    std::vector<int> m_aLive;        // positions not done yet, in order
    std::vector<uint8_t> m_aState;   // per entry of m_aLive in a round
    // Per cell of the window: the earliest entry of the round that writes there and the
    // earliest that reads there, as the round's tag with the position in the low half: a
    // smaller tag is a later round.
    int m_nCellColumns = 0;
    std::unique_ptr<std::atomic<uint64_t>[]> m_aWriteCells;
    std::unique_ptr<std::atomic<uint64_t>[]> m_aReadCells;
    uint32_t m_nRound = 0;
    int m_nCursor = 0;             // the next entry of the order
    int m_nFirstPick = -1;         // the position of the pass's first pick in the order
    double m_dFirstPriority = 0.0; // its priority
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
        const int left =
            std::max(std::min({m_aSpans[v - 1].first, m_aSpans[v].first, m_aSpans[v + 1].first}) - 1, box.minX - 1);
        const int right =
            std::min(std::max({m_aSpans[v - 1].last, m_aSpans[v].last, m_aSpans[v + 1].last}) + 1, box.maxX + 1);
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
        std::copy(block.points.begin(), block.points.end(),
                  g_aGrowFront.begin() + static_cast<ptrdiff_t>(block.offset));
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

void CInpaintContext::PlanPick(int position, bool firstPass)
{
    PickPlan& plan = m_aPlans[position];
    plan.entry = m_aKeys[position].entry;
    plan.shape = ShapeOf(position);
    plan.shareOut = CPatchSearch::SearchWork(plan.shape.side, plan.shape.margin, plan.shape.step, m_window.channels) >=
                        kSharedSearchWork &&
                    CPatchSearch::IsLargeSearch(plan.shape.side, plan.shape.margin, plan.shape.step, m_window.channels);
    const GrowPoint& point = g_aGrowFront[plan.entry];
    plan.cx = point.x;
    plan.cy = point.y;
    if (!firstPass) {
        const int nearest = m_seeds.Nearest(point.x, point.y);
        if (nearest >= 0) {
            plan.cx = g_aFrontSeeds[nearest].x;
            plan.cy = g_aFrontSeeds[nearest].y;
        }
    }
    const int side = plan.shape.side;
    const int reach = plan.shape.margin + side;
    const Area first = PatchArea(plan.cx - reach, plan.cy - reach, side);
    const Area last = PatchArea(plan.cx + reach, plan.cy + reach, side);
    plan.patch = PatchArea(point.x, point.y, side);
    plan.search = {first.left, last.right, first.top, last.bottom};
    plan.wrapped = {0, -1, 0, -1};
    if (plan.shape.step == 1) {
        // The kernel reads the window's rows in whole 16-byte blocks: up to 15 bytes past a
        // candidate's last sample, on into the next row at the window's right edge.
        plan.search.right += (15 + m_window.channels - 1) / m_window.channels;
        if (plan.search.right >= m_window.W) {
            plan.wrapped = {0, plan.search.right - m_window.W, plan.search.top + 1, plan.search.bottom + 1};
            plan.search.right = m_window.W - 1;
        }
    }
    m_aPlanned[position] = 1;
}

bool CInpaintContext::RunPick(const PickPlan& plan, CPatchSearch& search, bool shareOut) const
{
    const GrowPoint& point = g_aGrowFront[plan.entry];
    if (CountGapNeighbours(point.x, point.y) == 0)
        return false;
    const PickShape& shape = plan.shape;
    search.GatherTargetPatch(m_window, point.x, point.y, shape.side, shape.step);
    if (!search.SearchCandidatePatches(m_window, &m_flags, plan.cx, plan.cy, shape.side, shape.margin, shape.step,
                                       shareOut))
        return false;
    return ApplyBestPatch(m_window, search.BestX(), search.BestY(), point.x, point.y, shape.side, m_bBlendKnown);
}

namespace {

template <class Visit> void ForEachCell(const Area& area, int shift, int columns, Visit&& visit)
{
    for (int v = area.top >> shift; v <= area.bottom >> shift; ++v)
        for (int u = area.left >> shift; u <= area.right >> shift; ++u)
            visit(static_cast<size_t>(v) * columns + u);
}

void KeepSmaller(std::atomic<uint64_t>& cell, uint64_t value)
{
    uint64_t seen = cell.load(std::memory_order_relaxed);
    while (value < seen && !cell.compare_exchange_weak(seen, value, std::memory_order_relaxed)) {
    }
}

} // namespace

void CInpaintContext::Note(const PickPlan& plan, uint64_t value)
{
    auto write = [&](size_t cell) { KeepSmaller(m_aWriteCells[cell], value); };
    auto read = [&](size_t cell) { KeepSmaller(m_aReadCells[cell], value); };
    ForEachCell(plan.patch, kCellShift, m_nCellColumns, write);
    ForEachCell(plan.patch, kCellShift, m_nCellColumns, read);
    ForEachCell(plan.search, kCellShift, m_nCellColumns, read);
    if (plan.wrapped.left <= plan.wrapped.right)
        ForEachCell(plan.wrapped, kCellShift, m_nCellColumns, read);
}

bool CInpaintContext::Earliest(const PickPlan& plan, uint64_t value) const
{
    bool earliest = true;
    auto reads = [&](size_t cell) {
        earliest = earliest && m_aWriteCells[cell].load(std::memory_order_relaxed) >= value;
    };
    auto writes = [&](size_t cell) {
        earliest = earliest && m_aReadCells[cell].load(std::memory_order_relaxed) >= value;
    };
    ForEachCell(plan.patch, kCellShift, m_nCellColumns, writes);
    if (earliest)
        ForEachCell(plan.patch, kCellShift, m_nCellColumns, reads);
    if (earliest)
        ForEachCell(plan.search, kCellShift, m_nCellColumns, reads);
    if (earliest && plan.wrapped.left <= plan.wrapped.right)
        ForEachCell(plan.wrapped, kCellShift, m_nCellColumns, reads);
    return earliest;
}

void CInpaintContext::RunPicks(size_t& failures, bool firstPass)
{
    enum : uint8_t
    {
        kPassedOver,
        kWaiting,
        kPicked,
        kFailed
    };
    const int frontSize = static_cast<int>(m_aKeys.size());
    m_aPlans.resize(frontSize);
    m_aPlanned.assign(frontSize, 0);
    m_aLive.clear();
    for (int position = m_nCursor; position < frontSize; ++position)
        m_aLive.push_back(position);
    if (!m_aWriteCells) {
        m_nCellColumns = (m_window.W >> kCellShift) + 1;
        const size_t cells = static_cast<size_t>(m_nCellColumns) * ((m_window.H >> kCellShift) + 1);
        m_aWriteCells = std::make_unique<std::atomic<uint64_t>[]>(cells);
        m_aReadCells = std::make_unique<std::atomic<uint64_t>[]>(cells);
        for (size_t c = 0; c < cells; ++c) {
            m_aWriteCells[c].store(UINT64_MAX, std::memory_order_relaxed);
            m_aReadCells[c].store(UINT64_MAX, std::memory_order_relaxed);
        }
    }
    while (!m_aLive.empty()) {
        const uint64_t tag = static_cast<uint64_t>(UINT32_MAX - ++m_nRound) << 32;
        // Entries further on come later in the order than all of these: they wait.
        const int live = std::min(static_cast<int>(m_aLive.size()), kRoundEntries);
        m_aState.resize(live);
        ParallelFor(0, live, [&](int k) {
            const int position = m_aLive[k];
            const GrowPoint& point = g_aGrowFront[m_aKeys[position].entry];
            if (CountGapNeighbours(point.x, point.y) == 0) {
                m_aState[k] = kPassedOver;
                return;
            }
            if (!m_aPlanned[position])
                PlanPick(position, firstPass);
            m_aState[k] = kWaiting;
            Note(m_aPlans[position], tag | static_cast<uint32_t>(position));
        });
        // A search shared out among the threads has an object of its own: the thread that runs
        // it may run other entries of the round while it waits for its parts.
        int shared = 0;
        for (int k = 0; k < live; ++k)
            if (m_aState[k] == kWaiting && m_aPlans[m_aLive[k]].shareOut)
                ++shared;
        while (static_cast<int>(m_aSharedSearches.size()) < shared)
            m_aSharedSearches.push_back(std::make_unique<CPatchSearch>());
        m_aSharedIndex.resize(live);
        shared = 0;
        for (int k = 0; k < live; ++k)
            if (m_aState[k] == kWaiting && m_aPlans[m_aLive[k]].shareOut)
                m_aSharedIndex[k] = shared++;
        ParallelForRanges(0, live, [&](int first, int last) {
            // The other searches never wait: one object per thread serves them.
            thread_local CPatchSearch search;
            // Any order gives the same bytes. The later entries first: on one thread, a pick that
            // did not commute with an earlier one of its round would show in the bytes.
            for (int k = last - 1; k >= first; --k) {
                if (m_aState[k] != kWaiting)
                    continue;
                const int position = m_aLive[k];
                const PickPlan& plan = m_aPlans[position];
                if (!Earliest(plan, tag | static_cast<uint32_t>(position)))
                    continue;
                const bool picked = plan.shareOut ? RunPick(plan, *m_aSharedSearches[m_aSharedIndex[k]], true)
                                                  : RunPick(plan, search, false);
                m_aState[k] = picked ? kPicked : kFailed;
            }
        });
        int kept = 0;
        for (int k = 0; k < live; ++k) {
            switch (m_aState[k]) {
            case kWaiting:
                m_aLive[kept++] = m_aLive[k];
                break;
            case kPicked:
                break;
            default:
                ++failures;
                break;
            }
        }
        m_aLive.erase(m_aLive.begin() + kept, m_aLive.begin() + live);
    }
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
        m_aBoxSpans[v] = inBoxFirst < 0
                             ? GapSpan{INT_MAX, INT_MIN}
                             : GapSpan{inBoxFirst, LastEqual(row, inBoxFirst, std::min(span.last, box.maxX), MASK_GAP)};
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
        RunPicks(failures, firstPass);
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
