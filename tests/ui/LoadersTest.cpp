// Opening the source image and the depth map from files in a temporary folder, through the
// "Open..." handlers with scripted file dialogs; and the interface language kept in the profile.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include <QApplication>
#include <QSettings>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>

#include "TestUtil.h"
#include "common/Paths.h"
#include "platform/DecoderProcess.h"
#include "platform/Platform.h"
#include "platform/TestSeam.h"
#include "standin/NoPixelsReader.h"
#include "ui/Preview.h"
#include "ui/VoxtrelApp.h"
#include "ui/VoxtrelDlg.h"

namespace {

// The English texts, because SetUp selects language 0.
const char* const kCannotLoad = "Couldn't load bitmap!";
const char* const kWrongMode = "The image is not in the Greyscale, RGB or CMYK colour mode!";

// An ASSERT in a void helper returns only from the helper; the calling test goes on.
void Save(FIBITMAP* bitmap, FREE_IMAGE_FORMAT format, const std::string& path, int flags = 0)
{
    ASSERT_TRUE(FreeImage_Save(format, bitmap, path.c_str(), flags)) << path;
}

// Everything that makes an image and a depth map the current ones, as one text, so that a
// difference shows which part changed.
std::string CurrentFiles(CVoxtrelDlg& dlg)
{
    std::ostringstream out;
    // One line for each file kind; the bitmaps print as addresses, so even a new bitmap with the
    // same content shows up as a difference.
    out << "image " << g_strImagePath << " label " << dlg.m_stImageFile.GetWindowText() << " size " << dlg.m_nImageWidth
        << "x" << dlg.m_nImageHeight << " bpp " << dlg.m_nImageBpp << " type " << g_nImageColourType << " channels "
        << g_nImageChannels << " status " << dlg.m_stStatus.GetWindowText() << " pane " << g_paneImage.GetBitmap()
        << " held " << g_pSourceImage << "\n";
    out << "depth " << g_strDepthPath << " base " << g_strDepthBase << " label " << dlg.m_stDepthFile.GetWindowText()
        << " map " << g_pDepthMap << " size " << dlg.m_nDepthWidth << "x" << dlg.m_nDepthHeight << " bpp "
        << dlg.m_nDepthBpp << " channels " << g_nDepthChannels << " range " << dlg.m_nDepthMin << "-" << dlg.m_nDepthMax
        << " pane " << g_paneDepth.GetBitmap();
    return out.str();
}

// Keeps only the texts, in the order they were shown, so a whole sequence can be compared in one
// check.
std::vector<std::string> MessageTextsOf(const CModalScript& script)
{
    std::vector<std::string> texts;
    for (const ShownMessage& m : script.messages)
        texts.push_back(m.text);
    return texts;
}

class LoadersTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The loaders read and write these globals, which outlive each test, so every test starts
        // from the same values.
        g_nLanguage = 0;
        g_nImageChannels = 3;
        g_nDepthChannels = 1;
        g_strImagePath.clear();
        g_strDepthPath.clear();
        g_strDepthBase.clear();
    }
    void TearDown() override
    {
        // The global panes show the dialog's thumbnails; they are emptied here, before the
        // fixture's members, dlg included, are destroyed.
        g_paneImage.Clear();
        g_paneDepth.Clear();
    }

    // Declared first, so it is constructed before and destroyed after the dialog, the folder and
    // the script.
    CProcessStateSnapshot state;
    CTempDir dir;
    CVoxtrelDlg dlg;
    // Tests install the script with ScopedModalScript only where messages or dialogs must be
    // captured.
    CModalScript script;
};

// One source image: write creates the file, and the other fields are what loading it must report.
struct ImageCase
{
    const char* name;
    std::function<void(const std::string&)> write;
    const char* status;
    int bpp;
    int colourType;
    int channels;
};

