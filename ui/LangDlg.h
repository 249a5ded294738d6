// The "Switch Language" dialog and the splitting of the language list text. The main dialog's
// system-menu handler (CVoxtrelDlg::OnSysCommand, defined in VoxtrelDlg.cpp) runs it.
#pragma once
#include <string>
#include <vector>

#include "platform/Dialog.h"

// The tokens of text in order: maximal runs of characters that are none of the delimiters'
// characters. Empty when the delimiter string as a whole does not occur in text.
std::vector<std::string> SplitString(const std::string& text, const std::string& delimiters);

class CLangDlg : public CDialog
{
public:
    explicit CLangDlg(CWnd* parent = nullptr);
    ~CLangDlg() override;

    // IDOK or IDCANCEL, or -1 when the template is missing in the interface language.
    int DoModal() override;

    // Index of the chosen language in the list, which is its UiLanguage value; -1 for none.
    // The caller sets it before the run; OK stores the selection here.
    int m_nLanguage = -1;

protected:
    // OK and Cancel keep the default handling: the map adds nothing.
    const CMessageMap* GetMessageMap() const override;
    void DoDataExchange(CDataExchange* pDX) override;
    bool OnInitDialog() override;
};
