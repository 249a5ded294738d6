#include "preview/PreviewPane.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "common/Bitmap.h"
#include "common/ImageFiles.h"
#include "platform/PaintDC.h"
#include "platform/Platform.h"

namespace {

// The scroll bars' page step, in displayed pixels: a fixed amount, not the window's size.
constexpr int kPageStep = 20;

// Truncates toward zero; values that are not numbers (a zoom step from a zero-sized window)
// or beyond the int range end up as 0 or the nearest int instead of undefined behaviour.
int Trunc(double v)
{
    if (std::isnan(v))
        return 0;
    if (v >= static_cast<double>(std::numeric_limits<int>::max()))
        return std::numeric_limits<int>::max();
    if (v <= static_cast<double>(std::numeric_limits<int>::min()))
        return std::numeric_limits<int>::min();
    return static_cast<int>(v);
}

// The bitmap as the pane draws it, which is a bitmap of 1 to 32 bits per pixel: such a bitmap as
// it is; 16-bit grey as the loaders read it (8-bit grey from the high byte of each value);
// 16 bits per colour channel cut to 8; any other sample type scaled linearly to 8-bit grey. A
// new bitmap replaces the one given, which is released; null when none can be made.
FIBITMAP* MakeDrawable(FIBITMAP* bitmap)
{
    FIBITMAP* drawable = nullptr;
    switch (FreeImage_GetImageType(bitmap)) {
    case FIT_BITMAP:
        return bitmap;
    case FIT_UINT16:
        return MakeReadableDepthMap(bitmap);
    case FIT_RGB16:
        drawable = FreeImage_ConvertTo24Bits(bitmap);
        break;
    case FIT_RGBA16:
        drawable = FreeImage_ConvertTo32Bits(bitmap);
        break;
    default:
        drawable = FreeImage_ConvertToStandardType(bitmap, TRUE);
        break;
    }
    ReleaseBitmap(bitmap);
    return drawable;
}

} // namespace

CPreviewPane::CPreviewPane()
{
    SetScrollOrigin(0, 0);
}

CPreviewPane::~CPreviewPane()
{
    // A window still open goes through OnDestroy, which releases the image; a bitmap handed
    // over to a pane that never had a window is released here.
    DestroyWindow();
    if (m_pBitmap) {
        ReleaseBitmap(m_pBitmap);
        m_pBitmap = nullptr;
    }
}

BOOL CPreviewPane::Create(const char*, const char*, DWORD style, const RECT& rect, CWnd* parent, unsigned id, void*)
{
    return CreateEx(WS_EX_CLIENTEDGE, style, rect, parent, id);
}

BOOL CPreviewPane::LoadFile(const std::string& path, bool reportFailure)
{
    if (path.empty()) {
        if (reportFailure)
            AfxMessageBox("CPreviewPane::LoadFile(): no file name provided", MB_OK);
        return FALSE;
    }
    GetClientRect(&m_rcClient);
    Clear();

    m_strFileName = path;
    m_nFormat = FreeImage_GetFIFFromFilename(path.c_str());
    LoadResult result = LOAD_OK;
    if (FIBITMAP* loaded = LoadByName(path, 0, &result))
        m_pBitmap = MakeDrawable(loaded);
    if (!m_pBitmap) {
        // A decoder program that cannot be started is a broken installation, not a bad file.
        if (reportFailure && result == LOAD_NO_DECODER) {
            ShowLoadRefusal(result, path);
        } else if (reportFailure) {
            AfxMessageBox("File " + path + " could not be opened.", MB_OK);
            AfxMessageBox("The image is very big for viewer!", MB_OK);
        }
        return FALSE;
    }

    ShowNewImage();
    return TRUE;
}

