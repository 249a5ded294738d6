// The layered multi-view generator: the depth range is cut into bands that are split, extended
// behind nearer objects by a gap filler and warped into every view, farthest band first, so that
// nearer bands paint over farther ones; then the views are closed, numbered and written, or one
// view goes to a stereo composer.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "common/Bitmap.h"
#include "common/Conversions.h"
#include "common/PixelAccess.h"
#include "common/Texts.h"
#include "engine/BandWarp.h"
#include "engine/DepthBands.h"
#include "engine/ResultFiles.h"
#include "engine/WarpKernels.h"
#include "engine/ViewerLauncher.h"
#include "filters/GapFillers.h"
#include "platform/App.h"
#include "platform/Parallel.h"
#include "platform/Platform.h"
#include "common/ImageFiles.h"
#include "common/WorkArea.h"
#include "ui/VoxtrelDlg.h"

namespace {

// Gives m_nViews back its value however the run ends.
class CRestoreViews
{
public:
    explicit CRestoreViews(int& views) : m_rViews(views), m_nSaved(views) {}
    ~CRestoreViews() { m_rViews = m_nSaved; }
    CRestoreViews(const CRestoreViews&) = delete;
    CRestoreViews& operator=(const CRestoreViews&) = delete;

private:
    int& m_rViews;
    int m_nSaved;
};

// Copies rows y0..y1, columns x0..x1 of from into to (two bitmaps of one layout and size), in
// parallel over rows.
void CopyBox(FIBITMAP* from, FIBITMAP* to, int x0, int x1, int y0, int y1)
{
    const CPixelAccess a(from), b(to);
    x0 = std::max(x0, 0);
    y0 = std::max(y0, 0);
    x1 = std::min(x1, static_cast<int>(a.Width()) - 1);
    y1 = std::min(y1, static_cast<int>(a.Height()) - 1);
    if (x0 > x1 || y0 > y1)
        return;
    const unsigned bytes = a.Bpp() / 8;
    ParallelFor(y0, y1 + 1, [&](int y) {
        std::memcpy(b.Line(y) + x0 * bytes, a.Line(y) + x0 * bytes, static_cast<size_t>(x1 - x0 + 1) * bytes);
    });
}

// The file of view number viewNumber (from 1): prefix, the number in at least three digits and
// the extension of the save format.
std::string ViewFileName(const std::string& prefix, int viewNumber, int saveFormat)
{
    char number[16];
    std::snprintf(number, sizeof number, "%.03d", viewNumber);
    return prefix + number + "." + SaveFormatExtension(saveFormat);
}

} // namespace

