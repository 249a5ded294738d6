// The header checks of decoding/: the bound on the pixels a file's data can fill, the TIFF check,
// the format a file's content promises, and BMP files with the longer info headers read through
// a view. Real files come from the image library, ImageMagick, netpbm and Pillow (flat and
// one-pixel-wide pictures among them, the best cases of every compression); forged ones are made
// here.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "TestUtil.h"
#include "decoding/ImageBytesIo.h"
#include "decoding/ImageHeaders.h"

namespace {

constexpr std::uint64_t kUnlimited = std::numeric_limits<std::uint64_t>::max();

std::string ReadBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteBytes(const std::string& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

std::string Le(std::uint64_t v, int n)
{
    std::string s;
    for (int i = 0; i < n; ++i)
        s.push_back(static_cast<char>(v >> (8 * i)));
    return s;
}

std::string Be(std::uint64_t v, int n)
{
    std::string s;
    for (int i = n - 1; i >= 0; --i)
        s.push_back(static_cast<char>(v >> (8 * i)));
    return s;
}

std::string FromHex(const std::string& hex)
{
    std::string bytes;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return bytes;
}

// What the image library reported while it read.
std::vector<std::string> g_aReports;

void CollectReport(FREE_IMAGE_FORMAT, const char* message)
{
    g_aReports.emplace_back(message ? message : "");
}

// The bitmap the library makes of bytes as format, read through CImageBytesReader; reports
// receives what it said.
BitmapPtr Load(FREE_IMAGE_FORMAT format, IImageBytes& bytes, int flags = 0, std::vector<std::string>* reports = nullptr)
{
    FreeImage_SetOutputMessage(CollectReport);
    g_aReports.clear();
    CImageBytesReader reader(bytes);
    BitmapPtr bitmap(FreeImage_LoadFromHandle(format, CImageBytesReader::Io(), reader.Handle(), flags));
    if (reports)
        *reports = g_aReports;
    return bitmap;
}

unsigned long long PixelBytes(const BitmapPtr& b)
{
    return BitmapPixelBytes(FreeImage_GetWidth(b.get()), FreeImage_GetHeight(b.get()), FreeImage_GetBPP(b.get()));
}

// Runs a command of the shell; the test fails when it does.
void Shell(const std::string& command)
{
    int code = 0;
    const std::string output = RunCommand("(" + command + ") 2>&1", code);
    ASSERT_EQ(code, 0) << command << "\n" << output;
}

std::string Replace(std::string text, const std::string& what, const std::string& with)
{
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size()))
        text.replace(at, what.size(), with);
    return text;
}

// The source pictures of the writers: a varied photo, its grey and 1-bit forms, a flat picture of
// one colour (what every compression packs best) and a flat one a pixel wide (whose rows the
// bitmap pads most).
class CPictures
{
public:
    explicit CPictures(const CTempDir& dir) : m_dir(dir)
    {
        m_aBitmaps["photo"] =
            MakeBitmap(64, 48, 24, [](int x, int y, int k) { return (x * 7 + y * 13 + k * 50) % 256; });
        m_aBitmaps["grey"] = BitmapPtr(FreeImage_ConvertTo8Bits(m_aBitmaps["photo"].get()));
        m_aBitmaps["mono"] = BitmapPtr(FreeImage_Threshold(m_aBitmaps["photo"].get(), 128));
        m_aBitmaps["flat"] = MakeBitmap(600, 400, 24, [](int, int, int k) { return 90 + k; });
        m_aBitmaps["narrow"] = MakeBitmap(1, 3000, 8, [](int, int, int) { return 77; });
        m_aBitmaps["floats"] = BitmapPtr(FreeImage_ConvertToRGBF(m_aBitmaps["photo"].get()));
        m_aBitmaps["flatfloats"] = BitmapPtr(FreeImage_ConvertToRGBF(m_aBitmaps["flat"].get()));
        m_aBitmaps["single"] = BitmapPtr(FreeImage_ConvertToFloat(m_aBitmaps["photo"].get()));
        m_aBitmaps["icon"] = MakeBitmap(32, 32, 32, [](int x, int y, int k) { return k == 3 ? 255 : (x + y) * 4; });
        for (const auto& [name, bitmap] : m_aBitmaps) {
            if (FreeImage_GetImageType(bitmap.get()) == FIT_BITMAP) {
                EXPECT_TRUE(FreeImage_Save(FIF_PNG, bitmap.get(), Png(name).c_str(), 0)) << name;
            }
        }
        // For the library's own writers only.
        m_aBitmaps["cmyk"] = MakeBitmap(300, 200, 32, [](int x, int y, int k) { return (x + y * k) % 256; });
        MarkCmyk(m_aBitmaps["cmyk"].get());
        BitmapPtr deep(FreeImage_AllocateT(FIT_UINT16, 300, 200));
        for (unsigned y = 0; y < 200; ++y) {
            auto* line = reinterpret_cast<std::uint16_t*>(FreeImage_GetScanLine(deep.get(), static_cast<int>(y)));
            for (unsigned x = 0; x < 300; ++x)
                line[x] = static_cast<std::uint16_t>(x * 200 + y);
        }
        m_aBitmaps["deep"] = std::move(deep);
    }
    FIBITMAP* Bitmap(const std::string& name) { return m_aBitmaps.at(name).get(); }
    std::string Png(const std::string& name) const { return m_dir.File(name + ".png"); }

private:
    const CTempDir& m_dir;
    std::map<std::string, BitmapPtr> m_aBitmaps;
};

// A file made from one of the pictures: by the image library (command null) or by a command of
// the shell in which {src} is the picture's PNG file, {dst} the file to write and {py} the
// system's Python (with Pillow).
struct SMadeFile
{
    const char* picture;
    const char* name;
    FREE_IMAGE_FORMAT format;
    int saveFlags;
    const char* command;
};

std::string Make(CPictures& pictures, const CTempDir& dir, const SMadeFile& m)
{
    const std::string path = dir.File(m.name);
    if (!m.command) {
        EXPECT_TRUE(FreeImage_Save(m.format, pictures.Bitmap(m.picture), path.c_str(), m.saveFlags)) << m.name;
    } else {
        std::string command = Replace(m.command, "{src}", "'" + pictures.Png(m.picture) + "'");
        command = Replace(command, "{dst}", "'" + path + "'");
        Shell(Replace(command, "{py}", SystemPython()));
    }
    return ReadBytes(path);
}

// A TIFF file: the header, the first directory right after it, then data (which the entries'
// offsets point into: its first byte is at TiffDataAt).
struct STiffTag
{
    std::uint16_t tag;
    std::uint16_t type; // 3 SHORT, 4 LONG, 16 LONG8
    std::uint64_t count;
    std::uint64_t value; // or the offset of the values
};

std::uint64_t TiffDataAt(size_t tags, bool big)
{
    return big ? 16 + 8 + tags * 20 + 8 : 8 + 2 + tags * 12 + 4;
}

std::string Tiff(const std::vector<STiffTag>& tags, const std::string& data, bool little = true, bool big = false)
{
    const auto num = [little](std::uint64_t v, int n) { return little ? Le(v, n) : Be(v, n); };
    std::string tiff = little ? "II" : "MM";
    tiff += big ? num(43, 2) + num(8, 2) + num(0, 2) + num(16, 8) : num(42, 2) + num(8, 4);
    tiff += num(tags.size(), big ? 8 : 2);
    for (const STiffTag& t : tags) {
        tiff += num(t.tag, 2) + num(t.type, 2) + num(t.count, big ? 8 : 4);
        const int slot = big ? 8 : 4;
        const int bytes = t.count == 1 ? (t.type == 3 ? 2 : t.type == 4 ? 4 : 8) : slot;
        tiff += num(t.value, std::min(bytes, slot)) + std::string(slot - std::min(bytes, slot), '\0');
    }
    tiff += std::string(big ? 8 : 4, '\0');
    return tiff + data;
}

// The usual tags of one strip of w x h pixels of samples x bits, coded with compression, whose
// bytes are count at the data's start.
std::vector<STiffTag> OneStrip(std::uint64_t w, std::uint64_t h, std::uint64_t samples, std::uint64_t bits,
                               std::uint64_t compression, std::uint64_t count, bool big = false)
{
    const std::uint64_t data = TiffDataAt(10, big);
    const std::uint16_t wide = big ? 16 : 4;
    return {{256, wide, 1, w},
            {257, wide, 1, h},
            {258, 3, 1, bits},
            {259, 3, 1, compression},
            {262, 3, 1, samples == 3 ? 2u : 1u},
            {273, wide, 1, data},
            {277, 3, 1, samples},
            {278, wide, 1, h},
            {279, wide, 1, count},
            {284, 3, 1, 1}};
}

} // namespace

