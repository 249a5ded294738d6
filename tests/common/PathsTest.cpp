/*
 * Checks the path helpers. It tests splitting Windows, POSIX and mixed-separator paths into
 * extension, base name, file name, extension-less path and directory. It also covers the program
 * directory, preparing a file-dialog filter, the existence checks, and opening with the shell,
 * where an installed modal script records the request instead of passing it on.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "TestUtil.h"
#include "common/Paths.h"
#include "platform/TestSeam.h"

TEST(Paths, TakenApartLikeSplitpath)
{
    // Each row pairs a path with its five expected parts. A dot in a folder name ("set.1", "a.b")
    // is never an extension, and only the last dot of the file name counts ("name.tar.gz" gives
    // ".gz").
    const struct
    {
        const char* path;
        const char* ext;
        const char* base;
        const char* name;
        const char* noext;
        const char* dir;
    } cases[] = {
        {"C:\\photos\\set.1\\view.tif", ".tif", "view", "view.tif", "C:\\photos\\set.1\\view", "C:\\photos\\set.1\\"},
        {"C:\\a.b\\name", "", "name", "name", "C:\\a.b\\name", "C:\\a.b\\"},
        {"name.tar.gz", ".gz", "name.tar", "name.tar.gz", "name.tar", ""},
        {"/home/u/x.tif", ".tif", "x", "x.tif", "/home/u/x", "/home/u/"},
        {"view.tif", ".tif", "view", "view.tif", "view", ""},
        {"C:\\x\\", "", "", "", "C:\\x\\", "C:\\x\\"},
        {"/mixed\\dirs/a.b\\c", "", "c", "c", "/mixed\\dirs/a.b\\c", "/mixed\\dirs/a.b\\"},
        {"", "", "", "", "", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(GetFileExtension(c.path), c.ext) << c.path;
        EXPECT_EQ(GetFileBaseName(c.path), c.base) << c.path;
        EXPECT_EQ(GetFileName(c.path), c.name) << c.path;
        EXPECT_EQ(RemoveFileExtension(c.path), c.noext) << c.path;
        // The directory keeps its trailing separator, so directory plus file name gives back the
        // path in every row; a path ending in a separator has an empty base and name.
        EXPECT_EQ(GetFileDirectory(c.path), c.dir) << c.path;
    }
}

TEST(Paths, ProgramDirectoryEndsWithSeparator)
{
    const std::string dir = GetProgramDirectory();
    ASSERT_FALSE(dir.empty());
    // Because the separator is already there, a name can be appended directly, and doing so must
    // find an existing file.
    EXPECT_EQ(dir.back(), '/');
    EXPECT_TRUE(FileExists(dir + "test_common"));
}

TEST(Paths, PrepareFileFilterKeepsLength)
{
    std::string filter = "Image files (*.tif;*.psd)|*.tif;*.psd|";
    const size_t length = filter.size();
    PrepareFileFilter(filter);
    EXPECT_EQ(filter.size(), length);
    // Each '|' becomes a NUL in place; the string built with an explicit length keeps the embedded
    // NULs for the comparison.
    EXPECT_EQ(filter, std::string("Image files (*.tif;*.psd)\0*.tif;*.psd\0", length));
}

TEST(Paths, FileTestsAndShellOpen)
{
    CTempDir dir;
    const std::string file = dir.File("a b.txt");
    std::ofstream(file) << "x";
    EXPECT_TRUE(FileExists(file));
    EXPECT_TRUE(PathExists(file));
    // FileExists is true for a folder as well, while PathExists of an empty path is false.
    EXPECT_TRUE(FileExists(dir.Path().string())); // folders count
    EXPECT_FALSE(FileExists(dir.File("missing")));
    EXPECT_FALSE(PathExists(""));

    // Without a script the shell is really asked; a missing file fails and shows nothing.
    EXPECT_FALSE(OpenWithShell(dir.File("missing.htm")));

    CModalScript script;
    ScopedModalScript use(script);
    // With the script installed, the request is only recorded and reported as successful.
    EXPECT_TRUE(OpenWithShell("https://example.invalid/"));
    ASSERT_EQ(script.shellOpens.size(), 1u);
    EXPECT_EQ(script.shellOpens[0], "https://example.invalid/");
}
