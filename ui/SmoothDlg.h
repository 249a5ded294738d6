// The "Segmentation Smoothing" dialog: makes the outline image of the photograph, smooths the
// current depth map inside those outlines in passes, and can make the smoothed map the current
// one. Every step works on files named after the depth map it smooths (g_strDepthPath); the
// tools are the main dialog's, reached through g_pMainDlg, which must be set while the dialog
// runs. The dialog writes over no file it did not write itself in this run unless the user
// agrees, and deletes no other.
#pragma once
#include <string>
#include <vector>

#include "common/OutputFiles.h"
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

    // The files this run wrote, each as its latest write left it: the temporary Laplacian,
    // gradient and outline images, which "Close" may delete, and the smoothed depth maps.
    std::vector<WrittenFile> m_aTemporaries;
    std::vector<WrittenFile> m_aResults;

protected:
    const CMessageMap* GetMessageMap() const override;
    void DoDataExchange(CDataExchange* pDX) override;
    bool OnInitDialog() override;
    // "Close": deletes the temporary files this run wrote, those still as written, when the main
    // dialog's "Delete temporary files" is on, then ends the dialog.
    void OnOK() override;
    void OnHScroll(unsigned nSBCode, unsigned nPos, CWnd* pScrollBar) override;
    // Each step stops at its first failure (one message) and ends with "Done" when it succeeded.
    void OnBnClickedCreateOutline();
    void OnBnClickedSmoothDepthMap();
    void OnBnClickedOpenSmoothedDepthMap();

private:
    // Whether path still holds a file this run wrote there.
    bool Wrote(const std::string& path) const;
    // Notes the file just written at path in files, in place of an earlier record of that name.
    static void Remember(std::vector<WrittenFile>& files, const std::string& path);
    // The name a temporary file of the given name is written under: the "2" rule of the results
    // keeps it off the inputs and off every existing file this run did not write.
    std::string TemporaryName(const std::string& name, const std::vector<std::string>& inputs) const;

    // The outline file m_strOutlinePath is, and the name it stands for (depth base + "-outline."
    // + extension), which may differ when that name was taken.
    std::string m_strOutlineFor;
    // The smoothed depth map this run wrote last and the name it stands for (depth base + "New."
    // + extension); "Open depth map" opens it, then forgets it.
    std::string m_strSmoothedPath;
    std::string m_strSmoothedFor;
};
