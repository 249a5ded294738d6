// The copy-pixel and mirror-pixel gap fillers. Both fill runs of gap pixels along rows only,
// in two passes over the rows of the box: every row left to right, then right to left.
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "common/PixelAccess.h"
#include "filters/GapFillers.h"
#include "platform/Parallel.h"

namespace {

constexpr uint8_t kGap = 127;
constexpr uint8_t kKnown = 255;

// What a row function needs from its filler. x0 and x1 are the widened, clamped box columns;
// limit is the first column that is outside both the image and the mask.
struct RowJob
{
    int x0, x1;
    int limit;
    int channels;
    CPixelAccess image;
    CPixelAccess mask;
};

struct Pixel
{
    int c0 = 0, c1 = 0, c2 = 0, c3 = 0;
};

inline Pixel ReadPixel(const RowJob& job, int x, int y)
{
    Pixel p;
    job.image.GetPixelValues(x, y, p.c0, p.c1, p.c2, p.c3, job.channels);
    return p;
}

inline void WritePixel(const RowJob& job, int x, int y, const Pixel& p)
{
    job.image.SetPixelValues(x, y, p.c0, p.c1, p.c2, p.c3, job.channels);
}

// The last column in lo..hi whose mask is a gap, or lo - 1; eight columns at a time, since
// gaps are rare in most rows.
inline int FindLastGap(const uint8_t* m, int lo, int hi)
{
    constexpr uint64_t kOnes = 0x0101010101010101ull;
    constexpr uint64_t kPattern = kOnes * kGap;
    int i = hi;
    while (i - 7 >= lo) {
        uint64_t w;
        std::memcpy(&w, m + i - 7, sizeof w);
        const uint64_t x = w ^ kPattern;
        if ((x - kOnes) & ~x & (kOnes << 7))  // some byte of the word is a gap
            break;
        i -= 8;
    }
    for (; i >= lo; --i)
        if (m[i] == kGap)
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
        const void* hit = std::memchr(m + g, kGap, static_cast<size_t>(last - g + 1));
        if (!hit)
            return -1;
        g = static_cast<int>(static_cast<const uint8_t*>(hit) - m);
        if (m[g - 1] == kKnown)
            return g - 1;
        // No pixel inside this stretch of gaps can be an anchor either.
        while (g <= last && m[g] == kGap)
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
        if (m[g + 1] == kKnown)
            return g + 1;
        while (g >= first && m[g] == kGap)
            --g;
    }
    return -1;
}

// End of the run that starts right of anchor x: the first column after it, at most x1 + 1.
inline int RunEndForward(const uint8_t* m, int x, const RowJob& job)
{
    int e = x + 1;
    while (e <= job.x1 && m[e] == kGap)
        ++e;
    return e;
}

// End of the run that starts left of anchor x: the first column before it, at least x0 - 1.
inline int RunEndBackward(const uint8_t* m, int x, const RowJob& job)
{
    int e = x - 1;
    while (e >= job.x0 && m[e] == kGap)
        --e;
    return e;
}

// The walk resumes past the pixel that ended a run, so that pixel is never tested as an
// anchor: a run right after it is left to the backward pass.
void FillRowCopyForward(const RowJob& job, int y)
{
    uint8_t* m = job.mask.Line(y);
    int x = job.x0;
    while ((x = NextAnchorForward(m, x, job)) >= 0) {
        const int e = RunEndForward(m, x, job);
        const Pixel anchor = ReadPixel(job, x, y);
        for (int i = x + 1; i < e; ++i) {
            WritePixel(job, i, y, anchor);
            m[i] = kKnown;
        }
        x = e + 1;
    }
}

void FillRowCopyBackward(const RowJob& job, int y)
{
    uint8_t* m = job.mask.Line(y);
    int x = job.x1;
    while ((x = NextAnchorBackward(m, x, job)) >= 0) {
        const int e = RunEndBackward(m, x, job);
        const Pixel anchor = ReadPixel(job, x, y);
        for (int i = x - 1; i > e; --i) {
            WritePixel(job, i, y, anchor);
            m[i] = kKnown;
        }
        x = e - 1;
    }
}

// The anchor is the mirror axis. The source steps away from the run one known column per
// filled pixel; once a step is refused (image edge or a pixel that is not known) it stays put,
// and the rest of the run repeats it.
void FillRowMirrorForward(const RowJob& job, int y)
{
    uint8_t* m = job.mask.Line(y);
    int x = job.x0;
    while ((x = NextAnchorForward(m, x, job)) >= 0) {
        const int e = RunEndForward(m, x, job);
        int s = x;
        for (int i = x + 1; i < e; ++i) {
            if (s - 1 >= 0 && m[s - 1] == kKnown)
                --s;
            WritePixel(job, i, y, ReadPixel(job, s, y));
            m[i] = kKnown;
        }
        x = e + 1;
    }
}

void FillRowMirrorBackward(const RowJob& job, int y)
{
    uint8_t* m = job.mask.Line(y);
    int x = job.x1;
    while ((x = NextAnchorBackward(m, x, job)) >= 0) {
        const int e = RunEndBackward(m, x, job);
        int s = x;
        for (int i = x - 1; i > e; --i) {
            if (s + 1 < job.limit && m[s + 1] == kKnown)
                ++s;
            WritePixel(job, i, y, ReadPixel(job, s, y));
            m[i] = kKnown;
        }
        x = e - 1;
    }
}

template <class Forward, class Backward>
void FillGapsAlongRows(int x0, int x1, int y0, int y1, int width, int channels, FIBITMAP* image, FIBITMAP* mask,
                       Forward forward, Backward backward)
{
    // A mask of another depth holds no 127 or 255 that a palette-index read would report, so
    // there is nothing to fill.
    if (!image || !mask || FreeImage_GetBPP(mask) != 8)
        return;
    RowJob job{0, 0, 0, channels, CPixelAccess(image), CPixelAccess(mask)};
    if (job.mask.Width() == 0)
        return;
    // Columns at or past the mask's width read as neither gap nor known, so the caller's width
    // and the mask's own agree on every outcome once the smaller one bounds the scan.
    job.limit = std::min(width, static_cast<int>(job.mask.Width()));
    job.x0 = std::max(x0 - 1, 0);
    job.x1 = std::min(x1 + 1, job.limit - 1);
    if (job.x0 > job.x1)
        return;
    // Rows outside the mask hold nothing to fill.
    const int ya = std::max(y0, 0);
    const int yb = std::min(y1, static_cast<int>(job.mask.Height()) - 1);
    if (ya > yb)
        return;
    ParallelFor(ya, yb + 1, [&job, forward](int y) { forward(job, y); });
    ParallelFor(ya, yb + 1, [&job, backward](int y) { backward(job, y); });
}

}  // namespace

void FillGapsCopy(int x0, int x1, int y0, int y1, int width, int height, int channels, FIBITMAP* image,
                  FIBITMAP* mask)
{
    FillGapsAlongRows(x0, x1, y0, y1, width, channels, image, mask, FillRowCopyForward, FillRowCopyBackward);
}

void FillGapsMirror(int x0, int x1, int y0, int y1, int width, int height, int channels, FIBITMAP* image,
                    FIBITMAP* mask)
{
    FillGapsAlongRows(x0, x1, y0, y1, width, channels, image, mask, FillRowMirrorForward, FillRowMirrorBackward);
}
