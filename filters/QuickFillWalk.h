// The walk of the quick gap fill over one row: which written pixel each gap column takes. The
// fill of a warped view (FillGapsQuickInRow) and the one-view warp's own row pass both take it.
#pragma once

// Over w columns: leading gap columns take the first written pixel, a gap between two written
// pixels takes the farther one (the smaller depth; a tie takes the right one), a trailing gap
// takes the last written pixel. nextWritten(from) and nextUnwritten(from) give the first column
// at or after from (0 <= from <= w) that is written, or that is not, and w when there is none;
// depthAt(x) gives a value that orders the depths of written columns; fill(from, first, last)
// copies column from into columns first..last. Returns false, having filled nothing, when no
// column is written.
template <class NextWritten, class NextUnwritten, class DepthAt, class Fill>
bool WalkQuickFill(int w, NextWritten nextWritten, NextUnwritten nextUnwritten, DepthAt depthAt, Fill fill)
{
    int left = nextWritten(0);
    if (left >= w)
        return false;
    if (left > 0)
        fill(left, 0, left - 1);
    int gap = nextUnwritten(left + 1);
    while (gap < w) {
        left = gap - 1; // the last column of the written run before the gap
        const int right = nextWritten(gap + 1);
        if (right >= w) {
            fill(left, gap, w - 1);
            break;
        }
        fill(depthAt(right) > depthAt(left) ? left : right, gap, right - 1);
        gap = nextUnwritten(right + 1);
    }
    return true;
}
