// Depth bands of the layered paths. The split, the boundary marking and the band warp are
// members of the main dialog (declared in ui/VoxtrelDlg.h, defined in DepthBands.cpp); this
// header holds what needs no dialog: the band thresholds of the layered generator.
#pragma once
#include <vector>

// Thresholds t[0..L-1] for a total parallax of parallaxPixels and depth values
// depthMin..depthMax: band k is the depth interval [t[k], t[k + 1]), band 0 the farthest, and
// every value of depthMin..depthMax lies in exactly one band.
//
// There is one band per pixel of total parallax (ceil(|parallaxPixels|) bands), or one band per
// depth level when the range is not wider than that, the last band holding the top two levels.
// A negative parallax gives the bands of its magnitude. There is always at least one band: a
// single-level map (depthMin == depthMax) gives [depthMin, depthMin + 1), a zero parallax
// [depthMin, depthMax + 1). An empty range (depthMax < depthMin: a map of which nothing could be
// read) gives no threshold at all.
std::vector<int> MakeBandThresholds(double parallaxPixels, int depthMin, int depthMax);
