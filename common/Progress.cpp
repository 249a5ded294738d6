// The report of an operation that runs without a window: messages only.
#include "common/Progress.h"

#include "common/Conversions.h"
#include "common/Texts.h"
#include "platform/Platform.h"

// In this base the status and progress calls do nothing, so a run without a window only shows
// messages.
void CProgressReport::SetStatus(const std::string&) {}

void CProgressReport::SetRange(int, int) {}

void CProgressReport::SetPos(int) {}

void CProgressReport::StepIt() {}

void CProgressReport::KeepAlive() {}

void CProgressReport::Message(int id, const std::string& argument)
{
    AfxMessageBox(MessageText(id, argument), MB_OK);
}

std::string CProgressReport::MessageText(int id, const std::string& argument)
{
    const std::string text = LoadLocalizedString(id);
    // A text holding "%d" gets the argument read back as a number, so Message(id, 3) passes "3";
    // otherwise the argument fills "%s".
    if (text.find("%d") != std::string::npos)
        return FormatNumber(text, StringToInt(argument));
    return FormatText(text, argument);
}
