// Pixel access over FreeImage bitmaps, rounding and result saving.
//
// Channel values are the pixel's bytes in memory order: blue, green, red, alpha for colour
// bitmaps; cyan, magenta, yellow, black for CMYK bitmaps; the palette index (grey level or
// mask value) for 8-bit bitmaps. y is the scan-line number: line 0 is the first line in
// memory, the bottom row of the picture.
//
// A read the library would refuse (outside the bitmap, a colour read of a palette bitmap, an
// index read of a colour bitmap) touches no output; writes keep the low 8 bits of each value
// and ignore positions outside the bitmap.
//
// CPixelAccess caches the bitmap's scan-line geometry so that one access costs a few
// instructions; the free functions give exactly the same results for a single call. Different
// threads may use one bitmap at once as long as they touch different pixels.
#pragma once
#include <FreeImage.h>

#include <cmath>
#include <cstdint>
#include <string>

class CProgressReport;

class CPixelAccess
{
public:
    CPixelAccess() = default;
    explicit CPixelAccess(FIBITMAP* bitmap)
    {
        if (bitmap && FreeImage_HasPixels(bitmap) && FreeImage_GetImageType(bitmap) == FIT_BITMAP) {
            m_pBitmap = bitmap;
            m_pBits = FreeImage_GetBits(bitmap);
            m_nPitch = FreeImage_GetPitch(bitmap);
            m_nWidth = FreeImage_GetWidth(bitmap);
            m_nHeight = FreeImage_GetHeight(bitmap);
            m_nBpp = FreeImage_GetBPP(bitmap);
        }
    }

    unsigned Width() const { return m_nWidth; }
    unsigned Height() const { return m_nHeight; }
    unsigned Bpp() const { return m_nBpp; }
    bool Inside(int x, int y) const
    {
        return static_cast<unsigned>(x) < m_nWidth && static_cast<unsigned>(y) < m_nHeight;
    }
    // The scan line y (no bounds check).
    uint8_t* Line(int y) const { return m_pBits + static_cast<size_t>(m_nPitch) * static_cast<unsigned>(y); }

    void GetPixelValues(int x, int y, int& c0, int& c1, int& c2, int& c3, int channels) const
    {
        if (channels == 1) {
            if (!Inside(x, y))
                return;
            if (m_nBpp == 8) {
                c0 = Line(y)[x];
                return;
            }
            int v;
            if (ReadIndexSlow(x, y, v))
                c0 = v;
            return;
        }
        if (channels != 3 && channels != 4)
            return;
        if (!Inside(x, y))
            return;
        if (m_nBpp == 24) {
            const uint8_t* p = Line(y) + 3 * static_cast<unsigned>(x);
            c0 = p[0];
            c1 = p[1];
            c2 = p[2];
            if (channels == 4)
                c3 = 0; // the library reports no fourth byte for 24-bit pixels
        } else if (m_nBpp == 32) {
            const uint8_t* p = Line(y) + 4 * static_cast<unsigned>(x);
            c0 = p[0];
            c1 = p[1];
            c2 = p[2];
            if (channels == 4)
                c3 = p[3];
        } else {
            ReadColourSlow(x, y, c0, c1, c2, c3, channels);
        }
    }

    void SetPixelValues(int x, int y, int c0, int c1, int c2, int c3, int channels) const
    {
        if (!Inside(x, y))
            return;
        if (channels == 1) {
            if (m_nBpp == 8)
                Line(y)[x] = static_cast<uint8_t>(c0);
            else
                WriteIndexSlow(x, y, c0);
            return;
        }
        if (channels != 3 && channels != 4)
            return;
        if (channels == 3)
            c3 = 0;
        if (m_nBpp == 24) {
            uint8_t* p = Line(y) + 3 * static_cast<unsigned>(x);
            p[0] = static_cast<uint8_t>(c0);
            p[1] = static_cast<uint8_t>(c1);
            p[2] = static_cast<uint8_t>(c2);
        } else if (m_nBpp == 32) {
            uint8_t* p = Line(y) + 4 * static_cast<unsigned>(x);
            p[0] = static_cast<uint8_t>(c0);
            p[1] = static_cast<uint8_t>(c1);
            p[2] = static_cast<uint8_t>(c2);
            p[3] = static_cast<uint8_t>(c3);
        } else {
            WriteColourSlow(x, y, c0, c1, c2, c3);
        }
    }

    // 0 outside the mask or when the bitmap has no palette indices.
    int GetMaskValue(int x, int y) const
    {
        if (!Inside(x, y))
            return 0;
        if (m_nBpp == 8)
            return Line(y)[x];
        int v = 0;
        ReadIndexSlow(x, y, v);
        return v;
    }

    void SetMaskValue(int x, int y, int value) const { SetPixelValues(x, y, value, 0, 0, 0, 1); }

private:
    // Bit depths other than 8, 24 and 32 go through the library itself.
    bool ReadIndexSlow(int x, int y, int& value) const;
    void ReadColourSlow(int x, int y, int& c0, int& c1, int& c2, int& c3, int channels) const;
    void WriteIndexSlow(int x, int y, int value) const;
    void WriteColourSlow(int x, int y, int c0, int c1, int c2, int c3) const;

    FIBITMAP* m_pBitmap = nullptr;
    uint8_t* m_pBits = nullptr;
    unsigned m_nPitch = 0;
    unsigned m_nWidth = 0;
    unsigned m_nHeight = 0;
    unsigned m_nBpp = 0;
};

inline void GetPixelValues(FIBITMAP* bitmap, int x, int y, int& c0, int& c1, int& c2, int& c3, int channels)
{
    CPixelAccess(bitmap).GetPixelValues(x, y, c0, c1, c2, c3, channels);
}

inline void SetPixelValues(FIBITMAP* bitmap, int x, int y, int c0, int c1, int c2, int c3, int channels)
{
    CPixelAccess(bitmap).SetPixelValues(x, y, c0, c1, c2, c3, channels);
}

inline void GetMaskValue(FIBITMAP* mask, int x, int y, int& value)
{
    value = CPixelAccess(mask).GetMaskValue(x, y);
}

inline void SetMaskValue(FIBITMAP* mask, int x, int y, int value)
{
    CPixelAccess(mask).SetMaskValue(x, y, value);
}

// Rounds half away from zero: 2.5 -> 3, -2.5 -> -3, 2.49 -> 2.
inline int RoundToInt(double x)
{
    double whole;
    const double fraction = std::modf(x, &whole);
    if (std::fabs(fraction) >= 0.5)
        return static_cast<int>(whole) + (fraction > 0 ? 1 : -1);
    return static_cast<int>(whole);
}

// Writes bitmap to path as TIFF whatever the name's extension and releases it (also when the
// write fails). bpp 8 gives the bitmap a grey-ramp palette first; bpp 32 with colourType
// FIC_CMYK stores separated CMYK. The file is replaced only once it is complete (CAtomicFile):
// when it cannot be written the previous file of that name keeps its bytes, the user is told
// which file it was, and the result is false. A null bitmap writes nothing and returns false.
bool SaveResultImage(FIBITMAP* bitmap, const std::string& path, int bpp, int colourType);
// The same, the failure told through report.
bool SaveResultImage(FIBITMAP* bitmap, const std::string& path, int bpp, int colourType, CProgressReport& report);
// The same file, written the same way, without telling the user: for a writer on another
// thread, whose failures the user interface thread reports.
bool WriteResultImage(FIBITMAP* bitmap, const std::string& path, int bpp, int colourType);
