// The passes of the in-painting: the fill front of each pass, its order, and the picks.
//
// Within a pass the priorities do not change, and a front entry that has lost its last gap
// neighbour never gains one again (gaps only become in-painted). So the order of the picks is
// known once the front is built: the highest priority first, the later entry first among
// equals, and entries without a positive priority in front order after all others. Each pick
// takes the first entry of that order that still touches a gap; the entries passed over are
// those the front drops as having no gap neighbour.
//
// A pick reads only its patch and the patches of its candidates, and writes only its patch. So
// the picks of a pass are searched a batch at a time, side by side, each against the window as
// the batch found it, and then pasted in their order. A pick whose patch or candidates meet the
// patch of an earlier pick of its batch saw a window that has changed since: it is tested and
// searched again before its paste. Every pick therefore sees the window exactly as it would one
// pick after another, and the bytes do not depend on the batch or the thread count.
#include "filters/InpaintPasses.h"

#include <algorithm>
#include <bit>
#include <climits>
#include <cstddef>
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
// How far ahead in the order the front entries' masks are asked for.
constexpr int kPrefetchAhead = 8;

// Picks searched side by side: enough to keep the threads busy, few enough that a pick seldom
// meets the patch of an earlier one of its batch.
constexpr int kBatchSize = 32;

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

// One pick of a batch: its front entry, shape and search centre, the areas it reads, and what
// its search found.
struct PickSlot
{
    int entry;
    PickShape shape;
    int cx;
    int cy;
    Area patch;  // the target patch, the 3 x 3 neighbourhood and the paste
    Area search; // the patches of every candidate
    bool found;
};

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
    };
    void BuildFrontRows(const InpaintGapBox& box, int firstRow, int endRow, FrontBlock& block) const;
    void BuildFront(const InpaintGapBox& box, bool firstPass);
    void OrderFront();
    // The order's first entry from the cursor on that still touches a gap, or -1; the entries
    // passed over count as failures.
    int NextPick(size_t& failures);
    PickShape ShapeOf(const GrowPoint& point, bool firstPick);
    // Takes the next picks of the order into the batch, at most kBatchSize.
    void FillBatch(size_t& failures, bool& firstPick);
    // Sets the search centre and the areas of a slot.
    void PlaceSlot(PickSlot& slot, bool firstPass) const;
    // Gathers the slot's target patch and searches its ring.
    void SearchSlot(PickSlot& slot, CPatchSearch& search) const;
    // Searches the slots of the batch side by side.
    void SearchBatch(bool firstPass);
    // Asks for the window rows of an area: mask, pixels and the search flags.
    void PrefetchArea(const Area& area) const;
    // Pastes the picks of the batch in order, searching again those whose areas meet an earlier
    // paste of the batch.
    void CommitBatch(size_t& failures);
    // The gap box of the window pixels with mask 127 inside box; minX > maxX when none is left.
    InpaintGapBox FindGapBox(const InpaintGapBox& box) const;
    int CountGapNeighbours(int u, int v) const;

    InpaintWindow m_window;
    InpaintWindowFlags m_flags;
    InpaintSizes m_sizes;
    bool m_bCmyk;
    bool m_bBlendKnown;
    CSeedGrid m_seeds;
    std::vector<PickSlot> m_aBatch;
    std::vector<std::unique_ptr<CPatchSearch>> m_aSearches; // one per slot of the batch
    std::vector<Area> m_aPasted;                            // the patches pasted from the batch
    std::vector<FrontBlock> m_aFrontBlocks;
    std::vector<int> m_aOrder;     // indices into g_aGrowFront in pick order
    int m_nCursor = 0;             // the next entry of the order
    double m_dFirstPriority = 0.0; // the priority of the pass's first pick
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

