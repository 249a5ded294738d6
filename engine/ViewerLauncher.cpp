#include "engine/ViewerLauncher.h"

#include "common/Paths.h"
#include "platform/Platform.h"

std::string CViewerLauncher::JoinArguments(const std::vector<std::string>& items, const std::string& separator)
{
    std::string joined;
    for (const std::string& item : items) {
        joined += item;
        joined += separator;
    }
    return joined;
}

bool CViewerLauncher::Launch(const std::string& program, const std::vector<std::string>& arguments)
{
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
