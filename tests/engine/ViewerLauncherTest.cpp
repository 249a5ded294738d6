#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <thread>

#include "TestUtil.h"
#include "ViewerArguments.h"
#include "engine/ViewerLauncher.h"
#include "platform/TestSeam.h"

namespace {

const std::vector<std::string> kViews = {"3", "/tmp/my views/pic 001.tif", "/tmp/my views/pic 002.tif",
                                         "/tmp/my views/pic 003.tif"};
const std::string kJoined = "3,/tmp/my views/pic 001.tif,/tmp/my views/pic 002.tif,/tmp/my views/pic 003.tif,";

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
    std::filesystem::create_directories(dir.Path() / "viewer dir");
    const std::string program = (dir.Path() / "viewer dir" / "record args").string();
    std::filesystem::copy_file(RECORD_ARGUMENTS_EXE, program);
    const std::string record = dir.File("record.bin");
    setenv("VOXTREL_RECORD_FILE", record.c_str(), 1);
    CViewerLauncher launcher;
    const bool started = launcher.Launch(program, kViews);
    unsetenv("VOXTREL_RECORD_FILE");
    ASSERT_TRUE(started);
    for (int i = 0; i < 200 && !std::filesystem::exists(record); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    std::ifstream in(record, std::ios::binary);
    ASSERT_TRUE(in) << "the program did not run";
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(bytes, std::string("1\0", 2) + kJoined + std::string(1, '\0'));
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
