// Reading the command line the program hands to the multi-view viewer. Two forms:
//   --language=ru --views 3 "/out/a 1.tif" "/out/a,2.tif" "/out/a 3.tif"
//     the stand-in viewer's own: every file an argument of its own, so any name comes through;
//   "3,/out/a 1.tif,/out/a 2.tif,/out/a 3.tif,"
//     the external viewer's one argument: the number of views, then the view files, each
//     followed by a comma (a name with a comma cannot be in it).
// "--language=" (en or ru) may come first in either form.
#pragma once
#include <string>
#include <vector>

struct ViewerArguments
{
    int count = 0;                  // the number the list starts with
    std::vector<std::string> files; // in view order, blanks and commas kept as they stand
    bool russian = false;           // the interface language given, "--language=ru"
};

// False when the text does not start with a whole number of views or names no file. The files
// are the items after the number, the empty item behind the last comma left out; they are
// shown even when their number differs from the count.
bool ParseViewerArgument(const std::string& text, ViewerArguments& parsed);

// The arguments after the program's name, in either form. False when they are in neither form
// or name no file; the language is read all the same, for the message that says so.
bool ParseViewerCommandLine(const std::vector<std::string>& arguments, ViewerArguments& parsed);

// The viewer's own texts, in English or Russian; %1, %2, %3 stand for what is filled in.
enum class ViewerText
{
    Title,
    Play,
    Stop,
    ViewOf,     // "View %1 of %2: %3": number, count, file
    CannotOpen, // the picture's place when a file cannot be shown; %1 the file
    Usage,      // the message for a command line in neither form
};
const char* GetViewerText(ViewerText text, bool russian);
