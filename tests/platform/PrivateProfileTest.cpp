// Private-profile files: reading rules (quotes, blanks, case, defaults, buffer cut, integers),
// editing rules (replace in place, append to the section, new section), exact bytes of the
// settings file, and writes that fail without harming the previous file.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <functional>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include "TestUtil.h"
#include "platform/PrivateProfile.h"

namespace {

using namespace std::string_literals;
namespace fs = std::filesystem;

// Reads the whole file in binary mode, so CR bytes come back unchanged and compare exactly. A file
// that cannot be opened yields an empty string.
std::string ReadBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Binary mode keeps "\r\n" as written. An existing file is truncated first.
void WriteBytes(const std::string& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary) << bytes;
}

// The names directly inside folder. Comparing the whole set shows that no temporary or other stray
// entry was left.
std::set<std::string> FolderEntries(const fs::path& folder)
{
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    return names;
}

// The section most cases use. Lookups spelled with other case or blanks must still find it.
const char* const kSection = "Project file";

// Lines before the first section, comments, CRLF and LF mixed, a repeated section whose name
// differs in case and blanks.
const std::string kSample = "stray=outside\r\n"
                            "; a comment\r\n"
                            "[Project file]\r\n"
                            "Double=\"  /photos/with blanks.tif  \"\r\n"
                            "Single='x y'\r\n"
                            "Unbalanced=\"abc\n"
                            "Mixed=\"abc'\n"
                            "Blanks =  \t padded value \t \n"
                            "  Views Number  =  12  \n"
                            "Nothing=\n"
                            "OneQuote=\"\n"
                            "Equals=a=b\n"
                            "no equals sign\n"
                            "Twice=first\n"
                            "Twice=second\n"
                            "[Other]\n"
                            "Double=other\n"
                            "[ project FILE ]\n"
                            "Late=found\n"
                            "Int12=12\n"
                            "IntNeg= -3 \n"
                            "IntAbc=abc\n"
                            "Int7x=7x\n"
                            "IntQuoted=\" 42\"\n"
                            "IntPlus=+5\n"
                            "IntEmpty=\n"
                            "IntSignOnly=-\n"
                            "IntHuge=99999999999\n"
                            "IntHugeNeg=-99999999999\n"
                            "IntMax=2147483647\n"
                            "IntMin=-2147483648"; // no line end at the end

// Each case reads with default "Empty" and a buffer of 260, so "Empty" means nothing was found.
// Matching quotes are removed but the blanks inside them stay, while an unmatched quote stays in
// the value. Unquoted values are trimmed. Section and key match without regard to case or
// surrounding blanks. The first of two equal keys wins. Only the first '=' splits a line. A line
// without '=' is no key. A repeated section is searched as well. Lines before any section cannot
// be reached, not even with an empty section name.
TEST(PrivateProfile, ReadsTextValues)
{
    CTempDir dir;
    const std::string path = dir.File("sample.ini");
    WriteBytes(path, kSample);
    struct Case
    {
        const char* section;
        const char* key;
        std::string expected;
    } cases[] = {
        {kSection, "Double", "  /photos/with blanks.tif  "},
        {kSection, "Single", "x y"},
        {kSection, "Unbalanced", "\"abc"},
        {kSection, "Mixed", "\"abc'"},
        {kSection, "Blanks", "padded value"},
        {"project file", "views number", "12"},
        {" Project file ", " Single\t", "x y"},
        {kSection, "Nothing", ""},
        {kSection, "OneQuote", "\""},
        {kSection, "Equals", "a=b"},
        {kSection, "Twice", "first"},
        {kSection, "Late", "found"},
        {"Other", "Double", "other"},
        {kSection, "IntMin", "-2147483648"},
        {kSection, "Missing", "Empty"},
        {kSection, "no equals sign", "Empty"},
        {kSection, "", "Empty"},
        {"Missing", "Double", "Empty"},
        {"", "stray", "Empty"},
    };
    // Every case must match, including the ones that expect "Empty", which cover absent keys and
    // sections.
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.section) + "/" + c.key);
        EXPECT_EQ(GetPrivateProfileString(c.section, c.key, "Empty", 260, path), c.expected);
    }
    // A missing file gives the default.
    EXPECT_EQ(GetPrivateProfileString(kSection, "Double", "Empty", 260, dir.File("missing.ini")), "Empty");
    // A folder in place of the file also gives the default.
    EXPECT_EQ(GetPrivateProfileString(kSection, "Double", "Empty", 260, dir.Path().string()), "Empty");
}

