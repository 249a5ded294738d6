#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <thread>

#include "DialogTestUtil.h"
#include "TestUtil.h"
#include "ViewerArguments.h"
#include "common/Texts.h"
#include "engine/ViewerLauncher.h"
#include "platform/TestSeam.h"

namespace {

const std::vector<std::string> kViews = {"3", "/tmp/my views/pic 001.tif", "/tmp/my views/pic 002.tif",
                                         "/tmp/my views/pic 003.tif"};
const std::string kJoined = "3,/tmp/my views/pic 001.tif,/tmp/my views/pic 002.tif,/tmp/my views/pic 003.tif,";
// Views written into a folder whose name holds a comma.
const std::vector<std::string> kCommaViews = {"2", "/tmp/a,b/pic001.tif", "/tmp/a,b/pic002.tif"};

// Starts program (a copy of the argument recorder) on views and returns what it received: the
// number of its arguments and each argument, NUL-terminated.
std::string ArgumentsReceived(const std::string& program, const std::vector<std::string>& views, const CTempDir& dir)
{
    std::filesystem::create_directories(std::filesystem::path(program).parent_path());
    std::filesystem::copy_file(RECORD_ARGUMENTS_EXE, program);
    const std::string record = dir.File("record.bin");
    setenv("VOXTREL_RECORD_FILE", record.c_str(), 1);
    CViewerLauncher launcher;
    const bool started = launcher.Launch(program, views);
    unsetenv("VOXTREL_RECORD_FILE");
    if (!started)
        return "(not started)";
    for (int i = 0; i < 200 && !std::filesystem::exists(record); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    std::ifstream in(record, std::ios::binary);
    if (!in)
        return "(did not run)";
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string NulTerminated(const std::vector<std::string>& items)
{
    std::string bytes;
    for (const std::string& item : items)
        bytes += item + std::string(1, '\0');
    return bytes;
}

} // namespace

TEST(ViewerLauncher, JoinPutsTheSeparatorBehindEveryItem)
{
    EXPECT_EQ(CViewerLauncher::JoinArguments({"2", "a", "b"}, ","), "2,a,b,");
    EXPECT_EQ(CViewerLauncher::JoinArguments({}, ","), "");
    EXPECT_EQ(CViewerLauncher::JoinArguments(kViews, ","), kJoined);
}

TEST(ViewerLauncher, TheListIsOneArgumentOfTheProgram)
{
    CModalScript script;
    ScopedModalScript use(script);
    CViewerLauncher launcher;
    EXPECT_TRUE(launcher.Launch("/opt/some viewer/viewer", kViews));
    ASSERT_EQ(script.processStarts.size(), 1u);
    EXPECT_EQ(script.processStarts[0].program, "/opt/some viewer/viewer");
    EXPECT_EQ(script.processStarts[0].arguments, std::vector<std::string>{kJoined});
    script.processStartSucceeds = false;
    EXPECT_FALSE(launcher.Launch("/nowhere", kViews));
}

// A real process, started without the seam, from a folder with a blank in its name: it must
// receive exactly one argument, blanks included, with nothing quoted or split.
TEST(ViewerLauncher, StartedProgramReceivesTheListUnchanged)
{
    CTempDir dir;
    const std::string program = (dir.Path() / "viewer dir" / "record args").string();
    EXPECT_EQ(ArgumentsReceived(program, kViews, dir), NulTerminated({"1", kJoined}));
}

// The stand-in viewer gets the interface language and every file as an argument of its own, so
// that a name with a comma arrives whole; the external viewer's list could not carry it, so the
// user is told instead of the viewer being started on a list it would split wrongly.
TEST(ViewerLauncher, NamesWithACommaReachTheStandInAndAreRefusedToTheExternalViewer)
{
    CTempDir dir;
    const std::string standIn = (dir.Path() / "x,y" / CViewerLauncher::kStandInViewer).string();
    EXPECT_EQ(ArgumentsReceived(standIn, kCommaViews, dir),
              NulTerminated({"5", "--language=en", "--views", "2", "/tmp/a,b/pic001.tif", "/tmp/a,b/pic002.tif"}));

    CModalScript script;
    ScopedModalScript use(script);
    {
        CLanguageScope russian(UI_RUSSIAN);
        CViewerLauncher launcher;
        EXPECT_TRUE(launcher.Launch("/usr/lib/voxtrel/voxtrel-viewer", {"1", "/tmp/a.tif"}));
        ASSERT_EQ(script.processStarts.size(), 1u);
        EXPECT_EQ(script.processStarts[0].arguments,
                  (std::vector<std::string>{"--language=ru", "--views", "1", "/tmp/a.tif"}));
    }
    CViewerLauncher launcher;
    EXPECT_FALSE(launcher.Launch("/opt/some viewer/viewer", kCommaViews));
    EXPECT_EQ(script.processStarts.size(), 1u);
    ASSERT_EQ(script.messages.size(), 1u);
    EXPECT_EQ(script.messages[0].text,
              "The viewer cannot open the file /tmp/a,b/pic001.tif: its name contains a comma!");
}

TEST(ViewerLauncher, InstalledViewerFirstThenTheStandIn)
{
    CTempDir dir;
    const std::string installed = dir.File("Zentavo");
    EXPECT_EQ(CViewerLauncher::ChooseViewerPath(installed, "/bin/stand-in"), "/bin/stand-in");
    std::ofstream(installed) << "x";
    EXPECT_EQ(CViewerLauncher::ChooseViewerPath(installed, "/bin/stand-in"), installed);
    const std::string standIn = CViewerLauncher::GetViewerPath();
    if (!std::filesystem::exists(CViewerLauncher::kInstalledViewer)) {
        EXPECT_EQ(std::filesystem::path(standIn).filename(), "voxtrel-viewer");
    }
}

TEST(ViewerArguments, ReadsBackTheFilesOfTheList)
{
    ViewerArguments parsed;
    ASSERT_TRUE(ParseViewerArgument(kJoined, parsed));
    EXPECT_EQ(parsed.count, 3);
    EXPECT_EQ(parsed.files, std::vector<std::string>(kViews.begin() + 1, kViews.end()));

    ASSERT_TRUE(ParseViewerArgument("2,a.tif,b.tif", parsed)); // no trailing comma
    EXPECT_EQ(parsed.files, (std::vector<std::string>{"a.tif", "b.tif"}));
    for (const char* bad : {"", ",", "x,a.tif,", "3,", "-1,a.tif,"})
        EXPECT_FALSE(ParseViewerArgument(bad, parsed)) << bad;
}

TEST(ViewerArguments, CommandLineInEitherForm)
{
    struct Case
    {
        std::vector<std::string> arguments;
        bool read;
        bool russian;
        std::vector<std::string> files;
    };
    const Case cases[] = {
        // The stand-in's own form: every file as given, commas, blanks and dashes included.
        {{"--language=ru", "--views", "3", "/a,b/1.tif", "/a b/2.tif", "--views"},
         true,
         true,
         {"/a,b/1.tif", "/a b/2.tif", "--views"}},
        {{"--views", "1", "x.tif"}, true, false, {"x.tif"}},
        {{"--language=en", "--views", "2", "x.tif"}, true, false, {"x.tif"}},
        // The external viewer's one argument, with or without the language.
        {{"2,a.tif,b.tif,"}, true, false, {"a.tif", "b.tif"}},
        {{"--language=ru", "2,a.tif,b.tif,"}, true, true, {"a.tif", "b.tif"}},
        // Neither form; the language is read all the same.
        {{}, false, false, {}},
        {{"--language=ru"}, false, true, {}},
        {{"--language=ru", "--views", "0"}, false, true, {}},
        {{"--views", "x", "a.tif"}, false, false, {}},
        {{"2,a.tif,", "b.tif"}, false, false, {}},
    };
    for (const Case& c : cases) {
        ViewerArguments parsed;
        parsed.files = {"stale"};
        EXPECT_EQ(ParseViewerCommandLine(c.arguments, parsed), c.read) << ::testing::PrintToString(c.arguments);
        EXPECT_EQ(parsed.russian, c.russian) << ::testing::PrintToString(c.arguments);
        if (c.read) {
            EXPECT_EQ(parsed.files, c.files) << ::testing::PrintToString(c.arguments);
        }
    }
}

// Every text of the viewer has its Russian wording.
TEST(ViewerArguments, TextsInBothLanguages)
{
    for (ViewerText text : {ViewerText::Title, ViewerText::Play, ViewerText::Stop, ViewerText::ViewOf,
                            ViewerText::CannotOpen, ViewerText::Usage}) {
        EXPECT_STRNE(GetViewerText(text, true), GetViewerText(text, false));
        EXPECT_STRNE(GetViewerText(text, true), "");
    }
}
