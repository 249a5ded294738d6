// Text <-> number conversions with the C library's rules, independent of the user's locale.
#pragma once
#include <string>

// atof: leading blanks skipped, the number ends at the first character that cannot belong to
// it, "." is the decimal separator, 0.0 for text without a leading number.
double StringToDouble(const std::string& text);
// atoi: the same rules, 0 for text without a number.
int StringToInt(const std::string& text);
// "%d".
std::string IntToString(int value);
