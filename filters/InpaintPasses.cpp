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
// give the same bytes in either order. So the entries of a pass go a window of about a
// thousand at a time, in three steps:
//  - side by side, each entry is tested for a gap neighbour; one without is passed over for
//    good, as gaps never come back, whatever is still to come before it. The others wait, and
//    their shapes and areas are worked out;
//  - side by side, each waiting entry finds the earlier waiting entries of the window whose
//    areas meet its own (one of the two writes what the other reads or writes);
//  - each waiting entry runs (test, search, paste) as soon as those have run, on whichever
//    thread is free.
// Every entry runs before the later entries it does not commute with and after the earlier
// ones, so it sees the window exactly as it would one pick after another: the bytes do not
// depend on the windows or on the thread count. The largest searches share their candidates
// out among the threads as well.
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

// The work (bytes compared) from which a pick's search is shared out among the threads; smaller
// searches run whole on one thread beside other picks.
constexpr long long kSharedSearchWork = 2LL << 20;
// The waiting entries a window aims at: enough for the threads to find picks to run side by
// side, few enough that they do not crowd each other's areas, where each has many earlier ones
// to look at and wait for. At the start of a pass every entry touches a gap; further on, most
// have been passed over, and the window takes in as many entries as the last one needed per
// waiting entry, within bounds.
constexpr int kWindowWaiting = 512;
constexpr int kMaxWindowEntries = 16384;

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
    void PlanPick(int position, bool firstPass, PickPlan& plan) const;
    // Tests the entry for a gap neighbour and, when it has one, searches its ring and pastes
    // the best patch. False when it counts as a failure.
    bool RunPick(const PickPlan& plan, CPatchSearch& search, bool shareOut) const;
    // Picks every entry of the pass from the cursor on.
    void RunPicks(size_t& failures, bool firstPass);
    // For every waiting entry, the earlier waiting entries it must wait for, and the graph of
    // them.
    void BuildWaitGraph();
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
    std::vector<int> m_aSharedIndex;  // per waiting entry with a shared-out search
    std::vector<GapSpan> m_aSpans;    // per window row
    std::vector<GapSpan> m_aBoxSpans; // per window row, the part inside the box
    std::vector<FrontBlock> m_aFrontBlocks;
    std::vector<OrderKey> m_aKeys;
    std::vector<OrderKey> m_aMerged;
    // The window of the order in hand: per entry whether it touches a gap, and the plan of
    // each that does; the waiting entries (those that touch a gap), in order.
    std::vector<uint8_t> m_aTouches;
    std::vector<PickPlan> m_aPlans;
    std::vector<int> m_aWaiting;
    // Per waiting entry: the box of its patch and candidates, and the earlier entries it waits
    // for; those whose candidates' area wraps; the entries by the cell their boxes start in.
    std::vector<Area> m_aBoxes;
    std::vector<std::vector<int>> m_aWaitsFor;
    std::vector<int> m_aWrapping;
    std::vector<int> m_aCellStart;
    std::vector<int> m_aCellEntries;
    // The graph: per waiting entry the count it waits for and the entries that wait for it.
    std::vector<int> m_aWaits;
    std::vector<int> m_aSuccessorStart;
    std::vector<int> m_aSuccessors;
    int m_nCursor = 0; // the next entry of the order
    int m_nWindowEntries = kWindowWaiting;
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

void CInpaintContext::PlanPick(int position, bool firstPass, PickPlan& plan) const
{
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

// Whether the later entry must wait for the earlier one: one of them writes what the other
// reads or writes.
inline bool MustWait(const PickPlan& later, const PickPlan& earlier)
{
    if (later.patch.Meets(earlier.patch) || later.patch.Meets(earlier.search) || later.search.Meets(earlier.patch))
        return true;
    const bool laterWraps = later.wrapped.left <= later.wrapped.right;
    const bool earlierWraps = earlier.wrapped.left <= earlier.wrapped.right;
    return (earlierWraps && later.patch.Meets(earlier.wrapped)) || (laterWraps && later.wrapped.Meets(earlier.patch));
}

} // namespace