// For real files of every family with a bound, written with their usual options and with the
// pictures every scheme packs best, the bound is at least the bytes of the bitmap the library
// makes of them (with the load flags 0 and 1 the program uses), and the header check takes them.
TEST(PictureBytesBound, IsNeverBelowWhatTheLibraryMakesOfRealFiles)
{
    CTempDir dir;
    CPictures pictures(dir);
    const SMadeFile files[] = {
        {"photo", "photo.bmp", FIF_BMP, 0, nullptr},
        {"narrow", "narrow.bmp", FIF_BMP, 0, nullptr},
        {"mono", "mono.bmp", FIF_BMP, 0, nullptr},
        {"flat", "pillow.bmp", FIF_BMP, 0, "{py} -c \"from PIL import Image; Image.open({src}).save({dst})\""},
        {"icon", "icon.ico", FIF_ICO, 0, nullptr},
        {"mono", "mono.ico", FIF_ICO, 0, "convert {src} -type Bilevel -define icon:format=bmp {dst}"},
        {"photo", "photo.jpg", FIF_JPEG, 0, nullptr},
        {"flat", "flat.jpg", FIF_JPEG, JPEG_QUALITYBAD, nullptr},
        {"narrow", "narrow.jpg", FIF_JPEG, 0, nullptr},
        {"flat", "progressive.jpg", FIF_JPEG, JPEG_PROGRESSIVE | JPEG_QUALITYBAD, nullptr},
        {"flat", "cmyk.jpg", FIF_JPEG, 0, "convert {src} -colorspace CMYK -quality 5 {dst}"},
        {"flat", "flat.png", FIF_PNG, PNG_Z_BEST_COMPRESSION, nullptr},
        {"narrow", "narrow.png", FIF_PNG, PNG_Z_BEST_COMPRESSION, nullptr},
        {"flat", "grey2.png", FIF_PNG, 0, "convert {src} -colorspace Gray -depth 2 {dst}"},
        {"flat", "flat.mng", FIF_MNG, 0, "convert {src} {dst}"},
        {"flat", "flat.jng", FIF_JNG, 0, "convert {src} -quality 5 {dst}"},
        {"flat", "flat.gif", FIF_GIF, 0, "convert {src} {dst}"},
        {"narrow", "narrow.gif", FIF_GIF, 0, "convert {src} {dst}"},
        {"flat", "pillow.gif", FIF_GIF, 0, "{py} -c \"from PIL import Image; Image.open({src}).save({dst})\""},
        {"photo", "photo.tga", FIF_TARGA, 0, nullptr},
        {"flat", "rle.tga", FIF_TARGA, TARGA_SAVE_RLE, nullptr},
        {"narrow", "narrow.tga", FIF_TARGA, TARGA_SAVE_RLE, nullptr},
        {"flat", "pcx.pcx", FIF_PCX, 0, "convert {src} {dst}"},
        {"flat", "raw.sgi", FIF_SGI, 0, "convert {src} -compress None {dst}"},
        {"flat", "rle.sgi", FIF_SGI, 0, "convert {src} -compress RLE {dst}"},
        {"narrow", "narrow.sgi", FIF_SGI, 0, "convert {src} -compress RLE {dst}"},
        {"flat", "raw.ras", FIF_RAS, 0, "convert {src} -compress None SUN:{dst}"},
        {"flat", "rle.ras", FIF_RAS, 0, "convert {src} -compress RLE SUN:{dst}"},
        {"flat", "packed.iff", FIF_IFF, 0, "pngtopnm {src} | ppmtoilbm -compress > {dst}"},
        {"photo", "plain.iff", FIF_IFF, 0, "pngtopnm {src} | ppmtoilbm -nocompress > {dst}"},
        {"mono", "text.pbm", FIF_PBM, PNM_SAVE_ASCII, nullptr},
        {"narrow", "text.pgm", FIF_PGM, PNM_SAVE_ASCII, nullptr},
        {"narrow", "raw.pgm", FIF_PGMRAW, 0, nullptr},
        {"photo", "raw.ppm", FIF_PPMRAW, 0, nullptr},
        {"single", "single.pfm", FIF_PFM, 0, nullptr},
        {"mono", "mono.wbmp", FIF_WBMP, 0, nullptr},
        {"mono", "mono.xbm", FIF_XBM, 0, "convert {src} {dst}"},
        {"photo", "photo.xpm", FIF_XPM, 0, nullptr},
        {"narrow", "narrow.xpm", FIF_XPM, 0, nullptr},
        {"flat", "dxt1.dds", FIF_DDS, 0, "convert {src} -define dds:compression=dxt1 {dst}"},
        {"flat", "dxt5.dds", FIF_DDS, 0, "convert {src} -alpha on -define dds:compression=dxt5 {dst}"},
        {"narrow", "plain.dds", FIF_DDS, 0, "convert {src} -define dds:compression=none {dst}"},
        {"floats", "none.exr", FIF_EXR, EXR_NONE, nullptr},
        {"flatfloats", "zip.exr", FIF_EXR, EXR_ZIP, nullptr},
        {"flatfloats", "float.exr", FIF_EXR, EXR_FLOAT | EXR_ZIP, nullptr},
        {"flatfloats", "piz.exr", FIF_EXR, EXR_PIZ, nullptr},
        {"flatfloats", "pxr24.exr", FIF_EXR, EXR_FLOAT | EXR_PXR24, nullptr},
        {"flatfloats", "b44.exr", FIF_EXR, EXR_B44, nullptr},
        {"flatfloats", "b44-lc.exr", FIF_EXR, EXR_B44 | EXR_LC, nullptr},
        {"flat", "raw.psd", FIF_PSD, 0, "convert {src} -compress None {dst}"},
        {"flat", "rle.psd", FIF_PSD, 0, "convert {src} -compress RLE {dst}"},
        {"narrow", "narrow.psd", FIF_PSD, 0, "convert {src} -compress RLE {dst}"},
        {"flatfloats", "flat.hdr", FIF_HDR, 0, nullptr},
        {"narrow", "narrow.hdr", FIF_HDR, 0, "convert {src} {dst}"},
        {"flat", "flat.pct", FIF_PICT, 0, "convert {src} {dst}"},
        {"narrow", "narrow.pct", FIF_PICT, 0, "convert {src} {dst}"},
        {"mono", "mono.pct", FIF_PICT, 0, "convert {src} -type Bilevel {dst}"},
        {"grey", "grey.pct", FIF_PICT, 0, "convert {src} -type Grayscale {dst}"},
        {"flat", "photocd.pcd", FIF_PCD, 0, "convert {src} PCD:{dst}"},
        {"flat", "flat.j2k", FIF_J2K, 0, nullptr},
        {"photo", "photo.jp2", FIF_JP2, 0, nullptr},
        {"flat", "im.jp2", FIF_JP2, 0, "convert {src} {dst}"},
        {"flat", "lossless.webp", FIF_WEBP, WEBP_LOSSLESS, nullptr},
        {"photo", "lossy.webp", FIF_WEBP, 0, nullptr},
    };
    for (const SMadeFile& m : files) {
        SCOPED_TRACE(m.name);
        const std::string bytes = Make(pictures, dir, m);
        CMemoryImageBytes file(bytes.data(), bytes.size());
        const std::uint64_t bound = PictureBytesBound(m.format, file);
        EXPECT_EQ(CheckImageHeader(m.format, file, kUnlimited), HeaderVerdict::Plausible);
        for (const int flags : {0, 1}) {
            const BitmapPtr bitmap = Load(m.format, file, flags);
            ASSERT_NE(bitmap, nullptr) << "flags " << flags;
            EXPECT_GE(bound, PixelBytes(bitmap)) << "flags " << flags;
        }
    }
}

