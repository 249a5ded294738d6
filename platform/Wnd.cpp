// Windows as the program sees them: the message maps and their routing, the menu of the
// system menu's items, and CWnd, whose state lives in the object until a widget is attached.
#include "platform/Wnd.h"

#include <QWidget>

#include "platform/QtControls.h"

// ---------------------------------------------------------------- message map, menu

const CMessageMap::Entry* CMessageMap::Find(unsigned message, int code, int id) const
{
    // Searches this map, then each base map in turn through m_pBase, and returns the first match.
    // An entry in a derived class's map therefore shadows a base entry with the same (message,
    // code, id).
    for (const CMessageMap* map = this; map; map = map->m_pBase)
        for (const Entry& e : map->m_entries)
            if (e.message == message && e.code == code && e.id == id)
                return &e;
    return nullptr;
}

bool CMenu::AppendMenu(unsigned flags, unsigned id, const std::string& text)
{
    // Always succeeds; duplicate ids are kept as separate items.
    m_items.push_back({flags, id, text});
    return true;
}

// ---------------------------------------------------------------- CWnd

struct CWnd::Link
{
    QMetaObject::Connection destroyed;
};

CWnd::~CWnd()
{
    // Disconnects before freeing the link, so the lambda that captures this cannot run on a
    // destroyed object.
    if (m_pLink)
        QObject::disconnect(m_pLink->destroyed);
    delete m_pLink;
}

// Reconnects the destroyed-signal watch for the current m_pWidget. The old connection is dropped
// first, so a widget that was replaced or detached can no longer clear m_pWidget when Qt deletes
// it; with m_pWidget null, only the disconnect happens.
void CWnd::WatchWidget()
{
    if (!m_pLink)
        m_pLink = new Link;
    QObject::disconnect(m_pLink->destroyed);
    if (m_pWidget)
        m_pLink->destroyed = QObject::connect(m_pWidget, &QObject::destroyed, [this] { m_pWidget = nullptr; });
}

void CWnd::Attach(QWidget* widget, int id)
{
    m_pWidget = widget;
    m_nID = id;
    WatchWidget();
    // Pushes the object's state into the new widget: the enabled flag here, then the text (and a
    // subclass's extra state) through SyncToWidget.
    if (m_pWidget) {
        m_pWidget->setEnabled(m_bEnabled);
        SyncToWidget();
    }
}

void CWnd::SubclassWidget(QWidget* widget, int id)
{
    m_pWidget = widget;
    m_nID = id;
    WatchWidget();
    if (m_pWidget) {
        // Works in the opposite direction to Attach: the existing widget's state becomes the
        // object's.
        m_bEnabled = m_pWidget->isEnabled();
        m_bVisible = !m_pWidget->isHidden();
        SyncFromWidget();
    }
}

void CWnd::Detach()
{
    if (m_pWidget) {
        // Reads the widget's state before letting it go, so later getters return what the widget
        // last showed; WatchWidget then only disconnects.
        m_bEnabled = m_pWidget->isEnabled();
        m_bVisible = !m_pWidget->isHidden();
        SyncFromWidget();
    }
    m_pWidget = nullptr;
    WatchWidget();
}

void CWnd::SetWindowText(const std::string& text)
{
    m_strText = text;
    if (m_pWidget)
        SetWidgetText(m_pWidget, text);
}

std::string CWnd::GetWindowText() const
{
    // Refreshes the cached text from the widget; m_strText is mutable so that this const getter
    // can do so.
    if (m_pWidget)
        m_strText = GetWidgetText(m_pWidget);
    return m_strText;
}

void CWnd::EnableWindow(bool enable)
{
    m_bEnabled = enable;
    if (m_pWidget)
        m_pWidget->setEnabled(enable);
}

bool CWnd::IsWindowEnabled() const
{
    return m_pWidget ? m_pWidget->isEnabled() : m_bEnabled;
}

void CWnd::ShowWindow(int cmdShow)
{
    // Any cmdShow other than SW_HIDE, SW_SHOW included, counts as shown.
    m_bVisible = cmdShow != SW_HIDE;
    if (m_pWidget)
        m_pWidget->setVisible(m_bVisible);
}

bool CWnd::IsWindowVisible() const
{
    // isHidden tests the widget's own flag and ignores its ancestors, as the header describes.
    return m_pWidget ? !m_pWidget->isHidden() : m_bVisible;
}

void CWnd::GetWindowRect(RECT* rect) const
{
    if (!rect)
        return;
    if (!m_pWidget) {
        *rect = CRect();
        return;
    }
    // A top-level frame already lies in screen coordinates and includes its decorations. A child's
    // geometry is relative to its parent, so its origin is mapped to global. Example: a 50x30
    // child whose origin is at screen (110,120) gives (110,120,160,150).
    const QRect frame = m_pWidget->isWindow() ? m_pWidget->frameGeometry() : m_pWidget->geometry();
    const QPoint topLeft = m_pWidget->isWindow() ? frame.topLeft() : m_pWidget->mapToGlobal(QPoint(0, 0));
    *rect = CRect(topLeft.x(), topLeft.y(), topLeft.x() + frame.width(), topLeft.y() + frame.height());
}

void CWnd::GetClientRect(RECT* rect) const
{
    if (!rect)
        return;
    *rect = m_pWidget ? CRect(0, 0, m_pWidget->width(), m_pWidget->height()) : CRect();
}

