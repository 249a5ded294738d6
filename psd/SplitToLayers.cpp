// "Split to layers...": cuts the source into depth layers, each with its transparency and a
// user mask of its depths, and writes them as one layered PSD document. The layers are built
// one after another on the calling thread, dispatching no message but the windows' paints between
// layers; only the band split, the boundary marking and the fillers run in parallel inside.
#include "psd/SplitToLayers.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <new>
#include <optional>

#include "common/Bitmap.h"
#include "common/OutputFiles.h"
#include "common/Paths.h"
#include "common/PixelAccess.h"
#include "common/Texts.h"
#include "common/WorkArea.h"
#include "filters/GapFillers.h"
#include "platform/FileDialogs.h"
#include "platform/Platform.h"
#include "psd/LayerPacking.h"
#include "psd/LayersNumberDlg.h"
#include "psd/PsdWriter.h"
#include "ui/VoxtrelDlg.h"

int MaxLayerCount(double parallaxPixels, int depthMin, int depthMax)
{
    const int levels = depthMax - depthMin;
    // Compared as doubles: a huge parallax must not overflow on its way to an int.
    const double wholePixels = std::ceil(std::fabs(parallaxPixels));
    const int limit = wholePixels < levels ? static_cast<int>(wholePixels) : levels;
    return limit + 1;
}

std::vector<int> MakeLayerThresholds(int depthMin, int depthMax, int layers)
{
    std::vector<int> thresholds;
    if (layers < 0)
        return thresholds;
    if (layers == 0)
        return {depthMin};
    const double levels = static_cast<double>(depthMax) - depthMin + 1.0;
    thresholds.reserve(static_cast<size_t>(layers) + 1);
    for (int i = 0; i <= layers; ++i)
        thresholds.push_back(depthMin + RoundToInt(levels * i / layers));
    return thresholds;
}

