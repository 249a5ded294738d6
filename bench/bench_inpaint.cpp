// Exemplar in-painting of the band that a 4 % parallax shift opens behind a near object, on a
// textured 1024 x 768 image and a 12-megapixel image, the product beside the step-by-step
// reference (tests/reference/InpaintOracle.cpp). Both are called as the layered generator calls
// them: patch 32, margin 16, the whole image as the box, one bitmap as target and source,
// known pixels blended.
#include <benchmark/benchmark.h>

#include <FreeImage.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>

#include "bench/BenchUtil.h"
#include "common/Bitmap.h"
#include "filters/GapFillers.h"
#include "platform/Parallel.h"
#include "tests/reference/InpaintOracle.h"

namespace {

constexpr double kParallax = 0.04;

// A scene of a textured background with a textured ellipse in front of it, seen from a view
// shifted by the parallax: the ellipse moves, the background stays, and the part of the
// background that the ellipse hid in the source and no longer hides is the gap.
struct Scene
{
    BitmapPtr image;
    BitmapPtr mask;
    long long gaps = 0;

    Scene(int width, int height)
    {
        image.reset(FreeImage_Allocate(width, height, 24));
        mask.reset(FreeImage_Allocate(width, height, 8));
        RGBQUAD* palette = FreeImage_GetPalette(mask.get());
        for (int i = 0; i < 256; ++i)
            palette[i].rgbRed = palette[i].rgbGreen = palette[i].rgbBlue = static_cast<BYTE>(i);
        const int shift = static_cast<int>(std::lround(kParallax * width));
        const double cx = width * 0.5, cy = height * 0.5, rx = width * 0.25, ry = height * 0.4;
        auto inObject = [&](int x, int y) {
            const double u = (x - cx) / rx, v = (y - cy) / ry;
            return u * u + v * v <= 1.0;
        };
        auto texture = [](int x, int y, int k, unsigned salt) {
            uint32_t h =
                static_cast<uint32_t>(x) * 73856093u ^ static_cast<uint32_t>(y) * 19349663u ^ (salt + k) * 83492791u;
            h ^= h >> 13;
            h *= 0x5bd1e995u;
            h ^= h >> 15;
            const double wave = 60 * std::sin(x * (0.05 + 0.01 * k) + salt) * std::cos(y * 0.07 - k) +
                                40 * std::sin((x + y) * 0.013 * (k + 1));
            return static_cast<int>(std::clamp(128 + wave + static_cast<int>(h % 48) - 24, 0.0, 255.0));
        };
        for (int y = 0; y < height; ++y) {
            BYTE* row = FreeImage_GetScanLine(image.get(), y);
            BYTE* m = FreeImage_GetScanLine(mask.get(), y);
            for (int x = 0; x < width; ++x) {
                const bool object = inObject(x - shift, y);
                const bool hidden = !object && inObject(x, y);
                m[x] = hidden ? 127 : 255;
                gaps += hidden;
                for (int k = 0; k < 3; ++k)
                    row[3 * x + k] =
                        hidden ? 0 : static_cast<BYTE>(object ? texture(x - shift, y, k, 5) : texture(x, y, k, 1));
            }
        }
    }
};

const Scene& SceneOf(int width, int height)
{
    if (width == 1024) {
        static const Scene small(1024, 768);
        return small;
    }
    static const Scene large(4000, 3000);
    return large;
}

template <bool Oracle> void BM_Inpaint(benchmark::State& state)
{
    const int width = static_cast<int>(state.range(0)), height = static_cast<int>(state.range(1));
    const Scene& scene = SceneOf(width, height);
    std::unique_ptr<CThreadLimit> limit;
    if (state.range(2) > 0)
        limit = std::make_unique<CThreadLimit>(static_cast<int>(state.range(2)));
    uint64_t hash = 0;
    for (auto _ : state) {
        state.PauseTiming();
        BitmapPtr image(FreeImage_Clone(scene.image.get()));
        BitmapPtr mask(FreeImage_Clone(scene.mask.get()));
        state.ResumeTiming();
        auto run = Oracle ? InpaintGapsOracle : InpaintGaps;
        run(32, 16, 0, width - 1, 0, height - 1, width, height, image.get(), image.get(), mask.get(), true);
        benchmark::DoNotOptimize(FreeImage_GetBits(image.get()));
        state.PauseTiming();
        hash = HashBitmap(mask.get(), HashBitmap(image.get()));
        state.ResumeTiming();
    }
    state.counters["gap_px"] = static_cast<double>(scene.gaps);
    LabelOutput(state, hash);
}

} // namespace

// Arguments: width, height, threads (0: all).
BENCHMARK(BM_Inpaint<false>)
    ->Name("Inpaint/fast")
    ->Args({1024, 768, 0})
    ->Args({1024, 768, 1})
    ->Args({4000, 3000, 0})
    ->Args({4000, 3000, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Repetitions(5);
// The reference runs a single time: at 12 megapixels it takes minutes.
BENCHMARK(BM_Inpaint<true>)
    ->Name("Inpaint/reference")
    ->Args({1024, 768, 1})
    ->Args({4000, 3000, 1})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

VOXTREL_BENCHMARK_MAIN();
