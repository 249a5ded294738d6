// "Split to layers...": cuts the source into depth layers, each with its transparency and a
// user mask of its depths, and writes them as one layered PSD document. The layers are built
// one after another on the calling thread; only the band split, the boundary marking and the
// fillers run in parallel inside.
#include "psd/SplitToLayers.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <new>

#include "common/Bitmap.h"
#include "common/PixelAccess.h"
#include "common/Progress.h"
#include "common/Texts.h"
#include "common/Vocabulary.h"
#include "common/WorkArea.h"
#include "filters/GapFillers.h"
#include "psd/LayerPacking.h"
#include "psd/PsdWriter.h"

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

LayerSplitResult WriteDepthLayers(const LayerSplitInputs& in, CProgressReport& report)
{
    const int w = in.width;
    const int h = in.height;
    const int layers = in.thresholds.empty() ? 0 : static_cast<int>(in.thresholds.size()) - 1;
    const std::vector<int>& thresholds = in.thresholds;
    int colourKind = LAYER_RGB;
    if (in.colourType == FIC_CMYK)
        colourKind = LAYER_CMYK;
    if (in.imageBpp == 8)
        colourKind = LAYER_GREY;

    LayerSplitResult result;
    try {
        BitmapPtr bandMask = Require(FreeImage_Allocate(w, h, 8));
        BitmapPtr secondMask = Require(FreeImage_Allocate(w, h, 8));
        // In-painting takes its patches from an image of the layer's size: the source itself
        // unless the depth map is smaller.
        BitmapPtr croppedSource;
        FIBITMAP* patchSource = in.source;
        if (in.fillGaps && in.gapFillMethod == GAPFILL_INPAINTING && layers > 0 &&
            (static_cast<int>(FreeImage_GetWidth(in.source)) != w ||
             static_cast<int>(FreeImage_GetHeight(in.source)) != h)) {
            croppedSource = Require(CopyWorkArea(in.source, w, h));
            patchSource = croppedSource.get();
        }
        CLayerRecords records(layers);

        report.SetRange(0, std::max(layers, 1));
        const int channels = in.imageChannels;
        for (int k = 1; k <= layers; ++k) {
            report.SetStatus(FormatNumber(LoadLocalizedString(IDS_LAYER), k));
            // The window shows the count and the progress (and no longer the closed save dialog).
            report.KeepAlive();
            // The picture's working area: the depth map covers it from scan line 0.
            BitmapPtr layerImage = Require(CopyWorkArea(in.source, w, h));
            BitmapPtr bandDepth = Require(FreeImage_Allocate(w, h, 8));

            int xMin = w - 1, xMax = 0, yMin = h - 1, yMax = 0;
            in.splitBand(bandMask.get(), secondMask.get(), bandDepth.get(), in.depthMap, w, h, thresholds[k - 1],
                         thresholds[k], in.depthChannels);
            result.layersMarked = k;
            in.markBand(bandMask.get(), secondMask.get(), in.depthMap, w, h, in.depthChannels, xMin, xMax, yMin, yMax,
                        in.markingShift);

            if (in.fillGaps) {
                switch (in.gapFillMethod) {
                case GAPFILL_COPY_PIXELS:
                    FillGapsCopy(xMin, xMax, yMin, yMax, w, h, channels, layerImage.get(), bandMask.get());
                    break;
                case GAPFILL_BLURRING:
                    FillGapsBlur(xMin, xMax, yMin, yMax, w, h, channels, layerImage.get(), bandMask.get());
                    break;
                case GAPFILL_MIRROR_PIXELS:
                    FillGapsMirror(xMin, xMax, yMin, yMax, w, h, channels, layerImage.get(), bandMask.get());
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
            record.nResolution = in.resolution;
            PackLayerDibs(layerImage.get(), bandMask.get(), &record.pImageDib, &record.pTransparencyDib, in.colourType);
            PackMaskDib(bandDepth.get(), &record.pMaskDib);
            record.bTarget = 0;
            record.bHidden = 0;
            record.bHasTransparency = 1;
            record.nOpacity = 255;
            std::snprintf(record.szName, sizeof record.szName, "Layer %d", k);
            report.StepIt();
        }
        report.SetPos(0);

        if (!WriteLayeredPsd(in.outputPath.c_str(), records.Get(), layers)) {
            report.Message(IDS_CANNOT_WRITE_FILE, in.outputPath);
            result.outcome = LayerSplitOutcome::WriteFailed;
        }
    } catch (const OutOfImageMemory&) {
        report.Message(IDS_OUT_OF_MEMORY);
        result.outcome = LayerSplitOutcome::OutOfMemory;
    } catch (const std::bad_alloc&) {
        report.Message(IDS_OUT_OF_MEMORY);
        result.outcome = LayerSplitOutcome::OutOfMemory;
    }
    return result;
}
