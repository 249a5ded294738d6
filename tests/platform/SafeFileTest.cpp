// Files are replaced whole or not at all: a write that fails at any step (the write itself, the
// flush, the close) or a writer that is killed leaves the previous file byte for byte and no
// temporary behind; targets that are not regular files or may not be written are refused.
// Each rule holds with unnamed temporaries and with the named ones of file systems without.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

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

// Runs the test body once with unnamed temporaries and once with named ones only.
class AtomicFile : public testing::TestWithParam<bool>
{
protected:
    void SetUp() override { UseUnnamedTemporaryFiles(GetParam()); }
    void TearDown() override { UseUnnamedTemporaryFiles(true); }
    bool Unnamed() const { return GetParam(); }
};

std::string ModeName(const testing::TestParamInfo<bool>& info)
{
    return info.param ? "UnnamedTemporary" : "NamedTemporary";
}

// body's result, run in a child process without the superuser's rights when the tests run as
// the superuser (who may write any file), else in this process.
bool RunUnprivileged(const std::function<bool()>& body)
{
    if (geteuid() != 0)
        return body();
    const pid_t child = fork();
    if (child == 0) {
        const bool ok = setgid(65534) == 0 && setuid(65534) == 0 && body();
        _exit(ok ? 0 : 1);
    }
    int status = 0;
    return child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

} // namespace

TEST_P(AtomicFile, ReplacesTheFileWholeKeepingItsPermissionsAndLinks)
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
    const std::vector<std::string> names{"doc.bin", "link.bin", "new.bin"};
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
    if (Unnamed()) {
        EXPECT_EQ(FolderNames(dir.Path()), names); // not even a name
    }
    ASSERT_TRUE(file.Commit());
    EXPECT_EQ(FileContent(path), "abcdefg");
    EXPECT_EQ(FolderNames(dir.Path()), names);
}

// Another writer of the process (the layered-document stream) opens the temporary by its name,
// truncating it, and what it writes is what the commit puts in place.
TEST_P(AtomicFile, TheTemporaryCanBeReopenedByName)
{
    CTempDir dir;
    const std::string path = dir.File("doc.psd");
    ASSERT_TRUE(WriteFileAtomically(path, std::string("previous")));
    CAtomicFile file(path);
    ASSERT_TRUE(file.Open());
    std::FILE* other = std::fopen(file.TemporaryPath().c_str(), "w+b");
    ASSERT_NE(other, nullptr);
    std::fputs("written by the other", other);
    ASSERT_EQ(std::fclose(other), 0);
    EXPECT_EQ(FileContent(path), "previous");
    ASSERT_TRUE(file.Commit());
    EXPECT_EQ(FileContent(path), "written by the other");
    EXPECT_EQ(FolderNames(dir.Path()), std::vector<std::string>{"doc.psd"});
}

TEST_P(AtomicFile, AFailedWriteLeavesThePreviousFileAndNoTemporary)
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

