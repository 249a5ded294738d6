// Gradient and Laplacian sign images of the photograph, and the file steps that make them from
// the photograph's file. Both filters run on the caller's thread.
#include "filters/DepthMapFilters.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <optional>
#include <vector>

#include "common/Bitmap.h"
#include "common/ImageFiles.h"
#include "common/PixelAccess.h"
#include "common/Progress.h"
#include "common/Texts.h"
#include "filters/ChannelRows.h"
#include "platform/Platform.h"

namespace {

const char* const kFileNotLoaded = "File is not load!";

// Stored gradient value for every gx² + gy² (|gx|, |gy| <= 255): the magnitude rounded half
// away from zero and limited to 0..255, or that of 255 - magnitude for CMYK sources.
const std::vector<uint8_t>& GradientTable(bool cmyk)
{
    static const auto make = [](bool inverted) {
        std::vector<uint8_t> table(2 * 255 * 255 + 1);
        for (size_t n = 0; n < table.size(); ++n) {
            double v = std::sqrt(static_cast<double>(n));
            if (inverted)
                v = 255.0 - v;
            table[n] = static_cast<uint8_t>(std::clamp(RoundToInt(v), 0, 255));
        }
        return table;
    };
    static const std::vector<uint8_t> plain = make(false), inverted = make(true);
    return cmyk ? inverted : plain;
}

} // namespace

int DepthFilterChannels(FIBITMAP* source)
{
    const unsigned bpp = FreeImage_GetBPP(source);
    if (bpp == 32)
        return FreeImage_GetColorType(source) == FIC_CMYK ? 4 : 3;
    if (bpp == 8)
        return 1;
    return 3;
}

FIBITMAP* CreateGradientImage(FIBITMAP* source)
{
    if (!source) {
        AfxMessageBox(kFileNotLoaded, MB_OK);
        return nullptr;
    }
    const int colourType = FreeImage_GetColorType(source);
    const int bpp = static_cast<int>(FreeImage_GetBPP(source));
    const int w = static_cast<int>(FreeImage_GetWidth(source));
    const int h = static_cast<int>(FreeImage_GetHeight(source));
    const int channels = DepthFilterChannels(source);
    const bool cmyk = bpp == 32 && colourType == FIC_CMYK;
    const int resultBpp = (bpp == 32 && colourType == FIC_RGBALPHA) ? 24 : bpp;

    FIBITMAP* result = FreeImage_Allocate(w, h, resultBpp);
    if (!result)
        return nullptr;
    if (w < 3 || h < 3)
        return result;

    const CPixelAccess out(result);
    const bool directOut = out.Bpp() == 8 || out.Bpp() == 24 || out.Bpp() == 32;
    const int outStride = static_cast<int>(out.Bpp() / 8);
    const std::vector<uint8_t>& table = GradientTable(cmyk);
    CChannelRows rows(source, channels);
    const int stride = rows.Stride();
    // Per channel of one line: the column sums of the 3 x 3 window and the differences of the
    // lines above and below (y - 1 minus y + 1).
    std::vector<int> columnSum(w), lineDifference(w);
    std::vector<uint8_t> values(static_cast<size_t>(w) * channels);
    for (int y = 1; y <= h - 2; ++y) {
        const uint8_t* above = rows.Values(y - 1, 0);
        const uint8_t* line = rows.Values(y, 1);
        const uint8_t* below = rows.Values(y + 1, 2);
        for (int c = 0; c < channels; ++c) {
            for (int x = 0; x < w; ++x) {
                const int i = x * stride + c;
                columnSum[x] = above[i] + line[i] + below[i];
                lineDifference[x] = above[i] - below[i];
            }
            for (int x = 1; x <= w - 2; ++x) {
                // C++ integer division truncates toward zero, which is the rule.
                const int gx = (columnSum[x - 1] - columnSum[x + 1]) / 3;
                const int gy = (lineDifference[x - 1] + lineDifference[x] + lineDifference[x + 1]) / 3;
                values[static_cast<size_t>(x) * channels + c] = table[gx * gx + gy * gy];
            }
        }
        if (directOut) {
            uint8_t* target = out.Line(y);
            for (int x = 1; x <= w - 2; ++x) {
                uint8_t* p = target + x * outStride;
                for (int c = 0; c < channels; ++c)
                    p[c] = values[static_cast<size_t>(x) * channels + c];
                if (outStride == 4 && channels == 3)
                    p[3] = 0; // a three-channel write clears the fourth byte
            }
        } else {
            for (int x = 1; x <= w - 2; ++x) {
                const uint8_t* v = &values[static_cast<size_t>(x) * channels];
                out.SetPixelValues(x, y, v[0], channels > 1 ? v[1] : 0, channels > 2 ? v[2] : 0,
                                   channels > 3 ? v[3] : 0, channels);
            }
        }
    }
    return result;
}

