// The arithmetic of "Split to layers...": how many layers a depth map can give and where the
// layers' depth bands begin. The command itself is CVoxtrelDlg::OnBnClickedSplitToLayers.
#pragma once
#include <vector>

// The most layers worth making: one per whole pixel of total parallax (rounded up, its
// magnitude) plus one, and never more than the depth levels min..max. Below 1 only for an empty
// range (max < min).
int MaxLayerCount(double parallaxPixels, int depthMin, int depthMax);

// The layers' thresholds t[0..layers]: layer k (1..layers) holds the depths [t[k - 1], t[k]),
// layer 1 the farthest. t[i] = min + round(F * i / layers) with F = max - min + 1, rounded half
// away from zero, so t[0] = min, t[layers] = max + 1 and every depth of the range lies in exactly
// one band. layers 0 gives {min}; a negative count gives nothing.
std::vector<int> MakeLayerThresholds(int depthMin, int depthMax, int layers);
