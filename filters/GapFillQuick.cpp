// The quick gap filler of the one-view warp: every gap of a row takes the colour of the farther
// of the two written pixels beside it, in one walk over the row.
#include <cstdint>

#include "common/PixelAccess.h"
#include "filters/GapFillers.h"
#include "platform/Parallel.h"

namespace {

// The quick fill's walk over one row of w columns: leading gap columns take the first written
// pixel, a gap between two written pixels takes the farther one (the smaller depth; a tie takes
// the right one), a trailing gap takes the last written pixel. A row with nothing written keeps
// its zero colour. fill(from, first, last) copies column from into columns first..last.
template <class IsWritten, class DepthAt, class Fill>
void WalkQuickFill(int w, IsWritten isWritten, DepthAt depthAt, Fill fill)
{
    int left = 0;
    while (left < w && !isWritten(left))
        ++left;
    if (left == w)
        return;
    if (left > 0)
        fill(left, 0, left - 1);
    int c = left + 1;
    while (c <= w - 1) {
        if (isWritten(c)) {
            while (c + 1 <= w - 1 && isWritten(c + 1))
                ++c;
            left = c;
            ++c;
            continue;
        }
        int right = c + 1;
        while (right <= w - 1 && !isWritten(right))
            ++right;
        if (right > w - 1) {
            fill(left, left + 1, w - 1);
            return;
        }
        fill(depthAt(right) > depthAt(left) ? left : right, left + 1, right - 1);
        c = right;
    }
}

// The walk over scan lines: a view of C bytes and C channels per pixel and a 24-bit mask, both
// covering the row.
template <int C> void FillGapsQuickLine(uint8_t* view, const uint8_t* mask, int w)
{
    WalkQuickFill(
        w, [&](int x) { return mask[3 * x] != 0; }, [&](int x) { return static_cast<int>(mask[3 * x + 2]); },
        [&](int from, int first, int last) {
            const uint8_t* c = view + C * from;
            for (int x = first; x <= last; ++x)
                for (int ch = 0; ch < C; ++ch)
                    view[C * x + ch] = c[ch];
        });
}

} // namespace

void FillGapsQuickInRow(FIBITMAP* image, FIBITMAP* zMask, int width, int y, int channels)
{
    const int w = width;
    const CPixelAccess view(image);
    const CPixelAccess mask(zMask);
    if (w <= 0 || !mask.Inside(0, y))
        return;
    if (mask.Bpp() == 24 && mask.Inside(w - 1, y) && view.Inside(w - 1, y) &&
        view.Bpp() == static_cast<unsigned>(channels) * 8) {
        switch (channels) {
        case 1:
            FillGapsQuickLine<1>(view.Line(y), mask.Line(y), w);
            return;
        case 3:
            FillGapsQuickLine<3>(view.Line(y), mask.Line(y), w);
            return;
        case 4:
            FillGapsQuickLine<4>(view.Line(y), mask.Line(y), w);
            return;
        default:
            break;
        }
    }

    // Any other layout through the pixel functions.
    auto maskAt = [&](int x, int& written, int& depth) {
        int m0 = 0, m1 = 0, m2 = 0, m3 = 0;
        mask.GetPixelValues(x, y, m0, m1, m2, m3, 3);
        written = m0;
        depth = m2;
    };
    WalkQuickFill(
        w,
        [&](int x) {
            int written, depth;
            maskAt(x, written, depth);
            return written != 0;
        },
        [&](int x) {
            int written, depth;
            maskAt(x, written, depth);
            return depth;
        },
        [&](int from, int first, int last) {
            int c0 = 0, c1 = 0, c2 = 0, c3 = 0;
            view.GetPixelValues(from, y, c0, c1, c2, c3, channels);
            for (int x = first; x <= last; ++x)
                view.SetPixelValues(x, y, c0, c1, c2, c3, channels);
        });
}

void FillGapsQuick(FIBITMAP* image, FIBITMAP* zMask, int width, int height, int channels)
{
    ParallelFor(0, height, [&](int y) { FillGapsQuickInRow(image, zMask, width, y, channels); });
}
