// A child window that paints itself and has the standard horizontal and vertical scroll bars
// inside its border. Its owner object receives the window's messages as virtual calls:
// OnPaint when the window needs painting, OnHScroll / OnVScroll with a request code when the
// user works a scroll bar, OnDestroy when the window goes away (also when its parent is
// destroyed), OnMouseWheel for the mouse wheel. A scroll bar never moves by itself: the owner
// sets its position.
//
// The client area is the window minus its border and the visible scroll bars; client
// coordinates start at (0, 0) in its top-left corner.
#pragma once
#include <string>

#include "platform/WinTypes.h"
#include "platform/Wnd.h"

class CScrollWndWidget;

// Scroll bars.
constexpr int SB_HORZ = 0;
constexpr int SB_VERT = 1;
constexpr int SB_BOTH = 3;

// Scroll request codes (SB_LINEUP ... SB_ENDSCROLL) come from platform/WinDefs.h.

// SetScrollInfo masks.
constexpr unsigned SIF_RANGE = 0x1;
constexpr unsigned SIF_PAGE = 0x2;
constexpr unsigned SIF_POS = 0x4;
constexpr unsigned SIF_TRACKPOS = 0x10;
constexpr unsigned SIF_ALL = SIF_RANGE | SIF_PAGE | SIF_POS | SIF_TRACKPOS;

// A scroll bar's range runs from nMin to nMax, nPage units of it being visible at a time, so
// the positions that can be reached are nMin .. nMax - nPage + 1.
struct SCROLLINFO
{
    unsigned cbSize = sizeof(SCROLLINFO);
    unsigned fMask = 0;
    int nMin = 0;
    int nMax = 0;
    unsigned nPage = 0;
    int nPos = 0;
    int nTrackPos = 0;
};

// RedrawWindow flags.
constexpr unsigned RDW_INVALIDATE = 0x0001;
constexpr unsigned RDW_ERASE = 0x0004;
constexpr unsigned RDW_UPDATENOW = 0x0100;

class CScrollWnd : public CWnd
{
public:
    CScrollWnd();
    ~CScrollWnd() override;

    // Creates the window: a child of parent's window at rect (parent's client coordinates; a
    // parent without a window gives a top-level window at that screen rectangle), with the
    // child id as the window's object name. WS_VISIBLE shows it, WS_EX_CLIENTEDGE gives it a
    // sunken two-pixel border. The window has no background of its own: OnPaint covers the
    // client area. False when a window exists already.
    BOOL CreateEx(DWORD exStyle, DWORD style, const RECT& rect, CWnd* parent, unsigned id);
    // Destroys the window (OnDestroy runs first); true when there was one.
    BOOL DestroyWindow() override;

    // The client area: the window minus its border and the scroll bars shown.
    void GetClientRect(RECT* rect) const;
    // Where client (0, 0) lies in the window.
    POINT GetClientOrigin() const;

    void ShowScrollBar(int bar, BOOL show = TRUE);
    bool IsScrollBarShown(int bar) const;
    BOOL SetScrollInfo(int bar, const SCROLLINFO* info, BOOL redraw = TRUE);
    BOOL GetScrollInfo(int bar, SCROLLINFO* info) const;
    // Sets the bar's position (kept within its reachable positions); returns the previous one.
    int SetScrollPos(int bar, int pos, BOOL redraw = TRUE);
    int GetScrollPos(int bar) const;

    // With RDW_UPDATENOW the window is painted before this returns when it is visible on the
    // screen; otherwise the paint comes with the next turn of the message loop.
    BOOL RedrawWindow(unsigned flags = RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);

    // True while OnPaint runs for a paint of the window (when a CPaintDC can draw).
    bool IsPainting() const { return m_bPainting; }
    bool GetPaintArea(RECT* client, POINT* origin) const override;

    // Delivers a scroll request as the window's own bar sends it (the scroll-bar control passed
    // to the handler is none); for the bars' own use and for scripted input.
    void SendScroll(int bar, unsigned code, int position);
    // Delivers a turn of the mouse wheel as the window receives it: angleDelta in eighths of a
    // degree (120 to a notch) on each axis, positive upward and to the left as the toolkit gives
    // it. Parts of a notch add up until a whole one is reached.
    void SendWheel(int angleDeltaX, int angleDeltaY, bool shift);

    // Paints the client area in the button-face colour; windows that show something
    // override it.
    void OnPaint() override;
    // code is one of the SB_ request codes; position is meaningful for SB_THUMBPOSITION and
    // SB_THUMBTRACK; scrollBar is the scroll-bar control that sent the request, or null for
    // the window's own bar.
    void OnHScroll(unsigned code, unsigned position, CWnd* scrollBar) override;
    virtual void OnVScroll(unsigned code, unsigned position, CWnd* scrollBar);
    // The mouse wheel turned over the window (its bars included) by `lines` wheel lines: whole
    // notches times the desktop's lines per notch, negative upward or to the left. bar is
    // SB_VERT for the wheel, SB_HORZ for a sideways tilt or the wheel with Shift held. The
    // default scrolls a shown bar by one line request (SB_LINEUP / SB_LINEDOWN) per line, then
    // SB_ENDSCROLL; a hidden bar does not scroll.
    virtual void OnMouseWheel(int bar, int lines);
    void OnDestroy() override;

private:
    friend class CScrollWndWidget;
    void HandlePaint();
    void HandleWidgetGone();

    struct BarState
    {
        bool shown = false;
        int nMin = 0;
        int nMax = 0;
        unsigned nPage = 0;
        int nPos = 0;
    };
    BarState m_bars[2];
    DWORD m_dwExStyle = 0;
    bool m_bPainting = false;
    bool m_bDestroying = false;
    int m_nWheelRest[2] = {}; // parts of a notch not yet turned into lines, per bar
    CScrollWndWidget* m_pView = nullptr;
};
