// The main dialog's one-view path: the generation parameters and the depth range, the warp
// members over the working fields, the builders' source and the one-view builder. Each reads the
// dialog's fields and the process-wide state into the engine's parameters (engine/ViewParameters.h,
// engine/WarpKernels.h, engine/BuilderSource.h, engine/ViewBuilder.h), calls it, and keeps what it leaves behind.
#include <algorithm>

#include "common/Conversions.h"
#include "common/Progress.h"
#include "common/Texts.h"
#include "engine/BuilderSource.h"
#include "engine/SequenceInputs.h"
#include "engine/ViewBuilder.h"
#include "engine/ViewParameters.h"
#include "engine/WarpKernels.h"
#include "filters/GapFillers.h"
#include "platform/Platform.h"
#include "ui/DialogProgress.h"
#include "ui/VoxtrelDlg.h"

// --- Generation parameters and depth range

bool CVoxtrelDlg::PrepareViewParameters()
{
    // The controls are read when a command starts. The layered generator prepares again for
    // every image of a batch while the run is busy: it goes on with the values the command
    // started with, whatever was typed or clicked meanwhile (that reaches the fields when the
    // run ends, EndBusy).
    if (!m_bBusy) {
        UpdateData(true); // its result does not matter: the checks below decide
        // The typed text is read afresh: a fraction such as "2.5" reaches the generation even
        // though the whole-percent field only holds 2.
        m_dParallaxPercent = StringToDouble(m_editParallax.GetWindowText());
    }

    if (!m_bBatchImages) {
        if (!g_pDepthMap) {
            ShowLocalizedMessage(IDS_NO_IMAGE);
            return false;
        }
        // Only two known sizes can differ: an image that could not be loaded has none (0 x 0),
        // and the builder that loads it will say so. A run under way (the layered generator
        // checks again) has had its answer before the file was chosen: the question comes once
        // per command.
        const bool sizesKnown = m_nImageWidth > 0 && m_nImageHeight > 0 && m_nDepthWidth > 0 && m_nDepthHeight > 0;
        if (sizesKnown && !m_bBusy && (m_nImageWidth != m_nDepthWidth || m_nImageHeight != m_nDepthHeight)) {
            if (AfxMessageBox(LoadLocalizedString(IDS_DIFFERENT_SIZES), MB_OKCANCEL) != IDOK)
                return false;
        }
    }
    CDialogProgress report(*this);
    if (!AcceptViewNumbers(m_dParallaxPercent, m_nStereoWindowPercent, m_nViews, report))
        return false;

    const ViewParallax parallax =
        ComputeViewParallax(m_nImageWidth, m_dParallaxPercent, m_nStereoWindowPercent, m_nViews, m_aViewShifts);
    m_dShift = parallax.shift;
    m_dWindowShift = parallax.windowShift;
    m_dHalfStep = parallax.halfStep;
    return true;
}

void CVoxtrelDlg::GetDepthRange(FIBITMAP* depthMap)
{
    const DepthRange range = MeasureDepthRange(depthMap, g_nDepthChannels);
    m_nDepthBpp = range.bpp;
    g_nDepthChannels = range.channels;
    m_nDepthMax = range.max;
    m_nDepthMin = range.min;
}

// --- Warp kernels over the working fields

namespace {

ViewWarpInputs WorkingFields(const CVoxtrelDlg& dlg)
{
    ViewWarpInputs in;
    in.source = dlg.m_pSourceBitmap;
    in.depthMap = dlg.m_pDepthBitmap;
    in.view = dlg.m_pViewBitmap;
    in.zMask = dlg.m_pViewZMask;
    in.width = dlg.m_nWorkWidth;
    in.height = dlg.m_nWorkHeight;
    in.imageChannels = g_nImageChannels;
    in.depthChannels = g_nDepthChannels;
    in.shift = dlg.m_dShift;
    in.windowShift = dlg.m_dWindowShift;
    return in;
}

} // namespace

bool CVoxtrelDlg::SampleBicubic(FIBITMAP* bitmap, double x, double y, int& c0, int& c1, int& c2, int& c3,
                                int defaultValue, int channels)
{
    return SampleCubic(bitmap, m_nWorkWidth, m_nWorkHeight, x, y, c0, c1, c2, c3, defaultValue, channels);
}

