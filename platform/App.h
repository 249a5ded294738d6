// The application object and the program's start-up over the toolkit's application.
#pragma once

#include "platform/WinTypes.h"

class CWnd;

class CWinApp
{
public:
    CWinApp();
    virtual ~CWinApp();
    // Runs the program; false ends the process (as dialog programs do once the main dialog
    // has closed).
    virtual bool InitInstance() { return false; }
    virtual int ExitInstance() { return 0; }
    // The standard help command (F1 in any dialog that does not handle it itself).
    virtual void OnHelp() {}
    // Icon id of the program's resources (LoadProgramIcon).
    HICON LoadIcon(int id) const;

    CWnd* m_pMainWnd = nullptr;
};

// Icon id of the program's resources, loaded once and kept; null when there is none.
HICON LoadProgramIcon(int id);

// The one application object, or nullptr.
CWinApp* AfxGetApp();

// Creates the toolkit's application, runs app.InitInstance and returns the exit code.
int RunApplication(CWinApp& app, int argc, char** argv);