// Arithmetic coding packs a flat picture far tighter than the Huffman floor: a 125-byte file of
// 6000 x 4000 pixels the library reads completely is not taken for a damaged one, and its bound
// is the picture its frame declares (at 4 bytes a pixel).
TEST(PictureBytesBound, ArithmeticCodedJpegIsBoundByItsFrameAndIsNotDamaged)
{
    const std::string jpeg = FromHex(
        "ffd8ffe000104a46494600010100000100010000ffdb004300080606070605080707070909080a0c140d0c0b0b0c1912130f141d1a1f"
        "1e1d1a1c1c20242e2720222c231c1c2837292c30313434341f27393d38323c2e333432ffc9000b080fa0177001011100ffcc000600"
        "101005ffda0008010100003f001eb780ffd9");
    CMemoryImageBytes file(jpeg.data(), jpeg.size());
    EXPECT_EQ(CheckImageHeader(FIF_JPEG, file, kUnlimited), HeaderVerdict::Plausible);
    EXPECT_EQ(PictureBytesBound(FIF_JPEG, file), 6000u * 4000u * 4u);
    std::vector<std::string> reports;
    const BitmapPtr bitmap = Load(FIF_JPEG, file, 0, &reports);
    ASSERT_NE(bitmap, nullptr);
    EXPECT_EQ(PixelBytes(bitmap), 6000u * 4000u);
    EXPECT_TRUE(reports.empty()) << reports.front();
}

// Small forged files claiming pictures of 20000 x 20000 pixels (400 MB at 8 bits): the bound is
// a small part of the claim, so the decoder refuses them as damaged.
TEST(PictureBytesBound, IsFarBelowWhatSmallFilesClaim)
{
    const unsigned n = 20000;
    const std::string pad(100, '\0');
    std::string pcx = std::string("\x0A\x05\x01\x08", 4) + Le(0, 4) + Le(n - 1, 2) + Le(n - 1, 2);
    pcx += std::string(65 - pcx.size(), '\0') + '\3' + Le(n, 2);
    pcx += std::string(128 - pcx.size(), '\0');
    const std::string sgiHeader = Be(474, 2) + '\1' + '\1' + Be(3, 2) + Be(n, 2) + Be(n, 2) + Be(3, 2);
    // Run-length SGI with tables for 40 rows, all sharing one packet.
    std::string sgiRle = sgiHeader + std::string(512 - sgiHeader.size(), '\0');
    for (int i = 0; i < 40; ++i)
        sgiRle += Be(512 + 320, 4);
    for (int i = 0; i < 40; ++i)
        sgiRle += Be(4, 4);
    sgiRle += std::string("\x7F\x01\x00\x00", 4);
    std::string dds = "DDS " + Le(124, 4) + Le(0x100F, 4) + Le(n, 4) + Le(n, 4) + std::string(56, '\0');
    dds += Le(32, 4) + Le(0x40, 4) + std::string(4, '\0') + Le(24, 4) + std::string(40, '\0');
    std::string exr = Le(0x01312F76, 4) + Le(2, 4);
    exr += std::string("compression\0compression\0", 24) + Le(1, 4) + '\3';
    exr += std::string("dataWindow\0box2i\0", 17) + Le(16, 4) + Le(0, 4) + Le(0, 4) + Le(n - 1, 4) + Le(n - 1, 4);
    exr += std::string(1, '\0') + pad;
    std::string psd = "8BPS" + Be(1, 2) + std::string(6, '\0') + Be(3, 2) + Be(n, 4) + Be(n, 4) + Be(8, 2) + Be(3, 2);
    psd += std::string(12, '\0') + Be(1, 2) + pad;
    const std::string png =
        "\x89PNG\r\n\x1A\n" + Be(13, 4) + "IHDR" + Be(n, 4) + Be(n, 4) + "\x08\x02" + std::string(3, '\0') + Be(0, 4);
    const std::string mng =
        "\x8AMNG\r\n\x1A\n" + Be(28, 4) + "MHDR" + std::string(32, '\0') + png.substr(8) + Be(0, 4) + "MEND" + Be(0, 4);
    const struct
    {
        const char* name;
        FREE_IMAGE_FORMAT format;
        std::string bytes;
        unsigned bpp; // of the picture claimed
    } cases[] = {
        {"bmp", FIF_BMP,
         "BM" + Le(154, 4) + Le(0, 4) + Le(54, 4) + Le(40, 4) + Le(n, 4) + Le(n, 4) + Le(1, 2) + Le(24, 2) +
             std::string(24, '\0') + pad,
         24},
        {"version 5 bmp", FIF_BMP,
         "BM" + Le(0, 4) + Le(0, 4) + Le(138, 4) + Le(124, 4) + Le(n, 4) + Le(n, 4) + Le(1, 2) + Le(24, 2) +
             std::string(108, '\0') + pad,
         24},
        {"icon", FIF_ICO,
         Le(0, 2) + Le(1, 2) + Le(1, 2) + std::string(8, '\0') + Le(140, 4) + Le(22, 4) + Le(40, 4) + Le(n, 4) +
             Le(2 * n, 4) + Le(1, 2) + Le(8, 2) + std::string(24, '\0') + pad,
         8},
        {"png", FIF_PNG, png + Be(0, 4) + "IEND" + Be(0, 4), 24},
        {"mng", FIF_MNG, mng, 24},
        {"gif", FIF_GIF,
         "GIF89a" + Le(n, 2) + Le(n, 2) + std::string(3, '\0') + "," + Le(0, 4) + Le(n, 2) + Le(n, 2) + '\0' + '\x08' +
             '\x01' + '\0' + '\0' + ';',
         8},
        {"raw tga", FIF_TARGA, std::string("\0\0\2", 3) + std::string(9, '\0') + Le(n, 2) + Le(n, 2) + "\x18\x20" + pad,
         24},
        {"rle tga", FIF_TARGA,
         std::string("\0\0\x0A", 3) + std::string(9, '\0') + Le(n, 2) + Le(n, 2) + "\x18\x20" + "\xFF\1\2\3", 24},
        {"pcx", FIF_PCX, pcx + pad, 24},
        {"raw sgi", FIF_SGI, sgiHeader + std::string(512 - sgiHeader.size(), '\0') + pad, 24},
        {"rle sgi", FIF_SGI, sgiRle, 24},
        {"sun raster", FIF_RAS,
         Be(0x59A66A95, 4) + Be(n, 4) + Be(n, 4) + Be(24, 4) + Be(0, 4) + Be(2, 4) + Be(0, 4) + Be(0, 4) + pad, 24},
        {"iff", FIF_IFF,
         "FORM" + Be(120, 4) + "ILBM" + "BMHD" + Be(20, 4) + Be(n, 2) + Be(n, 2) + Be(0, 4) + '\x08' + '\0' + '\x01' +
             std::string(9, '\0') + "BODY" + Be(100, 4) + pad,
         8},
        {"ppm", FIF_PPMRAW, "P6\n20000 20000\n255\n" + pad, 24},
        {"pbm", FIF_PBM, "P1\n20000 20000\n0 1 0 1\n", 1},
        {"pfm", FIF_PFM, "PF\n20000 20000\n-1.0\n" + pad, 96},
        {"wbmp", FIF_WBMP, std::string("\0\0\x81\x9C\x20\x81\x9C\x20", 8) + pad, 1},
        {"xbm", FIF_XBM, "#define x_width 20000\n#define x_height 20000\nstatic char x_bits[] = {0x00};\n", 1},
        {"xpm", FIF_XPM, "/* XPM */\nstatic char* x[] = {\n\"20000 20000 1 1\",\n\"a c #000000\",\n\"a\"};\n", 8},
        {"dds", FIF_DDS, dds + pad, 24},
        {"exr", FIF_EXR, exr, 96},
        {"rle psd", FIF_PSD, psd, 24},
        {"tiff", FIF_TIFF, Tiff(OneStrip(n, n, 3, 8, 5, 100), pad), 24},
        {"jpeg", FIF_JPEG,
         "\xFF\xD8" + Be(0xFFC0, 2) + Be(17, 2) + '\x08' + Be(n, 2) + Be(n, 2) + '\x03' + std::string(9, '\x11') + pad,
         24},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CMemoryImageBytes file(c.bytes.data(), c.bytes.size());
        const unsigned long long claim = BitmapPixelBytes(n, n, c.bpp);
        EXPECT_LT(PictureBytesBound(c.format, file), claim / 100);
    }
}

