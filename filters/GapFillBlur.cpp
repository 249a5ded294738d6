// The blurring gap filler: the known area grows into the gaps ring by ring, each gap pixel
// taking the rounded mean of its known neighbours.
#include <algorithm>
#include <array>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "common/PixelAccess.h"
#include "common/Vocabulary.h"
#include "filters/DirectPixels.h"
#include "filters/GapFillers.h"
#include "platform/Parallel.h"

namespace {

// Neighbour order matters: within a ring, pixels are reached and filled in this order, and a
// pixel filled earlier in the ring already counts as known for the later ones.
constexpr int kNeighbourDx[8] = {-1, 0, +1, 0, -1, -1, +1, +1};
constexpr int kNeighbourDy[8] = {0, -1, 0, +1, +1, -1, +1, -1};

struct Point
{
    int x, y;
};

// RoundToInt(sum / n) clamped to a byte, for every sum of up to eight byte values: the table
// is built from the rounding function itself, so it cannot drift from it.
class CMeanTable
{
public:
    static constexpr int kMaxSum = 8 * 255;

    CMeanTable()
    {
        for (int n = 1; n <= 8; ++n)
            for (int s = 0; s <= kMaxSum; ++s)
                m_aMean[n][s] = static_cast<uint8_t>(std::clamp(RoundToInt(static_cast<double>(s) / n), 0, 255));
    }
    int operator()(int sum, int n) const
    {
        assert(n >= 1 && n <= 8 && sum >= 0 && sum <= kMaxSum);
        return m_aMean[n][sum];
    }

private:
    std::array<std::array<uint8_t, kMaxSum + 1>, 9> m_aMean{};
};

const CMeanTable& MeanOf()
{
    static const CMeanTable table;
    return table;
}

struct IsKnownBefore
{
    bool operator()(int m) const { return m == MASK_KNOWN; }
};

struct IsKnownNow
{
    bool operator()(int m) const { return m > MASK_KNOWN_THRESHOLD; }
};

// The gap regions of a mask: groups of 127 pixels joined through the eight neighbours, found
// as runs along the rows joined to the runs they touch in the row before.
class CGapRegions
{
public:
    CGapRegions() = default; // nothing labelled yet
    // Labels rows firstRow..firstRow + height - 1 of the mask; points of other rows cannot be
    // split. gapRows, when given, holds the columns of every gap of those rows, from firstRow on.
    CGapRegions(const uint8_t* mask, ptrdiff_t pitch, int width, int height, int firstRow,
                const GapRowExtent* gapRows = nullptr)
        : CGapRegions(mask + firstRow * pitch, pitch, width, height, gapRows)
    {
        m_nFirstRow = firstRow;
    }
    CGapRegions(const uint8_t* mask, ptrdiff_t pitch, int width, int height, const GapRowExtent* gapRows = nullptr)
        : m_aRowStart(height + 1, 0)
    {
        // Blocks of rows are labelled at once, each on its own, and then joined where they meet.
        constexpr int kBlockRows = 64;
        const int blocks = (height + kBlockRows - 1) / kBlockRows;
        std::vector<CGapRegions> parts(static_cast<size_t>(blocks));
        ParallelFor(0, blocks, [&](int b) {
            const int first = b * kBlockRows;
            parts[static_cast<size_t>(b)].Label(mask + first * pitch, pitch, width,
                                                std::min(kBlockRows, height - first),
                                                gapRows ? gapRows + first : nullptr);
        });
        for (int b = 0; b < blocks; ++b) {
            const CGapRegions& part = parts[static_cast<size_t>(b)];
            const int offset = static_cast<int>(m_aRuns.size());
            const int first = b * kBlockRows;
            for (size_t r = 0; r + 1 < part.m_aRowStart.size(); ++r)
                m_aRowStart[static_cast<size_t>(first) + r] = offset + part.m_aRowStart[r];
            m_aRuns.insert(m_aRuns.end(), part.m_aRuns.begin(), part.m_aRuns.end());
            for (int parent : part.m_aParent)
                m_aParent.push_back(offset + parent);
        }
        m_aRowStart[static_cast<size_t>(height)] = static_cast<int>(m_aRuns.size());
        for (int b = 1; b < blocks; ++b)
            JoinRows(b * kBlockRows - 1, b * kBlockRows);
    }

