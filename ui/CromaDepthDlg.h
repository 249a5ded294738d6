// The "ChromaDepth" dialog: picks the front colour (the hue of the nearest depth) with a slider
// and writes a ChromaDepth image with every "Save", through the main dialog (g_pMainDlg, which
// must be set while the dialog runs). It opens at 255 every time and stays open until "Close".
#pragma once
#include "platform/Dialog.h"

class CCromaDepthDlg : public CDialog
{
public:
    explicit CCromaDepthDlg(CWnd* parent = nullptr);
    ~CCromaDepthDlg() override;

    // IDCANCEL ("Close", Esc, close box), or -1 when the template is missing in the interface
    // language.
    int DoModal() override;

    int m_nFront = 0;              // the front colour, 0 to 255, follows the slider
    CSliderCtrl m_sliderFront;     // 1049
    CProgressCtrl m_progressFront; // 1050, hidden and never driven

protected:
    const CMessageMap* GetMessageMap() const override;
    void DoDataExchange(CDataExchange* pDX) override;
    bool OnInitDialog() override;
    // "Save": stores the front colour for the whole program and generates the ChromaDepth
    // image; the dialog stays open.
    void OnOK() override;
    void OnHScroll(unsigned nSBCode, unsigned nPos, CWnd* pScrollBar) override;
};