// A writer killed in the middle of a write: the previous file stays whole, and nothing else is
// left in the folder once the next file has been written there.
TEST_P(AtomicFile, AKilledWriterLeavesOnlyThePreviousFile)
{
    CTempDir dir;
    const std::string path = dir.File("doc.bin");
    const std::string previous = "previous content";
    ASSERT_TRUE(WriteFileAtomically(path, previous));

    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        CAtomicFile file(path);
        const std::string chunk(1 << 20, 'n');
        if (file.Open() && file.Write(chunk.data(), chunk.size()) && std::fflush(nullptr) == 0)
            (void)!write(ready[1], "w", 1);
        for (;;)
            pause();
    }
    close(ready[1]);
    char signal = 0;
    ASSERT_EQ(read(ready[0], &signal, 1), 1);
    close(ready[0]);
    kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status));

    EXPECT_EQ(FileContent(path), previous);
    const std::vector<std::string> names = FolderNames(dir.Path());
    if (Unnamed()) {
        EXPECT_EQ(names, std::vector<std::string>{"doc.bin"});
    } else {
        // The child's hidden temporary, ".doc.bin.<pid>-<n>.tmp", stays until the next write.
        ASSERT_EQ(names.size(), 2u);
        EXPECT_EQ(names[0].rfind(".doc.bin." + std::to_string(child) + "-", 0), 0u) << names[0];
        EXPECT_EQ(names[1], "doc.bin");
    }

    // Only leftovers of processes that have ended, by their exact pattern, go with the next
    // write in the folder: this process's own, one of process 1, other names and a folder stay.
    const std::string dead = std::to_string(child);
    const std::vector<std::string> kept{
        "." + std::string("a.") + std::to_string(getpid()) + "-7.tmp",
        ".a.1-0.tmp",
        "a." + dead + "-0.tmp",
        "." + dead + "-0.tmp",
        ".a." + dead + "-.tmp",
        ".a." + dead + "-0.tmp.bak",
        ".a." + dead + "0.tmp",
    };
    for (const std::string& name : kept)
        WriteFileAtomically(dir.File(name), std::string("k"));
    fs::create_directory(dir.File(".d." + dead + "-0.tmp"));
    const std::string deadToo = ".other.jpg." + dead + "-12.tmp";
    std::FILE* f = std::fopen(dir.File(deadToo).c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fclose(f);

    ASSERT_TRUE(WriteFileAtomically(dir.File("next.bin"), std::string("next")));
    std::vector<std::string> expected = kept;
    expected.push_back(".d." + dead + "-0.tmp");
    expected.push_back("doc.bin");
    expected.push_back("next.bin");
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(FolderNames(dir.Path()), expected);
}

TEST_P(AtomicFile, TargetsThatAreNotRegularFilesAreRefusedUnopened)
{
    // A device is neither written nor replaced.
    EXPECT_FALSE(WriteFileAtomically("/dev/full", std::string(10, 'x')));
    EXPECT_TRUE(fs::is_character_file("/dev/full"));
    EXPECT_FALSE(WriteFileAtomically("/dev/null", std::string(10, 'x')));
    EXPECT_TRUE(fs::is_character_file("/dev/null"));

    // A pipe with a reader waiting: nothing is written into it, and it stays a pipe.
    CTempDir dir;
    const std::string fifo = dir.File("pipe");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    EXPECT_FALSE(WriteFileAtomically(fifo, std::string("x")));
    char byte = 0;
    EXPECT_LE(read(reader, &byte, 1), 0);
    close(reader);
    EXPECT_TRUE(fs::is_fifo(fifo));

    CAtomicFile folder(dir.Path().string());
    EXPECT_FALSE(folder.Open());
    EXPECT_FALSE(WriteFileAtomically(dir.File("missing/x.bin"), std::string("x")));
    EXPECT_FALSE(WriteFileAtomically("", std::string("x")));
    EXPECT_EQ(FolderNames(dir.Path()), std::vector<std::string>{"pipe"});
}

// A file of mode 444 in a folder anyone may write: a rename could replace it, but it is refused.
TEST_P(AtomicFile, ReadOnlyFileIsNotReplaced)
{
    CTempDir dir;
    fs::permissions(dir.Path(), fs::perms::all);
    const std::string path = dir.File("locked.bin");
    ASSERT_TRUE(WriteFileAtomically(path, std::string("kept")));
    fs::permissions(path, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    EXPECT_TRUE(RunUnprivileged([&] { return !WriteFileAtomically(path, std::string("new")); }));
    EXPECT_EQ(FileContent(path), "kept");
    EXPECT_EQ(fs::status(path).permissions(), fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    EXPECT_EQ(FolderNames(dir.Path()), std::vector<std::string>{"locked.bin"});
}

INSTANTIATE_TEST_SUITE_P(Temporaries, AtomicFile, testing::Bool(), ModeName);
