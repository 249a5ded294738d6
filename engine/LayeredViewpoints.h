// The layered multi-view generator's engine: the views of a photograph made band by band from its
// depth map, and the writing of a sequence of views as numbered files. The main dialog's
// BuildLayeredViews and MakeLayeredViewpoints are thin adapters over these (ui/LayeredViews.cpp):
// they load the inputs, fill the parameters from the dialog's fields and hand view 0 of the
// other modes to the composers.
#pragma once
#include <FreeImage.h>

#include <functional>
#include <string>
#include <vector>

#include "common/Bitmap.h"
#include "engine/BandWarp.h"

class CProgressReport;
class CResultFiles;

// What the views are made from.
struct LayeredViewInputs
{
    FIBITMAP* source = nullptr; // the photograph: imageBpp bits, imageChannels channels read
    int imageBpp = 24;
    int imageChannels = 3;
    FIBITMAP* depthMap = nullptr; // its depth in channel 0 of depthChannels
    int depthChannels = 1;
    int depthMin = 0; // the depth map's range: depthMax < depthMin when nothing could be read
    int depthMax = 255;
    int workWidth = 0; // the working area: the smaller of the two images' sizes
    int workHeight = 0;
    // The views' shifts; shifts.views views are made (none for a negative count). The marking
    // shift and the views' shifts follow from the source's own width, the band count from the
    // working width.
    ViewShiftSettings shifts;
    bool fillGaps = true; // each band extended behind nearer objects by gapFillMethod
    int gapFillMethod = GAPFILL_BLURRING;
};

// The views of in.source, of the working size and with the source's resolution, farthest band
// first: every band is split, marked, filled (with fillGaps) and warped into every view; then
// every view but the unshifted one is closed by the final fill of gapFillMethod (in-painting's
// is the blurring filler) and its border rows. The unshifted view (the middle one of an odd
// sequence, or the only one) is a copy of the source's working area. Runs on the calling thread
// (its loops in parallel inside); reports the band count on the progress bar, "Layer #k (n)"
// and "Creating viewpoint #v" on the status line, and lets the window live once per band.
//
// fields receive first the total parallax in pixels as shift, then what the views' shift
// computation leaves (ViewShiftFields). False, with the message shown through report and views
// empty, when the depth map gives no band (message 111), when the images cannot be in memory
// together (message 158 with the view count in OUTPUT_VIEWS, else 151; nothing is allocated
// then) or when an image cannot be allocated (151).
bool BuildLayeredViewImages(const LayeredViewInputs& in, ViewShiftFields& fields, std::vector<BitmapPtr>& views,
                            CProgressReport& report);

// The files of a view sequence.
struct ViewSequenceFiles
{
    std::string prefix;         // folder and base name; the number ("%.03d" of v + 1) and extension follow
    int saveFormat = SAVE_TIFF; // SaveFormat: only the extension, the files are TIFF
    int bpp = 24;               // as the views are written
    int colourType = FIC_RGB;
    // The name a view is written under instead of the one made (the rule that keeps results
    // off the run's inputs); the name itself when empty.
    std::function<std::string(const std::string&)> resultName;
    // Whether the viewer is started on the sequence once every view has been written.
    bool startViewer = false;
};

// Writes views in order as the numbered files of files, in the background, recording each in
// results (takes the views: views holds nulls afterwards). A view that cannot be written ends
// the sequence; the first failure is told through report. With startViewer and every view
// written, the viewer is started on the list of the view count and the files' names. Returns
// whether every view was written.
bool WriteViewSequence(std::vector<BitmapPtr>& views, const ViewSequenceFiles& files, CResultFiles& results,
                       CProgressReport& report);
