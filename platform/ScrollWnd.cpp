/*
 * Gives a scrolling child window with two scroll bars on top of a Qt widget. CScrollWnd keeps each
 * bar's shown flag, range, page and position in m_bars whether or not a window exists. CreateEx
 * builds a CScrollWndWidget and copies that state into its two QScrollBars, and each later setter
 * copies its change over through SyncBar and Layout. Input runs the other way: a bar action or
 * wheel turn goes through SendScroll or SendWheel to OnHScroll, OnVScroll or OnMouseWheel, and the
 * bar snaps back to the stored position, so only the owner moves it. The widget's paint event
 * draws the border and the bar corner, then calls OnPaint with m_bPainting set; deleting the
 * widget calls OnDestroy unless the owner released it first.
 */
#include "platform/ScrollWnd.h"

#include <QApplication>
#include <QEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyle>
#include <QWheelEvent>
#include <QWidget>
#include <qdrawutil.h>

#include <algorithm>
#include <cstdlib>

#include "platform/PaintDC.h"

// The window of a CScrollWnd: paints its border and the corner between the bars, forwards
// painting to the owner and turns the bars' actions into scroll requests.
class CScrollWndWidget : public QWidget
{
public:
    CScrollWndWidget(CScrollWnd* owner, QWidget* parent, int edge) : QWidget(parent), m_pOwner(owner), m_nEdge(edge)
    {
        // No background is erased before a paint, so whatever OnPaint leaves unpainted in the
        // client area keeps stale pixels.
        setAttribute(Qt::WA_OpaquePaintEvent);
        setAttribute(Qt::WA_NoSystemBackground);
        setCursor(Qt::ArrowCursor);
        for (int i = 0; i < 2; ++i) {
            auto* bar = new QScrollBar(i == SB_HORZ ? Qt::Horizontal : Qt::Vertical, this);
            bar->setObjectName(i == SB_HORZ ? "hscroll" : "vscroll");
            bar->setFocusPolicy(Qt::NoFocus);
            bar->setContextMenuPolicy(Qt::NoContextMenu);
            // The filter sends a wheel event over a bar to the window's own wheel handling instead
            // of letting the bar scroll itself.
            bar->installEventFilter(this);
            bar->hide();
            QObject::connect(bar, &QAbstractSlider::actionTriggered, this,
                             [this, i](int action) { OnBarAction(i, action); });
            // A drag reports SB_THUMBTRACK through actionTriggered with no SB_ENDSCROLL of its
            // own; the release closes it with SB_THUMBPOSITION and SB_ENDSCROLL.
            QObject::connect(bar, &QAbstractSlider::sliderReleased, this, [this, i] {
                const int pos = m_bars[i]->sliderPosition();
                Send(i, SB_THUMBPOSITION, pos);
                Send(i, SB_ENDSCROLL, 0);
            });
            m_bars[i] = bar;
        }
    }

    // Runs both for DestroyWindow and when the parent widget deletes its children. Unless Release
    // was called, the owner then gets OnDestroy and drops its pointer.
    ~CScrollWndWidget() override
    {
        if (m_pOwner)
            m_pOwner->HandleWidgetGone();
    }

    // Called by the owner's destructor before it deletes the widget, so neither the destructor nor
    // a pending paint or bar signal calls back into a half-destroyed owner.
    void Release() { m_pOwner = nullptr; }

    int Edge() const { return m_nEdge; }