TEST_F(LoadersTest, ImagesAreDescribedByBitDepthAndColourTypeAndReleased)
{
    const ImageCase cases[] = {
        {"grey.png",
         [](const std::string& p) { Save(MakeBitmap(30, 20, 8, [](int x, int, int) { return x; }).get(), FIF_PNG, p); },
         "8b Greyscale", 8, FIC_MINISBLACK, 1},
        {"palette.bmp",
         [](const std::string& p) {
             // x % 3 uses palette indices 0 to 2; entry 1 made red stops the palette from being a
             // grey ramp, so the image is reported as PALETTE rather than Greyscale.
             BitmapPtr b = MakeBitmap(30, 20, 8, [](int x, int, int) { return x % 3; });
             RGBQUAD* pal = FreeImage_GetPalette(b.get());
             pal[1].rgbRed = 200; // a colour entry: no longer a grey ramp
             Save(b.get(), FIF_BMP, p);
         },
         "8b PALETTE", 8, FIC_PALETTE, 1},
        {"colour.jpg",
         [](const std::string& p) {
             // The JPEG is lossy; only the 24-bit RGB description is checked, not the pixel
             // values.
             Save(MakeBitmap(30, 20, 24, [](int x, int y, int k) { return x * 5 + y + k * 40; }).get(), FIF_JPEG, p);
         },
         "24b RGB", 24, FIC_RGB, 3},
        {"alpha.png",
         [](const std::string& p) {
             // Channel 3 is the alpha, 128 everywhere, and makes the image RGBALPHA.
             Save(MakeBitmap(30, 20, 32, [](int x, int, int k) { return k == 3 ? 128 : x; }).get(), FIF_PNG, p);
         },
         "32b RGBALPHA", 32, FIC_RGBALPHA, 4},
        {"inks.tif",
         [](const std::string& p) {
             // TIFF_CMYK stores the four samples as inks, so the file reads back as CMYK.
             Save(MakeBitmap(30, 20, 32, [](int x, int, int k) { return x + k; }).get(), FIF_TIFF, p, TIFF_CMYK);
         },
         "32b CMYK", 32, FIC_CMYK, 4},
    };
    for (const ImageCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.File(c.name);
        c.write(path);
        // Zeroed, so the expected channel count must come from the load.
        g_nImageChannels = 0;
        ScopedModalScript use(script);
        dlg.LoadSourceImage(path);
        EXPECT_TRUE(script.messages.empty());
        EXPECT_EQ(g_strImagePath, path);
        EXPECT_EQ(dlg.m_stImageFile.GetWindowText(), c.name);
        EXPECT_EQ(dlg.m_stStatus.GetWindowText(), c.status);
        EXPECT_EQ(dlg.m_nImageWidth, 30);
        EXPECT_EQ(dlg.m_nImageHeight, 20);
        EXPECT_EQ(dlg.m_nImageBpp, c.bpp);
        EXPECT_EQ(g_nImageColourType, c.colourType);
        EXPECT_EQ(g_nImageChannels, c.channels);
        // The image itself is not held after loading; its description and thumbnail remain.
        EXPECT_EQ(g_pSourceImage, nullptr);
        ASSERT_NE(g_paneImage.GetBitmap(), nullptr);
        // The pane shows the dialog's thumbnail bitmap itself.
        EXPECT_EQ(g_paneImage.GetBitmap(), dlg.m_pImageThumbnail);
    }
}

