#include "platform/Wnd.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QRegularExpression>
#include <QSignalBlocker>
#include <QSlider>
#include <QWidget>

#include <algorithm>

#include "platform/QtControls.h"

// ---------------------------------------------------------------- text helpers

QString LinkMarkupToHtml(const std::string& markup)
{
    const QString text = ToQString(markup);
    QString html;
    int link = 0;
    int pos = 0;
    while (pos < text.size()) {
        const int open = text.indexOf(QStringLiteral("<a"), pos, Qt::CaseInsensitive);
        if (open < 0) {
            html += text.mid(pos).toHtmlEscaped();
            break;
        }
        const int openEnd = text.indexOf(QLatin1Char('>'), open);
        const int close = openEnd < 0 ? -1 : text.indexOf(QStringLiteral("</a>"), openEnd, Qt::CaseInsensitive);
        if (close < 0) {
            html += text.mid(pos).toHtmlEscaped();
            break;
        }
        html += text.mid(pos, open - pos).toHtmlEscaped();
        html += QStringLiteral("<a href=\"%1\">").arg(link++);
        html += text.mid(openEnd + 1, close - openEnd - 1).toHtmlEscaped();
        html += QStringLiteral("</a>");
        pos = close + 4;
    }
    return html;
}

std::string LinkMarkupToPlain(const std::string& markup)
{
    QString text = ToQString(markup);
    text.remove(QRegularExpression(QStringLiteral("</?a[^>]*>"), QRegularExpression::CaseInsensitiveOption));
    return FromQString(text);
}

void SetWidgetText(QWidget* widget, const std::string& text)
{
    if (!widget)
        return;
    const QString q = ToQString(text);
    if (widget->property("vxLink").toBool()) {
        widget->setProperty("vxMarkup", q);
        if (auto* label = qobject_cast<QLabel*>(widget))
            label->setText(LinkMarkupToHtml(text));
    } else if (auto* label = qobject_cast<QLabel*>(widget)) {
        label->setText(q);
    } else if (auto* edit = qobject_cast<QLineEdit*>(widget)) {
        if (edit->text() == q)
            Q_EMIT edit->textChanged(q);  // the platform notifies a text change on every set
        else
            edit->setText(q);
    } else if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
        button->setText(q);
    } else if (auto* group = qobject_cast<QGroupBox*>(widget)) {
        group->setTitle(q);
    } else if (auto* combo = qobject_cast<QComboBox*>(widget)) {
        if (combo->isEditable())
            combo->setEditText(q);
    } else {
        widget->setWindowTitle(q);
    }
}

std::string GetWidgetText(const QWidget* widget)
{
    if (!widget)
        return std::string();
    if (widget->property("vxLink").toBool())
        return FromQString(widget->property("vxMarkup").toString());
    if (auto* label = qobject_cast<const QLabel*>(widget))
        return FromQString(label->text());
    if (auto* edit = qobject_cast<const QLineEdit*>(widget))
        return FromQString(edit->text());
    if (auto* button = qobject_cast<const QAbstractButton*>(widget))
        return FromQString(button->text());
    if (auto* group = qobject_cast<const QGroupBox*>(widget))
        return FromQString(group->title());
    if (auto* combo = qobject_cast<const QComboBox*>(widget))
        return FromQString(combo->currentText());
    return FromQString(widget->windowTitle());
}

// ---------------------------------------------------------------- message map, menu

const CMessageMap::Entry* CMessageMap::Find(unsigned message, int code, int id) const
{
    for (const CMessageMap* map = this; map; map = map->m_pBase)
        for (const Entry& e : map->m_entries)
            if (e.message == message && e.code == code && e.id == id)
                return &e;
    return nullptr;
}

bool CMenu::AppendMenu(unsigned flags, unsigned id, const std::string& text)
{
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
    if (m_pLink)
        QObject::disconnect(m_pLink->destroyed);
    delete m_pLink;
}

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
        m_bEnabled = m_pWidget->isEnabled();
        m_bVisible = !m_pWidget->isHidden();
        SyncFromWidget();
    }
}

