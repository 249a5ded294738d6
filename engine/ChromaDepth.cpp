// The ChromaDepth composer: every pixel keeps the source's brightness and takes a fully
// saturated hue from its depth, far blue through cyan, green and yellow to near red.
#include <algorithm>
#include <cmath>

#include "common/Bitmap.h"
#include "common/PixelAccess.h"
#include "common/Texts.h"
#include "platform/Platform.h"
#include "common/ImageFiles.h"
#include "ui/VoxtrelDlg.h"

namespace {

int ChannelsForBpp(unsigned bpp)
{
    return bpp == 32 ? 4 : (bpp == 8 ? 1 : 3);
}

// value x 255 + 0.5, whole part, as a byte.
inline int ToByte(double value)
{
    return static_cast<int>(value * 255.0 + 0.5);
}

}  // namespace

void CVoxtrelDlg::MaxOfThree(double a, double b, double c)
{
    m_dValue = std::max(a, std::max(b, c));
}

void CVoxtrelDlg::HsvToRgb(double hue, double saturation, double value)
{
    if (saturation == 0.0) {
        m_dRed = m_dGreen = m_dBlue = value;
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
    case 0: m_dRed = value; m_dGreen = t; m_dBlue = p; break;
    case 1: m_dRed = q; m_dGreen = value; m_dBlue = p; break;
    case 2: m_dRed = p; m_dGreen = value; m_dBlue = t; break;
    case 3: m_dRed = p; m_dGreen = q; m_dBlue = value; break;
    case 4: m_dRed = t; m_dGreen = p; m_dBlue = value; break;
    case 5: m_dRed = value; m_dGreen = p; m_dBlue = q; break;
    default: m_dRed = m_dGreen = m_dBlue = value; break;
    }
}

FIBITMAP* CVoxtrelDlg::ComposeChromaDepth(FIBITMAP* source, FIBITMAP* depthMap, int frontColour)
{
    const int w = static_cast<int>(std::min(FreeImage_GetWidth(source), FreeImage_GetWidth(depthMap)));
    const int h = static_cast<int>(std::min(FreeImage_GetHeight(source), FreeImage_GetHeight(depthMap)));
    FIBITMAP* result = FreeImage_Allocate(w, h, 24);
    if (!result)
        return nullptr;

    const int sourceChannels = ChannelsForBpp(FreeImage_GetBPP(source));
    const int depthChannels = ChannelsForBpp(FreeImage_GetBPP(depthMap));
    const bool cmyk = g_nImageColourType == FIC_CMYK;
    const bool grey = FreeImage_GetBPP(source) == 8;
    const CPixelAccess image(source), depth(depthMap), out(result);

    m_progress.SetRange32(0, h);
    m_progress.SetStep(1);
    for (int y = 0; y < h; ++y) {
        PumpOneMessage();
        for (int x = 0; x < w; ++x) {
            int c0 = 0, c1 = 0, c2 = 0, c3 = 0;
            image.GetPixelValues(x, y, c0, c1, c2, c3, sourceChannels);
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
            MaxOfThree(v0, v1, v2);

            int d = 0, d1 = 0, d2 = 0, d3 = 0;
            depth.GetPixelValues(x, y, d, d1, d2, d3, depthChannels);
            HsvToRgb(d * frontColour / 255.0, 1.0, m_dValue);
            // The wheel's red goes into the blue byte and its blue into the red byte, which is
            // what turns hue 0 (far) blue and hue 240 red.
            out.SetPixelValues(x, y, ToByte(m_dRed), ToByte(m_dGreen), ToByte(m_dBlue), 0, 3);
        }
        m_progress.StepIt();
    }
    return result;
}

bool CVoxtrelDlg::MakeChromaDepth(const std::string& outputPath, int frontColour)
{
    LoadResult loaded = LOAD_OK;
    BitmapPtr source(LoadByName(g_strImagePath, g_nImageColourType == FIC_CMYK ? TIFF_CMYK : 0, &loaded));
    if (!source) {
        if (!ShowLoadRefusal(loaded, g_strImagePath))
            AfxMessageBox("Couldn't load bitmap!", MB_OK);
        return false;
    }
    // As for the other builders: no output from samples that are not 1, 3 or 4 bytes.
    const unsigned sourceBpp = FreeImage_GetBPP(source.get());
    if ((sourceBpp != 8 && sourceBpp != 24 && sourceBpp != 32) || FreeImage_GetImageType(source.get()) != FIT_BITMAP) {
        ShowLocalizedMessage(IDS_WRONG_COLOUR_MODE);
        return false;
    }
    BitmapPtr depth(LoadDepthMapFile(g_strDepthPath, &loaded));
    if (!depth) {
        if (!ShowLoadRefusal(loaded, g_strDepthPath))
            AfxMessageBox("Couldn't load DepthMap bitmap!", MB_OK);
        return false;
    }
    BitmapPtr result;
    {
        CWaitCursor wait;
        result.reset(ComposeChromaDepth(source.get(), depth.get(), frontColour));
        if (!result) {
            ShowLocalizedMessage(IDS_OUT_OF_MEMORY);
            return false;
        }
        SaveResultImage(result.release(), outputPath, 24, FIC_RGB);
        depth.reset();
        source.reset();
        m_progress.SetPos(0);
    }
    return true;
}