// A profile file is read once and whole, and only when it is a regular file of at most 1 MB: a
// pipe is not waited for, and a huge (sparse) file is refused without being read.
TEST(PrivateProfile, ReadsOnlySmallRegularFiles)
{
    CTempDir dir;
    const std::string longValue(5000, 'p');
    const std::string small = dir.File("small.ini");
    WriteBytes(small, "[S]\nk=" + longValue + "\n");
    const std::string fifo = dir.File("pipe.ini");
    // No writer ever opens this pipe. A reader that opened it and waited for data would hang the
    // test.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string huge = dir.File("huge.ini");
    WriteBytes(huge, "[S]\nk=1\n");
    // Grows the file to 600 MB without writing the space between, so the file is sparse. It must
    // be refused by its size, since reading it would be slow.
    fs::resize_file(huge, 600ull << 20);
    const std::string limit = dir.File("limit.ini");
    // "[S]\nk=1\n" is 8 bytes, so this file is exactly kMaxPrivateProfileBytes long, the largest
    // size accepted.
    WriteBytes(limit, "[S]\nk=1\n" + std::string(kMaxPrivateProfileBytes - 8, ';'));
    const std::string over = dir.File("over.ini");
    // One byte more than the limit.
    WriteBytes(over, ReadBytes(limit) + ";");

    struct Case
    {
        std::string path;
        InputFileStatus status;
        std::string value;
    } cases[] = {
        {small, InputFileStatus::Ok, longValue},
        {limit, InputFileStatus::Ok, "1"},
        {over, InputFileStatus::TooLarge, "Empty"},
        {huge, InputFileStatus::TooLarge, "Empty"},
        {fifo, InputFileStatus::NotRegular, "Empty"},
        {dir.Path().string(), InputFileStatus::NotRegular, "Empty"},
        {dir.File("missing.ini"), InputFileStatus::Missing, "Empty"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        // The text starts non-empty, so the check below proves that every failing status clears
        // it.
        std::string text = "stale";
        EXPECT_EQ(ReadPrivateProfileFile(c.path, text), c.status);
        EXPECT_EQ(text.empty(), c.status != InputFileStatus::Ok);
        // Parsing the cleared text finds nothing, which matches "Empty" for each refused file.
        EXPECT_EQ(ParsePrivateProfile(text, "S", "k").value_or("Empty"), c.value);
        // A buffer of 10000 lets the 5000-character value come back whole.
        EXPECT_EQ(GetPrivateProfileString("S", "k", "Empty", 10000, c.path), c.value);
    }
}

// A missing key gives the default 77. A key that is present but has no leading digits gives 0, not
// the default: IntAbc, IntEmpty and IntSignOnly. Quotes are removed before parsing, so "\" 42\""
// becomes " 42" and then 42. Reading stops at the first non-digit, so 7x gives 7. Values outside
// int are clamped: 99999999999 gives INT_MAX.
TEST(PrivateProfile, ReadsIntegers)
{
    CTempDir dir;
    const std::string path = dir.File("sample.ini");
    WriteBytes(path, kSample);
    struct Case
    {
        const char* key;
        int expected;
    } cases[] = {
        {"Int12", 12},       {"IntNeg", -3},      {"IntAbc", 0},      {"Int7x", 7},         {"IntQuoted", 42},
        {"IntPlus", 5},      {"IntEmpty", 0},     {"IntSignOnly", 0}, {"IntHuge", INT_MAX}, {"IntHugeNeg", INT_MIN},
        {"IntMax", INT_MAX}, {"IntMin", INT_MIN}, {"Missing", 77},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(GetPrivateProfileInt(kSection, c.key, 77, path), c.expected);
    }
    // A missing file gives the default, here -1.
    EXPECT_EQ(GetPrivateProfileInt(kSection, "Int12", -1, dir.File("missing.ini")), -1);

    // A value without leading digits cannot be read as a number at all.
    const std::pair<const char*, std::optional<int>> values[] = {
        {" 7x", 7},         {"-0", 0},           {"+12", 12},          {"99999999999", INT_MAX}, {"abc", std::nullopt},
        {"", std::nullopt}, {"-", std::nullopt}, {".5", std::nullopt}, {"- 5", std::nullopt},
    };
    // ParsePrivateProfileInt returns nothing unless digits follow an optional sign. Leading blanks
    // are skipped, as in " 7x", but "- 5" fails because of the blank between the sign and the
    // digit.
    for (const auto& [value, expected] : values)
        EXPECT_EQ(ParsePrivateProfileInt(value), expected) << value;
}

// The buffer counts characters and keeps one for the terminator; no character is split.
TEST(PrivateProfile, LongValuesAreCutToTheBuffer)
{
    CTempDir dir;
    const std::string path = dir.File("long.ini");
    std::string cyrillic;
    // Each "ж" is two bytes, as the 2 * 259 below relies on.
    for (int i = 0; i < 300; ++i)
        cyrillic += "ж";
    const std::string invalid(300, '\x80');
    WriteBytes(path, "[S]\nAscii=" + std::string(300, 'a') + "\nCyrillic=" + cyrillic + "\nInvalid=" + invalid +
                         "\nShort=abc\nMixed=ab\xE2\x82\xAC"
                         "cd\n");
    // A buffer of 260 keeps one place for the terminator, so 259 of the 300 characters remain.
    EXPECT_EQ(GetPrivateProfileString("S", "Ascii", "", 260, path), std::string(259, 'a'));
    // 259 two-byte characters make 518 bytes. The cut never falls inside a character.
    EXPECT_EQ(GetPrivateProfileString("S", "Cyrillic", "", 260, path), cyrillic.substr(0, 2 * 259));
    // Each stray 0x80 byte counts as one character, so 259 bytes remain.
    EXPECT_EQ(GetPrivateProfileString("S", "Invalid", "", 260, path), invalid.substr(0, 259));
    // A buffer of 4 holds three characters. The multi-byte sequence after "ab" counts as one of
    // them and is kept whole.
    EXPECT_EQ(GetPrivateProfileString("S", "Mixed", "", 4, path), "ab\xE2\x82\xAC");
    EXPECT_EQ(GetPrivateProfileString("S", "Short", "", 4, path), "abc");
    // A buffer of 3 holds two characters: "ab".
    EXPECT_EQ(GetPrivateProfileString("S", "Short", "", 3, path), "ab");
    // A buffer of 1 holds only the terminator, so the result is empty.
    EXPECT_EQ(GetPrivateProfileString("S", "Short", "", 1, path), "");
    // A buffer of 0 also gives an empty result.
    EXPECT_EQ(GetPrivateProfileString("S", "Short", "", 0, path), "");
    // The default is cut by the same rule: "Empty" becomes "Em".
    EXPECT_EQ(GetPrivateProfileString("S", "Missing", "Empty", 3, path), "Em");
}

// SetPrivateProfileValue returns the edited text. A missing section is appended at the end, after
// a line end is added to an unterminated last line. A text without line ends gets "\n". A matching
// key is replaced on its own line, with the key spelled as passed and its line end kept. A key
// found in a later repeat of the section is replaced there. Bytes before the first header do not
// stop it from being recognised. A key before any section does not count. An unchanged value
// leaves the text as it was.
TEST(PrivateProfile, EditsTextInPlace)
{
    struct Case
    {
        std::string before;
        const char* section;
        const char* key;
        std::string after;
    } cases[] = {
        {"", "A", "k", "[A]\nk=v\n"},
        {"[A]", "A", "k", "[A]\nk=v\n"},
        {"[A]\nx=1", "A", "k", "[A]\nx=1\nk=v\n"},
        {"junk", "A", "k", "junk\n[A]\nk=v\n"},
        // the new key goes after the section's last non-blank line, in the text's line ends
        {"[A]\r\nx=1\r\n; note\r\n\r\n[B]\r\nk=2\r\n", "A", "k", "[A]\r\nx=1\r\n; note\r\nk=v\r\n\r\n[B]\r\nk=2\r\n"},
        // replacing keeps the line end and every other byte
        {"[a]\r\n  K = old \r\nz=1", "A", "k", "[a]\r\nk=v\r\nz=1"},
        {"[A]\nx=1\n[B]\n[ a ]\nk=old\n", "A", "k", "[A]\nx=1\n[B]\n[ a ]\nk=v\n"},
        {"\xEF\xBB\xBF[A]\n", "A", "k", "\xEF\xBB\xBF[A]\nk=v\n"},
        {"k=outside\n", "A", "k", "k=outside\n[A]\nk=v\n"},
        {"[A]\nk=v\n", " A ", " k ", "[A]\nk=v\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.before);
        // The value is the same "v" in every case, so only the placement differs.
        EXPECT_EQ(SetPrivateProfileValue(c.before, c.section, c.key, "v"), c.after);
    }

    // Arguments that cannot stay on one line of their own are refused.
    struct Refused
    {
        const char* section;
        const char* key;
        std::string value;
    } refused[] = {
        {"A]", "k", "v"},  {"A\nB", "k", "v"}, {"A", "", "v"},   {"A", "  ", "v"},   {"A", "k=j", "v"},
        {"A", "k\r", "v"}, {"A", "[k", "v"},   {"A", ";k", "v"}, {"A", "k", "a\nb"}, {"A", "k", "a\rb"},
    };
    // Refused arguments include a section with ']' or a line break, and a key that is empty or
    // only blanks. Keys with '=', CR, or a leading '[' or ';' are refused too, as are values with
    // CR or LF.
    for (const Refused& r : refused) {
        SCOPED_TRACE(std::string(r.section) + "/" + r.key + "/" + r.value);
        // A refused edit returns no text at all.
        EXPECT_FALSE(SetPrivateProfileValue("[A]\nk=1\n", r.section, r.key, r.value));
    }
}

// Whatever the text, a value set reads back, and the values of other keys stay as they were.
TEST(PrivateProfile, SetThenParseHoldsForArbitraryText)
{
    // The fixed seed makes every run test the same 20000 texts.
    std::mt19937 random(1234);
    // NUL is appended as a char so that it becomes a member of the alphabet. The alphabet mixes
    // header, separator, comment and quote characters with both line-end bytes and some high
    // bytes.
    const std::string alphabet = "[]=;\"' \t\r\nAaKkx\xEF\xBB\xBF\x80"s + '\0';
    for (int round = 0; round < 20000; ++round) {
        // Text lengths run from 0 to 39.
        std::string text(random() % 40, ' ');
        for (char& ch : text)
            ch = alphabet[random() % alphabet.size()];
        const std::optional<std::string> edited = SetPrivateProfileValue(text, "A", "k", "value");
        // No text is refused. Only arguments can make an edit fail.
        ASSERT_TRUE(edited);
        SCOPED_TRACE(testing::PrintToString(text));
        // The value reads back even when the section and key are spelled with other case and
        // blanks.
        EXPECT_EQ(ParsePrivateProfile(*edited, "a", " K"), "value");
        for (const char* section : {"A", "x", ""})
            EXPECT_EQ(ParsePrivateProfile(*edited, section, "x"), ParsePrivateProfile(text, section, "x"));
        // Writing k in A must not touch the k of another section.
        EXPECT_EQ(ParsePrivateProfile(*edited, "x", "k"), ParsePrivateProfile(text, "x", "k"));
    }
}

TEST(PrivateProfile, WritesKeysInCallOrderAndKeepsOtherLines)
{
    CTempDir dir;
    const std::string path = dir.File("edit.ini");
    WriteBytes(path, "; kept\r\n[Other]\r\nDouble=other\r\n\r\n[Project file]\r\nViews number=2\r\n");
    // New keys go after the last line of their section, in the order of the calls, with the file's
    // CRLF line ends.
    EXPECT_TRUE(WritePrivateProfileString(kSection, "Parallax", "4", path));
    EXPECT_TRUE(WritePrivateProfileString(kSection, "Stereo window", "100", path));
    // Found despite the case difference. The line is rewritten in place, with the key spelled as
    // in this call.
    EXPECT_TRUE(WritePrivateProfileString("project file", "views NUMBER", "3", path));
    // A missing section is appended at the end of the file.
    EXPECT_TRUE(WritePrivateProfileString("New", "a", "1", path));
    EXPECT_EQ(ReadBytes(path), "; kept\r\n[Other]\r\nDouble=other\r\n\r\n[Project file]\r\nviews NUMBER=3\r\n"
                               "Parallax=4\r\nStereo window=100\r\n[New]\r\na=1\r\n");
    // The writers' lock file stays beside it.
    EXPECT_EQ(FolderEntries(dir.Path()), (std::set<std::string>{"edit.ini", "edit.ini.lock"}));
}

// The settings file as the main dialog writes it from its defaults: deleted, then seven keys.
TEST(PrivateProfile, SettingsFileBytesFromTheDefaults)
{
    // The file is written and then removed, so the first write below starts from no file. A new
    // file is created with LF line ends.
    CTempDir dir;
    const std::string path = dir.File("Voxtrel.ini");
    WriteBytes(path, "[Project file]\nPreview=0\nStale=1\n");
    fs::remove(path);
    const std::pair<const char*, const char*> settings[] = {
        {"Views number", "2"},           {"Parallax", "4"}, {"Stereo window", "100"}, {"Automatic filling gaps", "1"},
        {"Gaps filling algorithm", "0"}, {"Delete", "1"},   {"Preview", "1"},
    };
    for (const auto& [key, value] : settings)
        ASSERT_TRUE(WritePrivateProfileString(kSection, key, value, path));
    const std::string expected = "[Project file]\nViews number=2\nParallax=4\nStereo window=100\n"
                                 "Automatic filling gaps=1\nGaps filling algorithm=0\nDelete=1\nPreview=1\n";
    EXPECT_EQ(ReadBytes(path), expected);

    // An independent INI reader sees the same section and values.
    int exitCode = 0;
    // configparser lowercases keys unless optionxform is replaced, so str keeps the case for the
    // comparison.
    const std::string out = RunCommand(SystemPython() +
                                           " -c \"import configparser,sys; c=configparser.ConfigParser(); "
                                           "c.optionxform=str; c.read(sys.argv[1]); "
                                           "print(';'.join(k+'='+v for k,v in c['Project file'].items()))\" '" +
                                           path + "'",
                                       exitCode);
    // Exit code 0 means the reader parsed the file and found the section.
    EXPECT_EQ(exitCode, 0);
    EXPECT_EQ(out, "Views number=2;Parallax=4;Stereo window=100;Automatic filling gaps=1;"
                   "Gaps filling algorithm=0;Delete=1;Preview=1\n");
}

TEST(PrivateProfile, QuotedPathKeepsItsBlanksThroughARoundTrip)
{
    CTempDir dir;
    const std::string path = dir.File("scene.zvk");
    const std::string image = "  /photos/Лес 'one'.tif  ";
    // The stored value carries its own quotes. Reading removes them and keeps the blanks at both
    // ends.
    ASSERT_TRUE(WritePrivateProfileString(kSection, "Image file name", "\"" + image + "\"", path));
    // A pair of empty quotes reads as an empty value, not as the default.
    ASSERT_TRUE(WritePrivateProfileString(kSection, "Depth map file name", "\"\"", path));
    EXPECT_EQ(GetPrivateProfileString(kSection, "Image file name", "Empty", 260, path), image);
    EXPECT_EQ(GetPrivateProfileString(kSection, "Depth map file name", "Empty", 260, path), "");
}

TEST(PrivateProfile, ReplacesTheFileBehindALinkAndKeepsItsPermissions)
{
    CTempDir dir;
    const std::string real = dir.File("real.ini");
    const std::string link = dir.File("link.ini");
    WriteBytes(real, "[S]\nk=1\n");
    // Mode 0640, which the replacement must keep.
    fs::permissions(real, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    fs::create_symlink(real, link);
    // The write goes through the link.
    ASSERT_TRUE(WritePrivateProfileString("S", "k", "2", link));
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(ReadBytes(real), "[S]\nk=2\n");
    EXPECT_EQ(fs::status(real).permissions(), fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    // The lock file takes its name from the path given, here link.ini, and not from the file the
    // link points to.
    EXPECT_EQ(FolderEntries(dir.Path()), (std::set<std::string>{"link.ini", "link.ini.lock", "real.ini"}));
}

// A write that cannot be completed leaves the previous state exactly as it was.
TEST(PrivateProfile, FailedWritesLeaveNothingBehind)
{
    CTempDir dir;
    WriteBytes(dir.File("plain"), "x");
    fs::create_directory(dir.File("folder"));
    const std::set<std::string> before = FolderEntries(dir.Path());
    // Three failing targets: a missing parent folder, a parent that is a regular file, and a path
    // that is itself a folder.
    for (const std::string& path : {dir.File("missing/a.ini"), dir.File("plain/a.ini"), dir.File("folder")}) {
        SCOPED_TRACE(path);
        EXPECT_FALSE(WritePrivateProfileString("S", "k", "v", path));
        // Not even a lock file is created for a write that fails.
        EXPECT_EQ(FolderEntries(dir.Path()), before);
    }
    // Nothing was written inside the folder that was passed as the file.
    EXPECT_TRUE(fs::is_empty(dir.File("folder")));

    // Refused arguments do not touch an existing file.
    WriteBytes(dir.File("keep.ini"), "[S]\nk=1\n");
    // The value spans two lines and is refused before the file is opened.
    EXPECT_FALSE(WritePrivateProfileString("S", "k", "two\nlines", dir.File("keep.ini")));
    EXPECT_EQ(ReadBytes(dir.File("keep.ini")), "[S]\nk=1\n");
}

// A whole text replaces the file in one step, by the same rules as every other file written.
TEST(PrivateProfile, WholeFileReplacesTheTextAndKeepsThePermissions)
{
    CTempDir dir;
    const std::string path = dir.File("Voxtrel.ini");
    // Mode 0600, which the replacement must keep.
    WriteBytes(path, "[Other]\nkept=no\n");
    fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write);
    // The old text, including its other section, is gone. Only the new text remains.
    ASSERT_TRUE(WritePrivateProfileFile(path, "[Project file]\nViews number=3\n"));
    EXPECT_EQ(ReadBytes(path), "[Project file]\nViews number=3\n");
    EXPECT_EQ(fs::status(path).permissions(), fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(FolderEntries(dir.Path()), (std::set<std::string>{"Voxtrel.ini", "Voxtrel.ini.lock"}));
    // A missing folder fails.
    EXPECT_FALSE(WritePrivateProfileFile(dir.File("missing/Voxtrel.ini"), "x"));
    // A folder as the target fails.
    EXPECT_FALSE(WritePrivateProfileFile(dir.Path().string(), "x"));
}

// Two processes write the same file at once, many rounds. Whole texts: every reading in between
// finds one of the two texts, whole. One key each, read-modify-replace: neither loses the other's
// key, so the last values of both are in the file at the end.
TEST(PrivateProfile, TwoProcessesWritingAtOnceKeepTheFileWhole)
{
    CTempDir dir;
    const std::string path = dir.File("Voxtrel.ini");
    // Rounds per child process.
    constexpr int kRounds = 60;
    std::string texts[2];
    for (int w = 0; w < 2; ++w) {
        texts[w] = "[Project file]\n";
        // Seven 200-byte values, all 'a' for writer 0 and all 'b' for writer 1. A mixed or cut
        // read cannot match either text.
        for (int k = 0; k < 7; ++k)
            texts[w] += "Key" + std::to_string(k) + "=" + std::string(200, static_cast<char>('a' + w)) + "\n";
    }
    // The file holds a whole text before the children start, so every read finds one.
    ASSERT_TRUE(WritePrivateProfileFile(path, texts[0]));

    // Forks two children that each call write for kRounds rounds. The parent reads the file again
    // and again until both have ended.
    const auto runWriters = [&](const std::function<bool(int, int)>& write) {
        pid_t children[2];
        for (int w = 0; w < 2; ++w) {
            children[w] = fork();
            if (children[w] == 0) {
                bool ok = true;
                for (int round = 0; round < kRounds && ok; ++round)
                    ok = write(w, round);
                // _exit ends the child without running the exit handlers or stdio flushes copied
                // from the parent.
                _exit(ok ? 0 : 1);
            }
        }
        std::vector<std::string> seen; // each text read, in order, repeats left out
        bool running = true;
        // waitpid with WNOHANG returns 0 while a child still runs, so the loop reads as long as
        // either child runs.
        while (running) {
            std::string text = ReadBytes(path);
            // Only changes are recorded. Consecutive equal readings count once.
            if (seen.empty() || seen.back() != text)
                seen.push_back(std::move(text));
            running = false;
            for (const pid_t child : children)
                running = running || waitpid(child, nullptr, WNOHANG) == 0;
        }
        // Blocking waits collect any child not yet reaped in the loop.
        for (const pid_t child : children) {
            int status = 0;
            waitpid(child, &status, 0);
        }
        return seen;
    };

    const std::vector<std::string> seen =
        runWriters([&](int w, int) { return WritePrivateProfileFile(path, texts[w]); });
    for (const std::string& text : seen)
        EXPECT_TRUE(text == texts[0] || text == texts[1]) << text.size() << " bytes: " << text.substr(0, 40);

    // Each child then adds or replaces its own key in this header-only file.
    WriteBytes(path, "[Project file]\n");
    const char* const keys[2] = {"Views number", "Parallax"};
    const std::vector<std::string> edits = runWriters(
        [&](int w, int round) { return WritePrivateProfileString(kSection, keys[w], std::to_string(round), path); });
    // A lost update shows as a key going back to an earlier value, or vanishing.
    int latest[2] = {-1, -1};
    for (const std::string& text : edits) {
        // Every reading still starts with the header.
        ASSERT_EQ(text.rfind("[Project file]\n", 0), 0u) << text;
        for (int w = 0; w < 2; ++w) {
            const std::optional<std::string> value = ParsePrivateProfile(text, kSection, keys[w]);
            // A key not yet present counts as -1.
            const int number = value ? std::stoi(*value) : -1;
            // A writer's number never goes down from one reading to the next.
            EXPECT_GE(number, latest[w]) << keys[w] << " in " << text;
            latest[w] = std::max(latest[w], number);
        }
    }
    // The last round of each child writes kRounds - 1, which is 59.
    const std::string last = std::to_string(kRounds - 1);
    EXPECT_EQ(GetPrivateProfileString(kSection, "Views number", "missing", 260, path), last);
    EXPECT_EQ(GetPrivateProfileString(kSection, "Parallax", "missing", 260, path), last);
}

// The disk fills up in the middle of the write (a file-size limit, its signal ignored, makes
// the writes fail the way a full disk does): the previous file stays byte for byte.
TEST(PrivateProfile, WriteThatRunsOutOfSpaceKeepsThePreviousFile)
{
    CTempDir dir;
    const std::string path = dir.File("Voxtrel.ini");
    // 16 + 100 + 2 + 16 = 134 bytes. That is already over the 64-byte limit set below, so any
    // rewrite of the file must fail.
    const std::string previous = "[Project file]\r\n" + std::string(100, ';') + "\r\nViews number=2\r\n";
    WriteBytes(path, previous);

    rlimit old{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    rlimit limited = old;
    // Only the soft limit changes, so it can be restored below.
    limited.rlim_cur = 64;
    // With SIGXFSZ ignored, a write past the limit fails with an error instead of ending the
    // process.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
    const bool written = WritePrivateProfileString("Project file", "Parallax", "4", path);
    // The limit and handler are restored right after the one write, so later file writes in the
    // process are not cut.
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);

    EXPECT_FALSE(written);
    EXPECT_EQ(ReadBytes(path), previous);
    // Only the lock file is new. No temporary remains.
    EXPECT_EQ(FolderEntries(dir.Path()), (std::set<std::string>{"Voxtrel.ini", "Voxtrel.ini.lock"}));
}

} // namespace
