// The one-view builder's engine: loads the source as the view builders need it and the depth map
// (once for all the views of a sequence), and warps one viewpoint.
#include "engine/ViewBuilder.h"

#include <algorithm>
#include <cmath>

#include "common/Bitmap.h"
#include "common/ImageFiles.h"
#include "common/PixelAccess.h"
#include "common/Progress.h"
#include "common/Texts.h"
#include "common/Vocabulary.h"
#include "common/WorkArea.h"
#include "engine/SequenceInputs.h"
#include "engine/ViewShift.h"
#include "engine/WarpKernels.h"

double OneViewShift(int mode, int sourceWidth, double parallaxPercent, int views, int viewIndex, double& halfStep)
{
    if (mode > 0)
        return sourceWidth * parallaxPercent / 100.0;
    if (views <= 1)
        return 0.0;
    return SequenceViewShift(sourceWidth, parallaxPercent, views, viewIndex, halfStep);
}

BitmapPtr BuildOneView(const OneViewRequest& request, OneViewNumbers& numbers, CProgressReport& report)
{
    FIBITMAP* const source = request.source;
    CSequenceInputs* const sequence = request.sequence;
    const std::string& depthPath = request.depthPath;
    const int sourceWidth = static_cast<int>(FreeImage_GetWidth(source));
    const int sourceHeight = static_cast<int>(FreeImage_GetHeight(source));

    if (request.shift == 0.0) {
        // The unshifted view is the source's working area, so that every view of a sequence
        // has one size; only the depth map's header is read for it.
        LoadResult depthLoaded = LOAD_OK;
        BitmapPtr depthHeader;
        FIBITMAP* depthSize = sequence ? sequence->LoadedDepthMap(depthPath) : nullptr;
        if (!depthSize) {
            depthHeader.reset(LoadByName(depthPath, FIF_LOAD_NOPIXELS, &depthLoaded));
            depthSize = depthHeader.get();
        }
        if (!depthSize) {
            ShowLoadFailure(depthLoaded, depthPath, IDS_CANNOT_LOAD_DEPTHMAP, report);
            return nullptr;
        }
        numbers.workWidth = std::min(sourceWidth, static_cast<int>(FreeImage_GetWidth(depthSize)));
        numbers.workHeight = std::min(sourceHeight, static_cast<int>(FreeImage_GetHeight(depthSize)));
        BitmapPtr view(CopyWorkArea(source, numbers.workWidth, numbers.workHeight));
        if (!view)
            report.Message(IDS_OUT_OF_MEMORY);
        return view;
    }

    numbers.windowShift = request.stereoWindowPercent * request.shift / 100.0;
    LoadResult loaded = LOAD_OK;
    BitmapPtr ownDepth;
    FIBITMAP* depth = nullptr;
    if (sequence) {
        depth = sequence->DepthMap(depthPath, &loaded);
    } else {
        ownDepth.reset(LoadDepthMapFile(depthPath, &loaded));
        depth = ownDepth.get();
    }
    if (!depth) {
        ShowLoadFailure(loaded, depthPath, IDS_CANNOT_LOAD_DEPTHMAP, report);
        return nullptr;
    }
    numbers.depthBpp = static_cast<int>(FreeImage_GetBPP(depth));
    numbers.depthChannels = ChannelsForBpp(static_cast<unsigned>(numbers.depthBpp));

    numbers.workWidth = std::min(sourceWidth, static_cast<int>(FreeImage_GetWidth(depth)));
    numbers.workHeight = std::min(sourceHeight, static_cast<int>(FreeImage_GetHeight(depth)));
    const int w = numbers.workWidth;
    const int h = numbers.workHeight;

    // The warp keeps its z-mask row by row for the layouts a loaded image has.
    BitmapPtr view(FreeImage_Allocate(w, h, request.imageBpp));
    if (!view) {
        report.Message(IDS_OUT_OF_MEMORY);
        return nullptr;
    }
    // Every view of a sequence carries the source's resolution, the unshifted one included.
    FreeImage_SetDotsPerMeterX(view.get(), FreeImage_GetDotsPerMeterX(source));
    FreeImage_SetDotsPerMeterY(view.get(), FreeImage_GetDotsPerMeterY(source));

    ViewWarpInputs warp;
    warp.source = source;
    warp.depthMap = depth;
    warp.view = view.get();
    warp.width = w;
    warp.height = h;
    warp.imageChannels = request.imageChannels;
    warp.depthChannels = numbers.depthChannels;
    warp.shift = request.shift;
    warp.windowShift = numbers.windowShift;
    report.SetPos(0);
    report.SetRange(0, 1);
    if (!WarpView(warp, kInterpolationDepthLimit, request.fillGaps)) {
        report.Message(IDS_OUT_OF_MEMORY);
        return nullptr;
    }
    // The warp never samples rows 0, h - 2 and h - 1; they repeat their inner neighbours.
    CopyBorderRows(view.get(), w, h, request.imageChannels);
    return view;
}

BitmapPtr PairSourceImage(FIBITMAP* source, BitmapPtr ownSource, int mode, int workWidth, int workHeight,
                          CProgressReport& report)
{
    const bool wholeSource = mode == OUTPUT_ANAGLYPH || (static_cast<int>(FreeImage_GetWidth(source)) == workWidth &&
                                                         static_cast<int>(FreeImage_GetHeight(source)) == workHeight);
    BitmapPtr original(!wholeSource ? CopyWorkArea(source, workWidth, workHeight)
                       : ownSource  ? ownSource.release()
                                    : FreeImage_Clone(source));
    if (!original)
        report.Message(IDS_OUT_OF_MEMORY);
    return original;
}

// --- The inputs of a view sequence, decoded once for all its views.

CSequenceInputs::CSequenceInputs(CSequenceInputs*& holder) : m_holder(holder)
{
    m_holder = this;
}

CSequenceInputs::~CSequenceInputs()
{
    m_holder = nullptr;
}

const BuilderSource& CSequenceInputs::Source(const std::string& imagePath, CProgressReport& report)
{
    if (m_source.bitmap && imagePath == m_strSourcePath)
        return m_source;
    m_source = LoadBuilderSourceImage(imagePath, report);
    m_strSourcePath = m_source.bitmap ? imagePath : std::string();
    return m_source;
}

FIBITMAP* CSequenceInputs::DepthMap(const std::string& depthPath, LoadResult* result)
{
    if (FIBITMAP* loaded = LoadedDepthMap(depthPath)) {
        *result = LOAD_OK;
        return loaded;
    }
    m_depth.reset(LoadDepthMapFile(depthPath, result));
    m_strDepthPath = m_depth ? depthPath : std::string();
    return m_depth.get();
}

FIBITMAP* CSequenceInputs::LoadedDepthMap(const std::string& depthPath) const
{
    return m_depth && depthPath == m_strDepthPath ? m_depth.get() : nullptr;
}
