// Outside images decoded in the decoder program: the bitmap the program gets is the one the same
// decode gives in this process (pixels, palette, transparency, resolution, colour profile,
// metadata, thumbnail), and a file that crashes, hangs or starves the decoder, or that is killed
// from outside, only fails to load with the message of its kind, leaving no process behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>
#include <tuple>
#include <vector>

#include <QApplication>
#include <QWidget>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "DecodingProcessSignal.h"
#include "TestUtil.h"
#include "common/Texts.h"
#include "common/ImageFiles.h"
#include "decoding/DecodeImage.h"
#include "decoding/DecoderProtocol.h"
#include "decoding/DecoderReply.h"
#include "decoding/ImageBytesIo.h"
#include "platform/DecoderProcess.h"
#include "platform/InputFile.h"
#include "platform/Memory.h"
#include "platform/Platform.h"
#include "platform/TestSeam.h"
#include "standin/NoPixelsReader.h"

extern char** environ;

// The library exports this without declaring it in its header: a bitmap without pixels, as its
// readers make for the header-only request.
extern "C" FIBITMAP* DLL_CALLCONV FreeImage_AllocateHeader(BOOL header_only, int width, int height, int bpp,
                                                           unsigned red_mask, unsigned green_mask, unsigned blue_mask);

namespace {

// The same decode in this process, as the decoder program runs it.
BitmapPtr DecodeHere(const std::string& path, int flags)
{
    const InputFilePtr file = OpenInputFile(path);
    if (!file)
        return nullptr;
    CDescriptorImageBytes bytes(fileno(file.get()));
    DecodeRequest request;
    request.named = FreeImage_GetFIFFromFilename(path.c_str());
    request.flags = flags;
    request.obtainableMemory = GetObtainableMemory();
    DecodeResult result = DecodeImageFile(bytes, request);
    return BitmapPtr(result.bitmap.release());
}

std::string Describe(FIBITMAP* b)
{
    std::string text =
        "type " + std::to_string(FreeImage_GetImageType(b)) + " " + std::to_string(FreeImage_GetWidth(b)) + "x" +
        std::to_string(FreeImage_GetHeight(b)) + " bpp " + std::to_string(FreeImage_GetBPP(b)) + " pitch " +
        std::to_string(FreeImage_GetPitch(b)) + " masks " + std::to_string(FreeImage_GetRedMask(b)) + "/" +
        std::to_string(FreeImage_GetGreenMask(b)) + "/" + std::to_string(FreeImage_GetBlueMask(b)) + " pixels " +
        std::to_string(FreeImage_HasPixels(b)) + " colour type " + std::to_string(FreeImage_GetColorType(b));
    const BITMAPINFOHEADER* info = FreeImage_GetInfoHeader(b);
    text += " info " + HexOf(std::vector<uint8_t>(reinterpret_cast<const uint8_t*>(info),
                                                  reinterpret_cast<const uint8_t*>(info) + sizeof *info));
    if (const RGBQUAD* palette = FreeImage_GetPalette(b)) {
        text += " palette " +
                HexOf(std::vector<uint8_t>(reinterpret_cast<const uint8_t*>(palette),
                                           reinterpret_cast<const uint8_t*>(palette + FreeImage_GetColorsUsed(b))));
    }
    text += " transparent " + std::to_string(FreeImage_IsTransparent(b)) + " table " +
            HexOf(std::vector<uint8_t>(FreeImage_GetTransparencyTable(b),
                                       FreeImage_GetTransparencyTable(b) + FreeImage_GetTransparencyCount(b)));
    RGBQUAD background{};
    if (FreeImage_GetBackgroundColor(b, &background))
        text += " background " +
                HexOf({background.rgbBlue, background.rgbGreen, background.rgbRed, background.rgbReserved});
    const FIICCPROFILE* profile = FreeImage_GetICCProfile(b);
    text += " profile " + std::to_string(profile->flags) + ":" +
            HexOf(std::vector<uint8_t>(static_cast<const uint8_t*>(profile->data),
                                       static_cast<const uint8_t*>(profile->data) + profile->size));
    for (int model = FIMD_COMMENTS; model <= FIMD_EXIF_RAW; ++model) {
        if (FreeImage_GetMetadataCount(static_cast<FREE_IMAGE_MDMODEL>(model), b) == 0)
            continue;
        FITAG* tag = nullptr;
        FIMETADATA* search = FreeImage_FindFirstMetadata(static_cast<FREE_IMAGE_MDMODEL>(model), b, &tag);
        if (!search)
            continue;
        do {
            const auto* value = static_cast<const uint8_t*>(FreeImage_GetTagValue(tag));
            const char* description = FreeImage_GetTagDescription(tag);
            text += "\n  tag " + std::to_string(model) + " " + FreeImage_GetTagKey(tag) + " [" +
                    (description ? description : "") + "] id " + std::to_string(FreeImage_GetTagID(tag)) + " type " +
                    std::to_string(FreeImage_GetTagType(tag)) + " count " + std::to_string(FreeImage_GetTagCount(tag)) +
                    " " + HexOf(std::vector<uint8_t>(value, value + (value ? FreeImage_GetTagLength(tag) : 0)));
        } while (FreeImage_FindNextMetadata(search, &tag));
        FreeImage_FindCloseMetadata(search);
    }
    if (FIBITMAP* thumbnail = FreeImage_GetThumbnail(b))
        text += "\n  thumbnail " + Describe(thumbnail) + " " + HexOf(ImageBytes(thumbnail));
    return text;
}

void ExpectSameLoadedBitmap(FIBITMAP* actual, FIBITMAP* expected, const std::string& what)
{
    ASSERT_NE(actual, nullptr) << what;
    ASSERT_NE(expected, nullptr) << what;
    EXPECT_EQ(Describe(actual), Describe(expected)) << what;
    if (FreeImage_HasPixels(expected)) {
        EXPECT_EQ(ImageBytes(actual), ImageBytes(expected)) << what;
    }
}

void SaveAs(FIBITMAP* b, FREE_IMAGE_FORMAT format, const std::string& path, int flags = 0)
{
    ASSERT_TRUE(FreeImage_Save(format, b, path.c_str(), flags)) << path;
}

// Shorter limits for the files below that hang or crash the reader, put back afterwards.
class DecoderLimitsScope
{
public:
    explicit DecoderLimitsScope(const DecoderLimits& limits) : m_previous(GetDecoderLimits())
    {
        SetDecoderLimits(limits);
    }
    ~DecoderLimitsScope() { SetDecoderLimits(m_previous); }
    DecoderLimitsScope(const DecoderLimitsScope&) = delete;
    DecoderLimitsScope& operator=(const DecoderLimitsScope&) = delete;

private:
    DecoderLimits m_previous;
};

DecoderLimits ShortLimits()
{
    DecoderLimits limits;
    limits.wallMilliseconds = 1500;
    limits.cpuSeconds = 2;
    return limits;
}

// The children of a process (from /proc), for "no process left behind".
std::string ChildrenOf(pid_t pid)
{
    return FileContent("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children");
}

bool ProcessGone(pid_t pid)
{
    // A process that ended but was not reaped is still there, as a zombie.
    const std::string status = FileContent("/proc/" + std::to_string(pid) + "/stat");
    return status.empty();
}

// A classic TIFF of 208 bytes that declares a 60000 x 60000 grey picture in one strip whose
// byte count runs far past the file.
std::string HugeTiff()
{
    const uint32_t entries[][4] = {{256, 4, 1, 60000}, {257, 4, 1, 60000}, {258, 3, 1, 8},
                                   {259, 3, 1, 1},     {262, 3, 1, 1},     {273, 4, 1, 8},
                                   {277, 3, 1, 1},     {278, 4, 1, 60000}, {279, 4, 1, 3600000000u}};
    std::string ifd = LittleEndian(std::size(entries), 2);
    for (const auto& e : entries)
        ifd += LittleEndian(e[0], 2) + LittleEndian(e[1], 2) + LittleEndian(e[2], 4) +
               (e[1] == 3 ? LittleEndian(e[3], 2) + LittleEndian(0, 2) : LittleEndian(e[3], 4));
    std::string tiff = "II*" + std::string(1, '\0') + LittleEndian(8, 4) + ifd + LittleEndian(0, 4);
    tiff.resize(208, '\0');
    return tiff;
}

BitmapPtr Photo(int w, int h)
{
    return MakeBitmap(w, h, 24, [](int x, int y, int k) { return (x * 7 + y * 13 + k * 50) % 256; });
}

// A picture of noise, which compresses little and so decodes slowly for its size.
BitmapPtr NoisyPhoto(int w, int h)
{
    return MakeBitmap(w, h, 24, [](int x, int y, int k) {
        std::uint32_t v = static_cast<std::uint32_t>(x) * 73856093u ^ static_cast<std::uint32_t>(y) * 19349663u ^
                          static_cast<std::uint32_t>(k) * 83492791u;
        v ^= v >> 13;
        v *= 0x5bd1e995u;
        return static_cast<int>((v >> 15) & 255);
    });
}

} // namespace

