// Private-profile (INI) files: one value per call, read or written by section and key, with
// the rules of the classic private-profile functions rather than those of a generic INI
// library. The text rules live in two pure functions over strings, so that they can be
// exercised without files.
//
// Rules of the text form (UTF-8; lines end with "\n" or "\r\n", both are read):
// - A line whose first non-blank character is "[" starts a section; its name runs to the
//   first "]" (or the end of the line), without the blanks around it. Lines before the first
//   section belong to none.
// - A line "key=value" inside a section holds a value; the key runs to the first "=", without
//   the blanks around it. A line whose first non-blank character is ";" is a comment; other
//   lines without "=" hold nothing.
// - Section and key names are compared without regard to ASCII case. Where a key occurs more
//   than once (also in repeated sections of the same name), the first occurrence counts, for
//   reading and for replacing alike.
// - A value loses the blanks (spaces, tabs) around it; then, when it starts and ends with the
//   same quotation mark (" or ') and is at least two characters long, that pair is removed and
//   what lies between is kept as it stands, blanks included.
// - A UTF-8 byte-order mark at the start of the text is skipped (and kept when writing).
#pragma once
#include <optional>
#include <string>
#include <string_view>

// The value of key in section of the profile text, after the blank and quote rules above;
// nothing when the section or key does not exist. Any text is accepted: corrupt or binary
// input gives nothing or some value, never undefined behaviour.
std::optional<std::string> ParsePrivateProfile(std::string_view text, std::string_view section, std::string_view key);

// The profile text with key in section set to value: the first line of that key is replaced
// by "key=value" (keeping its line end); a missing key gets a line at the end of its section
// (after the section's last non-blank line); a missing section is added at the end of the text
// with the key under it. Every other byte stays as it was. New lines end like the text's first
// line ("\n" in a text without one). Nothing when the arguments cannot be written as one line
// each: a section name containing "]" or a line break, a key that is empty (after blanks),
// contains "=" or a line break, or starts with "[" or ";", a value containing a line break.
// A value that has blanks at its ends or is enclosed in quotes is written as it stands; only a
// value enclosed in a further pair of quotes reads back unchanged.
std::optional<std::string> SetPrivateProfileValue(std::string_view text, std::string_view section, std::string_view key,
                                                  std::string_view value);

// The value of key in section of the file at path, cut to at most bufferSize - 1 characters
// (UTF-8 code points; an invalid byte counts as one character, and no character is split):
// a buffer of 260 gives at most 259 characters, a buffer of 0 or 1 the empty text.
// defaultValue (cut the same way) when the file, the section or the key does not exist or the
// file cannot be read.
std::string GetPrivateProfileString(const std::string& section, const std::string& key, const std::string& defaultValue,
                                    size_t bufferSize, const std::string& path);

// The decimal integer at the start of the value of key in section of the file at path: after
// the blank and quote rules and any further blanks, an optional sign and the digits that
// follow it ("7x" gives 7). A value without leading digits ("abc", "", "-") gives 0; a number
// beyond the range of int gives INT_MAX or INT_MIN. defaultValue when the file, the section
// or the key does not exist.
int GetPrivateProfileInt(const std::string& section, const std::string& key, int defaultValue, const std::string& path);

// Sets key in section of the file at path to value (see SetPrivateProfileValue), creating the
// file when it does not exist. The new file is written completely to a temporary file in the
// target's folder and then renamed over the target (a symbolic link is followed to the file it
// names; the target's permissions are kept). False, with the previous file untouched and no
// temporary left behind, when the arguments are refused, the existing file cannot be read, or
// any write, the flush, the close or the rename fails.
bool WritePrivateProfileString(const std::string& section, const std::string& key, const std::string& value,
                               const std::string& path);
