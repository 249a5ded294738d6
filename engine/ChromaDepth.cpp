// The ChromaDepth composer: every pixel keeps the source's brightness and takes a fully
// saturated hue from its depth, far blue through cyan, green and yellow to near red. The pixel
// work is ComposeChromaDepthImage; LoadChromaDepthInputs and MakeChromaDepthFile add the files.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "common/Bitmap.h"
#include "common/ImageFiles.h"
#include "common/PixelAccess.h"
#include "common/Progress.h"
#include "common/Texts.h"
#include "common/Vocabulary.h"
#include "engine/Composers.h"
#include "engine/ResultFiles.h"
#include "platform/Parallel.h"

namespace {

// value x 255 + 0.5, whole part, as a byte.
inline int ToByte(double value)
{
    return static_cast<int>(value * 255.0 + 0.5);
}

} // namespace

namespace {

// The conversion of HsvToRgbValues, inline in the composer's loops.
inline void HsvToRgbInline(double hue, double saturation, double value, double& red, double& green, double& blue)
{
    if (saturation == 0.0) {
        red = green = blue = value;
        return;
    }
    double h = hue - 360.0 * std::trunc(hue / 360.0);
    h /= 60.0;
    const int i = static_cast<int>(h);
    const double f = h - i;
    const double p = value * (1.0 - saturation);
    const double q = value * (1.0 - saturation * f);
    const double t = value * (1.0 - saturation * (1.0 - f));
    switch (i) {
    case 0:
        red = value;
        green = t;
        blue = p;
        break;
    case 1:
        red = q;
        green = value;
        blue = p;
        break;
    case 2:
        red = p;
        green = value;
        blue = t;
        break;
    case 3:
        red = p;
        green = q;
        blue = value;
        break;
    case 4:
        red = t;
        green = p;
        blue = value;
        break;
    case 5:
        red = value;
        green = p;
        blue = q;
        break;
    default:
        red = green = blue = value;
        break;
    }
}

// The brightness of a pixel from its channel values, as MaxOfThree takes it.
inline double PixelValue(int c0, int c1, int c2, int c3, bool cmyk, bool grey)
{
    double v0, v1, v2;
    if (cmyk) {
        const double k = c3 / 255.0;
        v0 = 1.0 - std::min(1.0, c0 / 255.0 * (1.0 - k) + k);
        v1 = 1.0 - std::min(1.0, c1 / 255.0 * (1.0 - k) + k);
        v2 = 1.0 - std::min(1.0, c2 / 255.0 * (1.0 - k) + k);
    } else if (grey) {
        v0 = v1 = v2 = c0 / 255.0;
    } else {
        v0 = c0 / 255.0;
        v1 = c1 / 255.0;
        v2 = c2 / 255.0;
    }
    return LargestOfThree(v0, v1, v2);
}

// The three result bytes of a pixel of depth d and brightness value.
inline void ChromaBytes(int d, int frontColour, double value, uint8_t* out)
{
    double red, green, blue;
    HsvToRgbInline(d * frontColour / 255.0, 1.0, value, red, green, blue);
    // The wheel's red goes into the blue byte and its blue into the red byte, which is what
    // turns hue 0 (far) blue and hue 240 red.
    out[0] = static_cast<uint8_t>(ToByte(red));
    out[1] = static_cast<uint8_t>(ToByte(green));
    out[2] = static_cast<uint8_t>(ToByte(blue));
}

// Rows per block: the progress bar and the message queue advance between blocks.
constexpr int kChromaBlockRows = 128;

} // namespace

void HsvToRgbValues(double hue, double saturation, double value, double& red, double& green, double& blue)
{
    HsvToRgbInline(hue, saturation, value, red, green, blue);
}

