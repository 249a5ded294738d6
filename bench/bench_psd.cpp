// Writing a layered PSD document of twelve 24-megapixel RGB layers, each with its
// transparency and user mask and mostly transparent, as the layer split makes them; and, in
// the same run, ImageMagick's convert building a layered PSD from the same twelve layers
// (colour plus transparency as alpha, written to uncompressed TIFF files beforehand).
//
// Reported: MB of channel data per second (colour, transparency and mask bytes, unpacked), and
// convert's time over ours as "ratio". Our time counts packing the twelve layers from their
// bitmaps and writing the file. convert gets a private resource policy so that it works in
// memory; "convert_read_s" is the time convert needs only to read the layers, and "fair_ratio"
// leaves that read out of convert's time.
#include <benchmark/benchmark.h>

#include <FreeImage.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "bench/BenchUtil.h"
#include "common/Bitmap.h"
#include "platform/Parallel.h"
#include "psd/LayerPacking.h"
#include "psd/PsdWriter.h"
#include "psd/RlePacker.h"

namespace {

constexpr int kWidth = 6000;
constexpr int kHeight = 4000;
constexpr int kLayers = 12;
constexpr double kChannelBytes = double(kWidth) * kHeight * kLayers * 5; // 3 colour, transparency, mask

uint32_t Hash(uint32_t x)
{
    x ^= x >> 16;
    x *= 0x7feb352d;
    x ^= x >> 15;
    x *= 0x846ca68b;
    x ^= x >> 16;
    return x;
}

// A photograph: smooth shading with sensor noise, and a depth map of smooth hills.
struct Scene
{
    BitmapPtr photo{FreeImage_Allocate(kWidth, kHeight, 24)};
    BitmapPtr depth{FreeImage_Allocate(kWidth, kHeight, 8)};

    Scene()
    {
        for (int y = 0; y < kHeight; ++y) {
            BYTE* p = FreeImage_GetScanLine(photo.get(), y);
            BYTE* d = FreeImage_GetScanLine(depth.get(), y);
            for (int x = 0; x < kWidth; ++x) {
                const uint32_t n = Hash(uint32_t(y) * kWidth + uint32_t(x));
                for (int k = 0; k < 3; ++k) {
                    const double base = 128 + 90 * std::sin(x / (700.0 + 150 * k) + y / 1100.0);
                    p[3 * x + k] = static_cast<BYTE>(std::clamp(base + int((n >> (8 * k)) & 15) - 8, 0.0, 255.0));
                }
                const double h = 0.5 + 0.3 * std::sin(x / 900.0) + 0.2 * std::cos(y / 650.0);
                d[x] = static_cast<BYTE>(std::clamp(h * 255.0, 0.0, 255.0));
            }
        }
    }
};

// Twelve layer records as the split packs them: the whole picture as colour, the band mask
// (0 behind, 255 inside, 70 in front) as transparency, the band's depth as user mask.
struct Document
{
    std::filesystem::path folder = std::filesystem::temp_directory_path() / "voxtrel-bench-psd";
    Scene scene;
    BitmapPtr bands[kLayers]; // the bitmaps the layers are packed from
    BitmapPtr bandDepths[kLayers];

