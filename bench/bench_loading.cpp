// Opening outside images: the program's loader, which decodes in the decoder program (a process
// of its own), against the same decode run in this process (header checks, memory budget, the
// library's reader and its reports: what the loader did before the decoder program), and the
// library's plain load of the same file.
//
//   file 0: a 24-megapixel JPEG like a camera's (6000 x 4000, fine texture over smooth shading
//           with the noise of a sensor, quality 90: 0.22 bytes a pixel; cameras write 0.3-0.5)
//   file 1: the same picture without the noise as an LZW TIFF
//   file 2: a 16-bit PNG depth map of 24 megapixels (the program converts it to 8 bits)
//   file 3: the picture without the noise as a JPEG of quality 75 (0.1 bytes a pixel): it decodes
//           in half the time, so the decoder program's fixed cost per picture shows most there
//   BM_SmallPngs: 100 loads of a 0.3-megapixel PNG (640 x 480), as a batch of small files makes
//   them: the decoder's start-up per file must not dominate.
//
// BM_Loading and BM_SmallPngs time the two loaders in pairs: each of 15 repetitions loads the file
// with both, one right after the other (which one goes first alternates), so that both come from
// the same stretch of the machine's time. Their counters are the medians over the repetitions
// (program_ms, in_process_ms), the ratio of the medians, and the load average of the last minute
// when the repetitions ended (load1): on a busy machine the program's loader, which wakes three
// processes for every file, loses more than the decode in this process. Each runs twice: with the
// reply memory's pages made huge (the second argument 1, the program's way) and without (0: as on
// a machine whose system cannot make shared memory's pages huge). The context gives the system's
// own setting for shared memory (shmem_enabled): with "always" or "within_size" its pages are
// huge from the start, and the two runs are alike.
//
// Each benchmark's label carries the hash of the last bitmap it loaded (hashed after the timing):
// the loaders give the same bytes.
#include <benchmark/benchmark.h>

#include <FreeImage.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "BenchUtil.h"
#include "common/Bitmap.h"
#include "common/ImageFiles.h"
#include "decoding/DecodeImage.h"
#include "decoding/ImageBytesIo.h"
#include "platform/DecoderProcess.h"
#include "platform/InputFile.h"
#include "platform/Memory.h"

namespace {

constexpr int kWidth = 6000;
constexpr int kHeight = 4000;
constexpr int kSmallWidth = 640;
constexpr int kSmallHeight = 480;
constexpr int kSmallLoads = 100;

struct Files
{
    std::filesystem::path folder = std::filesystem::temp_directory_path() / "voxtrel-bench-loading";
    std::string jpeg = (folder / "photo.jpg").string();
    std::string smoothJpeg = (folder / "smooth.jpg").string();
    std::string tiff = (folder / "photo.tif").string();
    std::string depth16 = (folder / "depth16.png").string();
    std::string small = (folder / "small.png").string();