BitmapPtr ComposeChromaDepthImage(FIBITMAP* source, FIBITMAP* depthMap, int frontColour, bool cmyk,
                                  CProgressReport& report)
{
    const int w = static_cast<int>(std::min(FreeImage_GetWidth(source), FreeImage_GetWidth(depthMap)));
    const int h = static_cast<int>(std::min(FreeImage_GetHeight(source), FreeImage_GetHeight(depthMap)));
    BitmapPtr result(FreeImage_Allocate(w, h, 24));
    if (!result)
        return result;

    const int sourceChannels = ChannelsForBpp(FreeImage_GetBPP(source));
    const int depthChannels = ChannelsForBpp(FreeImage_GetBPP(depthMap));
    const bool grey = FreeImage_GetBPP(source) == 8;
    const CPixelAccess image(source), depth(depthMap), out(result.get());

    // Outside CMYK the brightness is m / 255.0 for m the largest channel byte (division keeps
    // the order, so the largest quotient is that of the largest byte): every result pixel is
    // one of 256 x 256 entries of (depth, m), made by the same conversion.
    const bool table = !cmyk;
    std::vector<uint8_t> bytesOf;
    if (table) {
        bytesOf.resize(256 * 256 * 3);
        for (int d = 0; d < 256; ++d)
            for (int m = 0; m < 256; ++m)
                ChromaBytes(d, frontColour, m / 255.0, &bytesOf[(static_cast<size_t>(d) * 256 + m) * 3]);
    }
    // Scan lines for the layouts whose bytes the pixel functions read unchanged.
    const unsigned sourceBpp = image.Bpp();
    const bool directSource = IsDirectLayout(sourceBpp, sourceChannels, LineAccess::Read);
    const unsigned depthBpp = depth.Bpp();
    const bool directDepth = IsDirectLayout(depthBpp, depthChannels);

    auto row = [&](int y) {
        uint8_t* line = out.Line(y);
        const uint8_t* src = directSource ? image.Line(y) : nullptr;
        const uint8_t* dep = directDepth ? depth.Line(y) : nullptr;
        const int sourceStride = static_cast<int>(sourceBpp / 8);
        const int depthStride = static_cast<int>(depthBpp / 8);
        for (int x = 0; x < w; ++x) {
            int c0 = 0, c1 = 0, c2 = 0, c3 = 0;
            if (src) {
                const uint8_t* p = src + sourceStride * x;
                c0 = p[0];
                if (sourceStride > 1) {
                    c1 = p[1];
                    c2 = p[2];
                    if (sourceChannels == 4)
                        c3 = p[3];
                }
            } else {
                image.GetPixelValues(x, y, c0, c1, c2, c3, sourceChannels);
            }
            int d = 0;
            if (dep) {
                d = dep[depthStride * x];
            } else {
                int d1 = 0, d2 = 0, d3 = 0;
                depth.GetPixelValues(x, y, d, d1, d2, d3, depthChannels);
            }
            uint8_t* o = line + 3 * x;
            if (table && d >= 0 && d < 256) {
                const int m = grey ? c0 : std::max(c0, std::max(c1, c2));
                const uint8_t* e = &bytesOf[(static_cast<size_t>(d) * 256 + m) * 3];
                o[0] = e[0];
                o[1] = e[1];
                o[2] = e[2];
            } else {
                ChromaBytes(d, frontColour, PixelValue(c0, c1, c2, c3, cmyk, grey), o);
            }
        }
    };

    // Blocks of rows in parallel; the progress advances by the rows done and the window lives
    // between blocks, on this thread.
    report.SetRange(0, h);
    for (int y0 = 0; y0 < h; y0 += kChromaBlockRows) {
        const int y1 = std::min(h, y0 + kChromaBlockRows);
        report.KeepAlive();
        ParallelFor(y0, y1, row);
        for (int y = y0; y < y1; ++y)
            report.StepIt();
    }
    return result;
}

ChromaDepthInputs LoadChromaDepthInputs(const std::string& imagePath, const std::string& depthPath, bool cmyk,
                                        CProgressReport& report)
{
    ChromaDepthInputs inputs;
    LoadResult loaded = LOAD_OK;
    BitmapPtr source(LoadByName(imagePath, cmyk ? TIFF_CMYK : 0, &loaded));
    if (!source) {
        inputs.status = ShowLoadRefusal(loaded, imagePath, report) ? ChromaDepthInputs::Status::Refused
                                                                   : ChromaDepthInputs::Status::ImageUnreadable;
        return inputs;
    }
    // As for the other builders: no output from samples that are not 1, 3 or 4 bytes.
    const unsigned sourceBpp = FreeImage_GetBPP(source.get());
    if ((sourceBpp != 8 && sourceBpp != 24 && sourceBpp != 32) || FreeImage_GetImageType(source.get()) != FIT_BITMAP) {
        report.Message(IDS_WRONG_COLOUR_MODE);
        inputs.status = ChromaDepthInputs::Status::Refused;
        return inputs;
    }
    BitmapPtr depth(LoadDepthMapFile(depthPath, &loaded));
    if (!depth) {
        inputs.status = ShowLoadRefusal(loaded, depthPath, report) ? ChromaDepthInputs::Status::Refused
                                                                   : ChromaDepthInputs::Status::DepthMapUnreadable;
        return inputs;
    }
    inputs.source = std::move(source);
    inputs.depthMap = std::move(depth);
    return inputs;
}

bool MakeChromaDepthFile(const std::string& outputPath, ChromaDepthInputs inputs, int frontColour, bool cmyk,
                         CResultFiles& results, CProgressReport& report)
{
    BitmapPtr result = ComposeChromaDepthImage(inputs.source.get(), inputs.depthMap.get(), frontColour, cmyk, report);
    if (!result) {
        report.Message(IDS_OUT_OF_MEMORY);
        return false;
    }
    results.Save(result.release(), outputPath, 24, FIC_RGB, report);
    inputs.depthMap.reset();
    inputs.source.reset();
    report.SetPos(0);
    return true;
}
