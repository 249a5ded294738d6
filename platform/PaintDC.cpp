/*
 * Implements the device contexts on Qt. A memory context draws into the QImage owned by the
 * CBitmap selected into it, and a paint context draws through a QPainter on the widget, clipped to
 * the client area. The DIB transfers first parse the header with CDibReader. DrawThrough then
 * gives them a Target: the memory surface itself, or a transparent scratch image over the visible
 * part of the destination, which is painted in one drawImage call. Put writes opaque pixels at
 * client coordinates. BitBlt copies a block from another context's surface with Source
 * composition, so the copied pixels replace the destination's.
 */
#include "platform/PaintDC.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QPalette>
#include <QWidget>

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "platform/Wnd.h"

namespace {

// Values of biCompression the reader accepts: uncompressed, and uncompressed with three colour
// masks stored after the header.
constexpr DWORD kBiRgb = 0;
constexpr DWORD kBiBitfields = 3;

QRgb ToQRgb(COLORREF c)
{
    // qRgb sets alpha to 255, so the result is an opaque pixel.
    return qRgb(GetRValue(c), GetGValue(c), GetBValue(c));
}

int MaskShift(DWORD mask)
{
    // Counts the zero bits below the lowest set bit: 0x03E0 gives 5. A zero mask gives 0, because
    // the loop stops when the mask is empty.
    int shift = 0;
    while (mask && !(mask & 1)) {
        mask >>= 1;
        ++shift;
    }
    return shift;
}

int MaskBits(DWORD mask)
{
    // Width of the lowest run of set bits once shifted down: 0x03E0 gives 5 and 0x00FF0000 gives
    // 8. A zero mask gives 0.
    int bits = 0;
    mask >>= MaskShift(mask);
    while (mask & 1) {
        mask >>= 1;
        ++bits;
    }
    return bits;
}

// Scales a masked field to 0..255 by repeating its high bits, as displays expand 5- and 6-bit
// channels.
int ExpandField(DWORD pixel, DWORD mask, int shift, int bits)
{
    if (!mask || bits == 0)
        return 0;
    DWORD v = (pixel & mask) >> shift;
    // Fields wider than 8 bits keep only their top 8 bits.
    if (bits >= 8)
        return static_cast<int>(v >> (bits - 8));
    // For example, a 5-bit value 16 becomes 16, then (16 << 5) | 16 = 528 with 10 bits filled, and
    // 528 >> 2 = 132. A value of 31 reaches 1023 >> 2 = 255.
    int out = 0;
    int filled = 0;
    while (filled < 8) {
        out = (out << bits) | static_cast<int>(v);
        filled += bits;
    }
    return out >> (filled - 8);
}

// Reads the pixels of a device-independent bitmap: 1, 4, 8 bits with a palette, 16 bits as
// 5-5-5 or with bit-field masks, 24 and 32 bits as blue, green, red (the fourth byte of a
// 32-bit pixel is not a colour and is ignored). Compressed and deeper formats are refused.
class CDibReader
{
public:
    // Each early return leaves m_bValid false, and Pixel must then not be called. Only the formats
    // listed in the switch reach the end.
    CDibReader(const BITMAPINFO* info, const void* bits)
    {
        if (!info || !bits)
            return;
        const BITMAPINFOHEADER& h = info->bmiHeader;
        m_nWidth = h.biWidth;
        // A negative biHeight marks a top-down bitmap, whose first stored line is the top row.
        m_bTopDown = h.biHeight < 0;
        m_nHeight = m_bTopDown ? -h.biHeight : h.biHeight;
        m_nBpp = h.biBitCount;
        m_pBits = static_cast<const BYTE*>(bits);
        if (m_nWidth <= 0 || m_nHeight <= 0)
            return;
        // Rows are padded to 4 bytes. For example, width 3 at 24 bpp gives (72 + 31) / 32 * 4 = 12
        // bytes. The product is taken in long long so that large widths do not overflow int.
        m_nPitch = ((static_cast<long long>(m_nWidth) * m_nBpp + 31) / 32) * 4;
        // The colour table or masks start biSize bytes after the header's start, so larger header
        // versions are skipped correctly.
        const BYTE* after = reinterpret_cast<const BYTE*>(&info->bmiHeader) + h.biSize;
        switch (m_nBpp) {
        case 1:
        case 4:
        case 8: {
            if (h.biCompression != kBiRgb)
                return;
            // A biClrUsed of 0 means a full table. The count is capped at 2^bpp, so the copy stays
            // within the 256 entries, and indexes past the count read black.
            int count = h.biClrUsed ? static_cast<int>(h.biClrUsed) : (1 << m_nBpp);
            count = std::min(count, 1 << m_nBpp);
            const RGBQUAD* pal = reinterpret_cast<const RGBQUAD*>(after);
            std::fill(std::begin(m_palette), std::end(m_palette), qRgb(0, 0, 0));
            for (int i = 0; i < count; ++i)
                m_palette[i] = qRgb(pal[i].rgbRed, pal[i].rgbGreen, pal[i].rgbBlue);
            break;
        }
        case 16:
        case 32:
            // The three DWORD masks for red, green and blue follow the header.
            if (h.biCompression == kBiBitfields) {
                const DWORD* masks = reinterpret_cast<const DWORD*>(after);
                SetMasks(masks[0], masks[1], masks[2]);
            } else if (h.biCompression == kBiRgb) {
                // Uncompressed 16-bit pixels are 5-5-5 with the top bit unused. Uncompressed
                // 32-bit pixels use the low three bytes.
                if (m_nBpp == 16)
                    SetMasks(0x7C00, 0x03E0, 0x001F);
                else
                    SetMasks(0x00FF0000, 0x0000FF00, 0x000000FF);
            } else {
                return;
            }
            break;
        case 24:
            if (h.biCompression != kBiRgb)
                return;
            break;
        default:
            return;
        }
        m_bValid = true;
    }

