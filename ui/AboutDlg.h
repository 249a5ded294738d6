// The About box: program name and version, the credit line with the team's link and the
// home-page link, each opened with the program that the desktop associates with its target.
#pragma once
#include <string>

#include "platform/Dialog.h"

class CAboutDlg : public CDialog
{
public:
    explicit CAboutDlg(CWnd* parent = nullptr);
    ~CAboutDlg() override;

    // IDOK or IDCANCEL, or -1 when the template is missing in the interface language.
    int DoModal() override;

    CLinkCtrl m_linkHomePage;            // link 1016
    std::string m_strHomePageTarget;     // opened by link 1016; empty until OnInitDialog
    std::string m_strFirstAuthorTarget;  // opened by link 1014
    std::string m_strSecondAuthorTarget; // opened by link 1015 (hidden in the template)

protected:
    const CMessageMap* GetMessageMap() const override;
    void DoDataExchange(CDataExchange* pDX) override;
    bool OnInitDialog() override;
    // A target that cannot be opened is not reported; the dialog stays open.
    void OnNMClickFirstAuthorLink(NMHDR* pNMHDR, LRESULT* pResult);
    void OnNMClickSecondAuthorLink(NMHDR* pNMHDR, LRESULT* pResult);
    void OnNMClickHomePageLink(NMHDR* pNMHDR, LRESULT* pResult);
};
