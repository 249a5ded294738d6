// Opening the image files the user gives: decoded in the decoder program (a process of its own,
// so that a file that crashes, hangs or exhausts the image library's reader only fails to load),
// in the format their name gives (or their content), never allocating a bitmap that cannot fit
// in memory and never using a file whose decoder reported damaged data; depth maps in a layout
// the engine reads.
#pragma once
#include <FreeImage.h>

#include <string>

class CProgressReport;

// Why a file gave no bitmap.
enum LoadResult
{
    LOAD_OK = 0,
    LOAD_UNREADABLE,        // missing, unknown format, or the decoder gave up
    LOAD_TOO_LARGE,         // its header asks for more memory than this process can obtain
    LOAD_DAMAGED,           // the decoder reported data that ended early or is corrupt
    LOAD_UNSUPPORTED_DEPTH, // a depth map of a layout the engine cannot read
    LOAD_NO_DECODER,        // the decoder program cannot be started (a broken installation)
};

// The bitmap of path, loaded in the format its extension names with the given load flags.
// Result files are always TIFF whatever their extension, so when the named format cannot read
// the file, the format found in the file's own bytes is tried when it is one of the five the
// program opens (BMP, PNG, JPEG, TIFF, Photoshop). Only a regular file is opened (a pipe, device
// or folder is unreadable), once; the decoder program gets the open file, never its name, and
// decodes it as DecodeImageFile does, under a time limit (then the file is damaged) and a
// memory budget (then too large). A decoder that crashes or is killed makes the file damaged.
// A file whose decode ran out its time or was ended by a signal is not decoded again in the same
// user's command (CurrentCommand) while it is unchanged (the same file, size and modification
// time): every later load in the command gives the first one's answer at once.
// Null when no bitmap is returned; *result (when given) says why. The caller owns the bitmap and
// releases it with ReleaseBitmap (a BitmapPtr does): a large bitmap keeps its pixels in the
// memory the decoder wrote them to until then.
FIBITMAP* LoadByName(const std::string& path, int flags, LoadResult* result = nullptr);

// The format found in the first bytes of the regular file at path, when it is one of the five
// the program opens; FIF_UNKNOWN for anything else.
FREE_IMAGE_FORMAT ImageFileType(const std::string& path);

// The depth map of path as the engine reads it: 8, 24 or 32 bits per pixel as loaded (load
// flags 0); a 16-bit grey map becomes 8-bit grey from the high byte of every value, so the order
// of depths is kept; a 1-bit map becomes 8-bit grey with 0 for its darker and 255 for its
// brighter palette colour. Any other layout gives null and LOAD_UNSUPPORTED_DEPTH.
FIBITMAP* LoadDepthMapFile(const std::string& path, LoadResult* result = nullptr);

// The same conversion for a bitmap already loaded: returns it unchanged when it is readable as
// it is, a new converted bitmap (releasing the one given) for 16-bit grey and 1-bit maps, and
// null (releasing it) for any other layout or when the conversion cannot be allocated.
FIBITMAP* MakeReadableDepthMap(FIBITMAP* depthMap, LoadResult* result = nullptr);

// Shows the message that names a refusal of its own: 151 for LOAD_TOO_LARGE, 153 with the path
// for LOAD_DAMAGED, 152 for LOAD_UNSUPPORTED_DEPTH, 180 with the decoder program's path for
// LOAD_NO_DECODER; true when it showed one. For LOAD_UNREADABLE it shows nothing and returns
// false: each caller has its own text for a file it cannot load.
bool ShowLoadRefusal(LoadResult result, const std::string& path);

// ShowLoadRefusal, or the string-table text unreadableId when the file could not be read at all.
void ShowLoadFailure(LoadResult result, const std::string& path, int unreadableId);
// The same two, told through report (an operation of the engine that has no window of its own).
bool ShowLoadRefusal(LoadResult result, const std::string& path, CProgressReport& report);
void ShowLoadFailure(LoadResult result, const std::string& path, int unreadableId, CProgressReport& report);
