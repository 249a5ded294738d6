// The main dialog's layered paths: the depth-band members and the layered multi-view generator,
// thin adapters that read the dialog's fields and the process-wide state into the engine's
// parameters (engine/DepthBands.h, engine/BandWarp.h, engine/LayeredViewpoints.h) and write back
// what the members leave behind.
#include <algorithm>
#include <string>
#include <vector>

#include "common/Bitmap.h"
#include "common/ImageFiles.h"
#include "common/Texts.h"
#include "common/WorkArea.h"
#include "engine/BandWarp.h"
#include "engine/DepthBands.h"
#include "engine/LayeredViewpoints.h"
#include "ui/DialogProgress.h"
#include "ui/VoxtrelDlg.h"

namespace {

// Gives a view count back its value however the run ends.
class CRestoreViews
{
public:
    // Saves the count on construction and writes it back in the destructor, so a temporary change
    // survives no return path. Copying is deleted because a copy would restore the same count a
    // second time.
    explicit CRestoreViews(int& views) : m_rViews(views), m_nSaved(views) {}
    ~CRestoreViews() { m_rViews = m_nSaved; }
    CRestoreViews(const CRestoreViews&) = delete;
    CRestoreViews& operator=(const CRestoreViews&) = delete;

private:
    // A reference to the caller's count (here the dialog's m_nViews), so the guard must not
    // outlive it.
    int& m_rViews;
    int m_nSaved;
};

// Packs the mode and the dialog's view count, parallax and stereo window into the engine's
// settings.
ViewShiftSettings ShiftSettingsOf(const CVoxtrelDlg& dlg, int mode)
{
    ViewShiftSettings settings;
    settings.mode = mode;
    settings.views = dlg.m_nViews;
    settings.parallaxPercent = dlg.m_dParallaxPercent;
    settings.stereoWindowPercent = dlg.m_nStereoWindowPercent;
    return settings;
}

// The shift, half step and window shift travel as a copy: the engine updates the copy, and
// StoreShiftFields writes it back after the call.
ViewShiftFields ShiftFieldsOf(const CVoxtrelDlg& dlg)
{
    return ViewShiftFields{dlg.m_dShift, dlg.m_dHalfStep, dlg.m_dWindowShift};
}

void StoreShiftFields(CVoxtrelDlg& dlg, const ViewShiftFields& fields)
{
    dlg.m_dShift = fields.shift;
    dlg.m_dHalfStep = fields.halfStep;
    dlg.m_dWindowShift = fields.windowShift;
}

} // namespace

void CVoxtrelDlg::SplitByDepthRange(FIBITMAP* mask, FIBITMAP* secondMask, FIBITMAP* bandDepth, FIBITMAP* depthMap,
                                    int width, int height, int low, int high, int depthChannels)
{
    SplitDepthBand(mask, secondMask, bandDepth, depthMap, width, height, low, high, depthChannels);
}

void CVoxtrelDlg::MarkLayerBoundaries(FIBITMAP* mask, FIBITMAP* secondMask, FIBITMAP* depthMap, int width, int height,
                                      int depthChannels, int& xMin, int& xMax, int& yMin, int& yMax, int shift)
{
    MarkBandBoundaries(mask, secondMask, depthMap, width, height, depthChannels, xMin, xMax, yMin, yMax, shift);
}

bool CVoxtrelDlg::BuildViewByWarp(FIBITMAP* view, FIBITMAP* viewMask, FIBITMAP* bandImage, FIBITMAP* bandMask,
                                  FIBITMAP* bandDepth, int mode, int viewIndex, int width,
                                  const std::vector<BandRowExtent>* rowExtents)
{
    // The fields are stored back even when the warp fails, so the dialog always holds what the
    // engine left in them.
    ViewShiftFields fields = ShiftFieldsOf(*this);
    const bool warped =
        WarpBandIntoView(view, viewMask, BandImages{bandImage, bandMask, bandDepth}, ShiftSettingsOf(*this, mode),
                         viewIndex, width, m_nWorkWidth, m_nWorkHeight, g_nImageChannels, fields, rowExtents);
    StoreShiftFields(*this, fields);
    return warped;
}