    bool IsValid() const { return m_bValid; }
    int Width() const { return m_nWidth; }
    int Height() const { return m_nHeight; }
    bool IsTopDown() const { return m_bTopDown; }

    // Stored line number of the row that is `fromBottom` rows above the bottom of the picture.
    int StoredLine(int fromBottom) const { return m_bTopDown ? m_nHeight - 1 - fromBottom : fromBottom; }

    // line is relative to the first line held in the buffer.
    QRgb Pixel(int x, long long line) const
    {
        // Nothing is bounds-checked here. The callers clip x to the width and line to the lines
        // held in the buffer.
        const BYTE* row = m_pBits + line * m_nPitch;
        switch (m_nBpp) {
        case 1:
            // The most significant bit is the leftmost pixel: x = 10 reads byte 1, shifted right
            // by 5.
            return m_palette[(row[x >> 3] >> (7 - (x & 7))) & 1];
        case 4:
            // The high nibble holds the even pixel: x = 3 reads the low nibble of byte 1.
            return m_palette[(row[x >> 1] >> ((x & 1) ? 0 : 4)) & 0xF];
        case 8:
            return m_palette[row[x]];
        case 24: {
            const BYTE* p = row + 3 * static_cast<long long>(x);
            return qRgb(p[2], p[1], p[0]);
        }
        case 16: {
            // 16-bit pixels are little-endian.
            DWORD v = row[2 * x] | (row[2 * x + 1] << 8);
            return FromMasks(v);
        }
        // Only 32 bpp reaches this case, since the constructor rejects every other depth.
        default: {
            const BYTE* p = row + 4 * static_cast<long long>(x);
            DWORD v = p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<DWORD>(p[3]) << 24);
            return FromMasks(v);
        }
        }
    }

private:
    // Shifts and widths are computed once here, so that FromMasks does not recount them for each
    // pixel.
    void SetMasks(DWORD r, DWORD g, DWORD b)
    {
        m_masks[0] = r;
        m_masks[1] = g;
        m_masks[2] = b;
        for (int i = 0; i < 3; ++i) {
            m_shift[i] = MaskShift(m_masks[i]);
            m_bits[i] = MaskBits(m_masks[i]);
        }
    }
    QRgb FromMasks(DWORD v) const
    {
        return qRgb(ExpandField(v, m_masks[0], m_shift[0], m_bits[0]),
                    ExpandField(v, m_masks[1], m_shift[1], m_bits[1]),
                    ExpandField(v, m_masks[2], m_shift[2], m_bits[2]));
    }

    bool m_bValid = false;
    int m_nWidth = 0;
    int m_nHeight = 0;
    int m_nBpp = 0;
    bool m_bTopDown = false;
    long long m_nPitch = 0;
    const BYTE* m_pBits = nullptr;
    // 256 entries, so every 8-bit index lands inside the table.
    QRgb m_palette[256] = {};
    DWORD m_masks[3] = {};
    int m_shift[3] = {};
    int m_bits[3] = {};
};

// Where a DIB transfer lands: a 32-bit surface and the part of it that may be written.
struct Target
{
    QImage* image = nullptr;
    int offsetX = 0; // surface pixel of client (0, 0)
    int offsetY = 0;
    RECT clip{}; // in client pixels
};

