// The gradient and Laplacian sign images of a 12-megapixel photograph and one pass of
// outline-guided smoothing of its depth map, compute only, for the colour and grey layouts the
// smoothing tools meet.
#include <benchmark/benchmark.h>

#include <FreeImage.h>

#include "common/Bitmap.h"
#include "filters/DepthMapFilters.h"

namespace {

constexpr int kWidth = 4000;
constexpr int kHeight = 3000;

BitmapPtr Photo(int bpp)
{
    BitmapPtr b(FreeImage_Allocate(kWidth, kHeight, bpp));
    const int bytes = bpp / 8;
    for (int y = 0; y < kHeight; ++y) {
        BYTE* line = FreeImage_GetScanLine(b.get(), y);
        for (int x = 0; x < kWidth; ++x)
            for (int k = 0; k < bytes; ++k)
                line[bytes * x + k] = static_cast<BYTE>(((x * (7 + k) + y * 3) ^ (x / 9 + y / 5)) & 255);
    }
    return b;
}

FIBITMAP* Source(int bpp)
{
    static BitmapPtr grey = Photo(8);
    static BitmapPtr colour = Photo(24);
    return bpp == 8 ? grey.get() : colour.get();
}

void BM_Gradient(benchmark::State& state)
{
    FIBITMAP* source = Source(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        BitmapPtr result(CreateGradientImage(source));
        benchmark::DoNotOptimize(result.get());
    }
}

void BM_Laplacian(benchmark::State& state)
{
    FIBITMAP* source = Source(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        BitmapPtr result(BuildLaplacianImage(source));
        benchmark::DoNotOptimize(result.get());
    }
}

// An outline of white areas crossed by green and blue edge lines over an 8-bit depth map.
void BM_Smoothing(benchmark::State& state)
{
    static BitmapPtr outline = [] {
        BitmapPtr b(FreeImage_Allocate(kWidth, kHeight, 24));
        for (int y = 0; y < kHeight; ++y) {
            BYTE* line = FreeImage_GetScanLine(b.get(), y);
            for (int x = 0; x < kWidth; ++x) {
                const int r = (x * 13 + y * 7) % 29;
                line[3 * x + 0] = r == 0 ? 0 : 255;
                line[3 * x + 1] = r == 1 ? 0 : 255;
                line[3 * x + 2] = r < 2 ? 0 : 255;
            }
        }
        return b;
    }();
    FIBITMAP* depth = Source(8);
    for (auto _ : state) {
        BitmapPtr result(SmoothDepthImage(outline.get(), depth));
        benchmark::DoNotOptimize(result.get());
    }
}

} // namespace

BENCHMARK(BM_Smoothing)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Gradient)->Arg(24)->Arg(8)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Laplacian)->Arg(24)->Arg(8)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    FreeImage_Initialise();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    FreeImage_DeInitialise();
    return 0;
}