TEST_F(LoadersTest, ThumbnailsFitTheLongerSideAndFollowTheirCheckBoxes)
{
    struct
    {
        int w, h, thumbW, thumbH;
    } const sizes[] = {{300, 200, 206, 137}, {200, 300, 95, 142}, {300, 300, 142, 142}};
    for (const auto& s : sizes) {
        // The label packs the size as w*1000+h, for example 300200.
        SCOPED_TRACE(s.w * 1000 + s.h);
        const std::string path = dir.File("t" + std::to_string(s.w) + "x" + std::to_string(s.h) + ".png");
        Save(MakeBitmap(s.w, s.h, 24, [](int x, int, int) { return x; }).get(), FIF_PNG, path);
        dlg.LoadSourceImage(path);
        // The same file serves as the image and as the depth map, so both panes are checked.
        dlg.LoadDepthMap(path);
        for (CPreviewPane* pane : {&g_paneImage, &g_paneDepth}) {
            ASSERT_NE(pane->GetBitmap(), nullptr);
            EXPECT_EQ(static_cast<int>(FreeImage_GetWidth(pane->GetBitmap())), s.thumbW);
            EXPECT_EQ(static_cast<int>(FreeImage_GetHeight(pane->GetBitmap())), s.thumbH);
        }
    }

    // Unchecked: the pane is emptied, the file still described.
    const std::string small = dir.File("small.png");
    Save(MakeBitmap(40, 10, 8, [](int x, int, int) { return x + 50; }).get(), FIF_PNG, small);
    // Both thumbnail check boxes are turned off before the next loads.
    dlg.m_bImageThumbnail = FALSE;
    dlg.m_bDepthThumbnail = FALSE;
    dlg.LoadSourceImage(small);
    dlg.LoadDepthMap(small);
    EXPECT_EQ(g_paneImage.GetBitmap(), nullptr);
    EXPECT_EQ(g_paneDepth.GetBitmap(), nullptr);
    EXPECT_EQ(dlg.m_nImageWidth, 40);
    EXPECT_EQ(dlg.m_nDepthWidth, 40);
    // The depth map is still loaded without a thumbnail.
    EXPECT_NE(g_pDepthMap, nullptr);
}

TEST_F(LoadersTest, DepthMapStaysLoadedWithItsRangeAndChannels)
{
    const std::string grey = dir.File("depth.png");
    // The values 10+x+y run from 10 to 58, with x up to 29 and y up to 19.
    Save(MakeBitmap(30, 20, 8, [](int x, int y, int) { return 10 + x + y; }).get(), FIF_PNG, grey);
    const std::string inks = dir.File("depth.tif");
    Save(MakeBitmap(30, 20, 32, [](int x, int, int) { return 60 + x; }).get(), FIF_TIFF, inks, TIFF_CMYK);
    const std::string rgba = dir.File("depth32.png");
    // 12 pixels wide, so every channel runs from 100 to 111.
    Save(MakeBitmap(12, 8, 32, [](int x, int, int) { return 100 + x; }).get(), FIF_PNG, rgba);

    ScopedModalScript use(script);
    dlg.LoadDepthMap(grey);
    ASSERT_NE(g_pDepthMap, nullptr);
    EXPECT_EQ(g_strDepthPath, grey);
    // The base is the path without its extension.
    EXPECT_EQ(g_strDepthBase, dir.File("depth"));
    EXPECT_EQ(dlg.m_stDepthFile.GetWindowText(), "depth.png");
    EXPECT_EQ(dlg.m_nDepthWidth, 30);
    EXPECT_EQ(dlg.m_nDepthHeight, 20);
    EXPECT_EQ(dlg.m_nDepthBpp, 8);
    EXPECT_EQ(g_nDepthChannels, 1);
    EXPECT_EQ(dlg.m_nDepthMin, 10);
    EXPECT_EQ(dlg.m_nDepthMax, 10 + 29 + 19);
    EXPECT_EQ(g_paneDepth.GetBitmap(), dlg.m_pDepthThumbnail);

    // A CMYK depth map is converted to colour on loading, never kept in its inks.
    dlg.LoadDepthMap(inks);
    ASSERT_NE(g_pDepthMap, nullptr);
    EXPECT_NE(FreeImage_GetColorType(g_pDepthMap), FIC_CMYK);
    // After the conversion, the channel count follows the bit depth, for example 3 for 24 bits.
    EXPECT_EQ(g_nDepthChannels, dlg.m_nDepthBpp / 8);

    dlg.LoadDepthMap(rgba);
    EXPECT_EQ(dlg.m_nDepthBpp, 32);
    EXPECT_EQ(g_nDepthChannels, 4);
    EXPECT_EQ(dlg.m_nDepthMin, 100);
    EXPECT_EQ(dlg.m_nDepthMax, 111);

    // The depth loader leaves the status line alone.
    dlg.m_stStatus.SetWindowText("24b RGB");
    dlg.LoadDepthMap(grey);
    EXPECT_EQ(dlg.m_stStatus.GetWindowText(), "24b RGB");
    EXPECT_TRUE(script.messages.empty());
}

