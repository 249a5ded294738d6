// Opening user files: a header that asks for more memory than there is, damaged files, and the
// depth-map layouts that are converted or refused.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "DialogTestUtil.h"
#include "TestUtil.h"
#include "common/ImageFiles.h"
#include "common/Texts.h"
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
