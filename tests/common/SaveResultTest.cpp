// Result files are TIFF whatever their name says; 8-bit results get a grey ramp; CMYK results
// are stored separated; a file that cannot be written is reported.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include <fcntl.h>
#include <unistd.h>

#include "TestUtil.h"
#include "common/ImageFiles.h"
#include "common/PixelAccess.h"
#include "common/Texts.h"
#include "decoding/DecodeImage.h"
#include "decoding/ImageBytesIo.h"
#include "decoding/LibraryMessages.h"
#include "platform/InputFile.h"
#include "platform/TestSeam.h"

namespace {
std::string Python(const std::string& code, int& exitCode)
{
    return RunCommand(SystemPython() + " -c \"" + code + "\" 2>&1", exitCode);
}
} // namespace

TEST(SaveResultImage, WritesTiffWhateverTheExtension)
{
    CTempDir dir;
    const struct
    {
        const char* name;
        int bpp;
        int colourType;
        const char* mode;
    } cases[] = {
        {"rgb.png", 24, FIC_RGB, "RGB"},
        {"grey.bmp", 8, FIC_RGB, "L"},
        {"cmyk.tif", 32, FIC_CMYK, "CMYK"},
        {"rgba.png", 32, FIC_RGBALPHA, "RGBA"},
    };
    for (const auto& c : cases) {
        BitmapPtr b = MakeBitmap(5, 3, c.bpp, [](int x, int y, int k) { return x * 40 + y * 10 + k; });
        if (c.bpp == 8) { // a palette that is not grey, to see it replaced
            RGBQUAD* pal = FreeImage_GetPalette(b.get());
            for (int i = 0; i < 256; ++i)
                pal[i] = RGBQUAD{0, 0, 255, 0};
        }
        const std::string path = dir.File(c.name);
        ASSERT_TRUE(SaveResultImage(b.release(), path, c.bpp, c.colourType));
        std::ifstream f(path, std::ios::binary);
        char magic[4] = {};
        f.read(magic, 4);
        EXPECT_EQ(std::string(magic, 4), std::string("II*\0", 4)) << c.name;

        int rc = 0;
        const std::string out =
            Python("from PIL import Image; im = Image.open('" + path +
                       "'); print(im.format, im.mode, im.size[0], im.size[1], "
                       "im.getpixel((1, 2)) if im.mode != 'L' else im.convert('RGB').getpixel((1, 0)))",
                   rc);
        ASSERT_EQ(rc, 0) << out;
        EXPECT_EQ(out.substr(0, out.find(' ', 5)), std::string("TIFF ") + c.mode) << out;
        if (c.bpp == 8) { // scan line 2 is the top row; index 1*40+2*10 = 60 shows as grey 60
            EXPECT_NE(out.find("(60, 60, 60)"), std::string::npos) << out;
        }
    }
}

TEST(SaveResultImage, ReportsAFileThatCannotBeWritten)
{
    CModalScript script;
    ScopedModalScript use(script);
    g_nLanguage = UI_ENGLISH;
    BitmapPtr b(FreeImage_Allocate(4, 4, 24));
    EXPECT_FALSE(SaveResultImage(b.release(), "/nonexistent-folder/x.tif", 24, FIC_RGB));
    ASSERT_EQ(script.messages.size(), 1u);
    EXPECT_EQ(script.messages[0].text, "Couldn't write the file /nonexistent-folder/x.tif!");
    EXPECT_FALSE(SaveResultImage(nullptr, "/tmp/none.tif", 24, FIC_RGB));
    EXPECT_EQ(script.messages.size(), 1u);
}

// The image library reports success on a full disk; the result must not. A result that cannot
// be written completely leaves the previous file of its name byte for byte, and no temporary.
TEST(SaveResultImage, FullDiskLeavesThePreviousFileAndIsReported)
{
    CModalScript script;
    ScopedModalScript use(script);
    g_nLanguage = UI_ENGLISH;
    BitmapPtr full = MakeBitmap(40, 30, 24, [](int x, int y, int k) { return x + y + k; });
    EXPECT_FALSE(SaveResultImage(full.release(), "/dev/full", 24, FIC_RGB));
    ASSERT_EQ(script.messages.size(), 1u);
    EXPECT_EQ(script.messages[0].text, "Couldn't write the file /dev/full!");

    CTempDir dir;
    const std::string path = dir.File("result.tif");
    BitmapPtr first = MakeBitmap(4, 3, 24, [](int x, int y, int k) { return x * 9 + y + k; });
    ASSERT_TRUE(SaveResultImage(first.release(), path, 24, FIC_RGB));
    const std::string previous = FileContent(path);
    for (int bpp : {8, 24, 32}) {
        SCOPED_TRACE(bpp);
        BitmapPtr big = MakeBitmap(40, 30, bpp, [](int x, int y, int k) { return x * 3 + y * 5 + k; });
        CFileSizeLimit limit(100);
        ASSERT_TRUE(limit.Active());
        EXPECT_FALSE(SaveResultImage(big.release(), path, bpp, bpp == 32 ? FIC_CMYK : FIC_RGB));
    }
    EXPECT_EQ(FileContent(path), previous);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()), {}), 1);
    EXPECT_EQ(script.messages.size(), 4u);
    EXPECT_EQ(script.messages.back().text, "Couldn't write the file " + path + "!");
}