namespace {

// Owns the layer records of one document until the writer has had them.
class CLayerRecords
{
public:
    explicit CLayerRecords(int count) : m_nCount(count), m_pRecords(count > 0 ? new LayerRecord[count] : nullptr) {}
    ~CLayerRecords()
    {
        if (m_pRecords)
            FreeLayerRecords(&m_pRecords, m_nCount);
    }
    CLayerRecords(const CLayerRecords&) = delete;
    CLayerRecords& operator=(const CLayerRecords&) = delete;
    LayerRecord* Get() const { return m_pRecords; }
    LayerRecord& operator[](int i) const { return m_pRecords[i]; }

private:
    int m_nCount;
    LayerRecord* m_pRecords;
};

struct OutOfImageMemory
{
};

// A bitmap the layers need: running out of memory ends the whole command.
BitmapPtr Require(FIBITMAP* bitmap)
{
    if (!bitmap)
        throw OutOfImageMemory();
    return BitmapPtr(bitmap);
}

} // namespace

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
            dlg.m_bBusy = FALSE;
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

    int colourKind = LAYER_RGB;
    if (g_nImageColourType == FIC_CMYK)
        colourKind = LAYER_CMYK;
    if (m_nImageBpp == 8)
        colourKind = LAYER_GREY;
    // Stored in pixels per metre for the TIFF results; the document wants pixels per inch.
    const int resolution = RoundToInt(m_dResolution * 0.0254);

    // What the status line shows at the end when the document was not written.
    std::string failure;
    try {
        BitmapPtr bandMask = Require(FreeImage_Allocate(w, h, 8));
        BitmapPtr secondMask = Require(FreeImage_Allocate(w, h, 8));
        // In-painting takes its patches from an image of the layer's size: the source itself
        // unless the depth map is smaller.
        BitmapPtr croppedSource;
        FIBITMAP* patchSource = m_pSourceBitmap;
        if (m_bFillGaps && m_nGapFillMethod == GAPFILL_INPAINTING && layers > 0 &&
            (static_cast<int>(FreeImage_GetWidth(m_pSourceBitmap)) != w ||
             static_cast<int>(FreeImage_GetHeight(m_pSourceBitmap)) != h)) {
            croppedSource = Require(CopyWorkArea(m_pSourceBitmap, w, h));
            patchSource = croppedSource.get();
        }
        CLayerRecords records(layers);

        m_progress.SetRange32(0, std::max(layers, 1));
        m_progress.SetStep(1);
        for (int k = 1; k <= layers; ++k) {
            m_stStatus.SetWindowText(FormatNumber(LoadLocalizedString(IDS_LAYER), k));
            // The window shows the count and the progress (and no longer the closed save dialog);
            // it takes no input until the document is written.
            PaintWindows();
            // The picture's working area: the depth map covers it from scan line 0.
            BitmapPtr layerImage = Require(CopyWorkArea(m_pSourceBitmap, w, h));
            BitmapPtr bandDepth = Require(FreeImage_Allocate(w, h, 8));

            int xMin = w - 1, xMax = 0, yMin = h - 1, yMax = 0;
            SplitByDepthRange(bandMask.get(), secondMask.get(), bandDepth.get(), g_pDepthMap, w, h, thresholds[k - 1],
                              thresholds[k], g_nDepthChannels);
            // Half the span of the view sequence: how far a nearer object moves over the band
            // in the outermost view. Without any shift recorded yet nothing moves.
            m_dShift = m_aViewShifts.empty() ? 0.0 : -m_aViewShifts[0];
            const int markingShift = std::abs(static_cast<int>(m_dShift));
            MarkLayerBoundaries(bandMask.get(), secondMask.get(), g_pDepthMap, w, h, g_nDepthChannels, xMin, xMax, yMin,
                                yMax, markingShift);

            if (m_bFillGaps) {
                switch (m_nGapFillMethod) {
                case GAPFILL_COPY_PIXELS:
                    FillGapsCopy(xMin, xMax, yMin, yMax, w, h, g_nImageChannels, layerImage.get(), bandMask.get());
                    break;
                case GAPFILL_BLURRING:
                    FillGapsBlur(xMin, xMax, yMin, yMax, w, h, g_nImageChannels, layerImage.get(), bandMask.get());
                    break;
                case GAPFILL_MIRROR_PIXELS:
                    FillGapsMirror(xMin, xMax, yMin, yMax, w, h, g_nImageChannels, layerImage.get(), bandMask.get());
                    break;
                case GAPFILL_INPAINTING:
                    InpaintGaps(32, 16, xMin, xMax, yMin, yMax, w, h, layerImage.get(), patchSource, bandMask.get(),
                                false);
                    break;
                default:
                    break;
                }
                FillGapsBlur(xMin, xMax, yMin, yMax, w, h, 1, bandDepth.get(), secondMask.get());
            }

            LayerRecord& record = records[k - 1];
            record.rcCanvas = {0, 0, w, h};
            record.rcLayer = {0, 0, w, h};
            record.rcMask = {0, 0, w, h};
            record.nColourKind = colourKind;
            record.nResolution = resolution;
            PackLayerDibs(layerImage.get(), bandMask.get(), &record.pImageDib, &record.pTransparencyDib);
            PackMaskDib(bandDepth.get(), &record.pMaskDib);
            record.bTarget = 0;
            record.bHidden = 0;
            record.bHasTransparency = 1;
            record.nOpacity = 255;
            std::snprintf(record.szName, sizeof record.szName, "Layer %d", k);
            m_progress.StepIt();
        }
        m_progress.SetPos(0);

        if (!WriteLayeredPsd(outputPath.c_str(), records.Get(), layers)) {
            ShowLocalizedMessage(IDS_CANNOT_WRITE_FILE, outputPath);
            failure = FormatText(LoadLocalizedString(IDS_CANNOT_WRITE_FILE), outputPath);
        }
    } catch (const OutOfImageMemory&) {
        ShowLocalizedMessage(IDS_OUT_OF_MEMORY);
        failure = LoadLocalizedString(IDS_OUT_OF_MEMORY);
    } catch (const std::bad_alloc&) {
        ShowLocalizedMessage(IDS_OUT_OF_MEMORY);
        failure = LoadLocalizedString(IDS_OUT_OF_MEMORY);
    }

    m_pSourceBitmap = nullptr;
    source.reset();
    m_stStatus.SetWindowText(failure.empty() ? LoadLocalizedString(IDS_DONE) : failure);
}
