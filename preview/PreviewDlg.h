// The "Image Preview" dialog: one image file in a preview pane, its path below it and two
// buttons that zoom the pane. The main dialog opens it on the one pane that every preview
// shares (ShowImagePreview, ui/Preview.cpp).
#pragma once
#include <string>

#include "platform/Dialog.h"

class CPreviewPane;

class CPreviewDlg : public CDialog
{
public:
    // pane: the pane the dialog creates over its placeholder and shows the file in; it outlives
    // the dialog, and closing the dialog empties it again.
    explicit CPreviewDlg(CPreviewPane& pane, CWnd* parent = nullptr);
    ~CPreviewDlg() override;

    int DoModal() override;

    std::string m_strFileName; // the file shown; exchanged with static 1037

protected:
    const CMessageMap* GetMessageMap() const override;
    void DoDataExchange(CDataExchange* pDX) override;
    bool OnInitDialog() override;
    void OnBnClickedZoomIn();
    void OnBnClickedZoomOut();

private:
    CPreviewPane& m_pane;
};
