// Helpers for tests that run dialogs: a dialog whose initialisation runs a test's code, and
// lookups of controls by id (controls carry their id as object name).
#pragma once
#include <QApplication>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <memory>
#include <string>

#include "common/Texts.h"
#include "platform/Dialog.h"
#include "platform/Platform.h"

// Sets the interface language for the life of the object.
class CLanguageScope
{
public:
    explicit CLanguageScope(int language) : m_nPrevious(g_nLanguage) { g_nLanguage = language; }
    ~CLanguageScope() { g_nLanguage = m_nPrevious; }

private:
    int m_nPrevious;
};

// A dialog of any template whose OnInitDialog runs `onInit` after the base initialisation and
// whose shown window runs `onShown` once the modal loop runs. Neither ends the dialog by itself.
class CProbeDialog : public CDialog
{
public:
    explicit CProbeDialog(int templateId, CWnd* parent = nullptr) : CDialog(templateId, parent) {}

    std::function<void(CProbeDialog&)> onInit;
    std::function<void(CProbeDialog&)> onShown;

    bool OnInitDialog() override
    {
        CDialog::OnInitDialog();
        if (onInit)
            onInit(*this);
        if (onShown)
            QTimer::singleShot(0, [this] { onShown(*this); });
        return true;
    }
    QWidget* Window() const { return GetWidget(); }
    QWidget* Control(int id) const { return Window() ? Window()->findChild<QWidget*>(QString::number(id)) : nullptr; }
    template <class T> T* ControlAs(int id) const { return qobject_cast<T*>(Control(id)); }
};

// The first shown top-level window made from template templateId, or nullptr.
inline QWidget* ShownDialog(int templateId)
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible() && w->objectName() == QStringLiteral("dialog%1").arg(templateId))
            return w;
    return nullptr;
}

// Runs action(window) once a dialog of templateId is shown, polling from the event loop (also
// from the nested loops of modal dialogs). Each poll hands the action on to the next one, so
// nothing holds itself alive once the action has run.
inline void WhenShown(int templateId, std::function<void(QWidget*)> action, int delayMs = 0)
{
    QTimer::singleShot(delayMs, [templateId, action = std::move(action)] {
        if (QWidget* w = ShownDialog(templateId))
            action(w);
        else
            WhenShown(templateId, action, 5);
    });
}
