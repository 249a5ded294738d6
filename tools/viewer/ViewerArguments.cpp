#include "ViewerArguments.h"

#include <cctype>

bool ParseViewerArgument(const std::string& text, ViewerArguments& parsed)
{
    parsed = ViewerArguments();
    std::vector<std::string> items;
    std::string::size_type start = 0;
    while (start <= text.size()) {
        const std::string::size_type comma = text.find(',', start);
        if (comma == std::string::npos) {
            items.push_back(text.substr(start));
            break;
        }
        items.push_back(text.substr(start, comma - start));
        start = comma + 1;
    }
    if (items.empty() || items.front().empty() || items.front().size() > 9)
        return false;
    for (char c : items.front())
        if (!std::isdigit(static_cast<unsigned char>(c)))
            return false;
    parsed.count = std::stoi(items.front());
    for (size_t i = 1; i < items.size(); ++i)
        if (!items[i].empty())
            parsed.files.push_back(items[i]);
    return !parsed.files.empty();
}
