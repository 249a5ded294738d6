// The "Image Preview" dialog: one image file in the shared preview pane, its path below it and
// two buttons that zoom the pane.
#pragma once
#include <string>

#include "platform/Dialog.h"

class CPreviewDlg : public CDialog
{
public:
    explicit CPreviewDlg(CWnd* parent = nullptr);
    ~CPreviewDlg() override;

    int DoModal() override;

    std::string m_strFileName; // the file shown; exchanged with static 1037

protected:
    const CMessageMap* GetMessageMap() const override;
    void DoDataExchange(CDataExchange* pDX) override;
    bool OnInitDialog() override;
    void OnBnClickedZoomIn();
    void OnBnClickedZoomOut();
};
