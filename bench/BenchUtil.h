// Helpers of the benchmark programs: a hash of an output image, so that a change of any byte
// shows at once beside the timing, and the thread count the parallel loops may use.
#pragma once
#include <FreeImage.h>
#include <QApplication>
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <tbb/global_control.h>

#if __has_include("platform/Memory.h")
#include "platform/Memory.h"
#define VOXTREL_HAS_MEMORY_REUSE 1
#endif

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

// FNV-1a over the pixel bytes of every scan line (not the padding), then the size.
// One pixel (blue, green, red) of a photo-like test image: smooth shading, edges and fine texture.
inline void PhotoLikePixel(int x, int y, uint8_t* bgr)
{
    const int shade = (x / 24 + y / 16) & 255;
    const int texture = ((x * 37) ^ (y * 91)) & 31;
    bgr[0] = static_cast<uint8_t>(shade / 2 + texture);
    bgr[1] = static_cast<uint8_t>(((x / 300 + y / 200) % 2 ? 180 : 60) + texture / 2);
    bgr[2] = static_cast<uint8_t>(255 - shade / 2);
}

inline uint64_t HashBytes(const uint8_t* p, size_t n, uint64_t h = 1469598103934665603ULL)
{
    for (size_t i = 0; i < n; ++i) {
        h ^= p[i];
        h *= 1099511628211ULL;
    }
    return h;
}

inline uint64_t HashBitmap(FIBITMAP* b, uint64_t h = 1469598103934665603ULL)
{
    if (!b)
        return 0;
    const unsigned line = FreeImage_GetLine(b);
    for (unsigned y = 0; y < FreeImage_GetHeight(b); ++y)
        h = HashBytes(FreeImage_GetScanLine(b, static_cast<int>(y)), line, h);
    const uint32_t size[2] = {FreeImage_GetWidth(b), FreeImage_GetHeight(b)};
    return HashBytes(reinterpret_cast<const uint8_t*>(size), sizeof size, h);
}

// Page faults of the process so far (first writes to fresh memory, mostly).
inline long PageFaults()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt;
}

inline int BenchThreads()
{
    return static_cast<int>(tbb::global_control::active_value(tbb::global_control::max_allowed_parallelism));
}

// "hash=<16 hex digits> threads=<n>" as the benchmark's label.
inline void LabelOutput(benchmark::State& state, uint64_t hash, const std::string& extra = {})
{
    char text[96];
    std::snprintf(text, sizeof text, "hash=%016llx threads=%d", static_cast<unsigned long long>(hash), BenchThreads());
    state.SetLabel(extra.empty() ? std::string(text) : std::string(text) + " " + extra);
}

// The benchmark programs' memory: the process keeps its freed memory as the program does
// (VOXTREL_BENCH_FRESH_MEMORY=1 leaves the allocator as it comes, for the comparison).
inline void PrepareBenchMemory()
{
#ifdef VOXTREL_HAS_MEMORY_REUSE
    const char* fresh = std::getenv("VOXTREL_BENCH_FRESH_MEMORY");
    if (!fresh || std::string(fresh) != "1")
        KeepFreedMemoryForReuse();
#endif
}

// The main dialog's bitmaps and icons need the application object, as in the program.
#define VOXTREL_BENCHMARK_MAIN()                                                                                       \
    int main(int argc, char** argv)                                                                                    \
    {                                                                                                                  \
        PrepareBenchMemory();                                                                                          \
        setenv("QT_QPA_PLATFORM", "offscreen", 0);                                                                     \
        QApplication application(argc, argv);                                                                          \
        ::benchmark::Initialize(&argc, argv);                                                                          \
        if (::benchmark::ReportUnrecognizedArguments(argc, argv))                                                      \
            return 1;                                                                                                  \
        ::benchmark::RunSpecifiedBenchmarks();                                                                         \
        ::benchmark::Shutdown();                                                                                       \
        return 0;                                                                                                      \
    }
