// The whole command as the user waits for it, through the program's own entry point: a
// 24-megapixel JPEG photograph and its 8-bit PNG depth map on disk, "Lenticular views" with five
// views and the quick filler, the save dialog answered through the test seam, five TIFF files
// written. Beside the total, the stages of the command are timed one by one on the same files
// (per command: one decode of both inputs, five warps with their quick fill, five TIFF writes).
#include <benchmark/benchmark.h>

#include <FreeImage.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>

#include "bench/BenchUtil.h"
#include "common/Bitmap.h"
#include "common/PixelAccess.h"
#include "engine/WarpKernels.h"
#include "platform/TestSeam.h"
#include "ui/VoxtrelDlg.h"

namespace {

constexpr int kWidth = 6000;
constexpr int kHeight = 4000;
constexpr int kViews = 5;

struct Files
{
    std::filesystem::path folder = std::filesystem::temp_directory_path() / "voxtrel-bench-endtoend";
    std::string photo = (folder / "photo.jpg").string();
    std::string depth = (folder / "depth.png").string();

    Files()
    {
        std::filesystem::create_directories(folder);
        BitmapPtr image(FreeImage_Allocate(kWidth, kHeight, 24));
        BitmapPtr map(FreeImage_Allocate(kWidth, kHeight, 8));
        RGBQUAD* palette = FreeImage_GetPalette(map.get());
        for (int i = 0; i < 256; ++i)
            palette[i].rgbRed = palette[i].rgbGreen = palette[i].rgbBlue = static_cast<BYTE>(i);
        for (int y = 0; y < kHeight; ++y) {
            BYTE* line = FreeImage_GetScanLine(image.get(), y);
            BYTE* d = FreeImage_GetScanLine(map.get(), y);
            for (int x = 0; x < kWidth; ++x) {
                PhotoLikePixel(x, y, line + 3 * x);
                double v = 60.0 + 100.0 * x / kWidth + 30.0 * std::sin(y / 400.0);
                const double dx = x - 3000.0, dy = y - 2000.0;
                if (dx * dx + dy * dy < 1200.0 * 1200.0)
                    v = 230.0 - std::sqrt(dx * dx + dy * dy) / 40.0;
                d[x] = static_cast<BYTE>(v);
            }
        }
        FreeImage_Save(FIF_JPEG, image.get(), photo.c_str(), JPEG_QUALITYGOOD);
        FreeImage_Save(FIF_PNG, map.get(), depth.c_str(), PNG_DEFAULT);
    }
    ~Files()
    {
        std::error_code ec;
        std::filesystem::remove_all(folder, ec);
    }
    std::string View(int v) const
    {
        char name[32];
        std::snprintf(name, sizeof name, "seq%03d.tif", v);
        return (folder / name).string();
    }
};

Files& TheFiles()
{
    static Files files;
    return files;
}

double Seconds(std::chrono::steady_clock::time_point from)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - from).count();
}

void Prepare(CVoxtrelDlg& dlg, const Files& files)
{
    g_strImagePath = files.photo;
    g_strDepthPath = files.depth;
    if (g_pDepthMap)
        FreeImage_Unload(g_pDepthMap);
    g_pDepthMap = FreeImage_Load(FIF_PNG, files.depth.c_str(), 0);
    dlg.m_nImageWidth = dlg.m_nDepthWidth = kWidth;
    dlg.m_nImageHeight = dlg.m_nDepthHeight = kHeight;
    dlg.m_editParallax.SetWindowText("4");
    dlg.m_bPreviewImages = FALSE;
    dlg.m_nViews = kViews;
    dlg.m_bFillGaps = TRUE;
    dlg.m_nGapFillMethod = GAPFILL_COPY_PIXELS; // the quick filler of the one-view builder
}

void BM_LenticularViewsCommand(benchmark::State& state)
{
    Files& files = TheFiles();
    CVoxtrelDlg dlg;
    Prepare(dlg, files);
    CModalScript script;
    ScopedModalScript use(script);
    for (auto _ : state) {
        // Each repetition writes the sequence anew: no "Replace?" question about the last one's.
        state.PauseTiming();
        for (int v = 1; v <= kViews; ++v)
            std::filesystem::remove(files.View(v));
        state.ResumeTiming();
        script.fileDialogAnswers.push_back((files.folder / "seq.tif").string());
        dlg.Generate(OUTPUT_VIEWS);
        if (!script.messages.empty())
            state.SkipWithError(script.messages.front().text.c_str());
    }
    uint64_t hash = 1469598103934665603ULL;
    for (int v = 1; v <= kViews; ++v) {
        BitmapPtr view(FreeImage_Load(FIF_TIFF, files.View(v).c_str(), 0));
        if (!view)
            state.SkipWithError("a view was not written");
        hash = HashBitmap(view.get(), hash);
    }
    LabelOutput(state, hash);

    // The stages, each as often as one command runs it.
    double decode = 0, warp = 0, encode = 0;
    auto t0 = std::chrono::steady_clock::now();
    BitmapPtr source(FreeImage_Load(FIF_JPEG, files.photo.c_str(), 0));
    BitmapPtr depth(FreeImage_Load(FIF_PNG, files.depth.c_str(), 0));
    decode += Seconds(t0);
    for (int v = 0; v < kViews; ++v) {
        BitmapPtr view(FreeImage_Allocate(kWidth, kHeight, 24));
        ViewWarpInputs inputs;
        inputs.source = source.get();
        inputs.depthMap = depth.get();
        inputs.view = view.get();
        inputs.width = kWidth;
        inputs.height = kHeight;
        inputs.imageChannels = 3;
        inputs.depthChannels = 1;
        inputs.shift = kWidth * 4.0 / 100.0 * (2 - v) / 4.0;
        inputs.windowShift = inputs.shift;
        // The warp and the quick fill are one pass over the rows, as the builder runs them.
        t0 = std::chrono::steady_clock::now();
        WarpView(inputs, kInterpolationDepthLimit, true);
        CopyBorderRows(view.get(), kWidth, kHeight, 3);
        warp += Seconds(t0);
        t0 = std::chrono::steady_clock::now();
        SaveResultImage(view.release(), (files.folder / "stage.tif").string(), 24, FIC_RGB);
        encode += Seconds(t0);
    }
    state.counters["decode_ms"] = decode * 1e3;
    state.counters["warp_fill_ms"] = warp * 1e3;
    state.counters["encode_ms"] = encode * 1e3;
    FreeImage_Unload(g_pDepthMap);
    g_pDepthMap = nullptr;
}

} // namespace

BENCHMARK(BM_LenticularViewsCommand)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Repetitions(5);

VOXTREL_BENCHMARK_MAIN();
