/*
 * Turns the viewer's command-line arguments into a view count, a file list and a language flag,
 * and supplies interface strings in English or Russian. ParseViewerCommandLine strips an optional
 * leading language option, then either reads the spaced --views form itself or hands one
 * comma-joined argument to ParseViewerArgument. Both paths check the count with ReadCount and fail
 * when no file remains.
 */
#include "ViewerArguments.h"

#include <cctype>

namespace {

// A whole number of views: digits only, at most nine of them.
bool ReadCount(const std::string& text, int& count)
{
    if (text.empty() || text.size() > 9)
        return false;
    for (char c : text)
        if (!std::isdigit(static_cast<unsigned char>(c)))
            return false;
    // Allowing at most nine digits keeps stoi within int range, since 999999999 is below 2^31.
    count = std::stoi(text);
    return true;
}

constexpr const char* kLanguageOption = "--language=";
constexpr const char* kViewsOption = "--views";

} // namespace

bool ParseViewerArgument(const std::string& text, ViewerArguments& parsed)
{
    parsed = ViewerArguments();
    std::vector<std::string> items;
    std::string::size_type start = 0;
    // Using <= lets a trailing comma produce a final empty item. For example, "3,a.tif," splits
    // into "3", "a.tif" and "". Empty text yields a single empty item, which ReadCount then
    // rejects.
    while (start <= text.size()) {
        const std::string::size_type comma = text.find(',', start);
        if (comma == std::string::npos) {
            items.push_back(text.substr(start));
            break;
        }
        items.push_back(text.substr(start, comma - start));
        start = comma + 1;
    }
    if (items.empty() || !ReadCount(items.front(), parsed.count))
        return false;
    for (size_t i = 1; i < items.size(); ++i)
        if (!items[i].empty())
            parsed.files.push_back(items[i]);
    return !parsed.files.empty();
}

bool ParseViewerCommandLine(const std::vector<std::string>& arguments, ViewerArguments& parsed)
{
    parsed = ViewerArguments();
    size_t next = 0;
    const std::string language = kLanguageOption;
    if (next < arguments.size() && arguments[next].compare(0, language.size(), language) == 0) {
        // Any language value other than exactly "ru" leaves the flag false.
        parsed.russian = arguments[next].substr(language.size()) == "ru";
        ++next;
    }
    if (next < arguments.size() && arguments[next] == kViewsOption) {
        // Everything after the count is a file, whatever it looks like.
        if (next + 1 >= arguments.size() || !ReadCount(arguments[next + 1], parsed.count))
            return false;
        parsed.files.assign(arguments.begin() + static_cast<std::ptrdiff_t>(next + 2), arguments.end());
        return !parsed.files.empty();
    }
    // The comma-joined form must be the only argument left after the language option.
    if (arguments.size() != next + 1)
        return false;
    // ParseViewerArgument resets parsed, so the language flag is saved and restored around the
    // call.
    const bool russian = parsed.russian;
    const bool read = ParseViewerArgument(arguments[next], parsed);
    parsed.russian = russian;
    return read;
}

const char* GetViewerText(ViewerText text, bool russian)
{
    switch (text) {
    case ViewerText::Title:
        return russian ? "Просмотр Voxtrel" : "Voxtrel viewer";
    case ViewerText::Play:
        return russian ? "Пуск" : "Play";
    case ViewerText::Stop:
        return russian ? "Стоп" : "Stop";
    case ViewerText::ViewOf:
        return russian ? "Ракурс %1 из %2: %3" : "View %1 of %2: %3";
    case ViewerText::CannotOpen:
        return russian ? "Не удаётся открыть файл ракурса:\n%1" : "Cannot open view file:\n%1";
    case ViewerText::Usage:
        return russian ? "Запустите программу просмотра с числом ракурсов и файлами ракурсов: "
                         "--views 3 a.tif b.tif c.tif, или с одним аргументом, где за каждым файлом "
                         "стоит запятая (3,a.tif,b.tif,c.tif,)."
                       : "Start the viewer with the number of views and the view files: "
                         "--views 3 a.tif b.tif c.tif, or with one argument, each file followed by a "
                         "comma (3,a.tif,b.tif,c.tif,).";
    }
    // Reached only for a value outside the listed cases.
    return "";
}
