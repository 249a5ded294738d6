// The source image as the view builders load it.
#include "engine/BuilderSource.h"

#include <FreeImage.h>

#include "common/ImageFiles.h"
#include "common/Progress.h"
#include "common/Texts.h"
#include "common/Vocabulary.h"

BuilderSource LoadBuilderSourceImage(const std::string& imagePath, CProgressReport& report)
{
    BuilderSource source;
    LoadResult loaded = LOAD_OK;
    BitmapPtr bitmap(LoadByName(imagePath, 0, &loaded));
    if (!bitmap) {
        ShowLoadFailure(loaded, imagePath, IDS_CANNOT_LOAD_BITMAP, report);
        return source;
    }
    source.described = true;
    source.bpp = static_cast<int>(FreeImage_GetBPP(bitmap.get()));
    source.colourType = FreeImage_GetColorType(bitmap.get());
    // Read again with load flag 1 where it means "keep the inks" (TIFF and PSD: a CMYK file
    // opens as RGB without it) or "ignore the gamma chunk" (PNG). What the flag means depends on
    // the reader, so the format is the one found in the file's bytes, not the one its name gives:
    // a CMYK result saved as .bmp is a TIFF inside (the reader of the name's format refuses the
    // file, and the one of its content reads it). JPEG is left alone: there the same flag
    // trades decoding quality for speed. Only a bitmap the library itself reports as CMYK is
    // taken for one: an opaque RGBA TIFF also opens as 32-bit RGB.
    const FREE_IMAGE_FORMAT content = ImageFileType(imagePath);
    if (source.colourType == FIC_RGB && (content == FIF_TIFF || content == FIF_PSD || content == FIF_PNG)) {
        const int convertedBpp = source.bpp;
        bitmap.reset(LoadByName(imagePath, 1, &loaded));
        if (!bitmap) {
            ShowLoadFailure(loaded, imagePath, IDS_CANNOT_LOAD_BITMAP, report);
            return source;
        }
        source.bpp = static_cast<int>(FreeImage_GetBPP(bitmap.get()));
        // The TIFF reader marks a bitmap it kept in inks; the PSD reader does not, but only inks
        // turn the 24-bit picture it gives without the flag into 32 bits. Marked, the bitmap and
        // its copies are CMYK to every later step.
        if (content == FIF_PSD && convertedBpp == 24 && source.bpp == 32)
            FreeImage_GetICCProfile(bitmap.get())->flags |= FIICC_COLOR_IS_CMYK;
        if (source.bpp == 32 && FreeImage_GetColorType(bitmap.get()) == FIC_CMYK)
            source.colourType = FIC_CMYK;
    }
    if ((source.bpp != 8 && source.bpp != 24 && source.bpp != 32) ||
        FreeImage_GetImageType(bitmap.get()) != FIT_BITMAP) {
        report.Message(IDS_WRONG_COLOUR_MODE);
        return source;
    }
    source.channels = ChannelsForBpp(static_cast<unsigned>(source.bpp));
    source.bitmap = std::move(bitmap);
    return source;
}