// An image of a bit depth the builders cannot use is refused before it becomes the current
// one: the image opened before stays current in every respect.
TEST_F(LoadersTest, UnusableBitDepthsAreRefusedAndChangeNothing)
{
    const std::string good = dir.File("good.png");
    Save(MakeBitmap(30, 20, 24, [](int x, int, int) { return x; }).get(), FIF_PNG, good);
    const std::string deep = dir.File("deep.png");
    // 16-bit grey is refused as a source image, although the depth loader accepts it in the next
    // test.
    BitmapPtr b(FreeImage_AllocateT(FIT_UINT16, 16, 8));
    Save(b.get(), FIF_PNG, deep);
    const std::string mono = dir.File("mono.bmp");
    // A 1-bit image whose palette entry 1 is white.
    BitmapPtr m(FreeImage_Allocate(16, 8, 1));
    RGBQUAD* pal = FreeImage_GetPalette(m.get());
    pal[1].rgbRed = pal[1].rgbGreen = pal[1].rgbBlue = 255;
    Save(m.get(), FIF_BMP, mono);
    // 32 bits per pixel, but one floating-point sample, not four bytes.
    const std::string real = dir.File("real.tif");
    BitmapPtr r(FreeImage_AllocateT(FIT_FLOAT, 16, 8));
    Save(r.get(), FIF_TIFF, real);

    ScopedModalScript use(script);
    ASSERT_TRUE(dlg.LoadSourceImage(good));
    // Taken after the good load; each refusal must leave every part unchanged.
    const std::string before = CurrentFiles(dlg);
    for (const std::string& path : {deep, mono, real}) {
        SCOPED_TRACE(path);
        // Cleared for each case, so each refusal must show exactly one message.
        script.messages.clear();
        EXPECT_FALSE(dlg.LoadSourceImage(path));
        ASSERT_EQ(script.messages.size(), 1u);
        EXPECT_EQ(script.messages[0].text, kWrongMode);
        EXPECT_EQ(CurrentFiles(dlg), before);
    }
}

TEST_F(LoadersTest, DepthMapsOfSixteenAndOneBitAreConvertedAndOtherLayoutsRefused)
{
    // 16-bit grey, as depth-estimation tools write it: the high byte of every value.
    const std::string deep = dir.File("deep.png");
    BitmapPtr b(FreeImage_AllocateT(FIT_UINT16, 16, 8));
    for (int y = 0; y < 8; ++y) {
        auto* line = reinterpret_cast<uint16_t*>(FreeImage_GetScanLine(b.get(), y));
        for (int x = 0; x < 16; ++x)
            line[x] = static_cast<uint16_t>(0x1000 * x + 0xFF); // high bytes 0x00 .. 0xF0
    }
    Save(b.get(), FIF_PNG, deep);
    // 1-bit black and white: 0 and 255.
    const std::string mono = dir.File("mono.tif");
    BitmapPtr m(FreeImage_Allocate(16, 8, 1));
    RGBQUAD* pal = FreeImage_GetPalette(m.get());
    pal[1].rgbRed = pal[1].rgbGreen = pal[1].rgbBlue = 255;
    // Bit 0x01 of the second byte is one pixel, the only one with palette index 1, which is white,
    // so the converted range is 0 to 255.
    FreeImage_GetScanLine(m.get(), 3)[1] = 0x01; // one white pixel
    Save(m.get(), FIF_TIFF, mono);
    // 4-bit: no conversion that keeps a meaning.
    const std::string four = dir.File("four.bmp");
    BitmapPtr f(FreeImage_Allocate(16, 8, 4));
    // Every pixel of the 4-bit image is index 0.
    Save(f.get(), FIF_BMP, four);

    ScopedModalScript use(script);
    // Set to 3, so the 1 expected after loading shows that the loader sets it.
    g_nDepthChannels = 3;
    dlg.LoadDepthMap(deep);
    ASSERT_NE(g_pDepthMap, nullptr);
    // The 16-bit map is reduced to 8 bits on loading.
    EXPECT_EQ(dlg.m_nDepthBpp, 8);
    EXPECT_EQ(g_nDepthChannels, 1);
    EXPECT_EQ(dlg.m_nDepthMin, 0x00);
    EXPECT_EQ(dlg.m_nDepthMax, 0xF0);
    EXPECT_EQ(dlg.m_stDepthFile.GetWindowText(), "deep.png");

    dlg.LoadDepthMap(mono);
    ASSERT_NE(g_pDepthMap, nullptr);
    EXPECT_EQ(dlg.m_nDepthBpp, 8);
    EXPECT_EQ(dlg.m_nDepthMin, 0);
    EXPECT_EQ(dlg.m_nDepthMax, 255);
    EXPECT_TRUE(script.messages.empty());

    // Refused before it replaces the map opened before.
    const std::string before = CurrentFiles(dlg);
    EXPECT_FALSE(dlg.LoadDepthMap(four));
    ASSERT_EQ(script.messages.size(), 1u);
    EXPECT_EQ(script.messages[0].text, "The depth map must be an 8-bit grey or a 24/32-bit colour image!");
    EXPECT_EQ(CurrentFiles(dlg), before);
}