namespace {

// A DDS header (magic and all) for plain rows (fourCc empty) or compressed blocks, then data.
std::string Dds(const char* magic, std::uint32_t width, std::uint32_t height, std::uint32_t flags, const char* fourCc,
                std::uint32_t bits, const std::string& data)
{
    std::string dds = std::string(magic, 4) + Le(124, 4) + Le(0x100F, 4) + Le(height, 4) + Le(width, 4);
    dds += std::string(80 - dds.size(), '\0') + Le(flags, 4) + std::string(fourCc, 4) + Le(bits, 4);
    return dds + std::string(128 - dds.size(), '\0') + data;
}

// A PICT file of version 2 (preamble, size, frame, version, extended header), then opcodes.
std::string Pict(const std::string& opcodes)
{
    return std::string(512 + 2 + 8, '\0') + std::string("\0\x11\x02\xFF\x0C\0", 6) + std::string(24, '\0') + opcodes;
}

// A pixel map opcode (packed rows) of width x height at 8 bits with rowBytes, a colour table of
// one colour, its rectangles and mode; rows follow.
std::string PictPixMap(std::uint32_t width, std::uint32_t height, std::uint32_t rowBytes, const std::string& rows)
{
    return Be(0x98, 2) + Be(0x8000 | rowBytes, 2) + Be(0, 4) + Be(height, 2) + Be(width, 2) + std::string(18, '\0') +
           Be(8, 2) + Be(1, 2) + Be(8, 2) + std::string(12, '\0') + std::string(8 + 8 + 16 + 2, '\0') + rows;
}

// A J2K code stream's start and size marker: width x height, components of 8 bits.
std::string J2k(std::uint32_t width, std::uint32_t height, unsigned components)
{
    std::string siz = Be(0xFF4FFF51, 4) + Be(38 + 3 * components, 2) + Be(0, 2) + Be(width, 4) + Be(height, 4) +
                      Be(0, 8) + Be(width, 4) + Be(height, 4) + Be(0, 8) + Be(components, 2);
    for (unsigned c = 0; c < components; ++c)
        siz += std::string("\x07\x01\x01", 3);
    return siz;
}

} // namespace

