/*
 * Parses and formats numbers through one "C" locale, created on first use and shared by every
 * call, so the decimal separator stays "." whatever locale the process runs under.
 */
#include "common/Conversions.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <locale.h>

namespace {
locale_t CLocale()
{
    static locale_t loc = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
    return loc;
}
} // namespace

double StringToDouble(const std::string& text)
{
    return strtod_l(text.c_str(), nullptr, CLocale());
}

int StringToInt(const std::string& text)
{
    const long v = strtol_l(text.c_str(), nullptr, 10, CLocale());
    // long may be wider than int, so out-of-range text is clamped rather than truncated:
    // "99999999999" gives INT_MAX.
    if (v > INT_MAX)
        return INT_MAX;
    if (v < INT_MIN)
        return INT_MIN;
    return static_cast<int>(v);
}

std::string IntToString(int value)
{
    return std::to_string(value);
}
