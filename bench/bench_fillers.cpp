// The copy, mirror and blurring gap fillers on a 24-megapixel photo whose gap mask is what a
// 4 % parallax shift opens behind the depth edges of a scene (thin slivers beside every near
// object and a band at the left border), plus a few wider holes. Each filler is timed against
// the step-by-step reference that makes one library-backed call per pixel access.
#include <benchmark/benchmark.h>

#include <FreeImage.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "common/Bitmap.h"
#include "filters/GapFillers.h"
#include "platform/Parallel.h"
#include "tests/filters/FillerTestUtil.h"

namespace {

constexpr int kWidth = 6000;
constexpr int kHeight = 4000;
// At the deepest value, 255, a pixel moves 0.04 × 6000 = 240 columns; at depth 20 it moves
// lround(20 × 240 / 255) = 19.
constexpr double kParallax = 0.04;

// Built once and shared by every benchmark here. The mask marks gap pixels 127 and covered pixels
// 255, and gapShare is the fraction of the mask at 127.
struct Scene
{
    BitmapPtr image;
    BitmapPtr mask;
    double gapShare = 0;

    Scene()
    {
        // A fixed seed, so every run draws the same objects and holes.
        std::mt19937 rng(7);
        // Depth: a receding floor with near objects (ellipses) standing in front of it.
        std::vector<uint8_t> depth(static_cast<size_t>(kWidth) * kHeight);
        // Integer division makes the floor rise from 20 at the top-left corner to 68 at the
        // bottom-right.
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x)
                depth[static_cast<size_t>(y) * kWidth + x] =
                    static_cast<uint8_t>(20 + 40 * y / kHeight + 10 * x / kWidth);
        // Each ellipse's radii fall in 80..599 and its lift in 8..57, plus up to 10 more at its
        // centre. std::min caps the sum at 255.
        for (int i = 0; i < 40; ++i) {
            const int cx = static_cast<int>(rng() % kWidth), cy = static_cast<int>(rng() % kHeight);
            const int rx = 80 + static_cast<int>(rng() % 520), ry = 80 + static_cast<int>(rng() % 520);
            const int lift = 8 + static_cast<int>(rng() % 50);
            for (int y = std::max(0, cy - ry); y < std::min(kHeight, cy + ry); ++y)
                for (int x = std::max(0, cx - rx); x < std::min(kWidth, cx + rx); ++x) {
                    const double u = double(x - cx) / rx, v = double(y - cy) / ry;
                    if (u * u + v * v <= 1) {
                        uint8_t& d = depth[static_cast<size_t>(y) * kWidth + x];
                        d = static_cast<uint8_t>(std::min(255, d + lift + static_cast<int>(10 * (1 - u * u - v * v))));
                    }
                }
        }
        // What a forward shift leaves uncovered is the gap.
        const double maxShift = kParallax * kWidth;
        // Everything starts as a gap. Each source pixel then marks the column it lands on as
        // covered, and landings past the right edge are dropped. Since every shift is at least 19,
        // columns 0..18 are never covered, which leaves the band at the left border.
        std::vector<uint8_t> m(static_cast<size_t>(kWidth) * kHeight, 127);
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x) {
                const int tx =
                    x + static_cast<int>(std::lround(depth[static_cast<size_t>(y) * kWidth + x] * maxShift / 255));
                if (tx < kWidth)
                    m[static_cast<size_t>(y) * kWidth + tx] = 255;
            }
        for (int i = 0; i < 6; ++i) {
            // The start leaves 200 columns and 300 rows of room, more than the longest run (179)
            // and the most rows (279) the draws allow, so the fills stay inside the mask.
            const int hx = static_cast<int>(rng() % (kWidth - 200)), hy = static_cast<int>(rng() % (kHeight - 300));
            for (int y = hy; y < hy + 80 + static_cast<int>(rng() % 200); ++y)
                std::fill_n(m.begin() + static_cast<size_t>(y) * kWidth + hx, 60 + rng() % 120, 127);
        }
        gapShare = double(std::count(m.begin(), m.end(), 127)) / m.size();
        mask =
            MakeBitmap(kWidth, kHeight, 8, [&](int x, int y, int) { return m[static_cast<size_t>(y) * kWidth + x]; });
        image = MakeBitmap(kWidth, kHeight, 24, [](int x, int y, int k) {
            return k == 0 ? (x * 7 + y * 3) & 255 : k == 1 ? (x ^ y) & 255 : (x / 5 + y / 7) & 255;
        });
    }
};

