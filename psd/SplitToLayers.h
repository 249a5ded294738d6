// "Split to layers...": how many layers a depth map can give, where the layers' depth bands
// begin, and the layers themselves cut from the source and written as one layered PSD document.
// The command, which asks for the count and the file, is the main dialog's
// OnBnClickedSplitToLayers (ui/SplitToLayers.cpp).
#pragma once
#include <FreeImage.h>

#include <functional>
#include <string>
#include <vector>

class CProgressReport;

// The most layers worth making: one per whole pixel of total parallax (rounded up, its
// magnitude) plus one, and never more than the depth levels min..max. Below 1 only for an empty
// range (max < min).
int MaxLayerCount(double parallaxPixels, int depthMin, int depthMax);

// The layers' thresholds t[0..layers]: layer k (1..layers) holds the depths [t[k - 1], t[k]),
// layer 1 the farthest. t[i] = min + round(F * i / layers) with F = max - min + 1, rounded half
// away from zero, so t[0] = min, t[layers] = max + 1 and every depth of the range lies in exactly
// one band. layers 0 gives {min}; a negative count gives nothing.
std::vector<int> MakeLayerThresholds(int depthMin, int depthMax, int layers);

// The depth-band operations of the layered paths that the split runs for every layer, with the
// parameters of the main dialog's SplitByDepthRange and MarkLayerBoundaries: the caller brings
// them (engine/DepthBands.h has them as SplitDepthBand and MarkBandBoundaries), since psd/
// stands beside the engine, not on it.
using SplitBandFunction =
    std::function<void(FIBITMAP* mask, FIBITMAP* secondMask, FIBITMAP* bandDepth, FIBITMAP* depthMap, int width,
                       int height, int low, int high, int depthChannels)>;
using MarkBandFunction =
    std::function<void(FIBITMAP* mask, FIBITMAP* secondMask, FIBITMAP* depthMap, int width, int height,
                       int depthChannels, int& xMin, int& xMax, int& yMin, int& yMax, int shift)>;

// What the layers are cut from and where they go.
struct LayerSplitInputs
{
    FIBITMAP* source = nullptr; // the picture: imageBpp bits, imageChannels channels read
    int imageBpp = 24;
    int imageChannels = 3;
    int colourType = FIC_RGB;     // FREE_IMAGE_COLOR_TYPE of the source as loaded
    FIBITMAP* depthMap = nullptr; // its depth in channel 0 of depthChannels
    int depthChannels = 1;
    int width = 0; // the working area: the smaller of the two images' sizes
    int height = 0;
    std::vector<int> thresholds; // MakeLayerThresholds: thresholds.size() - 1 layers
    int markingShift = 0;        // how far, in pixels, a nearer object moves over a band
    bool fillGaps = false;       // each layer extended behind nearer objects by gapFillMethod
    int gapFillMethod = 0;
    int resolution = 300; // of the document, in pixels per inch
    std::string outputPath;
    SplitBandFunction splitBand; // both required
    MarkBandFunction markBand;
};

enum class LayerSplitOutcome
{
    Written,     // the document is in place (no layers: no file, all the same)
    WriteFailed, // message 150 with the path has been shown
    OutOfMemory, // message 151 has been shown; nothing was written
};

struct LayerSplitResult
{
    LayerSplitOutcome outcome = LayerSplitOutcome::Written;
    // The layers whose boundaries were marked (with the marking shift) before the split ended.
    int layersMarked = 0;
};

// Cuts in.source into its depth layers, farthest first, each the source's working area with the
// band's transparency and a user mask of its depths, and writes them as one layered PSD document
// under in.outputPath. Runs on the calling thread (the split, the marking and the fillers in
// parallel inside): the progress bar counts the layers, the status line shows "Layer #k", and
// report.KeepAlive() runs once per layer. A document that cannot be written or memory that runs
// out is told through report.
LayerSplitResult WriteDepthLayers(const LayerSplitInputs& in, CProgressReport& report);
