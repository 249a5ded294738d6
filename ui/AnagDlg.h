// The "Anaglyph" dialog: picks the kind of red-cyan anaglyph and writes one with every "Save",
// through the main dialog (g_pMainDlg, which must be set while the dialog runs). It stays open
// until "Close", so several results can be made in a row.
#pragma once
#include "platform/Dialog.h"

class CAnagDlg : public CDialog
{
public:
    explicit CAnagDlg(CWnd* parent = nullptr);
    ~CAnagDlg() override;

    // IDCANCEL ("Close", Esc, close box), or -1 when the template is missing in the interface
    // language.
    int DoModal() override;

    // The checked radio as an AnaglyphKind (0 grey, 1 half-colour, 2 colour); the caller seeds
    // it before DoModal so the current kind shows checked.
    int m_nKind = -1;

protected:
    const CMessageMap* GetMessageMap() const override;
    void DoDataExchange(CDataExchange* pDX) override;
    bool OnInitDialog() override;
    // "Save": stores the kind for the whole program and generates the anaglyph; the dialog
    // stays open.
    void OnOK() override;
    void OnBnClickedOk();
};
