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

    // Starts program on the items: the number of views, then the view files. No shell sees the
    // arguments, so blanks and quotes in the paths reach the viewer as they stand. True when the
    // process was created.
    // The external viewer gets the items joined by "," as its one argument, e.g.
    // "3,/out/pic001.tif,/out/pic002.tif,/out/pic003.tif,". A file whose name holds a comma
    // cannot be told apart in that list: the user is told so (message 161) instead, and the
    // viewer is not started.
    // The stand-in viewer gets the interface language and every item as an argument of its own,
    // which carries any name: "--language=en", "--views", "3", "/out/pic001.tif", ...
    bool Launch(const std::string& program, const std::vector<std::string>& arguments);

    // Whether program is the stand-in viewer (by its file name).
    static bool IsStandInViewer(const std::string& program);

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
