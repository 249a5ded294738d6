// Opening image files in the format their name gives.
#pragma once
#include <FreeImage.h>

#include <string>

// The bitmap of path, loaded in the format its extension names with the given load flags.
// Result files are always TIFF whatever their extension, so when the named format cannot read
// the file, the format found in the file's own bytes is tried. Null when neither reads it. The
// caller owns the bitmap.
inline FIBITMAP* LoadByName(const std::string& path, int flags)
{
    const FREE_IMAGE_FORMAT named = FreeImage_GetFIFFromFilename(path.c_str());
    if (named == FIF_UNKNOWN)
        return nullptr;
    if (FIBITMAP* bitmap = FreeImage_Load(named, path.c_str(), flags))
        return bitmap;
    const FREE_IMAGE_FORMAT actual = FreeImage_GetFileType(path.c_str(), 0);
    if (actual == FIF_UNKNOWN || actual == named)
        return nullptr;
    return FreeImage_Load(actual, path.c_str(), flags);
}