bool CVoxtrelDlg::BuildLayeredViews(FIBITMAP* source, int mode, std::vector<BitmapPtr>& views)
{
    const int w = m_nWorkWidth;
    const int h = m_nWorkHeight;
    const int sourceWidth = static_cast<int>(FreeImage_GetWidth(source));
    m_dShift = w * m_dParallaxPercent / 100.0;
    const std::vector<int> t = MakeBandThresholds(m_dShift, m_nDepthMin, m_nDepthMax);
    if (t.empty()) {
        // Not one depth value could be read: the map has a layout the program cannot use.
        ShowLocalizedMessage(IDS_CANNOT_LOAD_DEPTHMAP);
        return false;
    }
    const int bands = static_cast<int>(t.size()) - 1;
    // A negative parallax mirrors the views; the bands are extended behind nearer objects as far
    // as for the positive one.
    const int markShift = std::abs(static_cast<int>(sourceWidth * m_dParallaxPercent / 100.0));

    const int n = std::max(m_nViews, 0);

    // Every image of the run is allocated up front, so that an image too large for memory stops
    // the run before any work, with nothing written. The library clears every image it
    // allocates, hundreds of megabytes for a sequence of views: the images are allocated and
    // cleared at once, one per task. The heap keeps freed images for reuse from any thread
    // (platform/Memory.h), so after the first run these allocations touch no fresh page.
    views.clear();
    views.resize(static_cast<size_t>(n));
    std::vector<BitmapPtr> viewMasks(static_cast<size_t>(n));
    BitmapPtr bandImage, sourceArea, bandMask, bandDepth, secondMask;
    // Task i makes image i: the band images, then every view followed by its mask.
    BitmapPtr* const bandImages[] = {&bandImage, &sourceArea, &bandMask, &bandDepth, &secondMask};
    constexpr int kBandImages = 5;
    auto slotOf = [&](int i) -> BitmapPtr& {
        if (i < kBandImages)
            return *bandImages[i];
        const auto v = static_cast<size_t>((i - kBandImages) / 2);
        return (i - kBandImages) % 2 == 0 ? views[v] : viewMasks[v];
    };
    const int bpp = m_nImageBpp;
    std::atomic<bool> failed{false}; // no further image is asked for once one was refused
    ParallelFor(0, kBandImages + 2 * n, [&](int i) {
        if (failed.load(std::memory_order_relaxed))
            return;
        const bool isView = i >= kBandImages && (i - kBandImages) % 2 == 0;
        const bool isViewMask = i >= kBandImages && !isView;
        FIBITMAP* image = i < 2 ? CopyWorkArea(source, w, h) : FreeImage_Allocate(w, h, isView ? bpp : 8);
        slotOf(i).reset(image);
        if (!image) {
            failed.store(true, std::memory_order_relaxed);
            return;
        }
        if (isViewMask)
            for (int y = 0; y < h; ++y)
                std::memset(FreeImage_GetScanLine(image, y), MASK_GAP, static_cast<size_t>(w));
    });
    const bool allocated = !failed.load();
    // Every view carries the source's resolution, as the unshifted one (a copy) does.
    const unsigned ppmX = FreeImage_GetDotsPerMeterX(source);
    const unsigned ppmY = FreeImage_GetDotsPerMeterY(source);
    std::vector<FIBITMAP*> viewBits(static_cast<size_t>(n)), maskBits(static_cast<size_t>(n));
    for (int v = 0; v < n && allocated; ++v) {
        FreeImage_SetDotsPerMeterX(views[static_cast<size_t>(v)].get(), ppmX);
        FreeImage_SetDotsPerMeterY(views[static_cast<size_t>(v)].get(), ppmY);
        viewBits[static_cast<size_t>(v)] = views[static_cast<size_t>(v)].get();
        maskBits[static_cast<size_t>(v)] = viewMasks[static_cast<size_t>(v)].get();
    }
    if (!allocated) {
        views.clear();
        ShowLocalizedMessage(IDS_OUT_OF_MEMORY);
        return false;
    }
    m_progress.SetRange32(0, bands);
    m_progress.SetStep(1);

    const std::string layerText = LoadLocalizedString(IDS_LAYER);
    const std::string viewText = LoadLocalizedString(IDS_CREATING_VIEWPOINT);
    const std::string bandCount = IntToString(bands);
    // The views' shifts are the same for every band.
    std::vector<BandWarpTarget> targets;
    const int zeroShiftView =
        MakeBandWarpTargets(*this, viewBits.data(), maskBits.data(), n, mode, sourceWidth, targets);
    std::vector<BandRowExtent> rowExtents;
    // SplitByDepthRange band after band, rewriting only the rows that change.
    CBandSplitter splitter(g_pDepthMap, w, h, g_nDepthChannels);
    for (int k = 0; k < bands; ++k) {
        PumpOneMessage();
        m_stStatus.SetWindowText(FormatNumber(layerText, k + 1) + " (" + bandCount + ")");

        // The band image equals the source's working area here: the fillers of the previous
        // band changed it only where they are undone below.
        splitter.Split(bandMask.get(), secondMask.get(), bandDepth.get(), t[static_cast<size_t>(k)],
                       t[static_cast<size_t>(k) + 1]);
        int xMin = w - 1, xMax = 0, yMin = h - 1, yMax = 0;
        splitter.MarkBoundaries(markShift, xMin, xMax, yMin, yMax);

        bool colourFilled = false, wholeImageTouched = false;
        if (m_bFillGaps) {
            // The band's depth first, into the marked pixels; then its colour.
            FillGapsBlur(xMin, xMax, yMin, yMax, w, h, 1, bandDepth.get(), secondMask.get());
            switch (m_nGapFillMethod) {
            case GAPFILL_BLURRING:
                FillGapsBlur(xMin, xMax, yMin, yMax, w, h, g_nImageChannels, bandImage.get(), bandMask.get());
                colourFilled = true;
                break;
            case GAPFILL_MIRROR_PIXELS:
                FillGapsMirror(xMin, xMax, yMin, yMax, w, h, g_nImageChannels, bandImage.get(), bandMask.get());
                colourFilled = true;
                break;
            case GAPFILL_INPAINTING:
                InpaintGaps(32, 16, xMin, xMax, yMin, yMax, w, h, bandImage.get(), bandImage.get(), bandMask.get(),
                            true);
                wholeImageTouched = true;
                break;
            default:
                break;
            }
        }

        if (!splitter.BandRows(rowExtents))
            FindBandRowExtents(secondMask.get(), w, h, rowExtents);
        for (int v = 0; v < n; ++v)
            m_stStatus.SetWindowText(FormatNumber(viewText, v + 1));
        // All views of the band in one pass over the rows.
        WarpBand(targets.data(), static_cast<int>(targets.size()),
                 BandImages{bandImage.get(), secondMask.get(), bandDepth.get()}, w, h, g_nImageChannels, &rowExtents);

        // The blurring and mirror fillers write only gap pixels, and the band's gaps all lie in
        // the marked box; in-painting also blends known pixels around its patches.
        if (wholeImageTouched) {
            CopyBox(sourceArea.get(), bandImage.get(), 0, w - 1, 0, h - 1);
            splitter.Forget(); // in-painting's masks may change outside the gaps
        } else if (colourFilled)
            CopyBox(sourceArea.get(), bandImage.get(), xMin, xMax, yMin, yMax);
        m_progress.StepIt();
    }
    m_progress.SetPos(0);
    bandImage.reset();
    sourceArea.reset();
    bandMask.reset();
    bandDepth.reset();
    secondMask.reset();

    if (zeroShiftView >= 0) {
        BitmapPtr copy(CopyWorkArea(source, w, h));
        if (!copy) {
            views.clear();
            ShowLocalizedMessage(IDS_OUT_OF_MEMORY);
            return false;
        }
        views[static_cast<size_t>(zeroShiftView)] = std::move(copy);
    }

    // Every view is closed on its own: the views are taken at once.
    const int channels = g_nImageChannels;
    ParallelFor(0, n, [&](int v) {
        if (v == zeroShiftView)
            return;
        FIBITMAP* view = views[static_cast<size_t>(v)].get();
        FIBITMAP* mask = viewMasks[static_cast<size_t>(v)].get();
        // In-painting is for the bands only; what is still open in a view is blurred.
        if (m_nGapFillMethod == GAPFILL_BLURRING || m_nGapFillMethod == GAPFILL_INPAINTING)
            FillGapsBlur(0, w - 1, 0, h - 1, w, h, channels, view, mask);
        else if (m_nGapFillMethod == GAPFILL_MIRROR_PIXELS)
            FillGapsMirror(0, w - 1, 0, h - 1, w, h, channels, view, mask);

        // Rows 0, h - 2 and h - 1 receive nothing from a band: they repeat their inner neighbours.
        CopyBorderRows(view, w, h, channels);
    });
    return true;
}

