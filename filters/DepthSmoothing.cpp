// The outline composite (the Laplacian sign image kept where the photograph's gradient is
// strong, white elsewhere), the outline-guided smoothing of the depth map, their file steps and
// the removal of the smoothing dialog's temporary files. Everything runs on the caller's thread.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <optional>
#include <system_error>
#include <vector>

#include "common/Bitmap.h"
#include "common/ImageFiles.h"
#include "common/OutputFiles.h"
#include "common/PixelAccess.h"
#include "common/Progress.h"
#include "common/Texts.h"
#include "filters/ChannelRows.h"
#include "filters/DepthMapFilters.h"
#include "platform/Platform.h"

FIBITMAP* CreateOutlineImage(FIBITMAP* laplacian, FIBITMAP* gradient, const PhotoLayout& photo, int level,
                             CProgressReport& report)
{
    if (!laplacian || !gradient)
        return nullptr;
    const int w = static_cast<int>(std::min(FreeImage_GetWidth(laplacian), FreeImage_GetWidth(gradient)));
    const int h = static_cast<int>(std::min(FreeImage_GetHeight(laplacian), FreeImage_GetHeight(gradient)));
    const bool cmyk = photo.colourType == FIC_CMYK;
    const int channels = (photo.bpp == 32 && cmyk) ? 4 : (photo.bpp == 8 ? 1 : 3);

    FIBITMAP* result = FreeImage_Allocate(w, h, 24);
    if (!result)
        return nullptr;
    const CPixelAccess lap(laplacian), grad(gradient), out(result);
    report.SetRange(0, h);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            int l0 = 0, l1 = 0, l2 = 0, l3 = 0;
            lap.GetPixelValues(x, y, l0, l1, l2, l3, 3);
            int g[4] = {0, 0, 0, 0};
            grad.GetPixelValues(x, y, g[0], g[1], g[2], g[3], channels);
            long long sum = 0;
            for (int c = 0; c < channels; ++c)
                sum += cmyk ? 255 - g[c] : g[c];
            // sum / channels >= level in whole numbers: the mean of at most four bytes is below
            // an integer level exactly when the sum is below level x channels.
            if (sum < static_cast<long long>(level) * channels)
                out.SetPixelValues(x, y, 255, 255, 255, 0, 3);
            else
                out.SetPixelValues(x, y, l0, l1, l2, 0, 3);
        }
        report.StepIt();
    }
    return result;
}

bool MakeOutlineFile(const std::string& laplacianPath, const std::string& gradientPath, const std::string& outputPath,
                     int level, const PhotoLayout& photo, CProgressReport& report)
{
    // The busy cursor while files are read, filtered and written, not over a message.
    std::optional<CWaitCursor> wait(std::in_place);
    // Both inputs are read completely before anything is written, so the output may replace
    // either of them.
    LoadResult loaded = LOAD_OK;
    BitmapPtr laplacian(LoadByName(laplacianPath, 0, &loaded));
    if (!laplacian) {
        wait.reset();
        ShowLoadFailure(loaded, laplacianPath, IDS_CANNOT_LOAD_OUTLINE_FILE, report);
        return false;
    }
    BitmapPtr gradient(LoadByName(gradientPath, photo.colourType == FIC_CMYK ? TIFF_CMYK : 0, &loaded));
    if (!gradient) {
        wait.reset();
        ShowLoadFailure(loaded, gradientPath, IDS_CANNOT_LOAD_GRADIENT_FILE, report);
        return false;
    }
    BitmapPtr result(CreateOutlineImage(laplacian.get(), gradient.get(), photo, level, report));
    if (!result) {
        wait.reset();
        report.Message(IDS_OUT_OF_MEMORY);
        return false;
    }
    gradient.reset();
    laplacian.reset();
    const bool written = SaveResultImage(result.release(), outputPath, 24, FIC_RGB, report);
    report.SetPos(0);
    return written;
}

