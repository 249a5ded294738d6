// File open/save dialogs and the folder browser. Each goes through the test seam first
// (TestSeam.h): a script answers it and records the request; otherwise the toolkit's dialogs
// are shown.
#pragma once
#include <optional>
#include <string>

class CWnd;

// Dialog options with the platform's values (only their meaning for the user matters here).
constexpr unsigned OFN_READONLY = 0x1;
constexpr unsigned OFN_OVERWRITEPROMPT = 0x2;
constexpr unsigned OFN_HIDEREADONLY = 0x4;
constexpr unsigned OFN_PATHMUSTEXIST = 0x800;
constexpr unsigned OFN_FILEMUSTEXIST = 0x1000;
constexpr unsigned OFN_EXPLORER = 0x80000;

// The NUL-separated filter ("Name\0*.a;*.b\0Name2\0*.c\0") as toolkit filters
// ("Name (*.a *.b);;Name2 (*.c)"); a name that already lists its patterns keeps them.
std::string FileFilterToQt(const std::string& filter);

// Runs an open (save = false) or save dialog: title, NUL-separated filter, initial path and
// OFN_ options. Returns the chosen path, or nullopt when the user cancelled.
//
// folderKey names the kind of file asked for ("image", "output"...): without an initial path the
// dialog starts in the folder of the file last chosen for that kind in this process, else in the
// folder of the file last chosen in any dialog with a key, else in the working folder. An empty
// key keeps no memory.
//
// A save dialog refuses a path whose folder does not exist, whatever the flags (nothing can be
// written there): it says so with the toolkit's own message (FolderNotFoundText) and stays open.
// Open dialogs accept existing files only.
std::optional<std::string> RunFileDialog(CWnd* owner, bool save, const std::string& title, const std::string& filter,
                                         const std::string& initialPath = std::string(),
                                         unsigned flags = OFN_HIDEREADONLY,
                                         const std::string& folderKey = std::string());

// The folder a dialog with that key starts in now (empty: the working folder).
std::string FileDialogStartFolder(const std::string& folderKey);
// Forgets every remembered folder, as at the start of the process.
void ForgetFileDialogFolders();
// The message a save dialog shows for a path in the missing folder, in the toolkit's language.
std::string FolderNotFoundText(const std::string& folder);

// Runs the folder browser starting at startFolder (selected when it opens). Only existing
// folders of the file system can be chosen; symbolic links are refused. Returns the chosen
// folder or nullopt when the user cancelled.
std::optional<std::string> RunFolderBrowser(CWnd* owner, const std::string& startFolder);
