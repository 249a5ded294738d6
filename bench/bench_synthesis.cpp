// One synthesized 24-megapixel view (the warp with the quick gap fill, as the one-view builder
// runs it), compute only, on one thread and on all of them; and the ChromaDepth composer over
// the same inputs.
#include <benchmark/benchmark.h>

#include <FreeImage.h>

#include <cmath>

#include "bench/BenchUtil.h"
#include "common/Bitmap.h"
#include "common/Progress.h"
#include "engine/Composers.h"
#include "engine/WarpKernels.h"
#include "platform/Parallel.h"

namespace {

constexpr int kWidth = 6000;
constexpr int kHeight = 4000;

struct Inputs
{
    BitmapPtr photo{FreeImage_Allocate(kWidth, kHeight, 24)};
    BitmapPtr depth{FreeImage_Allocate(kWidth, kHeight, 8)};
    Inputs()
    {
        // A photo-like image: smooth shading, edges and fine texture.
        for (int y = 0; y < kHeight; ++y) {
            BYTE* line = FreeImage_GetScanLine(photo.get(), y);
            for (int x = 0; x < kWidth; ++x) {
                PhotoLikePixel(x, y, line + 3 * x);
            }
        }
        // A smooth depth field with a few steps: a near disc, a far band and a slope.
        for (int y = 0; y < kHeight; ++y) {
            BYTE* line = FreeImage_GetScanLine(depth.get(), y);
            for (int x = 0; x < kWidth; ++x) {
                double d = 60.0 + 100.0 * x / kWidth + 30.0 * std::sin(y / 400.0);
                const double dx = x - 3000.0, dy = y - 2000.0;
                if (dx * dx + dy * dy < 1200.0 * 1200.0)
                    d = 230.0 - std::sqrt(dx * dx + dy * dy) / 40.0;
                if (y / 500 == 5)
                    d = 20.0;
                line[x] = static_cast<BYTE>(d);
            }
        }
    }
};

Inputs& Images()
{
    static Inputs inputs;
    return inputs;
}

void BM_OneView(benchmark::State& state)
{
    Inputs& in = Images();
    BitmapPtr view(FreeImage_Allocate(kWidth, kHeight, 24));
    ViewWarpInputs warp;
    warp.source = in.photo.get();
    warp.depthMap = in.depth.get();
    warp.view = view.get();
    warp.width = kWidth;
    warp.height = kHeight;
    warp.imageChannels = 3;
    warp.depthChannels = 1;
    warp.shift = kWidth * 4.0 / 100.0 / 2.0; // the first of two views at 4 % parallax
    warp.windowShift = warp.shift;
    const int threads = static_cast<int>(state.range(0));
    CThreadLimit limit(threads);
    for (auto _ : state) {
        WarpView(warp, kInterpolationDepthLimit, true);
        benchmark::ClobberMemory();
    }
    LabelOutput(state, HashBitmap(view.get()));
    state.counters["MP/s"] =
        benchmark::Counter(double(kWidth) * kHeight / 1e6, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_OneView)
    ->Arg(1)
    ->Arg(8)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Repetitions(5)
    ->ReportAggregatesOnly(false);

void BM_ChromaDepth(benchmark::State& state)
{
    Inputs& in = Images();
    CProgressReport report;
    const int threads = static_cast<int>(state.range(0));
    CThreadLimit limit(threads);
    uint64_t hash = 0;
    for (auto _ : state) {
        BitmapPtr result = ComposeChromaDepthImage(in.photo.get(), in.depth.get(), 255, false, report);
        benchmark::DoNotOptimize(result.get());
        state.PauseTiming();
        hash = HashBitmap(result.get());
        state.ResumeTiming();
    }
    LabelOutput(state, hash);
    state.counters["MP/s"] =
        benchmark::Counter(double(kWidth) * kHeight / 1e6, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_ChromaDepth)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5);

} // namespace

VOXTREL_BENCHMARK_MAIN();