    Document()
    {
        std::filesystem::create_directories(folder);
        for (int k = 0; k < kLayers; ++k) {
            bands[k].reset(FreeImage_Allocate(kWidth, kHeight, 8));
            bandDepths[k].reset(FreeImage_Allocate(kWidth, kHeight, 8));
            FIBITMAP* band = bands[k].get();
            FIBITMAP* bandDepth = bandDepths[k].get();
            const int lo = 256 * k / kLayers, hi = 256 * (k + 1) / kLayers;
            for (int y = 0; y < kHeight; ++y) {
                const BYTE* d = FreeImage_GetScanLine(scene.depth.get(), y);
                BYTE* m = FreeImage_GetScanLine(band, y);
                BYTE* z = FreeImage_GetScanLine(bandDepth, y);
                for (int x = 0; x < kWidth; ++x) {
                    const bool inside = d[x] >= lo && d[x] < hi;
                    m[x] = d[x] < lo ? 0 : inside ? 255 : 70;
                    z[x] = inside ? d[x] : 0;
                }
            }

            // The same layer for ImageMagick: colour with the transparency as alpha.
            BitmapPtr rgba(FreeImage_ConvertTo32Bits(scene.photo.get()));
            for (int y = 0; y < kHeight; ++y) {
                BYTE* p = FreeImage_GetScanLine(rgba.get(), y);
                const BYTE* m = FreeImage_GetScanLine(band, y);
                for (int x = 0; x < kWidth; ++x)
                    p[4 * x + 3] = m[x];
            }
            FreeImage_Save(FIF_TIFF, rgba.get(), LayerFile(k).c_str(), TIFF_NONE);
        }
        std::ofstream(folder / "policy.xml") << "<policymap>\n"
                                                "  <policy domain=\"resource\" name=\"memory\" value=\"16GiB\"/>\n"
                                                "  <policy domain=\"resource\" name=\"map\" value=\"16GiB\"/>\n"
                                                "  <policy domain=\"resource\" name=\"disk\" value=\"32GiB\"/>\n"
                                                "  <policy domain=\"resource\" name=\"area\" value=\"1GP\"/>\n"
                                                "</policymap>\n";
    }
    // Layer k's record as the split packs it from the bitmaps.
    void Pack(LayerRecord* into, int k) const
    {
        LayerRecord& r = into[k];
        r.rcCanvas = r.rcLayer = r.rcMask = {0, 0, kWidth, kHeight};
        r.nColourKind = LAYER_RGB;
        r.nResolution = 300;
        r.bHasTransparency = 1;
        std::snprintf(r.szName, sizeof r.szName, "Layer %d", k + 1);
        PackLayerDibs(scene.photo.get(), bands[k].get(), &r.pImageDib, &r.pTransparencyDib, FIC_RGB);
        PackMaskDib(bandDepths[k].get(), &r.pMaskDib);
    }

    ~Document()
    {
        std::error_code ec;
        std::filesystem::remove_all(folder, ec);
    }

