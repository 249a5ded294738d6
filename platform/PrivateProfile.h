// Private-profile (INI) files: values read or written by section and key, with the rules of
// the classic private-profile functions rather than those of a generic INI library. The text
// rules live in pure functions over strings, so that they can be exercised without files, and
// so that a whole file can be read once or built in memory and written once.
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
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "platform/InputFile.h"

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

// Profile files are small: a file longer than this is refused by every reading function here.
constexpr size_t kMaxPrivateProfileBytes = 1 << 20;

// The whole text of the profile file at path, read once, into text: Ok, or why not (a missing
// file, one that is not a regular file, one longer than kMaxPrivateProfileBytes, a failed
// read), with text empty. Pipes and devices are never read from and never block.
InputFileStatus ReadPrivateProfileFile(const std::string& path, std::string& text);

// The decimal integer at the start of a value: after any blanks, an optional sign and the
// digits that follow it ("7x" gives 7); a number beyond the range of int gives INT_MAX or
// INT_MIN. Nothing when no digit follows ("abc", "", "-", ".5").
std::optional<int> ParsePrivateProfileInt(std::string_view value);

// The value of key in section of the file at path, cut to at most bufferSize - 1 characters
// (UTF-8 code points; an invalid byte counts as one character, and no character is split):
// a buffer of 260 gives at most 259 characters, a buffer of 0 or 1 the empty text.
// defaultValue (cut the same way) when the file, the section or the key does not exist or the
// file cannot be read (see ReadPrivateProfileFile).
std::string GetPrivateProfileString(const std::string& section, const std::string& key, const std::string& defaultValue,
                                    size_t bufferSize, const std::string& path);

// The value of key in section of the file at path as ParsePrivateProfileInt reads it, 0 for a
// value without leading digits; defaultValue when the file, the section or the key does not
// exist or the file cannot be read.
int GetPrivateProfileInt(const std::string& section, const std::string& key, int defaultValue, const std::string& path);

// Writing. The new text replaces the file at path in one step (CAtomicFile, platform/SafeFile.h):
// a failed write keeps the previous file and leaves no temporary behind, a symbolic link is
// followed to the file it names, the target's permissions are kept, and a target that is not a
// regular file or may not be written is refused. Writers of the same path exclude each other by
// an advisory lock on the file "<path>.lock" beside it, held from the reading of the previous
// text to the replacement: of two processes writing at once, the one that comes last wins, with
// its whole text. (The lock lives on a file of its own because the target itself is a new file
// after every replacement, and a lock on the old one would no longer exclude anyone.) A writer
// that cannot get the lock within a few seconds writes without it; the file is whole all the
// same.

// Sets key in section of the file at path to value (see SetPrivateProfileValue), creating the
// file when it does not exist. False, with the previous file untouched, when the arguments are
// refused, the existing file cannot be read, or the replacement fails.
bool WritePrivateProfileString(const std::string& section, const std::string& key, const std::string& value,
                               const std::string& path);

// Replaces the file at path by text, whatever it held before. False, with the previous file
// untouched, when the replacement fails.
bool WritePrivateProfileFile(const std::string& path, const std::string& text);
