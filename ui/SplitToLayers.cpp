// The main dialog's "Split to layers..." command: the layer count, the checks, the output file
// and the source, then the layers cut and written by the layer split (psd/SplitToLayers.h) with
// the dialog's depth-band members; it leaves behind what the command leaves in the dialog.
#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "common/Bitmap.h"
#include "common/OutputFiles.h"
#include "common/Paths.h"
#include "common/PixelAccess.h"
#include "common/Texts.h"
#include "platform/FileDialogs.h"
#include "platform/Platform.h"
#include "psd/LayersNumberDlg.h"
#include "psd/SplitToLayers.h"
#include "ui/DialogProgress.h"
#include "ui/VoxtrelDlg.h"

void CVoxtrelDlg::OnBnClickedSplitToLayers()
{
    CLayersNumber dlg;
    dlg.m_nLayers = g_nLayerCount;
    if (dlg.DoModal() != IDOK)
        return;
    // Kept even when a check below refuses: the next dialog offers what was typed.
    g_nLayerCount = dlg.m_nLayers;

    if (m_bBatchImages) {
        ShowLocalizedMessage(IDS_NO_BATCH);
        return;
    }
    if (m_bBusy) {
        MessageBeep();
        return;
    }
    if (!PrepareViewParameters())
        return;
    if (m_nDepthMax < m_nDepthMin) {
        // No depth value of the map could be read: there is nothing to cut by.
        ShowLocalizedMessage(IDS_CANNOT_LOAD_DEPTHMAP);
        return;
    }

    // m_dShift now holds the total parallax in pixels.
    g_nLayerCount = std::min(g_nLayerCount, MaxLayerCount(m_dShift, m_nDepthMin, m_nDepthMax));
    const int layers = g_nLayerCount;
    if (layers < 0)
        return;
    const std::vector<int> thresholds = MakeLayerThresholds(m_nDepthMin, m_nDepthMax, layers);

    std::string filter = LoadLocalizedString(IDS_SAVE_FILTER);
    PrepareFileFilter(filter);
    const std::optional<std::string> chosen =
        RunFileDialog(this, true, LoadLocalizedString(IDS_SAVE_IMAGE), filter, std::string(),
                      OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT | OFN_EXPLORER | OFN_PATHMUSTEXIST, "output");
    if (!chosen || chosen->empty())
        return;

    // Whatever extension was typed or chosen, the document is a .psd in the chosen folder, never
    // written over the picture or the depth map; the save dialog asked about the name typed, so
    // a document replaced under another name is asked about here.
    const std::string outputPath = ResultFileName(GetFileDirectory(*chosen) + GetFileBaseName(*chosen) + ".psd");
    if (!ConfirmReplacing({outputPath}, *chosen))
        return;
    m_bBusy = TRUE;
    // However the run ends: not busy, and the progress bar empty, with a range that the bar
    // shows as one (0..0 would turn it into a busy indicator).
    struct RunEnd
    {
        CVoxtrelDlg& dlg;
        int layers;
        ~RunEnd()
        {
            dlg.m_progress.SetRange32(0, std::max(layers, 1));
            dlg.m_progress.SetPos(0);
            dlg.m_pSourceBitmap = nullptr;
            dlg.EndBusy();
        }
    } runEnd{*this, layers};

    BitmapPtr source = LoadBuilderSource(g_strImagePath);
    if (!source) {
        // The loader has told the user; nothing is made from a missing picture, and the run
        // does not claim to be done.
        m_stStatus.SetWindowText(LoadLocalizedString(IDS_CANNOT_LOAD_BITMAP));
        return;
    }
    m_pSourceBitmap = source.get();

    const int w = static_cast<int>(std::min(FreeImage_GetWidth(m_pSourceBitmap), FreeImage_GetWidth(g_pDepthMap)));
    const int h = static_cast<int>(std::min(FreeImage_GetHeight(m_pSourceBitmap), FreeImage_GetHeight(g_pDepthMap)));
    m_nWorkWidth = w;
    m_nWorkHeight = h;

    // Half the span of the view sequence: how far a nearer object moves over the band in the
    // outermost view. Without any shift recorded yet nothing moves.
    const double markingShift = m_aViewShifts.empty() ? 0.0 : -m_aViewShifts[0];

    LayerSplitInputs in;
    in.source = m_pSourceBitmap;
    in.imageBpp = m_nImageBpp;
    in.imageChannels = g_nImageChannels;
    in.colourType = g_nImageColourType;
    in.depthMap = g_pDepthMap;
    in.depthChannels = g_nDepthChannels;
    in.width = w;
    in.height = h;
    in.thresholds = thresholds;
    in.markingShift = std::abs(static_cast<int>(markingShift));
    in.fillGaps = m_bFillGaps != FALSE;
    in.gapFillMethod = m_nGapFillMethod;
    // Stored in pixels per metre for the TIFF results; the document wants pixels per inch.
    in.resolution = RoundToInt(m_dResolution * 0.0254);
    in.outputPath = outputPath;
    in.splitBand = [this](FIBITMAP* mask, FIBITMAP* secondMask, FIBITMAP* bandDepth, FIBITMAP* depthMap, int width,
                          int height, int low, int high, int depthChannels) {
        SplitByDepthRange(mask, secondMask, bandDepth, depthMap, width, height, low, high, depthChannels);
    };
    in.markBand = [this](FIBITMAP* mask, FIBITMAP* secondMask, FIBITMAP* depthMap, int width, int height,
                         int depthChannels, int& xMin, int& xMax, int& yMin, int& yMax, int shift) {
        MarkLayerBoundaries(mask, secondMask, depthMap, width, height, depthChannels, xMin, xMax, yMin, yMax, shift);
    };
    // The window is painted between layers and takes no input until the document is written.
    CDialogProgress report(*this, CDialogProgress::Between::PaintOnly);
    const LayerSplitResult result = WriteDepthLayers(in, report);
    if (result.layersMarked > 0)
        m_dShift = markingShift;

    m_pSourceBitmap = nullptr;
    source.reset();
    switch (result.outcome) {
    case LayerSplitOutcome::Written:
        m_stStatus.SetWindowText(LoadLocalizedString(IDS_DONE));
        break;
    case LayerSplitOutcome::WriteFailed:
        m_stStatus.SetWindowText(FormatText(LoadLocalizedString(IDS_CANNOT_WRITE_FILE), outputPath));
        break;
    case LayerSplitOutcome::OutOfMemory:
        m_stStatus.SetWindowText(LoadLocalizedString(IDS_OUT_OF_MEMORY));
        break;
    }
}