BOOL CPreviewPane::SetImage(FIBITMAP* bitmap)
{
    if (!bitmap)
        return FALSE;
    bitmap = MakeDrawable(bitmap);
    if (!bitmap)
        return FALSE;
    // Callers empty the pane first; should one not, the image it still holds is released
    // rather than lost.
    if (m_pBitmap && m_pBitmap != bitmap)
        ReleaseBitmap(m_pBitmap);
    m_pBitmap = bitmap;
    ShowNewImage();
    return TRUE;
}

void CPreviewPane::ShowNewImage()
{
    m_nBitmapWidth = static_cast<int>(FreeImage_GetWidth(m_pBitmap));
    m_nBitmapHeight = static_cast<int>(FreeImage_GetHeight(m_pBitmap));
    const int cw = m_rcClient.right - m_rcClient.left;
    const int ch = m_rcClient.bottom - m_rcClient.top;
    if (m_nBitmapWidth > cw || m_nBitmapHeight > ch) {
        FitToWindow();
    } else {
        m_bFitToWindow = FALSE;
        UpdateScrollBars();
    }
}

void CPreviewPane::Clear()
{
    if (m_pBitmap) {
        ReleaseBitmap(m_pBitmap);
        m_pBitmap = nullptr;
    }
    m_strFileName.clear();
    SetScrollOrigin(0, 0);
    m_dZoom = 1.0;
    m_bFitToWindow = TRUE;
    UpdateScrollBars();
}

