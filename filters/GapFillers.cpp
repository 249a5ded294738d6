// The copy-pixel and mirror-pixel gap fillers. Both fill runs of gap pixels along rows only,
// in two passes over the rows of the box: every row left to right, then right to left.
#include <algorithm>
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

// What a row function needs from its filler. x0 and x1 are the widened, clamped box columns;
// limit is the first column that is outside both the image and the mask.
struct RowJob
{
    int x0, x1;
    int limit;
    CPixelAccess mask;
};

// Gives pixel `to` of row y the values of pixel `from`, all channels together, through the
// pixel functions (a refused read gives 0s).
class CPixelMover
{
public:
    CPixelMover(FIBITMAP* image, int channels) : m_image(image), m_nChannels(channels) {}
    void operator()(int y, int from, int to) const
    {
        int c0 = 0, c1 = 0, c2 = 0, c3 = 0;
        m_image.GetPixelValues(from, y, c0, c1, c2, c3, m_nChannels);
        m_image.SetPixelValues(to, y, c0, c1, c2, c3, m_nChannels);
    }

private:
    CPixelAccess m_image;
    int m_nChannels;
};

// The same move as bytes, where DirectPixelBytes allows it.
template <int Bytes> class CByteMover
{
public:
    explicit CByteMover(FIBITMAP* image) : m_image(image) {}
    void operator()(int y, int from, int to) const
    {
        uint8_t* line = m_image.Line(y);
        std::memcpy(line + static_cast<ptrdiff_t>(to) * Bytes, line + static_cast<ptrdiff_t>(from) * Bytes, Bytes);
    }

private:
    CPixelAccess m_image;
};

// The last column in lo..hi whose mask is a gap, or lo - 1; eight columns at a time, since
// gaps are rare in most rows.
inline int FindLastGap(const uint8_t* m, int lo, int hi)
{
    constexpr uint64_t kOnes = 0x0101010101010101ull;
    constexpr uint64_t kPattern = kOnes * MASK_GAP;
    int i = hi;
    while (i - 7 >= lo) {
        uint64_t w;
        std::memcpy(&w, m + i - 7, sizeof w);
        const uint64_t x = w ^ kPattern;
        if ((x - kOnes) & ~x & (kOnes << 7)) // some byte of the word is a gap
            break;
        i -= 8;
    }
    for (; i >= lo; --i)
        if (m[i] == MASK_GAP)
            return i;
    return lo - 1;
}

// The next anchor at or right of x: a known pixel whose right neighbour is a gap, found by
// searching the gaps rather than testing every column. -1 when there is none up to x1.
inline int NextAnchorForward(const uint8_t* m, int x, const RowJob& job)
{
    // The gap may lie one column past x1 (it still makes an anchor there), but not past the mask.
    const int last = std::min(job.x1 + 1, job.limit - 1);
    int g = x + 1;
    while (g <= last) {
        const int count = last - g + 1;
        const void* hit = std::memchr(m + g, MASK_GAP, static_cast<size_t>(count));
        if (!hit)
            return -1;
        g = static_cast<int>(static_cast<const uint8_t*>(hit) - m);
        if (m[g - 1] == MASK_KNOWN)
            return g - 1;
        // No pixel inside this stretch of gaps can be an anchor either.
        while (g <= last && m[g] == MASK_GAP)
            ++g;
    }
    return -1;
}

// The next anchor at or left of x: a known pixel whose left neighbour is a gap; -1 when there
// is none down to x0.
inline int NextAnchorBackward(const uint8_t* m, int x, const RowJob& job)
{
    const int first = std::max(job.x0 - 1, 0);
    int g = x - 1;
    while (g >= first) {
        g = FindLastGap(m, first, g);
        if (g < first)
            return -1;
        if (m[g + 1] == MASK_KNOWN)
            return g + 1;
        while (g >= first && m[g] == MASK_GAP)
            --g;
    }
    return -1;
}

// End of the run that starts right of anchor x: the first column after it, at most x1 + 1.
inline int RunEndForward(const uint8_t* m, int x, const RowJob& job)
{
    int e = x + 1;
    while (e <= job.x1 && m[e] == MASK_GAP)
        ++e;
    return e;
}

