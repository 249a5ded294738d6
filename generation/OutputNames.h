// Output names and status texts shared by the single run and the batch run.
#pragma once
#include <cstdio>
#include <string>

#include "common/Texts.h"
#include "ui/VoxtrelDlg.h"

// The file-name extension of a save format (without the dot). It only names the files: every
// result is written as TIFF.
inline std::string SaveFormatExtension(int saveFormat)
{
    switch (saveFormat) {
    case SAVE_BMP: return "bmp";
    case SAVE_PNG: return "png";
    default: return "tif";
    }
}

// The status text of a single-output mode (modes 1 to 4).
inline int OutputStatusTextId(int mode)
{
    switch (mode) {
    case OUTPUT_ANAGLYPH: return IDS_ANAGLYPH_IMAGE;
    case OUTPUT_VIEWMASTER: return IDS_VIEWMASTER;
    case OUTPUT_CROSS_EYED: return IDS_CROSS_EYED;
    default: return IDS_CHROMADEPTH;
    }
}

// printf-style formatting of a name from a path prefix and numbers; the prefix is passed as an
// argument, never as the format, so "%" in a folder name is harmless.
template <class... Args>
std::string FormatOutputName(const char* format, const Args&... args)
{
    const int length = std::snprintf(nullptr, 0, format, args...);
    if (length <= 0)
        return std::string();
    std::string text(static_cast<size_t>(length) + 1, '\0');
    std::snprintf(text.data(), text.size(), format, args...);
    text.resize(static_cast<size_t>(length));
    return text;
}
