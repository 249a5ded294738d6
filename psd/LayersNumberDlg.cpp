/*
 * Binds the layer-count dialog to its template and moves the count between the edit control and
 * m_nLayers; the message map only chains to the base dialog's.
 */
#include "psd/LayersNumberDlg.h"

namespace {
constexpr int IDD_LAYERS_NUMBER = 145;
constexpr int IDC_LAYERS_NUMBER = 1067;
} // namespace

CLayersNumber::CLayersNumber(CWnd* parent) : CDialog(IDD_LAYERS_NUMBER, parent) {}

CLayersNumber::~CLayersNumber() = default;

int CLayersNumber::DoModal()
{
    return LocalizedDoModal();
}

const CMessageMap* CLayersNumber::GetMessageMap() const
{
    static const TMessageMap<CLayersNumber> map(CDialog::GetMessageMap());
    return &map;
}

void CLayersNumber::DoDataExchange(CDataExchange* pDX)
{
    CDialog::DoDataExchange(pDX);
    DDX_Text(pDX, IDC_LAYERS_NUMBER, m_nLayers);
}
