/*
 * Picks the viewer program and starts it detached on a sequence's items. The program whose file
 * name is kStandInViewer gets a language flag, "--views" and each item as its own argument; any
 * other program gets all items comma-joined as one argument.
 */
#include "engine/ViewerLauncher.h"

#include "common/Paths.h"
#include "common/Texts.h"
#include "platform/Platform.h"

std::string CViewerLauncher::JoinArguments(const std::vector<std::string>& items, const std::string& separator)
{
    std::string joined;
    for (const std::string& item : items) {
        joined += item;
        // The separator follows every item, the last too, so {"3", "a.tif"} with "," gives
        // "3,a.tif,".
        joined += separator;
    }
    return joined;
}

bool CViewerLauncher::IsStandInViewer(const std::string& program)
{
    return GetFileName(program) == kStandInViewer;
}

bool CViewerLauncher::Launch(const std::string& program, const std::vector<std::string>& arguments)
{
    if (IsStandInViewer(program)) {
        std::vector<std::string> standIn{std::string("--language=") + (g_nLanguage == UI_RUSSIAN ? "ru" : "en"),
                                         "--views"};
        standIn.insert(standIn.end(), arguments.begin(), arguments.end());
        return StartDetachedProcess(program, standIn);
    }
    // A comma inside an item would split it in the joined list, so the launch shows
    // IDS_VIEWER_COMMA and returns false before any process starts.
    for (const std::string& item : arguments) {
        if (item.find(',') != std::string::npos) {
            ShowLocalizedMessage(IDS_VIEWER_COMMA, item);
            return false;
        }
    }
    return StartDetachedProcess(program, {JoinArguments(arguments, ",")});
}

std::string CViewerLauncher::ChooseViewerPath(const std::string& installed, const std::string& standIn)
{
    return PathExists(installed) ? installed : standIn;
}

std::string CViewerLauncher::GetViewerPath()
{
    return ChooseViewerPath(kInstalledViewer, GetProgramDirectory() + kStandInViewer);
}
