// Opening a 12-megapixel photo and depth map: the program's loader (header first, memory check,
// the decoder's reports, depth-map conversion) against the library's plain load of the same file.
#include <benchmark/benchmark.h>

#include <FreeImage.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "common/Bitmap.h"
#include "common/ImageFiles.h"

namespace {

constexpr int kWidth = 4000;
constexpr int kHeight = 3000;

struct Files
{
    std::filesystem::path folder = std::filesystem::temp_directory_path() / "voxtrel-bench-loading";
    std::string jpeg = (folder / "photo.jpg").string();
    std::string tiff = (folder / "photo.tif").string();
    std::string depth16 = (folder / "depth16.png").string();

    Files()
    {
        std::filesystem::create_directories(folder);
        BitmapPtr photo(FreeImage_Allocate(kWidth, kHeight, 24));
        for (int y = 0; y < kHeight; ++y) {
            BYTE* line = FreeImage_GetScanLine(photo.get(), y);
            for (int x = 0; x < kWidth; ++x) {
                line[3 * x + 0] = static_cast<BYTE>((x / 9 + y / 7) & 255);
                line[3 * x + 1] = static_cast<BYTE>((x / 5 + 40) & 255);
                line[3 * x + 2] = static_cast<BYTE>((y / 11 + 90) & 255);
            }
        }
        FreeImage_Save(FIF_JPEG, photo.get(), jpeg.c_str(), JPEG_QUALITYGOOD);
        FreeImage_Save(FIF_TIFF, photo.get(), tiff.c_str(), 0);
        BitmapPtr depth(FreeImage_AllocateT(FIT_UINT16, kWidth, kHeight));
        for (int y = 0; y < kHeight; ++y) {
            auto* line = reinterpret_cast<uint16_t*>(FreeImage_GetScanLine(depth.get(), y));
            for (int x = 0; x < kWidth; ++x)
                line[x] = static_cast<uint16_t>(x * 16 + y / 64);
        }
        FreeImage_Save(FIF_PNG, depth.get(), depth16.c_str(), 0);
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
    return which == 0 ? f.jpeg : (which == 1 ? f.tiff : f.depth16);
}

void BM_LibraryLoad(benchmark::State& state)
{
    const std::string& path = FileOf(static_cast<int>(state.range(0)));
    const FREE_IMAGE_FORMAT format = FreeImage_GetFileType(path.c_str(), 0);
    for (auto _ : state) {
        BitmapPtr b(FreeImage_Load(format, path.c_str(), 0));
        benchmark::DoNotOptimize(b.get());
    }
}

void BM_ProgramLoad(benchmark::State& state)
{
    const std::string& path = FileOf(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        BitmapPtr b(state.range(0) == 2 ? LoadDepthMapFile(path) : LoadByName(path, 0));
        benchmark::DoNotOptimize(b.get());
    }
}

// 0: JPEG photo, 1: TIFF photo (LZW), 2: 16-bit PNG depth map (converted to 8 bits by the program).
BENCHMARK(BM_LibraryLoad)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ProgramLoad)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
