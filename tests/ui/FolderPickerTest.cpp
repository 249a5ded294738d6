#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "platform/TestSeam.h"
#include "ui/FolderPicker.h"

namespace {

TEST(FolderPicker, RefusesSmallOrMissingBuffersWithoutShowingAnything)
{
    CModalScript script;
    script.folderAnswers = {std::string("/tmp")};
    ScopedModalScript use(script);
    char small[259] = "untouched";
    EXPECT_EQ(BrowseForFolder(nullptr, "/tmp", small, sizeof small), 0);
    EXPECT_STREQ(small, "untouched");
    EXPECT_EQ(BrowseForFolder(nullptr, "/tmp", nullptr, 260), 0);
    EXPECT_TRUE(script.folderRequests.empty());
}

TEST(FolderPicker, ReturnsTheChosenFolderOrNothingOnCancel)
{
    CModalScript script;
    script.folderAnswers = {std::string("/data/photos"), std::nullopt};
    ScopedModalScript use(script);
    char path[260];
    EXPECT_EQ(BrowseForFolder(nullptr, "/srv", path, sizeof path), 1);
    EXPECT_STREQ(path, "/data/photos");
    std::strcpy(path, "old");
    EXPECT_EQ(BrowseForFolder(nullptr, "/srv", path, sizeof path), 0);
    EXPECT_STREQ(path, "");
    EXPECT_EQ(script.folderRequests, (std::vector<std::string>{"/srv", "/srv"}));
}

TEST(FolderPicker, StartsInTheHomeFolderForADriveRootAndInTheCurrentOneWithout)
{
    CModalScript script;
    ScopedModalScript use(script);
    char path[260];
    BrowseForFolder(nullptr, "C:\\", path, sizeof path);
    BrowseForFolder(nullptr, "", path, sizeof path);
    BrowseForFolder(nullptr, nullptr, path, sizeof path);
    ASSERT_EQ(script.folderRequests.size(), 3u);
    EXPECT_EQ(script.folderRequests[0], std::getenv("HOME"));
    EXPECT_EQ(script.folderRequests[1], std::filesystem::current_path().string());
    EXPECT_EQ(script.folderRequests[2], std::filesystem::current_path().string());
}

TEST(FolderPicker, CutsALongPathToTheBuffer)
{
    const std::string longPath = "/" + std::string(300, 'a');
    CModalScript script;
    script.folderAnswers = {longPath};
    ScopedModalScript use(script);
    char path[261];
    std::memset(path, 'x', sizeof path);
    EXPECT_EQ(BrowseForFolder(nullptr, "/", path, 260), 1);
    EXPECT_EQ(std::string(path), longPath.substr(0, 259));
}

} // namespace