void CWnd::Detach()
{
    if (m_pWidget) {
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
    m_bVisible = cmdShow != SW_HIDE;
    if (m_pWidget)
        m_pWidget->setVisible(m_bVisible);
}

bool CWnd::IsWindowVisible() const
{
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
    MoveWindow(rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top, repaint);
}

void CWnd::SetFocus()
{
    if (m_pWidget)
        m_pWidget->setFocus(Qt::OtherFocusReason);
}

void CWnd::Invalidate(bool)
{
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
    const bool byControl = args.message == WM_COMMAND || args.message == WM_NOTIFY;
    const CMessageMap::Entry* entry =
        map ? map->Find(args.message, byControl ? args.code : 0, byControl ? args.id : 0) : nullptr;
    if (entry) {
        entry->call(*this, args);
        return;
    }
    switch (args.message) {
    case WM_COMMAND: OnUnmappedCommand(args.id, args.code); break;
    case WM_HSCROLL: OnHScroll(args.nCode, args.nPos, args.pWnd); break;
    case WM_SYSCOMMAND: OnSysCommand(args.nCode, args.lParam); break;
    case WM_CLOSE: OnClose(); break;
    case WM_DESTROY: OnDestroy(); break;
    case WM_PAINT: OnPaint(); break;
    default: break;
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
    if ((nID & 0xFFF0) == SC_CLOSE) {
        MessageArgs close;
        close.message = WM_CLOSE;
        SendMessage(close);
    }
}

void CWnd::OnClose()
{
    DestroyWindow();
}

void CWnd::OnDestroy() {}

void CWnd::OnPaint() {}

void CWnd::SyncToWidget()
{
    if (m_pWidget)
        SetWidgetText(m_pWidget, m_strText);
}

void CWnd::SyncFromWidget() const
{
    if (m_pWidget)
        m_strText = GetWidgetText(m_pWidget);
}

// ---------------------------------------------------------------- CButton

int CButton::GetCheck() const
{
    if (auto* b = qobject_cast<QAbstractButton*>(m_pWidget))
        m_nCheck = b->isChecked() ? 1 : 0;
    return m_nCheck;
}

void CButton::SetCheck(int check)
{
    m_nCheck = check;
    auto* b = qobject_cast<QAbstractButton*>(m_pWidget);
    if (!b)
        return;
    // An exclusive group refuses to clear its checked button; the platform's buttons allow it.
    QButtonGroup* group = b->group();
    const bool exclusive = group && group->exclusive();
    if (exclusive && !check)
        group->setExclusive(false);
    b->setChecked(check != 0);
    if (exclusive && !check)
        group->setExclusive(true);
}

void CButton::SyncToWidget()
{
    CWnd::SyncToWidget();
    SetCheck(m_nCheck);
}

void CButton::SyncFromWidget() const
{
    CWnd::SyncFromWidget();
    GetCheck();
}

// ---------------------------------------------------------------- CEdit

void CEdit::SetReadOnly(bool readOnly)
{
    m_bReadOnly = readOnly;
    if (auto* e = qobject_cast<QLineEdit*>(m_pWidget))
        e->setReadOnly(readOnly);
}

bool CEdit::IsReadOnly() const
{
    if (auto* e = qobject_cast<QLineEdit*>(m_pWidget))
        m_bReadOnly = e->isReadOnly();
    return m_bReadOnly;
}

void CEdit::SetSel(int start, int end)
{
    if (auto* e = qobject_cast<QLineEdit*>(m_pWidget)) {
        if (start == 0 && end == -1)
            e->selectAll();
        else if (start < 0)
            e->deselect();
        else
            e->setSelection(start, std::max(0, end - start));
    }
}

void CEdit::SyncToWidget()
{
    CWnd::SyncToWidget();
    SetReadOnly(m_bReadOnly);
}

void CEdit::SyncFromWidget() const
{
    CWnd::SyncFromWidget();
    IsReadOnly();
}

// ---------------------------------------------------------------- CSliderCtrl

void CSliderCtrl::SetRange(int minimum, int maximum, bool redraw)
{
    m_nMin = minimum;
    m_nMax = maximum;
    m_nPos = std::clamp(m_nPos, std::min(m_nMin, m_nMax), std::max(m_nMin, m_nMax));
    if (auto* s = qobject_cast<QSlider*>(m_pWidget)) {
        QSignalBlocker block(s);  // no notification for what the program sets
        s->setRange(minimum, maximum);
        if (redraw)
            s->update();
    }
}

void CSliderCtrl::SetRangeMin(int minimum, bool redraw)
{
    SetRange(minimum, GetRangeMax(), redraw);
}

void CSliderCtrl::SetRangeMax(int maximum, bool redraw)
{
    SetRange(GetRangeMin(), maximum, redraw);
}

int CSliderCtrl::GetRangeMin() const
{
    if (auto* s = qobject_cast<QSlider*>(m_pWidget))
        m_nMin = s->minimum();
    return m_nMin;
}

int CSliderCtrl::GetRangeMax() const
{
    if (auto* s = qobject_cast<QSlider*>(m_pWidget))
        m_nMax = s->maximum();
    return m_nMax;
}

void CSliderCtrl::SetPos(int pos)
{
    m_nPos = std::clamp(pos, std::min(m_nMin, m_nMax), std::max(m_nMin, m_nMax));
    if (auto* s = qobject_cast<QSlider*>(m_pWidget)) {
        QSignalBlocker block(s);
        s->setValue(pos);
        m_nPos = s->value();
    }
}

int CSliderCtrl::GetPos() const
{
    if (auto* s = qobject_cast<QSlider*>(m_pWidget))
        m_nPos = s->value();
    return m_nPos;
}

void CSliderCtrl::SetPageSize(int size)
{
    if (auto* s = qobject_cast<QSlider*>(m_pWidget))
        s->setPageStep(size);
}

void CSliderCtrl::SetLineSize(int size)
{
    if (auto* s = qobject_cast<QSlider*>(m_pWidget))
        s->setSingleStep(size);
}

void CSliderCtrl::SyncToWidget()
{
    const int pos = m_nPos;
    SetRange(m_nMin, m_nMax);
    SetPos(pos);
}

void CSliderCtrl::SyncFromWidget() const
{
    GetRangeMin();
    GetRangeMax();
    GetPos();
}

// ---------------------------------------------------------------- CProgressCtrl

void CProgressCtrl::SetRange32(int lower, int upper)
{
    m_nLower = lower;
    m_nUpper = upper;
    if (m_pWidget)
        SyncToWidget();
}

int CProgressCtrl::SetStep(int step)
{
    int old = m_nStep;
    m_nStep = step;
    return old;
}

int CProgressCtrl::StepIt()
{
    int old = m_nPos;
    m_nPos += m_nStep;
    if (m_nPos > m_nUpper)
        m_nPos = m_nLower + (m_nPos - m_nUpper);
    if (m_pWidget)
        SyncToWidget();
    return old;
}

int CProgressCtrl::SetPos(int pos)
{
    int old = m_nPos;
    m_nPos = std::clamp(pos, std::min(m_nLower, m_nUpper), std::max(m_nLower, m_nUpper));
    if (m_pWidget)
        SyncToWidget();
    return old;
}

void CProgressCtrl::SyncToWidget()
{
    if (auto* bar = qobject_cast<QProgressBar*>(m_pWidget)) {
        bar->setRange(m_nLower, m_nUpper);
        bar->setValue(m_nPos);
    }
}

void CProgressCtrl::SyncFromWidget() const
{
    // The bar shows what the object holds; nothing to read back.
}

// ---------------------------------------------------------------- CComboBox

int CComboBox::AddString(const std::string& text)
{
    return InsertString(-1, text);
}

int CComboBox::InsertString(int index, const std::string& text)
{
    const int count = GetCount();
    if (index < 0 || index > count)
        index = count;
    if (auto* c = qobject_cast<QComboBox*>(m_pWidget)) {
        QSignalBlocker block(c);
        const int sel = c->currentIndex();
        c->insertItem(index, ToQString(text));
        // Inserting never selects anything by itself.
        c->setCurrentIndex(sel < 0 ? -1 : (sel >= index ? sel + 1 : sel));
    }
    m_items.insert(m_items.begin() + index, text);
    if (m_nCurSel >= index)
        ++m_nCurSel;
    return index;
}

int CComboBox::DeleteString(int index)
{
    if (index < 0 || index >= GetCount())
        return CB_ERR;
    if (auto* c = qobject_cast<QComboBox*>(m_pWidget)) {
        QSignalBlocker block(c);
        c->removeItem(index);
    }
    m_items.erase(m_items.begin() + index);
    if (m_nCurSel == index)
        m_nCurSel = -1;
    else if (m_nCurSel > index)
        --m_nCurSel;
    return GetCount();
}

void CComboBox::ResetContent()
{
    if (auto* c = qobject_cast<QComboBox*>(m_pWidget)) {
        QSignalBlocker block(c);
        c->clear();
    }
    m_items.clear();
    m_nCurSel = -1;
}

int CComboBox::GetCount() const
{
    SyncFromWidget();
    return static_cast<int>(m_items.size());
}

int CComboBox::GetCurSel() const
{
    SyncFromWidget();
    return m_nCurSel;
}

int CComboBox::SetCurSel(int index)
{
    const int count = GetCount();
    const bool valid = index >= 0 && index < count;
    m_nCurSel = valid ? index : -1;
    if (auto* c = qobject_cast<QComboBox*>(m_pWidget)) {
        QSignalBlocker block(c);
        c->setCurrentIndex(m_nCurSel);
    }
    return valid ? index : CB_ERR;
}

std::string CComboBox::GetLBText(int index) const
{
    SyncFromWidget();
    if (index < 0 || index >= static_cast<int>(m_items.size()))
        return std::string();
    return m_items[static_cast<size_t>(index)];
}

void CComboBox::SyncToWidget()
{
    auto* c = qobject_cast<QComboBox*>(m_pWidget);
    if (!c)
        return;
    QSignalBlocker block(c);
    c->clear();
    for (const std::string& item : m_items)
        c->addItem(ToQString(item));
    c->setCurrentIndex(m_nCurSel);
}

void CComboBox::SyncFromWidget() const
{
    auto* c = qobject_cast<QComboBox*>(m_pWidget);
    if (!c)
        return;
    m_items.clear();
    for (int i = 0; i < c->count(); ++i)
        m_items.push_back(FromQString(c->itemText(i)));
    m_nCurSel = c->currentIndex();
}