// Result files named .bmp or .png hold TIFF data; the program must still read them back.
TEST(LoadByName, ReadsResultFilesWhateverTheirExtension)
{
    CTempDir dir;
    for (const char* name : {"r.bmp", "r.png", "r.tif", "r.jpg"}) {
        BitmapPtr b = MakeBitmap(6, 4, 24, [](int x, int y, int k) { return x * 30 + y * 7 + k; });
        const std::string path = dir.File(name);
        ASSERT_TRUE(SaveResultImage(b.release(), path, 24, FIC_RGB));
        BitmapPtr back(LoadByName(path, 0));
        ASSERT_TRUE(back) << name;
        int c0 = 0, c1 = 0, c2 = 0, c3 = 0;
        GetPixelValues(back.get(), 5, 3, c0, c1, c2, c3, 3);
        EXPECT_EQ(c0, 5 * 30 + 3 * 7) << name;
        EXPECT_EQ(c2, 5 * 30 + 3 * 7 + 2) << name;
    }
    // A real PNG still opens as PNG; unknown extensions and missing files give nothing.
    BitmapPtr png(FreeImage_Allocate(3, 2, 24));
    ASSERT_TRUE(FreeImage_Save(FIF_PNG, png.get(), dir.File("real.png").c_str(), 0));
    BitmapPtr real(LoadByName(dir.File("real.png"), 0));
    EXPECT_TRUE(real);
    EXPECT_EQ(LoadByName(dir.File("r.xyz"), 0), nullptr);
    EXPECT_EQ(LoadByName(dir.File("missing.png"), 0), nullptr);
}

namespace {

// What action prints on standard error.
std::string StandardErrorOf(const CTempDir& dir, const std::function<void()>& action)
{
    const std::string captured = dir.File("stderr.txt");
    std::fflush(stderr);
    const int saved = dup(2);
    const int file = open(captured.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    EXPECT_GE(file, 0);
    dup2(file, 2);
    close(file);
    action();
    std::fflush(stderr);
    dup2(saved, 2);
    close(saved);
    return FileContent(captured);
}

} // namespace

// The TIFF library names on the terminal every Exif tag it does not know, for each result written
// from a photo that has Exif tags and for each such file read again: the program collects those
// messages with the image library's own. The decoder program, which reads the file again, has no
// terminal (its standard error is /dev/null), so its decode is run here as it runs it there,
// after the same set-up, and the TIFF library's messages are shown to reach a collector.
TEST(SaveResultImage, WritingAndReadingExifTagsKeepsTheTerminalQuiet)
{
    CTempDir dir;
    BitmapPtr b = MakeBitmap(8, 4, 24, [](int x, int y, int k) { return x + y + k; });
    SetTextTag(b.get(), FIMD_EXIF_MAIN, "Make", "Maker", 0x010F);
    const std::string path = dir.File("result.tif");
    bool written = false;
    EXPECT_EQ(StandardErrorOf(dir, [&] { written = SaveResultImage(b.release(), path, 24, FIC_RGB); }), "");
    ASSERT_TRUE(written);

    DecodeResult decoded;
    const auto decodeAsTheDecoder = [&] {
        QuietImageLibrary();
        const InputFilePtr file = OpenInputFile(path);
        if (!file)
            return;
        CDescriptorImageBytes bytes(fileno(file.get()));
        DecodeRequest request;
        request.named = FIF_TIFF;
        decoded = DecodeImageFile(bytes, request);
    };
    EXPECT_EQ(StandardErrorOf(dir, decodeAsTheDecoder), "");
    EXPECT_EQ(decoded.verdict, DecodeVerdict::Ok);
    ASSERT_TRUE(decoded.bitmap);
    // The reading does make the TIFF library speak, and a collector has what it said.
    CImageLibraryMessages collected;
    EXPECT_EQ(StandardErrorOf(dir, [&] { BitmapPtr(FreeImage_Load(FIF_TIFF, path.c_str(), 0)); }), "");
    EXPECT_FALSE(collected.TiffMessages().empty());
    EXPECT_TRUE(BitmapPtr(LoadByName(path, 0)));
}
