// The preview pane: a child window that shows one image unscaled, zoomed by whole steps or
// fitted into the window, with scroll bars when the zoomed image is larger than the window. The
// three process-wide panes (image and depth-map thumbnails, result preview) are the main
// dialog's (ui/Preview.h).
#pragma once
#include <FreeImage.h>

#include <string>

#include "platform/ScrollWnd.h"

class CPreviewPane : public CScrollWnd
{
public:
    CPreviewPane();
    ~CPreviewPane() override;

    // Creates the pane's window with a sunken client edge. The class name, the window name and
    // the creation context are not used: the pane always has its own kind of window.
    virtual BOOL Create(const char* className, const char* windowName, DWORD style, const RECT& rect, CWnd* parent,
                        unsigned id, void* context = nullptr);

    // Empties the pane and shows the image file; a file larger than the window is fitted, a
    // smaller one shown unscaled and centred. The file is read as LoadByName reads it (a bitmap
    // too large for memory or a damaged file gives none). Returns false when it cannot be shown,
    // after telling the user unless reportFailure is false.
    BOOL LoadFile(const std::string& path, bool reportFailure = true);
    // Shows a bitmap made by the caller and takes ownership of it; false (and nothing changes)
    // only for a null bitmap, or one of a pixel type that cannot be made drawable (it is
    // released). Precondition: the pane is empty (the caller ran Clear), since a bitmap still
    // held is not released here.
    //
    // Both show 16-bit grey as the loaders read it (the high byte of each value), 16 bits per
    // colour channel cut to 8, and other sample types scaled to 8-bit grey, through one drawable
    // bitmap that replaces the one loaded or given.
    BOOL SetImage(FIBITMAP* bitmap);
    // Releases the image: name "", origin (0, 0), zoom 1.0, fit-to-window on; repaints.
    void Clear();
    // Shows or hides the scroll bars by need, sets their ranges, clamps the origin and
    // repaints at once (the window is painted before this returns when it is visible).
    void UpdateScrollBars();
    // Sets the origin and both bars' positions, without clamping.
    void SetScrollOrigin(int x, int y);
    void KeepCentreAfterZoom(double oldZoom, int cw, int ch);
    void FitToWindow();
    void ZoomIn();
    void ZoomOut();

    FIBITMAP* GetBitmap() const { return m_pBitmap; }
    const std::string& GetFileName() const { return m_strFileName; }
    int GetScrollX() const { return m_nScrollX; }
    int GetScrollY() const { return m_nScrollY; }
    double GetZoom() const { return m_dZoom; }
    bool IsFitToWindow() const { return m_bFitToWindow != FALSE; }

protected:
    void OnPaint() override;
    void OnHScroll(unsigned code, unsigned position, CWnd* scrollBar) override;
    void OnVScroll(unsigned code, unsigned position, CWnd* scrollBar) override;
    // Scrolls a shown bar by the page step (20 displayed pixels) per wheel line.
    void OnMouseWheel(int bar, int lines) override;
    void OnDestroy() override;

private:
    // Shows the image just put into m_pBitmap, of which it records the size: fitted into the
    // window (m_rcClient as last read) when it is larger, else unscaled and centred.
    void ShowNewImage();

    // Invariants: while m_bFitToWindow is on the origin is (0, 0) and no bar is shown;
    // m_nBitmapWidth/Height describe m_pBitmap whenever it is not null (Clear keeps them);
    // whenever a bar can be used, 0 <= m_nScrollX <= W*z - cw and 0 <= m_nScrollY <= H*z - ch.
    FIBITMAP* m_pBitmap = nullptr;
    int m_nFormat = FIF_UNKNOWN;
    std::string m_strFileName;
    int m_nScrollX = 0; // in displayed pixels from the image's left edge
    int m_nScrollY = 0; // in displayed pixels from the image's top edge
    int m_nBitmapWidth = 0;
    int m_nBitmapHeight = 0;
    RECT m_rcClient{};
    double m_dZoom = 1.0; // displayed pixels per image pixel
    BOOL m_bFitToWindow = TRUE;
};
