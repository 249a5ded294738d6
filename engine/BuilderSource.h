// The source image as the view builders load it: with the inks of a CMYK file, without the gamma
// correction of a PNG file, in one of the layouts the warp reads. The main dialog's
// LoadBuilderSource (ui/ViewBuilding.cpp) keeps its description in the dialog's fields.
#pragma once
#include <string>

#include "common/Bitmap.h"

class CProgressReport;

// The source image as the view builders need it, and what describes it.
struct BuilderSource
{
    BitmapPtr bitmap;       // null when the image cannot be used
    bool described = false; // the file was loaded: bpp and colourType describe it (also when refused)
    int bpp = 0;            // bits per pixel
    int colourType = 0;     // FREE_IMAGE_COLOR_TYPE; FIC_CMYK for inks
    int channels = 0;       // 1, 3 or 4; set only with a bitmap
};

// The source of imagePath: CMYK TIFF and PSD files with their inks, PNG files without gamma
// correction (by content, whatever the name), 8, 24 or 32 bits per pixel. A file that cannot be
// loaded or used is told through report (104, a refusal of the loader, or 105) and gives no
// bitmap.
BuilderSource LoadBuilderSourceImage(const std::string& imagePath, CProgressReport& report);