    // The points (in scan order: by row, then by column) grouped by region: group g is
    // points[start[g]] up to points[start[g + 1]], each group in list order, the groups in the
    // order of their first point.
    struct Groups
    {
        std::vector<Point> points;
        std::vector<int> start;
    };
    Groups Split(const std::vector<Point>& points)
    {
        std::vector<int> groupOfPoint(points.size());
        std::vector<int> groupOfRoot(m_aRuns.size(), -1);
        std::vector<int> count;
        int run = 0, row = -1;
        for (size_t i = 0; i < points.size(); ++i) {
            const Point& p = points[i];
            if (p.y - m_nFirstRow != row) {
                row = p.y - m_nFirstRow;
                assert(row >= 0 && row + 1 < static_cast<int>(m_aRowStart.size()));
                run = m_aRowStart[row];
            }
            while (m_aRuns[run].b < p.x)
                ++run;
            assert(run < m_aRowStart[row + 1] && m_aRuns[run].a <= p.x);
            const int root = Find(run);
            if (groupOfRoot[root] < 0) {
                groupOfRoot[root] = static_cast<int>(count.size());
                count.push_back(0);
            }
            groupOfPoint[i] = groupOfRoot[root];
            ++count[groupOfPoint[i]];
        }
        Groups groups;
        groups.start.resize(count.size() + 1, 0);
        for (size_t g = 0; g < count.size(); ++g)
            groups.start[g + 1] = groups.start[g] + count[g];
        std::vector<int> next(groups.start.begin(), groups.start.end() - 1);
        groups.points.resize(points.size());
        for (size_t i = 0; i < points.size(); ++i)
            groups.points[static_cast<size_t>(next[groupOfPoint[i]]++)] = points[i];
        return groups;
    }

private:
    struct Run
    {
        int a, b;
    };

    // Labels the rows of one block, row 0 being the block's first (and that of gapRows).
    void Label(const uint8_t* mask, ptrdiff_t pitch, int width, int height, const GapRowExtent* gapRows)
    {
        m_aRowStart.assign(static_cast<size_t>(height) + 1, 0);
        for (int y = 0; y < height; ++y) {
            m_aRowStart[static_cast<size_t>(y)] = static_cast<int>(m_aRuns.size());
            const uint8_t* line = mask + y * pitch;
            // No gap lies outside the row's extent, so the search can stop there.
            int x = gapRows ? std::max(gapRows[y].first, 0) : 0;
            const int end = gapRows ? std::min(gapRows[y].last + 1, width) : width;
            while (x < end) {
                const void* hit = std::memchr(line + x, MASK_GAP, static_cast<size_t>(end - x));
                if (!hit)
                    break;
                const int a = static_cast<int>(static_cast<const uint8_t*>(hit) - line);
                int b = a;
                while (b + 1 < width && line[b + 1] == MASK_GAP)
                    ++b;
                m_aRuns.push_back({a, b});
                m_aParent.push_back(static_cast<int>(m_aParent.size()));
                x = b + 2;
            }
            m_aRowStart[static_cast<size_t>(y) + 1] = static_cast<int>(m_aRuns.size());
            if (y > 0)
                JoinRows(y - 1, y);
        }
    }

    // Runs of neighbouring rows touch when they overlap once widened by one column.
    void JoinRows(int above, int below)
    {
        int i = m_aRowStart[above];
        const int iEnd = m_aRowStart[above + 1];
        for (int j = m_aRowStart[below]; j < m_aRowStart[below + 1]; ++j) {
            const Run r = m_aRuns[j];
            while (i < iEnd && m_aRuns[i].b < r.a - 1)
                ++i;
            for (int k = i; k < iEnd && m_aRuns[k].a <= r.b + 1; ++k)
                Join(k, j);
        }
    }

    int Find(int i)
    {
        while (m_aParent[i] != i) {
            m_aParent[i] = m_aParent[m_aParent[i]];
            i = m_aParent[i];
        }
        return i;
    }
    void Join(int i, int j)
    {
        i = Find(i);
        j = Find(j);
        if (i != j)
            m_aParent[std::max(i, j)] = std::min(i, j);
    }

