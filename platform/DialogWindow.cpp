// The dialog's top-level widget: the dialog's keyboard interface (Tab, Enter, Esc, F1, Alt+F4,
// characters to the controls' handlers), the close box and the system menu shown as a context
// menu. Everything it sees reaches the dialog as a message.
#include "platform/DialogWindow.h"

#include <QAbstractItemView>
#include <QCloseEvent>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>

#include "platform/Platform.h"
#include "platform/QtControls.h"

namespace {

// Returns the platform's WM_CHAR character of a key press, or 0 when the key has none.
unsigned CharacterOf(const QKeyEvent* e)
{
    switch (e->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
    case Qt::Key_Escape:
    case Qt::Key_Delete:
        return 0;
    case Qt::Key_Backspace:
        return VK_BACK;
    default:
        break;
    }
    if ((e->modifiers() & Qt::ControlModifier) && e->key() >= Qt::Key_A && e->key() <= Qt::Key_Z)
        return static_cast<unsigned>(e->key() - Qt::Key_A + 1);
    const QString text = e->text();
    if (text.isEmpty())
        return 0;
    return text.at(0).unicode();
}

unsigned VirtualKeyOf(const QKeyEvent* e)
{
    switch (e->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        return VK_RETURN;
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
        return VK_TAB;
    case Qt::Key_Escape:
        return VK_ESCAPE;
    case Qt::Key_Backspace:
        return VK_BACK;
    case Qt::Key_F1:
        return VK_F1;
    case Qt::Key_F4:
        return VK_F4;
    default:
        return VK_OTHER;
    }
}

} // namespace

bool CDialogWindow::eventFilter(QObject* watched, QEvent* event)
{
    if (m_pDialog && event->type() == QEvent::KeyPress) {
        auto* widget = qobject_cast<QWidget*>(watched);
        if (widget)
            return HandleKey(widget, static_cast<QKeyEvent*>(event));
    }
    return QWidget::eventFilter(watched, event);
}

void CDialogWindow::keyPressEvent(QKeyEvent* event)
{
    if (!m_pDialog || !HandleKey(this, event))
        QWidget::keyPressEvent(event);
}

void CDialogWindow::closeEvent(QCloseEvent* event)
{
    // The dialog ends through EndDialog or DestroyWindow only; the close box asks for the
    // close command like the system menu's Close item.
    event->ignore();
    if (!m_pDialog)
        return;
    MessageArgs args;
    args.message = WM_SYSCOMMAND;
    args.nCode = SC_CLOSE;
    m_pDialog->DispatchFromWindow(args);
}

bool CDialogWindow::HandleKey(QWidget* target, QKeyEvent* e)
{
    CDialog* dialog = m_pDialog;
    CWnd* wnd = target == this ? nullptr : dialog->FindWndForWidget(target);
    MSG msg;
    msg.message = WM_KEYDOWN;
    msg.wParam = VirtualKeyOf(e);
    msg.shift = (e->modifiers() & Qt::ShiftModifier) != 0;
    if (wnd && wnd->PreTranslateMessage(&msg))
        return true;
    // The dialog's keyboard interface.
    switch (msg.wParam) {
    case VK_TAB:
        Navigate(!msg.shift);
        return true;
    case VK_RETURN:
        if (auto* combo = qobject_cast<QComboBox*>(target); combo && combo->view() && combo->view()->isVisible())
            return false;
        dialog->PressEnter(target);
        return true;
    case VK_ESCAPE:
        dialog->PressEscape();
        return true;
    case VK_F1: {
        // The standard help command.
        MessageArgs help;
        help.message = WM_COMMAND;
        help.id = ID_HELP;
        dialog->DispatchFromWindow(help);
        return true;
    }
    case VK_F4:
        if (!(e->modifiers() & Qt::AltModifier))
            break;
        {
            // Alt+F4 is the window's close command, also where no window manager provides it.
            MessageArgs close;
            close.message = WM_SYSCOMMAND;
            close.nCode = SC_CLOSE;
            dialog->DispatchFromWindow(close);
        }
        return true;
    default:
        break;
    }
    // Select-all is the edit field's own key: it works before any character reaches the field's
    // handlers, which may discard control characters.
    if (qobject_cast<QLineEdit*>(target) && e->matches(QKeySequence::SelectAll))
        return false;
    const unsigned ch = CharacterOf(e);
    if (ch == 0 || target == this)
        return false;
    if (auto* edit = qobject_cast<QLineEdit*>(target); edit && edit->property("vxNumber").toBool()) {
        // A digits-only edit refuses every other printable character.
        if (ch >= 0x20 && (ch < '0' || ch > '9')) {
            MessageBeep();
            return true;
        }
    }
    if (!wnd)
        return false;
    wnd->TakeDefaultRequest();
    wnd->OnChar(ch, 1, 0);
    return !wnd->TakeDefaultRequest();
}

void CDialogWindow::contextMenuEvent(QContextMenuEvent* event)
{
    CMenu* menu = m_pDialog ? m_pDialog->GetSystemMenu(false) : nullptr;
    if (!menu || menu->Items().empty()) {
        event->ignore();
        return;
    }
    QMenu popup(this);
    for (const CMenu::Item& item : menu->Items()) {
        if (item.flags & MF_SEPARATOR) {
            popup.addSeparator();
            continue;
        }
        QAction* action = popup.addAction(ToQString(item.text));
        action->setData(item.id);
    }
    QAction* chosen = popup.exec(event->globalPos());
    if (chosen && m_pDialog) {
        MessageArgs args;
        args.message = WM_SYSCOMMAND;
        args.nCode = chosen->data().toUInt();
        m_pDialog->DispatchFromWindow(args);
    }
}