// The bounds and verdicts of the formats whose readers take a header as they find it (no
// signature checked, zeros for what is missing), of the fixed layouts, of the opcodes of PICT,
// of the codings bounded by their greatest ratio or by the picture they declare, and of bytes the
// readers refuse: file bytes -> verdict (with all the memory in the world) and bound.
TEST(PictureBytesBound, EachFormatsBoundAndVerdictAsItsReaderReadsTheFile)
{
    const std::string arithmeticJpeg = FromHex(
        "ffd8ffe000104a46494600010100000100010000ffdb004300080606070605080707070909080a0c140d0c0b0b0c1912130f141d1a1f"
        "1e1d1a1c1c20242e2720222c231c1c2837292c30313434341f27393d38323c2e333432ffc9000b080fa0177001011100ffcc000600"
        "101005ffda0008010100003f001eb780ffd9");
    const std::string wbmpExtended = std::string("\0\x80\0\0", 4) + "\x83\x82\x7E" + "\xB5\x7D";
    const std::string ojpeg = Tiff({{256, 3, 1, 16},
                                    {257, 4, 1, 4211081232u},
                                    {258, 3, 1, 1},
                                    {259, 3, 1, 6},
                                    {262, 3, 1, 1},
                                    {273, 4, 1, TiffDataAt(8, false)},
                                    {277, 3, 1, 1},
                                    {279, 4, 1, 17}},
                                   "\xFF\xD8" + std::string(15, '\0'));
    // The same with its own JPEG stream of 1000 bytes (at the data) named by its interchange tags.
    const std::string interchange = Tiff({{256, 3, 1, 16},
                                          {257, 4, 1, 4211081232u},
                                          {258, 3, 1, 1},
                                          {259, 3, 1, 6},
                                          {262, 3, 1, 1},
                                          {273, 4, 1, TiffDataAt(10, false)},
                                          {277, 3, 1, 1},
                                          {279, 4, 1, 17},
                                          {513, 4, 1, TiffDataAt(10, false)},
                                          {514, 4, 1, 1000}},
                                         "\xFF\xD8" + std::string(998, '\0'));
    const auto coded = [](std::uint64_t compression, std::uint64_t w, std::uint64_t h, std::uint64_t bits) {
        return Tiff(OneStrip(w, h, 1, bits, compression, 10), std::string(10, '\0'));
    };
    const std::string noWidth = Tiff({{257, 3, 1, 8}, {258, 3, 1, 8}}, "");
    const std::string webpLossless = "RIFF" + Le(26, 4) + "WEBPVP8L" + Le(6, 4) + '\x2F' + Le(99 | 49 << 14, 4) + '\0';
    const std::string webpLossy =
        "RIFF" + Le(30, 4) + "WEBPVP8 " + Le(10, 4) + std::string("\0\0\0\x9D\x01\x2A", 6) + Le(640, 2) + Le(480, 2);
    const std::string jxr = std::string("II\xBC\x01", 4) + Le(8, 4) + Le(2, 2) + Le(0xBC80, 2) + Le(4, 2) + Le(1, 4) +
                            Le(600, 4) + Le(0xBC81, 2) + Le(3, 2) + Le(1, 4) + Le(400, 4) + Le(0, 4);
    const std::string jp2 = std::string("\0\0\0\x0CjP  \r\n\x87\n", 12) + Be(20, 4) + "ftypjp2 " +
                            std::string(8, '\0') + Be(8 + 22, 4) + "jp2h" + Be(22, 4) + "ihdr" + Be(2, 4) + Be(2, 4) +
                            Be(3, 2) + std::string(4, '\x07') + Be(0, 4) + "jp2c" + J2k(20000, 20000, 3);
    const std::string hdr = "#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y 20000 +X 20000\n";
    // A JNG picture of 20000 x 20000 whose JPEG (a frame header alone) is a few bytes, alone and
    // in a MNG file (whose reader reads no header alone).
    const auto chunk = [](const char* type, const std::string& data) {
        return Be(data.size(), 4) + type + data + Be(0, 4);
    };
    const std::string jngChunks =
        chunk("JHDR", Be(20000, 4) + Be(20000, 4) + std::string("\x0A\x08\x08\0\0\0\0\0", 8)) +
        chunk("JDAT", "\xFF\xD8" + Be(0xFFC0, 2) + Be(17, 2) + '\x08' + Be(20000, 2) + Be(20000, 2) + '\x03' +
                          std::string(9, '\x11')) +
        chunk("IEND", "");
    const std::string jng = "\x8BJNG\r\n\x1A\n" + jngChunks;
    const std::string mng = "\x8AMNG\r\n\x1A\n" + chunk("MHDR", std::string(28, '\0')) +
                            jngChunks.substr(0, jngChunks.size() - 12) + chunk("MEND", "");
    const std::string bmpRle = "BM" + Le(62 + 2, 4) + Le(0, 4) + Le(62, 4) + Le(40, 4) + Le(20000, 4) + Le(20000, 4) +
                               Le(1, 2) + Le(8, 2) + Le(1, 4) + std::string(12, '\0') + Le(2, 4) + Le(0, 4) +
                               std::string(8, '\0') + std::string("\0\x01", 2);
    const auto D = HeaderVerdict::Damaged;
    const auto P = HeaderVerdict::Plausible;
    const struct
    {
        const char* name;
        FREE_IMAGE_FORMAT format;
        std::string bytes;
        HeaderVerdict verdict;
        std::uint64_t bound;
    } cases[] = {
        {"empty", FIF_TIFF, std::string(), D, 0},
        {"empty pcd", FIF_PCD, std::string(), D, 0},
        // The reader checks no magic and reads a short header as zeros.
        {"dds without magic", FIF_DDS, Dds("\0\0\0\0", 24000, 24000, 0x40, "\0\0\0\0", 24, ""), D, 0},
        {"tall dds", FIF_DDS, Dds("\0\0\0\0", 256, 4456455, 0x40, "\0\0\0\0", 8, std::string(286, '\0')), D, 286 * 8},
        {"dds cut in its header", FIF_DDS, Dds("DDS ", 4, 2, 0x40, "\0\0\0\0", 24, "").substr(0, 100), D, 0},
        {"dds of 4 x 2", FIF_DDS, Dds("\0\0\0\0", 4, 2, 0x40, "\0\0\0\0", 24, std::string(24, 'x')), P, 24 * 8},
        // Bits the library does not allocate become 8.
        {"dds of 0 bits", FIF_DDS, Dds("DDS ", 4, 2, 0x40, "\0\0\0\0", 0, std::string(7, 'x')), D, 7 * 8},
        {"dxt1 of 8 x 8", FIF_DDS, Dds("DDS ", 8, 8, 0x4, "DXT1", 0, std::string(32, 'x')), P, 32 * 8},
        {"dxt5 rounded to 4 x 4", FIF_DDS, Dds("DDS ", 7, 5, 0x4, "DXT5", 0, std::string(16, 'x')), P, 16 * 8},
        {"dds of neither", FIF_DDS, Dds("DDS ", 4, 2, 0, "\0\0\0\0", 24, std::string(24, 'x')), P, 0},
        // An extension field, a width past 16 bits, extension fields that never end.
        {"wbmp with an extension", FIF_WBMP, wbmpExtended + std::string(93 - wbmpExtended.size(), '\0'), D,
         (93 - 9) * 4},
        {"wbmp of a wide width", FIF_WBMP, std::string("\0\0\x87\x82\x7E\xB5\x7D", 7) + std::string(86, '\0'), D,
         86 * 4},
        {"wbmp without end", FIF_WBMP, std::string("\0\x80\x80", 3), D, 0},
        {"wbmp of type 1", FIF_WBMP, std::string("\x01\0\x08\x02\x01\x02", 6), P, 0},
        {"wbmp of 8 x 2", FIF_WBMP, std::string("\0\0\x08\x02\x01\x02", 6), P, 8},
        {"koala", FIF_KOALA, std::string(10001, '\0'), P, 160 * 200},
        {"koala after a load address", FIF_KOALA, std::string("\x00\x60", 2) + std::string(10001, '\0'), P, 160 * 200},
        {"koala after a load address cut", FIF_KOALA, std::string("\x00\x60", 2) + std::string(10000, '\0'), D, 0},
        {"photo cd", FIF_PCD, std::string(0x30000 + 768 * 512 * 3 / 2, '\0'), P, 768 * 512 * 3},
        {"photo cd of the middle size", FIF_PCD, std::string(200000, '\0'), P, 384 * 256 * 3},
        {"photo cd too short", FIF_PCD, std::string(45055, '\0'), D, 0},
        {"cut", FIF_CUT, Le(20000, 2) + Le(20000, 2) + std::string(4, '\0') + "\x81\x01", P, 2 * 66},
        {"hdr", FIF_HDR, hdr, P, hdr.size() * 192},
        {"hdr without its token", FIF_HDR, "RADIANCE\n" + hdr.substr(2), P, 0},
        // The reader never ends on these two.
        {"pict of zeros", FIF_PICT, std::string(600, '\0'), D, 0},
        {"pict searching its jpeg", FIF_PICT, Pict(Be(0x8200, 2) + Be(1000, 4) + std::string(10, '\0')), D, 0},
        {"pict without rows", FIF_PICT, Pict(PictPixMap(20000, 20000, 20000, "")), D, 0},
        {"pict of 4 x 2", FIF_PICT, Pict(PictPixMap(4, 2, 4, "abcdefgh")), P, 8},
        {"pict with an arithmetic jpeg", FIF_PICT, Pict(Be(0x8200, 2) + Be(1000, 4) + "xy" + arithmeticJpeg), P,
         6000 * 4000 * 4},
        {"pict of vector data", FIF_PICT, Pict(Be(0xFF, 2)), P, 0},
        {"j2k", FIF_J2K, J2k(20000, 20000, 3), P, std::uint64_t{20000} * 60000},
        {"jp2 of the code stream's size", FIF_JP2, jp2, P, std::uint64_t{20000} * 60000},
        {"webp lossless", FIF_WEBP, webpLossless, P, 100 * 50 * 4},
        {"webp lossy", FIF_WEBP, webpLossy, P, 640 * 480 * 4},
        {"webp without a picture", FIF_WEBP, "RIFF" + Le(4, 4) + "WEBP", P, 16384u * 16384u * 4u},
        {"not webp", FIF_WEBP, "RIFX" + Le(4, 4) + "WEBP", P, 0},
        {"jpeg xr", FIF_JXR, jxr, P, 600 * 400 * 16},
        {"jpeg xr without its size", FIF_JXR, jxr.substr(0, 8 + 2 + 12) + Le(0, 4), P, 0},
        {"raw", FIF_RAW, std::string(100, '\0'), P, 100 * 8192 * 8},
        {"run-length bmp", FIF_BMP, bmpRle, P, bmpRle.size() * 128},
        {"arithmetic jpeg", FIF_JPEG, arithmeticJpeg, P, 6000 * 4000 * 4},
        {"jng of a few bytes", FIF_JNG, jng, D, jng.size() * 8192 * 4},
        {"mng of that jng", FIF_MNG, mng, D, mng.size() * 8192 * 4},
        {"not jpeg", FIF_JPEG, "\xFF\xD9" + arithmeticJpeg.substr(2), P, 0},
        {"not png", FIF_PNG, "\x89PNX" + std::string(100, '\0'), P, 0},
        // Old-style JPEG: the JPEG data at the Huffman floor (8192 pixels a byte, 4 bytes each).
        {"old-style jpeg tiff", FIF_TIFF, ojpeg, D, 17 * 8192 * 4},
        {"old-style jpeg tiff with its stream", FIF_TIFF, interchange, D, (17 + 1000) * 8192 * 4},
        // A fax row takes at least a bit: 80 rows of 1000 pixels (128 bytes) from 10 bytes.
        {"group 4 tiff", FIF_TIFF, coded(4, 1000, 100000, 1), D, 80 * 128},
        {"zstd tiff", FIF_TIFF, coded(50000, 20000, 20000, 8), D, 10 * 32768 * 4},
        {"lzma tiff", FIF_TIFF, coded(34925, 20000, 20000, 8), D, 10 * 8192 * 4},
        // JBIG has no greatest ratio: the declared picture, at 32 bits a pixel at least.
        {"jbig tiff", FIF_TIFF, coded(34661, 1000, 1000, 1), P, 1000 * 1000 * 4},
        {"tiff without a width", FIF_TIFF, noWidth, P, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CMemoryImageBytes file(c.bytes.data(), c.bytes.size());
        EXPECT_EQ(CheckImageHeader(c.format, file, kUnlimited), c.verdict);
        EXPECT_EQ(PictureBytesBound(c.format, file), c.bound);
    }
}

// Files written by the image library, ImageMagick and Pillow with every compression they offer,
// tiled, in many strips, in either byte order and as BigTIFF: tiffinfo reads each as intended,
// the check takes it (with no more memory than three times its bitmap), the library reads it
// completely, and the bound holds.
TEST(TiffHeader, RealFilesPassAndTheirBoundHolds)
{
    CTempDir dir;
    CPictures pictures(dir);
    const std::string pillow = "{py} -c \"from PIL import Image; Image.open({src}).save({dst}, compression=";
    const std::string lzw = pillow + "'tiff_lzw')\"";
    const std::string deflate = pillow + "'tiff_adobe_deflate')\"";
    const std::string packbits = pillow + "'packbits')\"";
    const std::string jpeg = pillow + "'jpeg')\"";
    const std::string group4 = pillow + "'group4')\"";
    const struct
    {
        SMadeFile file;
        const char* tiffinfo; // what tiffinfo shows of it, or the first bytes of the file
    } cases[] = {
        {{"photo", "default.tif", FIF_TIFF, 0, nullptr}, "LZW"},
        {{"flat", "lzw.tif", FIF_TIFF, TIFF_LZW, nullptr}, "LZW"},
        {{"flat", "none.tif", FIF_TIFF, TIFF_NONE, nullptr}, "None"},
        {{"flat", "deflate.tif", FIF_TIFF, TIFF_DEFLATE, nullptr}, "Deflate"},
        {{"flat", "packbits.tif", FIF_TIFF, TIFF_PACKBITS, nullptr}, "PackBits"},
        {{"flat", "jpeg.tif", FIF_TIFF, TIFF_JPEG, nullptr}, "JPEG"},
        {{"mono", "fax.tif", FIF_TIFF, 0, nullptr}, "CCITT Group 4"},
        {{"narrow", "narrow.tif", FIF_TIFF, TIFF_DEFLATE, nullptr}, "Deflate"},
        {{"deep", "deep.tif", FIF_TIFF, 0, nullptr}, "Bits/Sample: 16"},
        {{"cmyk", "cmyk.tif", FIF_TIFF, TIFF_CMYK, nullptr}, "separated"},
        {{"flat", "im-none.tif", FIF_TIFF, 0, "convert {src} -compress None {dst}"}, "None"},
        {{"flat", "im-lzw.tif", FIF_TIFF, 0, "convert {src} -compress LZW {dst}"}, "LZW"},
        {{"flat", "im-zip.tif", FIF_TIFF, 0, "convert {src} -compress Zip {dst}"}, "Deflate"},
        {{"flat", "im-jpeg.tif", FIF_TIFF, 0, "convert {src} -compress JPEG -quality 5 {dst}"}, "JPEG"},
        {{"flat", "im-rle.tif", FIF_TIFF, 0, "convert {src} -compress RLE {dst}"}, "PackBits"},
        {{"mono", "im-g4.tif", FIF_TIFF, 0, "convert {src} -compress Group4 {dst}"}, "CCITT Group 4"},
        {{"flat", "im-tiled.tif", FIF_TIFF, 0, "convert {src} -compress Zip -define tiff:tile-geometry=64x64 {dst}"},
         "Tile Width: 64"},
        {{"photo", "im-strips.tif", FIF_TIFF, 0, "convert {src} -compress None -define tiff:rows-per-strip=5 {dst}"},
         "Rows/Strip: 5"},
        {{"flat", "im-msb.tif", FIF_TIFF, 0, "convert {src} -compress LZW -define tiff:endian=msb {dst}"}, "MM\0*"},
        {{"flat", "im-big.tif", FIF_TIFF, 0, "convert {src} -compress LZW TIFF64:{dst}"}, "II+\0"},
        {{"flat", "im-grey16.tif", FIF_TIFF, 0, "convert {src} -colorspace Gray -depth 16 -compress Zip {dst}"},
         "Bits/Sample: 16"},
        {{"flat", "pil-raw.tif", FIF_TIFF, 0, "{py} -c \"from PIL import Image; Image.open({src}).save({dst})\""},
         "None"},
        {{"flat", "pil-lzw.tif", FIF_TIFF, 0, lzw.c_str()}, "LZW"},
        {{"flat", "pil-deflate.tif", FIF_TIFF, 0, deflate.c_str()}, "Deflate"},
        {{"flat", "pil-packbits.tif", FIF_TIFF, 0, packbits.c_str()}, "PackBits"},
        {{"flat", "pil-jpeg.tif", FIF_TIFF, 0, jpeg.c_str()}, "JPEG"},
        {{"mono", "pil-g4.tif", FIF_TIFF, 0, group4.c_str()}, "CCITT Group 4"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file.name);
        const std::string bytes = Make(pictures, dir, c.file);
        int code = 0;
        const std::string info = RunCommand("tiffinfo '" + dir.File(c.file.name) + "' 2>&1", code);
        EXPECT_EQ(code, 0) << info;
        EXPECT_TRUE(info.find(c.tiffinfo) != std::string::npos || bytes.rfind(std::string(c.tiffinfo, 4), 0) == 0)
            << info;
        CMemoryImageBytes file(bytes.data(), bytes.size());
        for (const int flags : {0, TIFF_CMYK}) {
            std::vector<std::string> reports;
            const BitmapPtr bitmap = Load(FIF_TIFF, file, flags, &reports);
            ASSERT_NE(bitmap, nullptr);
            EXPECT_TRUE(reports.empty()) << reports.front();
            EXPECT_GE(PictureBytesBound(FIF_TIFF, file), PixelBytes(bitmap));
            EXPECT_EQ(CheckImageHeader(FIF_TIFF, file, 3 * PixelBytes(bitmap)), HeaderVerdict::Plausible);
        }
    }
}

// Forged TIFF files. A 208-byte file claiming 30000 x 30000 RGB pixels (2.7 GB, which the
// library allocates and clears before finding its one strip short) is damaged whatever the
// memory, and too large for a small one; so are its big-endian and BigTIFF forms. A directory or
// a table outside the file is damaged, and strips outside the file count for nothing. An honest
// file whose only strip is given too few bytes (which the library estimates again), or whose
// description lies outside the file (which the library does without), passes.
TEST(TiffHeader, ForgedFilesAreRefusedFromTheirDirectory)
{
    const std::uint64_t n = 30000;
    const std::string strip(74, '\x80');
    const std::string pixels = "ABCDEFGH";
    const auto small = [&](std::uint64_t offset, std::uint64_t count) {
        std::vector<STiffTag> tags = OneStrip(4, 2, 1, 8, 1, count);
        tags[5].value = offset;
        return Tiff(tags, pixels);
    };
    const std::uint64_t pixelsAt = TiffDataAt(10, false);
    std::string tableOutside = small(pixelsAt, 8);
    tableOutside.replace(8 + 2 + 5 * 12 + 4, 8, Le(2, 4) + Le(5000, 4)); // two offsets, far away
    std::string cutDirectory = small(pixelsAt, 8).substr(0, 8 + 2 + 3 * 12);
    // A description the file does not hold, which the library does without.
    std::vector<STiffTag> described = OneStrip(4, 2, 1, 8, 1, 8);
    described.insert(described.begin() + 5, STiffTag{270, 2, 100, 5000});
    described[6].value = TiffDataAt(11, false);
    const std::string many = std::string("II*\0", 4) + Le(8, 4) + Le(5000, 2) + std::string(5000 * 12 + 4, '\0');
    const std::string none = std::string("II*\0", 4) + Le(8, 4) + Le(0, 2) + Le(0, 4);
    const struct
    {
        const char* name;
        std::string bytes;
        HeaderVerdict withMuchMemory;
        HeaderVerdict withLittle;
    } cases[] = {
        {"208 bytes", Tiff(OneStrip(n, n, 3, 8, 5, 74), strip), HeaderVerdict::Damaged, HeaderVerdict::TooLarge},
        {"big-endian", Tiff(OneStrip(n, n, 3, 8, 5, 74), strip, false), HeaderVerdict::Damaged,
         HeaderVerdict::TooLarge},
        {"BigTIFF", Tiff(OneStrip(n, n, 3, 8, 5, 74, true), strip, true, true), HeaderVerdict::Damaged,
         HeaderVerdict::TooLarge},
        {"strip past the end", small(pixelsAt + 100, 8), HeaderVerdict::Damaged, HeaderVerdict::Damaged},
        {"directory past the end", std::string("II*\0", 4) + Le(1000, 4) + pixels, HeaderVerdict::Damaged,
         HeaderVerdict::Damaged},
        {"directory cut", cutDirectory, HeaderVerdict::Damaged, HeaderVerdict::Damaged},
        {"too many entries", many, HeaderVerdict::Damaged, HeaderVerdict::Damaged},
        {"no entries", none, HeaderVerdict::Damaged, HeaderVerdict::Damaged},
        {"table past the end", tableOutside, HeaderVerdict::Damaged, HeaderVerdict::Damaged},
        {"honest", small(pixelsAt, 8), HeaderVerdict::Plausible, HeaderVerdict::Plausible},
        {"description past the end", Tiff(described, pixels), HeaderVerdict::Plausible, HeaderVerdict::Plausible},
        {"strip given too few bytes", small(pixelsAt, 1), HeaderVerdict::Plausible, HeaderVerdict::Plausible},
    };
    ASSERT_EQ(cases[0].bytes.size(), 208u);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CMemoryImageBytes file(c.bytes.data(), c.bytes.size());
        EXPECT_EQ(CheckImageHeader(FIF_TIFF, file, std::uint64_t{64} << 30), c.withMuchMemory);
        EXPECT_EQ(CheckImageHeader(FIF_TIFF, file, std::uint64_t{1} << 30), c.withLittle);
        if (c.withMuchMemory == HeaderVerdict::Plausible) {
            std::vector<std::string> reports;
            const BitmapPtr bitmap = Load(FIF_TIFF, file, 0, &reports);
            ASSERT_NE(bitmap, nullptr);
            EXPECT_TRUE(reports.empty()) << reports.front();
            EXPECT_EQ(HexOf(ImageBytes(bitmap.get())), "4546474841424344"); // bottom row first
        }
    }
}

