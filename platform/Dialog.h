// Modal dialogs built from the program's dialog templates in the interface language: controls
// from the template (ids as object names), message maps, data exchange (DataExchange.h),
// default Enter/Esc handling, the system menu shown as a context menu, and a nested modal loop.
#pragma once
#include <exception>
#include <memory>
#include <string>

#include "platform/DataExchange.h"
#include "platform/Wnd.h"

struct DialogTemplate;

// The text a dialog shows when one of its handlers ends in an exception (given as the exception
// caught). The program installs one with its own texts; without one the dialog shows "The
// command could not be completed!". Either way the message box has an OK button only.
using HandlerFailureTextSource = std::string (*)(const std::exception_ptr& error);
void SetHandlerFailureTextSource(HandlerFailureTextSource source);

class CDialog : public CWnd
{
public:
    explicit CDialog(int templateId, CWnd* parent = nullptr);
    ~CDialog() override;

    // Runs the dialog modally from its template in the interface language (LocalizedDoModal).
    virtual int DoModal();
    // The value passed to EndDialog (IDOK 1, IDCANCEL 2 by default), or -1 without any window,
    // and with the owner untouched, when the template is missing in the interface language;
    // also -1 when an exception ended the run (one from the initialisation, or one that could
    // not be reported). The owner (the parent, else the main window) is disabled while the
    // dialog runs and enabled again afterwards. An exception from a handler is reported in a
    // message box (SetHandlerFailureTextSource) and the dialog goes on.
    int LocalizedDoModal();

    // The base initialisation: fills combo boxes from the template's initial data and runs
    // the data exchange into the controls. True lets the platform focus the first tab stop.
    virtual bool OnInitDialog();
    // Default OK: data exchange from the controls, then EndDialog(IDOK) unless it failed.
    virtual void OnOK();
    // Default Cancel: EndDialog(IDCANCEL).
    virtual void OnCancel();
    // Ends the modal run with result (also from within OnInitDialog: the loop is not entered).
    void EndDialog(int result);
    bool UpdateData(bool saveAndValidate = true);

    // The control with that id (a bound member, else an object the dialog keeps until its
    // window is destroyed); nullptr when the window has no such control.
    CWnd* GetDlgItem(int id) const;
    void SetDlgItemText(int id, const std::string& text);
    std::string GetDlgItemText(int id) const;

    // The system menu (its appended items show in the dialog's context menu); nullptr when the
    // template has no system menu or the window does not exist.
    CMenu* GetSystemMenu(bool revert);

    // Dialog units -> pixels with the base units of the dialog's font.
    void MapDialogRect(RECT* rect) const;
    CSize GetBaseUnits() const;
    // The template the window was created from; nullptr while there is no window.
    const DialogTemplate* GetTemplate() const;
    // The id of the default push button (IDOK when the template names none).
    int GetDefID() const;
    // Moves the focus to the next (or previous) tab stop.
    void NextDlgCtrl() const;
    void PrevDlgCtrl() const;

    int GetTemplateId() const { return m_nIDTemplate; }
    CWnd* GetParentWnd() const { return m_pParentWnd; }

    BOOL DestroyWindow() override;
    void OnClose() override;

    // Dispatches a message that a control or the window produced (the runtime's entry point).
    void DispatchFromWindow(const MessageArgs& args);
    // The same for a control's WM_COMMAND notification code (BN_CLICKED, EN_CHANGE...).
    void DispatchCommand(int id, int code);
    // Enter and Esc as the dialog's keyboard interface treats them.
    void PressEnter(QWidget* focus);
    void PressEscape();
    // The control object bound to or kept for the widget, if any (no new object is made).
    CWnd* FindWndForWidget(QWidget* widget) const;

protected:
    virtual void DoDataExchange(CDataExchange* pDX);
    void OnUnmappedCommand(int id, int code) override;

    int m_nIDTemplate;
    CWnd* m_pParentWnd;
    int m_nModalResult = -1;

private:
    bool CreateFromTemplate(const DialogTemplate& dialogTemplate);
    // Connects the controls' signals to the dialog's messages (DialogNotifications.cpp).
    void ConnectNotifications();
    void ReleaseWindow();

    struct Impl;
    std::unique_ptr<Impl> m_pImpl;
    friend class CDataExchange;
    friend void DDX_Radio(CDataExchange*, int, int&);
    friend void DDX_Control(CDataExchange*, int, CWnd&);
};
