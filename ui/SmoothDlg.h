// The "Segmentation Smoothing" dialog: makes the outline image of the photograph, smooths the
// current depth map inside those outlines in passes, and can make the smoothed map the current
// one. Every step works on files named after the depth map (g_strDepthBase); the tools are the
// main dialog's, reached through g_pMainDlg, which must be set while the dialog runs.
#pragma once
#include <string>

#include "platform/Dialog.h"
#include "ui/MiEdit.h"

class CSmoothDlg : public CDialog
{
public:
    explicit CSmoothDlg(CWnd* parent = nullptr);
    ~CSmoothDlg() override;

    // IDOK ("Close") or IDCANCEL (Esc, close box), or -1 when the template is missing in the
    // interface language.
    int DoModal() override;

    int m_nSmoothingDegree = 0;   // passes, read from edit 1030 at each "Smooth depth map"
    std::string m_strOutlinePath; // built at each "Create outline image" and "Smooth depth map"
    int m_nOutlineLevel = 0;      // read from edit 1026 at each "Create outline image"

    CMiEdit m_editDegree;      // 1030
    CEdit m_editLevel;         // 1026, shows the slider's position
    CSliderCtrl m_sliderLevel; // 1028, 0 to 256

protected:
    const CMessageMap* GetMessageMap() const override;
    void DoDataExchange(CDataExchange* pDX) override;
    bool OnInitDialog() override;
    // "Close": deletes the temporary gradient and outline files when the main dialog's
    // "Delete temporary files" is on, then ends the dialog.
    void OnOK() override;
    void OnHScroll(unsigned nSBCode, unsigned nPos, CWnd* pScrollBar) override;
    void OnBnClickedCreateOutline();
    void OnBnClickedSmoothDepthMap();
    void OnBnClickedOpenSmoothedDepthMap();
};
