/*
 * The ChromaDepth dialog's own steps. OnInitDialog sets the slider to 0..255, places it at the top
 * and shows that number. Every horizontal scroll copies the slider's position into m_nFront and
 * the value label. Each "Save" hands m_nFront to the program-wide front colour and asks the main
 * dialog to generate, without closing.
 */
#include "ui/CromaDepthDlg.h"

#include "common/Conversions.h"
#include "ui/VoxtrelDlg.h"

namespace {
constexpr int IDD_CHROMADEPTH = 137;
constexpr int IDC_FRONT_VALUE = 1048;
constexpr int IDC_FRONT_SLIDER = 1049;
constexpr int IDC_FRONT_PROGRESS = 1050;

// The slider's upper end and also where it starts. The label, the slider and m_nFront all begin at
// this same value.
constexpr int kFrontMax = 255;
} // namespace

CCromaDepthDlg::CCromaDepthDlg(CWnd* parent) : CDialog(IDD_CHROMADEPTH, parent) {}

CCromaDepthDlg::~CCromaDepthDlg() = default;

int CCromaDepthDlg::DoModal()
{
    return LocalizedDoModal();
}

const CMessageMap* CCromaDepthDlg::GetMessageMap() const
{
    static const TMessageMap<CCromaDepthDlg> map =
        TMessageMap<CCromaDepthDlg>(CDialog::GetMessageMap()).HScroll(&CCromaDepthDlg::OnHScroll);
    return &map;
}

void CCromaDepthDlg::DoDataExchange(CDataExchange* pDX)
{
    CDialog::DoDataExchange(pDX);
    DDX_Control(pDX, IDC_FRONT_SLIDER, m_sliderFront);
    DDX_Control(pDX, IDC_FRONT_PROGRESS, m_progressFront);
}

bool CCromaDepthDlg::OnInitDialog()
{
    CDialog::OnInitDialog();
    // Always starts at the far end, whatever the last run chose.
    SetDlgItemText(IDC_FRONT_VALUE, IntToString(kFrontMax));
    m_sliderFront.SetRange(0, kFrontMax, true);
    m_sliderFront.SetPos(kFrontMax);
    m_nFront = kFrontMax;
    return true;
}

// Every horizontal scroll in the dialog comes here through the message map. The position is read
// from the slider itself rather than from nPos.
void CCromaDepthDlg::OnHScroll(unsigned nSBCode, unsigned nPos, CWnd* pScrollBar)
{
    m_nFront = m_sliderFront.GetPos();
    SetDlgItemText(IDC_FRONT_VALUE, IntToString(m_nFront));
    CDialog::OnHScroll(nSBCode, nPos, pScrollBar);
}

void CCromaDepthDlg::OnOK()
{
    // Stored before Generate runs, so the output made by this Save belongs with the slider's
    // current value.
    g_nChromaFrontColour = m_nFront;
    g_pMainDlg->Generate(OUTPUT_CHROMADEPTH);
    // No CDialog::OnOK: the dialog stays open for the next result.
}
