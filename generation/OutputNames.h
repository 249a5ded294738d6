// Output names and status texts shared by the single run and the batch run. The two name lists
// that ask the main dialog for each name are defined with the driver (Generate.cpp).
#pragma once
#include <cstdio>
#include <string>
#include <vector>

#include "common/Texts.h"
#include "common/Vocabulary.h"

class CVoxtrelDlg;

// The status text of a single-output mode (modes 1 to 4).
inline int OutputStatusTextId(int mode)
{
    switch (mode) {
    case OUTPUT_ANAGLYPH:
        return IDS_ANAGLYPH_IMAGE;
    case OUTPUT_VIEWMASTER:
        return IDS_VIEWMASTER;
    case OUTPUT_CROSS_EYED:
        return IDS_CROSS_EYED;
    default:
        return IDS_CHROMADEPTH;
    }
}

// printf-style formatting of a name from a path prefix and numbers; the prefix is passed as an
// argument, never as the format, so "%" in a folder name is harmless.
template <class... Args> std::string FormatOutputName(const char* format, const Args&... args)
{
    const int length = std::snprintf(nullptr, 0, format, args...);
    if (length <= 0)
        return std::string();
    std::string text(static_cast<size_t>(length) + 1, '\0');
    std::snprintf(text.data(), text.size(), format, args...);
    text.resize(static_cast<size_t>(length));
    return text;
}

// The names a view sequence is written under: prefix, the view number in three digits and the
// extension, each kept off the run's inputs (CVoxtrelDlg::ResultFileName).
std::vector<std::string> SequenceOutputNames(const CVoxtrelDlg& dlg, const std::string& prefix, int views,
                                             const std::string& extension);

// The names batch number `number` is written under, in the order they are written: one file for
// modes 1 to 4, else one per view ("-%.02d" per view made one at a time, the layered generator's
// "-" and three digits otherwise). base is the chosen folder and base name.
std::vector<std::string> BatchOutputNames(const CVoxtrelDlg& dlg, int mode, bool layered, const std::string& base,
                                          int number, const std::string& extension);

// The files a batch run reads: the images of g_strBatchImageFolder and the depth maps of
// g_strBatchDepthFolder, by their extensions. No output may be written over one of them.
std::vector<std::string> BatchInputFiles();
