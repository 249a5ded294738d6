#include "ui/AboutDlg.h"

#include "common/Paths.h"
#include "ui/VoxtrelDlg.h"

// The link targets are settings of the build (cmake -DVOXTREL_HOME_PAGE=... and so on). Without
// one, the home-page link opens the help page beside the program in the interface language (the
// page "Help" opens), and both team links the team's address.
#ifndef VOXTREL_FIRST_AUTHOR_MAIL
#define VOXTREL_FIRST_AUTHOR_MAIL "mailto:team@voxtrel.example.org"
#endif
#ifndef VOXTREL_SECOND_AUTHOR_MAIL
#define VOXTREL_SECOND_AUTHOR_MAIL "mailto:team@voxtrel.example.org"
#endif

namespace {
constexpr int IDD_ABOUTBOX = 100;
constexpr int IDC_FIRST_AUTHOR_LINK = 1014;
constexpr int IDC_SECOND_AUTHOR_LINK = 1015;
constexpr int IDC_HOME_PAGE_LINK = 1016;
} // namespace

CAboutDlg::CAboutDlg(CWnd* parent) : CDialog(IDD_ABOUTBOX, parent) {}

CAboutDlg::~CAboutDlg() = default;

int CAboutDlg::DoModal()
{
    return LocalizedDoModal();
}

const CMessageMap* CAboutDlg::GetMessageMap() const
{
    static const TMessageMap<CAboutDlg> map =
        TMessageMap<CAboutDlg>(CDialog::GetMessageMap())
            .NmClick(IDC_FIRST_AUTHOR_LINK, &CAboutDlg::OnNMClickFirstAuthorLink)
            .NmClick(IDC_SECOND_AUTHOR_LINK, &CAboutDlg::OnNMClickSecondAuthorLink)
            .NmClick(IDC_HOME_PAGE_LINK, &CAboutDlg::OnNMClickHomePageLink);
    return &map;
}

void CAboutDlg::DoDataExchange(CDataExchange* pDX)
{
    CDialog::DoDataExchange(pDX);
    DDX_Control(pDX, IDC_HOME_PAGE_LINK, m_linkHomePage);
}

bool CAboutDlg::OnInitDialog()
{
    CDialog::OnInitDialog();
#ifdef VOXTREL_HOME_PAGE
    m_strHomePageTarget = VOXTREL_HOME_PAGE;
#else
    m_strHomePageTarget = CVoxtrelDlg::HelpPagePath();
#endif
    m_strFirstAuthorTarget = VOXTREL_FIRST_AUTHOR_MAIL;
    m_strSecondAuthorTarget = VOXTREL_SECOND_AUTHOR_MAIL;
    SetWindowText("About Voxtrel");
    return true;
}

void CAboutDlg::OnNMClickFirstAuthorLink(NMHDR*, LRESULT* pResult)
{
    *pResult = 0;
    OpenWithShell(m_strFirstAuthorTarget);
}

void CAboutDlg::OnNMClickSecondAuthorLink(NMHDR*, LRESULT* pResult)
{
    *pResult = 0;
    OpenWithShell(m_strSecondAuthorTarget);
}

void CAboutDlg::OnNMClickHomePageLink(NMHDR*, LRESULT* pResult)
{
    *pResult = 0;
    OpenWithShell(m_strHomePageTarget);
}
