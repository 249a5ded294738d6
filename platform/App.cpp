/*
 * Registers the constructed application object for AfxGetApp and runs it over a toolkit
 * application, entering the event loop only when InitInstance succeeds.
 */
#include "platform/App.h"

#include <QApplication>
#include <QEventLoop>

namespace {
CWinApp* g_pApp = nullptr;
}

CWinApp::CWinApp()
{
    g_pApp = this;
}

CWinApp::~CWinApp()
{
    if (g_pApp == this)
        g_pApp = nullptr;
}

CWinApp* AfxGetApp()
{
    return g_pApp;
}

int RunApplication(CWinApp& app, int argc, char** argv)
{
    QApplication qapp(argc, argv);
    qapp.setQuitOnLastWindowClosed(false);
    int code = 0;
    if (app.InitInstance()) {
        code = qapp.exec();
    }
    const int exitCode = app.ExitInstance();
    // A nonzero ExitInstance code wins over the event loop's.
    return exitCode ? exitCode : code;
}