TEST_F(LoadersTest, DamagedFilesAndOversizedHeadersAreNamedByTheirReason)
{
    const std::string cut = dir.File("cut.jpg");
    Save(MakeBitmap(64, 64, 24, [](int x, int y, int k) { return x * 3 + y + k * 60; }).get(), FIF_JPEG, cut);
    CutJpegScan(cut);
    const std::string bomb = dir.File("bomb.png");
    // The header alone declares 1,000,000 by 1,000,000 pixels, which leads to the memory message
    // below.
    WritePngHeaderOnly(bomb, 1000000, 1000000);
    // A BMP cut in half: its header promises rows the file does not have.
    const std::string half = dir.File("half.bmp");
    Save(MakeBitmap(64, 64, 24, [](int x, int y, int) { return x + y; }).get(), FIF_BMP, half);
    // Cut to half its size, so the rows run out partway.
    std::filesystem::resize_file(half, std::filesystem::file_size(half) / 2);

    ScopedModalScript use(script);
    // Each file goes to both loaders, and both must report the same text.
    for (const auto& [path, text] :
         {std::pair{cut, "The file " + cut + " is damaged!"}, std::pair{half, "The file " + half + " is damaged!"},
          std::pair{bomb, std::string("Not enough memory for an image of this size!")}}) {
        SCOPED_TRACE(path);
        script.messages.clear();
        dlg.LoadSourceImage(path);
        dlg.LoadDepthMap(path);
        ASSERT_EQ(script.messages.size(), 2u);
        EXPECT_EQ(script.messages[0].text, text);
        EXPECT_EQ(script.messages[1].text, text);
        EXPECT_EQ(g_pSourceImage, nullptr);
        EXPECT_EQ(g_pDepthMap, nullptr);
        // No image was loaded before in this test, so the width stays 0.
        EXPECT_EQ(dlg.m_nImageWidth, 0);
    }
}

