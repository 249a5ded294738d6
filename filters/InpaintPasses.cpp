// The passes of the in-painting: the fill front of each pass, its order, and the picks.
//
// Within a pass the priorities do not change, and a front entry that has lost its last gap
// neighbour never gains one again (gaps only become in-painted). So the order of the picks is
// known once the front is built: the highest priority first, the later entry first among
// equals, and entries without a positive priority in front order after all others. Each pick
// takes the first entry of that order that still touches a gap; the entries passed over are
// those the front drops as having no gap neighbour.
#include "filters/InpaintPasses.h"

#include <algorithm>
#include <bit>
#include <climits>
#include <cstddef>
#include <vector>

#include "common/Vocabulary.h"
#include "filters/InpaintKernel.h"

using namespace inpaint_kernel;

namespace {

constexpr int kMaxPasses = 100;
// How far ahead in the order the front entries' masks are asked for.
constexpr int kPrefetchAhead = 8;

// Side and margin of one pick, and the step of its sampling grid.
struct PickShape
{
    int side;
    int margin;
    int step;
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
    void BuildFront(const InpaintGapBox& box, bool firstPass);
    void OrderFront();
    // The order's first entry from the cursor on that still touches a gap, or -1; the entries
    // passed over count as failures.
    int NextPick(size_t& failures);
    PickShape ShapeOf(const GrowPoint& point, bool firstPick);
    // Searches around the point's centre and pastes the best patch: true when a gap pixel was
    // filled.
    bool RunPick(const GrowPoint& point, const PickShape& shape, bool firstPass);
    void PrefetchPickArea(const GrowPoint& point, const PickShape& shape) const;
    // The gap box of the window pixels with mask 127 inside box; minX > maxX when none is left.
    InpaintGapBox FindGapBox(const InpaintGapBox& box) const;
    int CountGapNeighbours(int u, int v) const;

    InpaintWindow m_window;
    InpaintWindowFlags m_flags;
    InpaintSizes m_sizes;
    bool m_bCmyk;
    bool m_bBlendKnown;
    CSeedGrid m_seeds;
    CPatchSearch m_search;
    std::vector<uint8_t> m_aColumnGaps; // gap counts of the three rows around a front row
    std::vector<int> m_aOrder;          // indices into g_aGrowFront in pick order
    int m_nCursor = 0;                  // the next entry of the order
    double m_dFirstPriority = 0.0;      // the priority of the pass's first pick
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

void CInpaintContext::BuildFront(const InpaintGapBox& box, bool firstPass)
{
    const int W = m_window.W;
    // Gap neighbours are counted from column sums of gap flags over three rows.
    const int firstColumn = box.minX - 2;
    m_aColumnGaps.resize(box.maxX - box.minX + 5);
    for (int v = box.minY - 1; v <= box.maxY + 1; ++v) {
        const uint8_t* row = m_window.mask + static_cast<size_t>(v) * W;
        SumGapColumns(row - W, row, row + W, firstColumn, box.maxX + 2, MASK_GAP, m_aColumnGaps.data());
        auto addPoint = [&](int u) {
            const uint8_t* sums = m_aColumnGaps.data() + (u - firstColumn);
            GrowPoint point{};
            point.x = u;
            point.y = v;
            point.gapCount = sums[-1] + sums[0] + sums[1]; // the centre itself is no gap
            ComputeFrontPriority(point, m_window, m_bCmyk);
            g_aGrowFront.push_back(point);
            if (firstPass)
                g_aFrontSeeds.push_back({u, v});
        };
        // Known (above 220) with 1 to 6 gap neighbours.
        int u = box.minX - 1;
        for (; u + 15 <= box.maxX + 1; u += 16)
            for (unsigned bits = FrontBits16(m_aColumnGaps.data() + (u - firstColumn), row + u, MASK_KNOWN_THRESHOLD);
                 bits != 0; bits &= bits - 1)
                addPoint(u + std::countr_zero(bits));
        for (; u <= box.maxX + 1; ++u) {
            if (row[u] <= MASK_KNOWN_THRESHOLD)
                continue;
            const uint8_t* sums = m_aColumnGaps.data() + (u - firstColumn);
            const int gaps = sums[-1] + sums[0] + sums[1];
            if (gaps >= 1 && gaps <= 6)
                addPoint(u);
        }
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

// Asks for the window rows that a pick at the point reads first: its patch and the ring around
// it, in mask, pixels and the search flags.
void CInpaintContext::PrefetchPickArea(const GrowPoint& point, const PickShape& shape) const
{
    const int W = m_window.W;
    const int channels = m_window.channels;
    const int reach = shape.side + shape.margin + shape.side / 2;
    const int left = std::max(point.x - reach, 0);
    const int right = std::min(point.x + reach, W - 1);
    const int top = std::max(point.y - reach, 0);
    const int bottom = std::min(point.y + reach, m_window.H - 1);
    for (int v = top; v <= bottom; ++v) {
        const uint8_t* maskRow = m_window.mask + static_cast<size_t>(v) * W;
        for (int u = left; u <= right + 63; u += 64)
            PrefetchForRead(maskRow + std::min(u, right));
        const uint8_t* pixelRow = m_window.pixels + static_cast<size_t>(v) * W * channels;
        for (int b = left * channels; b <= right * channels + 63; b += 64)
            PrefetchForRead(pixelRow + std::min(b, right * channels));
        PrefetchForRead(m_flags.bad.data() + static_cast<size_t>(v) * m_flags.stride + left / 8);
    }
}

bool CInpaintContext::RunPick(const GrowPoint& point, const PickShape& shape, bool firstPass)
{
    m_search.GatherTargetPatch(m_window, point.x, point.y, shape.side, shape.step);
    int cx = point.x;
    int cy = point.y;
    if (!firstPass) {
        if (!m_seeds.Built())
            m_seeds.Build(m_window.W, m_window.H);
        const int nearest = m_seeds.Nearest(point.x, point.y);
        if (nearest >= 0) {
            cx = g_aFrontSeeds[nearest].x;
            cy = g_aFrontSeeds[nearest].y;
        }
    }
    if (!m_search.SearchCandidatePatches(m_window, &m_flags, cx, cy, shape.side, shape.margin, shape.step))
        return false;
    return ApplyBestPatch(m_window, m_search.BestX(), m_search.BestY(), point.x, point.y, shape.side, m_bBlendKnown);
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
        for (int chosen; (chosen = NextPick(failures)) >= 0; firstPick = false) {
            const GrowPoint point = g_aGrowFront[chosen];
            const PickShape shape = ShapeOf(point, firstPick);
            // The next entry of the order is most often the next pick, with a side no larger
            // than this one: its patch and ring arrive in the cache during this pick's search.
            if (m_nCursor < static_cast<int>(m_aOrder.size()))
                PrefetchPickArea(g_aGrowFront[m_aOrder[m_nCursor]], shape);
            if (!RunPick(point, shape, firstPass))
                ++failures;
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