    int m_nFirstRow = 0;
    std::vector<int> m_aRowStart;
    std::vector<Run> m_aRuns;
    std::vector<int> m_aParent;
};

// Bytes is the pixel size when the image's bytes can be used directly (8-bit grey with one
// channel, 24-bit with three, 32-bit with four, and the image the mask's size); 0 means every
// access goes through the pixel functions, which handle all other combinations.
template <int Bytes> class CBlurFiller
{
public:
    // gapRows, when not null, holds for every row of the mask the columns of all its gaps.
    CBlurFiller(FIBITMAP* image, FIBITMAP* mask, int channels, const GapRowExtent* gapRows = nullptr)
        : m_image(image), m_mask(mask), m_nChannels(channels), m_mean(MeanOf()), m_pGapRows(gapRows)
    {
        m_nWidth = static_cast<int>(m_mask.Width());
        m_nHeight = static_cast<int>(m_mask.Height());
        m_pMask = m_mask.Line(0);
        m_nMaskPitch = m_nHeight > 1 ? m_mask.Line(1) - m_mask.Line(0) : 0;
        if constexpr (Bytes > 0) {
            m_pImage = m_image.Line(0);
            m_nImagePitch = m_nHeight > 1 ? m_image.Line(1) - m_image.Line(0) : 0;
        }
        for (int k = 0; k < 8; ++k)
            m_aMaskOffset[k] = kNeighbourDy[k] * m_nMaskPitch + kNeighbourDx[k];
    }

    void Run(int x0, int x1, int y0, int y1)
    {
        std::vector<Point> ring;
        FirstRing(x0, x1, y0, y1, ring);
        if (ring.empty())
            return;
        // The first ring has left every gap pixel at 127, so the regions are those of the call.
        // A region that holds a ring pixel lies within the rows around the ring's that hold
        // gaps without a break: only those rows are labelled. A band's gaps mostly lie in a few
        // rows of a large image.
        int firstRow = ring.front().y, lastRow = ring.back().y;
        while (firstRow > 0 && RowHasGap(firstRow - 1))
            --firstRow;
        while (lastRow < m_nHeight - 1 && RowHasGap(lastRow + 1))
            ++lastRow;
        const auto groups = CGapRegions(m_pMask, m_nMaskPitch, m_nWidth, lastRow - firstRow + 1, firstRow,
                                        m_pGapRows ? m_pGapRows + firstRow : nullptr)
                                .Split(ring);

        // After the first ring, a pixel filled in one gap region reads and writes only pixels
        // of that region and pixels that no ring changes: two gap pixels that touch belong to
        // the same region. So each region can mark its share of the first ring known and run
        // its rings on its own, from that share in list order, and the bytes are those of one
        // list over all regions.
        const int regions = static_cast<int>(groups.start.size()) - 1;
        ParallelFor(0, regions, [this, &groups](int g) {
            const Point* first = groups.points.data() + groups.start[static_cast<size_t>(g)];
            const Point* last = groups.points.data() + groups.start[static_cast<size_t>(g) + 1];
            for (const Point* p = first; p != last; ++p)
                MaskAt(p->x, p->y) = MASK_KNOWN;
            std::vector<Point> seeds(first, last);
            GrowRings(seeds);
        });
    }

private:
    // The rings after the first: each pixel of the last ring, in list order, fills its gap
    // neighbours in table order, and a pixel counts as known as soon as it is filled.
    void GrowRings(std::vector<Point>& ring) const
    {
        // The list of the last ring and the one being built: appending to the second in the
        // order of the first is the same as one list that grows at its tail and is cut at its
        // head once per ring.
        std::vector<Point> next;
        while (!ring.empty()) {
            next.clear();
            for (const Point& p : ring) {
                const bool interior = Interior(p.x, p.y);
                const uint8_t* mp = &MaskAt(p.x, p.y);
                for (int k = 0; k < 8; ++k) {
                    const int qx = p.x + kNeighbourDx[k];
                    const int qy = p.y + kNeighbourDy[k];
                    const int m = interior ? mp[m_aMaskOffset[k]] : Mask(qx, qy);
                    if (m != MASK_GAP)
                        continue;
                    if (FillWithMean(qx, qy, IsKnownNow())) {
                        MaskAt(qx, qy) = MASK_KNOWN;
                        next.push_back({qx, qy});
                    }
                }
            }
            ring.swap(next);
        }
    }

    // Only pixels known before the call feed this ring. Its own pixels keep their gap value
    // until the ring is done: like a temporary 254 mark, 127 is not 255, so no ring pixel feeds
    // another, and the scan visits each position once. The untouched gaps then let the regions
    // be found as they were at the call.
    void FirstRing(int x0, int x1, int y0, int y1, std::vector<Point>& ring)
    {
        // Outside the mask nothing reads as a gap, so the scan can stay on the mask.
        const int xa = std::max(x0, 0);
        const int xb = std::min(x1, m_nWidth - 1);
        const int ya = std::max(y0, 0);
        const int yb = std::min(y1, m_nHeight - 1);
        if (xa > xb || ya > yb)
            return;
        // No ring pixel reads another (it reads only 255 neighbours and writes only its own
        // pixel), so blocks of rows can run at once; joined in row order, their lists are the
        // list of one scan.
        constexpr int kBlockRows = 16;
        const int blocks = (yb - ya) / kBlockRows + 1;
        std::vector<std::vector<Point>> found(static_cast<size_t>(blocks));
        ParallelFor(0, blocks, [&](int b) {
            const int first = ya + b * kBlockRows;
            const int last = std::min(yb, first + kBlockRows - 1);
            for (int y = first; y <= last; ++y) {
                int ra = xa, rb = xb;
                if (m_pGapRows) {
                    // No gap lies outside the row's extent.
                    ra = std::max(ra, m_pGapRows[y].first);
                    rb = std::min(rb, m_pGapRows[y].last);
                }
                if (ra <= rb)
                    FirstRingRow(ra, rb, y, found[static_cast<size_t>(b)]);
            }
        });
        size_t total = 0;
        for (const auto& f : found)
            total += f.size();
        ring.reserve(total);
        for (const auto& f : found)
            ring.insert(ring.end(), f.begin(), f.end());
    }

    void FirstRingRow(int xa, int xb, int y, std::vector<Point>& ring) const
    {
        const uint8_t* line = &MaskAt(0, y);
        int x = xa;
        while (x <= xb) {
            const int count = xb - x + 1;
            const void* hit = std::memchr(line + x, MASK_GAP, static_cast<size_t>(count));
            if (!hit)
                break;
            const int a = static_cast<int>(static_cast<const uint8_t*>(hit) - line);
            int b = a;
            while (b < xb && line[b + 1] == MASK_GAP)
                ++b;
            // Most pixels of a wide gap have no known neighbour; a cheap look saves the mean.
            for (x = a; x <= b; ++x)
                if ((!Interior(x, y) || HasKnownNeighbour(line + x)) && FillWithMean(x, y, IsKnownBefore()))
                    ring.push_back({x, y});
            x = b + 2; // b + 1 is no gap
        }
    }

    // One of the eight neighbours of an interior pixel is 255.
    bool HasKnownNeighbour(const uint8_t* mp) const
    {
        const uint8_t* up = mp - m_nMaskPitch;
        const uint8_t* down = mp + m_nMaskPitch;
        return ((up[-1] == MASK_KNOWN) | (up[0] == MASK_KNOWN) | (up[1] == MASK_KNOWN) | (mp[-1] == MASK_KNOWN) |
                (mp[1] == MASK_KNOWN) | (down[-1] == MASK_KNOWN) | (down[0] == MASK_KNOWN) | (down[1] == MASK_KNOWN)) !=
               0;
    }

    // Writes the rounded mean of the neighbours whose mask passes isKnown; false when none does.
    template <class Known> bool FillWithMean(int x, int y, Known isKnown) const
    {
        const bool interior = Interior(x, y);
        const uint8_t* mp = &MaskAt(x, y);
        // Four named sums rather than an array, so that they stay in registers.
        int s0 = 0, s1 = 0, s2 = 0, s3 = 0;
        int n = 0;
        for (int k = 0; k < 8; ++k) {
            const int nx = x + kNeighbourDx[k];
            const int ny = y + kNeighbourDy[k];
            if (!isKnown(interior ? mp[m_aMaskOffset[k]] : Mask(nx, ny)))
                continue;
            int c0 = 0, c1 = 0, c2 = 0, c3 = 0;
            if constexpr (Bytes > 0) {
                const uint8_t* p = Pixel(nx, ny);
                c0 = p[0];
                if constexpr (Bytes >= 3) {
                    c1 = p[1];
                    c2 = p[2];
                }
                if constexpr (Bytes == 4)
                    c3 = p[3];
            } else {
                m_image.GetPixelValues(nx, ny, c0, c1, c2, c3, m_nChannels);
            }
            s0 += c0;
            s1 += c1;
            s2 += c2;
            s3 += c3;
            ++n;
        }
        if (n == 0)
            return false;
        if constexpr (Bytes > 0) {
            uint8_t* p = Pixel(x, y);
            p[0] = static_cast<uint8_t>(m_mean(s0, n));
            if constexpr (Bytes >= 3) {
                p[1] = static_cast<uint8_t>(m_mean(s1, n));
                p[2] = static_cast<uint8_t>(m_mean(s2, n));
            }
            if constexpr (Bytes == 4)
                p[3] = static_cast<uint8_t>(m_mean(s3, n));
        } else {
            m_image.SetPixelValues(x, y, m_mean(s0, n), m_mean(s1, n), m_mean(s2, n), m_mean(s3, n), m_nChannels);
        }
        return true;
    }

    bool RowHasGap(int y) const
    {
        int first = 0, last = m_nWidth - 1;
        if (m_pGapRows) {
            first = std::max(first, m_pGapRows[y].first);
            last = std::min(last, m_pGapRows[y].last);
        }
        if (first > last)
            return false;
        const auto count = static_cast<size_t>(last - first) + 1;
        return std::memchr(&MaskAt(first, y), MASK_GAP, count) != nullptr;
    }

    // All eight neighbours lie inside the mask.
    bool Interior(int x, int y) const { return x >= 1 && y >= 1 && x < m_nWidth - 1 && y < m_nHeight - 1; }
    // 0 outside the mask: never a gap, never known.
    int Mask(int x, int y) const
    {
        return static_cast<unsigned>(x) < static_cast<unsigned>(m_nWidth) &&
                       static_cast<unsigned>(y) < static_cast<unsigned>(m_nHeight)
                   ? MaskAt(x, y)
                   : 0;
    }
    uint8_t& MaskAt(int x, int y) const { return m_pMask[y * m_nMaskPitch + x]; }
    uint8_t* Pixel(int x, int y) const { return m_pImage + y * m_nImagePitch + static_cast<ptrdiff_t>(x) * Bytes; }

    CPixelAccess m_image;
    CPixelAccess m_mask;
    int m_nChannels;
    const CMeanTable& m_mean;
    const GapRowExtent* m_pGapRows;
    int m_nWidth = 0, m_nHeight = 0;
    uint8_t* m_pMask = nullptr;
    ptrdiff_t m_nMaskPitch = 0;
    uint8_t* m_pImage = nullptr;
    ptrdiff_t m_nImagePitch = 0;
    ptrdiff_t m_aMaskOffset[8] = {};
};

} // namespace

