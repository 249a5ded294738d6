// Private-profile (INI) files: the text rules, reading, and writing under a lock through a
// file that replaces the target only once it has been written completely.
#include "platform/PrivateProfile.h"

#include <cerrno>
#include <climits>
#include <filesystem>
#include <system_error>
#include <vector>

#include "platform/SafeFile.h"

#if !defined(_WIN32)
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#endif

namespace fs = std::filesystem;

namespace {

// The UTF-8 byte-order mark; SplitLines starts its first line after it, so a header on the first
// line is still recognised, and edits copy it unchanged.
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// Only space and tab count as blanks; "\r" before "\n" is removed by SplitLines instead.
bool IsBlank(char c)
{
    return c == ' ' || c == '\t';
}

std::string_view Trim(std::string_view s)
{
    while (!s.empty() && IsBlank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && IsBlank(s.back()))
        s.remove_suffix(1);
    return s;
}

// Folds only A–Z, so bytes of non-ASCII names must match exactly.
char LowerAscii(char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool EqualsIgnoringAsciiCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (LowerAscii(a[i]) != LowerAscii(b[i]))
            return false;
    return true;
}

// One line of the text as byte offsets: [begin, contentEnd) is its content without the line
// end, [contentEnd, end) its "\n" or "\r\n" (empty for a last line without one).
struct CLine
{
    size_t begin;
    size_t contentEnd;
    size_t end;
};

// E.g. "a\r\nb" gives {0,1,3} and {3,4,4}. A final "\n" adds no empty line, empty text gives no
// lines, and a lone "\r" is part of the content.
std::vector<CLine> SplitLines(std::string_view text)
{
    std::vector<CLine> lines;
    size_t pos = text.substr(0, kByteOrderMark.size()) == kByteOrderMark ? kByteOrderMark.size() : 0;
    while (pos < text.size()) {
        const size_t newline = text.find('\n', pos);
        const size_t end = newline == std::string_view::npos ? text.size() : newline + 1;
        size_t contentEnd = newline == std::string_view::npos ? text.size() : newline;
        if (contentEnd > pos && text[contentEnd - 1] == '\r')
            --contentEnd;
        lines.push_back({pos, contentEnd, end});
        pos = end;
    }
    return lines;
}

enum class LineKind
{
    Other,
    Section,
    Entry
};

struct CLineInfo
{
    LineKind kind = LineKind::Other;
    std::string_view name;  // section or key name, without surrounding blanks
    std::string_view value; // the raw text after "=" of an entry
};

// A "[" makes a section even without "]". Otherwise the first "=" splits, so "a=b=c" gives name
// "a" and value "b=c"; the value keeps its blanks for StripQuotes.
CLineInfo ClassifyLine(std::string_view content)
{
    CLineInfo info;
    const std::string_view t = Trim(content);
    if (t.empty() || t.front() == ';')
        return info;
    if (t.front() == '[') {
        const size_t close = t.find(']', 1);
        info.kind = LineKind::Section;
        // E.g. "[ Main ] x" names "Main"; text after the "]" is ignored.
        info.name = Trim(t.substr(1, close == std::string_view::npos ? std::string_view::npos : close - 1));
        return info;
    }
    const size_t eq = t.find('=');
    if (eq == std::string_view::npos)
        return info;
    info.kind = LineKind::Entry;
    info.name = Trim(t.substr(0, eq));
    info.value = t.substr(eq + 1);
    return info;
}

// Where a key lives in the text, or where it would go.
struct CLookup
{
    std::vector<CLine> lines;
    std::optional<size_t> keyLine;         // first line holding the key in a section of that name
    std::optional<size_t> lastSectionLine; // last non-blank line of the first such section
};

// Each header switches inSection by comparing its name. The key search stops at its first match
// and also reaches repeated sections of the same name, while lastSectionLine is tracked only in
// the first one. An empty key never matches, so only the section is located.
CLookup Find(std::string_view text, std::string_view section, std::string_view key)
{
    CLookup found;
    found.lines = SplitLines(text);
    bool inSection = false;
    bool firstSectionDone = false;
    for (size_t i = 0; i < found.lines.size(); ++i) {
        const CLine& line = found.lines[i];
        const CLineInfo info = ClassifyLine(text.substr(line.begin, line.contentEnd - line.begin));
        if (info.kind == LineKind::Section) {
            // Any header after the first matching section has begun closes that section, so a
            // later section of the same name never moves the insertion point.
            if (found.lastSectionLine)
                firstSectionDone = true;
            inSection = EqualsIgnoringAsciiCase(info.name, section);
        }
        if (!inSection)
            continue;
        if (!firstSectionDone && !Trim(text.substr(line.begin, line.contentEnd - line.begin)).empty())
            found.lastSectionLine = i;
        if (info.kind == LineKind::Entry && !key.empty() && EqualsIgnoringAsciiCase(info.name, key)) {
            found.keyLine = i;
            break;
        }
    }
    return found;
}

// E.g. `  "a b" ` gives `a b`; `"a'` and a lone `"` stay as they are.
std::string_view StripQuotes(std::string_view rawValue)
{
    std::string_view v = Trim(rawValue);
    if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
        v = v.substr(1, v.size() - 2);
    return v;
}

// Bytes of the UTF-8 character at pos; 1 for a byte that does not start a valid one.
size_t CharacterLength(std::string_view s, size_t pos)
{
    // C2–DF lead two bytes, E0–EF three, F0–F4 four; any other byte, and a sequence cut short or
    // with a non-continuation byte, counts as one.
    const auto lead = static_cast<unsigned char>(s[pos]);
    size_t length = 1;
    if (lead >= 0xC2 && lead <= 0xDF)
        length = 2;
    else if (lead >= 0xE0 && lead <= 0xEF)
        length = 3;
    else if (lead >= 0xF0 && lead <= 0xF4)
        length = 4;
    if (pos + length > s.size())
        return 1;
    for (size_t k = 1; k < length; ++k)
        if ((static_cast<unsigned char>(s[pos + k]) & 0xC0) != 0x80)
            return 1;
    return length;
}

// Keeps bufferSize - 1 characters: "héllo" with bufferSize 3 keeps "hé", three bytes.
std::string CutToBuffer(std::string s, size_t bufferSize)
{
    if (bufferSize == 0)
        return {};
    size_t pos = 0;
    for (size_t count = 0; pos < s.size() && count < bufferSize - 1; ++count)
        pos += CharacterLength(s, pos);
    s.resize(pos);
    return s;
}

// The lock that writers of one profile file share (see the header): taken by the constructor,
// waiting a few seconds at most, and released by the destructor.
class CProfileLock
{
public:
    // O_NOFOLLOW refuses a symbolic link at the lock path. A non-blocking flock is retried every
    // millisecond, EINTR like a busy lock. On an open failure, another error or after 5000
    // attempts the constructor returns unlocked and the caller writes anyway.
    explicit CProfileLock(const std::string& path)
    {
#if !defined(_WIN32)
        const std::string lockPath = path + ".lock";
        m_fd = open(lockPath.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (m_fd < 0)
            return;
        constexpr int kAttempts = 5000; // 5 s in steps of 1 ms
        for (int attempt = 0; attempt < kAttempts; ++attempt) {
            if (flock(m_fd, LOCK_EX | LOCK_NB) == 0)
                return;
            if (errno != EWOULDBLOCK && errno != EINTR)
                return;
            usleep(1000);
        }
#else
        (void)path;
#endif
    }
    ~CProfileLock()
    {
#if !defined(_WIN32)
        if (m_fd >= 0)
            close(m_fd); // releases the lock
#endif
    }
    CProfileLock(const CProfileLock&) = delete;
    CProfileLock& operator=(const CProfileLock&) = delete;

private:
    int m_fd = -1;
};

// Every status other than Ok becomes nothing, so missing, oversized and unreadable files look
// alike to callers.
std::optional<std::string> ReadText(const std::string& path)
{
    std::string text;
    if (ReadPrivateProfileFile(path, text) != InputFileStatus::Ok)
        return std::nullopt;
    return text;
}

} // namespace

std::optional<std::string> ParsePrivateProfile(std::string_view text, std::string_view section, std::string_view key)
{
    // The key line is classified a second time to get its raw value.
    const CLookup found = Find(text, Trim(section), Trim(key));
    if (!found.keyLine)
        return std::nullopt;
    const CLine& line = found.lines[*found.keyLine];
    const CLineInfo info = ClassifyLine(text.substr(line.begin, line.contentEnd - line.begin));
    return std::string(StripQuotes(info.value));
}

// The checks keep the new line an entry of this key in this section: a key starting with "[" would
// read as a header, one starting with ";" as a comment.
std::optional<std::string> SetPrivateProfileValue(std::string_view text, std::string_view section, std::string_view key,
                                                  std::string_view value)
{
    section = Trim(section);
    key = Trim(key);
    constexpr std::string_view kLineBreaks = "\r\n";
    if (section.find_first_of("]\r\n") != std::string_view::npos)
        return std::nullopt;
    if (key.empty() || key.find_first_of("=\r\n") != std::string_view::npos || key.front() == '[' || key.front() == ';')
        return std::nullopt;
    if (value.find_first_of(kLineBreaks) != std::string_view::npos)
        return std::nullopt;

    const size_t firstNewline = text.find('\n');
    // E.g. "a\r\nb" gives "\r\n"; a text without "\n", or whose first character is "\n", gives
    // "\n".
    const std::string_view eol =
        (firstNewline != std::string_view::npos && firstNewline > 0 && text[firstNewline - 1] == '\r') ? "\r\n" : "\n";
    std::string entry(key);
    entry += '=';
    entry += value;

    const CLookup found = Find(text, section, key);
    std::string out;
    out.reserve(text.size() + entry.size() + section.size() + 8);
    // Text from contentEnd on is kept, so replacing "k=1\r\n" keeps its "\r\n".
    if (found.keyLine) {
        const CLine& line = found.lines[*found.keyLine];
        out.append(text.substr(0, line.begin));
        out.append(entry);
        out.append(text.substr(line.contentEnd));
    } else if (found.lastSectionLine) {
        // The section's last non-blank line has at least one byte, so end - 1 is valid; blank
        // lines after it stay after the new entry.
        const CLine& line = found.lines[*found.lastSectionLine];
        out.append(text.substr(0, line.end));
        if (text[line.end - 1] != '\n')
            out.append(eol); // the section's last line was the text's last, without a line end
        out.append(entry);
        out.append(eol);
        out.append(text.substr(line.end));
    } else {
        // Appended at the end; a text not ending in "\n" gets a line end first so the header
        // starts its own line.
        out.append(text);
        if (!text.empty() && text.back() != '\n')
            out.append(eol);
        out += '[';
        out.append(section);
        out += ']';
        out.append(eol);
        out.append(entry);
        out.append(eol);
    }
    return out;
}

InputFileStatus ReadPrivateProfileFile(const std::string& path, std::string& text)
{
    return ReadInputFile(path, kMaxPrivateProfileBytes, text);
}

std::optional<int> ParsePrivateProfileInt(std::string_view value)
{
    size_t i = 0;
    while (i < value.size() && IsBlank(value[i]))
        ++i;
    bool negative = false;
    if (i < value.size() && (value[i] == '+' || value[i] == '-'))
        negative = value[i++] == '-';
    if (i >= value.size() || value[i] < '0' || value[i] > '9')
        return std::nullopt;
    long long number = 0;
    for (; i < value.size() && value[i] >= '0' && value[i] <= '9'; ++i) {
        number = number * 10 + (value[i] - '0');
        // Capping at INT_MAX + 1 lets "-2147483648" give INT_MIN, and longer digit runs stay
        // capped instead of overflowing.
        if (number > static_cast<long long>(INT_MAX) + 1)
            number = static_cast<long long>(INT_MAX) + 1; // saturate; the sign decides below
    }
    if (negative)
        return static_cast<int>(-number);
    return number > INT_MAX ? INT_MAX : static_cast<int>(number);
}

std::string GetPrivateProfileString(const std::string& section, const std::string& key, const std::string& defaultValue,
                                    size_t bufferSize, const std::string& path)
{
    std::optional<std::string> value;
    if (const std::optional<std::string> text = ReadText(path))
        value = ParsePrivateProfile(*text, section, key);
    // An unreadable file is treated like a missing key: the default, cut the same way.
    return CutToBuffer(value ? *value : defaultValue, bufferSize);
}

int GetPrivateProfileInt(const std::string& section, const std::string& key, int defaultValue, const std::string& path)
{
    const std::optional<std::string> text = ReadText(path);
    const std::optional<std::string> value = text ? ParsePrivateProfile(*text, section, key) : std::nullopt;
    if (!value)
        return defaultValue;
    // A found value without leading digits gives 0, not defaultValue.
    return ParsePrivateProfileInt(*value).value_or(0);
}

bool WritePrivateProfileString(const std::string& section, const std::string& key, const std::string& value,
                               const std::string& path)
{
    std::error_code ec;
    // Refused arguments and targets that could never be written take no lock: its file would
    // be left for nothing.
    if (!SetPrivateProfileValue("", section, key, value))
        return false;
    // fs::status follows links, so a link to a directory or device is refused too.
    if (const fs::file_status status = fs::status(path, ec); fs::exists(status) && !fs::is_regular_file(status))
        return false;
    const CProfileLock lock(path);
    std::string previous;
    // symlink_status counts a dangling link as existing; its failed read then refuses the write.
    if (fs::exists(fs::symlink_status(path, ec))) {
        std::optional<std::string> text = ReadText(path);
        if (!text)
            return false; // a file we cannot read must not be replaced by a fragment of it
        previous = std::move(*text);
    } else if (ec && ec != std::errc::no_such_file_or_directory) {
        return false;
    }
    const std::optional<std::string> next = SetPrivateProfileValue(previous, section, key, value);
    return next && WriteFileAtomically(path, *next);
}

bool WritePrivateProfileFile(const std::string& path, const std::string& text)
{
    // Takes the same lock so it cannot fall between another writer's read and replacement.
    const CProfileLock lock(path);
    return WriteFileAtomically(path, text);
}
