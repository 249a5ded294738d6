// A 24-megapixel anaglyph: the composition with the result's allocation (the figure the user
// waits for), the allocation alone, and the whole command: load the two eye images from TIFF
// files, compose, write the result. Beside them, the same loop through the library's own
// per-pixel calls.
#include <benchmark/benchmark.h>

#include <FreeImage.h>

#include <chrono>
#include <filesystem>
#include <memory>

#include "bench/BenchUtil.h"
#include "common/Bitmap.h"
#include "common/Progress.h"
#include "common/Vocabulary.h"
#include "engine/Composers.h"
#include "engine/ResultFiles.h"
#include "platform/Parallel.h"

namespace {

constexpr int kWidth = 6000;
constexpr int kHeight = 4000;
constexpr double kResolution = 11811.0; // pixels per metre (300 dots per inch), as the program writes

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

double Seconds(std::chrono::steady_clock::time_point from)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - from).count();
}

// Arguments: the anaglyph kind, the thread count. The time is that of ComposeAnaglyph, which
// allocates the result; alloc_ms is the allocation of a result of the same size alone, timed
// just before, and compose_ms the difference.
void BM_AnaglyphInline(benchmark::State& state)
{
    Pair& p = Images();
    CThreadLimit limit(static_cast<int>(state.range(1)));
    uint64_t hash = 0;
    double allocation = 0, total = 0;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        BitmapPtr probe(FreeImage_Allocate(kWidth, kHeight, 24));
        benchmark::DoNotOptimize(probe.get());
        probe.reset();
        allocation += Seconds(t0);
        t0 = std::chrono::steady_clock::now();
        BitmapPtr r = ComposeAnaglyph(p.left.get(), p.right.get(), static_cast<int>(state.range(0)), 24, FIC_RGB);
        benchmark::DoNotOptimize(r.get());
        const double s = Seconds(t0);
        total += s;
        state.SetIterationTime(s);
        hash = HashBitmap(r.get());
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["alloc_ms"] = allocation / n * 1e3;
    state.counters["compose_ms"] = (total - allocation) / n * 1e3;
    state.counters["MP/s"] =
        benchmark::Counter(double(kWidth) * kHeight / 1e6, benchmark::Counter::kIsIterationInvariantRate);
    LabelOutput(state, hash);
}

// The whole command as the program runs it for two eye images on disk: load both, compose,
// write the TIFF.
void BM_AnaglyphCommand(benchmark::State& state)
{
    Pair& p = Images();
    const std::filesystem::path folder = std::filesystem::temp_directory_path() / "voxtrel-bench-anaglyph";
    std::filesystem::create_directories(folder);
    const std::string left = (folder / "left.tif").string(), right = (folder / "right.tif").string();
    const std::string out = (folder / "anaglyph.tif").string();
    FreeImage_Save(FIF_TIFF, p.left.get(), left.c_str(), TIFF_NONE);
    FreeImage_Save(FIF_TIFF, p.right.get(), right.c_str(), TIFF_NONE);
    CResultFiles results;
    CProgressReport report;
    double load = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        BitmapPtr a(FreeImage_Load(FIF_TIFF, left.c_str(), 0));
        BitmapPtr b(FreeImage_Load(FIF_TIFF, right.c_str(), 0));
        load += Seconds(t0);
        MakeAnaglyphFile(out, std::move(a), std::move(b), static_cast<int>(state.range(0)), {24, FIC_RGB}, kResolution,
                         results, report);
    }
    state.counters["load_ms"] = load / static_cast<double>(state.iterations()) * 1e3;
    BitmapPtr written(FreeImage_Load(FIF_TIFF, out.c_str(), 0));
    LabelOutput(state, HashBitmap(written.get()));
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
}

// The same anaglyph with one library call per pixel read and write.
void BM_AnaglyphLibraryCalls(benchmark::State& state)
{
    Pair& p = Images();
    const int kind = static_cast<int>(state.range(0));
    uint64_t hash = 0;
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
        hash = HashBitmap(r.get());
    }
    state.counters["MP/s"] =
        benchmark::Counter(double(kWidth) * kHeight / 1e6, benchmark::Counter::kIsIterationInvariantRate);
    LabelOutput(state, hash);
}

} // namespace

BENCHMARK(BM_AnaglyphInline)
    ->Args({ANAGLYPH_GREY, 8})
    ->Args({ANAGLYPH_COLOUR, 8})
    ->Args({ANAGLYPH_GREY, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Repetitions(5);
BENCHMARK(BM_AnaglyphCommand)->Arg(ANAGLYPH_GREY)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5);
BENCHMARK(BM_AnaglyphLibraryCalls)
    ->Arg(ANAGLYPH_GREY)
    ->Arg(ANAGLYPH_COLOUR)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
VOXTREL_BENCHMARK_MAIN();
