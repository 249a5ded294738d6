// Opening user files: a header that asks for more memory than there is, damaged files, and the
// depth-map layouts that are converted or refused.
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <sstream>
#include <thread>

#include "DialogTestUtil.h"
#include "TestUtil.h"
#include "common/ImageFiles.h"
#include "common/Texts.h"
#include "decoding/ImageHeaders.h"
#include "platform/DecoderProcess.h"
#include "platform/Memory.h"
#include "platform/TestSeam.h"

namespace {

BitmapPtr Photo(int w, int h)
{
    return MakeBitmap(w, h, 24, [](int x, int y, int k) { return (x * 7 + y * 13 + k * 50) % 256; });
}

void Save(const BitmapPtr& b, FREE_IMAGE_FORMAT format, const std::string& path, int flags = 0)
{
    ASSERT_TRUE(FreeImage_Save(format, b.get(), path.c_str(), flags)) << path;
}

LoadResult Outcome(const std::string& path, int flags = 0)
{
    LoadResult result = LOAD_OK;
    BitmapPtr b(LoadByName(path, flags, &result));
    EXPECT_EQ(b != nullptr, result == LOAD_OK) << path;
    return result;
}

// A Photoshop file of w x h 8-bit RGB, its merged picture stored as it is or run-length coded
// with each row as literal packets of up to 128 samples. (The library's own Photoshop writer
// leaks memory, so the tests make their files themselves.)
std::string Psd(unsigned w, unsigned h, bool rle)
{
    std::string psd = "8BPS" + BigEndian(1, 2) + std::string(6, '\0') + BigEndian(3, 2) + BigEndian(h, 4) +
                      BigEndian(w, 4) + BigEndian(8, 2) + BigEndian(3, 2);
    psd += BigEndian(0, 4) + BigEndian(0, 4) + BigEndian(0, 4) + BigEndian(rle ? 1 : 0, 2);
    std::string counts;
    std::string rows;
    for (unsigned c = 0; c < 3; ++c) {
        for (unsigned y = 0; y < h; ++y) {
            std::string row;
            for (unsigned x = 0; x < w; x += 128) {
                const unsigned n = std::min(128u, w - x);
                if (rle)
                    row.push_back(static_cast<char>(n - 1));
                for (unsigned i = 0; i < n; ++i)
                    row.push_back(static_cast<char>((x + i) * 7 + y * 13 + c * 50));
            }
            counts += BigEndian(row.size(), 2);
            rows += row;
        }
    }
    return psd + (rle ? counts : std::string()) + rows;
}

// The growth of this process's peak resident memory while work runs.
long long PeakGrowthKb(const std::function<void()>& work)
{
    const auto peak = [] {
        std::ifstream status("/proc/self/status");
        std::string line;
        while (std::getline(status, line))
            if (line.rfind("VmHWM:", 0) == 0)
                return std::stoll(line.substr(6));
        return 0LL;
    };
    // Writing 5 sets the peak back to what is resident now.
    std::ofstream("/proc/self/clear_refs") << "5";
    const long long before = peak();
    work();
    return peak() - before;
}

} // namespace

TEST(LoadByName, HeaderAskingForMoreThanMemoryIsRefusedBeforeAnyPixel)
{
    CTempDir dir;
    // 65 bytes declaring a million by a million RGB pixels (3 TB): loading it would allocate
    // and clear all of that before finding the data missing.
    const std::string bomb = dir.File("bomb.png");
    WritePngHeaderOnly(bomb, 1000000, 1000000);
    EXPECT_EQ(Outcome(bomb), LOAD_TOO_LARGE);
    // The same bytes under another name: the format read from the content is checked too.
    const std::string misnamed = dir.File("bomb.tif");
    std::filesystem::copy_file(bomb, misnamed);
    EXPECT_EQ(Outcome(misnamed), LOAD_TOO_LARGE);
    LoadResult result = LOAD_OK;
    EXPECT_EQ(LoadDepthMapFile(bomb, &result), nullptr);
    EXPECT_EQ(result, LOAD_TOO_LARGE);

    // The issue's own example: 10.8 GB fits the memory of many machines, but 65 bytes of PNG
    // cannot hold it; refused as damaged without allocating it.
    const std::string lying = dir.File("lying.png");
    WritePngHeaderOnly(lying, 60000, 60000);
    EXPECT_EQ(Outcome(lying),
              BitmapPixelBytes(60000, 60000, 24) > GetObtainableMemory() ? LOAD_TOO_LARGE : LOAD_DAMAGED);

    // A header of a size that fits is read in full, and a flat picture, which deflate packs
    // about a thousand times, is no bomb.
    const std::string small = dir.File("small.png");
    WritePngHeaderOnly(small, 4, 4);
    EXPECT_NE(Outcome(small), LOAD_TOO_LARGE);
    const std::string flat = dir.File("flat.png");
    Save(MakeBitmap(1000, 1000, 24, [](int, int, int) { return 255; }), FIF_PNG, flat, PNG_Z_BEST_COMPRESSION);
    EXPECT_EQ(Outcome(flat), LOAD_OK);
}

