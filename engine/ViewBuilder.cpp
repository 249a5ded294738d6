// The one-view builder: loads the source and the depth map (once for all the views of a
// sequence), warps one viewpoint and hands it to the output of the requested mode.
#include <algorithm>
#include <cmath>

#include "common/Bitmap.h"
#include "common/PixelAccess.h"
#include "common/Texts.h"
#include "platform/Platform.h"
#include "common/ImageFiles.h"
#include "common/WorkArea.h"
#include "engine/SequenceInputs.h"
#include "engine/ViewShift.h"
#include "engine/WarpKernels.h"
#include "ui/VoxtrelDlg.h"

BitmapPtr CVoxtrelDlg::LoadBuilderSource(const std::string& imagePath)
{
    LoadResult loaded = LOAD_OK;
    BitmapPtr source(LoadByName(imagePath, 0, &loaded));
    if (!source) {
        ShowLoadFailure(loaded, imagePath, IDS_CANNOT_LOAD_BITMAP);
        return nullptr;
    }
    m_nImageBpp = static_cast<int>(FreeImage_GetBPP(source.get()));
    g_nImageColourType = FreeImage_GetColorType(source.get());
    // Read again with load flag 1 where it means "keep the inks" (TIFF and PSD: a CMYK file
    // opens as RGB without it) or "ignore the gamma chunk" (PNG). What the flag means depends on
    // the reader, so the format is the one found in the file's bytes, not the one its name gives:
    // a CMYK result saved as .bmp is a TIFF inside (the reader of the name's format refuses the
    // file, and the one of its content reads it). JPEG is left alone: there the same flag
    // trades decoding quality for speed. Only a bitmap the library itself reports as CMYK is
    // taken for one: an opaque RGBA TIFF also opens as 32-bit RGB.
    const FREE_IMAGE_FORMAT content = ImageFileType(imagePath);
    if (g_nImageColourType == FIC_RGB && (content == FIF_TIFF || content == FIF_PSD || content == FIF_PNG)) {
        const int convertedBpp = m_nImageBpp;
        source.reset(LoadByName(imagePath, 1, &loaded));
        if (!source) {
            ShowLoadFailure(loaded, imagePath, IDS_CANNOT_LOAD_BITMAP);
            return nullptr;
        }
        m_nImageBpp = static_cast<int>(FreeImage_GetBPP(source.get()));
        // The TIFF reader marks a bitmap it kept in inks; the PSD reader does not, but only inks
        // turn the 24-bit picture it gives without the flag into 32 bits. Marked, the bitmap and
        // its copies are CMYK to every later step.
        if (content == FIF_PSD && convertedBpp == 24 && m_nImageBpp == 32)
            FreeImage_GetICCProfile(source.get())->flags |= FIICC_COLOR_IS_CMYK;
        if (m_nImageBpp == 32 && FreeImage_GetColorType(source.get()) == FIC_CMYK)
            g_nImageColourType = FIC_CMYK;
    }
    if ((m_nImageBpp != 8 && m_nImageBpp != 24 && m_nImageBpp != 32) ||
        FreeImage_GetImageType(source.get()) != FIT_BITMAP) {
        ShowLocalizedMessage(IDS_WRONG_COLOUR_MODE);
        return nullptr;
    }
    g_nImageChannels = ChannelsForBpp(static_cast<unsigned>(m_nImageBpp));
    return source;
}

