// The layered multi-view generator: the depth range is cut into bands that are split, extended
// behind nearer objects by a gap filler and warped into every view, farthest band first, so that
// nearer bands paint over farther ones; then the views are closed, and a sequence is numbered and
// written.
#include "engine/LayeredViewpoints.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <optional>
#include <utility>
#include <vector>

#include "common/Bitmap.h"
#include "common/Conversions.h"
#include "common/PixelAccess.h"
#include "common/Progress.h"
#include "common/Texts.h"
#include "engine/BandWarp.h"
#include "engine/DepthBands.h"
#include "engine/GenerationLimits.h"
#include "engine/ResultFiles.h"
#include "engine/WarpKernels.h"
#include "engine/ViewerLauncher.h"
#include "filters/GapFillers.h"
#include "platform/App.h"
#include "platform/Memory.h"
#include "platform/Parallel.h"
#include "common/WorkArea.h"

namespace {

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

// The images of one band and what its preparation found.
struct CBandSet
{
    BitmapPtr image;      // the band's colour: the source's working area with its gaps filled
    BitmapPtr mask;       // the first mask, whose gaps the colour filler fills
    BitmapPtr secondMask; // the second mask, the band's pixels as the views receive them
    BitmapPtr depth;      // the band's depth
    std::optional<CBandSplitter> splitter;
    int xMin = 0, xMax = 0, yMin = 0, yMax = 0; // the marked box
    bool colourFilled = false;                  // the box of the band image has to be restored
    bool wholeImageTouched = false;             // ... the whole band image
    std::vector<BandRowExtent> rowExtents;
    std::vector<GapRowExtent> gapRows; // where the marking left gaps
};

// The file of view number viewNumber (from 1): prefix, the number in at least three digits and
// the extension of the save format.
std::string ViewFileName(const std::string& prefix, int viewNumber, int saveFormat)
{
    char number[16];
    std::snprintf(number, sizeof number, "%.03d", viewNumber);
    return prefix + number + "." + SaveFormatExtension(saveFormat);
}

} // namespace

