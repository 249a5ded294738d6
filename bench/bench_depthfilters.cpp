// The gradient and Laplacian sign images of a 12-megapixel photograph and one pass of
// outline-guided smoothing of its depth map, compute only, for the colour and grey layouts the
// smoothing tools meet; then the smoothing dialog's file steps on 12-megapixel TIFF files
// (load, filter, write), as the dialog runs them. Each prints the hash of its result: of the
// bitmap for the filters, of the written file's bytes for the file steps.
#include <benchmark/benchmark.h>

#include <FreeImage.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

#include "BenchUtil.h"
#include "common/Bitmap.h"
#include "common/Progress.h"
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

// An outline of white areas crossed by green and blue edge lines.
FIBITMAP* EdgeOutline()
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
    return outline.get();
}

void BM_Gradient(benchmark::State& state)
{
    FIBITMAP* source = Source(static_cast<int>(state.range(0)));
    uint64_t hash = 0;
    for (auto _ : state) {
        BitmapPtr result(CreateGradientImage(source));
        benchmark::DoNotOptimize(result.get());
        state.PauseTiming();
        hash = HashBitmap(result.get());
        state.ResumeTiming();
    }
    LabelOutput(state, hash);
}

void BM_Laplacian(benchmark::State& state)
{
    FIBITMAP* source = Source(static_cast<int>(state.range(0)));
    uint64_t hash = 0;
    for (auto _ : state) {
        BitmapPtr result(BuildLaplacianImage(source));
        benchmark::DoNotOptimize(result.get());
        state.PauseTiming();
        hash = HashBitmap(result.get());
        state.ResumeTiming();
    }
    LabelOutput(state, hash);
}

// The outline over an 8-bit depth map.
void BM_Smoothing(benchmark::State& state)
{
    FIBITMAP* depth = Source(8);
    uint64_t hash = 0;
    for (auto _ : state) {
        BitmapPtr result(SmoothDepthImage(EdgeOutline(), depth));
        benchmark::DoNotOptimize(result.get());
        state.PauseTiming();
        hash = HashBitmap(result.get());
        state.ResumeTiming();
    }
    LabelOutput(state, hash);
}

// ---------------------------------------------------------------- the file steps

// The input files of the file steps, written once into a folder of this process: the colour
// photograph, its Laplacian and gradient images, the edge outline and the grey depth map.
struct StepFiles
{
    std::filesystem::path folder;
    std::string photo, laplacian, gradient, outline, depth;

    StepFiles()
        : folder(std::filesystem::temp_directory_path() / ("voxtrel-bench-depthfilters-" + std::to_string(getpid())))
    {
        std::filesystem::create_directories(folder);
        auto save = [this](FIBITMAP* b, const char* name) {
            std::string path = (folder / name).string();
            FreeImage_Save(FIF_TIFF, b, path.c_str(), TIFF_NONE);
            return path;
        };
        photo = save(Source(24), "photo.tif");
        BitmapPtr lap(BuildLaplacianImage(Source(24)));
        laplacian = save(lap.get(), "photo-laplacian.tif");
        BitmapPtr grad(CreateGradientImage(Source(24)));
        gradient = save(grad.get(), "photo-gradient.tif");
        outline = save(EdgeOutline(), "depth-outline.tif");
        depth = save(Source(8), "depth.tif");
    }
    ~StepFiles()
    {
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
    StepFiles(const StepFiles&) = delete;
    StepFiles& operator=(const StepFiles&) = delete;

    std::string Output(const char* name) const { return (folder / name).string(); }
};

StepFiles& Files()
{
    static StepFiles files;
    return files;
}

uint64_t HashFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    const std::vector<char> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    return HashBytes(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

// The photograph as the main dialog records a 24-bit RGB image.
const PhotoLayout kRgbPhoto{24, FIC_RGB};

void BM_GradientFile(benchmark::State& state)
{
    const StepFiles& files = Files();
    const std::string out = files.Output("gradient.tif");
    CProgressReport report;
    for (auto _ : state)
        benchmark::DoNotOptimize(MakeGradientFile(files.photo, out, kRgbPhoto, report));
    LabelOutput(state, HashFile(out));
}

void BM_LaplacianFile(benchmark::State& state)
{
    const StepFiles& files = Files();
    const std::string out = files.Output("laplacian.tif");
    CProgressReport report;
    for (auto _ : state)
        benchmark::DoNotOptimize(MakeLaplacianFile(files.photo, out, kRgbPhoto, report));
    LabelOutput(state, HashFile(out));
}

void BM_OutlineFile(benchmark::State& state)
{
    const StepFiles& files = Files();
    const std::string out = files.Output("outline.tif");
    CProgressReport report;
    for (auto _ : state)
        benchmark::DoNotOptimize(MakeOutlineFile(files.laplacian, files.gradient, out, 50, kRgbPhoto, report));
    LabelOutput(state, HashFile(out));
}

void BM_SmoothingFile(benchmark::State& state)
{
    const StepFiles& files = Files();
    const std::string out = files.Output("depthNew.tif");
    CProgressReport report;
    for (auto _ : state)
        benchmark::DoNotOptimize(SmoothDepthBySegments(files.outline, files.depth, out, report));
    LabelOutput(state, HashFile(out));
}

} // namespace

BENCHMARK(BM_Smoothing)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Gradient)->Arg(24)->Arg(8)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Laplacian)->Arg(24)->Arg(8)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GradientFile)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LaplacianFile)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OutlineFile)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SmoothingFile)->Unit(benchmark::kMillisecond);

VOXTREL_BENCHMARK_MAIN();
