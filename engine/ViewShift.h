// The shift of one view of a sequence, as both view builders compute it.
#pragma once
#include <cmath>

// View viewIndex of a sequence of views >= 2 views whose outer views lie width x percent / 100
// pixels apart: the shifts run in equal steps from +P/2 (view 0) to -P/2 (the last view).
// halfStep receives half a step.
inline double SequenceViewShift(int width, double percent, int views, int viewIndex, double& halfStep)
{
    const double step = width * percent / ((views - 1) * 100.0);
    halfStep = step * 0.5;
    const double f = std::floor(views * 0.5);
    const double c = std::ceil(views * 0.5);
    const double k = views - f - viewIndex - 1;
    return f < c ? k * 2.0 * halfStep : halfStep + k * 2.0 * halfStep;
}