bool BuildLayeredViewImages(const LayeredViewInputs& in, ViewShiftFields& fields, std::vector<BitmapPtr>& views,
                            CProgressReport& report)
{
    FIBITMAP* const source = in.source;
    const int mode = in.shifts.mode;
    const int w = in.workWidth;
    const int h = in.workHeight;
    const int sourceWidth = static_cast<int>(FreeImage_GetWidth(source));
    fields.shift = w * in.shifts.parallaxPercent / 100.0;
    const std::vector<int> t = MakeBandThresholds(fields.shift, in.depthMin, in.depthMax);
    if (t.empty()) {
        // Not one depth value could be read: the map has a layout the program cannot use.
        report.Message(IDS_CANNOT_LOAD_DEPTHMAP);
        return false;
    }
    const int bands = static_cast<int>(t.size()) - 1;
    // A negative parallax mirrors the views; the bands are extended behind nearer objects as far
    // as for the positive one.
    const int markShift = std::abs(static_cast<int>(sourceWidth * in.shifts.parallaxPercent / 100.0));

    const int n = std::max(in.shifts.views, 0);

    // Two sets of band images when there is more than one band: while the views receive a band
    // from one set, the next band is split, marked and filled in the other.
    const int setCount = bands > 1 ? 2 : 1;
    CBandSet sets[2];

    // Every image of the run is allocated up front, so that an image too large for memory stops
    // the run before any work, with nothing written. The library clears every image it
    // allocates, hundreds of megabytes for a sequence of views: the images are allocated and
    // cleared at once, one per task. The heap keeps freed images for reuse from any thread
    // (platform/Memory.h), so after the first run these allocations touch no fresh page.
    views.clear();
    views.resize(static_cast<size_t>(n));
    std::vector<BitmapPtr> viewMasks(static_cast<size_t>(n));
    BitmapPtr sourceArea;
    enum class Kind
    {
        SourceArea,
        Mask,
        View,
        ViewMask
    };
    std::vector<std::pair<BitmapPtr*, Kind>> images{{&sourceArea, Kind::SourceArea}};
    for (int s = 0; s < setCount; ++s) {
        images.emplace_back(&sets[s].image, Kind::SourceArea);
        for (BitmapPtr* mask : {&sets[s].mask, &sets[s].secondMask, &sets[s].depth})
            images.emplace_back(mask, Kind::Mask);
    }
    for (int v = 0; v < n; ++v) {
        images.emplace_back(&views[static_cast<size_t>(v)], Kind::View);
        images.emplace_back(&viewMasks[static_cast<size_t>(v)], Kind::ViewMask);
    }
    // Images that together need more than the machine has are not asked for at all: the first
    // ones could take all memory before one of them is refused.
    if (LayeredViewsBytes(w, h, in.imageBpp, n, setCount) > GetObtainableMemory()) {
        views.clear();
        if (mode == OUTPUT_VIEWS)
            report.Message(IDS_VIEWS_OUT_OF_MEMORY, n);
        else
            report.Message(IDS_OUT_OF_MEMORY);
        return false;
    }
    // Nothing else is allocated between the images and the check: when they have taken all
    // memory, the run has to reach the message.
    std::vector<FIBITMAP*> viewBits(static_cast<size_t>(n)), maskBits(static_cast<size_t>(n));
    const int bpp = in.imageBpp;
    std::atomic<bool> failed{false}; // no further image is asked for once one was refused
    ParallelFor(0, static_cast<int>(images.size()), [&](int i) {
        if (failed.load(std::memory_order_relaxed))
            return;
        const Kind kind = images[static_cast<size_t>(i)].second;
        FIBITMAP* image = kind == Kind::SourceArea ? CopyWorkArea(source, w, h)
                                                   : FreeImage_Allocate(w, h, kind == Kind::View ? bpp : 8);
        images[static_cast<size_t>(i)].first->reset(image);
        if (!image) {
            failed.store(true, std::memory_order_relaxed);
            return;
        }
        if (kind == Kind::ViewMask)
            for (int y = 0; y < h; ++y)
                std::memset(FreeImage_GetScanLine(image, y), MASK_GAP, static_cast<size_t>(w));
    });
    const bool allocated = !failed.load();
    // Every view carries the source's resolution, as the unshifted one (a copy) does.
    const unsigned ppmX = FreeImage_GetDotsPerMeterX(source);
    const unsigned ppmY = FreeImage_GetDotsPerMeterY(source);
    for (int v = 0; v < n && allocated; ++v) {
        FreeImage_SetDotsPerMeterX(views[static_cast<size_t>(v)].get(), ppmX);
        FreeImage_SetDotsPerMeterY(views[static_cast<size_t>(v)].get(), ppmY);
        viewBits[static_cast<size_t>(v)] = views[static_cast<size_t>(v)].get();
        maskBits[static_cast<size_t>(v)] = viewMasks[static_cast<size_t>(v)].get();
    }
    if (!allocated) {
        views.clear();
        report.Message(IDS_OUT_OF_MEMORY);
        return false;
    }
    report.SetRange(0, bands);

    const std::string layerText = LoadLocalizedString(IDS_LAYER);
    const std::string viewText = LoadLocalizedString(IDS_CREATING_VIEWPOINT);
    const std::string bandCount = IntToString(bands);
    // The views' shifts are the same for every band.
    std::vector<BandWarpTarget> targets;
    const int zeroShiftView =
        MakeBandWarpTargets(in.shifts, viewBits.data(), maskBits.data(), n, sourceWidth, fields, targets);
    // SplitByDepthRange band after band, each set's splitter rewriting only the rows that
    // changed since the band that set held before; the second starts as a copy of the first,
    // which has only looked at the depth map.
    sets[0].splitter.emplace(in.depthMap, w, h, in.depthChannels);
    if (setCount > 1)
        sets[1].splitter.emplace(*sets[0].splitter);

    const bool fillGaps = in.fillGaps;
    const int method = in.gapFillMethod;
    const int channels = in.imageChannels;
    // Split, mark and fill band k in set, and find its rows. The set's band image equals the
    // source's working area here: the fillers of its previous band changed it only where
    // Deliver undoes it.
    auto prepare = [&](CBandSet& set, int k) {
        CBandSplitter& splitter = *set.splitter;
        splitter.Split(set.mask.get(), set.secondMask.get(), set.depth.get(), t[static_cast<size_t>(k)],
                       t[static_cast<size_t>(k) + 1]);
        set.xMin = w - 1;
        set.xMax = 0;
        set.yMin = h - 1;
        set.yMax = 0;
        splitter.MarkBoundaries(markShift, set.xMin, set.xMax, set.yMin, set.yMax);
        set.colourFilled = fillGaps && (method == GAPFILL_BLURRING || method == GAPFILL_MIRROR_PIXELS);
        set.wholeImageTouched = fillGaps && method == GAPFILL_INPAINTING;
        if (fillGaps) {
            // The band's depth into the marked pixels of the second mask, its colour into those of
            // the first: different images, filled at once.
            // Where the splitter knows the marked columns, the fillers look only there.
            const int x0 = set.xMin, x1 = set.xMax, y0 = set.yMin, y1 = set.yMax;
            const bool gapsKnown = splitter.GapRows(set.gapRows);
            auto blur = [&](int c, FIBITMAP* image, FIBITMAP* mask) {
                if (gapsKnown)
                    FillGapsBlurInRows(x0, x1, y0, y1, w, h, c, image, mask, set.gapRows);
                else
                    FillGapsBlur(x0, x1, y0, y1, w, h, c, image, mask);
            };
            ParallelFor(0, 2, [&](int task) {
                if (task == 0) {
                    blur(1, set.depth.get(), set.secondMask.get());
                    return;
                }
                switch (method) {
                case GAPFILL_BLURRING:
                    blur(channels, set.image.get(), set.mask.get());
                    break;
                case GAPFILL_MIRROR_PIXELS:
                    if (gapsKnown)
                        FillGapsMirrorInRows(x0, x1, y0, y1, w, h, channels, set.image.get(), set.mask.get(),
                                             set.gapRows);
                    else
                        FillGapsMirror(x0, x1, y0, y1, w, h, channels, set.image.get(), set.mask.get());
                    break;
                case GAPFILL_INPAINTING:
                    InpaintGaps(32, 16, x0, x1, y0, y1, w, h, set.image.get(), set.image.get(), set.mask.get(), true);
                    break;
                default:
                    break;
                }
            });
        }
        if (!splitter.BandRows(set.rowExtents))
            FindBandRowExtents(set.secondMask.get(), w, h, set.rowExtents);
    };
    // Warp the band of set into every view (all views in one pass over the rows), then give the
    // set's band image back the source's pixels.
    auto deliver = [&](CBandSet& set) {
        WarpBand(targets.data(), static_cast<int>(targets.size()),
                 BandImages{set.image.get(), set.secondMask.get(), set.depth.get()}, w, h, channels, &set.rowExtents);
        // The blurring and mirror fillers write only gap pixels, and the band's gaps all lie in
        // the marked box; in-painting also blends known pixels around its patches.
        if (set.wholeImageTouched) {
            CopyBox(sourceArea.get(), set.image.get(), 0, w - 1, 0, h - 1);
            set.splitter->Forget(); // in-painting's masks may change outside the gaps
        } else if (set.colourFilled)
            CopyBox(sourceArea.get(), set.image.get(), set.xMin, set.xMax, set.yMin, set.yMax);
    };
    for (int k = 0; k < bands; ++k) {
        report.KeepAlive();
        report.SetStatus(FormatNumber(layerText, k + 1) + " (" + bandCount + ")");
        CBandSet& current = sets[k % setCount];
        if (k == 0)
            prepare(current, 0);
        for (int v = 0; v < n; ++v)
            report.SetStatus(FormatNumber(viewText, v + 1));
        // The band and the next one share no image, and the views receive bands one after
        // another whichever is prepared beside them.
        if (k + 1 < bands)
            ParallelFor(0, 2, [&](int task) {
                if (task == 0)
                    deliver(current);
                else
                    prepare(sets[(k + 1) % setCount], k + 1);
            });
        else
            deliver(current);
        report.StepIt();
    }
    report.SetPos(0);
    for (CBandSet& set : sets)
        set = CBandSet();
    sourceArea.reset();

    if (zeroShiftView >= 0) {
        BitmapPtr copy(CopyWorkArea(source, w, h));
        if (!copy) {
            views.clear();
            report.Message(IDS_OUT_OF_MEMORY);
            return false;
        }
        views[static_cast<size_t>(zeroShiftView)] = std::move(copy);
    }

    // Every view is closed on its own: the views are taken at once.
    ParallelFor(0, n, [&](int v) {
        if (v == zeroShiftView)
            return;
        FIBITMAP* view = views[static_cast<size_t>(v)].get();
        FIBITMAP* mask = viewMasks[static_cast<size_t>(v)].get();
        // In-painting is for the bands only; what is still open in a view is blurred.
        if (method == GAPFILL_BLURRING || method == GAPFILL_INPAINTING)
            FillGapsBlur(0, w - 1, 0, h - 1, w, h, channels, view, mask);
        else if (method == GAPFILL_MIRROR_PIXELS)
            FillGapsMirror(0, w - 1, 0, h - 1, w, h, channels, view, mask);

        // Rows 0, h - 2 and h - 1 receive nothing from a band: they repeat their inner neighbours.
        CopyBorderRows(view, w, h, channels);
    });
    return true;
}

bool WriteViewSequence(std::vector<BitmapPtr>& views, const ViewSequenceFiles& files, CResultFiles& results,
                       CProgressReport& report)
{
    const int n = static_cast<int>(views.size());
    std::vector<std::string> list{IntToString(n)};
    CResultWriting writing(results, report);
    for (int v = 0; v < n; ++v) {
        const std::string made = ViewFileName(files.prefix, v + 1, files.saveFormat);
        const std::string name = files.resultName ? files.resultName(made) : made;
        // A view that cannot be written (a full disk, most likely) ends the sequence: the
        // user has been told, and the views after it would fail the same way.
        if (!results.Save(views[static_cast<size_t>(v)].release(), name, files.bpp, files.colourType, report))
            break;
        list.push_back(name);
    }
    // The viewer is shown the whole sequence or nothing.
    const bool allWritten = writing.Finish() && static_cast<int>(list.size()) == n + 1;
    if (allWritten && files.startViewer) {
        CViewerLauncher launcher(AfxGetApp());
        launcher.Launch(CViewerLauncher::GetViewerPath(), list);
    }
    return allWritten;
}