// Every attribute the library keeps with a bitmap comes back from the decoder program as the same
// decode gives it here: the bytes of every result made from it stay what they were.
TEST(OutsideImages, TheDecoderGivesTheBitmapOfTheSameDecodeInThisProcess)
{
    CTempDir dir;
    // A JPEG with Exif, GPS and a colour profile, large enough that its pixels stay where the
    // decoder wrote them, and a small one, whose pixels are copied out.
    int exitCode = -1;
    const std::string script =
        "from PIL import Image\n"
        "import sys\n"
        "for name, size in (('big.jpg', (1200, 1000)), ('small.jpg', (40, 30))):\n"
        "    im = Image.new('RGB', size)\n"
        "    im.putdata([((x * 7) % 256, (y * 5) % 256, (x ^ y) % 256) for y in range(size[1]) for x in "
        "range(size[0])])\n"
        "    exif = Image.Exif()\n"
        "    exif[0x010F] = 'Maker'\n"
        "    exif[0x0110] = 'Model'\n"
        "    exif[0x0132] = '2026:12:15 10:00:00'\n"
        "    exif.get_ifd(0x8769)[0x829A] = (1, 250)\n"
        "    exif.get_ifd(0x8769)[0x9003] = '2026:12:15 10:00:00'\n"
        "    exif.get_ifd(0x8825)[0x0001] = 'N'\n"
        "    im.save(sys.argv[1] + '/' + name, exif=exif, icc_profile=bytes(range(256)) * 3, quality=90)\n";
    RunCommand(SystemPython() + " -c \"" + script + "\" " + dir.Path().string(), exitCode);
    ASSERT_EQ(exitCode, 0) << "Pillow wrote no JPEG";

    BitmapPtr palette = MakeBitmap(33, 17, 8, [](int x, int y, int) { return (x + 3 * y) % 256; });
    RGBQUAD* colours = FreeImage_GetPalette(palette.get());
    for (int i = 0; i < 256; ++i)
        colours[i] = RGBQUAD{static_cast<BYTE>(i), static_cast<BYTE>(255 - i), static_cast<BYTE>(i / 2), 0};
    BYTE alpha[40];
    for (int i = 0; i < 40; ++i)
        alpha[i] = static_cast<BYTE>(i * 6);
    FreeImage_SetTransparencyTable(palette.get(), alpha, 40);
    RGBQUAD background{10, 20, 30, 0};
    FreeImage_SetBackgroundColor(palette.get(), &background);
    FreeImage_SetDotsPerMeterX(palette.get(), 2835);
    FreeImage_SetDotsPerMeterY(palette.get(), 1417);
    SaveAs(palette.get(), FIF_PNG, dir.File("palette.png"));
    SaveAs(palette.get(), FIF_GIF, dir.File("palette.gif"));
    SaveAs(palette.get(), FIF_BMP, dir.File("palette.bmp"));

    BitmapPtr grey16(FreeImage_AllocateT(FIT_UINT16, 70, 40));
    for (unsigned y = 0; y < 40; ++y)
        for (unsigned x = 0; x < 70; ++x)
            reinterpret_cast<uint16_t*>(FreeImage_GetScanLine(grey16.get(), static_cast<int>(y)))[x] =
                static_cast<uint16_t>(x * 900 + y);
    SaveAs(grey16.get(), FIF_PNG, dir.File("grey16.png"));

    BitmapPtr rgba = MakeBitmap(50, 20, 32, [](int x, int y, int k) { return k == 3 ? x * 5 : x + y * k; });
    SaveAs(rgba.get(), FIF_PNG, dir.File("rgba.png"));

    BitmapPtr cmyk = MakeBitmap(30, 30, 32, [](int x, int y, int k) { return x * 8 + y + k * 20; });
    MarkCmyk(cmyk.get());
    std::string profile(1000, '\0');
    for (size_t i = 0; i < profile.size(); ++i)
        profile[i] = static_cast<char>(i * 7);
    FreeImage_CreateICCProfile(cmyk.get(), profile.data(), static_cast<long>(profile.size()));
    FreeImage_GetICCProfile(cmyk.get())->flags |= FIICC_COLOR_IS_CMYK;
    SaveAs(cmyk.get(), FIF_TIFF, dir.File("cmyk.tif"), TIFF_CMYK);

    BitmapPtr floats(FreeImage_AllocateT(FIT_FLOAT, 20, 10));
    for (unsigned y = 0; y < 10; ++y)
        for (unsigned x = 0; x < 20; ++x)
            reinterpret_cast<float*>(FreeImage_GetScanLine(floats.get(), static_cast<int>(y)))[x] = x * 0.25f - y;
    SaveAs(floats.get(), FIF_TIFF, dir.File("float.tif"));

    BitmapPtr one = MakeBitmap(37, 9, 8, [](int x, int y, int) { return (x + y) % 2 ? 255 : 0; });
    BitmapPtr oneBit(FreeImage_Threshold(one.get(), 128));
    SaveAs(oneBit.get(), FIF_BMP, dir.File("one.bmp"));
    BitmapPtr fourBit(FreeImage_ConvertTo4Bits(palette.get()));
    SaveAs(fourBit.get(), FIF_BMP, dir.File("four.bmp"));

    BitmapPtr withThumbnail = Photo(64, 48);
    BitmapPtr small = Photo(16, 12);
    FreeImage_SetThumbnail(withThumbnail.get(), small.get());
    {
        [[maybe_unused]] const CLibraryLeakScope libraryWriter;
        SaveAs(withThumbnail.get(), FIF_PSD, dir.File("thumbnail.psd"));
    }

    const struct
    {
        const char* name;
        int flags;
    } cases[] = {{"big.jpg", 0},     {"small.jpg", 0},    {"big.jpg", FIF_LOAD_NOPIXELS},
                 {"palette.png", 0}, {"palette.gif", 0},  {"palette.bmp", 0},
                 {"grey16.png", 0},  {"rgba.png", 0},     {"cmyk.tif", TIFF_CMYK},
                 {"cmyk.tif", 0},    {"float.tif", 0},    {"one.bmp", 0},
                 {"four.bmp", 0},    {"thumbnail.psd", 0}};
    for (const auto& c : cases) {
        const std::string path = dir.File(c.name);
        const std::string what = std::string(c.name) + " flags " + std::to_string(c.flags);
        LoadResult result = LOAD_UNREADABLE;
        BitmapPtr loaded(LoadByName(path, c.flags, &result));
        EXPECT_EQ(result, LOAD_OK) << what;
        ExpectSameLoadedBitmap(loaded.get(), DecodeHere(path, c.flags).get(), what);
    }
    // The fixtures carry what they should, or the comparison above proves little.
    BitmapPtr big(LoadByName(dir.File("big.jpg"), 0));
    EXPECT_GT(FreeImage_GetMetadataCount(FIMD_EXIF_MAIN, big.get()), 0u);
    EXPECT_EQ(FreeImage_GetICCProfile(big.get())->size, 768);
    BitmapPtr withTable(LoadByName(dir.File("palette.png"), 0));
    EXPECT_EQ(FreeImage_GetTransparencyCount(withTable.get()), 40u);
    EXPECT_TRUE(FreeImage_HasBackgroundColor(withTable.get()));
    BitmapPtr psd(LoadByName(dir.File("thumbnail.psd"), 0));
    EXPECT_NE(FreeImage_GetThumbnail(psd.get()), nullptr);
}

