// The quick gap filler of the one-view warp: every gap of a row takes the colour of the farther
// of the two written pixels beside it, in one walk over the row.
#include <cstdint>

#include "common/PixelAccess.h"
#include "filters/GapFillers.h"
#include "filters/QuickFillWalk.h"
#include "platform/Parallel.h"

namespace {

// The walk over scan lines: a view of C bytes and C channels per pixel and a 24-bit mask, both
// covering the row.
template <int C> void FillGapsQuickLine(uint8_t* view, const uint8_t* mask, int w)
{
    auto next = [&](int from, bool written) {
        while (from < w && (mask[3 * from] != 0) != written)
            ++from;
        return from;
    };
    WalkQuickFill(
        w, [&](int from) { return next(from, true); }, [&](int from) { return next(from, false); },
        [&](int x) { return static_cast<int>(mask[3 * x + 2]); },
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
    auto next = [&](int from, bool written) {
        for (; from < w; ++from) {
            int m0, depth;
            maskAt(from, m0, depth);
            if ((m0 != 0) == written)
                break;
        }
        return from;
    };
    WalkQuickFill(
        w, [&](int from) { return next(from, true); }, [&](int from) { return next(from, false); },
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
