// The cubic-convolution kernel shared by the warp kernels of the one-view builder and the band
// warp of the layered path. a = -1 sharpens a little more than the common -0.5.
#pragma once

extern const double g_dCubicA;       // a
extern const double g_dCubicAPlus2;  // a + 2
extern const double g_dCubicAPlus3;  // a + 3
extern const double g_dCubic5A;      // 5a
extern const double g_dCubic8A;      // 8a
extern const double g_dCubic4A;      // 4a

// Weight of a pixel centre at distance t >= 0 from the sample position; 0 beyond 2. Every
// sampler evaluates it through this one function, so equal distances give equal bits.
inline double CubicWeight(double t)
{
    if (t <= 1.0)
        return g_dCubicAPlus2 * t * t * t - g_dCubicAPlus3 * t * t + 1.0;
    if (t <= 2.0)
        return g_dCubicA * t * t * t - g_dCubic5A * t * t + g_dCubic8A * t - g_dCubic4A;
    return 0.0;
}