    int BarExtent(int bar) const { return style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, m_bars[bar]); }

    // Takes off the border on every side, then the thickness of each shown bar. For example, a
    // 200x100 window with edge 2 and only the vertical bar (16 wide) shown gives (2, 2, 180, 96).
    // Sizes clamp at 0 for a window smaller than its border.
    QRect ClientArea(bool hShown, bool vShown) const
    {
        const int w = std::max(0, width() - 2 * m_nEdge - (vShown ? BarExtent(SB_VERT) : 0));
        const int h = std::max(0, height() - 2 * m_nEdge - (hShown ? BarExtent(SB_HORZ) : 0));
        return QRect(m_nEdge, m_nEdge, w, h);
    }

    // Bars are placed against the client area's right and bottom edges even when hidden, so
    // showing one later needs only this call. The flags are kept for resizeEvent and paintEvent.
    void Layout(bool hShown, bool vShown)
    {
        const QRect c = ClientArea(hShown, vShown);
        m_bars[SB_HORZ]->setGeometry(c.left(), c.top() + c.height(), c.width(), BarExtent(SB_HORZ));
        m_bars[SB_VERT]->setGeometry(c.left() + c.width(), c.top(), BarExtent(SB_VERT), c.height());
        m_bars[SB_HORZ]->setVisible(hShown);
        m_bars[SB_VERT]->setVisible(vShown);
        m_bHShown = hShown;
        m_bVShown = vShown;
    }

    void SyncBar(int i, int nMin, int nMax, unsigned page, int pos)
    {
        QScrollBar* bar = m_bars[i];
        // Blocks the bar's signals, so a position set by the owner does not come back as a scroll
        // request.
        const QSignalBlocker block(bar);
        // A Qt range holds only reachable slider positions, while the owner's range includes the
        // page. nMin 0, nMax 99, page 10 gives a Qt maximum of 90; page 0 keeps 99. The max with
        // nMin covers a page larger than the range.
        const int reachable = page ? std::max(nMin, nMax - static_cast<int>(page) + 1) : nMax;
        bar->setRange(nMin, std::max(nMin, reachable));
        bar->setPageStep(std::max(1, static_cast<int>(page)));
        bar->setValue(pos);
    }

    QScrollBar* m_bars[2] = {};

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // The wheel over a bar is the window's, as over the rest of it.
        if (event->type() == QEvent::Wheel) {
            wheelEvent(static_cast<QWheelEvent*>(event));
            return true;
        }
        return QWidget::eventFilter(watched, event);
    }

    // Accepted so the parent does not receive the event as well.
    void wheelEvent(QWheelEvent* event) override
    {
        event->accept();
        if (m_pOwner) {
            const QPoint delta = event->angleDelta();
            m_pOwner->SendWheel(delta.x(), delta.y(), (event->modifiers() & Qt::ShiftModifier) != 0);
        }
    }

    void paintEvent(QPaintEvent*) override
    {
        {
            QPainter p(this);
            // A sunken Windows panel is two pixels deep, matching the edge of 2 that CreateEx
            // gives WS_EX_CLIENTEDGE.
            if (m_nEdge > 0)
                qDrawWinPanel(&p, rect(), palette(), true);
            // The square where the two bars meet is covered by neither bar, so it is filled only
            // when both are shown.
            if (m_bHShown && m_bVShown) {
                const QRect c = ClientArea(true, true);
                p.fillRect(QRect(c.left() + c.width(), c.top() + c.height(), BarExtent(SB_VERT), BarExtent(SB_HORZ)),
                           palette().color(QPalette::Button));
            }
        }
        if (m_pOwner)
            m_pOwner->HandlePaint();
    }

    void resizeEvent(QResizeEvent*) override { Layout(m_bHShown, m_bVShown); }

private:
    void Send(int bar, unsigned code, int pos)
    {
        if (m_pOwner)
            m_pOwner->SendScroll(bar, code, pos);
    }

    void OnBarAction(int i, int action)
    {
        QScrollBar* bar = m_bars[i];
        // Read before the reset below, so the request carries the position the user asked for.
        const int requested = bar->sliderPosition();
        // The bar moves only where the owner puts it.
        bar->setSliderPosition(bar->value());
        unsigned code;
        switch (action) {
        case QAbstractSlider::SliderSingleStepSub:
            code = SB_LINEUP;
            break;
        case QAbstractSlider::SliderSingleStepAdd:
            code = SB_LINEDOWN;
            break;
        case QAbstractSlider::SliderPageStepSub:
            code = SB_PAGEUP;
            break;
        case QAbstractSlider::SliderPageStepAdd:
            code = SB_PAGEDOWN;
            break;
        case QAbstractSlider::SliderToMinimum:
            code = SB_TOP;
            break;
        case QAbstractSlider::SliderToMaximum:
            code = SB_BOTTOM;
            break;
        case QAbstractSlider::SliderMove:
            code = SB_THUMBTRACK;
            break;
        default:
            return;
        }
        Send(i, code, requested);
        // A thumb drag is still going on, so its SB_ENDSCROLL comes from sliderReleased.
        if (code != SB_THUMBTRACK)
            Send(i, SB_ENDSCROLL, 0);
    }

    CScrollWnd* m_pOwner;
    int m_nEdge;
    bool m_bHShown = false;
    bool m_bVShown = false;
};

CScrollWnd::CScrollWnd() = default;

CScrollWnd::~CScrollWnd()
{
    // OnDestroy cannot run here, because the derived object has already been destroyed.
    if (m_pView) {
        // The derived object is gone, so no OnDestroy now; the widget must not call back.
        m_pView->Release();
        CScrollWndWidget* view = m_pView;
        m_pView = nullptr;
        // Detaching happens before the delete, so no message reaches this object through the base
        // class while the widget is deleted.
        CWnd::Detach();
        delete view;
    }
}