// Destination pixel i of n covering a source span of m pixels takes source pixel
// floor((2i + 1) * m / 2n): the one under the centre of the destination pixel.
inline long long NearestSource(long long i, long long n, long long m)
{
    // Enlarging 2 source pixels to 4 gives i = 0..3 mapped to 2/8, 6/8, 10/8, 14/8, that is 0, 0,
    // 1, 1. Reducing 5 to 2 gives 5/4 = 1 and 15/4 = 3.
    return ((2 * i + 1) * m) / (2 * n);
}

} // namespace

COLORREF GetSysColor(int index)
{
    // Without a QApplication instance there is no application palette, so a default QPalette is
    // used.
    QPalette pal = QCoreApplication::instance() && qobject_cast<QApplication*>(QCoreApplication::instance())
                       ? QApplication::palette()
                       : QPalette();
    QColor c;
    switch (index) {
    case COLOR_WINDOW:
        c = pal.color(QPalette::Base);
        break;
    case COLOR_WINDOWTEXT:
        c = pal.color(QPalette::WindowText);
        break;
    case COLOR_BTNFACE:
    // Unknown indexes fall back to the button colour.
    default:
        c = pal.color(QPalette::Button);
        break;
    }
    return MakeColorRef(c.red(), c.green(), c.blue());
}

// ---- CBitmap

CBitmap::CBitmap() = default;
CBitmap::~CBitmap() = default;

BOOL CBitmap::CreateCompatibleBitmap(CDC*, int width, int height)
{
    // Negative sizes clamp to 0. A zero-sized QImage is null, which is accepted; Surface then
    // treats the bitmap as having no surface.
    width = std::max(width, 0);
    height = std::max(height, 0);
    auto image = std::make_unique<QImage>(width, height, QImage::Format_RGB32);
    // Only a non-empty request that still yields a null image counts as failure, which is an
    // allocation failure.
    if (width > 0 && height > 0 && image->isNull())
        return FALSE;
    if (!image->isNull())
        image->fill(Qt::black);
    m_pImage = std::move(image);
    return TRUE;
}

BOOL CBitmap::DeleteObject()
{
    m_pImage.reset();
    return TRUE;
}

int CBitmap::GetWidth() const
{
    return m_pImage ? m_pImage->width() : 0;
}

int CBitmap::GetHeight() const
{
    return m_pImage ? m_pImage->height() : 0;
}

COLORREF CBitmap::GetPixel(int x, int y) const
{
    // Positions outside the bitmap, or a missing image, return 0, which is black.
    if (!m_pImage || x < 0 || y < 0 || x >= m_pImage->width() || y >= m_pImage->height())
        return 0;
    QRgb p = m_pImage->pixel(x, y);
    return MakeColorRef(qRed(p), qGreen(p), qBlue(p));
}

// ---- CDC

CDC::CDC() = default;
CDC::~CDC() = default;

BOOL CDC::CreateCompatibleDC(CDC*)
{
    // The stock 1 x 1 bitmap gives the context a surface before any SelectObject call, and the
    // first SelectObject returns it.
    m_bMemory = true;
    m_stock.CreateCompatibleBitmap(this, 1, 1);
    m_pSelected = &m_stock;
    return TRUE;
}

BOOL CDC::DeleteDC()
{
    // Afterwards Surface returns null and SelectObject refuses bitmaps, so drawing does nothing.
    // The stock bitmap keeps its image.
    m_pSelected = nullptr;
    m_bMemory = false;
    return TRUE;
}

CBitmap* CDC::SelectObject(CBitmap* bitmap)
{
    // Non-memory contexts and null bitmaps get null back, and the selection is unchanged.
    if (!m_bMemory || !bitmap)
        return nullptr;
    CBitmap* old = m_pSelected;
    m_pSelected = bitmap;
    return old;
}

int CDC::SetMapMode(int mode)
{
    int old = m_nMapMode;
    m_nMapMode = mode;
    return old;
}

int CDC::SetStretchBltMode(int mode)
{
    int old = m_nStretchMode;
    m_nStretchMode = mode;
    return old;
}

QImage* CDC::Surface() const
{
    // Window contexts return null here and draw through m_pPainter instead.
    if (m_bMemory && m_pSelected && m_pSelected->m_pImage && !m_pSelected->m_pImage->isNull())
        return m_pSelected->m_pImage.get();
    return nullptr;
}