void CInpaintContext::BuildFrontRows(const InpaintGapBox& box, int firstRow, int endRow, FrontBlock& block) const
{
    const int W = m_window.W;
    // Gap neighbours are counted from column sums of gap flags over three rows.
    const int firstColumn = box.minX - 2;
    block.columnGaps.resize(box.maxX - box.minX + 5);
    block.points.clear();
    for (int v = firstRow; v < endRow; ++v) {
        const uint8_t* row = m_window.mask + static_cast<size_t>(v) * W;
        SumGapColumns(row - W, row, row + W, firstColumn, box.maxX + 2, MASK_GAP, block.columnGaps.data());
        auto addPoint = [&](int u) {
            const uint8_t* sums = block.columnGaps.data() + (u - firstColumn);
            GrowPoint point{};
            point.x = u;
            point.y = v;
            point.gapCount = sums[-1] + sums[0] + sums[1]; // the centre itself is no gap
            ComputeFrontPriority(point, m_window, m_bCmyk);
            block.points.push_back(point);
        };
        // Known (above 220) with 1 to 6 gap neighbours.
        int u = box.minX - 1;
        for (; u + 15 <= box.maxX + 1; u += 16)
            for (unsigned bits =
                     FrontBits16(block.columnGaps.data() + (u - firstColumn), row + u, MASK_KNOWN_THRESHOLD);
                 bits != 0; bits &= bits - 1)
                addPoint(u + std::countr_zero(bits));
        for (; u <= box.maxX + 1; ++u) {
            if (row[u] <= MASK_KNOWN_THRESHOLD)
                continue;
            const uint8_t* sums = block.columnGaps.data() + (u - firstColumn);
            const int gaps = sums[-1] + sums[0] + sums[1];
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
    for (int k = 0; k < blocks; ++k) {
        const std::vector<GrowPoint>& points = m_aFrontBlocks[k].points;
        g_aGrowFront.insert(g_aGrowFront.end(), points.begin(), points.end());
        if (firstPass)
            for (const GrowPoint& point : points)
                g_aFrontSeeds.push_back({point.x, point.y});
    }
}

void CInpaintContext::OrderFront()
{
    const int frontSize = static_cast<int>(g_aGrowFront.size());
    m_aOrder.resize(frontSize);
    for (int i = 0; i < frontSize; ++i)
        m_aOrder[i] = i;
    std::sort(m_aOrder.begin(), m_aOrder.end(), [](int a, int b) {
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
    m_nCursor = 0;
}

int CInpaintContext::NextPick(size_t& failures)
{
    const int frontSize = static_cast<int>(m_aOrder.size());
    while (m_nCursor < frontSize) {
        // The entries lie scattered over the window: ask for the mask around an entry a little
        // ahead while this one is tested.
        if (m_nCursor + kPrefetchAhead < frontSize) {
            const GrowPoint& ahead = g_aGrowFront[m_aOrder[m_nCursor + kPrefetchAhead]];
            const uint8_t* at = m_window.mask + static_cast<size_t>(ahead.y) * m_window.W + ahead.x;
            PrefetchForRead(at - m_window.W);
            PrefetchForRead(at);
            PrefetchForRead(at + m_window.W);
        }
        const GrowPoint& point = g_aGrowFront[m_aOrder[m_nCursor++]];
        if (CountGapNeighbours(point.x, point.y) != 0)
            return m_aOrder[m_nCursor - 1];
        ++failures;
    }
    return -1;
}

PickShape CInpaintContext::ShapeOf(const GrowPoint& point, bool firstPick)
{
    PickShape shape{m_sizes.w, m_sizes.B, 1};
    if (firstPick) {
        m_dFirstPriority = point.priority;
    } else if (m_dFirstPriority == 0.0) {
        shape.side = m_sizes.wMin;
        shape.margin = m_sizes.BMin;
    } else {
        shape.side = std::max(static_cast<int>(m_sizes.w * point.priority / m_dFirstPriority), m_sizes.wMin);
        shape.margin = std::max(static_cast<int>(m_sizes.B * point.priority / m_dFirstPriority), m_sizes.BMin);
    }
    shape.step = std::max(static_cast<int>(shape.side * 0.03125 + 0.5), 1);
    return shape;
}

void CInpaintContext::FillBatch(size_t& failures, bool& firstPick)
{
    m_aBatch.clear();
    int chosen;
    while (static_cast<int>(m_aBatch.size()) < kBatchSize && (chosen = NextPick(failures)) >= 0) {
        PickSlot slot{};
        slot.entry = chosen;
        slot.shape = ShapeOf(g_aGrowFront[chosen], firstPick);
        firstPick = false;
        // A large search shares its candidates out among the threads by itself, and its wide
        // ring would often meet an earlier paste of a batch: it makes a batch of its own.
        if (CPatchSearch::IsLargeSearch(slot.shape.side, slot.shape.margin, slot.shape.step, m_window.channels)) {
            if (m_aBatch.empty()) {
                m_aBatch.push_back(slot);
            } else {
                --m_nCursor; // the next batch takes it
            }
            break;
        }
        m_aBatch.push_back(slot);
    }
    while (m_aSearches.size() < m_aBatch.size())
        m_aSearches.push_back(std::make_unique<CPatchSearch>());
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
}

void CInpaintContext::SearchSlot(PickSlot& slot, CPatchSearch& search) const
{
    const GrowPoint& point = g_aGrowFront[slot.entry];
    const PickShape& shape = slot.shape;
    search.GatherTargetPatch(m_window, point.x, point.y, shape.side, shape.step);
    slot.found =
        search.SearchCandidatePatches(m_window, &m_flags, slot.cx, slot.cy, shape.side, shape.margin, shape.step);
}

void CInpaintContext::PrefetchArea(const Area& area) const
{
    const int W = m_window.W;
    const int channels = m_window.channels;
    for (int v = area.top; v <= area.bottom; ++v) {
        const uint8_t* maskRow = m_window.mask + static_cast<size_t>(v) * W;
        for (int u = area.left; u <= area.right + 63; u += 64)
            PrefetchForRead(maskRow + std::min(u, area.right));
        const uint8_t* pixelRow = m_window.pixels + static_cast<size_t>(v) * W * channels;
        for (int b = area.left * channels; b <= area.right * channels + 63; b += 64)
            PrefetchForRead(pixelRow + std::min(b, area.right * channels));
        PrefetchForRead(m_flags.bad.data() + static_cast<size_t>(v) * m_flags.stride + area.left / 8);
    }
}

void CInpaintContext::SearchBatch(bool firstPass)
{
    // The picks lie scattered over the window: each worker asks for the area of its next pick
    // while it searches the one before.
    ParallelForRanges(0, static_cast<int>(m_aBatch.size()), [&](int first, int end) {
        PlaceSlot(m_aBatch[first], firstPass);
        PrefetchArea(m_aBatch[first].search);
        for (int b = first; b < end; ++b) {
            if (b + 1 < end) {
                PlaceSlot(m_aBatch[b + 1], firstPass);
                PrefetchArea(m_aBatch[b + 1].search);
            }
            SearchSlot(m_aBatch[b], *m_aSearches[b]);
        }
    });
}

void CInpaintContext::CommitBatch(size_t& failures)
{
    m_aPasted.clear();
    for (size_t b = 0; b < m_aBatch.size(); ++b) {
        PickSlot& slot = m_aBatch[b];
        CPatchSearch& search = *m_aSearches[b];
        const GrowPoint& point = g_aGrowFront[slot.entry];
        const bool stale = std::any_of(m_aPasted.begin(), m_aPasted.end(), [&](const Area& pasted) {
            return pasted.Meets(slot.patch) || pasted.Meets(slot.search);
        });
        if (stale) {
            if (CountGapNeighbours(point.x, point.y) == 0) {
                ++failures;
                continue;
            }
            SearchSlot(slot, search);
        }
        if (!slot.found) {
            ++failures;
            continue;
        }
        if (!ApplyBestPatch(m_window, search.BestX(), search.BestY(), point.x, point.y, slot.shape.side, m_bBlendKnown))
            ++failures;
        m_aPasted.push_back(slot.patch);
    }
}

InpaintGapBox CInpaintContext::FindGapBox(const InpaintGapBox& box) const
{
    InpaintGapBox next{INT_MAX, INT_MIN, INT_MAX, INT_MIN};
    for (int v = box.minY; v <= box.maxY; ++v) {
        const uint8_t* row = m_window.mask + static_cast<size_t>(v) * m_window.W;
        const int first = FirstEqual(row, box.minX, box.maxX, MASK_GAP);
        if (first < 0)
            continue;
        next.minX = std::min(next.minX, first);
        next.maxX = std::max(next.maxX, LastEqual(row, first, box.maxX, MASK_GAP));
        next.minY = std::min(next.minY, v);
        next.maxY = v;
    }
    return next;
}

InpaintPassEnd CInpaintContext::RunPasses(InpaintGapBox& box)
{
    for (int pass = 0;; ++pass) {
        const bool firstPass = pass == 0;
        BuildFront(box, firstPass);
        OrderFront();
        const size_t frontSize = g_aGrowFront.size();
        size_t failures = 0;
        bool firstPick = true;
        if (!firstPass && !m_seeds.Built())
            m_seeds.Build(m_window.W, m_window.H);
        for (;;) {
            FillBatch(failures, firstPick);
            if (m_aBatch.empty())
                break;
            SearchBatch(firstPass);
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
