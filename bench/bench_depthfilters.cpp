// The gradient and Laplacian sign images of a 12-megapixel photograph, compute only, for the
// colour and grey layouts the smoothing tools meet.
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

}  // namespace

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