    std::string LayerFile(int k) const { return (folder / ("layer" + std::to_string(k) + ".tif")).string(); }
    std::string Convert(const std::string& tail) const
    {
        std::string cmd = "MAGICK_CONFIGURE_PATH='" + folder.string() + "' convert";
        for (int k = 0; k < kLayers; ++k)
            cmd += " '" + LayerFile(k) + "'";
        return cmd + " " + tail;
    }
};

Document& Doc()
{
    static Document doc;
    return doc;
}

double g_dOurSeconds = 0;

double TimeCommand(const std::string& cmd, bool& ok)
{
    const auto t0 = std::chrono::steady_clock::now();
    ok = std::system(cmd.c_str()) == 0;
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// Argument: the number of threads, 0 for all of them.
void BM_WriteLayeredPsd(benchmark::State& state)
{
    Document& doc = Doc();
    const std::string path = (doc.folder / "ours.psd").string();
    std::unique_ptr<CThreadLimit> limit;
    if (state.range(0) > 0)
        limit = std::make_unique<CThreadLimit>(static_cast<int>(state.range(0)));
    double total = 0, writing = 0;
    for (auto _ : state) {
        std::filesystem::remove(path); // like convert, write a new file
        // Our time counts the packing of the layers from their bitmaps, as convert's counts
        // building its layers from the decoded images.
        LayerRecord* records = new LayerRecord[kLayers];
        const auto t0 = std::chrono::steady_clock::now();
        for (int k = 0; k < kLayers; ++k)
            doc.Pack(records, k);
        const auto t1 = std::chrono::steady_clock::now();
        if (!WriteLayeredPsd(path.c_str(), records, kLayers))
            state.SkipWithError("the document was not written");
        const auto t2 = std::chrono::steady_clock::now();
        FreeLayerRecords(&records, kLayers);
        const double s = std::chrono::duration<double>(t2 - t0).count();
        state.SetIterationTime(s);
        total += s;
        writing += std::chrono::duration<double>(t2 - t1).count();
    }
    const double mean = total / double(state.iterations());
    state.counters["write_only_s"] = writing / double(state.iterations());
    {
        std::ifstream file(path, std::ios::binary);
        const std::vector<char> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        LabelOutput(state, HashBytes(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
    }
    if (state.range(0) == 0)
        g_dOurSeconds = mean;
    state.counters["MB/s"] = kChannelBytes / 1e6 / mean;
    state.counters["file_MB"] = double(std::filesystem::file_size(path)) / 1e6;
}

void BM_ImageMagickConvert(benchmark::State& state)
{
    Document& doc = Doc();
    const std::string out = (doc.folder / "magick.psd").string();
    // A composite that is not pure grey keeps convert from writing a greyscale document.
    const std::string write = "-size " + std::to_string(kWidth) + "x" + std::to_string(kHeight) +
                              " 'xc:rgb(255,255,254)' +insert -depth 8 -compress RLE '" + out + "'";
    double total = 0, read = 0;
    for (auto _ : state) {
        bool ok = false;
        const double s = TimeCommand(doc.Convert(write), ok);
        if (!ok)
            state.SkipWithError("convert failed");
        state.SetIterationTime(s);
        total += s;
        bool readOk = false;
        read += TimeCommand(doc.Convert("null:"), readOk);
    }
    const double mean = total / double(state.iterations());
    state.counters["MB/s"] = kChannelBytes / 1e6 / mean;
    const double readMean = read / double(state.iterations());
    state.counters["ratio"] = g_dOurSeconds > 0 ? mean / g_dOurSeconds : 0;
    // The fair ratio: convert's time without reading its input files, over ours with packing.
    state.counters["fair_ratio"] = g_dOurSeconds > 0 ? (mean - readMean) / g_dOurSeconds : 0;
    state.counters["convert_read_s"] = readMean;
    std::error_code ec;
    state.counters["file_MB"] = double(std::filesystem::file_size(out, ec)) / 1e6;
}

// The row packer alone, one thread, over the rows of the photograph's green channel.
void BM_PackRows(benchmark::State& state)
{
    Scene scene;
    std::vector<uint8_t> samples(size_t(kWidth) * kHeight);
    for (int y = 0; y < kHeight; ++y) {
        const BYTE* p = FreeImage_GetScanLine(scene.photo.get(), y);
        for (int x = 0; x < kWidth; ++x)
            samples[size_t(y) * kWidth + x] = p[3 * x + 1];
    }
    std::vector<uint8_t> out(RleWorstCase(kWidth));
    size_t produced = 0;
    for (auto _ : state)
        for (int y = 0; y < kHeight; ++y)
            produced += PackRleRow(samples.data() + size_t(y) * kWidth, kWidth, out.data());
    benchmark::DoNotOptimize(produced);
    state.SetBytesProcessed(int64_t(state.iterations()) * kWidth * kHeight);
}

// Packing one layer (colour, transparency, user mask) from its bitmaps.
void BM_PackLayer(benchmark::State& state)
{
    Scene scene;
    BitmapPtr band(FreeImage_Allocate(kWidth, kHeight, 8));
    for (auto _ : state) {
        void* image = nullptr;
        void* transparency = nullptr;
        void* mask = nullptr;
        PackLayerDibs(scene.photo.get(), band.get(), &image, &transparency, FIC_RGB);
        PackMaskDib(scene.depth.get(), &mask);
        FreeDib(image);
        FreeDib(transparency);
        FreeDib(mask);
    }
    state.counters["MP/s"] =
        benchmark::Counter(double(kWidth) * kHeight / 1e6, benchmark::Counter::kIsIterationInvariantRate);
}

} // namespace

BENCHMARK(BM_WriteLayeredPsd)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);
BENCHMARK(BM_ImageMagickConvert)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);
BENCHMARK(BM_PackRows)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PackLayer)->Unit(benchmark::kMillisecond)->Iterations(3);

VOXTREL_BENCHMARK_MAIN();
