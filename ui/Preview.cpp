// The process-wide preview panes and the main dialog's preview of a file: the modal preview
// dialog on the shared pane.
#include "ui/Preview.h"

#include "preview/PreviewDlg.h"
#include "ui/VoxtrelDlg.h"

CPreviewPane g_paneImage;
CPreviewPane g_paneDepth;
CPreviewPane g_panePreview;

void CVoxtrelDlg::ShowImagePreview(const std::string& path)
{
    // No parent: the platform makes the main window, if there is one, the owner.
    CPreviewDlg dlg(g_panePreview);
    dlg.m_strFileName = path;
    dlg.DoModal();
}
