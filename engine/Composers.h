// The stereo composers (anaglyph, side-by-side pair, ChromaDepth): the pixel work, and the result
// files made from it with status, messages and progress told through a report. The main dialog's
// MakeAnaglyph, MakeViewMaster and MakeChromaDepth (ui/Composing.cpp) call these.
#pragma once
#include <FreeImage.h>

#include <algorithm>
#include <functional>
#include <string>

#include "common/Bitmap.h"

class CProgressReport;
class CResultFiles;

// A 24-bit red-cyan anaglyph of the smaller of the two sizes; imageBpp and colourType
// describe both eye images. Rows are composed in parallel, in blocks; perBlock runs before
// every block, on the calling thread. Null when the result cannot be allocated or either size
// is empty.
BitmapPtr ComposeAnaglyph(FIBITMAP* left, FIBITMAP* right, int kind, int imageBpp, int colourType,
                          const std::function<void()>& perBlock = {});

// The side-by-side pair: left at column 0 and right beside it, in a bitmap of bpp bits, as wide
// as both and as high as the higher; scan line y of either half lands on scan line y of the pair,
// so a shorter half leaves the pair's top rows at zero. Null when the pair would be wider than an
// int or cannot be allocated.
BitmapPtr ComposeSideBySide(FIBITMAP* left, FIBITMAP* right, int bpp);

// What the composers know of both eye images: the source's bits per pixel and colour type
// (FIC_CMYK: the images hold cyan, magenta, yellow and black).
struct EyeImageFormat
{
    int bpp = 0;
    int colourType = FIC_RGB;
};

// The size of a composed image, and whether it was composed and handed to the writer.
struct ComposedSize
{
    int width = 0;
    int height = 0;
    bool composed = false;
};

// Writes the anaglyph of kind (AnaglyphKind) of left and right to outputPath (24 bits, FIC_RGB,
// resolution in pixels per metre cut to a whole number in both header fields), taking ownership
// of both images and releasing them before the file is written. Puts "Anaglyph image" on the
// status line and lets the window live before every block of rows. Returns the anaglyph's size,
// the smaller of the two. An anaglyph that cannot be allocated is told (out of memory) and not
// written; one of an empty size is neither told nor written; either way composed is false.
ComposedSize MakeAnaglyphFile(const std::string& outputPath, BitmapPtr left, BitmapPtr right, int kind,
                              const EyeImageFormat& format, double resolution, CResultFiles& results,
                              CProgressReport& report);

// Writes left and right side by side (ComposeSideBySide) to outputPath in the eye images' format,
// taking ownership of both images. A missing or empty image and a bit depth of 0 are refused with
// messages 113, 114 and 115, a pair that cannot be allocated is told; then nothing is written and
// false is returned.
bool MakeSideBySideFile(const std::string& outputPath, BitmapPtr left, BitmapPtr right, const EyeImageFormat& format,
                        CResultFiles& results, CProgressReport& report);

// --- ChromaDepth: hue from depth, brightness from the source.

// The HSV colour (hue in degrees, never negative; saturation and value 0 to 1) as red, green and
// blue from 0 to 1.
void HsvToRgbValues(double hue, double saturation, double value, double& red, double& green, double& blue);
// The largest of three values: the brightness of a pixel in the HSV sense.
inline double LargestOfThree(double a, double b, double c)
{
    return std::max(a, std::max(b, c));
}

// The ChromaDepth image of source (8, 24 or 32 bits; cmyk: 32-bit inks) and depthMap (channel
// 0 is the depth): a 24-bit bitmap of the smaller size whose pixels keep the source's
// brightness with the fully saturated hue d x frontColour / 255 degrees of their depth d. Rows
// are composed in parallel, in blocks: the progress range is 0..rows, the window lives before
// every block and the position steps by the rows of each block after it. Null when it cannot be
// allocated (also for an empty size), with no progress told.
BitmapPtr ComposeChromaDepthImage(FIBITMAP* source, FIBITMAP* depthMap, int frontColour, bool cmyk,
                                  CProgressReport& report);

// The inputs of the ChromaDepth composer as loaded from their files.
struct ChromaDepthInputs
{
    enum class Status
    {
        Loaded,
        ImageUnreadable,    // the image file could not be read at all (nothing told)
        DepthMapUnreadable, // the depth map could not be read at all (nothing told)
        Refused,            // an input was refused with its message, told through the report
    };
    Status status = Status::Loaded;
    BitmapPtr source;
    BitmapPtr depthMap;
};

// The image of imagePath (with its inks when cmyk: TIFF_CMYK) and the depth map of depthPath, in
// that order; an image of other than 8, 24 or 32 bits per pixel is refused (105). A file the
// loader refuses is told (too large, damaged, a depth-map layout it cannot read); one that cannot
// be read at all is left to the caller, whose texts for it are its own. Both bitmaps or none.
ChromaDepthInputs LoadChromaDepthInputs(const std::string& imagePath, const std::string& depthPath, bool cmyk,
                                        CProgressReport& report);

// Composes the ChromaDepth image of the inputs and writes it to outputPath (24 bits, FIC_RGB),
// releases the inputs and sets the progress back to 0. False, with the user told and nothing
// written, when the image cannot be allocated.
bool MakeChromaDepthFile(const std::string& outputPath, ChromaDepthInputs inputs, int frontColour, bool cmyk,
                         CResultFiles& results, CProgressReport& report);