BOOL CScrollWnd::CreateEx(DWORD exStyle, DWORD style, const RECT& rect, CWnd* parent, unsigned id)
{
    if (m_pView)
        return FALSE;
    m_dwExStyle = exStyle;
    QWidget* parentWidget = parent ? parent->GetWidget() : nullptr;
    const int edge = (exStyle & WS_EX_CLIENTEDGE) ? 2 : 0;
    m_pView = new CScrollWndWidget(this, parentWidget, edge);
    m_pView->setObjectName(QString::number(id));
    m_pView->setGeometry(rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top);
    // Bar settings and visibility set before the window existed are carried over, because m_bars
    // outlives each window.
    for (int i = 0; i < 2; ++i)
        m_pView->SyncBar(i, m_bars[i].nMin, m_bars[i].nMax, m_bars[i].nPage, m_bars[i].nPos);
    m_pView->Layout(m_bars[SB_HORZ].shown, m_bars[SB_VERT].shown);
    SetParentWnd(parent);
    CWnd::Attach(m_pView, static_cast<int>(id));
    if (style & WS_VISIBLE)
        m_pView->show();
    return TRUE;
}

BOOL CScrollWnd::DestroyWindow()
{
    if (!m_pView)
        return FALSE;
    // HandleWidgetGone nulls m_pView during this delete, so a second call returns FALSE.
    delete m_pView; // its destructor runs OnDestroy and detaches
    return TRUE;
}

void CScrollWnd::HandleWidgetGone()
{
    // While set, the setters called from OnDestroy update only m_bars, not the widget being
    // deleted. m_pView is cleared only after OnDestroy, so OnDestroy can still read GetClientRect.
    m_bDestroying = true;
    OnDestroy();
    m_bDestroying = false;
    m_pView = nullptr;
    CWnd::Detach();
}

void CScrollWnd::HandlePaint()
{
    // Set only for the duration of OnPaint, so GetPaintArea reports false outside a paint.
    m_bPainting = true;
    OnPaint();
    m_bPainting = false;
}

void CScrollWnd::GetClientRect(RECT* rect) const
{
    if (!rect)
        return;
    *rect = RECT{};
    if (!m_pView)
        return;
    const QRect c = m_pView->ClientArea(m_bars[SB_HORZ].shown, m_bars[SB_VERT].shown);
    rect->right = c.width();
    rect->bottom = c.height();
}

POINT CScrollWnd::GetClientOrigin() const
{
    const int e = m_pView ? m_pView->Edge() : 0;
    return POINT{e, e};
}

// Outside a paint, returns false and writes nothing.
bool CScrollWnd::GetPaintArea(RECT* client, POINT* origin) const
{
    if (!m_bPainting)
        return false;
    GetClientRect(client);
    if (origin)
        *origin = GetClientOrigin();
    return true;
}

void CScrollWnd::ShowScrollBar(int bar, BOOL show)
{
    if (bar == SB_BOTH) {
        ShowScrollBar(SB_HORZ, show);
        ShowScrollBar(SB_VERT, show);
        return;
    }
    if (bar != SB_HORZ && bar != SB_VERT)
        return;
    // Hiding or showing a bar changes the client area at once, through Layout.
    m_bars[bar].shown = show != FALSE;
    if (m_pView && !m_bDestroying)
        m_pView->Layout(m_bars[SB_HORZ].shown, m_bars[SB_VERT].shown);
}

bool CScrollWnd::IsScrollBarShown(int bar) const
{
    return (bar == SB_HORZ || bar == SB_VERT) && m_bars[bar].shown;
}

namespace {

// Uses the same formula as SyncBar, so the stored position always lies within the bar's Qt range.
// With 0..99 and a page of 10, a position of 95 becomes 90.
int ClampToReachable(int pos, int nMin, int nMax, unsigned page)
{
    const int top = page ? std::max(nMin, nMax - static_cast<int>(page) + 1) : nMax;
    return std::clamp(pos, nMin, std::max(nMin, top));
}

} // namespace

BOOL CScrollWnd::SetScrollInfo(int bar, const SCROLLINFO* info, BOOL)
{
    if (!info || (bar != SB_HORZ && bar != SB_VERT))
        return FALSE;
    BarState& s = m_bars[bar];
    if (info->fMask & SIF_RANGE) {
        s.nMin = info->nMin;
        // An nMax below nMin becomes nMin. The page is then capped at the range size, so 0..9
        // allows at most 10.
        s.nMax = std::max(info->nMin, info->nMax);
    }
    if (info->fMask & SIF_PAGE)
        s.nPage = std::min<unsigned>(info->nPage, static_cast<unsigned>(s.nMax - s.nMin + 1));
    if (info->fMask & SIF_POS)
        s.nPos = info->nPos;
    // Runs on every call, even without SIF_POS, so shrinking the range or growing the page also
    // moves the position.
    s.nPos = ClampToReachable(s.nPos, s.nMin, s.nMax, s.nPage);
    if (m_pView && !m_bDestroying)
        m_pView->SyncBar(bar, s.nMin, s.nMax, s.nPage, s.nPos);
    return TRUE;
}