void CVoxtrelDlg::PlotViewPixel(int c0, int c1, int c2, int c3, int x, int y, int depth)
{
    PlotWarpedPixel(WorkingFields(*this), c0, c1, c2, c3, x, y, depth);
}

void CVoxtrelDlg::ClearMaskRow(int y)
{
    ClearZMaskRow(m_pViewZMask, m_nWorkWidth, y);
}

void CVoxtrelDlg::WarpRow(int y, int depthLimit)
{
    WarpViewRow(WorkingFields(*this), y, depthLimit);
}

void CVoxtrelDlg::FillGapsQuickRow(int y, int channels)
{
    FillGapsQuickInRow(m_pViewBitmap, m_pViewZMask, m_nWorkWidth, y, channels);
}

void CVoxtrelDlg::FillGapsRows(int channels)
{
    FillGapsQuick(m_pViewBitmap, m_pViewZMask, m_nWorkWidth, m_nWorkHeight, channels);
}

// --- One-view builder

namespace {

// What loading the source leaves behind: the bit depth and colour type of what was loaded (also
// when the image was then refused), the channel count of a source that can be used.
void KeepSourceDescription(CVoxtrelDlg& dlg, const BuilderSource& source)
{
    if (source.described) {
        dlg.m_nImageBpp = source.bpp;
        g_nImageColourType = source.colourType;
    }
    if (source.bitmap)
        g_nImageChannels = source.channels;
}

} // namespace

BitmapPtr CVoxtrelDlg::LoadBuilderSource(const std::string& imagePath)
{
    CDialogProgress report(*this);
    BuilderSource source = LoadBuilderSourceImage(imagePath, report);
    KeepSourceDescription(*this, source);
    return std::move(source.bitmap);
}

bool CVoxtrelDlg::MakeViewpoint(const std::string& outputPath, const std::string& imagePath,
                                const std::string& depthPath, int mode, int viewIndex)
{
    CDialogProgress report(*this);
    // Within a sequence the inputs are decoded once and stay with the sequence; otherwise
    // they are this call's own.
    BitmapPtr ownSource;
    FIBITMAP* source = nullptr;
    if (m_pSequenceInputs) {
        const BuilderSource& loaded = m_pSequenceInputs->Source(imagePath, report);
        KeepSourceDescription(*this, loaded);
        source = loaded.bitmap.get();
    } else {
        ownSource = LoadBuilderSource(imagePath);
        source = ownSource.get();
    }
    if (!source)
        return false;

    m_dShift = OneViewShift(mode, static_cast<int>(FreeImage_GetWidth(source)), m_dParallaxPercent, m_nViews, viewIndex,
                            m_dHalfStep);
    OneViewRequest request;
    request.source = source;
    request.imageBpp = m_nImageBpp;
    request.imageChannels = g_nImageChannels;
    request.depthPath = depthPath;
    request.sequence = m_pSequenceInputs;
    request.shift = m_dShift;
    request.stereoWindowPercent = m_nStereoWindowPercent;
    request.fillGaps = m_bFillGaps != FALSE;
    OneViewNumbers numbers;
    numbers.windowShift = m_dWindowShift;
    numbers.workWidth = m_nWorkWidth;
    numbers.workHeight = m_nWorkHeight;
    numbers.depthBpp = m_nDepthBpp;
    numbers.depthChannels = g_nDepthChannels;
    BitmapPtr view = BuildOneView(request, numbers, report);
    m_dWindowShift = numbers.windowShift;
    m_nWorkWidth = numbers.workWidth;
    m_nWorkHeight = numbers.workHeight;
    m_nDepthBpp = numbers.depthBpp;
    g_nDepthChannels = numbers.depthChannels;
    if (!view)
        return false;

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
        BitmapPtr original = PairSourceImage(source, std::move(ownSource), mode, m_nWorkWidth, m_nWorkHeight, report);
        if (!original)
            return false;
        bool composed = false;
        if (mode == OUTPUT_ANAGLYPH)
            composed = MakeAnaglyph(outputPath, view.release(), original.release(), g_nAnaglyphKind);
        else if (mode == OUTPUT_VIEWMASTER)
            composed = MakeViewMaster(outputPath, view.release(), original.release());
        else
            composed = MakeViewMaster(outputPath, original.release(), view.release());
        if (!composed)
            return false;
        break;
    }
    default:
        break;
    }

    report.StepIt();
    report.KeepAlive();
    return true;
}