void CWnd::ScreenToClient(POINT* point) const
{
    if (!point || !m_pWidget)
        return;
    const QPoint p = m_pWidget->mapFromGlobal(QPoint(point->x, point->y));
    point->x = p.x();
    point->y = p.y();
}

void CWnd::ScreenToClient(RECT* rect) const
{
    if (!rect)
        return;
    // Each corner is converted separately; with no widget, both corners stay as they were.
    CPoint a(rect->left, rect->top), b(rect->right, rect->bottom);
    ScreenToClient(&a);
    ScreenToClient(&b);
    *rect = CRect(a.x, a.y, b.x, b.y);
}

void CWnd::ClientToScreen(POINT* point) const
{
    if (!point || !m_pWidget)
        return;
    const QPoint p = m_pWidget->mapToGlobal(QPoint(point->x, point->y));
    point->x = p.x();
    point->y = p.y();
}

void CWnd::ClientToScreen(RECT* rect) const
{
    if (!rect)
        return;
    CPoint a(rect->left, rect->top), b(rect->right, rect->bottom);
    ClientToScreen(&a);
    ClientToScreen(&b);
    *rect = CRect(a.x, a.y, b.x, b.y);
}

void CWnd::MoveWindow(int x, int y, int width, int height, bool repaint)
{
    if (!m_pWidget)
        return;
    m_pWidget->setGeometry(x, y, width, height);
    if (repaint)
        m_pWidget->update();
}

void CWnd::MoveWindow(const RECT& rect, bool repaint)
{
    // Right and bottom are exclusive, so (10,10,110,60) moves to (10,10) with a size of 100x50.
    MoveWindow(rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top, repaint);
}

void CWnd::SetFocus()
{
    if (m_pWidget)
        m_pWidget->setFocus(Qt::OtherFocusReason);
}

void CWnd::Invalidate(bool)
{
    // The erase flag is ignored. update() only schedules a paint, whereas UpdateWindow repaints at
    // once.
    if (m_pWidget)
        m_pWidget->update();
}

void CWnd::UpdateWindow()
{
    if (m_pWidget)
        m_pWidget->repaint();
}

const CMessageMap* CWnd::GetMessageMap() const
{
    return nullptr;
}

void CWnd::SendMessage(const MessageArgs& args)
{
    const CMessageMap* map = GetMessageMap();
    // Only WM_COMMAND and WM_NOTIFY are matched by code and id. Other messages are looked up with
    // (0, 0), which is how TMessageMap stores HScroll, SysCommand and the plain entries.
    const bool byControl = args.message == WM_COMMAND || args.message == WM_NOTIFY;
    const CMessageMap::Entry* entry =
        map ? map->Find(args.message, byControl ? args.code : 0, byControl ? args.id : 0) : nullptr;
    if (entry) {
        // A mapped entry replaces the default handling entirely.
        entry->call(*this, args);
        return;
    }
    switch (args.message) {
    case WM_COMMAND:
        OnUnmappedCommand(args.id, args.code);
        break;
    case WM_HSCROLL:
        OnHScroll(args.nCode, args.nPos, args.pWnd);
        break;
    case WM_SYSCOMMAND:
        OnSysCommand(args.nCode, args.lParam);
        break;
    case WM_CLOSE:
        OnClose();
        break;
    case WM_DESTROY:
        OnDestroy();
        break;
    case WM_PAINT:
        OnPaint();
        break;
    // An unmapped WM_NOTIFY, or any other message, is dropped.
    default:
        break;
    }
}

void CWnd::SendCommand(int id, int code)
{
    MessageArgs args;
    args.message = WM_COMMAND;
    args.id = id;
    args.code = code;
    SendMessage(args);
}

void CWnd::OnUnmappedCommand(int, int) {}

bool CWnd::PreTranslateMessage(MSG*)
{
    return false;
}

BOOL CWnd::DestroyWindow()
{
    if (!m_pWidget)
        return false;
    // The widget is saved because Detach clears m_pWidget. WM_DESTROY is sent while the widget is
    // still attached, so OnDestroy handlers can still read it. Detach runs before delete, so the
    // destroyed-signal lambda is already disconnected.
    QWidget* widget = m_pWidget;
    MessageArgs destroy;
    destroy.message = WM_DESTROY;
    SendMessage(destroy);
    Detach();
    delete widget;
    return true;
}

void CWnd::OnChar(unsigned, unsigned, unsigned)
{
    Default();
}

void CWnd::OnHScroll(unsigned, unsigned, CWnd*) {}

void CWnd::OnSysCommand(unsigned nID, long)
{
    // The low four bits are masked off before comparing with SC_CLOSE.
    if ((nID & 0xFFF0) == SC_CLOSE) {
        MessageArgs close;
        close.message = WM_CLOSE;
        SendMessage(close);
    }
}

void CWnd::OnClose()
{
    // Ends the default chain: SC_CLOSE sends WM_CLOSE, which calls OnClose, which calls
    // DestroyWindow, which sends WM_DESTROY.
    DestroyWindow();
}

void CWnd::OnDestroy() {}

void CWnd::OnPaint() {}

void CWnd::SyncToWidget()
{
    // The base class syncs only the text; controls add their own state.
    if (m_pWidget)
        SetWidgetText(m_pWidget, m_strText);
}

void CWnd::SyncFromWidget() const
{
    if (m_pWidget)
        m_strText = GetWidgetText(m_pWidget);
}
