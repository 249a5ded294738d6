// The standard controls of Wnd.h (button, edit, slider, progress bar, combo box): each keeps
// its state in the object while it has no widget and reads and writes the widget's otherwise;
// programmatic changes send no notification.
#include "platform/Wnd.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QComboBox>
#include <QLineEdit>
#include <QProgressBar>
#include <QSignalBlocker>
#include <QSlider>
#include <QWidget>

#include <algorithm>

#include "platform/QtControls.h"

// ---------------------------------------------------------------- CButton

int CButton::GetCheck() const
{
    // With a button widget the cache is refreshed from it, so only 0 or 1 comes back; without one,
    // whatever SetCheck last stored is returned unchanged.
    if (auto* b = qobject_cast<QAbstractButton*>(m_pWidget))
        m_nCheck = b->isChecked() ? 1 : 0;
    return m_nCheck;
}

void CButton::SetCheck(int check)
{
    // Stored first so the state survives while there is no widget and is pushed to one later by
    // SyncToWidget.
    m_nCheck = check;
    auto* b = qobject_cast<QAbstractButton*>(m_pWidget);
    if (!b)
        return;
    // An exclusive group refuses to clear its checked button; the platform's buttons allow it.
    QButtonGroup* group = b->group();
    const bool exclusive = group && group->exclusive();
    // Exclusivity is lifted only for unchecking and restored right after, so checking a button
    // still unchecks the others of its group.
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
    // (0, -1) selects all, a negative start clears the selection, and otherwise end - start
    // characters from start are selected, e.g. (2, 5) selects 3 and (5, 2) none; without a widget
    // nothing is remembered.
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
    // The cached position is clamped into the new range with its ends ordered, so range 0 to 20
    // brings position 50 to 20, and a reversed range 20 to 0 does the same.
    m_nPos = std::clamp(m_nPos, std::min(m_nMin, m_nMax), std::max(m_nMin, m_nMax));
    if (auto* s = qobject_cast<QSlider*>(m_pWidget)) {
        QSignalBlocker block(s); // no notification for what the program sets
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
        // The widget clamps to its own range and its value is read back, so cache and widget
        // agree.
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
    // The position is kept aside and set after the range, since the widget would clamp it to its
    // old range.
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

// The position moves by the step and only a move past upper wraps: range 0 to 100, position 95,
// step 10 gives 105, then 0 + 5 = 5. The old position is returned.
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
    // Clamped into the range with its ends ordered; the previous position is returned.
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
    // An index below zero or past the end appends, so AddString's -1 lands at the end; GetCount
    // also refreshes the cache from the widget before either is changed.
    const int count = GetCount();
    if (index < 0 || index > count)
        index = count;
    if (auto* c = qobject_cast<QComboBox*>(m_pWidget)) {
        QSignalBlocker block(c);
        // Selection indexes at or after the insertion point move up by one in widget and cache, so
        // the same item stays selected: selection 2 with an insert at 1 becomes 3.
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
    // Removing the selected item leaves no selection; a later one moves down by one. The result is
    // the remaining count, or CB_ERR for a bad index.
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
    // Read from the widget first, so items it gained or lost directly are counted.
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
    // Any out-of-range index, -1 included, clears the selection and returns CB_ERR.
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
    // The widget's list is rebuilt wholly from the cache with signals blocked, so no change
    // notification is sent.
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
    // The cache is replaced wholly by the widget's items and current index, which is -1 when
    // nothing is selected.
    m_items.clear();
    for (int i = 0; i < c->count(); ++i)
        m_items.push_back(FromQString(c->itemText(i)));
    m_nCurSel = c->currentIndex();
}