namespace {

// A little-endian TIFF of one directory: entries of (tag, type, count, value bytes), sorted by
// tag; values longer than four bytes follow the directory, then the data, which the entry of
// dataTag points at.
std::string LittleTiff(const std::vector<std::tuple<int, int, int, std::string>>& entries, int dataTag,
                       const std::string& data)
{
    const size_t afterDirectory = 8 + 2 + 12 * entries.size() + 4;
    std::string values;
    for (const auto& [tag, type, count, value] : entries)
        if (value.size() > 4)
            values += value + std::string(value.size() % 2, '\0');
    std::string directory = LittleEndian(entries.size(), 2);
    size_t valueOffset = afterDirectory;
    for (const auto& [tag, type, count, value] : entries) {
        directory += LittleEndian(tag, 2) + LittleEndian(type, 2) + LittleEndian(count, 4);
        if (tag == dataTag) {
            directory += LittleEndian(afterDirectory + values.size(), 4);
        } else if (value.size() > 4) {
            directory += LittleEndian(valueOffset, 4);
            valueOffset += value.size() + value.size() % 2;
        } else {
            directory += value + std::string(4 - value.size(), '\0');
        }
    }
    return "II*" + std::string(1, '\0') + LittleEndian(8, 4) + directory + LittleEndian(0, 4) + values + data;
}

// A camera raw file (DNG) of 32 x 32 16-bit Bayer samples, the smallest the raw library takes.
std::string SmallDng()
{
    constexpr int kSide = 32;
    std::string samples;
    for (int y = 0; y < kSide; ++y)
        for (int x = 0; x < kSide; ++x)
            samples += LittleEndian((x * 997 + y * 331) % 4096, 2);
    std::string identity;
    for (int i = 0; i < 9; ++i)
        identity += LittleEndian(i % 4 == 0 ? 10000 : 0, 4) + LittleEndian(10000, 4);
    const std::string model("Model\0", 6);
    return LittleTiff({{254, 4, 1, LittleEndian(0, 4)},
                       {256, 4, 1, LittleEndian(kSide, 4)},
                       {257, 4, 1, LittleEndian(kSide, 4)},
                       {258, 3, 1, LittleEndian(16, 2)},
                       {259, 3, 1, LittleEndian(1, 2)},
                       {262, 3, 1, LittleEndian(32803, 2)}, // a colour filter array
                       {271, 2, 6, std::string("Maker\0", 6)},
                       {272, 2, 6, model},
                       {273, 4, 1, ""},
                       {277, 3, 1, LittleEndian(1, 2)},
                       {278, 4, 1, LittleEndian(kSide, 4)},
                       {279, 4, 1, LittleEndian(samples.size(), 4)},
                       {33421, 3, 2, LittleEndian(2, 2) + LittleEndian(2, 2)},
                       {33422, 1, 4, std::string("\0\1\1\2", 4)},
                       {50706, 1, 4, std::string("\1\4\0\0", 4)}, // DNG 1.4
                       {50708, 2, 6, model},
                       {50717, 4, 1, LittleEndian(4095, 4)},
                       {50721, 10, 9, identity},
                       {50778, 3, 1, LittleEndian(21, 2)}},
                      273, samples);
}

// A Dr. Halo picture of 16 x 8: every line a run of 8 bytes, 8 bytes as they are, its end.
std::string HaloCut()
{
    std::string cut = LittleEndian(16, 2) + LittleEndian(8, 2) + LittleEndian(0, 4);
    for (int y = 0; y < 8; ++y) {
        cut += {static_cast<char>(0x88), static_cast<char>(y * 16), 8};
        for (int x = 0; x < 8; ++x)
            cut += static_cast<char>(x + y);
        cut += std::string(3, '\0');
    }
    return cut;
}

// A Commodore 64 Koala picture: its load address, 8000 bytes of bitmap, 2000 of colours and
// the background.
std::string KoalaPicture()
{
    std::string koala("\0\x60", 2);
    for (int i = 0; i < 10001; ++i)
        koala += static_cast<char>(i < 8000 ? i * 37 : i * 7);
    return koala;
}

// One small file of every format the image library reads, in dir (names with the format's
// extension). Not among them: raw fax (G3), which this build of the library does not read
// (it needs a libtiff of its own), and JPEG XR, whose reader refuses every file (also those
// its reference encoder writes).
std::vector<std::string> WriteEveryReadableFormat(const CTempDir& dir)
{
    const BitmapPtr photo = Photo(64, 64);
    const BitmapPtr grey(FreeImage_ConvertTo8Bits(photo.get()));
    const BitmapPtr oneBit(FreeImage_Threshold(grey.get(), 128));
    const BitmapPtr colours(FreeImage_ConvertToRGBF(photo.get()));
    const BitmapPtr floats(FreeImage_ConvertToFloat(photo.get()));
    const struct
    {
        const char* name;
        FREE_IMAGE_FORMAT format;
        FIBITMAP* bitmap;
        int flags;
    } written[] = {
        {"photo.bmp", FIF_BMP, photo.get(), 0},   {"photo.ico", FIF_ICO, photo.get(), 0},
        {"photo.jpg", FIF_JPEG, photo.get(), 0},  {"photo.jng", FIF_JNG, photo.get(), 0},
        {"raw.pbm", FIF_PBMRAW, oneBit.get(), 0}, {"ascii.pbm", FIF_PBM, oneBit.get(), PNM_SAVE_ASCII},
        {"raw.pgm", FIF_PGMRAW, grey.get(), 0},   {"ascii.pgm", FIF_PGM, grey.get(), PNM_SAVE_ASCII},
        {"raw.ppm", FIF_PPMRAW, photo.get(), 0},  {"ascii.ppm", FIF_PPM, photo.get(), PNM_SAVE_ASCII},
        {"photo.png", FIF_PNG, photo.get(), 0},   {"photo.tga", FIF_TARGA, photo.get(), 0},
        {"photo.tif", FIF_TIFF, photo.get(), 0},  {"photo.wbmp", FIF_WBMP, oneBit.get(), 0},
        {"photo.psd", FIF_PSD, photo.get(), 0},   {"photo.xpm", FIF_XPM, photo.get(), 0},
        {"photo.gif", FIF_GIF, grey.get(), 0},    {"photo.hdr", FIF_HDR, colours.get(), 0},
        {"photo.exr", FIF_EXR, colours.get(), 0}, {"photo.j2k", FIF_J2K, photo.get(), 0},
        {"photo.jp2", FIF_JP2, photo.get(), 0},   {"photo.pfm", FIF_PFM, floats.get(), 0},
        {"photo.webp", FIF_WEBP, photo.get(), 0},
    };
    std::vector<std::string> names;
    for (const auto& w : written) {
        [[maybe_unused]] const CLibraryLeakScope libraryWriter; // the PSD writer leaks
        EXPECT_TRUE(FreeImage_Save(w.format, w.bitmap, dir.File(w.name).c_str(), w.flags)) << w.name;
        names.push_back(w.name);
    }
    // What the library does not write: ImageMagick and netpbm do.
    const std::string png = dir.File("photo.png");
    const struct
    {
        const char* name;
        std::string command;
    } converted[] = {
        {"photo.pcx", "convert " + png + " PCX:"},
        {"photo.sgi", "convert " + png + " SGI:"},
        {"photo.ras", "convert " + png + " SUN:"},
        {"compressed.dds", "convert " + png + " -define dds:compression=dxt1 DDS:"},
        {"plain.dds", "convert " + png + " -define dds:compression=none DDS:"},
        // Indexed: the library's reader of direct-colour PICT overflows its row buffer.
        {"photo.pct", "pngtopnm " + png + " | pnmquant 256 2>/dev/null | ppmtopict 2>/dev/null >"},
        {"photo.xbm", "convert " + png + " XBM:"},
        {"photo.mng", "convert " + png + " MNG:"},
        {"photo.pcd", "convert " + png + " PCD:"},
        {"photo.iff", "pngtopnm " + png + " | ppmtoilbm 2>/dev/null >"},
    };
    for (const auto& c : converted) {
        int exitCode = -1;
        RunCommand(c.command + dir.File(c.name), exitCode);
        EXPECT_EQ(exitCode, 0) << c.name;
        names.push_back(c.name);
    }
    // And three made here.
    WriteFileContent(dir.File("photo.cut"), HaloCut());
    WriteFileContent(dir.File("photo.koa"), KoalaPicture());
    WriteFileContent(dir.File("photo.dng"), SmallDng());
    names.insert(names.end(), {"photo.cut", "photo.koa", "photo.dng"});
    return names;
}

} // namespace

// Every format the image library reads decodes in the decoder program, under its limits and its
// system-call filter, to the bitmap the same decode gives in this process.
TEST(OutsideImages, EveryFormatTheLibraryReadsDecodesInTheDecoder)
{
    CTempDir dir;
    const std::vector<std::string> names = WriteEveryReadableFormat(dir);
    for (const std::string& name : names) {
        const std::string path = dir.File(name);
        LoadResult result = LOAD_UNREADABLE;
        BitmapPtr loaded(LoadByName(path, 0, &result));
        EXPECT_EQ(result, LOAD_OK) << name;
        ExpectSameLoadedBitmap(loaded.get(), DecodeHere(path, 0).get(), name);
    }
}

// A bitmap that keeps its pixels in the decoder's memory behaves as any other: it can be written,
// copied and changed, and the next loads do not touch it.
TEST(OutsideImages, ABorrowedBitmapIsTheProgramsUntilReleased)
{
    CTempDir dir;
    const BitmapPtr photo = Photo(1000, 700); // 2.1 MB of pixels
    SaveAs(photo.get(), FIF_PNG, dir.File("photo.png"));
    SaveAs(Photo(900, 800).get(), FIF_PNG, dir.File("other.png"));
    BitmapPtr first(LoadByName(dir.File("photo.png"), 0));
    ASSERT_NE(first, nullptr);
    FreeImage_GetScanLine(first.get(), 3)[5] ^= 0xFF;
    for (int i = 0; i < 4; ++i)
        BitmapPtr(LoadByName(dir.File("other.png"), 0));
    BitmapPtr expected = CloneBitmap(photo.get());
    FreeImage_GetScanLine(expected.get(), 3)[5] ^= 0xFF;
    ExpectSameImage(first.get(), expected.get(), "the first picture after four more loads");
    const BitmapPtr copy = CloneBitmap(first.get());
    first.reset();
    ExpectSameImage(copy.get(), expected.get(), "its copy after its release");
}

