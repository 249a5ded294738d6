// Private-profile (INI) files: the text rules, reading, and writing through a temporary file
// that replaces the target only once it has been written completely.
#include "platform/PrivateProfile.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <filesystem>
#include <system_error>
#include <vector>

#if defined(_WIN32)
#include <io.h>
#else
#include <unistd.h>
#endif

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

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

CLineInfo ClassifyLine(std::string_view content)
{
    CLineInfo info;
    const std::string_view t = Trim(content);
    if (t.empty() || t.front() == ';')
        return info;
    if (t.front() == '[') {
        const size_t close = t.find(']', 1);
        info.kind = LineKind::Section;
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

// The whole file; nothing when it does not exist or cannot be read.
std::optional<std::string> ReadWholeFile(const std::string& path)
{
    std::error_code ec;
    if (!fs::is_regular_file(path, ec))
        return std::nullopt;
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f)
        return std::nullopt;
    std::string text;
    char buffer[16384];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0)
        text.append(buffer, n);
    const bool failed = std::ferror(f) != 0;
    std::fclose(f);
    if (failed)
        return std::nullopt;
    return text;
}

// Opens a new file of a fresh name in folder, exclusively; nullptr when none can be created.
std::FILE* CreateTemporaryFile(const fs::path& folder, fs::path& tempPath)
{
    static std::atomic<unsigned long long> s_nCounter{0};
    for (int attempt = 0; attempt < 16; ++attempt) {
        const auto stamp = static_cast<unsigned long long>(std::chrono::steady_clock::now().time_since_epoch().count());
        char name[64];
        std::snprintf(name, sizeof name, ".profile-%016llx.tmp", stamp ^ (++s_nCounter * 0x9E3779B97F4A7C15ull));
        tempPath = folder / name;
        errno = 0;
        if (std::FILE* f = std::fopen(tempPath.string().c_str(), "wbx"))
            return f;
        if (errno != EEXIST)
            return nullptr;
    }
    return nullptr;
}

bool FlushToDisk(std::FILE* f)
{
#if defined(_WIN32)
    return _commit(_fileno(f)) == 0;
#else
    return fsync(fileno(f)) == 0;
#endif
}

// Replaces the file at path by text: a temporary file in the same folder is written, flushed
// and closed, every step checked, and only then renamed over the target.
bool ReplaceFile(const std::string& path, const std::string& text)
{
    std::error_code ec;
    fs::path target(path);
    if (fs::is_symlink(target, ec)) {
        fs::path resolved = fs::canonical(target, ec);
        if (!ec)
            target = resolved;
    }
    const fs::file_status previous = fs::status(target, ec);
    fs::path folder = target.parent_path();
    if (folder.empty())
        folder = ".";

    fs::path tempPath;
    std::FILE* f = CreateTemporaryFile(folder, tempPath);
    if (!f)
        return false;
    bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    ok = ok && std::fflush(f) == 0;
    ok = ok && FlushToDisk(f);
    ok = std::fclose(f) == 0 && ok;
    if (ok && fs::is_regular_file(previous))
        fs::permissions(tempPath, previous.permissions(), ec); // a failure here loses nothing
    if (ok) {
        fs::rename(tempPath, target, ec);
        ok = !ec;
    }
    if (!ok)
        fs::remove(tempPath, ec);
    return ok;
}

} // namespace

std::optional<std::string> ParsePrivateProfile(std::string_view text, std::string_view section, std::string_view key)
{
    const CLookup found = Find(text, Trim(section), Trim(key));
    if (!found.keyLine)
        return std::nullopt;
    const CLine& line = found.lines[*found.keyLine];
    const CLineInfo info = ClassifyLine(text.substr(line.begin, line.contentEnd - line.begin));
    return std::string(StripQuotes(info.value));
}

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
    const std::string_view eol =
        (firstNewline != std::string_view::npos && firstNewline > 0 && text[firstNewline - 1] == '\r') ? "\r\n" : "\n";
    std::string entry(key);
    entry += '=';
    entry += value;

    const CLookup found = Find(text, section, key);
    std::string out;
    out.reserve(text.size() + entry.size() + section.size() + 8);
    if (found.keyLine) {
        const CLine& line = found.lines[*found.keyLine];
        out.append(text.substr(0, line.begin));
        out.append(entry);
        out.append(text.substr(line.contentEnd));
    } else if (found.lastSectionLine) {
        const CLine& line = found.lines[*found.lastSectionLine];
        out.append(text.substr(0, line.end));
        if (text[line.end - 1] != '\n')
            out.append(eol); // the section's last line was the text's last, without a line end
        out.append(entry);
        out.append(eol);
        out.append(text.substr(line.end));
    } else {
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

std::string GetPrivateProfileString(const std::string& section, const std::string& key, const std::string& defaultValue,
                                    size_t bufferSize, const std::string& path)
{
    std::optional<std::string> value;
    if (const std::optional<std::string> text = ReadWholeFile(path))
        value = ParsePrivateProfile(*text, section, key);
    return CutToBuffer(value ? *value : defaultValue, bufferSize);
}

int GetPrivateProfileInt(const std::string& section, const std::string& key, int defaultValue, const std::string& path)
{
    const std::optional<std::string> text = ReadWholeFile(path);
    const std::optional<std::string> value = text ? ParsePrivateProfile(*text, section, key) : std::nullopt;
    if (!value)
        return defaultValue;
    const std::string& v = *value;
    size_t i = 0;
    while (i < v.size() && IsBlank(v[i]))
        ++i;
    bool negative = false;
    if (i < v.size() && (v[i] == '+' || v[i] == '-'))
        negative = v[i++] == '-';
    long long number = 0;
    for (; i < v.size() && v[i] >= '0' && v[i] <= '9'; ++i) {
        number = number * 10 + (v[i] - '0');
        if (number > static_cast<long long>(INT_MAX) + 1)
            number = static_cast<long long>(INT_MAX) + 1; // saturate; the sign decides below
    }
    if (negative)
        return static_cast<int>(-number);
    return number > INT_MAX ? INT_MAX : static_cast<int>(number);
}

bool WritePrivateProfileString(const std::string& section, const std::string& key, const std::string& value,
                               const std::string& path)
{
    std::error_code ec;
    std::string previous;
    if (fs::exists(fs::symlink_status(path, ec))) {
        std::optional<std::string> text = ReadWholeFile(path);
        if (!text)
            return false; // a file we cannot read must not be replaced by a fragment of it
        previous = std::move(*text);
    } else if (ec && ec != std::errc::no_such_file_or_directory) {
        return false;
    }
    const std::optional<std::string> next = SetPrivateProfileValue(previous, section, key, value);
    return next && ReplaceFile(path, *next);
}
