// Opening image files in the format their name gives.
#pragma once
#include <FreeImage.h>

#include <string>

// The bitmap of path, loaded in the format its extension names with the given load flags;
// null when the format is unknown or the file cannot be read. The caller owns the bitmap.
inline FIBITMAP* LoadByName(const std::string& path, int flags)
{
    const FREE_IMAGE_FORMAT fif = FreeImage_GetFIFFromFilename(path.c_str());
    if (fif == FIF_UNKNOWN)
        return nullptr;
    return FreeImage_Load(fif, path.c_str(), flags);
}
