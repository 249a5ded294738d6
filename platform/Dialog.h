// Modal dialogs built from the program's dialog templates in the interface language.
#pragma once
#include "platform/Wnd.h"

class CDialog : public CWnd
{
public:
    explicit CDialog(int templateId, CWnd* parent = nullptr);
    ~CDialog() override;

    // Runs the dialog modally from its template in the interface language; returns the value
    // passed to EndDialog (IDOK, IDCANCEL...), or -1 without showing anything when the template
    // cannot be had.
    virtual int DoModal();
    virtual bool OnInitDialog();
    virtual void OnOK();
    virtual void OnCancel();
    void EndDialog(int result);

    int GetTemplateId() const { return m_nIDTemplate; }
    CWnd* GetParentWnd() const { return m_pParentWnd; }

protected:
    int m_nIDTemplate;
    CWnd* m_pParentWnd;
    int m_nModalResult = -1;
};
