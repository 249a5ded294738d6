// Starting the external multi-view viewer on a written sequence of views.
#pragma once
#include <string>
#include <vector>

class CWinApp;

// Made on the caller's stack for one launch. The viewer is started detached: nobody waits for
// it or watches it.
class CViewerLauncher
{
public:
    explicit CViewerLauncher(CWinApp* app = nullptr) : m_pApp(app) {}

    // Every item followed by the separator, the last one too; "" for no items.
    static std::string JoinArguments(const std::vector<std::string>& items, const std::string& separator);

    // Starts program with the items joined by "," as its one argument: the number of views,
    // then the view files, e.g. "3,/out/pic001.tif,/out/pic002.tif,/out/pic003.tif,". No shell
    // sees it, so blanks and quotes in the paths reach the viewer as they stand. True when the
    // process was created.
    bool Launch(const std::string& program, const std::vector<std::string>& arguments);

    // The viewer to start: the installed one when present, otherwise the stand-in viewer that
    // ships beside the program.
    static std::string GetViewerPath();
    static std::string ChooseViewerPath(const std::string& installed, const std::string& standIn);

    static constexpr const char* kInstalledViewer = "/opt/Tarnwick/Zentavo/Zentavo";
    static constexpr const char* kStandInViewer = "voxtrel-viewer";

private:
    // The application it was made for; starting the process needs nothing of it.
    [[maybe_unused]] CWinApp* m_pApp;
};
