// Reading the one argument the program hands to the multi-view viewer: the number of views,
// then the view files, each followed by a comma ("3,/out/a 1.tif,/out/a 2.tif,/out/a 3.tif,").
#pragma once
#include <string>
#include <vector>

struct ViewerArguments
{
    int count = 0;                  // the number the list starts with
    std::vector<std::string> files; // in view order, blanks kept as they stand
};

// False when the text does not start with a whole number of views or names no file. The files
// are the items after the number, the empty item behind the last comma left out; they are
// shown even when their number differs from the count.
bool ParseViewerArgument(const std::string& text, ViewerArguments& parsed);
