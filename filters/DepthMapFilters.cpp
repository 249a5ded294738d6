// Gradient and Laplacian sign images of the photograph, and the main dialog's operations that
// make them from files. Both filters run on the caller's thread.
#include "filters/DepthMapFilters.h"

#include <algorithm>
#include <cmath>

#include "common/Bitmap.h"
#include "common/ImageFiles.h"
#include "common/PixelAccess.h"
#include "common/Texts.h"
#include "platform/Platform.h"
#include "ui/VoxtrelDlg.h"

namespace {

const char* const kFileNotLoaded = "File is not load!";

// The channel values of the 3 x 3 neighbourhood of (x, y), [row][column][channel], rows and
// columns from y - 1 and x - 1.
struct Neighbourhood
{
    int v[3][3][4];

    void Read(const CPixelAccess& image, int x, int y, int channels)
    {
        for (int j = 0; j < 3; ++j)
            for (int i = 0; i < 3; ++i) {
                int* p = v[j][i];
                p[0] = p[1] = p[2] = p[3] = 0;
                image.GetPixelValues(x - 1 + i, y - 1 + j, p[0], p[1], p[2], p[3], channels);
            }
    }
};

}  // namespace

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

    const CPixelAccess in(source), out(result);
    Neighbourhood n;
    for (int y = 1; y <= h - 2; ++y) {
        for (int x = 1; x <= w - 2; ++x) {
            n.Read(in, x, y, channels);
            int value[4] = {0, 0, 0, 0};
            for (int c = 0; c < channels; ++c) {
                // C++ integer division truncates toward zero, which is the rule.
                const int gx = (n.v[0][0][c] + n.v[1][0][c] + n.v[2][0][c] - n.v[0][2][c] - n.v[1][2][c] -
                                n.v[2][2][c]) / 3;
                const int gy = (n.v[0][0][c] + n.v[0][1][c] + n.v[0][2][c] - n.v[2][0][c] - n.v[2][1][c] -
                                n.v[2][2][c]) / 3;
                double v = std::sqrt(static_cast<double>(gx * gx + gy * gy));
                if (cmyk)
                    v = 255.0 - v;
                value[c] = std::clamp(RoundToInt(v), 0, 255);
            }
            out.SetPixelValues(x, y, value[0], value[1], value[2], value[3], channels);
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
        return result;  // no interior pixel, and no inner pixel for the border to copy

    const CPixelAccess in(source), out(result);
    Neighbourhood n;
    for (int y = 1; y <= h - 2; ++y) {
        for (int x = 1; x <= w - 2; ++x) {
            n.Read(in, x, y, channels);
            // The Laplacian of the channel means, scaled by the channel count: integer sums keep
            // its sign exact, where means such as 5/3 summed in floating point would leave a
            // flat area a tiny positive value.
            int sum[3][3];
            for (int j = 0; j < 3; ++j)
                for (int i = 0; i < 3; ++i) {
                    int s = 0;
                    for (int c = 0; c < channels; ++c)
                        s += n.v[j][i][c];
                    sum[j][i] = s;
                }
            const int neighbours =
                sum[0][0] + sum[0][1] + sum[0][2] + sum[1][0] + sum[1][2] + sum[2][0] + sum[2][1] + sum[2][2];
            const int laplacian = 8 * sum[1][1] - neighbours;
            if (laplacian > 0)
                out.SetPixelValues(x, y, 0, 255, 0, 0, 3);
            else
                out.SetPixelValues(x, y, 255, 0, 0, 0, 3);
        }
    }

    auto copy = [&out](int fromX, int fromY, int toX, int toY) {
        int c0 = 0, c1 = 0, c2 = 0, c3 = 0;
        out.GetPixelValues(fromX, fromY, c0, c1, c2, c3, 3);
        out.SetPixelValues(toX, toY, c0, c1, c2, c3, 3);
    };
    for (int x = 1; x <= w - 2; ++x) {
        copy(x, 1, x, 0);
        copy(x, h - 2, x, h - 1);
    }
    for (int y = 0; y <= h - 1; ++y) {
        copy(1, y, 0, y);
        copy(w - 2, y, w - 1, y);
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

void CVoxtrelDlg::MakeGradientFile(const std::string& sourcePath, const std::string& outputPath)
{
    m_stStatus.SetWindowText(LoadLocalizedString(IDS_GRADIENT));
    CWaitCursor wait;
    BitmapPtr source(LoadByName(sourcePath, g_nImageColourType == FIC_CMYK ? TIFF_CMYK : 0));
    if (!source) {
        ShowLocalizedMessage(IDS_CANNOT_LOAD_BITMAP);
        return;
    }
    FIBITMAP* gradient = CreateGradientImage(source.get());
    source.reset();
    if (!gradient) {
        ShowLocalizedMessage(IDS_OUT_OF_MEMORY);
        return;
    }
    if (g_nImageColourType == FIC_RGBALPHA)
        SaveResultImage(gradient, outputPath, 24, FIC_RGB);
    else
        SaveResultImage(gradient, outputPath, m_nImageBpp, g_nImageColourType);
}

void CVoxtrelDlg::MakeLaplacianFile(const std::string& sourcePath, const std::string& outputPath)
{
    m_stStatus.SetWindowText(LoadLocalizedString(IDS_LAPLACIAN));
    CWaitCursor wait;
    BitmapPtr source(LoadByName(sourcePath, g_nImageColourType == FIC_CMYK ? TIFF_CMYK : 0));
    if (!source) {
        ShowLocalizedMessage(IDS_CANNOT_LOAD_LEFT_RIGHT);
        return;
    }
    FIBITMAP* laplacian = CreateLaplacianImage(source.get());
    source.reset();
    if (!laplacian) {
        ShowLocalizedMessage(IDS_OUT_OF_MEMORY);
        return;
    }
    SaveResultImage(laplacian, outputPath, 24, FIC_RGB);
}