void CInpaintContext::BuildWaitGraph()
{
    // Only entries whose areas overlap can meet. The waiting entries go into cells at least as
    // large as the largest area, in order within each, by the cell where their area starts: an
    // entry looks at the cells from one to the left and above its area on, and at every entry
    // whose candidates' area runs on into the next rows.
    const int waiting = static_cast<int>(m_aWaiting.size());
    m_aWrapping.clear();
    m_aWaits.clear();
    m_aSuccessorStart.assign(1, 0);
    m_aSuccessors.clear();
    if (waiting == 0)
        return;
    Area bounds{INT_MAX, INT_MIN, INT_MAX, INT_MIN};
    int width = 1;
    int height = 1;
    m_aBoxes.resize(waiting);
    for (int w = 0; w < waiting; ++w) {
        const PickPlan& plan = m_aPlans[m_aWaiting[w]];
        const Area box{std::min(plan.patch.left, plan.search.left), std::max(plan.patch.right, plan.search.right),
                       std::min(plan.patch.top, plan.search.top), std::max(plan.patch.bottom, plan.search.bottom)};
        m_aBoxes[w] = box;
        width = std::max(width, box.right - box.left + 1);
        height = std::max(height, box.bottom - box.top + 1);
        bounds = {std::min(bounds.left, box.left), std::max(bounds.right, box.right), std::min(bounds.top, box.top),
                  std::max(bounds.bottom, box.bottom)};
        if (plan.wrapped.left <= plan.wrapped.right)
            m_aWrapping.push_back(w);
    }
    // Not more cells than a few per entry.
    const long long area = static_cast<long long>(bounds.right - bounds.left + 1) * (bounds.bottom - bounds.top + 1);
    while (area / (static_cast<long long>(width) * height) > 4LL * waiting + 64) {
        width *= 2;
        height *= 2;
    }
    const int columns = (bounds.right - bounds.left) / width + 1;
    const int rows = (bounds.bottom - bounds.top) / height + 1;
    auto columnOf = [&](int x) { return std::clamp((x - bounds.left) / width, 0, columns - 1); };
    auto rowOf = [&](int y) { return std::clamp((y - bounds.top) / height, 0, rows - 1); };
    auto cellOf = [&](int w) { return rowOf(m_aBoxes[w].top) * columns + columnOf(m_aBoxes[w].left); };
    GroupByKey(
        columns * rows,
        [&](auto&& add) {
            for (int w = 0; w < waiting; ++w)
                add(cellOf(w), w);
        },
        m_aCellStart, m_aCellEntries);

    // The lists keep their storage from window to window: freeing and growing them again on
    // every thread cost more than finding the waits.
    if (m_aWaitsFor.size() < static_cast<size_t>(waiting))
        m_aWaitsFor.resize(waiting);
    auto findWaitsOf = [&](int w) {
        std::vector<int>& waitsFor = m_aWaitsFor[w];
        waitsFor.clear();
        const PickPlan& plan = m_aPlans[m_aWaiting[w]];
        auto lookAt = [&](const Area& reach) {
            // An area that starts a cell further left or up ends before reach does.
            for (int r = rowOf(reach.top - height); r <= rowOf(reach.bottom); ++r)
                for (int c = columnOf(reach.left - width); c <= columnOf(reach.right); ++c) {
                    const size_t cell = static_cast<size_t>(r) * columns + c;
                    for (int e = m_aCellStart[cell]; e < m_aCellStart[cell + 1]; ++e) {
                        const int earlier = m_aCellEntries[e];
                        if (earlier >= w)
                            break;
                        // Whatever it reads or writes lies in its box.
                        if (reach.Meets(m_aBoxes[earlier]) && MustWait(plan, m_aPlans[m_aWaiting[earlier]]))
                            waitsFor.push_back(earlier);
                    }
                }
        };
        lookAt(m_aBoxes[w]);
        if (plan.wrapped.left <= plan.wrapped.right)
            lookAt(plan.wrapped);
        for (const int earlier : m_aWrapping) {
            if (earlier >= w)
                break;
            if (MustWait(plan, m_aPlans[m_aWaiting[earlier]]))
                waitsFor.push_back(earlier);
        }
        std::sort(waitsFor.begin(), waitsFor.end());
        waitsFor.erase(std::unique(waitsFor.begin(), waitsFor.end()), waitsFor.end());
    };
    // Later entries have more earlier ones to look at: each part of the range takes as many
    // from the end as from the start.
    ParallelForEvenRanges(0, waiting, [&](int begin, int end) {
        for (int j = begin; j < end; ++j)
            findWaitsOf(j % 2 == 0 ? j / 2 : waiting - 1 - j / 2);
    });

    m_aWaits.resize(waiting);
    for (int w = 0; w < waiting; ++w)
        m_aWaits[w] = static_cast<int>(m_aWaitsFor[w].size());
    GroupByKey(
        waiting,
        [&](auto&& add) {
            for (int w = 0; w < waiting; ++w)
                for (const int earlier : m_aWaitsFor[w])
                    add(earlier, w);
        },
        m_aSuccessorStart, m_aSuccessors);
}

