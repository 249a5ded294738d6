// The layered multi-view generator on a 12-megapixel scene (4000 x 3000), 8 views at 4 %
// parallax (160 bands), compute only: the band loop, the final fills and the border rows, without
// loading or writing files. The one-thread run gives the ratio of the parallel loops.
#include <benchmark/benchmark.h>

#include <FreeImage.h>

#include <algorithm>
#include <cmath>

#include "bench/BenchUtil.h"
#include "common/Bitmap.h"
#include "common/Progress.h"
#include "engine/LayeredViewpoints.h"
#include "platform/Parallel.h"

namespace {

constexpr int kWidth = 4000;
constexpr int kHeight = 3000;

// A textured photograph and its depth map: a ground plane that comes nearer towards the bottom
// of the picture, a sloped wall, and a few round objects standing in front.
struct Scene
{
    BitmapPtr photo;
    BitmapPtr depth;

    Scene() : photo(FreeImage_Allocate(kWidth, kHeight, 24)), depth(FreeImage_Allocate(kWidth, kHeight, 8))
    {
        for (int y = 0; y < kHeight; ++y) {
            BYTE* p = FreeImage_GetScanLine(photo.get(), y);
            BYTE* d = FreeImage_GetScanLine(depth.get(), y);
            for (int x = 0; x < kWidth; ++x) {
                p[3 * x + 0] = static_cast<BYTE>((x * 7 + y * 3) & 255);
                p[3 * x + 1] = static_cast<BYTE>(((x / 4) ^ (y / 4)) * 5);
                p[3 * x + 2] = static_cast<BYTE>(128 + 100 * std::sin(x * 0.05) * std::cos(y * 0.03));
                int v = 10 + (kHeight - 1 - y) * 120 / kHeight; // scan line 0 is the bottom row
                if (x > 2800)
                    v = std::max(v, 60 + (x - 2800) * 80 / 1200);
                for (int k = 0; k < 5; ++k) {
                    const int cx = 500 + k * 700, cy = 900 + (k % 2) * 900, r = 250 + 40 * k;
                    const int dx = x - cx, dy = y - cy;
                    if (dx * dx + dy * dy < r * r)
                        v = 160 + 20 * k - (dx * dx + dy * dy) * 30 / (r * r);
                }
                d[x] = static_cast<BYTE>(v);
            }
        }
    }
};

Scene& TheScene()
{
    static Scene scene;
    return scene;
}

LayeredViewInputs Prepare(int method)
{
    Scene& s = TheScene();
    LayeredViewInputs in;
    in.source = s.photo.get();
    in.imageBpp = 24;
    in.imageChannels = 3;
    in.depthMap = s.depth.get();
    in.depthChannels = 1;
    in.depthMin = 255;
    in.depthMax = 0;
    for (int y = 0; y < kHeight; ++y) {
        const BYTE* d = FreeImage_GetScanLine(s.depth.get(), y);
        const auto [lo, hi] = std::minmax_element(d, d + kWidth);
        in.depthMin = std::min<int>(in.depthMin, *lo);
        in.depthMax = std::max<int>(in.depthMax, *hi);
    }
    in.workWidth = kWidth;
    in.workHeight = kHeight;
    in.shifts.mode = OUTPUT_VIEWS;
    in.shifts.views = 8;
    in.shifts.parallaxPercent = 4.0;
    in.shifts.stereoWindowPercent = 100;
    in.fillGaps = true;
    in.gapFillMethod = method;
    return in;
}

void BM_LayeredViews(benchmark::State& state)
{
    const LayeredViewInputs in = Prepare(static_cast<int>(state.range(0)));
    CProgressReport report;
    uint64_t hash = 0;
    const long faults = PageFaults();
    for (auto _ : state) {
        std::vector<BitmapPtr> views;
        ViewShiftFields fields;
        const bool ok = BuildLayeredViewImages(in, fields, views, report);
        if (!ok || views.size() != 8)
            state.SkipWithError("no views");
        benchmark::DoNotOptimize(views.data());
        state.PauseTiming();
        hash = 1469598103934665603ULL;
        for (const BitmapPtr& view : views)
            hash = HashBitmap(view.get(), hash);
        views.clear();
        state.ResumeTiming();
    }
    LabelOutput(state, hash);
    state.counters["page_faults"] =
        benchmark::Counter(double(PageFaults() - faults), benchmark::Counter::kAvgIterations);
}
// The same on one thread, for the ratio.
void BM_LayeredViewsOneThread(benchmark::State& state)
{
    CThreadLimit one(1);
    BM_LayeredViews(state);
}

// Both fillers, five runs each (one per repetition): the report gives their median.
void LayeredRuns(benchmark::internal::Benchmark* b)
{
    b->ArgName("method")
        ->Arg(GAPFILL_BLURRING)
        ->Arg(GAPFILL_MIRROR_PIXELS)
        ->Unit(benchmark::kSecond)
        ->UseRealTime()
        ->Iterations(1)
        ->Repetitions(5);
}
BENCHMARK(BM_LayeredViews)->Apply(LayeredRuns);
BENCHMARK(BM_LayeredViewsOneThread)->Apply(LayeredRuns);

} // namespace

VOXTREL_BENCHMARK_MAIN();
