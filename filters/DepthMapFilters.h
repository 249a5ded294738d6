// The filters behind segmentation smoothing: the gradient image (edge strength of each colour
// channel), the Laplacian sign image (green where a pixel is brighter than the mean of its eight
// neighbours, blue elsewhere), their outline composite and one pass of outline-guided depth
// smoothing, each as a bitmap function and as a file step that loads its inputs, runs the filter
// and writes the result; and the removal of the smoothing dialog's temporary files. The file
// steps run on the caller's thread and report through a CProgressReport. The main dialog's
// members of the same names (ui/DepthMapTools.cpp) call them with the photograph's recorded
// layout and the dialog's status line and progress bar.
#pragma once
#include <FreeImage.h>

#include <string>
#include <vector>

class CProgressReport;
struct WrittenFile;

// The photograph the gradient and Laplacian images are made from, as it was recorded when it
// was opened: its bits per pixel and FreeImage colour type.
struct PhotoLayout
{
    int bpp = 24;
    int colourType = FIC_RGB;
};

// Channel values per pixel that both filters read: 4 for 32-bit CMYK, 3 for other 32-bit
// bitmaps, 1 (the palette index) for 8-bit bitmaps, 3 for every other depth.
int DepthFilterChannels(FIBITMAP* source);

// A new bitmap (owned by the caller) of the source's size holding, per channel, the magnitude
// of the Prewitt gradient divided by three, rounded and limited to 0..255; inverted (255 - v)
// for a CMYK source. Same bits per pixel as the source, except that 32-bit RGBA gives 24 bits.
// The outermost rows and columns stay 0. The source is not changed.
// A null source: the message "File is not load!" and a null result. Null also when the result
// cannot be allocated.
FIBITMAP* CreateGradientImage(FIBITMAP* source);

// The Laplacian sign image of source (see BuildLaplacianImage); a null source gives the
// message "File is not load!" and a null result.
FIBITMAP* CreateLaplacianImage(FIBITMAP* source);

// A new 24-bit bitmap (owned by the caller) of the source's size: (0, 255, 0) in memory order
// where 8 x the centre's channel mean exceeds the sum of its eight neighbours' means,
// (255, 0, 0) where it does not. The border copies its inner neighbours (corners their diagonal
// ones). A source with fewer than three rows or columns gives an all-zero result. A null
// source: the message "File is not load!" and a null result; null also when the result cannot
// be allocated.
FIBITMAP* BuildLaplacianImage(FIBITMAP* source);

// One pass of outline-guided smoothing: a new bitmap (owned by the caller) of the smaller
// width and height of the two, with the depth map's bits per pixel. Each interior pixel takes,
// in every channel, the rounded mean of channel 0 of the depth pixels of its 3 x 3 window
// that lie on its side of the outline (only the outline's blue and green bytes count); a
// window without such pixels keeps the centre's depth. The pixels next to the border copy
// their values outward; the corners stay 0. Null when the depth map is not 8, 24 or 32 bits,
// an input is null, or the result cannot be allocated.
FIBITMAP* SmoothDepthImage(FIBITMAP* outline, FIBITMAP* depth);

// The outline composite: a new 24-bit bitmap (owned by the caller) of the smaller width and
// height of the two, white (255, 255, 255) where the mean of the gradient's channel values is
// below level, the Laplacian pixel's three channel values elsewhere. The gradient is read with
// photo's channel count (4 for 32-bit CMYK, 1 for 8 bits, else 3); a CMYK gradient's values are
// inverted back into edge strength first. Drives the progress bar: range 0 to the height, one
// step per row. Null, with nothing reported, when an input is null or the result cannot be
// allocated (the progress bar is then untouched).
FIBITMAP* CreateOutlineImage(FIBITMAP* laplacian, FIBITMAP* gradient, const PhotoLayout& photo, int level,
                             CProgressReport& report);

// The file steps. Each loads its inputs (format from the name; the photograph and the gradient
// of a CMYK photograph with their inks), reports an input that cannot be loaded with its
// message (or the reason it was refused) and writes nothing then; the output is written as TIFF
// whatever its extension, complete or not at all, and may be one of the inputs, which are read
// whole first. True when the output was written; a failed write is reported. The busy cursor
// shows while they work, not over a message.
//
// Status text 138 ("Gradient"), then the gradient image of the photograph at sourcePath: 24-bit
// RGB for an RGBA photograph, else with the photograph's bits per pixel and colour type.
// Message 104 when it cannot be loaded.
bool MakeGradientFile(const std::string& sourcePath, const std::string& outputPath, const PhotoLayout& photo,
                      CProgressReport& report);
// Status text 139 ("Laplasian creating"), then the Laplacian sign image as 24-bit RGB.
// Message 110 when the photograph cannot be loaded.
bool MakeLaplacianFile(const std::string& sourcePath, const std::string& outputPath, const PhotoLayout& photo,
                       CProgressReport& report);
// The outline composite of the two files (CreateOutlineImage) as 24-bit RGB; the progress bar
// goes back to 0 after the write. Messages 128 and 129 for the Laplacian and the gradient file.
bool MakeOutlineFile(const std::string& laplacianPath, const std::string& gradientPath, const std::string& outputPath,
                     int level, const PhotoLayout& photo, CProgressReport& report);
// One smoothing pass (SmoothDepthImage) of the depth map under the outline, written with the
// depth map's bits per pixel and colour type (8 bits with a grey palette). 16-bit grey and
// 1-bit depth maps are read as 8-bit grey; other layouts are refused with their own message.
// Messages 130 and 131 for the outline and the depth map.
bool SmoothDepthBySegments(const std::string& outlinePath, const std::string& depthPath, const std::string& outputPath,
                           CProgressReport& report);

// Deletes the temporary files the smoothing dialog wrote, each only while its name still holds
// the file written there; a file that is gone, replaced or cannot be deleted is passed over.
void DeleteSegmentationTempFiles(const std::vector<WrittenFile>& temporaries);