// A file that cannot be loaded is reported and changes nothing: the image and the depth map
// opened before stay current (path, map, sizes, label, status, thumbnail), whatever the reason.
TEST_F(LoadersTest, FilesThatCannotBeLoadedAreReportedAndChangeNothing)
{
    const std::string good = dir.File("good.png");
    Save(MakeBitmap(30, 20, 24, [](int x, int, int) { return x; }).get(), FIF_PNG, good);
    const std::string depth = dir.File("depth.png");
    Save(MakeBitmap(30, 20, 8, [](int x, int, int) { return 40 + x; }).get(), FIF_PNG, depth);
    const std::string garbage = dir.File("garbage.png");
    // Text under an image extension.
    std::ofstream(garbage) << "not an image";
    const std::string unknown = dir.File("notes.xyz");
    // An extension that names no image format.
    std::ofstream(unknown) << "text";
    const std::string cut = dir.File("cut.jpg");
    Save(MakeBitmap(64, 64, 24, [](int x, int y, int k) { return x * 3 + y + k * 60; }).get(), FIF_JPEG, cut);
    CutJpegScan(cut);

    // A pipe nobody writes to and a device without end, under image names: never opened.
    const std::string pipe = dir.File("pipe.png");
    // A FIFO with no writer; the test finishing with kCannotLoad shows that the loaders do not
    // block on it.
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    const std::string device = dir.File("zero.xpm");
    // A link to /dev/zero under an image name: a file whose reading never reaches an end.
    std::filesystem::create_symlink("/dev/zero", device);

    ScopedModalScript use(script);
    ASSERT_TRUE(dlg.LoadSourceImage(good));
    ASSERT_TRUE(dlg.LoadDepthMap(depth));
    const std::string before = CurrentFiles(dlg);
    ASSERT_NE(g_paneImage.GetBitmap(), nullptr);
    ASSERT_NE(g_paneDepth.GetBitmap(), nullptr);
    // All of these but the damaged JPEG give the general message.
    const std::pair<std::string, std::string> cases[] = {
        {garbage, kCannotLoad},
        {unknown, kCannotLoad},
        {pipe, kCannotLoad},
        {device, kCannotLoad},
        {dir.File("missing.png"), kCannotLoad},
        {cut, "The file " + cut + " is damaged!"},
    };
    for (const auto& [bad, message] : cases) {
        SCOPED_TRACE(bad);
        script.messages.clear();
        EXPECT_FALSE(dlg.LoadSourceImage(bad));
        EXPECT_FALSE(dlg.LoadDepthMap(bad));
        // The image's message comes first, then the depth map's.
        EXPECT_EQ(MessageTextsOf(script), (std::vector<std::string>{message, message}));
        EXPECT_EQ(CurrentFiles(dlg), before);
    }

    // An empty path changes nothing and says nothing.
    script.messages.clear();
    EXPECT_FALSE(dlg.LoadSourceImage(""));
    EXPECT_FALSE(dlg.LoadDepthMap(""));
    EXPECT_TRUE(script.messages.empty());
    EXPECT_EQ(CurrentFiles(dlg), before);
}

// Files that crash or hang the image library's reader: the decoder program ends (or is ended at
// its time limit), the file is named damaged, what was current stays, and the next file loads.
TEST_F(LoadersTest, FilesThatCrashOrHangTheDecoderAreNamedDamagedAndTheWindowGoesOn)
{
    // Saved so the decoder's limits can be restored at the end.
    const DecoderLimits before = GetDecoderLimits();
    DecoderLimits shortLimits;
    // One second of wall time and one CPU second, so the hanging file is ended quickly.
    shortLimits.wallMilliseconds = 1000;
    shortLimits.cpuSeconds = 1;
    SetDecoderLimits(shortLimits);
    const std::string good = dir.File("good.png");
    Save(MakeBitmap(30, 20, 24, [](int x, int, int) { return x; }).get(), FIF_PNG, good);
    const std::string other = dir.File("other.png");
    Save(MakeBitmap(20, 10, 8, [](int x, int y, int) { return x + y; }).get(), FIF_PNG, other);
    const std::string hang = dir.File("hang.iff");
    std::ofstream(hang, std::ios::binary) << EndlessIff();
    const std::string crash = dir.File("crash.psd");
    std::ofstream(crash, std::ios::binary) << PsdWithRawThumbnail(8, -8);

    ScopedModalScript use(script);
    ASSERT_TRUE(dlg.LoadSourceImage(good));
    ASSERT_TRUE(dlg.LoadDepthMap(good));
    const std::string current = CurrentFiles(dlg);
    // The hanging file and the crashing one are both reported damaged by each loader.
    for (const std::string& bad : {hang, crash}) {
        SCOPED_TRACE(bad);
        script.messages.clear();
        EXPECT_FALSE(dlg.LoadSourceImage(bad));
        EXPECT_FALSE(dlg.LoadDepthMap(bad));
        const std::string damaged = "The file " + bad + " is damaged!";
        EXPECT_EQ(MessageTextsOf(script), (std::vector<std::string>{damaged, damaged}));
        EXPECT_EQ(CurrentFiles(dlg), current);
    }
    // After both, the decoder still works: the next file loads and becomes current.
    EXPECT_TRUE(dlg.LoadSourceImage(other));
    EXPECT_TRUE(dlg.LoadDepthMap(other));
    EXPECT_EQ(g_strImagePath, other);
    EXPECT_EQ(dlg.m_nImageWidth, 20);
    SetDecoderLimits(before);
}

