// The interface language and the string table.
#pragma once
#include <exception>
#include <string>

// The interface language: 1 Russian; 0 and any other value English.
extern int g_nLanguage;

enum UiLanguage
{
    UI_ENGLISH = 0,
    UI_RUSSIAN = 1
};

// String-table numbers the program loads.
enum StringId
{
    IDS_ABOUTBOX = 101,
    IDS_OPEN_IMAGE = 102,
    IDS_CANNOT_LOAD_BITMAP = 104,
    IDS_WRONG_COLOUR_MODE = 105,
    IDS_ENTER_PARALLAX = 106,
    IDS_SAVE_IMAGE = 107,
    IDS_CANNOT_LAUNCH_BROWSER = 108,
    IDS_CANNOT_LOAD_LEFT_RIGHT = 110,
    IDS_CANNOT_LOAD_DEPTHMAP = 111,
    IDS_VIEWMASTER_LEFT_SIZE = 113,
    IDS_VIEWMASTER_COLOUR_DEPTH = 114,
    IDS_VIEWMASTER_RIGHT_SIZE = 115,
    IDS_WHAT_DO_YOU_WANT = 117,
    IDS_OPEN_FILTER = 118,
    IDS_SAVE_FILTER = 119,
    IDS_LANGUAGES = 122,
    IDS_SWITCH_LANGUAGE = 123,
    IDS_RESTART_TO_APPLY = 124,
    IDS_CANNOT_LOAD_OUTLINE_FILE = 128,
    IDS_CANNOT_LOAD_GRADIENT_FILE = 129,
    IDS_CANNOT_LOAD_OUTLINE = 130,
    IDS_CANNOT_LOAD_3DMAP = 131,
    IDS_ANAGLYPH_IMAGE = 133,
    IDS_DONE = 134,
    IDS_BATCH_VIEWPOINT = 135,
    IDS_GRADIENT = 138,
    IDS_LAPLACIAN = 139,
    IDS_VIEWMASTER = 140,
    IDS_CROSS_EYED = 142,
    IDS_CREATING_VIEWPOINT = 144,
    IDS_NO_BATCH = 145,
    IDS_LAYER = 146,
    IDS_DIFFERENT_SIZES = 147,
    IDS_NO_IMAGE = 148,
    IDS_CHROMADEPTH = 149,
    IDS_CANNOT_WRITE_FILE = 150, // "%s": the file that could not be written
    IDS_OUT_OF_MEMORY = 151,     // an image too large to allocate
    IDS_UNSUPPORTED_DEPTH_MAP = 152,
    IDS_FILE_DAMAGED = 153, // "%s": the file whose data ended early or is corrupt
    IDS_REPLACE_FILE = 154, // "%s": an existing file the run would replace
    IDS_ENTER_VIEWS = 155,  // "%d": the most views a command makes
    IDS_ENTER_STEREO_WINDOW = 156,
    IDS_COMMAND_FAILED = 157,      // a handler of a dialog ended in an exception
    IDS_VIEWS_OUT_OF_MEMORY = 158, // "%d": the views that do not fit in memory together
    IDS_SMOOTHING = 160,           // the smoothing dialog's passes over the depth map
    IDS_VIEWER_COMMA = 161,        // "%s": a view file the external viewer's list cannot carry
    IDS_NO_BATCH_DEPTH_MAP = 165,  // "%s": the batch image that has no depth map
    IDS_CANNOT_LOAD_FILE = 175,    // "%s": a project or settings file that cannot be read
    IDS_ENTER_DEGREE = 176,        // "%d": the most smoothing passes one click runs
    IDS_SMOOTHING_PASS = 177,      // "%d" of "%d": the pass that runs, the passes of the click
    // 178 and 179 are the data exchange's refusals, which the platform loads itself
    // (IDS_DDX_ENTER_INTEGER and IDS_DDX_ENTER_NUMBER, platform/DataExchange.h).
    IDS_NO_DECODER = 180, // "%s": the decoder program that cannot be started
};

// 1049 when g_nLanguage is 1, otherwise 1033; read afresh on every call.
int GetLanguageId();

// The text with that number in the interface language; empty when there is none.
std::string LoadLocalizedString(int id);

// The text in a modal OK message box.
void ShowLocalizedMessage(int id);
// The same with the text's "%s" replaced by argument.
void ShowLocalizedMessage(int id, const std::string& argument);

// What the user is told when a command ends in an exception (the dialogs' handler failure
// text, platform/Dialog.h): "Not enough memory..." for memory that could not be had, otherwise
// that the command could not be completed.
std::string HandlerFailureText(const std::exception_ptr& error);

// format with its first "%d" replaced by value (texts such as "Layer #%d").
std::string FormatNumber(const std::string& format, int value);
// format with its first "%s" replaced by argument.
std::string FormatText(const std::string& format, const std::string& argument);