// End of the run that starts left of anchor x: the first column before it, at least x0 - 1.
inline int RunEndBackward(const uint8_t* m, int x, const RowJob& job)
{
    int e = x - 1;
    while (e >= job.x0 && m[e] == MASK_GAP)
        --e;
    return e;
}

// Fills each run of gap pixels after an anchor (a known pixel) with the anchor. The copy
// filler's walk resumes past the pixel that ended a run, so that pixel is never tested as an
// anchor: a run right after it is left to the backward pass. With resumeAtRunEnd the walk
// resumes at that pixel, so every run with a known pixel on its left is filled.
template <bool resumeAtRunEnd, class Mover> void CopyRunsForward(const RowJob& job, const Mover& move, int y)
{
    uint8_t* m = job.mask.Line(y);
    int x = job.x0;
    while ((x = NextAnchorForward(m, x, job)) >= 0) {
        const int e = RunEndForward(m, x, job);
        // The anchor itself never changes during its run.
        for (int i = x + 1; i < e; ++i) {
            move(y, x, i);
            m[i] = MASK_KNOWN;
        }
        x = resumeAtRunEnd ? e : e + 1;
    }
}

template <class Mover> void FillRowCopyForward(const RowJob& job, const Mover& move, int y)
{
    CopyRunsForward<false>(job, move, y);
}

template <class Mover> void FillRowCopyBackward(const RowJob& job, const Mover& move, int y)
{
    uint8_t* m = job.mask.Line(y);
    int x = job.x1;
    while ((x = NextAnchorBackward(m, x, job)) >= 0) {
        const int e = RunEndBackward(m, x, job);
        for (int i = x - 1; i > e; --i) {
            move(y, x, i);
            m[i] = MASK_KNOWN;
        }
        x = e - 1;
    }
}

// The anchor is the mirror axis. The source steps away from the run one known column per
// filled pixel; once a step is refused (image edge or a pixel that is not known) it stays put,
// and the rest of the run repeats it.
template <class Mover> void FillRowMirrorForward(const RowJob& job, const Mover& move, int y)
{
    uint8_t* m = job.mask.Line(y);
    int x = job.x0;
    while ((x = NextAnchorForward(m, x, job)) >= 0) {
        const int e = RunEndForward(m, x, job);
        int s = x;
        for (int i = x + 1; i < e; ++i) {
            if (s - 1 >= 0 && m[s - 1] == MASK_KNOWN)
                --s;
            move(y, s, i);
            m[i] = MASK_KNOWN;
        }
        x = e + 1;
    }
}

template <class Mover> void FillRowMirrorBackward(const RowJob& job, const Mover& move, int y)
{
    uint8_t* m = job.mask.Line(y);
    int x = job.x1;
    while ((x = NextAnchorBackward(m, x, job)) >= 0) {
        const int e = RunEndBackward(m, x, job);
        int s = x;
        for (int i = x - 1; i > e; --i) {
            if (s + 1 < job.limit && m[s + 1] == MASK_KNOWN)
                ++s;
            move(y, s, i);
            m[i] = MASK_KNOWN;
        }
        x = e - 1;
    }
}

// A run whose only known neighbour is on its left is left open by both mirror passes when that
// neighbour ended an earlier run of the forward pass (the walk resumes past it) and nothing known
// follows the run: a trailing run at the right edge. Such a run takes the nearest known pixel of
// its row, as the copy filler would fill it; by then every other run of the row is filled.
template <class Mover> void FinishRowMirror(const RowJob& job, const Mover& move, int y)
{
    CopyRunsForward<true>(job, move, y);
}

enum class RowFill
{
    Copy,
    Mirror
};