bool CVoxtrelDlg::MakeLayeredViewpoints(const std::string& output, const std::string& imagePath,
                                        const std::string& depthPath, int mode)
{
    if (!PrepareViewParameters())
        return false;

    BitmapPtr source = LoadBuilderSource(imagePath);
    if (!source)
        return false;

    // The depth map becomes the current one, also when the run stops later on.
    if (g_pDepthMap)
        FreeImage_Unload(g_pDepthMap);
    LoadResult loaded = LOAD_OK;
    g_pDepthMap = LoadDepthMapFile(depthPath, &loaded);
    if (!g_pDepthMap) {
        ShowLoadFailure(loaded, depthPath, IDS_CANNOT_LOAD_DEPTHMAP);
        return false;
    }

    m_nWorkWidth = std::min(FreeImage_GetWidth(source.get()), FreeImage_GetWidth(g_pDepthMap));
    m_nWorkHeight = std::min(FreeImage_GetHeight(source.get()), FreeImage_GetHeight(g_pDepthMap));
    GetDepthRange(g_pDepthMap);

    CRestoreViews restoreViews(m_nViews);
    if (mode != OUTPUT_VIEWS)
        m_nViews = 1;
    std::vector<BitmapPtr> views;
    if (!BuildLayeredViews(source.get(), mode, views))
        return false;
    const int n = static_cast<int>(views.size());

    switch (mode) {
    case OUTPUT_VIEWS: {
        std::vector<std::string> list{IntToString(n)};
        CResultWriting writing(*this);
        for (int v = 0; v < n; ++v) {
            const std::string name = ResultFileName(ViewFileName(output, v + 1, m_nSaveFormat));
            // A view that cannot be written (a full disk, most likely) ends the sequence: the
            // user has been told, and the views after it would fail the same way.
            if (!SaveResult(views[static_cast<size_t>(v)].release(), name, m_nImageBpp, g_nImageColourType))
                break;
            list.push_back(name);
        }
        // The viewer is shown the whole sequence or nothing.
        if (writing.Finish() && m_bPreviewImages && !m_bBatchImages && static_cast<int>(list.size()) == n + 1) {
            CViewerLauncher launcher(AfxGetApp());
            launcher.Launch(CViewerLauncher::GetViewerPath(), list);
        }
        source.reset();
        break;
    }
    case OUTPUT_ANAGLYPH:
        MakeAnaglyph(output, views[0].release(), source.release(), g_nAnaglyphKind);
        break;
    case OUTPUT_VIEWMASTER:
        MakeViewMaster(output, views[0].release(), source.release());
        break;
    case OUTPUT_CROSS_EYED:
        MakeViewMaster(output, source.release(), views[0].release());
        break;
    default:
        break;
    }
    return true;
}