TEST(LoadByName, AddressSpaceLimitCountsAsMemory)
{
    SKIP_WITH_ADDRESS_SANITIZER();
    CTempDir dir;
    const std::string bomb = dir.File("bomb.png");
    WritePngHeaderOnly(bomb, 60000, 60000); // 10.8 GB: fits the physical memory of many machines
    const std::string photo = dir.File("photo.png");
    Save(Photo(300, 200), FIF_PNG, photo);

    CAddressSpaceLimit limit(256u << 20);
    ASSERT_TRUE(limit.Active());
    EXPECT_LE(GetObtainableMemory(), 256ull << 20);
    EXPECT_EQ(Outcome(bomb), LOAD_TOO_LARGE);
    EXPECT_EQ(Outcome(photo), LOAD_OK);
}

TEST(LoadByName, PixelBytesArePaddedRowsAndNeverWrap)
{
    constexpr unsigned long long kMax = std::numeric_limits<unsigned long long>::max();
    const struct
    {
        unsigned width, height, bpp;
        unsigned long long bytes;
    } cases[] = {
        {3, 1, 24, 12}, // 9 bytes padded to 12
        {1, 5, 1, 20},
        {60000, 60000, 24, 10800000000ull},
        {0xFFFFFFFFu, 0xFFFFFFFFu, 128, kMax},
        {0xFFFFFFFFu, 0, 128, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(BitmapPixelBytes(c.width, c.height, c.bpp), c.bytes)
            << c.width << " x " << c.height << " x " << c.bpp;
}

TEST(LoadByName, DamagedFilesAreRefusedAndIntactOnesLoadWithoutComplaint)
{
    CTempDir dir;
    const BitmapPtr photo = Photo(64, 64);
    const struct
    {
        const char* name;
        FREE_IMAGE_FORMAT format;
    } intact[] = {{"p.jpg", FIF_JPEG}, {"p.png", FIF_PNG}, {"p.tif", FIF_TIFF}, {"p.bmp", FIF_BMP}};
    for (const auto& c : intact) {
        Save(photo, c.format, dir.File(c.name));
        EXPECT_EQ(Outcome(dir.File(c.name)), LOAD_OK) << c.name;
    }

    // A JPEG cut in its picture data (the decoder paints the rest grey), the same file under a
    // name of another format, and a TIFF with spoilt compressed strips.
    const std::string cut = dir.File("cut.jpg");
    std::filesystem::copy_file(dir.File("p.jpg"), cut);
    CutJpegScan(cut);
    const std::string misnamed = dir.File("cut.png");
    std::filesystem::copy_file(cut, misnamed);
    const std::string spoilt = dir.File("spoilt.tif");
    std::filesystem::copy_file(dir.File("p.tif"), spoilt);
    SpoilTiffStrip(spoilt);
    for (const std::string& path : {cut, misnamed, spoilt}) {
        // FreeImage alone gives a bitmap without a word to the caller.
        BitmapPtr silent(FreeImage_Load(FreeImage_GetFileType(path.c_str(), 0), path.c_str(), 0));
        EXPECT_NE(silent, nullptr) << path;
        EXPECT_EQ(Outcome(path), LOAD_DAMAGED) << path;
    }
    // What one load reported does not stick to the next.
    EXPECT_EQ(Outcome(dir.File("p.jpg")), LOAD_OK);
    // A file no format reads stays merely unreadable.
    EXPECT_EQ(Outcome(dir.File("missing.png")), LOAD_UNREADABLE);
}

TEST(LoadDepthMapFile, SixteenBitGreyKeepsItsHighByteAndOneBitBecomesBlackAndWhite)
{
    CTempDir dir;
    // 16-bit grey, as depth-estimation tools write it.
    BitmapPtr deep(FreeImage_AllocateT(FIT_UINT16, 300, 2));
    for (int y = 0; y < 2; ++y) {
        auto* line = reinterpret_cast<uint16_t*>(FreeImage_GetScanLine(deep.get(), y));
        for (int x = 0; x < 300; ++x)
            line[x] = static_cast<uint16_t>(x * 218 + y); // 0 .. 65182
    }
    // 1-bit with white at index 1, and its inverse with white at index 0.
    BitmapPtr mono(FreeImage_Allocate(10, 1, 1));
    RGBQUAD* pal = FreeImage_GetPalette(mono.get());
    pal[0] = RGBQUAD{0, 0, 0, 0};
    pal[1] = RGBQUAD{255, 255, 255, 0};
    FreeImage_GetScanLine(mono.get(), 0)[0] = 0xA0; // pixels 0 and 2 take index 1
    BitmapPtr inverse(FreeImage_Clone(mono.get()));
    std::swap(FreeImage_GetPalette(inverse.get())[0], FreeImage_GetPalette(inverse.get())[1]);

    const struct
    {
        const char* name;
        const BitmapPtr& bitmap;
        FREE_IMAGE_FORMAT format;
    } files[] = {{"deep.png", deep, FIF_PNG},
                 {"deep.tif", deep, FIF_TIFF},
                 {"mono.bmp", mono, FIF_BMP},
                 {"mono.tif", mono, FIF_TIFF},
                 {"inverse.bmp", inverse, FIF_BMP}};
    for (const auto& f : files) {
        SCOPED_TRACE(f.name);
        Save(f.bitmap, f.format, dir.File(f.name), f.format == FIF_TIFF ? TIFF_NONE : 0);
        LoadResult result = LOAD_UNREADABLE;
        BitmapPtr map(LoadDepthMapFile(dir.File(f.name), &result));
        ASSERT_NE(map, nullptr);
        EXPECT_EQ(result, LOAD_OK);
        EXPECT_EQ(FreeImage_GetImageType(map.get()), FIT_BITMAP);
        EXPECT_EQ(FreeImage_GetBPP(map.get()), 8u);
        EXPECT_EQ(FreeImage_GetColorType(map.get()), FIC_MINISBLACK);
        ASSERT_EQ(FreeImage_GetWidth(map.get()), FreeImage_GetWidth(f.bitmap.get()));
        for (unsigned y = 0; y < FreeImage_GetHeight(map.get()); ++y) {
            const uint8_t* line = FreeImage_GetScanLine(map.get(), static_cast<int>(y));
            for (unsigned x = 0; x < FreeImage_GetWidth(map.get()); ++x) {
                int expected = 0;
                if (&f.bitmap == &deep)
                    expected = (x * 218 + y) >> 8;
                else if (&f.bitmap == &mono)
                    expected = (x == 0 || x == 2) ? 255 : 0;
                else
                    expected = (x == 0 || x == 2) ? 0 : 255;
                ASSERT_EQ(line[x], expected) << "x " << x << " y " << y;
            }
        }
    }
}

TEST(LoadDepthMapFile, ReadableLayoutsPassAndOthersAreRefused)
{
    for (const unsigned bpp : {8u, 24u, 32u}) {
        FIBITMAP* map = FreeImage_Allocate(4, 4, static_cast<int>(bpp));
        LoadResult result = LOAD_UNREADABLE;
        EXPECT_EQ(MakeReadableDepthMap(map, &result), map) << bpp; // the same bitmap, untouched
        EXPECT_EQ(result, LOAD_OK);
        FreeImage_Unload(map);
    }
    const struct
    {
        const char* layout;
        FREE_IMAGE_TYPE type;
        int bpp;
    } refused[] = {{"4-bit palette", FIT_BITMAP, 4}, {"16-bit colour", FIT_BITMAP, 16},
                   {"48-bit colour", FIT_RGB16, 48}, {"64-bit colour", FIT_RGBA16, 64},
                   {"signed 16-bit", FIT_INT16, 16}, {"32-bit integer", FIT_UINT32, 32},
                   {"32-bit float", FIT_FLOAT, 32},  {"96-bit float", FIT_RGBF, 96}};
    for (const auto& c : refused) {
        LoadResult result = LOAD_OK;
        EXPECT_EQ(MakeReadableDepthMap(FreeImage_AllocateT(c.type, 4, 4, c.bpp), &result), nullptr) << c.layout;
        EXPECT_EQ(result, LOAD_UNSUPPORTED_DEPTH) << c.layout;
    }
}

TEST(LoadByName, RefusalsHaveTextsOfTheirOwnInBothLanguages)
{
    const struct
    {
        int language;
        LoadResult result;
        const char* text;
    } cases[] = {
        {0, LOAD_TOO_LARGE, "Not enough memory for an image of this size!"},
        {0, LOAD_DAMAGED, "The file /data/a.jpg is damaged!"},
        {0, LOAD_UNSUPPORTED_DEPTH, "The depth map must be an 8-bit grey or a 24/32-bit colour image!"},
        {1, LOAD_TOO_LARGE, "Недостаточно памяти для изображения такого размера!"},
        {1, LOAD_DAMAGED, "Файл /data/a.jpg повреждён!"},
        {1, LOAD_UNSUPPORTED_DEPTH, "Карта глубины должна быть 8-битным серым или 24/32-битным цветным изображением!"},
        {0, LOAD_UNREADABLE, "Couldn't load DepthMap bitmap!"},
    };
    for (const auto& c : cases) {
        CLanguageScope language(c.language);
        CModalScript script;
        ScopedModalScript use(script);
        ShowLoadFailure(c.result, "/data/a.jpg", IDS_CANNOT_LOAD_DEPTHMAP);
        ASSERT_EQ(script.messages.size(), 1u) << c.text;
        EXPECT_EQ(script.messages[0].text, c.text);
    }
}

// Files of every format the library writes, cut short: each is refused (the formats whose headers
// are checked as damaged, the others by their own reader) and none is decoded with made-up
// pixels or read past its end (run under the sanitizers: the Photoshop reader used to copy a
// negative number of bytes from a cut file).
TEST(LoadByName, CutFilesOfEveryFormatAreRefused)
{
    CTempDir dir;
    const BitmapPtr photo = Photo(64, 48);
    const BitmapPtr grey(FreeImage_ConvertTo8Bits(photo.get()));
    const BitmapPtr mono(FreeImage_Threshold(photo.get(), 128));
    const BitmapPtr floats(FreeImage_ConvertToRGBF(photo.get()));
    const BitmapPtr single(FreeImage_ConvertToFloat(photo.get()));
    const BitmapPtr icon = Photo(32, 32);
    WriteFileContent(dir.File("rle.psd"), Psd(300, 20, true));
    WriteFileContent(dir.File("raw.psd"), Psd(300, 20, false));
    const struct
    {
        const char* name;
        FREE_IMAGE_FORMAT format; // FIF_UNKNOWN: already written
        FIBITMAP* bitmap;
        int flags;
        bool checked; // refused from the headers, as damaged
    } cases[] = {
        {"rle.psd", FIF_UNKNOWN, nullptr, 0, true},
        {"raw.psd", FIF_UNKNOWN, nullptr, 0, true},
        {"rgb.bmp", FIF_BMP, photo.get(), 0, true},
        {"grey.bmp", FIF_BMP, grey.get(), 0, true},
        {"i.ico", FIF_ICO, icon.get(), 0, true},
        {"base.jpg", FIF_JPEG, photo.get(), 0, false},
        {"progressive.jpg", FIF_JPEG, photo.get(), JPEG_PROGRESSIVE, false},
        {"raw.tga", FIF_TARGA, photo.get(), 0, true},
        {"rle.tga", FIF_TARGA, photo.get(), TARGA_SAVE_RLE, true},
        {"text.pbm", FIF_PBM, mono.get(), 0, true},
        {"raw.pbm", FIF_PBMRAW, mono.get(), 0, true},
        {"text.pgm", FIF_PGM, grey.get(), 0, true},
        {"raw.pgm", FIF_PGMRAW, grey.get(), 0, true},
        {"text.ppm", FIF_PPM, photo.get(), 0, true},
        {"raw.ppm", FIF_PPMRAW, photo.get(), 0, true},
        {"f.pfm", FIF_PFM, single.get(), 0, true},
        {"w.wbmp", FIF_WBMP, mono.get(), 0, true},
        {"f.exr", FIF_EXR, floats.get(), 0, true},
        {"p.png", FIF_PNG, photo.get(), 0, false},
        {"t.tif", FIF_TIFF, photo.get(), 0, false},
        {"x.xpm", FIF_XPM, photo.get(), 0, false},
        {"g.gif", FIF_GIF, grey.get(), 0, false},
        {"c.j2k", FIF_J2K, photo.get(), 0, false},
        {"c.jp2", FIF_JP2, photo.get(), 0, false},
        {"w.webp", FIF_WEBP, photo.get(), 0, false},
        {"h.hdr", FIF_HDR, floats.get(), 0, false},
        {"j.jng", FIF_JNG, photo.get(), 0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.File(c.name);
        if (c.format != FIF_UNKNOWN)
            Save(BitmapPtr(FreeImage_Clone(c.bitmap)), c.format, path, c.flags);
        ASSERT_EQ(Outcome(path), LOAD_OK);
        const std::string whole = FileContent(path);
        for (const int percent : {50, 75, 90, 99}) {
            const std::string cut = dir.File("cut-" + std::to_string(percent) + "-" + c.name);
            WriteFileContent(cut, whole.substr(0, whole.size() * percent / 100));
            const LoadResult result = Outcome(cut);
            if (c.checked)
                EXPECT_EQ(result, LOAD_DAMAGED) << percent << "%";
            else
                EXPECT_TRUE(result == LOAD_DAMAGED || result == LOAD_UNREADABLE) << percent << "%: " << result;
        }
        // The first bytes alone (a header, or part of one).
        for (const size_t bytes : {size_t{8}, size_t{40}}) {
            const std::string head = dir.File("head-" + std::to_string(bytes) + "-" + c.name);
            WriteFileContent(head, whole.substr(0, bytes));
            const LoadResult result = Outcome(head);
            EXPECT_TRUE(result == LOAD_DAMAGED || result == LOAD_UNREADABLE) << bytes << " bytes: " << result;
        }
    }
}

// Offsets and counts that point past the end of an otherwise whole file.
TEST(LoadByName, OffsetsAndCountsPastTheEndAreDamaged)
{
    CTempDir dir;
    Save(Photo(64, 48), FIF_BMP, dir.File("p.bmp"));
    const std::string bmp = FileContent(dir.File("p.bmp"));
    const std::string psd = Psd(300, 20, true);
    const size_t counts = 26 + 12 + 2; // the row sizes of the run-length picture
    const struct
    {
        const char* name;
        std::string bytes;
    } cases[] = {
        // The pixel data said to start past the file's end.
        {"offset.bmp", bmp.substr(0, 10) + LittleEndian(bmp.size() + 10, 4) + bmp.substr(14)},
        // A header and palette, no pixels.
        {"header.bmp", bmp.substr(0, 54)},
        // More palette colours than the bit depth has.
        {"palette.bmp",
         bmp.substr(0, 28) + LittleEndian(8, 2) + bmp.substr(30, 16) + LittleEndian(1000, 4) + bmp.substr(50)},
        // Colour mode data, resources and layer sections longer than the file.
        {"mode.psd", psd.substr(0, 26) + BigEndian(0x7FFFFFF0, 4) + psd.substr(30)},
        {"resources.psd", psd.substr(0, 30) + BigEndian(0x10000, 4) + psd.substr(34)},
        {"layers.psd", psd.substr(0, 34) + BigEndian(0x10000, 4) + psd.substr(38)},
        // A resource block larger than its section.
        {"block.psd", psd.substr(0, 30) + BigEndian(12, 4) + "8BIM" + BigEndian(1005, 2) + std::string(2, '\0') +
                          BigEndian(500, 4) + psd.substr(34)},
        // A first row said to be longer than all the picture data.
        {"count.psd", psd.substr(0, counts) + BigEndian(0xFFFF, 2) + psd.substr(counts + 2)},
        // A first row whose packets ask for more bytes than the row has (its size one short):
        // the reader would decode into the next row's bytes and beyond.
        {"row.psd", psd.substr(0, counts) +
                        BigEndian(psd[counts] << 8 | static_cast<uint8_t>(psd[counts + 1]), 2).substr(0, 1) +
                        static_cast<char>(psd[counts + 1] - 1) + psd.substr(counts + 2)},
    };
    for (const auto& c : cases) {
        WriteFileContent(dir.File(c.name), c.bytes);
        EXPECT_EQ(Outcome(dir.File(c.name)), LOAD_DAMAGED) << c.name;
    }
}

// A few bytes that claim a picture of 20000 x 20000 pixels: refused from the header, without the
// picture's memory ever being taken (the decoders clear all of it before finding data missing).
TEST(LoadByName, TinyFilesClaimingHugePicturesAreRefusedWithoutTakingTheirMemory)
{
    CTempDir dir;
    const unsigned n = 20000;
    Save(Photo(16, 16), FIF_JPEG, dir.File("small.jpg"));
    Save(Photo(16, 16), FIF_JPEG, dir.File("smallp.jpg"), JPEG_PROGRESSIVE);
    // A JPEG with its frame header's size changed.
    const auto bigJpeg = [&](const std::string& small) {
        std::string jpeg = FileContent(small);
        for (size_t i = 2; i + 9 < jpeg.size(); ++i)
            if (static_cast<uint8_t>(jpeg[i]) == 0xFF && (jpeg[i + 1] == '\xC0' || jpeg[i + 1] == '\xC2')) {
                jpeg.replace(i + 5, 4, BigEndian(n, 2) + BigEndian(n, 2));
                break;
            }
        return jpeg;
    };
    const std::string sgi =
        BigEndian(474, 2) + '\0' + '\1' + BigEndian(3, 2) + BigEndian(n, 2) + BigEndian(n, 2) + BigEndian(3, 2);
    const std::string gif = "GIF89a" + LittleEndian(n, 2) + LittleEndian(n, 2) + std::string(3, '\0') + "," +
                            LittleEndian(0, 4) + LittleEndian(n, 2) + LittleEndian(n, 2) + '\0' + '\x08' + '\x01' +
                            '\0' + '\0' + ';';
    std::string dds = "DDS " + LittleEndian(124, 4) + LittleEndian(0x100F, 4) + LittleEndian(n, 4) +
                      LittleEndian(n, 4) + std::string(56, '\0');
    dds += LittleEndian(32, 4) + LittleEndian(0x40, 4) + std::string(4, '\0') + LittleEndian(24, 4) +
           std::string(40, '\0');
    std::string pcx =
        std::string("\x0A\x05\x01\x08") + LittleEndian(0, 4) + LittleEndian(n - 1, 2) + LittleEndian(n - 1, 2);
    pcx += std::string(65 - pcx.size(), '\0') + '\3' + LittleEndian(n, 2);
    pcx += std::string(128 - pcx.size(), '\0');
    const struct
    {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"b.bmp", "BM" + LittleEndian(154, 4) + LittleEndian(0, 4) + LittleEndian(54, 4) + LittleEndian(40, 4) +
                      LittleEndian(n, 4) + LittleEndian(n, 4) + LittleEndian(1, 2) + LittleEndian(24, 2) +
                      std::string(24 + 100, '\0')},
        {"p6.ppm", "P6\n20000 20000\n255\n" + std::string(100, '\0')},
        {"p3.ppm", "P3\n20000 20000\n255\n0 0 0\n"},
        {"p5.pgm", "P5 20000 20000 65535 " + std::string(100, '\0')},
        {"raw.tga", std::string("\0\0\2", 3) + std::string(9, '\0') + LittleEndian(n, 2) + LittleEndian(n, 2) +
                        "\x18\x20" + std::string(100, '\0')},
        {"rle.tga", std::string("\0\0\x0A", 3) + std::string(9, '\0') + LittleEndian(n, 2) + LittleEndian(n, 2) +
                        "\x18\x20" + "\xFF\1\2\3"},
        {"base.jpg", bigJpeg(dir.File("small.jpg"))},
        {"progressive.jpg", bigJpeg(dir.File("smallp.jpg"))},
        {"raw.psd", "8BPS" + BigEndian(1, 2) + std::string(6, '\0') + BigEndian(3, 2) + BigEndian(n, 4) +
                        BigEndian(n, 4) + BigEndian(8, 2) + BigEndian(3, 2) + std::string(12, '\0') + BigEndian(0, 2) +
                        std::string(100, '\0')},
        {"f.pfm", "PF\n20000 20000\n-1.0\n" + std::string(100, '\0')},
        {"w.wbmp", std::string("\0\0\x81\x9C\x20\x81\x9C\x20", 8) + std::string(100, '\0')},
        {"s.sgi", sgi + std::string(512 - sgi.size() + 100, '\0')},
        {"x.xbm", "#define x_width 20000\n#define x_height 20000\nstatic char x_bits[] = {0x00};\n"},
        {"x.xpm", "/* XPM */\nstatic char* x[] = {\n\"20000 20000 1 1\",\n\"a c #000000\",\n\"a\"};\n"},
        {"d.dds", dds + std::string(100, '\0')},
        {"g.gif", gif},
        {"p.pcx", pcx + std::string(100, '\0')},
        {"r.ras", BigEndian(0x59A66A95, 4) + BigEndian(n, 4) + BigEndian(n, 4) + BigEndian(24, 4) + BigEndian(0, 4) +
                      BigEndian(1, 4) + BigEndian(0, 4) + BigEndian(0, 4) + std::string(100, '\0')},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.File(c.name);
        WriteFileContent(path, c.bytes);
        LoadResult result = LOAD_OK;
        const long long growth = PeakGrowthKb([&] { BitmapPtr(LoadByName(path, 0, &result)); });
        EXPECT_TRUE(result == LOAD_DAMAGED || result == LOAD_TOO_LARGE) << result;
        // 20000 x 20000 pixels take 400 MB at 8 bits and 1.2 GB at 24.
        EXPECT_LT(growth, 64 * 1024) << "kB";
    }
}

// The bound on a JPEG's pixels per byte leaves room for the flattest of real pictures: one grey
// of 24 megapixels, which packs far tighter than any photograph.
TEST(LoadByName, FlatTwentyFourMegapixelJpegLoads)
{
    CTempDir dir;
    const std::string path = dir.File("flat.jpg");
    Save(MakeBitmap(6000, 4000, 8, [](int, int, int) { return 128; }), FIF_JPEG, path);
    EXPECT_EQ(Outcome(path), LOAD_OK);
}

// Pipes, devices and folders are never opened for reading: a pipe without a writer, or a
// device that never ends, would hold the window for ever.
TEST(LoadByName, PipesDevicesAndFoldersAreUnreadable)
{
    CTempDir dir;
    const std::string pipe = dir.File("pipe.png");
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    std::filesystem::create_directory(dir.File("folder.png"));
    std::vector<std::string> paths = {pipe, dir.File("folder.png")};
    for (const char* name : {"zero.xpm", "zero.xbm", "zero.pct", "zero.png"}) {
        std::filesystem::create_symlink("/dev/zero", dir.File(name));
        paths.push_back(dir.File(name));
    }
    for (const std::string& path : paths) {
        EXPECT_EQ(Outcome(path), LOAD_UNREADABLE) << path;
        EXPECT_EQ(ImageFileType(path), FIF_UNKNOWN) << path;
        LoadResult result = LOAD_OK;
        EXPECT_EQ(LoadDepthMapFile(path, &result), nullptr) << path;
        EXPECT_EQ(result, LOAD_UNREADABLE) << path;
    }
}

namespace {

// A classic little-endian TIFF whose first directory holds entries (tag, type, value; one value
// each, SHORT or LONG) and whose data follows the directory.
std::string TiffFile(const std::vector<std::array<std::uint32_t, 3>>& entries, const std::string& data)
{
    std::string tiff = std::string("II*\0", 4) + LittleEndian(8, 4) + LittleEndian(entries.size(), 2);
    for (const auto& [tag, type, value] : entries)
        tiff += LittleEndian(tag, 2) + LittleEndian(type, 2) + LittleEndian(1, 4) +
                (type == 3 ? LittleEndian(value, 2) + LittleEndian(0, 2) : LittleEndian(value, 4));
    return tiff + LittleEndian(0, 4) + data;
}

// A TIFF of 16 x height 1-bit pixels in old-style JPEG compression, whose one strip is a
// start-of-image marker and 15 zeros: 127 bytes.
std::string OldJpegTiff(std::uint32_t height)
{
    const std::uint32_t data = 8 + 2 + 8 * 12 + 4;
    return TiffFile({{256, 3, 16},
                     {257, 4, height},
                     {258, 3, 1},
                     {259, 3, 6},
                     {262, 3, 1},
                     {273, 4, data},
                     {277, 3, 1},
                     {279, 4, 17}},
                    "\xFF\xD8" + std::string(15, '\0'));
}

// The largest the program's reply memories (the memfds it hands the decoder) and the decoding
// process's resident memory grow while work runs, polled from another thread, in bytes above
// what the memories held before.
struct SMemoryPeaks
{
    std::uint64_t replyGrowth = 0;
    std::uint64_t decoderResident = 0;
};

std::uint64_t ReplyMemoryBytes()
{
    std::uint64_t total = 0;
    DIR* fds = opendir("/proc/self/fd");
    if (!fds)
        return 0;
    while (const dirent* entry = readdir(fds)) {
        char target[256] = {};
        const std::string link = std::string("/proc/self/fd/") + entry->d_name;
        const ssize_t n = readlink(link.c_str(), target, sizeof target - 1);
        struct stat info
        {
        };
        if (n > 0 && std::string(target).rfind("/memfd:voxtrel-decode", 0) == 0 && stat(link.c_str(), &info) == 0)
            total += static_cast<std::uint64_t>(info.st_blocks) * 512;
    }
    closedir(fds);
    return total;
}

std::uint64_t PeakResidentBytes(pid_t pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0)
            return std::stoull(line.substr(6)) * 1024;
    return 0;
}

SMemoryPeaks MemoryPeaksOf(const std::function<void()>& work)
{
    const std::uint64_t before = ReplyMemoryBytes();
    std::atomic<bool> done{false};
    SMemoryPeaks peaks;
    std::thread watcher([&] {
        while (!done) {
            peaks.replyGrowth = std::max(peaks.replyGrowth, ReplyMemoryBytes() - std::min(before, ReplyMemoryBytes()));
            if (const pid_t decoding = CurrentDecodingProcess())
                peaks.decoderResident = std::max(peaks.decoderResident, PeakResidentBytes(decoding));
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    work();
    done = true;
    watcher.join();
    peaks.replyGrowth = std::max(peaks.replyGrowth, ReplyMemoryBytes() - std::min(before, ReplyMemoryBytes()));
    return peaks;
}

} // namespace

// Files far too small for the picture they claim, read by the format their name gives (whose
// readers check no signature, allocate the claim and read what is missing as zeros), or which
// the reader would search for ever: each is damaged at once, long before the decoder's time
// limit.
TEST(LoadByName, FilesTooSmallForTheirPictureAreDamagedAtOnce)
{
    CTempDir dir;
    // A DDS header without its magic (which the reader never looks at) for plain rows.
    const auto dds = [](std::uint32_t width, std::uint32_t height, std::uint32_t bits, size_t size) {
        std::string header = std::string(12, '\0') + LittleEndian(height, 4) + LittleEndian(width, 4);
        header += std::string(80 - header.size(), '\0') + LittleEndian(0x40, 4) + std::string(4, '\0') +
                  LittleEndian(bits, 4);
        header.resize(size, '\0');
        return header;
    };
    // A wireless bitmap with one extension field before its size, or a width past 16 bits.
    const std::string extended = std::string("\0\x80\0\0", 4) + "\x83\x83\x7E" + "\xB5\x7D";
    const std::string wide = std::string("\0\0", 2) + "\x87\x83\x7E" + "\xB5\x7D";
    // A PICT file (preamble, size, frame, version 2) whose opcodes follow.
    const auto pict = [](const std::string& opcodes) {
        return std::string(512 + 2 + 8, '\0') + std::string("\0\x11\x02\xFF\x0C\0", 6) + std::string(24, '\0') +
               opcodes;
    };
    // A pixel map of 20000 x 20000 at 8 bits (packed rows), its colour table, rectangles and
    // mode, and no rows.
    const std::string pixmap = BigEndian(0x98, 2) + BigEndian(0x8000 | 20000, 2) + BigEndian(0, 4) +
                               BigEndian(20000, 2) + BigEndian(20000, 2) + std::string(18, '\0') + BigEndian(8, 2) +
                               BigEndian(1, 2) + BigEndian(8, 2) + std::string(12, '\0') + std::string(8, '\0') +
                               std::string(8 + 16 + 2, '\0');
    const struct
    {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"no-magic.dds", dds(24000, 24000, 24, 128)},                           // 1.7 GB
        {"tall.dds", dds(256, 4456455, 8, 414)},                                // 1.1 GB
        {"extension.wbmp", extended + std::string(93 - extended.size(), '\0')}, // 49534 x 6909
        {"wide.wbmp", wide + std::string(93 - wide.size(), '\0')},              // 49534 x 6909 as read
        {"endless.wbmp", std::string("\0\x80\x80", 3)},                         // its extension fields never end
        {"short.pcd", std::string(100, '\0')},  // a Photo CD picture starts at 8 KB at least
        {"short.koa", std::string(5000, '\0')}, // 10001 bytes
        {"zeros.pct", std::string(600, '\0')},  // the version opcode looked for for ever
        {"quicktime.pct", pict(BigEndian(0x8200, 2) + BigEndian(1000, 4) + std::string(10, '\0'))},
        {"pixmap.pct", pict(pixmap)},
        {"huge.cut", LittleEndian(20000, 2) + LittleEndian(20000, 2) + std::string(4, '\0') + "\x81\x01"},
        {"huge.hdr", "#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y 20000 +X 20000\n" + std::string(100, '\0')},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.File(c.name);
        WriteFileContent(path, c.bytes);
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(Outcome(path), LOAD_DAMAGED);
        // The decoder's limit is 30 s.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    }
}

// A file of no bytes is no picture, whatever its name says: damaged at once for every extension
// of every format the library reads (the Photo CD reader made a picture of nothing, the PICT
// reader never returned).
TEST(LoadByName, AnEmptyFileOfEveryFormatIsDamagedAtOnce)
{
    CTempDir dir;
    int files = 0;
    for (int i = 0; i < FreeImage_GetFIFCount(); ++i) {
        const auto format = static_cast<FREE_IMAGE_FORMAT>(i);
        if (!FreeImage_FIFSupportsReading(format))
            continue;
        std::stringstream extensions(FreeImage_GetFIFExtensionList(format));
        for (std::string extension; std::getline(extensions, extension, ',');) {
            SCOPED_TRACE(extension);
            const std::string path = dir.File("empty." + extension);
            WriteFileContent(path, std::string());
            const auto start = std::chrono::steady_clock::now();
            EXPECT_EQ(Outcome(path), LOAD_DAMAGED);
            EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
            ++files;
        }
    }
    EXPECT_GT(files, 60);
}

// An old-style JPEG TIFF of 127 bytes claiming 16 x 4 211 081 232 pixels (16.8 GB at one bit),
// and a smaller claim of 400 MB: its JPEG data (a start-of-image marker and 15 zeros) can hold
// far less, so neither the reply memory the program keeps nor the decoding process grows by more
// than a few megabytes before the message (the first made the program's own memory reach 11 GB).
TEST(LoadByName, AnOldStyleJpegTiffTakesNoMoreMemoryThanItsDataCanFill)
{
    CTempDir dir;
    // Kept well below the machine's memory even if the bound were lost.
    DecoderLimits ceiling = GetDecoderLimits();
    const DecoderLimits before = ceiling;
    ceiling.memoryCeiling = std::uint64_t{1} << 30;
    SetDecoderLimits(ceiling);
    for (const std::uint32_t height : {4211081232u, 100000000u}) {
        SCOPED_TRACE(height);
        const std::string path = dir.File("old-jpeg.tif");
        const std::string bytes = OldJpegTiff(height);
        ASSERT_EQ(bytes.size(), 127u);
        WriteFileContent(path, bytes);
        LoadResult result = LOAD_OK;
        const SMemoryPeaks peaks = MemoryPeaksOf([&] { BitmapPtr(LoadByName(path, 0, &result)); });
        EXPECT_TRUE(result == LOAD_DAMAGED || result == LOAD_TOO_LARGE) << result;
        EXPECT_LT(peaks.replyGrowth, std::uint64_t{16} << 20);
        EXPECT_LT(peaks.decoderResident, std::uint64_t{256} << 20);
        std::printf("%u rows: reply memory grew %llu kB, decoding process peaked at %llu kB\n", height,
                    static_cast<unsigned long long>(peaks.replyGrowth >> 10),
                    static_cast<unsigned long long>(peaks.decoderResident >> 10));
    }
    SetDecoderLimits(before);
}
