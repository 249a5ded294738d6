// Where the program's file dialogs start and what their save dialogs accept, through the main
// dialog's own commands.
#include <gtest/gtest.h>

#include <filesystem>

#include "GenerationFixture.h"
#include "common/Vocabulary.h"
#include "platform/FileDialogs.h"

namespace {

namespace fs = std::filesystem;

class FileDialogFolders : public GenerationTest
{
protected:
    void SetUp() override
    {
        GenerationTest::SetUp();
        ForgetFileDialogFolders();
        dlg.m_editViews.SetWindowText("2"); // saving a project reads the count from its edit
        for (const char* folder : {"photos", "maps", "out", "projects"})
            fs::create_directory(dir.Path() / folder);
        fs::copy_file(image, dir.File("photos/photo.tif"));
        fs::copy_file(depth, dir.File("maps/depth.png"));
    }
    void TearDown() override
    {
        ForgetFileDialogFolders();
        GenerationTest::TearDown();
    }

    // Runs a command with one scripted answer; returns the folder its dialog started in.
    std::string StartFolderOf(const std::function<void()>& command, const std::optional<std::string>& answer)
    {
        script.fileDialogAnswers = {answer};
        const size_t before = script.fileDialogs.size();
        command();
        EXPECT_EQ(script.fileDialogs.size(), before + 1);
        return script.fileDialogs.empty() ? std::string() : script.fileDialogs.back().startFolder;
    }
};

// The photo, the depth map, the results and the projects each have their own folder; a kind
// not chosen yet starts where the last file of any kind was chosen.
TEST_F(FileDialogFolders, EachCommandStartsInItsKindsFolder)
{
    auto openImage = [this] { dlg.OnBnClickedOpenImage(); };
    auto openDepth = [this] { dlg.OnBnClickedOpenDepthMap(); };
    auto anaglyph = [this] { dlg.Generate(OUTPUT_ANAGLYPH); };
    auto saveProject = [this] { dlg.OnBnClickedSaveProject(); };
    auto loadProject = [this] { dlg.OnBnClickedLoadProject(); };

    EXPECT_EQ(StartFolderOf(openImage, dir.File("photos/photo.tif")), "");
    EXPECT_EQ(StartFolderOf(openDepth, dir.File("maps/depth.png")), dir.File("photos"));
    EXPECT_EQ(StartFolderOf(anaglyph, dir.File("out/a.tif")), dir.File("maps"));
    EXPECT_EQ(StartFolderOf(saveProject, dir.File("projects/p.zvk")), dir.File("out"));
    EXPECT_EQ(StartFolderOf(openImage, std::nullopt), dir.File("photos"));
    EXPECT_EQ(StartFolderOf(openDepth, std::nullopt), dir.File("maps"));
    EXPECT_EQ(StartFolderOf(anaglyph, std::nullopt), dir.File("out"));
    EXPECT_EQ(StartFolderOf(loadProject, std::nullopt), dir.File("projects"));
    EXPECT_TRUE(fs::exists(dir.File("out/a.tif")));
    EXPECT_TRUE(fs::exists(dir.File("projects/p.zvk")));
}

// A result into a folder that does not exist is refused in the save dialog: nothing is
// computed, nothing is said about writing, and the next name given is used.
TEST_F(FileDialogFolders, ResultInAMissingFolderIsRefusedBeforeAnythingIsMade)
{
    const std::string missing = dir.File("no such folder");
    script.fileDialogAnswers = {missing + "/a.tif"};
    dlg.Generate(OUTPUT_ANAGLYPH);
    EXPECT_EQ(MessageTexts(), std::vector<std::string>{missing + "\nDirectory not found.\nPlease verify the correct "
                                                                 "directory name was given."});
    EXPECT_TRUE(statusTexts.empty());
    EXPECT_FALSE(dlg.m_bBusy);
    EXPECT_FALSE(fs::exists(missing));

    script.messages.clear();
    script.fileDialogAnswers = {missing + "/a.tif", dir.File("out/a.tif")};
    dlg.Generate(OUTPUT_ANAGLYPH);
    EXPECT_EQ(script.messages.size(), 1u);
    EXPECT_EQ(statusTexts.back(), "Done");
    EXPECT_TRUE(fs::exists(dir.File("out/a.tif")));
}

} // namespace
