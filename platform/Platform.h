// Core services of the platform layer: message boxes, beep, message dispatch, shell open,
// detached process start, wait cursor, per-user profile integers. Every modal interaction
// goes through the test seam (TestSeam.h) first.
#pragma once
#include <string>
#include <vector>

// Message-box styles and results, with the platform's values.
constexpr unsigned MB_OK = 0x0;
constexpr unsigned MB_OKCANCEL = 0x1;
constexpr unsigned MB_YESNO = 0x4;
constexpr unsigned MB_ICONERROR = 0x10;
constexpr unsigned MB_ICONQUESTION = 0x20;
constexpr unsigned MB_ICONWARNING = 0x30;
constexpr unsigned MB_ICONINFORMATION = 0x40;
constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;
constexpr int IDYES = 6;
constexpr int IDNO = 7;

// A modal message box with the application's title; returns the button pressed
// (IDOK, IDCANCEL, ...). Without a window system it answers IDOK for MB_OK boxes and
// IDCANCEL otherwise, so unattended runs never hang.
int AfxMessageBox(const std::string& text, unsigned type = MB_OK);

// The default system sound.
void MessageBeep();

// Takes at most one pending message (event) of the main window and dispatches it.
void PumpOneMessage();

// Paints the program's windows and dispatches nothing else: the repaints the windows asked for
// are done and every visible window is drawn again whole (a window closed over it leaves its
// area to be redrawn), while input, timers and every other pending message stay queued for
// later. For loops that must take no input but should keep the screen current.
void PaintWindows();

// The user's command that runs now, as a number; 0 while none runs. Each message a dialog
// handles while no other message of the same modal run is being handled starts a new command;
// what is handled meanwhile (a run dispatches messages while it works) belongs to it, and a
// dialog that a command opens runs commands of its own. Work that would be done more than once
// in one command may be kept for the rest of it. Read from any thread.
unsigned CurrentCommand();

// Runs a command while it lives, unless one runs already (then it is part of that one). The
// dialogs make one for every message they handle. User-interface thread only.
class CCommandScope
{
public:
    CCommandScope();
    ~CCommandScope();
    CCommandScope(const CCommandScope&) = delete;
    CCommandScope& operator=(const CCommandScope&) = delete;

private:
    unsigned m_nOuter;
};

// While it lives, messages handled start commands of their own (a modal run inside a command);
// the command around it runs on when it ends. User-interface thread only.
class CNestedCommands
{
public:
    CNestedCommands();
    ~CNestedCommands();
    CNestedCommands(const CNestedCommands&) = delete;
    CNestedCommands& operator=(const CNestedCommands&) = delete;

private:
    int m_nDepth;
};

// Opens a file or link with the desktop's associated program; true when that succeeded.
bool ShellOpen(const std::string& target);

// Starts program detached with the given argument list. No shell parses anything: each
// argument reaches the program as it stands. True when the process was created.
bool StartDetachedProcess(const std::string& program, const std::vector<std::string>& arguments);

// Shows the busy cursor while the object lives.
class CWaitCursor
{
public:
    CWaitCursor();
    ~CWaitCursor();
    CWaitCursor(const CWaitCursor&) = delete;
    CWaitCursor& operator=(const CWaitCursor&) = delete;

private:
    bool m_bActive;
};

// The per-user profile of the application (the company key is set by SetRegistryKey).
void SetRegistryKey(const std::string& company);
void SetProfileApplicationName(const std::string& application);
int GetProfileInt(const std::string& section, const std::string& entry, int defaultValue);
bool WriteProfileInt(const std::string& section, const std::string& entry, int value);

// The per-user folder of the application's profile, ending with "/": the company's folder
// (SetRegistryKey) in the user's configuration folder ($XDG_CONFIG_HOME, normally ~/.config),
// created when missing. Empty while no company is set or when it cannot be created.
std::string GetProfileFolder();

// The full path of the running program's file.
std::string GetModuleFileName();