// Files that crash the library's readers, hang them or make them take all memory, each fails
// with its message within the time limit, and the next good file loads.
TEST(OutsideImages, HostileFilesFailWithTheirMessageWithinTheTimeLimit)
{
    CTempDir dir;
    DecoderLimitsScope limits(ShortLimits());
    SaveAs(Photo(40, 30).get(), FIF_PNG, dir.File("good.png"));
    // Content the program does not open, under the name of a format it does: read as the
    // named format only (which refuses it), never by the reader of what it contains.
    BitmapPtr icon = Photo(16, 16);
    SaveAs(icon.get(), FIF_ICO, dir.File("icon.ico"));
    BitmapPtr floats(FreeImage_AllocateT(FIT_RGBF, 8, 8));
    SaveAs(floats.get(), FIF_EXR, dir.File("picture.exr"));
    int exitCode = -1;
    RunCommand("convert " + dir.File("good.png") + " " + dir.File("picture.pict") + " 2>&1", exitCode);
    ASSERT_EQ(exitCode, 0) << "ImageMagick wrote no PICT";
    const struct
    {
        const char* name;
        std::string bytes;
        std::vector<LoadResult> expected;
    } cases[] = {
        // The reader of IFF never returns on this one.
        {"endless.iff", EndlessIff(), {LOAD_DAMAGED}},
        // A raw thumbnail of negative height: the reader writes outside its memory and crashes.
        {"upside-down.psd", PsdWithRawThumbnail(8, -8), {LOAD_DAMAGED}},
        // Negative in both directions: the reader asks for gigabytes first (refused for the
        // budget of a file of 200 bytes), then crashes.
        {"negative.psd", PsdWithRawThumbnail(-30000, -30000), {LOAD_TOO_LARGE, LOAD_DAMAGED}},
        // A raw thumbnail of 30000 x 30000: gigabytes that a file of 200 bytes cannot fill.
        {"huge-thumbnail.psd", PsdWithRawThumbnail(30000, 30000), {LOAD_DAMAGED, LOAD_TOO_LARGE}},
        {"huge.tif", HugeTiff(), {LOAD_DAMAGED, LOAD_TOO_LARGE}},
        {"pict.png", FileContent(dir.File("picture.pict")), {LOAD_UNREADABLE}},
        {"xbm.bmp", "#define x_width 8\n#define x_height 2\nstatic char x_bits[] = {0x01, 0x02};\n", {LOAD_UNREADABLE}},
        {"exr.jpg", FileContent(dir.File("picture.exr")), {LOAD_UNREADABLE}},
        {"icon.bmp", FileContent(dir.File("icon.ico")), {LOAD_UNREADABLE}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.File(c.name);
        WriteFileContent(path, c.bytes);
        const auto start = std::chrono::steady_clock::now();
        LoadResult result = LOAD_OK;
        EXPECT_EQ(LoadByName(path, 0, &result), nullptr);
        const auto took = std::chrono::steady_clock::now() - start;
        EXPECT_NE(std::find(c.expected.begin(), c.expected.end(), result), c.expected.end()) << result;
        EXPECT_LT(took, std::chrono::milliseconds(ShortLimits().wallMilliseconds + 1000));
        result = LOAD_UNREADABLE;
        EXPECT_NE(BitmapPtr(LoadByName(dir.File("good.png"), 0, &result)), nullptr);
        EXPECT_EQ(result, LOAD_OK);
        // Whatever happened, the decoding process is gone and reaped.
        EXPECT_EQ(CurrentDecodingProcess(), 0);
    }
    // A JPEG under a PNG's name is one of the formats the program opens: it still loads.
    SaveAs(Photo(20, 10).get(), FIF_JPEG, dir.File("photo.jpg"));
    std::filesystem::copy_file(dir.File("photo.jpg"), dir.File("jpeg.png"));
    LoadResult result = LOAD_UNREADABLE;
    EXPECT_NE(BitmapPtr(LoadByName(dir.File("jpeg.png"), 0, &result)), nullptr);
    EXPECT_EQ(result, LOAD_OK);
}

// A decoding process killed from outside while it decodes: the file is damaged, the process is
// reaped, and the server goes on with only the processes it keeps ready for the next jobs.
TEST(OutsideImages, ADecoderKilledMidDecodeIsDamagedAndLeavesNoProcess)
{
    CTempDir dir;
    // Long enough to decode that the killer finds it at work (a load it misses is tried again).
    SaveAs(NoisyPhoto(1500, 1000).get(), FIF_PNG, dir.File("photo.png"));
    SaveAs(Photo(40, 30).get(), FIF_PNG, dir.File("good.png"));
    DecoderLimitsScope limits(DecoderLimits{});
    std::atomic<pid_t> killed{0};
    LoadResult result = LOAD_OK;
    for (int attempt = 0; attempt < 20 && killed == 0; ++attempt) {
        std::atomic<bool> loading{true};
        std::thread killer([&] {
            while (loading && killed == 0) {
                const pid_t decoding = CurrentDecodingProcess();
                if (SignalDecodingProcess(decoding, DecoderServerProcess(), SIGKILL))
                    killed = decoding;
                else
                    std::this_thread::yield();
            }
        });
        const BitmapPtr loaded(LoadByName(dir.File("photo.png"), 0, &result));
        loading = false;
        killer.join();
    }
    ASSERT_NE(killed, 0);
    EXPECT_EQ(result, LOAD_DAMAGED);
    EXPECT_TRUE(ProcessGone(killed));
    const pid_t server = DecoderServerProcess();
    ASSERT_NE(server, 0);
    std::istringstream children(ChildrenOf(server));
    int count = 0;
    for (pid_t child = 0; children >> child; ++count) {
        char state = 0;
        pid_t parent = 0;
        EXPECT_NE(child, killed);
        EXPECT_TRUE(ReadProcessStat(child, state, parent) && state != 'Z') << child;
    }
    EXPECT_LE(count, decoder_protocol::kSpareProcesses);
    EXPECT_NE(BitmapPtr(LoadByName(dir.File("good.png"), 0)), nullptr);
}

// The server outlives the thread that started it: a load on a thread that then ends leaves the
// same server for the next load on the interface thread.
TEST(OutsideImages, AServerStartedOnAThreadThatEndedServesTheNextLoad)
{
    CTempDir dir;
    SaveAs(Photo(40, 30).get(), FIF_PNG, dir.File("good.png"));
    StopDecoderServer();
    pid_t server = 0;
    std::thread([&] {
        EXPECT_NE(BitmapPtr(LoadByName(dir.File("good.png"), 0)), nullptr);
        server = DecoderServerProcess();
    }).join();
    ASSERT_NE(server, 0);
    LoadResult result = LOAD_UNREADABLE;
    EXPECT_NE(BitmapPtr(LoadByName(dir.File("good.png"), 0, &result)), nullptr);
    EXPECT_EQ(result, LOAD_OK);
    EXPECT_EQ(DecoderServerProcess(), server);
}

// The program killed by SIGKILL (which it cannot see coming) while a decoding process works for
// it: the server sees its socket hang up and ends, and every process it made ends with it.
TEST(OutsideImages, TheServerAndItsProcessesEndWhenTheProgramIsKilled)
{
    CTempDir dir;
    SaveAs(Photo(600, 400).get(), FIF_PNG, dir.File("photo.png"));
    int output[2] = {-1, -1};
    ASSERT_EQ(pipe2(output, O_CLOEXEC), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, output[1], 1);
    std::string program = DECODER_CLIENT_EXE;
    std::string photo = dir.File("photo.png");
    char* argv[] = {program.data(), photo.data(), nullptr};
    pid_t client = 0;
    const int spawned = posix_spawn(&client, program.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    close(output[1]);
    ASSERT_EQ(spawned, 0);
    // "<server> <decoding process>" once the client has a decoding process stopped mid-job.
    std::string line;
    char c = 0;
    pollfd readable{output[0], POLLIN, 0};
    while (line.find('\n') == std::string::npos && poll(&readable, 1, 60000) == 1 && read(output[0], &c, 1) == 1)
        line += c;
    close(output[0]);
    std::istringstream fields(line);
    pid_t server = 0;
    pid_t decoding = 0;
    fields >> server >> decoding;
    std::vector<pid_t> made;
    std::istringstream children(ChildrenOf(server));
    for (pid_t child = 0; children >> child;)
        made.push_back(child);
    kill(client, SIGKILL);
    waitpid(client, nullptr, 0);
    ASSERT_NE(server, 0) << line;
    ASSERT_NE(std::find(made.begin(), made.end(), decoding), made.end());
    EXPECT_GT(made.size(), 1u); // the processes kept ready for the next jobs too
    // Ended: gone, or left unreaped by a parent that does not reap (as some containers' first
    // process). The bound is only there so that a fault fails the test instead of hanging it.
    const auto ended = [](pid_t pid) {
        char state = 0;
        pid_t parent = 0;
        return !ReadProcessStat(pid, state, parent) || state == 'Z';
    };
    made.push_back(server);
    for (int i = 0; i < 3000 && !std::all_of(made.begin(), made.end(), ended); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    for (const pid_t pid : made)
        EXPECT_TRUE(ended(pid)) << pid;
}

// A file whose decode runs out its time costs that time once in a command: every later load of
// it in the command gives the same answer without a decode, until the file is written again.
// The next command decodes it again; outside any command nothing is kept.
TEST(OutsideImages, AFileThatRanOutItsTimeIsDecodedOnceInACommand)
{
    CTempDir dir;
    const std::string slow = dir.File("slow.png");
    // Far more than a millisecond to decode on any machine.
    SaveAs(NoisyPhoto(1000, 1000).get(), FIF_PNG, slow);
    DecoderLimits limits;
    limits.wallMilliseconds = 1;
    limits.cpuSeconds = 1;
    DecoderLimitsScope scope(limits);
    // Loads path as an image and as a depth map; the decodes that took.
    const auto decodesOf = [](const std::string& path) {
        const std::uint64_t before = DecoderJobsSent();
        LoadResult result = LOAD_OK;
        EXPECT_EQ(LoadByName(path, 0, &result), nullptr);
        EXPECT_EQ(result, LOAD_DAMAGED);
        EXPECT_EQ(LoadDepthMapFile(path, &result), nullptr);
        EXPECT_EQ(result, LOAD_DAMAGED);
        return DecoderJobsSent() - before;
    };
    EXPECT_EQ(decodesOf(slow), 2u); // no command: nothing kept
    {
        const CCommandScope command;
        EXPECT_EQ(decodesOf(slow), 1u);
        EXPECT_EQ(decodesOf(slow), 0u);
        // Even a request for the header alone, which might have been quick, gets the answer.
        const std::uint64_t before = DecoderJobsSent();
        LoadResult result = LOAD_OK;
        EXPECT_EQ(LoadByName(slow, FIF_LOAD_NOPIXELS, &result), nullptr);
        EXPECT_EQ(result, LOAD_DAMAGED);
        EXPECT_EQ(DecoderJobsSent(), before);
        // Written again: another modification time, then another size.
        std::filesystem::last_write_time(slow, std::filesystem::last_write_time(slow) + std::chrono::seconds(1));
        EXPECT_EQ(decodesOf(slow), 1u);
        std::ofstream(slow, std::ios::binary | std::ios::app) << "more";
        EXPECT_EQ(decodesOf(slow), 1u);
        EXPECT_EQ(decodesOf(slow), 0u);
    }
    const CCommandScope next;
    EXPECT_EQ(decodesOf(slow), 1u);
}

// The decoder program missing, not executable or ending at once (a broken installation): every
// load says so in a message of its own that names the program, never that the file is bad.
TEST(OutsideImages, ADecoderProgramThatCannotBeStartedHasAMessageOfItsOwn)
{
    CTempDir dir;
    const std::string good = dir.File("good.png");
    SaveAs(Photo(40, 30).get(), FIF_PNG, good);
    const std::string installed =
        (std::filesystem::path(GetModuleFileName()).parent_path() / "voxtrel-decoder").string();
    const std::string notExecutable = dir.File("voxtrel-decoder");
    std::filesystem::copy_file(installed, notExecutable);
    std::filesystem::permissions(notExecutable, std::filesystem::perms(0644));
    const std::string endsAtOnce = dir.File("ends-at-once");
    WriteFileContent(endsAtOnce, "#!/bin/sh\nexit 1\n");
    std::filesystem::permissions(endsAtOnce, std::filesystem::perms(0755));
    CProcessStateSnapshot state;
    for (const std::string& program : {dir.File("missing"), notExecutable, endsAtOnce}) {
        SCOPED_TRACE(program);
        SetDecoderProgramPath(program);
        LoadResult result = LOAD_OK;
        EXPECT_EQ(LoadByName(good, 0, &result), nullptr);
        EXPECT_EQ(result, LOAD_NO_DECODER);
        result = LOAD_OK;
        EXPECT_EQ(LoadDepthMapFile(good, &result), nullptr);
        EXPECT_EQ(result, LOAD_NO_DECODER);
        CModalScript script;
        const ScopedModalScript use(script);
        for (const int language : {UI_ENGLISH, UI_RUSSIAN}) {
            g_nLanguage = language;
            ShowLoadFailure(result, good, IDS_CANNOT_LOAD_BITMAP);
        }
        ASSERT_EQ(script.messages.size(), 2u);
        EXPECT_EQ(script.messages[0].text,
                  "The decoder program " + program + " cannot be started. Please reinstall Voxtrel.");
        EXPECT_EQ(script.messages[1].text,
                  "Не удалось запустить программу-декодер " + program + ". Переустановите Voxtrel.");
    }
    SetDecoderProgramPath("");
    LoadResult result = LOAD_UNREADABLE;
    EXPECT_NE(BitmapPtr(LoadByName(good, 0, &result)), nullptr);
    EXPECT_EQ(result, LOAD_OK);
}

// A decoder that may not have the memory the picture needs: the library's allocation fails in
// the decoder and the file is too large, not damaged.
TEST(OutsideImages, ADecoderStarvedOfMemorySaysNotEnoughMemory)
{
    CTempDir dir;
    SaveAs(Photo(1500, 1000).get(), FIF_PNG, dir.File("photo.png")); // 4.5 MB of pixels
    DecoderLimits starved;
    starved.memoryCeiling = 1u << 20;
    {
        DecoderLimitsScope limits(starved);
        LoadResult result = LOAD_OK;
        EXPECT_EQ(LoadByName(dir.File("photo.png"), 0, &result), nullptr);
        EXPECT_EQ(result, LOAD_TOO_LARGE);
    }
    LoadResult result = LOAD_UNREADABLE;
    EXPECT_NE(BitmapPtr(LoadByName(dir.File("photo.png"), 0, &result)), nullptr);
    EXPECT_EQ(result, LOAD_OK);
}

// The server lost (killed, or stopped) is started again by the next load; a stopped server
// leaves nothing behind.
TEST(OutsideImages, ALostServerIsStartedAgain)
{
    CTempDir dir;
    SaveAs(Photo(40, 30).get(), FIF_PNG, dir.File("good.png"));
    ASSERT_NE(BitmapPtr(LoadByName(dir.File("good.png"), 0)), nullptr);
    const pid_t first = DecoderServerProcess();
    ASSERT_NE(first, 0);
    ASSERT_EQ(kill(first, SIGKILL), 0);
    LoadResult result = LOAD_UNREADABLE;
    EXPECT_NE(BitmapPtr(LoadByName(dir.File("good.png"), 0, &result)), nullptr);
    EXPECT_EQ(result, LOAD_OK);
    const pid_t second = DecoderServerProcess();
    EXPECT_NE(second, first);
    EXPECT_TRUE(ProcessGone(first));
    StopDecoderServer();
    EXPECT_EQ(DecoderServerProcess(), 0);
    EXPECT_TRUE(ProcessGone(second));
    EXPECT_NE(BitmapPtr(LoadByName(dir.File("good.png"), 0)), nullptr);
}

// A decoding process cannot signal, limit, trace or read another process, change a file by path or
// by descriptor, open, create, connect, map executable memory or start anything, leave its
// server's group or raise its limits; it can still make threads and signal itself.
TEST(OutsideImages, TheDecoderRunsWithoutFilesSocketsOrPrograms)
{
    const std::string decoder = (std::filesystem::path(GetModuleFileName()).parent_path() / "voxtrel-decoder").string();
    int exitCode = -1;
    // One line a try, each found with the line end before it.
    const std::string report = "\n" + RunCommand(decoder + " --check-sandbox", exitCode);
    EXPECT_EQ(exitCode, 0) << report;
    EXPECT_EQ(report.find("ALLOWED"), std::string::npos) << report;
    for (const char* refused : {"tgkill of the parent",
                                "tkill of the parent",
                                "rt_sigqueueinfo of the parent",
                                "kill of the parent",
                                "kill of every process",
                                "prlimit64 of the parent",
                                "setpriority",
                                "sched_setaffinity",
                                "ptrace of the parent",
                                "process_vm_readv of the parent",
                                "fchmodat2 of a path",
                                "fchmodat of a path",
                                "fchownat of a path",
                                "setxattr of a path",
                                "removexattr of a path",
                                "utimensat of a path",
                                "newfstatat of a path",
                                "fchmod of a descriptor",
                                "fchown of a descriptor",
                                "fsetxattr of a descriptor",
                                "utimensat of a descriptor",
                                "flock of a descriptor",
                                "fcntl of a descriptor",
                                "ioctl of a descriptor",
                                "write of another descriptor",
                                "open",
                                "create",
                                "socket",
                                "connect",
                                "execve",
                                "fork",
                                "thread in a namespace",
                                "unshare",
                                "setsid",
                                "leave the server",
                                "shmget",
                                "msgget",
                                "semget",
                                "mq_open",
                                "memfd_create",
                                "io_uring_setup",
                                "bpf",
                                "mmap of executable memory",
                                "mprotect to executable memory",
                                "mmap of another descriptor",
                                "raise a limit"})
        EXPECT_NE(report.find("\n" + std::string(refused) + ": refused\n"), std::string::npos) << refused << "\n"
                                                                                               << report;
    EXPECT_NE(report.find("\nthread: ran\n"), std::string::npos) << report;
    EXPECT_NE(report.find("\nsignal to itself: arrived\n"), std::string::npos) << report;
}

namespace {

// The decoder's reply memory, in this process: sections one after another behind the header page,
// in memory that never moves (the header is written while sections are placed).
class CMemoryReplySpace : public decoder_reply::IReplySpace
{
public:
    CMemoryReplySpace() : m_bytes(decoder_reply::kHeaderBytes, 0) { m_bytes.reserve(kCapacity); }
    bool Locate(const void*, std::uint64_t, decoder_reply::Section&) override { return false; }
    std::uint8_t* Place(const void* data, std::uint64_t size, decoder_reply::Section& section) override
    {
        section.offset = (m_bytes.size() + 63) / 64 * 64;
        section.size = size;
        if (section.offset + size > kCapacity)
            return nullptr;
        m_bytes.resize(section.offset + size);
        if (data)
            std::memcpy(m_bytes.data() + section.offset, data, size);
        return m_bytes.data() + section.offset;
    }
    decoder_reply::ReplyHeader& Header() { return *reinterpret_cast<decoder_reply::ReplyHeader*>(m_bytes.data()); }
    std::vector<std::uint8_t>& Bytes() { return m_bytes; }

private:
    static constexpr std::uint64_t kCapacity = 1u << 20;
    std::vector<std::uint8_t> m_bytes;
};

// The reply a decoder writes for bitmap.
std::vector<std::uint8_t> ReplyOf(FIBITMAP* bitmap)
{
    CMemoryReplySpace space;
    DecodeResult result;
    result.verdict = DecodeVerdict::Ok;
    result.bitmap.reset(FreeImage_Clone(bitmap));
    EXPECT_TRUE(decoder_reply::WriteDecoderReply(space.Header(), result, space));
    return space.Bytes();
}

// A palette bitmap with a transparency table, a background, a colour profile and metadata.
BitmapPtr RichBitmap()
{
    BitmapPtr b = MakeBitmap(13, 7, 8, [](int x, int y, int) { return x * 19 + y; });
    BYTE alpha[3] = {0, 128, 255};
    FreeImage_SetTransparencyTable(b.get(), alpha, 3);
    RGBQUAD background{1, 2, 3, 0};
    FreeImage_SetBackgroundColor(b.get(), &background);
    char profile[40] = "a colour profile";
    FreeImage_CreateICCProfile(b.get(), profile, sizeof profile);
    SetTextTag(b.get(), FIMD_COMMENTS, "Comment", "made by a test");
    FreeImage_SetThumbnail(b.get(), Photo(3, 2).get());
    return b;
}

template <class T> void Put(std::vector<std::uint8_t>& bytes, std::uint64_t offset, T value)
{
    std::memcpy(bytes.data() + offset, &value, sizeof value);
}

} // namespace

// A reply read back gives the bitmap written, pixels copied or borrowed.
TEST(DecoderReply, ARepliedBitmapComesBackWhole)
{
    const BitmapPtr rich = RichBitmap();
    BitmapPtr grey16(FreeImage_AllocateT(FIT_UINT16, 5, 3));
    BitmapPtr thumbnailed = Photo(9, 4);
    FreeImage_SetThumbnail(thumbnailed.get(), Photo(3, 2).get());
    for (FIBITMAP* original : {rich.get(), grey16.get(), thumbnailed.get()}) {
        const std::vector<std::uint8_t> bytes = ReplyOf(original);
        decoder_reply::ParsedReply parsed;
        ASSERT_TRUE(decoder_reply::ParseDecoderReply(bytes.data(), bytes.size(), 0, parsed));
        for (const bool borrow : {false, true}) {
            BitmapPtr made(decoder_reply::MakeReplyBitmap(parsed, borrow));
            ExpectSameLoadedBitmap(made.get(), original, borrow ? "borrowed" : "copied");
            if (borrow) {
                EXPECT_EQ(FreeImage_GetBits(made.get()), bytes.data() + parsed.header.image.pixels.offset);
            }
        }
    }
}

// Every field of the reply is checked against the memory before anything of it is used, and a
// reply to a load of the pixels has them, its thumbnail too.
TEST(DecoderReply, FieldsOutOfPlaceAreRefused)
{
    const std::vector<std::uint8_t> good = ReplyOf(RichBitmap().get());
    using decoder_reply::ReplyHeader;
    const decoder_reply::ReplyHeader& header = *reinterpret_cast<const ReplyHeader*>(good.data());
    const std::uint64_t image = offsetof(ReplyHeader, image);
    const std::uint64_t pixels = image + offsetof(decoder_reply::ImageRecord, pixels);
    const std::uint64_t info = image + offsetof(decoder_reply::ImageRecord, info);
    const std::uint64_t thumbnail = offsetof(ReplyHeader, thumbnail);
    ASSERT_EQ(header.hasThumbnail, 1u);
    const struct
    {
        const char* what;
        std::function<void(std::vector<std::uint8_t>&)> spoil;
    } cases[] = {
        {"shorter than its header page", [](auto& b) { b.resize(decoder_reply::kHeaderBytes - 1); }},
        {"another magic", [](auto& b) { Put<std::uint32_t>(b, offsetof(ReplyHeader, magic), 0); }},
        {"another version", [](auto& b) { Put<std::uint32_t>(b, offsetof(ReplyHeader, version), 2); }},
        {"not done", [](auto& b) { Put<std::uint32_t>(b, offsetof(ReplyHeader, state), decoder_reply::kStateNone); }},
        {"an unknown verdict", [](auto& b) { Put<std::int32_t>(b, offsetof(ReplyHeader, verdict), 9); }},
        {"a bitmap with a refusal", [](auto& b) { Put<std::int32_t>(b, offsetof(ReplyHeader, verdict), 3); }},
        {"no width", [&](auto& b) { Put<std::uint32_t>(b, image + offsetof(decoder_reply::ImageRecord, width), 0); }},
        {"a width its info does not have",
         [&](auto& b) { Put<std::uint32_t>(b, image + offsetof(decoder_reply::ImageRecord, width), 14); }},
        {"bits per pixel of no type",
         [&](auto& b) { Put<std::uint32_t>(b, image + offsetof(decoder_reply::ImageRecord, bpp), 7); }},
        {"another pitch",
         [&](auto& b) { Put<std::uint32_t>(b, image + offsetof(decoder_reply::ImageRecord, pitch), 12); }},
        {"more palette entries",
         [&](auto& b) { Put<std::uint32_t>(b, image + offsetof(decoder_reply::ImageRecord, paletteEntries), 257); }},
        {"more colours used",
         [&](auto& b) { Put<std::uint32_t>(b, info + offsetof(BITMAPINFOHEADER, biClrUsed), 4096); }},
        {"more transparency",
         [&](auto& b) { Put<std::uint32_t>(b, image + offsetof(decoder_reply::ImageRecord, transparencyCount), 300); }},
        {"pixels past the end", [&](auto& b) { Put<std::uint64_t>(b, pixels, b.size() - 8); }},
        {"pixels over the header", [&](auto& b) { Put<std::uint64_t>(b, pixels, 64); }},
        {"pixels that wrap", [&](auto& b) { Put<std::uint64_t>(b, pixels, UINT64_MAX - 15); }},
        {"fewer pixel bytes", [&](auto& b) { Put<std::uint64_t>(b, pixels + 8, header.image.pixels.size - 1); }},
        {"a profile past the end",
         [&](auto& b) { Put<std::uint64_t>(b, offsetof(ReplyHeader, profile) + 8, b.size()); }},
        {"metadata past the end",
         [&](auto& b) { Put<std::uint64_t>(b, offsetof(ReplyHeader, metadata) + 8, b.size()); }},
        // A reply to a load that needs the pixels.
        {"no pixels",
         [&](auto& b) {
             Put<std::uint32_t>(b, image + offsetof(decoder_reply::ImageRecord, hasPixels), 0);
             Put<std::uint64_t>(b, pixels, 0);
             Put<std::uint64_t>(b, pixels + 8, 0);
         }},
        {"a thumbnail without pixels",
         [&](auto& b) {
             Put<std::uint32_t>(b, thumbnail + offsetof(decoder_reply::ImageRecord, hasPixels), 0);
             Put<std::uint64_t>(b, thumbnail + offsetof(decoder_reply::ImageRecord, pixels), 0);
             Put<std::uint64_t>(b, thumbnail + offsetof(decoder_reply::ImageRecord, pixels) + 8, 0);
         }},
    };
    decoder_reply::ParsedReply parsed;
    ASSERT_TRUE(decoder_reply::ParseDecoderReply(good.data(), good.size(), 0, parsed));
    for (const auto& c : cases) {
        std::vector<std::uint8_t> bytes = good;
        c.spoil(bytes);
        EXPECT_FALSE(decoder_reply::ParseDecoderReply(bytes.data(), bytes.size(), 0, parsed)) << c.what;
    }
}

// A bitmap without pixels answers the header-only request only; a reader that cannot read the
// header alone gives the pixels even then, which answers it too.
TEST(DecoderReply, AReplyWithoutPixelsAnswersOnlyTheHeaderOnlyRequest)
{
    const std::vector<std::uint8_t> pixels = ReplyOf(Photo(9, 4).get());
    const BitmapPtr header(FreeImage_AllocateHeader(TRUE, 9, 4, 24, 0, 0, 0));
    const std::vector<std::uint8_t> none = ReplyOf(header.get());
    const struct
    {
        const char* what;
        const std::vector<std::uint8_t>& reply;
        int flags;
        bool accepted;
    } cases[] = {
        {"pixels to a load", pixels, 0, true},
        {"pixels to the header-only request", pixels, FIF_LOAD_NOPIXELS, true},
        {"no pixels to the header-only request", none, FIF_LOAD_NOPIXELS, true},
        {"no pixels to the header-only request with a reader's flag", none, FIF_LOAD_NOPIXELS | 1, true},
        {"no pixels to a load", none, 0, false},
        {"no pixels to a load with a reader's flag", none, 1, false},
    };
    for (const auto& c : cases) {
        decoder_reply::ParsedReply parsed;
        ASSERT_EQ(decoder_reply::ParseDecoderReply(c.reply.data(), c.reply.size(), c.flags, parsed), c.accepted)
            << c.what;
        if (!c.accepted)
            continue;
        BitmapPtr made(decoder_reply::MakeReplyBitmap(parsed, false));
        ASSERT_NE(made, nullptr) << c.what;
        EXPECT_EQ(FreeImage_HasPixels(made.get()), &c.reply == &pixels) << c.what;
        EXPECT_EQ(FreeImage_GetWidth(made.get()), 9u) << c.what;
        EXPECT_EQ(FreeImage_GetHeight(made.get()), 4u) << c.what;
    }
}

namespace {

// The keys of the tags of model, in the library's order.
std::vector<std::string> TagKeys(FIBITMAP* b, FREE_IMAGE_MDMODEL model)
{
    std::vector<std::string> keys;
    FITAG* tag = nullptr;
    FIMETADATA* search = FreeImage_GetMetadataCount(model, b) ? FreeImage_FindFirstMetadata(model, b, &tag) : nullptr;
    if (!search)
        return keys;
    do {
        keys.emplace_back(FreeImage_GetTagKey(tag));
    } while (FreeImage_FindNextMetadata(search, &tag));
    FreeImage_FindCloseMetadata(search);
    return keys;
}

} // namespace

// A tag the library could not hold as it stands is dropped and the rest of the metadata kept; a
// record that runs past the metadata drops what follows. The picture stays whole either way.
TEST(DecoderReply, OddTagsAreDroppedAndThePictureKept)
{
    using decoder_reply::MetadataTagRecord;
    using decoder_reply::ReplyHeader;
    BitmapPtr original = Photo(7, 5);
    SetTextTag(original.get(), FIMD_COMMENTS, "A", "first", 1);
    SetTextTag(original.get(), FIMD_COMMENTS, "B", "second", 2);
    SetTextTag(original.get(), FIMD_COMMENTS, "C", "third", 3);
    const std::vector<std::uint8_t> good = ReplyOf(original.get());
    const ReplyHeader& header = *reinterpret_cast<const ReplyHeader*>(good.data());
    // The records of A, B and C one after another: B's starts after A's key and value.
    MetadataTagRecord first;
    std::memcpy(&first, good.data() + header.metadata.offset, sizeof first);
    const std::uint64_t b =
        header.metadata.offset + sizeof first + first.keyBytes + first.descriptionBytes + first.length;
    const std::uint64_t c = b + sizeof(MetadataTagRecord) + 1 + std::strlen("second") + 1;
    const auto field = [&](std::size_t offset) { return b + offset; };
    const std::vector<std::string> notB{"A", "C"};
    const struct
    {
        const char* what;
        std::function<void(std::vector<std::uint8_t>&)> spoil;
        std::vector<std::string> kept;
    } cases[] = {
        {"a type the library does not know",
         [&](auto& r) { Put<std::uint32_t>(r, field(offsetof(MetadataTagRecord, type)), 15); }, notB},
        {"no type", [&](auto& r) { Put<std::uint32_t>(r, field(offsetof(MetadataTagRecord, type)), FIDT_NOTYPE); },
         notB},
        {"more values than its length holds",
         [&](auto& r) { Put<std::uint32_t>(r, field(offsetof(MetadataTagRecord, count)), 8); }, notB},
        {"a model that is none",
         [&](auto& r) { Put<std::int32_t>(r, field(offsetof(MetadataTagRecord, model)), FIMD_EXIF_RAW + 1); }, notB},
        {"a model below the first",
         [&](auto& r) { Put<std::int32_t>(r, field(offsetof(MetadataTagRecord, model)), -1); }, notB},
        {"a number of more than 16 bits",
         [&](auto& r) { Put<std::uint32_t>(r, field(offsetof(MetadataTagRecord, id)), 0x10002); }, notB},
        {"a reserved field set",
         [&](auto& r) { Put<std::uint32_t>(r, field(offsetof(MetadataTagRecord, reserved)), 1); }, notB},
        {"no key (its byte read as the description)",
         [&](auto& r) {
             Put<std::uint32_t>(r, field(offsetof(MetadataTagRecord, keyBytes)), 0);
             Put<std::uint32_t>(r, field(offsetof(MetadataTagRecord, descriptionBytes)), 1);
         },
         notB},
        {"a key with a zero byte", [&](auto& r) { r[b + sizeof(MetadataTagRecord)] = 0; }, notB},
        {"a description with a zero byte (the value's first byte read as one)",
         [&](auto& r) {
             Put<std::uint32_t>(r, field(offsetof(MetadataTagRecord, descriptionBytes)), 1);
             Put<std::uint32_t>(r, field(offsetof(MetadataTagRecord, count)), 6);
             Put<std::uint32_t>(r, field(offsetof(MetadataTagRecord, length)), 6);
             r[b + sizeof(MetadataTagRecord) + 1] = 0;
         },
         notB},
        {"a record past the metadata",
         [&](auto& r) { Put<std::uint32_t>(r, field(offsetof(MetadataTagRecord, length)), 5000); },
         {"A"}},
        {"a key past the metadata",
         [&](auto& r) { Put<std::uint32_t>(r, field(offsetof(MetadataTagRecord, keyBytes)), 0xFFFFFFFFu); },
         {"A"}},
        {"metadata that ends inside the last record",
         [&](auto& r) { Put<std::uint64_t>(r, offsetof(ReplyHeader, metadata) + 8, c + 10 - header.metadata.offset); },
         {"A", "B"}},
        {"metadata that ends before the last record's key",
         [&](auto& r) {
             Put<std::uint64_t>(r, offsetof(ReplyHeader, metadata) + 8,
                                c + sizeof(MetadataTagRecord) - header.metadata.offset);
         },
         {"A", "B"}},
    };
    decoder_reply::ParsedReply parsed;
    ASSERT_TRUE(decoder_reply::ParseDecoderReply(good.data(), good.size(), 0, parsed));
    ASSERT_EQ(TagKeys(BitmapPtr(decoder_reply::MakeReplyBitmap(parsed, false)).get(), FIMD_COMMENTS),
              (std::vector<std::string>{"A", "B", "C"}));
    for (const auto& k : cases) {
        std::vector<std::uint8_t> bytes = good;
        k.spoil(bytes);
        ASSERT_TRUE(decoder_reply::ParseDecoderReply(bytes.data(), bytes.size(), 0, parsed)) << k.what;
        BitmapPtr made(decoder_reply::MakeReplyBitmap(parsed, false));
        ASSERT_NE(made, nullptr) << k.what;
        ExpectSameImage(made.get(), original.get(), k.what);
        EXPECT_EQ(TagKeys(made.get(), FIMD_COMMENTS), k.kept) << k.what;
        for (const std::string& key : k.kept) {
            FITAG* kept = nullptr;
            FITAG* written = nullptr;
            FreeImage_GetMetadata(FIMD_COMMENTS, made.get(), key.c_str(), &kept);
            FreeImage_GetMetadata(FIMD_COMMENTS, original.get(), key.c_str(), &written);
            ASSERT_TRUE(kept && written) << k.what;
            EXPECT_STREQ(static_cast<const char*>(FreeImage_GetTagValue(kept)),
                         static_cast<const char*>(FreeImage_GetTagValue(written)))
                << k.what;
        }
    }
}

// The decoder leaves out the tags the program would drop (a tag of no type, as the library's Exif
// reader makes of an entry of type 0): a sound decoder's reply holds only tags that are kept.
TEST(DecoderReply, TheDecoderWritesOnlyTagsTheProgramKeeps)
{
    BitmapPtr b = Photo(4, 3);
    SetTextTag(b.get(), FIMD_EXIF_MAIN, "Make", "Maker", 0x010F);
    FITAG* odd = FreeImage_CreateTag();
    FreeImage_SetTagKey(odd, "Software");
    FreeImage_SetTagID(odd, 0x0131);
    FreeImage_SetTagType(odd, FIDT_NOTYPE);
    FreeImage_SetTagCount(odd, 1);
    ASSERT_TRUE(FreeImage_SetMetadata(FIMD_EXIF_MAIN, b.get(), "Software", odd));
    FreeImage_DeleteTag(odd);
    ASSERT_EQ(FreeImage_GetMetadataCount(FIMD_EXIF_MAIN, b.get()), 2u);

    const std::vector<std::uint8_t> bytes = ReplyOf(b.get());
    const auto& header = *reinterpret_cast<const decoder_reply::ReplyHeader*>(bytes.data());
    EXPECT_EQ(header.metadata.size,
              sizeof(decoder_reply::MetadataTagRecord) + std::strlen("Make") + std::strlen("Maker") + 1);
    decoder_reply::ParsedReply parsed;
    ASSERT_TRUE(decoder_reply::ParseDecoderReply(bytes.data(), bytes.size(), 0, parsed));
    BitmapPtr made(decoder_reply::MakeReplyBitmap(parsed, false));
    EXPECT_EQ(TagKeys(made.get(), FIMD_EXIF_MAIN), std::vector<std::string>{"Make"});
    ExpectSameImage(made.get(), b.get(), "the picture");
}

namespace {

class CPaintCounter : public QWidget
{
public:
    int paints = 0;

protected:
    void paintEvent(QPaintEvent*) override { ++paints; }
};

} // namespace

// While a file is decoded, the program's windows are painted again and again (and nothing else
// is dispatched): a decoder that takes its whole time limit leaves no window grey.
TEST(OutsideImages, TheWindowsArePaintedWhileTheDecoderWorks)
{
    CTempDir dir;
    const std::string hang = dir.File("hang.iff");
    WriteFileContent(hang, EndlessIff());
    DecoderLimits limits;
    limits.wallMilliseconds = 600;
    limits.cpuSeconds = 1;
    DecoderLimitsScope scope(limits);
    CPaintCounter window;
    window.resize(50, 40);
    window.show();
    QApplication::processEvents();
    const int before = window.paints;
    LoadResult result = LOAD_OK;
    EXPECT_EQ(LoadByName(hang, 0, &result), nullptr);
    EXPECT_EQ(result, LOAD_DAMAGED);
    // Every 15 ms for 600 ms: far more than a handful, whatever the machine's load.
    EXPECT_GE(window.paints - before, 10);
}

// An ordinary BMP as ImageMagick writes it (a V5 info header, which the image library alone
// refuses) opens with the pixels of the same picture written with the classic header.
TEST(OutsideImages, BmpFilesWithTheLongerInfoHeadersOpen)
{
    CTempDir dir;
    SaveAs(Photo(45, 31).get(), FIF_PNG, dir.File("photo.png"));
    int exitCode = -1;
    RunCommand("convert " + dir.File("photo.png") + " " + dir.File("v5.bmp") + " && convert " + dir.File("photo.png") +
                   " BMP3:" + dir.File("classic.bmp"),
               exitCode);
    ASSERT_EQ(exitCode, 0) << "ImageMagick wrote no BMP";
    ASSERT_EQ(FileContent(dir.File("v5.bmp"))[14], 124) << "not a V5 header";
    LoadResult result = LOAD_UNREADABLE;
    BitmapPtr v5(LoadByName(dir.File("v5.bmp"), 0, &result));
    EXPECT_EQ(result, LOAD_OK);
    BitmapPtr classic(LoadByName(dir.File("classic.bmp"), 0));
    ExpectSameImage(v5.get(), classic.get(), "V5 and classic BMP");
}

namespace {

// A JPEG's APP1 Exif segment of one little-endian IFD0: Make "Maker", and before it (odd) an
// entry of type 0, which no version of the format defines.
std::string ExifSegment(bool odd)
{
    const int entries = odd ? 2 : 1;
    std::string ifd = LittleEndian(entries, 2);
    if (odd)
        ifd += LittleEndian(0x0131, 2) + LittleEndian(0, 2) + LittleEndian(1, 4) + LittleEndian(0, 4);
    const std::uint64_t makeOffset = 8 + 2 + 12 * entries + 4;
    ifd += LittleEndian(0x010F, 2) + LittleEndian(2, 2) + LittleEndian(6, 4) + LittleEndian(makeOffset, 4);
    ifd += LittleEndian(0, 4);
    const std::string body = std::string("Exif\0\0II*\0", 10) + LittleEndian(8, 4) + ifd + std::string("Maker\0", 6);
    return "\xFF\xE1" + BigEndian(body.size() + 2, 2) + body;
}

} // namespace

// A JPEG whose Exif block holds an entry of type 0 (cameras and editors write odd maker entries;
// the library keeps it as a tag of no type) loads with the pixels and the sound tags of the same
// JPEG without that entry; only the odd tag is left out.
TEST(OutsideImages, AnExifEntryOfTypeZeroLeavesThePhotoWhole)
{
    CTempDir dir;
    SaveAs(Photo(48, 32).get(), FIF_JPEG, dir.File("plain.jpg"));
    const std::string plain = FileContent(dir.File("plain.jpg"));
    ASSERT_EQ(plain.substr(0, 2), "\xFF\xD8");
    WriteFileContent(dir.File("sound.jpg"), plain.substr(0, 2) + ExifSegment(false) + plain.substr(2));
    WriteFileContent(dir.File("odd.jpg"), plain.substr(0, 2) + ExifSegment(true) + plain.substr(2));
    // The library's own reading of it, as the decoder runs it.
    const BitmapPtr here = DecodeHere(dir.File("odd.jpg"), 0);
    ASSERT_NE(here, nullptr);
    FITAG* tag = nullptr;
    ASSERT_TRUE(FreeImage_GetMetadata(FIMD_EXIF_MAIN, here.get(), "Software", &tag));
    EXPECT_EQ(FreeImage_GetTagType(tag), FIDT_NOTYPE);

    LoadResult result = LOAD_UNREADABLE;
    const BitmapPtr odd(LoadByName(dir.File("odd.jpg"), 0, &result));
    EXPECT_EQ(result, LOAD_OK);
    const BitmapPtr sound(LoadByName(dir.File("sound.jpg"), 0));
    ASSERT_NE(odd, nullptr);
    ASSERT_NE(sound, nullptr);
    ExpectSameImage(odd.get(), sound.get(), "with and without the entry of type 0");
    EXPECT_EQ(TagKeys(odd.get(), FIMD_EXIF_MAIN), std::vector<std::string>{"Make"});
    EXPECT_EQ(TagKeys(sound.get(), FIMD_EXIF_MAIN), std::vector<std::string>{"Make"});
    ASSERT_TRUE(FreeImage_GetMetadata(FIMD_EXIF_MAIN, odd.get(), "Make", &tag));
    EXPECT_STREQ(static_cast<const char*>(FreeImage_GetTagValue(tag)), "Maker");
}

// A reader taken over inside the real decoder program (the stand-in preloaded there) that gives
// a bitmap without pixels: every load but the header-only request is a damaged file, whatever
// the layout (the 16- and 1-bit depth maps crashed the conversion, the 8-bit one became a black
// picture), and the next decoder has the real reader again.
TEST(OutsideImages, AReplyWithoutPixelsIsADamagedFileUnlessOnlyTheHeaderWasAsked)
{
    CTempDir dir;
    SaveAs(MakeBitmap(30, 20, 8, [](int x, int y, int) { return x + y; }).get(), FIF_PNG, dir.File("grey8.png"));
    BitmapPtr grey16(FreeImage_AllocateT(FIT_UINT16, 30, 20));
    SaveAs(grey16.get(), FIF_PNG, dir.File("grey16.png"));
    const BitmapPtr grey = MakeBitmap(30, 20, 8, [](int x, int, int) { return x % 2 ? 255 : 0; });
    SaveAs(BitmapPtr(FreeImage_Threshold(grey.get(), 128)).get(), FIF_PNG, dir.File("one.png"));
    SaveAs(Photo(30, 20).get(), FIF_JPEG, dir.File("photo.jpg"));
    const std::string depthMaps[] = {dir.File("grey8.png"), dir.File("grey16.png"), dir.File("one.png")};
    {
        CNoPixelsReaderScope standIn;
        for (const std::string& path : depthMaps) {
            SCOPED_TRACE(path);
            LoadResult result = LOAD_OK;
            EXPECT_EQ(LoadDepthMapFile(path, &result), nullptr);
            EXPECT_EQ(result, LOAD_DAMAGED);
        }
        LoadResult result = LOAD_OK;
        EXPECT_EQ(LoadByName(dir.File("photo.jpg"), 0, &result), nullptr);
        EXPECT_EQ(result, LOAD_DAMAGED);
        // The header-only request takes it: its size is all it asks for.
        result = LOAD_UNREADABLE;
        const BitmapPtr header(LoadByName(dir.File("grey16.png"), FIF_LOAD_NOPIXELS, &result));
        EXPECT_EQ(result, LOAD_OK);
        ASSERT_NE(header, nullptr);
        EXPECT_FALSE(FreeImage_HasPixels(header.get()));
        EXPECT_EQ(FreeImage_GetWidth(header.get()), 30u);
        EXPECT_EQ(FreeImage_GetHeight(header.get()), 20u);
    }
    for (const std::string& path : depthMaps)
        EXPECT_NE(BitmapPtr(LoadDepthMapFile(path)), nullptr) << path;
    EXPECT_NE(BitmapPtr(LoadByName(dir.File("photo.jpg"), 0)), nullptr);
}