// The content's format among the five the program promises is the library's own verdict on the
// file whenever that verdict is one of them, and unknown for the files of every other format.
TEST(PromisedFormatOfContent, IsTheLibrarysVerdictAmongThePromisedFormats)
{
    CTempDir dir;
    CPictures pictures(dir);
    const SMadeFile files[] = {
        {"photo", "p.bmp", FIF_BMP, 0, nullptr},
        {"photo", "p.jpg", FIF_JPEG, 0, nullptr},
        {"photo", "p.png", FIF_PNG, 0, nullptr},
        {"photo", "p.tif", FIF_TIFF, 0, nullptr},
        {"photo", "msb.tif", FIF_TIFF, 0, "convert {src} -define tiff:endian=msb {dst}"},
        {"photo", "big.tif", FIF_TIFF, 0, "convert {src} TIFF64:{dst}"},
        {"photo", "p.psd", FIF_PSD, 0, "convert {src} {dst}"},
        {"photo", "v5.bmp", FIF_BMP, 0, "convert {src} {dst}"},
        {"icon", "p.ico", FIF_ICO, 0, nullptr},
        {"grey", "p.gif", FIF_GIF, 0, nullptr},
        {"photo", "p.tga", FIF_TARGA, 0, nullptr},
        {"photo", "p.ppm", FIF_PPM, PNM_SAVE_ASCII, nullptr},
        {"photo", "p.xpm", FIF_XPM, 0, nullptr},
        {"floats", "p.exr", FIF_EXR, 0, nullptr},
        {"floats", "p.hdr", FIF_HDR, 0, nullptr},
        {"single", "p.pfm", FIF_PFM, 0, nullptr},
        {"photo", "p.j2k", FIF_J2K, 0, nullptr},
        {"photo", "p.jp2", FIF_JP2, 0, nullptr},
        {"photo", "p.webp", FIF_WEBP, 0, nullptr},
        {"photo", "p.jng", FIF_JNG, 0, nullptr},
        {"photo", "p.mng", FIF_MNG, 0, "convert {src} {dst}"},
        {"photo", "p.pct", FIF_PICT, 0, "convert {src} {dst}"},
        {"mono", "p.xbm", FIF_XBM, 0, "convert {src} {dst}"},
        {"photo", "p.sgi", FIF_SGI, 0, "convert {src} {dst}"},
        {"photo", "p.pcx", FIF_PCX, 0, "convert {src} {dst}"},
        {"photo", "p.ras", FIF_RAS, 0, "convert {src} SUN:{dst}"},
        {"photo", "p.dds", FIF_DDS, 0, "convert {src} {dst}"},
        {"photo", "p.iff", FIF_IFF, 0, "pngtopnm {src} | ppmtoilbm > {dst}"},
    };
    std::map<FREE_IMAGE_FORMAT, int> promised;
    for (const SMadeFile& m : files) {
        SCOPED_TRACE(m.name);
        std::string bytes = Make(pictures, dir, m);
        CMemoryImageBytes file(bytes.data(), bytes.size());
        CImageBytesReader reader(file);
        const FREE_IMAGE_FORMAT library = FreeImage_GetFileTypeFromHandle(CImageBytesReader::Io(), reader.Handle(), 0);
        const bool isPromised = library == FIF_BMP || library == FIF_PNG || library == FIF_JPEG ||
                                library == FIF_TIFF || library == FIF_PSD;
        EXPECT_EQ(PromisedFormatOfContent(file), isPromised ? library : FIF_UNKNOWN) << library;
        EXPECT_EQ(isPromised, m.format == FIF_BMP || m.format == FIF_PNG || m.format == FIF_JPEG ||
                                  m.format == FIF_TIFF || m.format == FIF_PSD);
        ++promised[PromisedFormatOfContent(file)];
    }
    EXPECT_EQ(promised.size(), 6u); // the five and unknown
    // The library reads "BA" bitmaps as "BM" ones.
    const std::string ba = "BA" + std::string(62, '\0');
    CMemoryImageBytes baFile(ba.data(), ba.size());
    EXPECT_EQ(PromisedFormatOfContent(baFile), FIF_BMP);
    // Too short for the whole signature (the library's check reads zeros past the end).
    for (const std::string& cut : {std::string("II*"), std::string("\x89PNG\r\n\x1A"), std::string("8BP")}) {
        CMemoryImageBytes file(cut.data(), cut.size());
        EXPECT_EQ(PromisedFormatOfContent(file), FIF_UNKNOWN) << cut;
    }
}