    Files()
    {
        std::filesystem::create_directories(folder);
        BitmapPtr photo(FreeImage_Allocate(kWidth, kHeight, 24));
        for (int y = 0; y < kHeight; ++y) {
            BYTE* line = FreeImage_GetScanLine(photo.get(), y);
            for (int x = 0; x < kWidth; ++x)
                PhotoLikePixel(x, y, line + 3 * x);
        }
        FreeImage_Save(FIF_JPEG, photo.get(), smoothJpeg.c_str(), JPEG_QUALITYGOOD);
        FreeImage_Save(FIF_TIFF, photo.get(), tiff.c_str(), 0);
        // A sensor's noise of up to 6 levels either way, the same on every run.
        uint32_t seed = 12345;
        for (int y = 0; y < kHeight; ++y) {
            BYTE* line = FreeImage_GetScanLine(photo.get(), y);
            for (int i = 0; i < 3 * kWidth; ++i) {
                seed = seed * 1664525u + 1013904223u;
                const int value = line[i] + static_cast<int>((seed >> 24) % 13) - 6;
                line[i] = static_cast<BYTE>(value < 0 ? 0 : (value > 255 ? 255 : value));
            }
        }
        FreeImage_Save(FIF_JPEG, photo.get(), jpeg.c_str(), 90);
        BitmapPtr depth(FreeImage_AllocateT(FIT_UINT16, kWidth, kHeight));
        for (int y = 0; y < kHeight; ++y) {
            auto* line = reinterpret_cast<uint16_t*>(FreeImage_GetScanLine(depth.get(), y));
            for (int x = 0; x < kWidth; ++x)
                line[x] = static_cast<uint16_t>(x * 10 + y / 64);
        }
        FreeImage_Save(FIF_PNG, depth.get(), depth16.c_str(), 0);
        BitmapPtr thumb(FreeImage_Allocate(kSmallWidth, kSmallHeight, 24));
        for (int y = 0; y < kSmallHeight; ++y) {
            BYTE* line = FreeImage_GetScanLine(thumb.get(), y);
            for (int x = 0; x < kSmallWidth; ++x)
                PhotoLikePixel(x * 9, y * 9, line + 3 * x);
        }
        FreeImage_Save(FIF_PNG, thumb.get(), small.c_str(), 0);
    }
    ~Files()
    {
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
};

Files& TheFiles()
{
    static Files files;
    return files;
}

const std::string& FileOf(int which)
{
    Files& f = TheFiles();
    switch (which) {
    case 0:
        return f.jpeg;
    case 1:
        return f.tiff;
    case 2:
        return f.depth16;
    default:
        return f.smoothJpeg;
    }
}

// The decode the loader did in this process before the decoder program, on the file opened the
// same way.
BitmapPtr LoadInThisProcess(const std::string& path)
{
    const InputFilePtr file = OpenInputFile(path);
    CDescriptorImageBytes bytes(fileno(file.get()));
    DecodeRequest request;
    request.named = FreeImage_GetFIFFromFilename(path.c_str());
    request.obtainableMemory = GetObtainableMemory();
    DecodeResult result = DecodeImageFile(bytes, request);
    return BitmapPtr(result.bitmap.release());
}

void BM_LibraryLoad(benchmark::State& state)
{
    const std::string& path = FileOf(static_cast<int>(state.range(0)));
    const FREE_IMAGE_FORMAT format = FreeImage_GetFileType(path.c_str(), 0);
    BitmapPtr last;
    for (auto _ : state) {
        last.reset();
        last.reset(FreeImage_Load(format, path.c_str(), 0));
    }
    LabelOutput(state, HashBitmap(last.get()));
}

using Clock = std::chrono::steady_clock;

constexpr int kUncountedPairs = 3;

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0.0 : values[values.size() / 2];
}

double LoadAverage()
{
    double loads[1] = {0.0};
    return getloadavg(loads, 1) == 1 ? loads[0] : -1.0;
}

// Repetitions of the pair of loads, timed apart; each load releases the last bitmap of its kind
// first, as a program that loads one file after another does.
void TimePairs(benchmark::State& state, bool hugePages, const std::function<BitmapPtr()>& program,
               const std::function<BitmapPtr()>& inProcess)
{
    BitmapPtr lastProgram;
    BitmapPtr lastInProcess;
    SetReplyHugePages(hugePages);
    // A few pairs first, not counted: the decoder's server, its processes and the reply memory
    // are ready (its pages made huge, when they are), as in a program that has loaded files before.
    for (int i = 0; i < kUncountedPairs; ++i) {
        lastProgram.reset();
        lastProgram = program();
        lastInProcess.reset();
        lastInProcess = inProcess();
    }
    std::vector<double> programMs;
    std::vector<double> inProcessMs;
    bool programFirst = true;
    const auto time = [](BitmapPtr& last, const std::function<BitmapPtr()>& load, std::vector<double>& ms) {
        const Clock::time_point start = Clock::now();
        last.reset();
        last = load();
        ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    };
    for (auto _ : state) {
        if (programFirst) {
            time(lastProgram, program, programMs);
            time(lastInProcess, inProcess, inProcessMs);
        } else {
            time(lastInProcess, inProcess, inProcessMs);
            time(lastProgram, program, programMs);
        }
        programFirst = !programFirst;
    }
    const double programMedian = Median(programMs);
    const double inProcessMedian = Median(inProcessMs);
    state.counters["program_ms"] = programMedian;
    state.counters["in_process_ms"] = inProcessMedian;
    state.counters["ratio"] = inProcessMedian > 0 ? programMedian / inProcessMedian : 0.0;
    state.counters["load1"] = LoadAverage();
    const std::uint64_t hash = HashBitmap(lastProgram.get());
    LabelOutput(state, hash, hash == HashBitmap(lastInProcess.get()) ? "same bitmaps" : "DIFFERENT BITMAPS");
    lastProgram.reset();
    lastInProcess.reset();
    SetReplyHugePages(true);
}

// state.range(0): the file, state.range(1): whether the reply memory's pages are made huge.
void BM_Loading(benchmark::State& state)
{
    const std::string& path = FileOf(static_cast<int>(state.range(0)));
    TimePairs(
        state, state.range(1) != 0, [&] { return BitmapPtr(LoadByName(path, 0)); },
        [&] { return LoadInThisProcess(path); });
}

// state.range(0): whether the reply memory's pages are made huge.
void BM_SmallPngs(benchmark::State& state)
{
    const std::string& path = TheFiles().small;
    const auto loads = [&](auto load) {
        return [&, load] {
            BitmapPtr last;
            for (int i = 0; i < kSmallLoads; ++i) {
                last.reset();
                last = load();
            }
            return last;
        };
    };
    TimePairs(state, state.range(0) != 0, loads([&] { return BitmapPtr(LoadByName(path, 0)); }),
              loads([&] { return LoadInThisProcess(path); }));
}

constexpr int kRepetitions = 15;

BENCHMARK(BM_LibraryLoad)->DenseRange(0, 3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Loading)
    ->ArgsProduct({{0, 1, 2, 3}, {1, 0}})
    ->ArgNames({"file", "huge"})
    ->Iterations(kRepetitions)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_SmallPngs)
    ->Arg(1)
    ->Arg(0)
    ->ArgNames({"huge"})
    ->Iterations(kRepetitions)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The system's setting for huge pages of shared memory, in the context of every run.
const bool g_contextAdded = [] {
    std::ifstream setting("/sys/kernel/mm/transparent_hugepage/shmem_enabled");
    std::string text;
    std::getline(setting, text);
    benchmark::AddCustomContext("shmem_enabled", text.empty() ? "unknown" : text);
    return true;
}();

} // namespace

VOXTREL_BENCHMARK_MAIN();
