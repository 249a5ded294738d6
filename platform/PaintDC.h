// Device contexts for drawing into windows: a paint context for the window being painted, a
// memory context with an off-screen bitmap selected into it, solid fills, transfers of a
// device-independent bitmap's pixels (the info header, palette and bits as FreeImage keeps
// them), unscaled or stretched, and block transfers between contexts.
//
//   CPaintDC dc(this);                        // inside OnPaint
//   CDC mem;  mem.CreateCompatibleDC(&dc);
//   CBitmap buffer;  buffer.CreateCompatibleBitmap(&dc, cw, ch);
//   CBitmap* old = mem.SelectObject(&buffer);
//   ...draw into mem...
//   dc.BitBlt(0, 0, cw, ch, &mem, 0, 0, SRCCOPY);
//   mem.SelectObject(old);
//
// Coordinates are client pixels with the origin at the top-left corner (the text mapping mode).
// Drawing is clipped to the selected bitmap or to the window's client area.
#pragma once
#include <memory>

#include "platform/WinTypes.h"

class QImage;
class QPainter;
class CWnd;

constexpr int COLOR_BTNFACE = 15;
constexpr int COLOR_WINDOW = 5;
constexpr int COLOR_WINDOWTEXT = 8;

constexpr int MM_TEXT = 1;

// Stretch modes. Colour-on-colour keeps whole source pixels (nearest neighbour): the rows and
// columns that a reduction drops are discarded, never blended.
constexpr int BLACKONWHITE = 1;
constexpr int WHITEONBLACK = 2;
constexpr int COLORONCOLOR = 3;
constexpr int HALFTONE = 4;

constexpr DWORD SRCCOPY = 0x00CC0020;
constexpr unsigned DIB_RGB_COLORS = 0;

// The desktop's colour for a system colour index (COLOR_BTNFACE...).
COLORREF GetSysColor(int index);

// An off-screen bitmap of 32-bit opaque pixels.
class CBitmap
{
public:
    CBitmap();
    ~CBitmap();
    CBitmap(const CBitmap&) = delete;
    CBitmap& operator=(const CBitmap&) = delete;

    // A bitmap of width x height pixels in the colour format of dc's device. Sizes below 1
    // give an empty bitmap that clips everything away; false only when memory runs out.
    BOOL CreateCompatibleBitmap(class CDC* dc, int width, int height);
    BOOL DeleteObject();
    int GetWidth() const;
    int GetHeight() const;
    // The pixel at (x, y), or 0 outside the bitmap.
    COLORREF GetPixel(int x, int y) const;

private:
    friend class CDC;
    std::unique_ptr<QImage> m_pImage;
};

class CDC
{
public:
    CDC();
    virtual ~CDC();
    CDC(const CDC&) = delete;
    CDC& operator=(const CDC&) = delete;

    // A memory context for the same device as other (which may be null): it draws into the
    // bitmap selected into it and nowhere else.
    BOOL CreateCompatibleDC(CDC* other);
    BOOL DeleteDC();
    // Selects a bitmap into a memory context; returns the one it replaces (the context's
    // initial stock bitmap on the first call), which the caller selects back before the
    // bitmap goes away.
    CBitmap* SelectObject(CBitmap* bitmap);

    int SetMapMode(int mode);
    int GetMapMode() const { return m_nMapMode; }
    int SetStretchBltMode(int mode);
    int GetStretchBltMode() const { return m_nStretchMode; }

    void FillSolidRect(const RECT& rect, COLORREF colour);
    void FillSolidRect(int x, int y, int width, int height, COLORREF colour);

    // Unscaled transfer of a device-independent bitmap. (xSrc, ySrc) is the lower-left corner
    // of the source rectangle in the bitmap's own coordinates (rows counted from the bottom
    // for bottom-up bitmaps, whose first stored line is the bottom row); bits holds the lines
    // startScan .. startScan + lines - 1. Source pixels outside the bitmap or outside the
    // lines given draw nothing. Returns the number of lines transferred (0 when the format
    // cannot be drawn).
    int SetDIBitsToDevice(int xDest, int yDest, int width, int height, int xSrc, int ySrc, unsigned startScan,
                          unsigned lines, const void* bits, const BITMAPINFO* info, unsigned usage);

    // Stretched transfer of the source rectangle (same coordinates as above) onto the
    // destination rectangle. In colour-on-colour mode (and in every other mode here) each
    // destination pixel takes the source pixel under its centre. Source pixels outside the
    // bitmap draw nothing. Returns the number of lines of the source rectangle, 0 on failure.
    int StretchDIBits(int xDest, int yDest, int destWidth, int destHeight, int xSrc, int ySrc, int srcWidth,
                      int srcHeight, const void* bits, const BITMAPINFO* info, unsigned usage, DWORD rop);

    // Copies a width x height block of src's surface at (xSrc, ySrc) to (x, y).
    BOOL BitBlt(int x, int y, int width, int height, CDC* src, int xSrc, int ySrc, DWORD rop);

protected:
    // The surface drawn into when the context has no painter: the selected bitmap.
    QImage* Surface() const;

    QPainter* m_pPainter = nullptr; // set for window contexts
    RECT m_rcClip{};                // window contexts: the client area, in client pixels
    bool m_bMemory = false;
    CBitmap* m_pSelected = nullptr;
    CBitmap m_stock; // the memory context's initial 1 x 1 bitmap
    int m_nMapMode = MM_TEXT;
    int m_nStretchMode = BLACKONWHITE;
};

// The context for painting a window inside its OnPaint: begins painting on construction and
// ends it on destruction. Drawing covers the client area only.
class CPaintDC : public CDC
{
public:
    explicit CPaintDC(CWnd* wnd);
    ~CPaintDC() override;

private:
    std::unique_ptr<QPainter> m_painter;
};