namespace {

// All the bytes of a view, read at once and again in pieces of 7 bytes (which cross the seams).
std::string AllBytes(IImageBytes& view)
{
    std::string whole(static_cast<size_t>(view.Size()), '\0');
    EXPECT_TRUE(view.Read(0, whole.data(), whole.size()));
    std::string pieces;
    for (std::uint64_t at = 0; at < view.Size(); at += 7) {
        char piece[7] = {};
        const size_t n = static_cast<size_t>(std::min<std::uint64_t>(7, view.Size() - at));
        EXPECT_TRUE(view.Read(at, piece, n));
        pieces.append(piece, n);
    }
    EXPECT_EQ(pieces, whole);
    char past = 0;
    EXPECT_FALSE(view.Read(view.Size(), &past, 1));
    EXPECT_FALSE(view.Read(view.Size() - 1, &past, 2));
    return whole;
}

// ImageMagick's command that writes source with options to target.
std::string Convert(const std::string& source, const std::string& options, const std::string& target)
{
    return "convert '" + source + "' " + options + " '" + target + "'";
}

// The pixel rows as a BMP file stores them, bottom row first, each padded to 4 bytes.
std::string StoredRows(const std::string& bmp)
{
    const std::uint32_t offset = static_cast<std::uint8_t>(bmp[10]) | static_cast<std::uint8_t>(bmp[11]) << 8;
    return bmp.substr(offset);
}

} // namespace

