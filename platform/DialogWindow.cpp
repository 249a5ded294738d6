// The dialog's top-level widget: the dialog's keyboard interface (Tab, Enter, Esc, F1, Alt+F4,
// characters to the controls' handlers), the close box and the system menu shown as a context
// menu. Everything it sees reaches the dialog as a message.
#include "platform/DialogWindow.h"

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDropEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>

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

// Offers a character to the control's character handler as typing does: true when the
// control lets it through (asks for the default processing).
bool ControlTakesCharacter(CWnd* wnd, unsigned ch)
{
    if (!wnd)
        return true;
    wnd->TakeDefaultRequest();
    wnd->OnChar(ch, 1, 0);
    return wnd->TakeDefaultRequest();
}

} // namespace

void CDialogWindow::PasteIntoEdit(QLineEdit* edit, const QString& text)
{
    if (edit->isReadOnly())
        return;
    // Pasted text is filtered as typed text is: a digits-only edit keeps the digits, and the
    // control's character handler sees every character. Line breaks and other control
    // characters are no typed text.
    CWnd* wnd = m_pDialog ? m_pDialog->FindWndForWidget(edit) : nullptr;
    const bool digitsOnly = edit->property("vxNumber").toBool();
    QString kept;
    for (const QChar c : text) {
        const unsigned ch = c.unicode();
        if (ch < 0x20 || ch == 0x7f || (digitsOnly && (ch < '0' || ch > '9')))
            continue;
        if (ControlTakesCharacter(wnd, ch))
            kept += c;
    }
    if (!kept.isEmpty())
        edit->insert(kept);
}

bool CDialogWindow::HandlePaste(QLineEdit* edit, QEvent* event)
{
    switch (event->type()) {
    case QEvent::ContextMenu: {
        // The edit's own menu, with its Paste going through the filter.
        QMenu* menu = edit->createStandardContextMenu();
        menu->setAttribute(Qt::WA_DeleteOnClose);
        for (QAction* action : menu->actions()) {
            if (action->text().section(QLatin1Char('\t'), 0, 0) != QLineEdit::tr("&Paste"))
                continue;
            QObject::disconnect(action, &QAction::triggered, nullptr, nullptr);
            QObject::connect(action, &QAction::triggered, edit,
                             [this, edit] { PasteIntoEdit(edit, QApplication::clipboard()->text()); });
        }
        menu->popup(static_cast<QContextMenuEvent*>(event)->globalPos());
        return true;
    }
    case QEvent::MouseButtonRelease: {
        // The selection pasted with the middle button, where the system has one.
        const auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() != Qt::MiddleButton || !QApplication::clipboard()->supportsSelection())
            return false;
        if (edit->rect().contains(mouse->position().toPoint()))
            PasteIntoEdit(edit, QApplication::clipboard()->text(QClipboard::Selection));
        return true;
    }
    case QEvent::Drop: {
        // Text dragged from elsewhere (the edit's own text only moves within it).
        auto* drop = static_cast<QDropEvent*>(event);
        if (drop->source() == edit || !drop->mimeData()->hasText())
            return false;
        edit->deselect();
        edit->setCursorPosition(edit->cursorPositionAt(drop->position().toPoint()));
        PasteIntoEdit(edit, drop->mimeData()->text());
        drop->acceptProposedAction();
        return true;
    }
    default:
        return false;
    }
}

bool CDialogWindow::eventFilter(QObject* watched, QEvent* event)
{
    if (m_pDialog && event->type() == QEvent::KeyPress) {
        auto* widget = qobject_cast<QWidget*>(watched);
        if (widget)
            return HandleKey(widget, static_cast<QKeyEvent*>(event));
    }
    if (auto* edit = qobject_cast<QLineEdit*>(watched); m_pDialog && edit && HandlePaste(edit, event))
        return true;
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
    if (auto* edit = qobject_cast<QLineEdit*>(target); edit && target != this && e->matches(QKeySequence::Paste)) {
        // Pasting by key: Ctrl+V is a character first, which the control may refuse as it is
        // typed; what is pasted then passes the same filter character by character.
        if (ch == 0 || ControlTakesCharacter(wnd, ch))
            PasteIntoEdit(edit, QApplication::clipboard()->text());
        return true;
    }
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