BOOL CScrollWnd::GetScrollInfo(int bar, SCROLLINFO* info) const
{
    if (!info || (bar != SB_HORZ && bar != SB_VERT))
        return FALSE;
    const BarState& s = m_bars[bar];
    info->nMin = s.nMin;
    info->nMax = s.nMax;
    info->nPage = s.nPage;
    info->nPos = s.nPos;
    // Ignores fMask and fills every field; the track position is the stored position.
    info->nTrackPos = s.nPos;
    return TRUE;
}

int CScrollWnd::SetScrollPos(int bar, int pos, BOOL)
{
    if (bar != SB_HORZ && bar != SB_VERT)
        return 0;
    BarState& s = m_bars[bar];
    const int old = s.nPos;
    s.nPos = ClampToReachable(pos, s.nMin, s.nMax, s.nPage);
    if (m_pView && !m_bDestroying)
        m_pView->SyncBar(bar, s.nMin, s.nMax, s.nPage, s.nPos);
    return old;
}

int CScrollWnd::GetScrollPos(int bar) const
{
    return (bar == SB_HORZ || bar == SB_VERT) ? m_bars[bar].nPos : 0;
}

// With RDW_UPDATENOW on a hidden window it falls back to scheduling a paint. Flags with none of
// these bits do nothing, yet return TRUE.
BOOL CScrollWnd::RedrawWindow(unsigned flags)
{
    if (!m_pView || m_bDestroying)
        return FALSE;
    if ((flags & RDW_UPDATENOW) && m_pView->isVisible())
        m_pView->repaint();
    else if (flags & (RDW_INVALIDATE | RDW_ERASE))
        m_pView->update();
    return TRUE;
}

void CScrollWnd::SendScroll(int bar, unsigned code, int position)
{
    if (bar == SB_HORZ)
        OnHScroll(code, static_cast<unsigned>(position), nullptr);
    else if (bar == SB_VERT)
        OnVScroll(code, static_cast<unsigned>(position), nullptr);
}

void CScrollWnd::SendWheel(int angleDeltaX, int angleDeltaY, bool shift)
{
    // The toolkit's deltas are positive upward and to the left; lines are positive downward and
    // to the right. The wheel with Shift held scrolls sideways.
    int bar = SB_VERT;
    // Example: a touchpad gives angleDeltaY 40 three times. rest goes -40, -80, -120, giving one
    // notch upward; with 3 lines per notch, OnMouseWheel gets -3.
    int delta = -angleDeltaY;
    if (angleDeltaX != 0 && angleDeltaY == 0) {
        bar = SB_HORZ;
        delta = -angleDeltaX;
    } else if (shift) {
        bar = SB_HORZ;
    }
    constexpr int kNotch = 120;
    int& rest = m_nWheelRest[bar];
    // A turn the other way drops what was left of the last one.
    if ((rest < 0 && delta > 0) || (rest > 0 && delta < 0))
        rest = 0;
    rest += delta;
    // Division truncates toward zero, so the remainder keeps the sign of the turn.
    const int notches = rest / kNotch;
    rest -= notches * kNotch;
    if (notches != 0)
        OnMouseWheel(bar, notches * std::max(1, QApplication::wheelScrollLines()));
}

void CScrollWnd::OnMouseWheel(int bar, int lines)
{
    if (lines == 0 || !IsScrollBarShown(bar))
        return;
    const unsigned code = lines < 0 ? SB_LINEUP : SB_LINEDOWN;
    for (int i = 0; i < std::abs(lines); ++i)
        SendScroll(bar, code, 0);
    // A single SB_ENDSCROLL closes the whole burst of line requests.
    SendScroll(bar, SB_ENDSCROLL, 0);
}

void CScrollWnd::OnPaint()
{
    CPaintDC dc(this);
    RECT rc;
    GetClientRect(&rc);
    dc.FillSolidRect(rc, GetSysColor(COLOR_BTNFACE));
}

// The defaults ignore scroll requests, so the bars of a window that does not override these never
// move.
void CScrollWnd::OnHScroll(unsigned, unsigned, CWnd*) {}
void CScrollWnd::OnVScroll(unsigned, unsigned, CWnd*) {}
void CScrollWnd::OnDestroy() {}