void CDC::FillSolidRect(const RECT& rect, COLORREF colour)
{
    FillSolidRect(rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top, colour);
}

void CDC::FillSolidRect(int x, int y, int width, int height, COLORREF colour)
{
    if (width <= 0 || height <= 0)
        return;
    if (QImage* surface = Surface()) {
        // Intersecting with the surface means a fill partly off the surface writes only the
        // visible part. r.bottom() is inclusive.
        QRect r = QRect(x, y, width, height).intersected(surface->rect());
        const QRgb c = ToQRgb(colour);
        for (int row = r.top(); row <= r.bottom(); ++row) {
            QRgb* line = reinterpret_cast<QRgb*>(surface->scanLine(row));
            // Writes scanlines directly, which relies on the 32-bit-per-pixel format that
            // CreateCompatibleBitmap creates.
            std::fill(line + r.left(), line + r.left() + r.width(), c);
        }
    } else if (m_pPainter) {
        m_pPainter->fillRect(QRect(x, y, width, height), QColor(ToQRgb(colour)));
    }
}

namespace {

// Runs draw(target) on the context's surface, or for a window context on a scratch surface of
// the destination rectangle that is then painted in one piece.
template <class Draw>
void DrawThrough(QImage* surface, QPainter* painter, const RECT& windowClip, const QRect& dest, Draw draw)
{
    // A memory surface is written in place, with zero offsets and the whole surface as the clip.
    if (surface) {
        Target t;
        t.image = surface;
        t.clip = {0, 0, surface->width(), surface->height()};
        draw(t);
        return;
    }
    if (!painter)
        return;
    // A window context draws only where the destination meets the client area.
    QRect area = dest.intersected(
        QRect(windowClip.left, windowClip.top, windowClip.right - windowClip.left, windowClip.bottom - windowClip.top));
    if (area.isEmpty())
        return;
    // Transparent pixels that Put never writes, such as those outside the bitmap or the supplied
    // lines, leave the window unchanged under the painter's default source-over mode.
    QImage scratch(area.size(), QImage::Format_ARGB32);
    scratch.fill(Qt::transparent);
    Target t;
    t.image = &scratch;
    // Negative offsets map client pixel (area.left, area.top) to scratch pixel (0, 0).
    t.offsetX = -area.left();
    t.offsetY = -area.top();
    t.clip = {area.left(), area.top(), area.left() + area.width(), area.top() + area.height()};
    draw(t);
    painter->drawImage(area.topLeft(), scratch);
}

// Writes pixel p at client position (x, y) of the target; the caller has clipped.
inline void Put(const Target& t, int x, int y, QRgb p)
{
    // Alpha is forced to 255, so a written pixel covers whatever was under it when the scratch
    // image is painted.
    reinterpret_cast<QRgb*>(t.image->scanLine(y + t.offsetY))[x + t.offsetX] = p | 0xFF000000u;
}

} // namespace

int CDC::SetDIBitsToDevice(int xDest, int yDest, int width, int height, int xSrc, int ySrc, unsigned startScan,
                           unsigned lines, const void* bits, const BITMAPINFO* info, unsigned)
{
    CDibReader dib(info, bits);
    if (!dib.IsValid() || width <= 0 || height <= 0)
        return 0;
    const long long first = startScan;
    // Lines past the bitmap's height are ignored even if lines claims more.
    const long long last = std::min<long long>(first + lines, dib.Height()); // exclusive
    DrawThrough(Surface(), m_pPainter, m_rcClip, QRect(xDest, yDest, width, height), [&](const Target& t) {
        const int x0 = std::max(xDest, t.clip.left);
        const int x1 = std::min<long long>(static_cast<long long>(xDest) + width, t.clip.right);
        const int y0 = std::max(yDest, t.clip.top);
        const int y1 = std::min<long long>(static_cast<long long>(yDest) + height, t.clip.bottom);
        for (int y = y0; y < y1; ++y) {
            // Destination rows run downwards, source rows (from the bottom) upwards.
            const long long fromBottom = static_cast<long long>(ySrc) + (height - 1 - (y - yDest));
            if (fromBottom < 0 || fromBottom >= dib.Height())
                continue;
            const long long stored = dib.StoredLine(static_cast<int>(fromBottom));
            // Only lines present in the buffer are drawn. stored - first is the line's index
            // within bits.
            if (stored < first || stored >= last)
                continue;
            for (int x = x0; x < x1; ++x) {
                const long long sx = static_cast<long long>(xSrc) + (x - xDest);
                if (sx < 0 || sx >= dib.Width())
                    continue;
                Put(t, x, y, dib.Pixel(static_cast<int>(sx), stored - first));
            }
        }
    });
    return static_cast<int>(std::max<long long>(0, last - first));
}

