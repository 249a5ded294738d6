// The "Image Preview" dialog: the file name below the pane it is given, the pane created over
// the hidden placeholder and zoomed by the two buttons.
#include "preview/PreviewDlg.h"

#include "preview/PreviewPane.h"

namespace {
constexpr int IDD_PREVIEW = 133;
constexpr int IDC_FILE_NAME = 1037;
constexpr int IDC_PANE_PLACEHOLDER = 1040;
constexpr int IDC_ZOOM_IN = 1042;
constexpr int IDC_ZOOM_OUT = 1043;
constexpr unsigned kPaneChildId = 9999;
} // namespace

CPreviewDlg::CPreviewDlg(CPreviewPane& pane, CWnd* parent) : CDialog(IDD_PREVIEW, parent), m_pane(pane) {}

CPreviewDlg::~CPreviewDlg() = default;

int CPreviewDlg::DoModal()
{
    return LocalizedDoModal();
}

const CMessageMap* CPreviewDlg::GetMessageMap() const
{
    static const TMessageMap<CPreviewDlg> map = TMessageMap<CPreviewDlg>(CDialog::GetMessageMap())
                                                    .BnClicked(IDC_ZOOM_IN, &CPreviewDlg::OnBnClickedZoomIn)
                                                    .BnClicked(IDC_ZOOM_OUT, &CPreviewDlg::OnBnClickedZoomOut);
    return &map;
}

void CPreviewDlg::DoDataExchange(CDataExchange* pDX)
{
    CDialog::DoDataExchange(pDX);
    DDX_Text(pDX, IDC_FILE_NAME, m_strFileName);
}

bool CPreviewDlg::OnInitDialog()
{
    CDialog::OnInitDialog();

    // The pane covers the hidden placeholder exactly.
    CRect rc;
    if (CWnd* placeholder = GetDlgItem(IDC_PANE_PLACEHOLDER)) {
        placeholder->GetWindowRect(&rc);
        ScreenToClient(&rc);
    }
    m_pane.Create("PREVIEW_PANE", nullptr, WS_CHILD | WS_VISIBLE, rc, this, kPaneChildId);
    // Whatever the name: the pane reports an empty or unreadable one itself.
    m_pane.LoadFile(m_strFileName);
    return true;
}

void CPreviewDlg::OnBnClickedZoomIn()
{
    m_pane.ZoomIn();
}

void CPreviewDlg::OnBnClickedZoomOut()
{
    m_pane.ZoomOut();
}
