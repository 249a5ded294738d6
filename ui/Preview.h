// The three process-wide preview panes: the main dialog's image and depth-map thumbnails and
// the pane that every preview dialog shows its file in. Their windows exist while the main
// dialog (the thumbnails) or a preview dialog is open.
#pragma once
#include "preview/PreviewPane.h"

extern CPreviewPane g_paneImage;   // the main dialog's image thumbnail
extern CPreviewPane g_paneDepth;   // the main dialog's depth-map thumbnail
extern CPreviewPane g_panePreview; // the preview dialog's pane
