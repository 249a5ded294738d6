// Outside files are opened only when they are regular files, and never wait on a pipe.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <sys/stat.h>

#include "TestUtil.h"
#include "platform/InputFile.h"

namespace fs = std::filesystem;

namespace {

// Writes the text in binary mode. It fails if the open, the full write or the close fails, and
// fclose runs even after a short write.
bool WriteText(const std::string& path, const std::string& text)
{
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    const bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    return std::fclose(f) == 0 && ok;
}

} // namespace

TEST(InputFile, RegularFilesOnlyAndNoWaitOnPipesOrDevices)
{
    CTempDir dir;
    const std::string plain = dir.File("a.ini");
    ASSERT_TRUE(WriteText(plain, "abc"));
    const std::string fifo = dir.File("pipe.png");
    // A FIFO with no writer: a blocking open for reading would wait for one, so this case checks
    // that the status is decided without waiting.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string link = dir.File("zero.xpm");
    // The link's target is a character device, and the link is refused as not regular.
    fs::create_symlink("/dev/zero", link);

    struct Case
    {
        std::string path;
        InputFileStatus expected;
    } cases[] = {
        {plain, InputFileStatus::Ok},
        {dir.File("missing.png"), InputFileStatus::Missing},
        {fifo, InputFileStatus::NotRegular}, // a pipe without a writer: must not block
        {link, InputFileStatus::NotRegular},
        {"/dev/null", InputFileStatus::NotRegular},
        {dir.Path().string(), InputFileStatus::NotRegular},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        // Status starts at a value no case expects, so each case proves that OpenInputFile wrote
        // it.
        InputFileStatus status = InputFileStatus::ReadError;
        InputFilePtr file = OpenInputFile(c.path, &status);
        EXPECT_EQ(status, c.expected);
        EXPECT_EQ(file != nullptr, c.expected == InputFileStatus::Ok);
        // Bytes start non-empty to show that every refusal leaves them cleared.
        std::string bytes = "stale";
        EXPECT_EQ(ReadInputFile(c.path, 1 << 20, bytes), c.expected);
        EXPECT_EQ(bytes, c.expected == InputFileStatus::Ok ? "abc" : "");
    }
}

TEST(InputFile, ALongerFileThanTheLimitIsRefusedUnread)
{
    CTempDir dir;
    const std::string path = dir.File("big.zvk");
    // 1001 bytes are refused with a limit of 1000 and read with a limit of 1001, so a file exactly
    // at the limit is accepted.
    ASSERT_TRUE(WriteText(path, std::string(1001, 'x')));
    std::string bytes;
    EXPECT_EQ(ReadInputFile(path, 1000, bytes), InputFileStatus::TooLarge);
    EXPECT_TRUE(bytes.empty());
    EXPECT_EQ(ReadInputFile(path, 1001, bytes), InputFileStatus::Ok);
    EXPECT_EQ(bytes.size(), 1001u);
}
