// Writing a 12-megapixel result: the library's own save, which reports success even on a full
// disk, against SaveResultImage, which checks every write and syncs a temporary file to the disk
// before renaming it over the target. Both replace an existing file of the same name.
#include <benchmark/benchmark.h>

#include <FreeImage.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "common/Bitmap.h"
#include "common/PixelAccess.h"

namespace {

constexpr int kWidth = 4000;
constexpr int kHeight = 3000;

const BitmapPtr& Photo()
{
    static BitmapPtr photo = [] {
        BitmapPtr b(FreeImage_Allocate(kWidth, kHeight, 24));
        for (int y = 0; y < kHeight; ++y) {
            BYTE* line = FreeImage_GetScanLine(b.get(), y);
            for (int x = 0; x < kWidth; ++x) {
                line[3 * x + 0] = static_cast<BYTE>((x * 7 + y * 3) & 255);
                line[3 * x + 1] = static_cast<BYTE>(x ^ y);
                line[3 * x + 2] = static_cast<BYTE>(x / 5 + y / 7);
            }
        }
        return b;
    }();
    return photo;
}

std::string ResultPath(const char* name)
{
    const std::filesystem::path folder = std::filesystem::temp_directory_path() / "voxtrel-bench-saving";
    std::filesystem::create_directories(folder);
    return (folder / name).string();
}

template <class Save> void TimeSaves(benchmark::State& state, const std::string& path, Save save)
{
    for (auto _ : state) {
        FIBITMAP* copy = FreeImage_Clone(Photo().get()); // the save releases what it is given
        const auto t0 = std::chrono::steady_clock::now();
        if (!save(copy, path))
            state.SkipWithError("the result was not written");
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    }
    state.counters["file_MB"] = double(std::filesystem::file_size(path)) / 1e6;
}

void BM_FreeImageSave(benchmark::State& state)
{
    TimeSaves(state, ResultPath("library.tif"), [](FIBITMAP* bitmap, const std::string& path) {
        const bool ok = FreeImage_Save(FIF_TIFF, bitmap, path.c_str(), TIFF_DEFAULT) != FALSE;
        FreeImage_Unload(bitmap);
        return ok;
    });
}

void BM_SaveResultImage(benchmark::State& state)
{
    TimeSaves(state, ResultPath("checked.tif"),
              [](FIBITMAP* bitmap, const std::string& path) { return SaveResultImage(bitmap, path, 24, FIC_RGB); });
}

} // namespace

BENCHMARK(BM_FreeImageSave)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1)->Repetitions(7);
BENCHMARK(BM_SaveResultImage)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1)->Repetitions(7);

BENCHMARK_MAIN();