// rows, when not empty, lists the rows ya..yb to fill (the others hold no gap, and a row without
// a gap is left as it is by every pass).
template <RowFill Kind, class Mover>
void RunPasses(const RowJob& job, const Mover& move, int ya, int yb, const std::vector<int>& rows)
{
    const bool listed = !rows.empty();
    const int count = listed ? static_cast<int>(rows.size()) : yb - ya + 1;
    auto rowOf = [&](int i) { return listed ? rows[static_cast<size_t>(i)] : ya + i; };
    // Every row is filled on its own, so the rows of a pass run in parallel; the backward pass
    // starts once the whole forward pass has ended.
    ParallelFor(0, count, [&](int i) {
        const int y = rowOf(i);
        if constexpr (Kind == RowFill::Copy)
            FillRowCopyForward(job, move, y);
        else
            FillRowMirrorForward(job, move, y);
    });
    ParallelFor(0, count, [&](int i) {
        const int y = rowOf(i);
        if constexpr (Kind == RowFill::Copy)
            FillRowCopyBackward(job, move, y);
        else {
            FillRowMirrorBackward(job, move, y);
            FinishRowMirror(job, move, y);
        }
    });
}

template <RowFill Kind>
void FillGapsAlongRows(int x0, int x1, int y0, int y1, int width, int channels, FIBITMAP* image, FIBITMAP* mask,
                       const std::vector<GapRowExtent>* gapRows = nullptr)
{
    // A mask of another depth holds no 127 or 255 that a palette-index read would report, so
    // there is nothing to fill.
    if (!image || !mask || FreeImage_GetBPP(mask) != 8)
        return;
    RowJob job{0, 0, 0, CPixelAccess(mask)};
    if (job.mask.Width() == 0)
        return;
    // Columns at or past the mask's width read as neither gap nor known, so the caller's width
    // and the mask's own agree on every outcome once the smaller one bounds the scan.
    job.limit = std::min(width, static_cast<int>(job.mask.Width()));
    // Widened by one column each side; compared before the step so that no box overflows.
    job.x0 = x0 <= 0 ? 0 : x0 - 1;
    job.x1 = x1 >= job.limit - 1 ? job.limit - 1 : x1 + 1;
    if (job.x0 > job.x1)
        return;
    // Rows outside the mask hold nothing to fill.
    const int ya = std::max(y0, 0);
    const int yb = std::min(y1, static_cast<int>(job.mask.Height()) - 1);
    if (ya > yb)
        return;
    // The rows with a gap, when the caller knows them for every row of the mask.
    std::vector<int> rows;
    if (gapRows && gapRows->size() >= job.mask.Height()) {
        for (int y = ya; y <= yb; ++y)
            if ((*gapRows)[static_cast<size_t>(y)].first <= (*gapRows)[static_cast<size_t>(y)].last)
                rows.push_back(y);
        if (rows.empty())
            return;
    }
    switch (DirectPixelBytes(image, mask, channels)) {
    case 1:
        RunPasses<Kind>(job, CByteMover<1>(image), ya, yb, rows);
        break;
    case 3:
        RunPasses<Kind>(job, CByteMover<3>(image), ya, yb, rows);
        break;
    case 4:
        RunPasses<Kind>(job, CByteMover<4>(image), ya, yb, rows);
        break;
    default:
        RunPasses<Kind>(job, CPixelMover(image, channels), ya, yb, rows);
        break;
    }
}

} // namespace

void FillGapsCopy(int x0, int x1, int y0, int y1, int width, int height, int channels, FIBITMAP* image, FIBITMAP* mask)
{
    FillGapsAlongRows<RowFill::Copy>(x0, x1, y0, y1, width, channels, image, mask);
}

void FillGapsMirror(int x0, int x1, int y0, int y1, int width, int height, int channels, FIBITMAP* image,
                    FIBITMAP* mask)
{
    FillGapsAlongRows<RowFill::Mirror>(x0, x1, y0, y1, width, channels, image, mask);
}

void FillGapsMirrorInRows(int x0, int x1, int y0, int y1, int width, int height, int channels, FIBITMAP* image,
                          FIBITMAP* mask, const std::vector<GapRowExtent>& gapRows)
{
    FillGapsAlongRows<RowFill::Mirror>(x0, x1, y0, y1, width, channels, image, mask, &gapRows);
}
