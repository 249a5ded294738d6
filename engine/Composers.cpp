// The anaglyph and side-by-side composers: two eye images become one stereo result file.
#include <algorithm>

#include "common/Bitmap.h"
#include "common/PixelAccess.h"
#include "common/Texts.h"
#include "platform/Platform.h"
#include "ui/VoxtrelDlg.h"

namespace {

struct Rgb
{
    int r, g, b;
};

// The pixel as red, green and blue from 0 to 255, by the source's colour mode.
inline Rgb ReadRgb(const CPixelAccess& image, int x, int y, int channels, bool cmyk)
{
    int c0 = 0, c1 = 0, c2 = 0, c3 = 0;
    image.GetPixelValues(x, y, c0, c1, c2, c3, channels);
    if (cmyk) {
        const double k = c3;
        auto ink = [k](int v) { return static_cast<int>(255.0 - std::min(255.0, v * (1.0 - k / 255.0) + k)); };
        return {ink(c0), ink(c1), ink(c2)};
    }
    if (channels == 1)
        return {c0, c0, c0};
    return {c2, c1, c0};
}

}  // namespace

void CVoxtrelDlg::MakeAnaglyph(const std::string& outputPath, FIBITMAP* left, FIBITMAP* right, int kind)
{
    BitmapPtr leftImage(left);
    BitmapPtr rightImage(right);
    m_stStatus.SetWindowText(LoadLocalizedString(IDS_ANAGLYPH_IMAGE));

    const int w = static_cast<int>(std::min(FreeImage_GetWidth(left), FreeImage_GetWidth(right)));
    const int h = static_cast<int>(std::min(FreeImage_GetHeight(left), FreeImage_GetHeight(right)));
    m_nWorkWidth = w;
    m_nWorkHeight = h;

    BitmapPtr result(FreeImage_Allocate(w, h, 24));
    if (!result) {
        if (w > 0 && h > 0)
            ShowLocalizedMessage(IDS_OUT_OF_MEMORY);
        return;
    }
    const unsigned ppm = static_cast<unsigned>(m_dResolution);
    FreeImage_SetDotsPerMeterX(result.get(), ppm);
    FreeImage_SetDotsPerMeterY(result.get(), ppm);

    const bool cmyk = m_nImageBpp == 32 && g_nImageColourType == FIC_CMYK;
    const int channels = cmyk ? 4 : (m_nImageBpp == 8 ? 1 : 3);
    const bool convertCmyk = g_nImageColourType == FIC_CMYK;

    const CPixelAccess l(left), r(right), out(result.get());
    for (int y = 0; y < h; ++y) {
        PumpOneMessage();
        uint8_t* line = out.Line(y);
        for (int x = 0; x < w; ++x) {
            const Rgb a = ReadRgb(l, x, y, channels, convertCmyk);
            const Rgb b = ReadRgb(r, x, y, channels, convertCmyk);
            const int greyLeft = (a.r + a.g + a.b) / 3;
            const int greyRight = (b.r + b.g + b.b) / 3;
            int red, green, blue;
            switch (kind) {
            case ANAGLYPH_HALF_COLOUR:
                red = greyLeft;
                green = b.g;
                blue = b.b;
                break;
            case ANAGLYPH_COLOUR:
                red = a.r;
                green = b.g;
                blue = b.b;
                break;
            default:  // grey, and any value the dialog never stores
                red = greyLeft;
                green = greyRight;
                blue = greyRight;
                break;
            }
            uint8_t* p = line + 3 * x;
            p[0] = static_cast<uint8_t>(blue);
            p[1] = static_cast<uint8_t>(green);
            p[2] = static_cast<uint8_t>(red);
        }
    }
    leftImage.reset();
    rightImage.reset();
    SaveResultImage(result.release(), outputPath, 24, FIC_RGB);
}

void CVoxtrelDlg::MakeViewMaster(const std::string& outputPath, FIBITMAP* left, FIBITMAP* right)
{
    BitmapPtr leftImage(left);
    BitmapPtr rightImage(right);
    const unsigned wl = left ? FreeImage_GetWidth(left) : 0;
    const unsigned hl = left ? FreeImage_GetHeight(left) : 0;
    if (wl == 0 || hl == 0) {
        ShowLocalizedMessage(IDS_VIEWMASTER_LEFT_SIZE);
        return;
    }
    if (m_nImageBpp == 0) {
        ShowLocalizedMessage(IDS_VIEWMASTER_COLOUR_DEPTH);
        return;
    }
    const unsigned wr = right ? FreeImage_GetWidth(right) : 0;
    const unsigned hr = right ? FreeImage_GetHeight(right) : 0;
    if (wr == 0 || hr == 0) {
        ShowLocalizedMessage(IDS_VIEWMASTER_RIGHT_SIZE);
        return;
    }
    const unsigned long long width = static_cast<unsigned long long>(wl) + wr;
    BitmapPtr pair;
    if (width <= 0x7fffffffULL)
        pair.reset(FreeImage_Allocate(static_cast<int>(width), static_cast<int>(std::max(hl, hr)), m_nImageBpp));
    if (!pair) {
        ShowLocalizedMessage(IDS_OUT_OF_MEMORY);
        return;
    }
    // An alpha above 255 copies the pixels; 255 itself would blend them with the empty pair
    // and darken every byte by 1/256.
    FreeImage_Paste(pair.get(), left, 0, 0, 256);
    FreeImage_Paste(pair.get(), right, static_cast<int>(wl), 0, 256);
    leftImage.reset();
    rightImage.reset();
    SaveResultImage(pair.release(), outputPath, m_nImageBpp, g_nImageColourType);
}