FIBITMAP* BuildLaplacianImage(FIBITMAP* source)
{
    if (!source) {
        AfxMessageBox(kFileNotLoaded, MB_OK);
        return nullptr;
    }
    const int w = static_cast<int>(FreeImage_GetWidth(source));
    const int h = static_cast<int>(FreeImage_GetHeight(source));
    const int channels = DepthFilterChannels(source);
    FIBITMAP* result = FreeImage_Allocate(w, h, 24);
    if (!result)
        return nullptr;
    if (w < 3 || h < 3)
        return result; // no interior pixel, and no inner pixel for the border to copy

    const CPixelAccess out(result);
    CChannelRows rows(source, channels);
    const int stride = rows.Stride();
    // The Laplacian of the channel means, scaled by the channel count: 9 x the centre's
    // channel sum minus the 3 x 3 box sum. Integer sums keep its sign exact, where means such
    // as 5/3 summed in floating point would leave a flat area a tiny positive value.
    // Channel sums of lines y - 1, y and y + 1; each line's sums are made once.
    std::vector<int> sums[3] = {std::vector<int>(w), std::vector<int>(w), std::vector<int>(w)};
    auto sumLine = [&](int y, std::vector<int>& sum) {
        const uint8_t* line = rows.Values(y, 0);
        switch (channels) {
        case 1:
            for (int x = 0; x < w; ++x)
                sum[x] = line[x * stride];
            break;
        case 4:
            for (int x = 0; x < w; ++x) {
                const uint8_t* p = line + x * stride;
                sum[x] = p[0] + p[1] + p[2] + p[3];
            }
            break;
        default:
            for (int x = 0; x < w; ++x) {
                const uint8_t* p = line + x * stride;
                sum[x] = p[0] + p[1] + p[2];
            }
            break;
        }
    };
    sumLine(0, sums[0]);
    sumLine(1, sums[1]);
    for (int y = 1; y <= h - 2; ++y) {
        std::vector<int>& above = sums[(y - 1) % 3];
        std::vector<int>& centre = sums[y % 3];
        std::vector<int>& below = sums[(y + 1) % 3];
        sumLine(y + 1, below);
        uint8_t* target = out.Line(y);
        int left = above[0] + centre[0] + below[0];
        int middle = above[1] + centre[1] + below[1];
        for (int x = 1; x <= w - 2; ++x) {
            const int right = above[x + 1] + centre[x + 1] + below[x + 1];
            const int laplacian = 9 * centre[x] - (left + middle + right);
            uint8_t* p = target + 3 * x;
            const bool positive = laplacian > 0;
            p[0] = positive ? 0 : 255;
            p[1] = positive ? 255 : 0;
            p[2] = 0;
            left = middle;
            middle = right;
        }
    }

    // Borders from the result itself: rows first, then whole columns, so the corners take
    // their diagonal inner neighbours.
    std::memcpy(out.Line(0) + 3, out.Line(1) + 3, 3 * static_cast<size_t>(w - 2));
    std::memcpy(out.Line(h - 1) + 3, out.Line(h - 2) + 3, 3 * static_cast<size_t>(w - 2));
    for (int y = 0; y <= h - 1; ++y) {
        uint8_t* line = out.Line(y);
        std::memcpy(line, line + 3, 3);
        std::memcpy(line + 3 * (w - 1), line + 3 * (w - 2), 3);
    }
    return result;
}

FIBITMAP* CreateLaplacianImage(FIBITMAP* source)
{
    if (!source) {
        AfxMessageBox(kFileNotLoaded, MB_OK);
        return nullptr;
    }
    return BuildLaplacianImage(source);
}

namespace {

// One of the two file makers: its status text, the message of a photograph that cannot be
// loaded, and the filter.
struct FileFilter
{
    int statusTextId;
    int unreadableTextId;
    FIBITMAP* (*make)(FIBITMAP* source);
};

// Shows the status text, loads the photograph (a CMYK photograph's TIFF as CMYK), filters it and
// writes the result with the given bit depth and colour type, under the busy cursor. A source
// that cannot be loaded, or a filter without memory for its result, is reported and nothing is
// written. True when the result was written.
bool MakeFilteredFile(const FileFilter& filter, const std::string& sourcePath, const std::string& outputPath,
                      int sourceColourType, int outputBpp, int outputColourType, CProgressReport& report)
{
    report.SetStatus(LoadLocalizedString(filter.statusTextId));
    // The busy cursor while files are read, filtered and written, not over a message.
    std::optional<CWaitCursor> wait(std::in_place);
    LoadResult loaded = LOAD_OK;
    BitmapPtr source(LoadByName(sourcePath, sourceColourType == FIC_CMYK ? TIFF_CMYK : 0, &loaded));
    if (!source) {
        wait.reset();
        ShowLoadFailure(loaded, sourcePath, filter.unreadableTextId, report);
        return false;
    }
    FIBITMAP* result = filter.make(source.get());
    source.reset();
    if (!result) {
        wait.reset();
        report.Message(IDS_OUT_OF_MEMORY);
        return false;
    }
    return SaveResultImage(result, outputPath, outputBpp, outputColourType, report);
}

} // namespace

bool MakeGradientFile(const std::string& sourcePath, const std::string& outputPath, const PhotoLayout& photo,
                      CProgressReport& report)
{
    // The gradient of a photograph with an alpha channel is written without one.
    const bool alpha = photo.colourType == FIC_RGBALPHA;
    return MakeFilteredFile({IDS_GRADIENT, IDS_CANNOT_LOAD_BITMAP, CreateGradientImage}, sourcePath, outputPath,
                            photo.colourType, alpha ? 24 : photo.bpp, alpha ? FIC_RGB : photo.colourType, report);
}

bool MakeLaplacianFile(const std::string& sourcePath, const std::string& outputPath, const PhotoLayout& photo,
                       CProgressReport& report)
{
    return MakeFilteredFile({IDS_LAPLACIAN, IDS_CANNOT_LOAD_LEFT_RIGHT, CreateLaplacianImage}, sourcePath, outputPath,
                            photo.colourType, 24, FIC_RGB, report);
}
