/*
 * Checks the file byte stream through its public calls: construction with a path, Open in a mode,
 * Read, Write, Seek, Size, Flush, Close and Delete, with GetLastError and GetMode checked after
 * them. Each test makes files in a temporary directory, drives one stream through a sequence of
 * calls, and compares the bytes on disk using the small helpers ReadAll and WriteAll. Together the
 * tests fix the stream's rules: a refused call leaves the mode and position as they were, Close
 * keeps the error of the call before it, and reads, writes and seeks need a successful Open first.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "TestUtil.h"
#include "psd/ByteStream.h"

namespace {

// Reads the whole file in binary mode into one string; a file that cannot be opened yields no
// characters and so gives an empty string.
std::string ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteAll(const std::string& path, const std::string& bytes)
{
    // The temporary ofstream is flushed and closed at the end of this statement, so the bytes are
    // on disk before the caller opens the file again.
    std::ofstream(path, std::ios::binary) << bytes;
}

} // namespace

// 512 characters is the longest path the stream keeps; one more makes the constructor record
// PSD_ERR_ARGUMENT and keep an empty path, and Open then refuses to act on it, leaving the stream
// closed.
TEST(ByteStream, PathOf512CharactersIsKeptAnd513IsRefused)
{
    const std::string ok(512, 'a');
    CFileByteStream accepted(ok.c_str());
    EXPECT_EQ(accepted.GetLastError(), PSD_OK);
    EXPECT_EQ(std::string(accepted.GetPath()), ok);

    const std::string tooLong(513, 'a');
    CFileByteStream refused(tooLong.c_str());
    EXPECT_EQ(refused.GetLastError(), PSD_ERR_ARGUMENT);
    EXPECT_STREQ(refused.GetPath(), "");
    refused.Open(STREAM_CREATE);
    EXPECT_EQ(refused.GetLastError(), PSD_ERR_ARGUMENT);
    EXPECT_EQ(refused.GetMode(), STREAM_CLOSED);
}

TEST(ByteStream, CreateTruncatesAndSecondOpenIsRefused)
{
    CTempDir dir;
    const std::string path = dir.File("a.bin");
    WriteAll(path, "0123456789");
    CFileByteStream s(path.c_str());
    // STREAM_CREATE on an existing file cuts its ten bytes to zero.
    s.Open(STREAM_CREATE);
    ASSERT_EQ(s.GetLastError(), PSD_OK);
    EXPECT_EQ(std::filesystem::file_size(path), 0u);
    s.Write("xy", 2);
    // A second Open while one file is open is refused; the stream keeps its first file and
    // position, so the later Write goes after xy and the file reads xyz.
    s.Open(STREAM_READ);
    EXPECT_EQ(s.GetLastError(), PSD_ERR_ARGUMENT);
    EXPECT_EQ(s.GetMode(), STREAM_CREATE); // the first file stays open
    s.Write("z", 1);
    EXPECT_EQ(s.GetLastError(), PSD_OK);
    s.Close();
    EXPECT_EQ(ReadAll(path), "xyz");
}

TEST(ByteStream, OpenFailuresReportTheirMode)
{
    CTempDir dir;
    const std::string missing = dir.File("missing.bin");
    struct Case
    {
        int mode;
        // Each mode is tried on a file that does not exist: read mode has its own error code,
        // while update and any other value, 7 and 0 included, give the general open error, and
        // none of them makes the file.
        PsdStatus expected;
    } cases[] = {{STREAM_READ, PSD_ERR_OPEN_READ}, {STREAM_UPDATE, PSD_ERR_OPEN}, {7, PSD_ERR_OPEN}, {0, PSD_ERR_OPEN}};
    for (const Case& c : cases) {
        CFileByteStream s(missing.c_str());
        s.Open(c.mode);
        EXPECT_EQ(s.GetLastError(), c.expected) << "mode " << c.mode;
        EXPECT_EQ(s.GetMode(), STREAM_CLOSED);
    }
    EXPECT_FALSE(std::filesystem::exists(missing));

    // Create does not make missing parent folders, so it fails here.
    const std::string inMissingFolder = dir.File("no/such/folder/a.psd");
    CFileByteStream s(inMissingFolder.c_str());
    s.Open(STREAM_CREATE);
    EXPECT_EQ(s.GetLastError(), PSD_ERR_OPEN);
}

TEST(ByteStream, WriteIsRefusedInReadModeAndWithoutData)
{
    CTempDir dir;
    const std::string path = dir.File("a.bin");
    WriteAll(path, "abc");
    CFileByteStream s(path.c_str());
    s.Open(STREAM_READ);
    ASSERT_EQ(s.GetLastError(), PSD_OK);
    // Write and Flush are both refused in read mode, and the file keeps its three bytes.
    s.Write("zz", 2);
    EXPECT_EQ(s.GetLastError(), PSD_ERR_ARGUMENT);
    s.Flush();
    EXPECT_EQ(s.GetLastError(), PSD_ERR_ARGUMENT);
    s.Close();
    EXPECT_EQ(ReadAll(path), "abc");

    s.Open(STREAM_UPDATE);
    // In update mode a null buffer or a negative length is refused, while a zero length succeeds
    // and writes nothing.
    s.Write(nullptr, 2);
    EXPECT_EQ(s.GetLastError(), PSD_ERR_ARGUMENT);
    s.Write("q", -1);
    EXPECT_EQ(s.GetLastError(), PSD_ERR_ARGUMENT);
    s.Write("q", 0);
    EXPECT_EQ(s.GetLastError(), PSD_OK);
    s.Close();
    EXPECT_EQ(ReadAll(path), "abc");
}

TEST(ByteStream, SeekReportsPositionsAndRefusesBadOrigins)
{
    CTempDir dir;
    const std::string path = dir.File("a.bin");
    CFileByteStream s(path.c_str());
    // The second argument is the origin: 0 counts from the start, 1 from the current position and
    // 2 from the end, as the results below show; on a stream not yet open the call returns 0 with
    // PSD_ERR_ARGUMENT.
    EXPECT_EQ(s.Seek(0, 1), 0);
    EXPECT_EQ(s.GetLastError(), PSD_ERR_ARGUMENT); // not open
    s.Open(STREAM_CREATE);
    s.Write("abcde", 5);
    EXPECT_EQ(s.Seek(0, 1), 5);
    EXPECT_EQ(s.Seek(2, 0), 2);
    s.Write("X", 1);
    // Origin 9 is refused with PSD_ERR_SEEK and returns 0, though the position, one past the X
    // written at 2, is 3.
    EXPECT_EQ(s.Seek(0, 9), 0);
    EXPECT_EQ(s.GetLastError(), PSD_ERR_SEEK);
    EXPECT_EQ(s.Seek(0, 1), 3); // the refused seek did not move
    // -1 from the end of five bytes gives 4; the X overwrote byte 2 rather than being inserted, so
    // the length stays five.
    EXPECT_EQ(s.Seek(-1, 2), 4);
    s.Flush();
    EXPECT_EQ(s.GetLastError(), PSD_OK);
    s.Close();
    EXPECT_EQ(ReadAll(path), "abXde");
}

TEST(ByteStream, SizeReturnsLengthAndRewinds)
{
    CTempDir dir;
    const std::string path = dir.File("a.bin");
    WriteAll(path, "0123456789");
    CFileByteStream s(path.c_str());
    // Size needs an open stream: before Open it returns 0 with PSD_ERR_ARGUMENT.
    EXPECT_EQ(s.Size(), 0);
    EXPECT_EQ(s.GetLastError(), PSD_ERR_ARGUMENT);
    s.Open(STREAM_UPDATE);
    s.Seek(4, 0);
    // Size reports the full length even after the seek to 4, and leaves the position at 0, so the
    // next read gets the first three bytes.
    EXPECT_EQ(s.Size(), 10);
    EXPECT_EQ(s.GetLastError(), PSD_OK);
    EXPECT_EQ(s.Seek(0, 1), 0);
    char buf[4] = {};
    EXPECT_EQ(s.Read(buf, 3), 3);
    EXPECT_EQ(std::string(buf, 3), "012");
}

// Read's return value is the requested count even at end of file, so a short file shows only in
// the bytes placed in buf; a null buffer or a stream opened to create returns 0 with
// PSD_ERR_ARGUMENT.
TEST(ByteStream, ReadReportsLengthAtEndOfFileAndRefusesWrongMode)
{
    CTempDir dir;
    const std::string path = dir.File("a.bin");
    WriteAll(path, "ab");
    CFileByteStream s(path.c_str());
    s.Open(STREAM_READ);
    char buf[8] = {};
    EXPECT_EQ(s.Read(buf, 8), 8); // the requested length, though only 2 bytes came
    EXPECT_EQ(s.Read(buf, 8), 8); // nothing left, but the file ended
    EXPECT_EQ(s.GetLastError(), PSD_OK);
    EXPECT_EQ(s.Read(nullptr, 8), 0);
    EXPECT_EQ(s.GetLastError(), PSD_ERR_ARGUMENT);
    s.Close();
    CFileByteStream w(dir.File("b.bin").c_str());
    w.Open(STREAM_CREATE);
    EXPECT_EQ(w.Read(buf, 1), 0);
    EXPECT_EQ(w.GetLastError(), PSD_ERR_ARGUMENT);
}

TEST(ByteStream, CloseKeepsTheLastErrorAndDeleteClosesFirst)
{
    CTempDir dir;
    const std::string path = dir.File("a.bin");
    CFileByteStream s(path.c_str());
    // On a closed stream Seek reports the argument error, not the seek error, and the Close that
    // follows leaves that error in place.
    s.Seek(0, 9);
    ASSERT_EQ(s.GetLastError(), PSD_ERR_ARGUMENT);
    s.Close();
    EXPECT_EQ(s.GetLastError(), PSD_ERR_ARGUMENT);

    s.Open(STREAM_CREATE);
    s.Write("abc", 3);
    // Delete closes the open file and then removes it; a second Delete, with no file left, reports
    // PSD_ERR_DELETE.
    s.Delete();
    EXPECT_EQ(s.GetLastError(), PSD_OK);
    EXPECT_EQ(s.GetMode(), STREAM_CLOSED);
    EXPECT_FALSE(std::filesystem::exists(path));
    s.Delete();
    EXPECT_EQ(s.GetLastError(), PSD_ERR_DELETE);
    s.Open(STREAM_CREATE); // a closed stream may be opened again
    EXPECT_EQ(s.GetLastError(), PSD_OK);

    // A path over 512 characters was never kept, so Delete has no name to remove and reports the
    // argument error.
    CFileByteStream unnamed(std::string(600, 'x').c_str());
    unnamed.Delete();
    EXPECT_EQ(unnamed.GetLastError(), PSD_ERR_ARGUMENT);
}

TEST(ByteStream, DestroyingAnOpenStreamFlushesItsFile)
{
    CTempDir dir;
    const std::string path = dir.File("a.bin");
    {
        // Deleting through the base class pointer runs the file stream's destructor, which must
        // write out the five buffered bytes for the file to read hello.
        CByteStream* s = new CFileByteStream(path.c_str());
        s->Open(STREAM_CREATE);
        s->Write("hello", 5);
        delete s;
    }
    EXPECT_EQ(ReadAll(path), "hello");
}

TEST(ByteStream, FlushReportsAFullDisk)
{
    // /dev/full opens but fails every write, so the failure first shows when Flush sends the
    // buffered bytes out.
    if (!std::filesystem::exists("/dev/full"))
        GTEST_SKIP() << "no /dev/full";
    CFileByteStream s("/dev/full");
    s.Open(STREAM_CREATE);
    ASSERT_EQ(s.GetLastError(), PSD_OK);
    s.Write("abc", 3); // buffered
    s.Flush();
    EXPECT_EQ(s.GetLastError(), PSD_ERR_WRITE);
}