// ImageMagick writes BMP files with a version 4 or 5 info header, which the library refuses. Read
// through the view they give exactly the bitmap the library makes of the same picture written
// with the 40-byte header (BMP3): size, bits, palette, resolution and pixels; bit-field files
// keep their masks and stored pixels, and a file with alpha has the pixels Pillow reads. The view
// is the file with the shorter header spliced in.
TEST(BmpView, LongHeadersReadAsTheirBmp3Twins)
{
    CTempDir dir;
    Shell(SystemPython() +
          " -c \"from PIL import Image\nim = Image.new('RGBA', (37, 21))\n"
          "im.putdata([((x * 7) % 256, (y * 13) % 256, (x * y) % 256, (x * 11 + y) % 256) "
          "for y in range(21) for x in range(37)])\nim.save('" +
          dir.File("alpha.png") + "')\nim.convert('RGB').save('" + dir.File("rgb.png") + "')\"");
    const struct
    {
        const char* name;
        const char* options;
        std::uint32_t headerBytes;
    } cases[] = {
        {"24 bits", "-type TrueColor -density 300 -units PixelsPerInch", 124},
        {"8-bit palette", "-type Palette -compress None", 124},
        {"4-bit palette", "-colors 16 -compress None", 124},
        {"1 bit", "-type Bilevel", 108},
        {"grey", "-type Grayscale", 108},
        {"run-length palette", "-type Palette", 124},
        {"16-bit 565", "-define bmp:subtype=RGB565", 124},
        {"16-bit 555", "-define bmp:subtype=RGB555", 124},
        {"32 bits with alpha", nullptr, 124},
        {"top-down", nullptr, 124},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.File("long.bmp");
        const std::string twinPath = dir.File("twin.bmp");
        const std::string source = c.options ? dir.File("rgb.png") : dir.File("alpha.png");
        const std::string options = c.options ? c.options : "";
        Shell(Convert(source, options, path));
        Shell(Convert(source, options, "BMP3:" + twinPath));
        std::string bytes = ReadBytes(path);
        if (std::string(c.name) == "top-down") {
            // The 32-bit file's rows in the other order, its height negative.
            const std::string rows = StoredRows(bytes);
            std::string flipped;
            for (size_t row = rows.size(); row >= 37 * 4; row -= 37 * 4)
                flipped += rows.substr(row - 37 * 4, 37 * 4);
            bytes.resize(bytes.size() - rows.size());
            bytes += flipped;
            bytes.replace(22, 4, Le(static_cast<std::uint32_t>(-21), 4));
        }
        ASSERT_EQ(bytes.substr(14, 4), Le(c.headerBytes, 4));
        CMemoryImageBytes file(bytes.data(), bytes.size());
        EXPECT_EQ(Load(FIF_BMP, file), nullptr); // the library refuses the long header
        EXPECT_EQ(CheckImageHeader(FIF_BMP, file, kUnlimited), HeaderVerdict::Plausible);
        const std::unique_ptr<IImageBytes> view = BmpAsLibraryReadsIt(file);
        ASSERT_NE(view, nullptr);

        // The file with the 40-byte header and, for bit fields, the masks after it.
        const std::uint32_t compression = static_cast<std::uint8_t>(bytes[30]);
        const std::uint32_t kept = compression == 3 ? 52 : 40;
        const std::uint32_t removed = c.headerBytes - kept;
        std::string expected = bytes.substr(0, 14 + kept) + bytes.substr(14 + c.headerBytes);
        expected.replace(2, 4, Le(bytes.size() - removed, 4));
        expected.replace(
            10, 4, Le((static_cast<std::uint8_t>(bytes[10]) | static_cast<std::uint8_t>(bytes[11]) << 8) - removed, 4));
        expected.replace(14, 4, Le(40, 4));
        EXPECT_EQ(HexOf(std::vector<std::uint8_t>(expected.begin(), expected.end())), [&] {
            const std::string all = AllBytes(*view);
            return HexOf(std::vector<std::uint8_t>(all.begin(), all.end()));
        }());

        std::vector<std::string> reports;
        const BitmapPtr read = Load(FIF_BMP, *view, 0, &reports);
        const std::string twinBytes = ReadBytes(twinPath);
        CMemoryImageBytes twinFile(twinBytes.data(), twinBytes.size());
        const BitmapPtr twin = Load(FIF_BMP, twinFile);
        if (std::string(c.name) == "run-length palette") {
            // This build of the library refuses run-length BMP files whatever their header.
            EXPECT_EQ(read, nullptr);
            EXPECT_EQ(twin, nullptr);
            continue;
        }
        ASSERT_NE(read, nullptr);
        EXPECT_TRUE(reports.empty()) << reports.front();
        EXPECT_EQ(FreeImage_GetWidth(read.get()), 37u);
        EXPECT_EQ(FreeImage_GetHeight(read.get()), 21u);
        const unsigned bpp = FreeImage_GetBPP(read.get());
        if (bpp == 16) {
            // ImageMagick's BMP3 writer leaves out the masks of a bit-field file: the file's own.
            const bool r565 = std::string(c.name) == "16-bit 565";
            EXPECT_EQ(FreeImage_GetRedMask(read.get()), r565 ? 0xF800u : 0x7C00u);
            EXPECT_EQ(FreeImage_GetGreenMask(read.get()), r565 ? 0x07E0u : 0x03E0u);
            EXPECT_EQ(FreeImage_GetBlueMask(read.get()), 0x001Fu);
            std::string stored;
            const std::string rows = StoredRows(bytes);
            for (int y = 0; y < 21; ++y)
                stored += rows.substr(static_cast<size_t>(y) * 76, 74);
            const std::vector<std::uint8_t> pixels = ImageBytes(read.get());
            EXPECT_EQ(std::string(pixels.begin(), pixels.end()), stored);
            continue;
        }
        if (bpp == 32) {
            // Pillow's reading of the file, top row first, RGBA.
            int code = 0;
            WriteBytes(dir.File("pillow.bmp"), bytes);
            const std::string pillow =
                RunCommand(SystemPython() + " -c \"from PIL import Image; im = Image.open('" + dir.File("pillow.bmp") +
                               "'); print(im.mode, im.tobytes().hex())\"",
                           code);
            ASSERT_EQ(code, 0) << pillow;
            std::string bgraBottomUp;
            const std::vector<std::uint8_t> pixels = ImageBytes(read.get());
            for (int y = 20; y >= 0; --y)
                for (int x = 0; x < 37; ++x) {
                    const std::uint8_t* p = pixels.data() + (static_cast<size_t>(y) * 37 + x) * 4;
                    bgraBottomUp += {static_cast<char>(p[2]), static_cast<char>(p[1]), static_cast<char>(p[0]),
                                     static_cast<char>(p[3])};
                }
            EXPECT_EQ("RGBA " + HexOf(std::vector<std::uint8_t>(bgraBottomUp.begin(), bgraBottomUp.end())) + "\n",
                      pillow);
            continue;
        }
        ASSERT_NE(twin, nullptr);
        EXPECT_EQ(bpp, FreeImage_GetBPP(twin.get()));
        EXPECT_EQ(FreeImage_GetColorsUsed(read.get()), FreeImage_GetColorsUsed(twin.get()));
        if (FreeImage_GetColorsUsed(twin.get()) > 0) {
            const auto* palette = reinterpret_cast<const std::uint8_t*>(FreeImage_GetPalette(read.get()));
            const auto* twinPalette = reinterpret_cast<const std::uint8_t*>(FreeImage_GetPalette(twin.get()));
            const size_t paletteBytes = FreeImage_GetColorsUsed(twin.get()) * 4;
            EXPECT_EQ(HexOf({palette, palette + paletteBytes}), HexOf({twinPalette, twinPalette + paletteBytes}));
        }
        EXPECT_EQ(FreeImage_GetDotsPerMeterX(read.get()), FreeImage_GetDotsPerMeterX(twin.get()));
        EXPECT_EQ(FreeImage_GetDotsPerMeterY(read.get()), FreeImage_GetDotsPerMeterY(twin.get()));
        EXPECT_EQ(HexOf(ImageBytes(read.get())), HexOf(ImageBytes(twin.get())));
    }
}

// Forged files with a version 5 header: cut in the header, pixels said to start inside it or
// past the end, more palette colours than the bits allow, a huge picture on a few bytes. The
// check refuses each; where a view can be made at all, every byte of it reads within bounds,
// and the library reads it without reading outside the file (run under the sanitizers).
TEST(BmpView, ForgedLongHeadersAreRefused)
{
    // 4 x 2 pixels of 8 bits with a palette of 2 colours.
    const auto v5 = [](std::uint32_t width, std::uint32_t height, std::uint32_t offset, std::uint32_t used) {
        std::string info = Le(124, 4) + Le(width, 4) + Le(height, 4) + Le(1, 2) + Le(8, 2) + Le(0, 4) + Le(8, 4) +
                           Le(2835, 4) + Le(2835, 4) + Le(used, 4) + Le(0, 4);
        info += std::string(124 - info.size(), '\0');
        const std::string palette = Le(0x00000000, 4) + Le(0x00FFFFFF, 4);
        const std::string pixels = std::string("\0\1\0\1", 4) + std::string("\1\0\1\0", 4);
        const std::string body = info + palette + pixels;
        return "BM" + Le(14 + body.size(), 4) + Le(0, 4) + Le(offset, 4) + body;
    };
    const std::uint32_t pixelsAt = 14 + 124 + 8;
    const std::string honest = v5(4, 2, pixelsAt, 2);
    {
        CMemoryImageBytes file(honest.data(), honest.size());
        ASSERT_EQ(CheckImageHeader(FIF_BMP, file, kUnlimited), HeaderVerdict::Plausible);
        const std::unique_ptr<IImageBytes> view = BmpAsLibraryReadsIt(file);
        ASSERT_NE(view, nullptr);
        const BitmapPtr bitmap = Load(FIF_BMP, *view);
        ASSERT_NE(bitmap, nullptr);
        EXPECT_EQ(HexOf(ImageBytes(bitmap.get())), "0001000101000100");
    }
    const struct
    {
        const char* name;
        std::string bytes;
        bool view; // a view can be made
        HeaderVerdict withLittleMemory;
    } cases[] = {
        {"cut in the header", honest.substr(0, 100), false, HeaderVerdict::Damaged},
        {"header only", honest.substr(0, 14 + 124), true, HeaderVerdict::Damaged},
        {"pixels inside the header", v5(4, 2, 60, 2), false, HeaderVerdict::Damaged},
        {"pixels past the end", v5(4, 2, 5000, 2), true, HeaderVerdict::Damaged},
        {"no room for the pixels", v5(4, 200, pixelsAt, 2), true, HeaderVerdict::Damaged},
        {"too many colours", v5(4, 2, pixelsAt, 300), true, HeaderVerdict::Damaged},
        {"huge picture", v5(40000, 40000, pixelsAt, 2), true, HeaderVerdict::TooLarge},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CMemoryImageBytes file(c.bytes.data(), c.bytes.size());
        EXPECT_EQ(CheckImageHeader(FIF_BMP, file, kUnlimited), HeaderVerdict::Damaged);
        EXPECT_EQ(CheckImageHeader(FIF_BMP, file, std::uint64_t{1} << 30), c.withLittleMemory);
        const std::unique_ptr<IImageBytes> view = BmpAsLibraryReadsIt(file);
        EXPECT_EQ(view != nullptr, c.view);
        if (view && c.withLittleMemory != HeaderVerdict::TooLarge) {
            AllBytes(*view);
            Load(FIF_BMP, *view); // whatever it makes of it, within the view's bytes
        }
    }
    // Headers the library reads as they are get no view.
    CTempDir dir;
    const BitmapPtr photo = MakeBitmap(5, 3, 24, [](int x, int y, int k) { return x + y + k; });
    ASSERT_TRUE(FreeImage_Save(FIF_BMP, photo.get(), dir.File("v3.bmp").c_str(), 0));
    const std::string v3 = ReadBytes(dir.File("v3.bmp"));
    CMemoryImageBytes v3File(v3.data(), v3.size());
    EXPECT_EQ(BmpAsLibraryReadsIt(v3File), nullptr);
    const std::string png = "\x89PNG\r\n\x1A\n" + std::string(100, '\0');
    CMemoryImageBytes pngFile(png.data(), png.size());
    EXPECT_EQ(BmpAsLibraryReadsIt(pngFile), nullptr);
}
