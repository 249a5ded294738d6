#include <gtest/gtest.h>

#include <string>

#include "platform/FileDialogs.h"
#include "platform/TestSeam.h"

namespace {

using namespace std::string_literals;

TEST(FileDialogs, FilterInNulFormBecomesToolkitFilters)
{
    struct Case
    {
        std::string nul;
        std::string qt;
    } cases[] = {
        {"Image files (*.tif;*.psd)\0*.tif;*.psd\0"s, "Image files (*.tif *.psd)"},
        {"zvk files\0*.zvk\0"s, "zvk files (*.zvk)"},
        {"Images\0*.bmp;*.png\0All\0*.*\0\0"s, "Images (*.bmp *.png);;All (*.*)"},
        {"Изображения  (*.tif;*.psd)\0*.tif;*.psd\0"s, "Изображения  (*.tif *.psd)"},
        {""s, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FileFilterToQt(c.nul), c.qt);
}

TEST(FileDialogs, TheSeamAnswersAndRecordsEveryRequest)
{
    CModalScript script;
    script.fileDialogAnswers = {std::string("/out/a.tif"), std::nullopt};
    script.folderAnswers = {std::string("/in")};
    ScopedModalScript use(script);
    const std::string filter = "Image files (*.tif;*.psd)\0*.tif;*.psd\0"s;
    EXPECT_EQ(RunFileDialog(nullptr, true, "Save image", filter), std::optional<std::string>("/out/a.tif"));
    EXPECT_EQ(RunFileDialog(nullptr, false, "Open image", filter, "/start"), std::nullopt);
    EXPECT_EQ(RunFileDialog(nullptr, false, "Open image", filter), std::nullopt); // queue empty: cancelled
    EXPECT_EQ(RunFolderBrowser(nullptr, "/home"), std::optional<std::string>("/in"));
    EXPECT_EQ(RunFolderBrowser(nullptr, "/home"), std::nullopt);
    ASSERT_EQ(script.fileDialogs.size(), 3u);
    EXPECT_TRUE(script.fileDialogs[0].save);
    EXPECT_EQ(script.fileDialogs[0].title, "Save image");
    EXPECT_EQ(script.fileDialogs[0].filter, filter);
    EXPECT_FALSE(script.fileDialogs[1].save);
    EXPECT_EQ(script.fileDialogs[1].initialPath, "/start");
    EXPECT_EQ(script.folderRequests, (std::vector<std::string>{"/home", "/home"}));
}

} // namespace