int CDC::StretchDIBits(int xDest, int yDest, int destWidth, int destHeight, int xSrc, int ySrc, int srcWidth,
                       int srcHeight, const void* bits, const BITMAPINFO* info, unsigned, DWORD)
{
    CDibReader dib(info, bits);
    if (!dib.IsValid() || destWidth <= 0 || destHeight <= 0 || srcWidth <= 0 || srcHeight <= 0)
        return 0;
    DrawThrough(Surface(), m_pPainter, m_rcClip, QRect(xDest, yDest, destWidth, destHeight), [&](const Target& t) {
        const int x0 = std::max(xDest, t.clip.left);
        const int x1 = std::min<long long>(static_cast<long long>(xDest) + destWidth, t.clip.right);
        const int y0 = std::max(yDest, t.clip.top);
        const int y1 = std::min<long long>(static_cast<long long>(yDest) + destHeight, t.clip.bottom);
        if (x0 >= x1)
            return;
        // Source column of every visible destination column, -1 where it falls
        // outside the bitmap.
        std::vector<int> columns(static_cast<size_t>(x1 - x0));
        for (int x = x0; x < x1; ++x) {
            long long sx = xSrc + NearestSource(x - xDest, destWidth, srcWidth);
            columns[static_cast<size_t>(x - x0)] = (sx < 0 || sx >= dib.Width()) ? -1 : static_cast<int>(sx);
        }
        // The source rectangle's top row, counted from the bitmap's top.
        const long long srcTop = static_cast<long long>(dib.Height()) - ySrc - srcHeight;
        for (int y = y0; y < y1; ++y) {
            const long long fromTop = srcTop + NearestSource(y - yDest, destHeight, srcHeight);
            if (fromTop < 0 || fromTop >= dib.Height())
                continue;
            // Converts the row from top-based to bottom-based, then to its stored line number.
            const long long stored = dib.StoredLine(dib.Height() - 1 - static_cast<int>(fromTop));
            for (int x = x0; x < x1; ++x) {
                const int sx = columns[static_cast<size_t>(x - x0)];
                if (sx >= 0)
                    Put(t, x, y, dib.Pixel(sx, stored));
            }
        }
    });
    // srcHeight is returned however much of the transfer was clipped away.
    return srcHeight;
}

BOOL CDC::BitBlt(int x, int y, int width, int height, CDC* src, int xSrc, int ySrc, DWORD)
{
    if (!src || width <= 0 || height <= 0)
        return FALSE;
    QImage* from = src->Surface();
    if (!from)
        return FALSE;
    const QImage block = from->copy(xSrc, ySrc, width, height); // outside the source: black
    if (QImage* surface = Surface()) {
        QPainter p(surface);
        // Source composition replaces the destination pixels, alpha included, instead of blending
        // with them.
        p.setCompositionMode(QPainter::CompositionMode_Source);
        p.drawImage(x, y, block);
    } else if (m_pPainter) {
        // save and restore keep the changed composition mode from outliving this call.
        m_pPainter->save();
        m_pPainter->setCompositionMode(QPainter::CompositionMode_Source);
        m_pPainter->drawImage(x, y, block);
        m_pPainter->restore();
    } else {
        return FALSE;
    }
    return TRUE;
}

// ---- CPaintDC

CPaintDC::CPaintDC(CWnd* wnd)
{
    QWidget* widget = wnd ? wnd->GetWidget() : nullptr;
    RECT rc;
    POINT origin;
    // Without a widget or a paint area, the context has neither painter nor surface, so fills and
    // transfers draw nothing and BitBlt returns FALSE.
    if (!widget || !wnd->GetPaintArea(&rc, &origin))
        return;
    m_painter = std::make_unique<QPainter>(widget);
    // A painter that fails to become active is dropped, so the context draws nothing.
    if (!m_painter->isActive()) {
        m_painter.reset();
        return;
    }
    // Client pixel (0, 0) lands at origin on the widget. The clip is set after the translation, so
    // it is in client pixels.
    m_painter->translate(origin.x, origin.y);
    m_painter->setClipRect(QRect(0, 0, rc.right, rc.bottom));
    m_rcClip = rc;
    m_pPainter = m_painter.get();
}

CPaintDC::~CPaintDC()
{
    // The base-class alias is cleared before end() finishes painting on the widget.
    m_pPainter = nullptr;
    if (m_painter)
        m_painter->end();
}