void CInpaintContext::RunPicks(size_t& failures, bool firstPass)
{
    const int frontSize = static_cast<int>(m_aKeys.size());
    m_nWindowEntries = kWindowWaiting;
    while (m_nCursor < frontSize) {
        const int first = m_nCursor;
        const int count = std::min(frontSize - first, m_nWindowEntries);
        m_nCursor += count;
        // Step 1: the entries that touch a gap, planned.
        m_aTouches.resize(count);
        m_aPlans.resize(count);
        ParallelForEvenRanges(0, count, [&](int begin, int end) {
            // The entries lie anywhere in the window: their points, and then the mask rows
            // around them, are asked for some entries ahead.
            constexpr int kAhead = 8;
            auto pointOf = [&](int k) -> const GrowPoint& { return g_aGrowFront[m_aKeys[first + k].entry]; };
            for (int k = begin; k < std::min(end, begin + kAhead); ++k)
                PrefetchForRead(&pointOf(k));
            for (int k = begin; k < end; ++k) {
                if (k + 2 * kAhead < end)
                    PrefetchForRead(&pointOf(k + 2 * kAhead));
                if (k + kAhead < end) {
                    const GrowPoint& ahead = pointOf(k + kAhead);
                    const uint8_t* centre = m_window.mask + static_cast<size_t>(ahead.y) * m_window.W + ahead.x;
                    for (const ptrdiff_t row :
                         {-static_cast<ptrdiff_t>(m_window.W), ptrdiff_t{0}, static_cast<ptrdiff_t>(m_window.W)}) {
                        PrefetchForRead(centre + row - 1);
                        PrefetchForRead(centre + row + 1);
                    }
                }
                const GrowPoint& point = pointOf(k);
                m_aTouches[k] = CountGapNeighbours(point.x, point.y) != 0;
                if (m_aTouches[k])
                    PlanPick(first + k, firstPass, m_aPlans[k]);
            }
        });
        m_aWaiting.clear();
        for (int k = 0; k < count; ++k)
            if (m_aTouches[k])
                m_aWaiting.push_back(k);
        const int waiting = static_cast<int>(m_aWaiting.size());
        failures += static_cast<size_t>(count - waiting);
        // Step 2: what each of them waits for.
        BuildWaitGraph();
        m_nWindowEntries = static_cast<int>(
            std::clamp(static_cast<long long>(count) * kWindowWaiting / std::max(waiting, 1),
                       static_cast<long long>(kWindowWaiting), static_cast<long long>(kMaxWindowEntries)));
        // A search shared out among the threads has an object of its own: the thread that runs
        // it may run other entries while it waits for its parts.
        m_aSharedIndex.resize(waiting);
        int shared = 0;
        for (int w = 0; w < waiting; ++w)
            if (m_aPlans[m_aWaiting[w]].shareOut)
                m_aSharedIndex[w] = shared++;
        while (static_cast<int>(m_aSharedSearches.size()) < shared)
            m_aSharedSearches.push_back(std::make_unique<CPatchSearch>());
        // Step 3: each entry as soon as the entries it waits for are done.
        std::atomic<int> picks{0};
        ParallelTaskGraph(waiting, m_aWaits.data(), m_aSuccessorStart.data(), m_aSuccessors.data(), [&](int w) {
            // The other searches never wait: one object per thread serves them.
            thread_local CPatchSearch search;
            const PickPlan& plan = m_aPlans[m_aWaiting[w]];
            if (plan.shareOut ? RunPick(plan, *m_aSharedSearches[m_aSharedIndex[w]], true)
                              : RunPick(plan, search, false))
                picks.fetch_add(1, std::memory_order_relaxed);
        });
        failures += static_cast<size_t>(waiting - picks.load(std::memory_order_relaxed));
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
