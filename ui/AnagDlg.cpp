#include "ui/AnagDlg.h"

#include "platform/Platform.h"
#include "ui/VoxtrelDlg.h"

namespace {
constexpr int IDD_ANAGLYPH = 143;
constexpr int IDC_GREY_RED_CYAN = 1020; // first of the radio group, in AnaglyphKind order
} // namespace

CAnagDlg::CAnagDlg(CWnd* parent) : CDialog(IDD_ANAGLYPH, parent) {}

CAnagDlg::~CAnagDlg() = default;

int CAnagDlg::DoModal()
{
    return LocalizedDoModal();
}

const CMessageMap* CAnagDlg::GetMessageMap() const
{
    static const TMessageMap<CAnagDlg> map =
        TMessageMap<CAnagDlg>(CDialog::GetMessageMap()).BnClicked(IDOK, &CAnagDlg::OnBnClickedOk);
    return &map;
}

void CAnagDlg::DoDataExchange(CDataExchange* pDX)
{
    CDialog::DoDataExchange(pDX);
    DDX_Radio(pDX, IDC_GREY_RED_CYAN, m_nKind);
}

bool CAnagDlg::OnInitDialog()
{
    // The base initialisation checks the radio of m_nKind.
    CDialog::OnInitDialog();
    return true;
}

void CAnagDlg::OnBnClickedOk()
{
    OnOK();
}

void CAnagDlg::OnOK()
{
    UpdateData(true);
    g_nAnaglyphKind = m_nKind;
    g_pMainDlg->Generate(OUTPUT_ANAGLYPH);
    // No CDialog::OnOK: the dialog stays open for the next result.
}
