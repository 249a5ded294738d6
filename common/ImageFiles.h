// Opening the image files the user gives: in the format their name gives (or their content),
// never allocating a bitmap that cannot fit in memory and never using a file whose decoder
// reported damaged data; depth maps in a layout the engine reads.
#pragma once
#include <FreeImage.h>

#include "decoding/ImageHeaders.h"

#include <string>
#include <vector>

class CProgressReport;

// Why a file gave no bitmap.
enum LoadResult
{
    LOAD_OK = 0,
    LOAD_UNREADABLE,        // missing, unknown format, or the decoder gave up
    LOAD_TOO_LARGE,         // its header asks for more memory than this process can obtain
    LOAD_DAMAGED,           // the decoder reported data that ended early or is corrupt
    LOAD_UNSUPPORTED_DEPTH, // a depth map of a layout the engine cannot read
};

// The bitmap of path, loaded in the format its extension names with the given load flags.
// Result files are always TIFF whatever their extension, so when the named format cannot read
// the file, the format found in the file's own bytes is tried. Only a regular file is opened
// (a pipe, device or folder is unreadable), once, and the image library reads it through that
// open file, never by its name. Before any pixel is decoded, the file's headers are checked
// (CheckImageHeader): a bitmap larger than GetObtainableMemory() is refused as too large, and a
// file whose sections run past its end or that cannot hold the pixels it declares as damaged.
// A bitmap the decoder completed only by guessing (data ended early or corrupt) is released and
// refused. Null when no bitmap is returned; *result (when given) says why. The caller owns it.
FIBITMAP* LoadByName(const std::string& path, int flags, LoadResult* result = nullptr);

// The format found in the bytes of the regular file at path (FIF_UNKNOWN for anything else).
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
// for LOAD_DAMAGED, 152 for LOAD_UNSUPPORTED_DEPTH; true when it showed one. For LOAD_UNREADABLE
// it shows nothing and returns false: each caller has its own text for a file it cannot load.
bool ShowLoadRefusal(LoadResult result, const std::string& path);

// ShowLoadRefusal, or the string-table text unreadableId when the file could not be read at all.
void ShowLoadFailure(LoadResult result, const std::string& path, int unreadableId);
// The same two, told through report (an operation of the engine that has no window of its own).
bool ShowLoadRefusal(LoadResult result, const std::string& path, CProgressReport& report);
void ShowLoadFailure(LoadResult result, const std::string& path, int unreadableId, CProgressReport& report);

// Collects what the image library reports (FreeImage's output messages) on this thread while it
// lives; while collectors are nested, the innermost one receives them. The first collector
// installs the library's one message callback for the whole process: code that wants the
// library's messages (of a save, say) uses a collector and never sets a callback of its own.
class CImageLibraryMessages
{
public:
    CImageLibraryMessages();
    ~CImageLibraryMessages();
    CImageLibraryMessages(const CImageLibraryMessages&) = delete;
    CImageLibraryMessages& operator=(const CImageLibraryMessages&) = delete;

    const std::vector<std::string>& Messages() const { return m_aMessages; }
    void Clear() { m_aMessages.clear(); }

private:
    friend void CollectImageLibraryMessage(FREE_IMAGE_FORMAT format, const char* message);
    std::vector<std::string> m_aMessages;
    CImageLibraryMessages* m_pOuter;
};