// A reader taken over in the decoder program that gives every file without its pixels (the
// stand-in preloaded there): the photo and the depth maps of 8, 16 and 1 bit are named damaged,
// nothing crashes and what was current stays.
TEST_F(LoadersTest, FilesReadWithoutPixelsAreNamedDamagedAndChangeNothing)
{
    const std::string good = dir.File("good.png");
    Save(MakeBitmap(30, 20, 24, [](int x, int, int) { return x; }).get(), FIF_PNG, good);
    const std::string photo = dir.File("photo.jpg");
    Save(MakeBitmap(40, 30, 24, [](int x, int y, int k) { return x * 5 + y + k * 40; }).get(), FIF_JPEG, photo);
    const std::string grey = dir.File("grey.png");
    Save(MakeBitmap(40, 30, 8, [](int x, int, int) { return x; }).get(), FIF_PNG, grey);
    const std::string deep = dir.File("deep.png");
    Save(BitmapPtr(FreeImage_AllocateT(FIT_UINT16, 40, 30)).get(), FIF_PNG, deep);
    const std::string mono = dir.File("mono.png");
    const BitmapPtr stripes = MakeBitmap(40, 30, 8, [](int x, int, int) { return x % 2 ? 255 : 0; });
    Save(BitmapPtr(FreeImage_Threshold(stripes.get(), 128)).get(), FIF_PNG, mono);

    ScopedModalScript use(script);
    ASSERT_TRUE(dlg.LoadSourceImage(good));
    ASSERT_TRUE(dlg.LoadDepthMap(good));
    const std::string current = CurrentFiles(dlg);
    {
        // While standIn exists, reads give no pixels; it ends at the closing brace, so the load
        // after the block reads normally.
        const CNoPixelsReaderScope standIn;
        EXPECT_FALSE(dlg.LoadSourceImage(photo));
        for (const std::string& depth : {grey, deep, mono})
            EXPECT_FALSE(dlg.LoadDepthMap(depth)) << depth;
    }
    const auto damaged = [](const std::string& path) { return "The file " + path + " is damaged!"; };
    // Four messages, in the order of the calls.
    EXPECT_EQ(MessageTextsOf(script),
              (std::vector<std::string>{damaged(photo), damaged(grey), damaged(deep), damaged(mono)}));
    EXPECT_EQ(CurrentFiles(dlg), current);
    // The 16-bit file refused inside the scope loads once the scope has ended.
    EXPECT_TRUE(dlg.LoadDepthMap(deep));
    EXPECT_EQ(dlg.m_nDepthWidth, 40);
}