namespace {

void RunBlur(int x0, int x1, int y0, int y1, int channels, FIBITMAP* image, FIBITMAP* mask, const GapRowExtent* gapRows)
{
    // A mask of another depth holds no 127 that a palette-index read would report, so there is
    // nothing to fill.
    if (!image || !mask || FreeImage_GetBPP(mask) != 8 || !FreeImage_HasPixels(mask) ||
        FreeImage_GetImageType(mask) != FIT_BITMAP)
        return;
    switch (DirectPixelBytes(image, mask, channels)) {
    case 1:
        CBlurFiller<1>(image, mask, channels, gapRows).Run(x0, x1, y0, y1);
        break;
    case 3:
        CBlurFiller<3>(image, mask, channels, gapRows).Run(x0, x1, y0, y1);
        break;
    case 4:
        CBlurFiller<4>(image, mask, channels, gapRows).Run(x0, x1, y0, y1);
        break;
    default:
        CBlurFiller<0>(image, mask, channels, gapRows).Run(x0, x1, y0, y1);
        break;
    }
}

} // namespace

void FillGapsBlur(int x0, int x1, int y0, int y1, int width, int height, int channels, FIBITMAP* image, FIBITMAP* mask)
{
    RunBlur(x0, x1, y0, y1, channels, image, mask, nullptr);
}

void FillGapsBlurInRows(int x0, int x1, int y0, int y1, int width, int height, int channels, FIBITMAP* image,
                        FIBITMAP* mask, const std::vector<GapRowExtent>& gapRows)
{
    // Without an extent for every row of the mask, every row is looked at.
    const bool covers = mask && gapRows.size() >= FreeImage_GetHeight(mask);
    RunBlur(x0, x1, y0, y1, channels, image, mask, covers ? gapRows.data() : nullptr);
}
