// A 24-megapixel anaglyph, compute only: the composer's inline pixel access against the same
// loop through the library's own per-pixel calls.
#include <benchmark/benchmark.h>

#include <FreeImage.h>

#include "common/Bitmap.h"
#include "engine/Composers.h"
#include "ui/VoxtrelDlg.h"

namespace {

constexpr int kWidth = 6000;
constexpr int kHeight = 4000;

BitmapPtr Photo(int seed)
{
    BitmapPtr b(FreeImage_Allocate(kWidth, kHeight, 24));
    for (int y = 0; y < kHeight; ++y) {
        BYTE* line = FreeImage_GetScanLine(b.get(), y);
        for (int x = 0; x < kWidth; ++x) {
            line[3 * x + 0] = static_cast<BYTE>((x * 7 + y * 3 + seed) & 255);
            line[3 * x + 1] = static_cast<BYTE>((x ^ y) + seed);
            line[3 * x + 2] = static_cast<BYTE>((x / 5 + y / 7) * seed);
        }
    }
    return b;
}

struct Pair
{
    BitmapPtr left = Photo(3);
    BitmapPtr right = Photo(5);
};

Pair& Images()
{
    static Pair pair;
    return pair;
}

void BM_AnaglyphInline(benchmark::State& state)
{
    Pair& p = Images();
    for (auto _ : state) {
        BitmapPtr r = ComposeAnaglyph(p.left.get(), p.right.get(), static_cast<int>(state.range(0)), 24, FIC_RGB);
        benchmark::DoNotOptimize(r.get());
    }
    state.counters["MP/s"] = benchmark::Counter(double(kWidth) * kHeight / 1e6, benchmark::Counter::kIsIterationInvariantRate);
}

// The same anaglyph with one library call per pixel read and write.
void BM_AnaglyphLibraryCalls(benchmark::State& state)
{
    Pair& p = Images();
    const int kind = static_cast<int>(state.range(0));
    for (auto _ : state) {
        BitmapPtr r(FreeImage_Allocate(kWidth, kHeight, 24));
        for (int y = 0; y < kHeight; ++y) {
            for (int x = 0; x < kWidth; ++x) {
                RGBQUAD a, b;
                FreeImage_GetPixelColor(p.left.get(), x, y, &a);
                FreeImage_GetPixelColor(p.right.get(), x, y, &b);
                const int gl = (a.rgbRed + a.rgbGreen + a.rgbBlue) / 3;
                const int gr = (b.rgbRed + b.rgbGreen + b.rgbBlue) / 3;
                RGBQUAD o{};
                o.rgbRed = static_cast<BYTE>(kind == ANAGLYPH_COLOUR ? a.rgbRed : gl);
                o.rgbGreen = static_cast<BYTE>(kind == ANAGLYPH_GREY ? gr : b.rgbGreen);
                o.rgbBlue = static_cast<BYTE>(kind == ANAGLYPH_GREY ? gr : b.rgbBlue);
                FreeImage_SetPixelColor(r.get(), x, y, &o);
            }
        }
        benchmark::DoNotOptimize(r.get());
    }
    state.counters["MP/s"] = benchmark::Counter(double(kWidth) * kHeight / 1e6, benchmark::Counter::kIsIterationInvariantRate);
}

}  // namespace

BENCHMARK(BM_AnaglyphInline)->Arg(ANAGLYPH_GREY)->Arg(ANAGLYPH_COLOUR)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_AnaglyphLibraryCalls)->Arg(ANAGLYPH_GREY)->Arg(ANAGLYPH_COLOUR)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_MAIN();