bool CVoxtrelDlg::MakeViewpoint(const std::string& outputPath, const std::string& imagePath,
                                const std::string& depthPath, int mode, int viewIndex)
{
    // Within a sequence the inputs are decoded once and stay with the sequence; otherwise
    // they are this call's own.
    BitmapPtr ownSource;
    FIBITMAP* source = nullptr;
    if (m_pSequenceInputs) {
        source = m_pSequenceInputs->Source(imagePath);
    } else {
        ownSource = LoadBuilderSource(imagePath);
        source = ownSource.get();
    }
    if (!source)
        return false;

    const int sourceWidth = static_cast<int>(FreeImage_GetWidth(source));
    const double percent = m_dParallaxPercent;
    if (mode > 0) {
        m_dShift = sourceWidth * percent / 100.0;
    } else {
        const int views = m_nViews;
        if (views <= 1)
            m_dShift = 0.0;
        else
            m_dShift = SequenceViewShift(sourceWidth, percent, views, viewIndex, m_dHalfStep);
    }

    BitmapPtr view;
    if (m_dShift == 0.0) {
        // The unshifted view is the source's working area, so that every view of a sequence
        // has one size; only the depth map's header is read for it.
        LoadResult depthLoaded = LOAD_OK;
        BitmapPtr depthHeader;
        FIBITMAP* depthSize = m_pSequenceInputs ? m_pSequenceInputs->LoadedDepthMap(depthPath) : nullptr;
        if (!depthSize) {
            depthHeader.reset(LoadByName(depthPath, FIF_LOAD_NOPIXELS, &depthLoaded));
            depthSize = depthHeader.get();
        }
        if (!depthSize) {
            ShowLoadFailure(depthLoaded, depthPath, IDS_CANNOT_LOAD_DEPTHMAP);
            return false;
        }
        m_nWorkWidth = std::min(sourceWidth, static_cast<int>(FreeImage_GetWidth(depthSize)));
        m_nWorkHeight =
            std::min(static_cast<int>(FreeImage_GetHeight(source)), static_cast<int>(FreeImage_GetHeight(depthSize)));
        view.reset(CopyWorkArea(source, m_nWorkWidth, m_nWorkHeight));
        if (!view) {
            ShowLocalizedMessage(IDS_OUT_OF_MEMORY);
            return false;
        }
    } else {
        m_dWindowShift = m_nStereoWindowPercent * m_dShift / 100.0;
        LoadResult loaded = LOAD_OK;
        BitmapPtr ownDepth;
        FIBITMAP* depth = nullptr;
        if (m_pSequenceInputs) {
            depth = m_pSequenceInputs->DepthMap(depthPath, &loaded);
        } else {
            ownDepth.reset(LoadDepthMapFile(depthPath, &loaded));
            depth = ownDepth.get();
        }
        if (!depth) {
            ShowLoadFailure(loaded, depthPath, IDS_CANNOT_LOAD_DEPTHMAP);
            return false;
        }
        m_nDepthBpp = static_cast<int>(FreeImage_GetBPP(depth));
        g_nDepthChannels = ChannelsForBpp(static_cast<unsigned>(m_nDepthBpp));

        m_nWorkWidth = std::min(sourceWidth, static_cast<int>(FreeImage_GetWidth(depth)));
        m_nWorkHeight =
            std::min(static_cast<int>(FreeImage_GetHeight(source)), static_cast<int>(FreeImage_GetHeight(depth)));
        const int w = m_nWorkWidth;
        const int h = m_nWorkHeight;

        // The warp keeps its z-mask row by row for the layouts a loaded image has.
        view.reset(FreeImage_Allocate(w, h, m_nImageBpp));
        if (!view) {
            ShowLocalizedMessage(IDS_OUT_OF_MEMORY);
            return false;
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
        warp.imageChannels = g_nImageChannels;
        warp.depthChannels = g_nDepthChannels;
        warp.shift = m_dShift;
        warp.windowShift = m_dWindowShift;
        m_progress.SetPos(0);
        m_progress.SetRange32(0, 1);
        m_progress.SetStep(1);
        if (!WarpView(warp, kInterpolationDepthLimit, m_bFillGaps)) {
            ShowLocalizedMessage(IDS_OUT_OF_MEMORY);
            return false;
        }
        // The warp never samples rows 0, h - 2 and h - 1; they repeat their inner neighbours.
        CopyBorderRows(view.get(), w, h, g_nImageChannels);

        ownDepth.reset();
    }

    // The consumers release what they are given: a source that stays with the sequence is
    // handed on as a copy.
    switch (mode) {
    case OUTPUT_VIEWS:
        ownSource.reset();
        SaveResult(view.release(), outputPath, m_nImageBpp, g_nImageColourType);
        break;
    case OUTPUT_ANAGLYPH:
    case OUTPUT_VIEWMASTER:
    case OUTPUT_CROSS_EYED: {
        // The other eye is the source's working area, the part of the photo the view was made
        // from: a pair's halves are of one size and on one anchor. The anaglyph reads only that
        // area of a larger source anyway.
        const bool wholeSource =
            mode == OUTPUT_ANAGLYPH || (static_cast<int>(FreeImage_GetWidth(source)) == m_nWorkWidth &&
                                        static_cast<int>(FreeImage_GetHeight(source)) == m_nWorkHeight);
        FIBITMAP* original = !wholeSource ? CopyWorkArea(source, m_nWorkWidth, m_nWorkHeight)
                             : ownSource  ? ownSource.release()
                                          : FreeImage_Clone(source);
        if (!original) {
            ShowLocalizedMessage(IDS_OUT_OF_MEMORY);
            return false;
        }
        if (mode == OUTPUT_ANAGLYPH)
            MakeAnaglyph(outputPath, view.release(), original, g_nAnaglyphKind);
        else if (mode == OUTPUT_VIEWMASTER)
            MakeViewMaster(outputPath, view.release(), original);
        else
            MakeViewMaster(outputPath, original, view.release());
        break;
    }
    default:
        break;
    }

    m_progress.StepIt();
    PumpOneMessage();
    return true;
}

// --- The inputs of a view sequence, decoded once for all its views.

CSequenceInputs::CSequenceInputs(CVoxtrelDlg& dlg) : m_dlg(dlg)
{
    m_dlg.m_pSequenceInputs = this;
}

CSequenceInputs::~CSequenceInputs()
{
    m_dlg.m_pSequenceInputs = nullptr;
}

FIBITMAP* CSequenceInputs::Source(const std::string& imagePath)
{
    if (m_source && imagePath == m_strSourcePath) {
        m_dlg.m_nImageBpp = m_nSourceBpp;
        g_nImageColourType = m_nSourceColourType;
        g_nImageChannels = m_nSourceChannels;
        return m_source.get();
    }
    m_source = m_dlg.LoadBuilderSource(imagePath);
    if (!m_source)
        return nullptr;
    m_strSourcePath = imagePath;
    m_nSourceBpp = m_dlg.m_nImageBpp;
    m_nSourceColourType = g_nImageColourType;
    m_nSourceChannels = g_nImageChannels;
    return m_source.get();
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