FIBITMAP* SmoothDepthImage(FIBITMAP* outline, FIBITMAP* depth)
{
    if (!outline || !depth)
        return nullptr;
    const int depthBpp = static_cast<int>(FreeImage_GetBPP(depth));
    if (depthBpp != 8 && depthBpp != 24 && depthBpp != 32)
        return nullptr;
    const int depthChannels = ChannelsForBpp(static_cast<unsigned>(depthBpp));
    const int w = static_cast<int>(std::min(FreeImage_GetWidth(outline), FreeImage_GetWidth(depth)));
    const int h = static_cast<int>(std::min(FreeImage_GetHeight(outline), FreeImage_GetHeight(depth)));
    FIBITMAP* result = FreeImage_Allocate(w, h, depthBpp);
    if (!result)
        return nullptr;

    CChannelRows edges(outline, 3), in(depth, depthChannels);
    const int edgeStride = edges.Stride(), depthStride = in.Stride();
    const CPixelAccess out(result);
    auto put = [&out, depthChannels](int x, int y, int v) {
        uint8_t* p = out.Line(y) + x * depthChannels;
        const auto byte = static_cast<uint8_t>(v);
        switch (depthChannels) {
        case 4:
            p[3] = byte;
            [[fallthrough]];
        case 3:
            p[2] = byte;
            p[1] = byte;
            [[fallthrough]];
        default:
            p[0] = byte;
            break;
        }
    };
    for (int y = 1; y <= h - 2; ++y) {
        const uint8_t* edgeLines[3] = {edges.Values(y - 1, 0), edges.Values(y, 1), edges.Values(y + 1, 2)};
        const uint8_t* depthLines[3] = {in.Values(y - 1, 0), in.Values(y, 1), in.Values(y + 1, 2)};
        for (int x = 1; x <= w - 2; ++x) {
            int blue[9], green[9], d[9];
            for (int j = 0; j < 3; ++j)
                for (int i = 0; i < 3; ++i) {
                    const int k = 3 * j + i;
                    const uint8_t* e = edgeLines[j] + (x - 1 + i) * edgeStride;
                    blue[k] = e[0];
                    green[k] = e[1];
                    d[k] = depthLines[j][(x - 1 + i) * depthStride];
                }
            const int b0 = blue[4], g0 = green[4];
            int sum = 0, count = 0;
            if (b0 != g0) {
                // An edge pixel: its own colour and white; the other edge colour lies across.
                for (int k = 0; k < 9; ++k) {
                    const int member = (blue[k] == b0) | (green[k] == g0);
                    sum += d[k] * member;
                    count += member;
                }
            } else {
                // A white pixel: leave out the edge colour that is rarer in the window (blue on
                // a tie).
                int nb = 0, ng = 0;
                for (int k = 0; k < 9; ++k) {
                    nb += blue[k] == 255;
                    ng += green[k] == 255;
                }
                const int* key = nb > ng ? blue : green;
                for (int k = 0; k < 9; ++k) {
                    const int member = key[k] == 255;
                    sum += d[k] * member;
                    count += member;
                }
            }
            // The mean rounded half away from zero, in whole numbers: with at most nine members a
            // mean whose fraction is not exactly one half lies at least 1/18 from it, so this is
            // RoundToInt of the floating-point mean. A window without members (an outline of
            // other colours) keeps the centre's depth.
            const int v = count ? (2 * sum + count) / (2 * count) : d[4];
            put(x, y, v);
            if (x == 1)
                put(0, y, v);
            if (x == w - 2)
                put(w - 1, y, v);
            if (y == 1)
                put(x, 0, v);
            if (y == h - 2)
                put(x, h - 1, v);
        }
    }
    return result;
}

bool SmoothDepthBySegments(const std::string& outlinePath, const std::string& depthPath, const std::string& outputPath,
                           CProgressReport& report)
{
    // The busy cursor while files are read, filtered and written, not over a message.
    std::optional<CWaitCursor> wait(std::in_place);
    LoadResult loaded = LOAD_OK;
    BitmapPtr outline(LoadByName(outlinePath, 0, &loaded));
    if (!outline) {
        wait.reset();
        ShowLoadFailure(loaded, outlinePath, IDS_CANNOT_LOAD_OUTLINE, report);
        return false;
    }
    // 16-bit grey and 1-bit maps arrive as 8-bit grey; any other layout is refused with a
    // message of its own, not taken for a file that could not be loaded.
    BitmapPtr depth(LoadDepthMapFile(depthPath, &loaded));
    if (!depth) {
        wait.reset();
        ShowLoadFailure(loaded, depthPath, IDS_CANNOT_LOAD_3DMAP, report);
        return false;
    }
    const int depthBpp = static_cast<int>(FreeImage_GetBPP(depth.get()));
    const int depthColourType = FreeImage_GetColorType(depth.get());
    BitmapPtr result(SmoothDepthImage(outline.get(), depth.get()));
    if (!result) {
        wait.reset();
        report.Message(IDS_OUT_OF_MEMORY);
        return false;
    }
    depth.reset();
    outline.reset();
    return SaveResultImage(result.release(), outputPath, depthBpp, depthColourType, report);
}

void DeleteSegmentationTempFiles(const std::vector<WrittenFile>& temporaries)
{
    for (const WrittenFile& file : temporaries) {
        // Only the file written there: a file someone put in its place since stays.
        if (!IsStillWritten(file))
            continue;
        std::error_code ignored;
        std::filesystem::remove(file.path, ignored);
    }
}
