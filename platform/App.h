// The application object and the program's start-up over the toolkit's application.
#pragma once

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

    CWnd* m_pMainWnd = nullptr;
};

// The one application object, or nullptr.
CWinApp* AfxGetApp();

// Creates the toolkit's application, runs app.InitInstance and returns the exit code.
int RunApplication(CWinApp& app, int argc, char** argv);