void CPreviewPane::UpdateScrollBars()
{
    if (m_strFileName.empty() || m_bFitToWindow) {
        ShowScrollBar(SB_BOTH, FALSE);
    } else {
        // One reading of the client size serves every test below, even after a bar shown or
        // hidden here has changed it.
        GetClientRect(&m_rcClient);
        const int cw = m_rcClient.right - m_rcClient.left;
        const int ch = m_rcClient.bottom - m_rcClient.top;
        const double zw = m_nBitmapWidth * m_dZoom;
        const double zh = m_nBitmapHeight * m_dZoom;
        ShowScrollBar(SB_HORZ, cw < zw);
        ShowScrollBar(SB_VERT, ch < zh);

        SCROLLINFO si;
        si.fMask = SIF_RANGE | SIF_PAGE;
        si.nMin = 0;
        si.nMax = Trunc(zw - 1);
        si.nPage = static_cast<unsigned>(std::max(cw, 0));
        SetScrollInfo(SB_HORZ, &si, TRUE);
        si.nMax = Trunc(zh - 1);
        si.nPage = static_cast<unsigned>(std::max(ch, 0));
        SetScrollInfo(SB_VERT, &si, TRUE);

        if (m_nScrollX > zw - cw)
            m_nScrollX = Trunc(zw - cw);
        if (m_nScrollY > zh - ch)
            m_nScrollY = Trunc(zh - ch);
        if (m_nScrollX < 0)
            m_nScrollX = 0;
        if (m_nScrollY < 0)
            m_nScrollY = 0;
        SetScrollPos(SB_HORZ, m_nScrollX, TRUE);
        SetScrollPos(SB_VERT, m_nScrollY, TRUE);
    }
    RedrawWindow(RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
}

void CPreviewPane::SetScrollOrigin(int x, int y)
{
    m_nScrollX = x;
    m_nScrollY = y;
    SetScrollPos(SB_HORZ, x, TRUE);
    SetScrollPos(SB_VERT, y, TRUE);
}

void CPreviewPane::FitToWindow()
{
    SetScrollOrigin(0, 0);
    m_bFitToWindow = TRUE;
    UpdateScrollBars();
}

// After a zoom from oldZoom to m_dZoom: scrolls so that the point at the window's centre stays
// where it is, within the scrollable range.
void CPreviewPane::KeepCentreAfterZoom(double oldZoom, int cw, int ch)
{
    // Half the window in whole pixels, as the scroll positions are.
    const int halfWidth = cw / 2;
    const int halfHeight = ch / 2;
    int x = Trunc((m_nScrollX + halfWidth) * m_dZoom / oldZoom - halfWidth);
    int y = Trunc((m_nScrollY + halfHeight) * m_dZoom / oldZoom - halfHeight);
    if (x > m_nBitmapWidth * m_dZoom - cw)
        x = Trunc(m_nBitmapWidth * m_dZoom - cw);
    if (y > m_nBitmapHeight * m_dZoom - ch)
        y = Trunc(m_nBitmapHeight * m_dZoom - ch);
    x = std::max(x, 0);
    y = std::max(y, 0);
    SetScrollOrigin(x, y);
    UpdateScrollBars();
}

void CPreviewPane::ZoomIn()
{
    GetClientRect(&m_rcClient);
    const int cw = m_rcClient.right - m_rcClient.left;
    const int ch = m_rcClient.bottom - m_rcClient.top;
    const double z0 = m_dZoom;

    if (m_nBitmapWidth <= cw && m_nBitmapHeight <= ch) {
        // For an image that fits unscaled, fitting is the first enlargement.
        if (z0 <= 1 && !m_bFitToWindow) {
            FitToWindow();
            return;
        }
        if (z0 > 1 && m_bFitToWindow)
            m_dZoom = 1.0;
    }
    m_dZoom = m_dZoom < 1 ? 1.0 : m_dZoom + 1;
    m_bFitToWindow = FALSE;

    KeepCentreAfterZoom(z0, cw, ch);
}

void CPreviewPane::ZoomOut()
{
    GetClientRect(&m_rcClient);
    const int cw = m_rcClient.right - m_rcClient.left;
    const int ch = m_rcClient.bottom - m_rcClient.top;
    const double z0 = m_dZoom;
    const bool fits = m_nBitmapWidth <= cw && m_nBitmapHeight <= ch;
    m_bFitToWindow = FALSE;

    const double d = z0 - 1;
    if (d <= 1 && fits) {
        m_dZoom = 1.0;
        SetScrollOrigin(0, 0);
        UpdateScrollBars();
        return;
    }
    if (d < 1) {
        FitToWindow();
        return;
    }
    m_dZoom = d;
    KeepCentreAfterZoom(z0, cw, ch);
}

void CPreviewPane::OnPaint()
{
    CPaintDC dc(this);
    GetClientRect(&m_rcClient);
    const int cw = m_rcClient.right - m_rcClient.left;
    const int ch = m_rcClient.bottom - m_rcClient.top;

    // Everything is drawn off screen and reaches the window in one block, so zooming and
    // scrolling do not flicker.
    CDC memDC;
    memDC.CreateCompatibleDC(&dc);
    CBitmap buffer;
    buffer.CreateCompatibleBitmap(&dc, m_rcClient.right, m_rcClient.bottom);
    CBitmap* oldBitmap = memDC.SelectObject(&buffer);

    memDC.FillSolidRect(m_rcClient, GetSysColor(COLOR_BTNFACE));

    if (m_pBitmap) {
        memDC.SetMapMode(MM_TEXT);
        memDC.SetStretchBltMode(COLORONCOLOR);
        const int W = m_nBitmapWidth;
        const int H = m_nBitmapHeight;
        const bool fits = W * m_dZoom <= cw && H * m_dZoom <= ch;
        double z;
        if (m_bFitToWindow) {
            const double zx = static_cast<double>(cw) / W;
            const double zy = static_cast<double>(ch) / H;
            z = zx < zy ? zx : zy;
            m_dZoom = z;
        } else {
            z = m_dZoom;
        }

        const void* bits = FreeImage_GetBits(m_pBitmap);
        const BITMAPINFO* info = FreeImage_GetInfo(m_pBitmap);
        if (z == 1.0) {
            const int w = std::min(W, cw);
            const int h = std::min(H, ch);
            // Rows are stored bottom-up: the transfer counts its source row from the bottom.
            const int srcRow = H > ch ? H - ch - m_nScrollY : m_nScrollY;
            memDC.SetDIBitsToDevice((cw - w) / 2, (ch - h) / 2, w, h, m_nScrollX, srcRow, 0, static_cast<unsigned>(H),
                                    bits, info, DIB_RGB_COLORS);
        } else {
            const double zw = W * z;
            const double zh = H * z;
            int x = 0;
            int y = 0;
            if (z < 1 || fits) {
                x = Trunc((cw - zw) / 2);
                y = Trunc((ch - zh) / 2);
            }
            memDC.StretchDIBits(x, y, Trunc(zw), Trunc(zh), Trunc(m_nScrollX / z), Trunc(-m_nScrollY / z), W, H, bits,
                                info, DIB_RGB_COLORS, SRCCOPY);
        }
    }

    dc.BitBlt(0, 0, m_rcClient.right, m_rcClient.bottom, &memDC, 0, 0, SRCCOPY);
    memDC.SelectObject(oldBitmap);
    buffer.DeleteObject();
    memDC.DeleteDC();
}

namespace {

// The scroll position after a scroll-bar request (the horizontal and vertical codes share their
// values), kept between 0 and limit. SB_LEFT/SB_TOP and SB_RIGHT/SB_BOTTOM step by one line, as
// the pane has always done.
int ScrollPosition(int pos, unsigned code, unsigned position, double limit)
{
    switch (code) {
    case SB_LINEUP:
        pos -= 1;
        break;
    case SB_LINEDOWN:
        pos += 1;
        break;
    case SB_PAGEUP:
        pos -= kPageStep;
        break;
    case SB_PAGEDOWN:
        pos += kPageStep;
        break;
    case SB_THUMBPOSITION:
    case SB_THUMBTRACK:
        pos = static_cast<int>(position);
        break;
    case SB_TOP:
        pos -= 1;
        break;
    case SB_BOTTOM:
        pos += 1;
        break;
    default:
        break;
    }
    if (pos < 0)
        pos = 0;
    if (pos > limit)
        pos = Trunc(limit);
    return pos;
}

} // namespace

void CPreviewPane::OnHScroll(unsigned code, unsigned position, CWnd* scrollBar)
{
    if (!scrollBar) {
        m_nScrollX =
            ScrollPosition(m_nScrollX, code, position, m_nBitmapWidth * m_dZoom - (m_rcClient.right - m_rcClient.left));
        SetScrollPos(SB_HORZ, m_nScrollX, TRUE);
        UpdateScrollBars();
    }
    CScrollWnd::OnHScroll(code, position, scrollBar);
}

void CPreviewPane::OnVScroll(unsigned code, unsigned position, CWnd* scrollBar)
{
    if (!scrollBar) {
        m_nScrollY = ScrollPosition(m_nScrollY, code, position,
                                    m_nBitmapHeight * m_dZoom - (m_rcClient.bottom - m_rcClient.top));
        SetScrollPos(SB_VERT, m_nScrollY, TRUE);
        UpdateScrollBars();
    }
    CScrollWnd::OnVScroll(code, position, scrollBar);
}

void CPreviewPane::OnMouseWheel(int bar, int lines)
{
    // The line step is a single pixel, which would take hundreds of notches across a large
    // image; a wheel line is the page step instead. One request, so one repaint; the handler
    // clamps it to the range.
    if (lines == 0 || !IsScrollBarShown(bar))
        return;
    const int origin = bar == SB_HORZ ? m_nScrollX : m_nScrollY;
    const long long wanted = static_cast<long long>(origin) + static_cast<long long>(lines) * kPageStep;
    SendScroll(bar, SB_THUMBPOSITION,
               static_cast<int>(std::clamp<long long>(wanted, 0, std::numeric_limits<int>::max())));
}

void CPreviewPane::OnDestroy()
{
    CScrollWnd::OnDestroy();
    Clear();
}