Scene& TheScene()
{
    // Built on the first call, before any timed loop starts.
    static Scene scene;
    return scene;
}

void CopyBits(FIBITMAP* to, FIBITMAP* from)
{
    // Copies the whole pixel buffer, padding included. This needs the two bitmaps to be the same
    // size and depth, which holds for the clones made in RunFiller.
    std::memcpy(FreeImage_GetBits(to), FreeImage_GetBits(from),
                static_cast<size_t>(FreeImage_GetPitch(from)) * FreeImage_GetHeight(from));
}

template <class Fill> void RunFiller(benchmark::State& state, Fill fill)
{
    Scene& s = TheScene();
    // The working copies are cloned once, so no allocation falls inside the timings.
    BitmapPtr image(FreeImage_Clone(s.image.get())), mask(FreeImage_Clone(s.mask.get()));
    for (auto _ : state) {
        // Restores the original image and mask with the clock stopped, so every timed call sees
        // the same gaps whatever the previous call filled.
        state.PauseTiming();
        CopyBits(image.get(), s.image.get());
        CopyBits(mask.get(), s.mask.get());
        state.ResumeTiming();
        fill(image.get(), mask.get());
        // Keeps the filler's writes from being optimised away.
        benchmark::ClobberMemory();
    }
    // Reports the gap share as a percentage, for example 0.05 is shown as 5.
    state.counters["gap%"] = 100 * s.gapShare;
}

void BM_FillGapsCopy(benchmark::State& state)
{
    // The argument is the thread cap for the parallel loops, and it holds until the function
    // returns.
    CThreadLimit limit(static_cast<int>(state.range(0)));
    RunFiller(state,
              [](FIBITMAP* i, FIBITMAP* m) { FillGapsCopy(0, kWidth - 1, 0, kHeight - 1, kWidth, kHeight, 3, i, m); });
}

void BM_FillGapsMirror(benchmark::State& state)
{
    CThreadLimit limit(static_cast<int>(state.range(0)));
    RunFiller(state, [](FIBITMAP* i, FIBITMAP* m) {
        FillGapsMirror(0, kWidth - 1, 0, kHeight - 1, kWidth, kHeight, 3, i, m);
    });
}

void BM_FillGapsBlur(benchmark::State& state)
{
    CThreadLimit limit(static_cast<int>(state.range(0)));
    RunFiller(state,
              [](FIBITMAP* i, FIBITMAP* m) { FillGapsBlur(0, kWidth - 1, 0, kHeight - 1, kWidth, kHeight, 3, i, m); });
}

void BM_ReferenceCopy(benchmark::State& state)
{
    // The references run with no thread cap, and they are registered with only two iterations each
    // because they are slow.
    RunFiller(state, [](FIBITMAP* i, FIBITMAP* m) {
        filler_test::OracleAlongRows<false>(0, kWidth - 1, 0, kHeight - 1, kWidth, 3, i, m);
    });
}

void BM_ReferenceMirror(benchmark::State& state)
{
    RunFiller(state, [](FIBITMAP* i, FIBITMAP* m) {
        filler_test::OracleAlongRows<true>(0, kWidth - 1, 0, kHeight - 1, kWidth, 3, i, m);
    });
}

void BM_ReferenceBlur(benchmark::State& state)
{
    RunFiller(state, [](FIBITMAP* i, FIBITMAP* m) { filler_test::OracleBlur(0, kWidth - 1, 0, kHeight - 1, 3, i, m); });
}

} // namespace

BENCHMARK(BM_FillGapsCopy)->ArgName("threads")->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FillGapsMirror)->ArgName("threads")->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FillGapsBlur)->ArgName("threads")->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReferenceCopy)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK(BM_ReferenceMirror)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK(BM_ReferenceBlur)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
// Uses the library's own main, so the allocator keeps its default behaviour and no QApplication is
// created.
BENCHMARK_MAIN();
