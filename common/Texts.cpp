/*
 * Loads string-table texts in the interface language, fills their first placeholder, and builds
 * message boxes and command-failure texts on those two steps.
 */
#include "common/Texts.h"

#include <new>

#include "platform/Platform.h"
#include "platform/Resources.h"

int g_nLanguage = UI_ENGLISH;

int GetLanguageId()
{
    return g_nLanguage == UI_RUSSIAN ? LANGID_RUSSIAN : LANGID_ENGLISH;
}

std::string LoadLocalizedString(int id)
{
    // A number with no text gives an empty string, so formatting and message boxes then work on
    // empty text.
    return ProgramResources().FindString(id, GetLanguageId()).value_or(std::string());
}

void ShowLocalizedMessage(int id)
{
    AfxMessageBox(LoadLocalizedString(id), MB_OK);
}

void ShowLocalizedMessage(int id, const std::string& argument)
{
    AfxMessageBox(FormatText(LoadLocalizedString(id), argument), MB_OK);
}

std::string HandlerFailureText(const std::exception_ptr& error)
{
    try {
        // A null error skips the rethrow and gets the generic failure text; only bad_alloc gets
        // the memory text.
        if (error)
            std::rethrow_exception(error);
    } catch (const std::bad_alloc&) {
        return LoadLocalizedString(IDS_OUT_OF_MEMORY);
    } catch (...) {
    }
    return LoadLocalizedString(IDS_COMMAND_FAILED);
}

namespace {
std::string ReplaceFirst(const std::string& format, const char* placeholder, const std::string& value)
{
    std::string result = format;
    const auto pos = result.find(placeholder);
    // Both placeholders are two characters long; a format without one comes back unchanged.
    if (pos != std::string::npos)
        result.replace(pos, 2, value);
    return result;
}
} // namespace

std::string FormatNumber(const std::string& format, int value)
{
    return ReplaceFirst(format, "%d", std::to_string(value));
}

std::string FormatText(const std::string& format, const std::string& argument)
{
    return ReplaceFirst(format, "%s", argument);
}