TEST_F(LoadersTest, OpenButtonsAskWithTheImageFilterAndOnlyTheImageEndsBatchMode)
{
    const std::string path = dir.File("pick.png");
    Save(MakeBitmap(30, 20, 24, [](int x, int, int) { return x; }).get(), FIF_PNG, path);
    // The '|' separators become NUL bytes, giving description and pattern as NUL-terminated pairs;
    // std::string keeps the embedded NULs, so the comparison covers all of them.
    std::string filter = "Image files (*.bmp;*.png;*.tif;*.tiff;*.jpg;*.jpeg;*.psd)|"
                         "*.bmp;*.png;*.tif;*.tiff;*.jpg;*.jpeg;*.psd|";
    std::replace(filter.begin(), filter.end(), '|', '\0');

    // Cancel the depth map, cancel the image, then answer the image and the depth map.
    script.fileDialogAnswers = {std::nullopt, std::nullopt, path, path};
    ScopedModalScript use(script);

    dlg.m_bBatchImages = TRUE;
    dlg.OnBnClickedOpenDepthMap(); // cancelled
    EXPECT_EQ(dlg.m_bBatchImages, TRUE);
    dlg.OnBnClickedOpenImage(); // cancelled, batch mode ends all the same
    EXPECT_EQ(dlg.m_bBatchImages, FALSE);
    EXPECT_TRUE(g_strImagePath.empty());
    EXPECT_TRUE(g_strDepthPath.empty());

    dlg.OnBnClickedOpenImage();
    dlg.OnBnClickedOpenDepthMap();
    EXPECT_EQ(g_strImagePath, path);
    EXPECT_EQ(g_strDepthPath, path);
    EXPECT_EQ(g_nImageChannels, 3);
    EXPECT_NE(g_pDepthMap, nullptr);

    // Both Open buttons ask with the same title and filter, the depth map's included.
    ASSERT_EQ(script.fileDialogs.size(), 4u);
    for (const FileDialogRequest& r : script.fileDialogs) {
        EXPECT_FALSE(r.save);
        EXPECT_EQ(r.title, "Open image");
        EXPECT_EQ(r.filter, filter);
        // No initial path, even after a file has been chosen.
        EXPECT_TRUE(r.initialPath.empty());
    }

    script.fileDialogs.clear();
    // In language 1 the title is translated and the filter starts with the translated description.
    g_nLanguage = 1;
    script.fileDialogAnswers = {std::nullopt};
    dlg.OnBnClickedOpenImage();
    ASSERT_EQ(script.fileDialogs.size(), 1u);
    EXPECT_EQ(script.fileDialogs[0].title, "Открыть изображение");
    // rfind at position 0 checks for a prefix.
    EXPECT_EQ(script.fileDialogs[0].filter.rfind("Изображения (", 0), 0u);
}

} // namespace

namespace {

// Runs the program's start-up with the profile value stored (none when negative); while the
// main dialog is open, records the language seen, optionally switches it, then closes the
// window. Returns the language seen; the profile then holds what shutdown wrote.
int RunProgram(int stored, std::optional<int> chosen)
{
    // A negative value writes nothing, leaving the fresh profile empty.
    if (stored >= 0) {
        EXPECT_TRUE(WriteProfileInt("", "Language", stored));
    }
    // Set to -1, so the language seen can only come from start-up.
    g_nLanguage = -1;
    int seen = -2;
    // Polls every 10 ms until the main dialog is the active modal widget; the lambda reaches
    // itself through the [&] capture of the named std::function.
    std::function<void()> closeWhenShown = [&] {
        QWidget* window = QApplication::activeModalWidget();
        if (!window) {
            QTimer::singleShot(10, closeWhenShown);
            return;
        }
        // The language in force while the main dialog is open.
        seen = g_nLanguage;
        if (chosen)
            g_nLanguage = *chosen; // as the language dialog does during the run
        // Closing the window ends the dialog's modal run.
        window->close();
    };
    QTimer::singleShot(0, closeWhenShown);
    CVoxtrelApp app;
    // InitInstance returns false once the main dialog has closed.
    EXPECT_FALSE(app.InitInstance());
    return seen;
}

// The language is read from the profile at start-up and the one current when the main dialog
// is destroyed is written back.
TEST(VoxtrelApp, LanguageComesFromTheProfileAndGoesBackAtShutdown)
{
    CProcessStateSnapshot state;
    struct
    {
        int stored;
        std::optional<int> chosen;
        int seen, written;
    } const cases[] = {{-1, std::nullopt, 0, 0}, {1, 0, 1, 0}, {0, 1, 0, 1}, {5, std::nullopt, 5, 5}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        // A fresh profile folder for each case, so QSettings finds nothing left from an earlier
        // case.
        CTempDir profile;
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope,
                           QString::fromStdString(profile.Path().string()));
        SetProfileApplicationName("VoxtrelLoadersTest");
        // The application name and the key select where the profile is kept; both are reset to
        // empty after the loop.
        SetRegistryKey("Kestaron");
        EXPECT_EQ(RunProgram(c.stored, c.chosen), c.seen);
        // The default of -1 would show a missing value.
        EXPECT_EQ(GetProfileInt("", "Language", -1), c.written);
    }
    SetRegistryKey("");
    SetProfileApplicationName("");
}

} // namespace
