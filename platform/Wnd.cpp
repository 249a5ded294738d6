#include "platform/Wnd.h"

#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>
#include <QWidget>

#include <algorithm>

CWnd::~CWnd() = default;

void CWnd::Attach(QWidget* widget, int id)
{
    m_pWidget = widget;
    m_nID = id;
    if (m_pWidget)
        SyncToWidget();
}

void CWnd::Detach()
{
    SyncFromWidget();
    m_pWidget = nullptr;
}

void CWnd::SetWindowText(const std::string& text)
{
    m_strText = text;
    if (m_pWidget)
        SyncToWidget();
}

std::string CWnd::GetWindowText() const
{
    SyncFromWidget();
    return m_strText;
}

void CWnd::EnableWindow(bool enable)
{
    m_bEnabled = enable;
    if (m_pWidget)
        m_pWidget->setEnabled(enable);
}

void CWnd::ShowWindow(int cmdShow)
{
    m_bVisible = cmdShow != SW_HIDE;
    if (m_pWidget)
        m_pWidget->setVisible(m_bVisible);
}

void CWnd::SyncToWidget()
{
    if (!m_pWidget)
        return;
    const QString text = QString::fromStdString(m_strText);
    if (auto* label = qobject_cast<QLabel*>(m_pWidget))
        label->setText(text);
    else if (auto* edit = qobject_cast<QLineEdit*>(m_pWidget))
        edit->setText(text);
    else if (auto* button = qobject_cast<QAbstractButton*>(m_pWidget))
        button->setText(text);
    else
        m_pWidget->setWindowTitle(text);
}

void CWnd::SyncFromWidget() const
{
    if (!m_pWidget)
        return;
    if (auto* edit = qobject_cast<QLineEdit*>(m_pWidget))
        m_strText = edit->text().toStdString();
}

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
