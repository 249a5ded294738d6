// Output names and status texts of the generation driver, shared by the single run and the
// batch run. Each name passes through the caller's rule that keeps results off the files the run
// reads (the main dialog's ResultFileName).
#pragma once
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "common/Texts.h"
#include "common/Vocabulary.h"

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

// The name a result is written under instead of the name given.
using ResultNameRule = std::function<std::string(const std::string&)>;

// The names a view sequence of `views` views is written under: prefix, the view number in three
// digits and the extension, each through resultName.
std::vector<std::string> SequenceOutputNames(const std::string& prefix, int views, const std::string& extension,
                                             const ResultNameRule& resultName);

// The names batch number `number` is written under, in the order they are written: one file for
// modes 1 to 4, else one per view of `views` ("-%.02d" per view made one at a time, the layered
// generator's "-" and three digits otherwise). base is the chosen folder and base name.
std::vector<std::string> BatchOutputNames(int mode, bool layered, const std::string& base, int number, int views,
                                          const std::string& extension, const ResultNameRule& resultName);
