// Files are replaced whole or not at all: a write that fails at any step (the write itself, the
// flush, the close) leaves the previous file byte for byte and no temporary behind.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "TestUtil.h"
#include "platform/SafeFile.h"

namespace fs = std::filesystem;

namespace {

// The names in folder, to see that no temporary is left.
std::vector<std::string> FolderNames(const fs::path& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace

TEST(AtomicFile, ReplacesTheFileWholeKeepingItsPermissionsAndLinks)
{
    CTempDir dir;
    const std::string path = dir.File("doc.bin");
    ASSERT_TRUE(WriteFileAtomically(path, std::string("old")));
    fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    const std::string content(100000, 'n');
    ASSERT_TRUE(WriteFileAtomically(path, content));
    EXPECT_EQ(FileContent(path), content);
    EXPECT_EQ(fs::status(path).permissions(), fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);

    // A new file gets the permissions the umask gives any new file.
    const mode_t mask = umask(022);
    umask(mask);
    ASSERT_TRUE(WriteFileAtomically(dir.File("new.bin"), std::string("x")));
    EXPECT_EQ(static_cast<mode_t>(fs::status(dir.File("new.bin")).permissions()), 0666 & ~mask);

    // Through a link: the file it points to is replaced, the link stays.
    fs::create_symlink(path, dir.File("link.bin"));
    ASSERT_TRUE(WriteFileAtomically(dir.File("link.bin"), std::string("via link")));
    EXPECT_TRUE(fs::is_symlink(dir.File("link.bin")));
    EXPECT_EQ(FileContent(path), "via link");

    // Seek, read back and overwrite inside the temporary, as the image library does.
    CAtomicFile file(path);
    ASSERT_TRUE(file.Open());
    ASSERT_TRUE(file.Write("abcdef", 6));
    ASSERT_TRUE(file.Seek(2, SEEK_SET));
    EXPECT_EQ(file.Tell(), 2);
    char two[2] = {};
    EXPECT_EQ(file.Read(two, 2), 2u);
    EXPECT_EQ(std::string(two, 2), "cd");
    ASSERT_TRUE(file.Seek(0, SEEK_END));
    ASSERT_TRUE(file.Write("g", 1));
    EXPECT_EQ(FileContent(path), "via link"); // nothing shows before the commit
    ASSERT_TRUE(file.Commit());
    EXPECT_EQ(FileContent(path), "abcdefg");
    EXPECT_EQ(FolderNames(dir.Path()), (std::vector<std::string>{"doc.bin", "link.bin", "new.bin"}));
}

TEST(AtomicFile, AFailedWriteLeavesThePreviousFileAndNoTemporary)
{
    CTempDir dir;
    const std::string path = dir.File("doc.bin");
    const std::string previous(3000, 'p');
    ASSERT_TRUE(WriteFileAtomically(path, previous));

    // 2 000 bytes fit the buffer and fail only when flushed; 100 000 fail in the write itself.
    for (size_t size : {size_t{2000}, size_t{100000}}) {
        SCOPED_TRACE(size);
        const std::string content(size, 'n');
        {
            CFileSizeLimit limit(1000);
            ASSERT_TRUE(limit.Active());
            EXPECT_FALSE(WriteFileAtomically(path, content));
        }
        EXPECT_EQ(FileContent(path), previous);
        EXPECT_EQ(FolderNames(dir.Path()), std::vector<std::string>{"doc.bin"});
    }

    // Given up before the commit, explicitly or by the destructor.
    {
        CAtomicFile file(path);
        ASSERT_TRUE(file.Open());
        file.Write("new", 3);
        EXPECT_TRUE(fs::exists(file.TemporaryPath()));
        file.Discard();
        EXPECT_FALSE(file.Commit());
    }
    {
        CAtomicFile file(path);
        ASSERT_TRUE(file.Open());
        file.Write("new", 3);
    }
    EXPECT_EQ(FileContent(path), previous);
    EXPECT_EQ(FolderNames(dir.Path()), std::vector<std::string>{"doc.bin"});
}

TEST(AtomicFile, DevicesAreWrittenDirectlyAndFoldersRefused)
{
    // A full device: the failure is seen, and the device stays a device.
    EXPECT_FALSE(WriteFileAtomically("/dev/full", std::string(10, 'x')));
    EXPECT_TRUE(fs::is_character_file("/dev/full"));
    EXPECT_TRUE(WriteFileAtomically("/dev/null", std::string(10, 'x')));
    EXPECT_TRUE(fs::is_character_file("/dev/null"));

    CTempDir dir;
    CAtomicFile folder(dir.Path().string());
    EXPECT_FALSE(folder.Open());
    EXPECT_FALSE(WriteFileAtomically(dir.File("missing/x.bin"), std::string("x")));
    EXPECT_FALSE(WriteFileAtomically("", std::string("x")));
    EXPECT_TRUE(FolderNames(dir.Path()).empty());
}

TEST(AtomicFile, ReadOnlyFileIsNotReplaced)
{
    if (geteuid() == 0)
        GTEST_SKIP() << "the superuser may write any file";
    CTempDir dir;
    const std::string path = dir.File("locked.bin");
    ASSERT_TRUE(WriteFileAtomically(path, std::string("kept")));
    fs::permissions(path, fs::perms::owner_read);
    EXPECT_FALSE(WriteFileAtomically(path, std::string("new")));
    EXPECT_EQ(FileContent(path), "kept");
    EXPECT_EQ(FolderNames(dir.Path()), std::vector<std::string>{"locked.bin"});
}
