// Inside the platform layer only: the runtime behind CDialog. The dialog's top-level widget
// (its keyboard interface, close box and context menu) and the state a dialog keeps while it
// has a window, shared by the dialog (Dialog.cpp), its notification wiring
// (DialogNotifications.cpp) and the data exchange (DataExchange.cpp).
#pragma once
#include <QPointer>
#include <QWidget>

#include <map>
#include <memory>
#include <vector>

#include "platform/Dialog.h"

class QAbstractButton;
class QEventLoop;
class QKeyEvent;
class QLineEdit;

// value * numerator / denominator rounded to the nearest, halves away from zero: dialog units
// to pixels.
inline int MulDiv(int value, int numerator, int denominator)
{
    const long long p = static_cast<long long>(value) * numerator;
    return static_cast<int>(p >= 0 ? (p + denominator / 2) / denominator : -((-p + denominator / 2) / denominator));
}

// The control id that a widget of a dialog carries as its object name; 0 when it has none.
inline int ControlId(const QObject* widget)
{
    bool ok = false;
    const int id = widget ? widget->objectName().toInt(&ok) : 0;
    return ok ? id : 0;
}

class CDialogWindow : public QWidget
{
public:
    explicit CDialogWindow(CDialog* dialog) : m_pDialog(dialog) {}

    void Navigate(bool next) { focusNextPrevChild(next); }
    // The dialog lets go of its window: from now on the window sends it nothing.
    void Forget() { m_pDialog = nullptr; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    bool HandleKey(QWidget* target, QKeyEvent* e);
    // Paste, middle-button paste and dropped text into an edit of the dialog: true when the
    // event has been dealt with.
    bool HandlePaste(QLineEdit* edit, QEvent* event);
    // Inserts what the edit lets through of text, as if it had been typed.
    void PasteIntoEdit(QLineEdit* edit, const QString& text);

    CDialog* m_pDialog;
};

struct CDialog::Impl
{
    const DialogTemplate* tmpl = nullptr;
    QPointer<CDialogWindow> window;
    std::unique_ptr<QObject> context; // owns every signal connection to this dialog
    std::vector<QWidget*> order;      // controls in template order
    std::map<int, QWidget*> controls; // first control with each id
    std::map<QWidget*, unsigned long> styles;
    std::map<int, CWnd*> bound;
    mutable std::map<int, std::unique_ptr<CWnd>> kept;
    std::map<int, std::vector<QAbstractButton*>> radioGroups; // first id -> buttons
    std::unique_ptr<CMenu> sysMenu;
    QEventLoop* loop = nullptr;
    bool continueModal = false;
    bool notify = false;
    bool inModal = false;
    bool failed = false;
    int baseX = 6;
    int baseY = 13;
    int pendingScroll = SB_THUMBTRACK;

    QWidget* Control(int id) const
    {
        auto it = controls.find(id);
        return it == controls.end() ? nullptr : it->second;
    }
};