bool CVoxtrelDlg::BuildLayeredViews(FIBITMAP* source, int mode, std::vector<BitmapPtr>& views)
{
    LayeredViewInputs in;
    in.source = source;
    in.imageBpp = m_nImageBpp;
    in.imageChannels = g_nImageChannels;
    in.depthMap = g_pDepthMap;
    in.depthChannels = g_nDepthChannels;
    in.depthMin = m_nDepthMin;
    in.depthMax = m_nDepthMax;
    in.workWidth = m_nWorkWidth;
    in.workHeight = m_nWorkHeight;
    in.shifts = ShiftSettingsOf(*this, mode);
    in.fillGaps = m_bFillGaps != FALSE;
    in.gapFillMethod = m_nGapFillMethod;
    ViewShiftFields fields = ShiftFieldsOf(*this);
    // Progress of the build is reported through the dialog for the duration of this call.
    CDialogProgress report(*this);
    const bool built = BuildLayeredViewImages(in, fields, views, report);
    StoreShiftFields(*this, fields);
    return built;
}

bool CVoxtrelDlg::MakeLayeredViewpoints(const std::string& output, const std::string& imagePath,
                                        const std::string& depthPath, int mode)
{
    // Invalid view parameters end the run before any file is loaded.
    if (!PrepareViewParameters())
        return false;

    BitmapPtr source = LoadBuilderSource(imagePath);
    if (!source)
        return false;

    // The depth map of the run becomes the current one, also when the run stops later on; one
    // that cannot be loaded leaves the current map as it was.
    LoadResult loaded = LOAD_OK;
    // loaded receives the reason for a failure, which chooses the message that ShowLoadFailure
    // shows.
    FIBITMAP* depthMap = LoadDepthMapFile(depthPath, &loaded);
    if (!depthMap) {
        ShowLoadFailure(loaded, depthPath, IDS_CANNOT_LOAD_DEPTHMAP);
        return false;
    }
    // The previous map is released only after the new one has loaded, so a failed load keeps it
    // current.
    if (g_pDepthMap)
        ReleaseBitmap(g_pDepthMap);
    g_pDepthMap = depthMap;

    // The working area is the overlap of the two sizes. For example, an 800×600 image with a
    // 640×720 map gives 640×600.
    m_nWorkWidth = std::min(FreeImage_GetWidth(source.get()), FreeImage_GetWidth(g_pDepthMap));
    m_nWorkHeight = std::min(FreeImage_GetHeight(source.get()), FreeImage_GetHeight(g_pDepthMap));
    // The depth range is taken from the new map before the views are built from it.
    GetDepthRange(g_pDepthMap);

    // Pairs, anaglyphs and other single-image modes build one view. With m_nViews at 8, it is 1
    // during the build and 8 again on every return.
    CRestoreViews restoreViews(m_nViews);
    if (mode != OUTPUT_VIEWS)
        m_nViews = 1;
    std::vector<BitmapPtr> views;
    if (!BuildLayeredViews(source.get(), mode, views))
        return false;

    switch (mode) {
    case OUTPUT_VIEWS: {
        // Write failures are recorded in m_results rather than returned, so this branch still
        // returns true. The viewer is started only for a single previewed run.
        ViewSequenceFiles files;
        files.prefix = output;
        files.saveFormat = m_nSaveFormat;
        files.bpp = m_nImageBpp;
        files.colourType = g_nImageColourType;
        files.resultName = [this](const std::string& name) { return ResultFileName(name); };
        files.startViewer = m_bPreviewImages && !m_bBatchImages;
        CDialogProgress report(*this);
        WriteViewSequence(views, files, m_results, report);
        source.reset();
        break;
    }
    case OUTPUT_ANAGLYPH:
        // Both bitmaps are released from their owners before the call, so this function frees
        // neither of them afterwards.
        if (!MakeAnaglyph(output, views[0].release(), source.release(), g_nAnaglyphKind))
            return false;
        break;
    case OUTPUT_VIEWMASTER:
    case OUTPUT_CROSS_EYED: {
        // The other eye is the source's working area: a pair's halves are of one size and on
        // one anchor.
        if (static_cast<int>(FreeImage_GetWidth(source.get())) != m_nWorkWidth ||
            static_cast<int>(FreeImage_GetHeight(source.get())) != m_nWorkHeight) {
            // A source larger than the working area is cropped to it. For example, 800×600 becomes
            // 640×600 for a 640×600 area. A null copy means memory ran out.
            source.reset(CopyWorkArea(source.get(), m_nWorkWidth, m_nWorkHeight));
            if (!source) {
                ShowLocalizedMessage(IDS_OUT_OF_MEMORY);
                return false;
            }
        }
        // The argument order sets the eyes: the view master gets the generated view first, and
        // cross-eyed gets the source first.
        const bool composed = mode == OUTPUT_VIEWMASTER ? MakeViewMaster(output, views[0].release(), source.release())
                                                        : MakeViewMaster(output, source.release(), views[0].release());
        if (!composed)
            return false;
        break;
    }
    default:
        break;
    }
    return true;
}
