/*
 * Helpers shared by the tests: temporary folders, shell commands, resource limits that make
 * allocations or file writes fail, files built or damaged byte by byte to feed the image loaders,
 * big- and little-endian byte strings, bitmap comparisons that save both images on a mismatch, and
 * a snapshot of the program's global state. The limit classes and the snapshot are scope objects:
 * the constructor records the current value and the destructor puts it back, so each must live as
 * long as the code it guards. The byte builders return std::string so that tests can join sections
 * with +.
 */
#include "TestUtil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "common/Texts.h"
#include "ui/VoxtrelDlg.h"

CTempDir::CTempDir()
{
    std::random_device rd;
    // The process id and a random number keep the folders of parallel runs, and of several folders
    // in one run, apart.
    m_path = std::filesystem::temp_directory_path() /
             ("voxtrel-test-" + std::to_string(getpid()) + "-" + std::to_string(rd()));
    std::filesystem::create_directories(m_path);
}

CTempDir::~CTempDir()
{
    std::error_code ec;
    // The error_code overload keeps the destructor from throwing; a folder that cannot be removed
    // stays behind.
    std::filesystem::remove_all(m_path, ec);
}

std::string SystemPython()
{
    return "/usr/bin/python3";
}

std::string RunCommand(const std::string& command, int& exitCode)
{
    std::string out;
    // popen runs the command through the shell and captures only its standard output.
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) {
        exitCode = -1;
        return out;
    }
    std::array<char, 4096> buf{};
    size_t n;
    while ((n = fread(buf.data(), 1, buf.size(), pipe)) > 0)
        out.append(buf.data(), n);
    const int status = pclose(pipe);
    // A child ended by a signal gives -1, the same as a failed popen.
    exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return out;
}

CAddressSpaceLimit::CAddressSpaceLimit(size_t extraBytes)
{
    // The first field of statm is the program's total size in pages; when it cannot be read or
    // getrlimit fails, the constructor returns without setting any limit.
    size_t pages = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%zu", &pages) != 1)
            pages = 0;
        std::fclose(f);
    }
    rlimit limit{};
    if (pages == 0 || getrlimit(RLIMIT_AS, &limit) != 0)
        return;
    m_nOldLimit = limit.rlim_cur;
    // The soft limit becomes the current size plus extraBytes, so only about that many fresh bytes
    // can still be mapped; for example 50 000 pages of 4096 bytes plus 1 048 576 gives 205 848 576
    // bytes. The hard limit is kept so that the destructor can raise the soft limit again.
    const rlimit small{pages * static_cast<size_t>(sysconf(_SC_PAGESIZE)) + extraBytes, limit.rlim_max};
    m_bActive = setrlimit(RLIMIT_AS, &small) == 0;
}

CAddressSpaceLimit::~CAddressSpaceLimit()
{
    rlimit limit{};
    // Only the soft limit is put back; reading the limits first keeps the hard limit as it is.
    if (m_bActive && getrlimit(RLIMIT_AS, &limit) == 0) {
        limit.rlim_cur = m_nOldLimit;
        setrlimit(RLIMIT_AS, &limit);
    }
}

namespace {

std::vector<unsigned char> ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    // istreambuf_iterator reads every byte without skipping whitespace; a file that cannot be
    // opened gives an empty vector.
    return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), {});
}

void WriteAll(const std::string& path, const std::vector<unsigned char>& bytes)
{
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

void PutBigEndian(std::vector<unsigned char>& out, uint32_t value)
{
    // Most significant byte first, as PNG stores chunk lengths and CRCs.
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<unsigned char>(value >> shift));
}

uint32_t Crc32(const unsigned char* data, size_t size)
{
    // The CRC-32 that PNG chunks carry, computed bit by bit; 0u - (crc & 1u) is all ones when the
    // low bit is set, so the polynomial is applied without a branch.
    uint32_t crc = 0xFFFFFFFFu;
    for (size_t i = 0; i < size; ++i) {
        crc ^= data[i];
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return crc ^ 0xFFFFFFFFu;
}

void PutChunk(std::vector<unsigned char>& out, const char* type, const std::vector<unsigned char>& data)
{
    PutBigEndian(out, static_cast<uint32_t>(data.size()));
    // The CRC covers the type and the data but not the length, so they are gathered in one buffer
    // first.
    std::vector<unsigned char> body(type, type + 4);
    body.insert(body.end(), data.begin(), data.end());
    out.insert(out.end(), body.begin(), body.end());
    PutBigEndian(out, Crc32(body.data(), body.size()));
}

} // namespace

void CutJpegScan(const std::string& path)
{
    std::vector<unsigned char> bytes = ReadAll(path);
    // The last 0xFF 0xDA marker (start of scan) is kept; a file without one, or with it at offset
    // 0, is left as it is.
    size_t scan = 0;
    for (size_t i = 0; i + 1 < bytes.size(); ++i)
        if (bytes[i] == 0xFF && bytes[i + 1] == 0xDA)
            scan = i;
    if (scan == 0)
        return;
    // Half of the bytes from the scan onwards are dropped, so the headers stay whole while the
    // compressed data ends early: a scan at 600 in a 10 000-byte file keeps 600 + 4700 = 5300
    // bytes.
    bytes.resize(scan + (bytes.size() - scan) / 2);
    WriteAll(path, bytes);
}

void SpoilTiffStrip(const std::string& path)
{
    std::vector<unsigned char> bytes = ReadAll(path);
    if (bytes.size() < 8)
        return;
    // FreeImage writes the strips first and the directory after them (little-endian offset).
    const size_t directory = bytes[4] | bytes[5] << 8 | bytes[6] << 16 | static_cast<size_t>(bytes[7]) << 24;
    // Forty bytes a third of the way into the strip data become 0xFF: a directory at 3008 gives
    // bytes 1008 to 1047. Clamping to the file size keeps an offset past the end from moving the
    // damage beyond the data.
    const size_t middle = 8 + (std::min(directory, bytes.size()) - 8) / 3;
    for (size_t i = middle; i < std::min(middle + 40, bytes.size()); ++i)
        bytes[i] = 0xFF;
    WriteAll(path, bytes);
}

void WritePngHeaderOnly(const std::string& path, unsigned width, unsigned height)
{
    std::vector<unsigned char> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<unsigned char> header;
    PutBigEndian(header, width);
    PutBigEndian(header, height);
    header.insert(header.end(), {8, 2, 0, 0, 0}); // 8 bits, RGB, deflate, no filter, no interlace
    PutChunk(png, "IHDR", header);
    // The header promises width by height RGB rows, but the image data holds none, so a reader
    // runs out of pixels.
    PutChunk(png, "IDAT", {0x78, 0x9C, 0x03, 0x00, 0x00, 0x00, 0x00, 0x01}); // an empty zlib stream
    PutChunk(png, "IEND", {});
    WriteAll(path, png);
}

CFileSizeLimit::CFileSizeLimit(unsigned long maxBytes)
{
    rlimit limit{};
    if (getrlimit(RLIMIT_FSIZE, &limit) != 0)
        return;
    m_nOldLimit = limit.rlim_cur;
    // With SIGXFSZ ignored, a write past the limit fails with an error instead of ending the
    // process; the old handler is kept for the destructor.
    m_pOldHandler = std::signal(SIGXFSZ, SIG_IGN);
    const rlimit small{maxBytes, limit.rlim_max};
    m_bActive = setrlimit(RLIMIT_FSIZE, &small) == 0;
}

CFileSizeLimit::~CFileSizeLimit()
{
    rlimit limit{};
    if (m_bActive && getrlimit(RLIMIT_FSIZE, &limit) == 0) {
        limit.rlim_cur = m_nOldLimit;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    // SIG_ERR means the old handler could not be read, so the default action is set instead.
    std::signal(SIGXFSZ, m_pOldHandler == SIG_ERR ? SIG_DFL : m_pOldHandler);
}

std::string FileContent(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

void WriteFileContent(const std::string& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

void SetTextTag(FIBITMAP* b, FREE_IMAGE_MDMODEL model, const char* key, const char* text, unsigned id)
{
    FITAG* tag = FreeImage_CreateTag();
    // Count and length include the terminating null.
    const auto length = static_cast<DWORD>(std::strlen(text) + 1);
    FreeImage_SetTagKey(tag, key);
    FreeImage_SetTagID(tag, static_cast<WORD>(id));
    FreeImage_SetTagType(tag, FIDT_ASCII);
    FreeImage_SetTagCount(tag, length);
    FreeImage_SetTagLength(tag, length);
    FreeImage_SetTagValue(tag, text);
    FreeImage_SetMetadata(model, b, key, tag);
    FreeImage_DeleteTag(tag);
}

std::string PsdWithRawThumbnail(int width, int height)
{
    // Rows of 24 bits padded to four bytes: width 5 gives (120 + 31) / 32 * 4 = 16. Negative sizes
    // are stored as given, while the derived sizes use their magnitudes.
    const uint64_t rowBytes = (static_cast<uint64_t>(std::abs(width)) * 24 + 31) / 32 * 4;
    const std::string thumbnail = BigEndian(0, 4) + BigEndian(static_cast<uint32_t>(width), 4) +
                                  BigEndian(static_cast<uint32_t>(height), 4) + BigEndian(rowBytes, 4) +
                                  BigEndian(rowBytes * static_cast<uint64_t>(std::abs(height)), 4) + BigEndian(100, 4) +
                                  BigEndian(24, 2) + BigEndian(1, 2) + std::string(100, '\x11');
    // The resource's declared sizes follow the given width and height, yet exactly 100 bytes of
    // pixel data follow the header.
    const std::string resource =
        "8BIM" + BigEndian(1036, 2) + std::string(2, '\0') + BigEndian(thumbnail.size(), 4) + thumbnail;
    // Version 1, six reserved bytes, 3 channels, 4 by 4 pixels, 8 bits, mode 3, no colour mode
    // data, the thumbnail resource, no layer information, compression 0 and 48 raw bytes, which
    // are 3 channels of 16 pixels.
    return "8BPS" + BigEndian(1, 2) + std::string(6, '\0') + BigEndian(3, 2) + BigEndian(4, 4) + BigEndian(4, 4) +
           BigEndian(8, 2) + BigEndian(3, 2) + BigEndian(0, 4) + BigEndian(resource.size(), 4) + resource +
           BigEndian(0, 4) + BigEndian(0, 2) + std::string(48, '\x80');
}

std::string EndlessIff()
{
    // Width, height, position, 8 planes, no mask, compression 1, padding, transparent colour,
    // aspect, page size.
    const std::string header = BigEndian(16, 2) + BigEndian(16, 2) + std::string(4, '\0') + '\x08' + '\0' + '\x01' +
                               std::string(3, '\0') + '\x01' + '\x01' + BigEndian(16, 2) + BigEndian(16, 2);
    // Two 0x80 headers, which ByteRun1 treats as no-ops, so the body yields no pixels for its
    // rows.
    const std::string body = "\x80\x80";
    const std::string form =
        "PBM BMHD" + BigEndian(header.size(), 4) + header + "BODY" + BigEndian(body.size(), 4) + body;
    // The FORM size covers the form type and its chunks, not the FORM id and the size field.
    return "FORM" + BigEndian(form.size(), 4) + form;
}

// Only the low n bytes are kept, highest first: BigEndian(1036, 2) gives 0x04 0x0C.
std::string BigEndian(uint64_t v, int n)
{
    std::string s;
    for (int i = n - 1; i >= 0; --i)
        s.push_back(static_cast<char>(v >> (8 * i)));
    return s;
}

std::string LittleEndian(uint64_t v, int n)
{
    std::string s;
    for (int i = 0; i < n; ++i)
        s.push_back(static_cast<char>(v >> (8 * i)));
    return s;
}

BitmapPtr CloneBitmap(FIBITMAP* b)
{
    return BitmapPtr(b ? FreeImage_Clone(b) : nullptr);
}

void MarkCmyk(FIBITMAP* b)
{
    // The profile flag that makes FreeImage treat 32-bit pixels as CMYK.
    FreeImage_GetICCProfile(b)->flags |= FIICC_COLOR_IS_CMYK;
}

std::vector<uint8_t> ImageBytes(FIBITMAP* b)
{
    std::vector<uint8_t> out;
    const unsigned lineBytes = FreeImage_GetLine(b);
    for (unsigned y = 0; y < FreeImage_GetHeight(b); ++y) {
        const uint8_t* line = FreeImage_GetScanLine(b, static_cast<int>(y));
        out.insert(out.end(), line, line + lineBytes);
    }
    return out;
}

std::string HexOf(const std::vector<uint8_t>& bytes)
{
    // Two lowercase digits per byte, high half first.
    static const char* digits = "0123456789abcdef";
    std::string s;
    s.reserve(bytes.size() * 2);
    for (uint8_t v : bytes) {
        s += digits[v >> 4];
        s += digits[v & 15];
    }
    return s;
}

BitmapPtr ScanLineArea(FIBITMAP* b, int width, int height)
{
    const int bpp = static_cast<int>(FreeImage_GetBPP(b));
    BitmapPtr area(FreeImage_Allocate(width, height, bpp));
    if (!area)
        return area;
    // Palettes and resolution are carried over so that the area compares equal with an image
    // loaded from the same data.
    if (bpp <= 8)
        std::memcpy(FreeImage_GetPalette(area.get()), FreeImage_GetPalette(b),
                    sizeof(RGBQUAD) * FreeImage_GetColorsUsed(b));
    FreeImage_SetDotsPerMeterX(area.get(), FreeImage_GetDotsPerMeterX(b));
    FreeImage_SetDotsPerMeterY(area.get(), FreeImage_GetDotsPerMeterY(b));
    if (FreeImage_GetColorType(b) == FIC_CMYK)
        MarkCmyk(area.get());
    // Whole bytes only: width 10 at 4 bits copies 5 bytes per scan line, taken from the first
    // height scan lines of b.
    const size_t bytes = static_cast<size_t>(width) * bpp / 8;
    for (int y = 0; y < height; ++y)
        std::memcpy(FreeImage_GetScanLine(area.get(), y), FreeImage_GetScanLine(b, y), bytes);
    return area;
}

namespace {

std::string ArtifactName(const std::string& what)
{
    std::string name;
    // Outside a running test the name is only the what part; the loop below turns every character
    // other than letters, digits, '.' and '-' into '_' so that the name can be a file name.
    if (const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info())
        name = std::string(test->test_suite_name()) + "." + test->name();
    if (!what.empty())
        name += "-" + what;
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '.' && c != '-')
            c = '_';
    return name;
}

// Writes b beside the other artifacts; the path written, or why nothing was.
std::string WriteArtifact(FIBITMAP* b, const std::string& name)
{
#ifdef VOXTREL_ARTIFACT_DIR
    // Written only when the build defines the folder; the returned path or reason goes into the
    // failure message.
    const std::filesystem::path folder = std::filesystem::path(VOXTREL_ARTIFACT_DIR) / "images";
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    const std::string path = (folder / (name + ".tif")).string();
    return FreeImage_Save(FIF_TIFF, b, path.c_str(), 0) ? path : "(could not write " + path + ")";
#else
    (void)b;
    (void)name;
    return "(no artifacts folder)";
#endif
}

} // namespace

void ExpectSameImage(FIBITMAP* actual, FIBITMAP* expected, const std::string& what, CCallSite where)
{
    std::ostringstream report;
    if (!actual || !expected) {
        report << "images " << (actual ? "" : "actual ") << (expected ? "" : "expected ") << "missing";
    } else {
        const unsigned w = FreeImage_GetWidth(actual), h = FreeImage_GetHeight(actual);
        const unsigned bpp = FreeImage_GetBPP(actual);
        if (w != FreeImage_GetWidth(expected) || h != FreeImage_GetHeight(expected) ||
            bpp != FreeImage_GetBPP(expected)) {
            report << "actual " << w << " x " << h << " at " << bpp << " bits, expected "
                   << FreeImage_GetWidth(expected) << " x " << FreeImage_GetHeight(expected) << " at "
                   << FreeImage_GetBPP(expected) << " bits";
        } else {
            // Sub-byte formats count bytes as pixels. With 24 bits, a difference at byte 7 is
            // reported as x 2, byte 1.
            const unsigned pixelBytes = bpp >= 8 ? bpp / 8 : 1;
            const unsigned lineBytes = FreeImage_GetLine(actual);
            // Comparing GetLine bytes per scan line leaves padding out; a non-empty report ends
            // the loop at the first difference.
            for (unsigned y = 0; y < h && report.tellp() == 0; ++y) {
                const uint8_t* a = FreeImage_GetScanLine(actual, static_cast<int>(y));
                const uint8_t* e = FreeImage_GetScanLine(expected, static_cast<int>(y));
                for (unsigned i = 0; i < lineBytes; ++i)
                    if (a[i] != e[i]) {
                        report << "first difference at x " << i / pixelBytes << ", scan line " << y << ", byte "
                               << i % pixelBytes << ": actual " << int(a[i]) << ", expected " << int(e[i]);
                        break;
                    }
            }
        }
    }
    if (report.tellp() == 0)
        return;
    // Numbered, so that several comparisons of one test keep their own pair.
    static int comparison = 0;
    const std::string name = ArtifactName(what) + "-" + std::to_string(++comparison);
    if (actual)
        report << "\n  actual:   " << WriteArtifact(actual, name + "-actual");
    if (expected)
        report << "\n  expected: " << WriteArtifact(expected, name + "-expected");
    ADD_FAILURE_AT(where.file, where.line) << (what.empty() ? std::string() : what + ": ") << report.str();
}

struct CProcessStateSnapshot::Saved
{
    // The member initialisers read the globals, so make_unique<Saved>() in the constructor is what
    // takes the snapshot.
    CVoxtrelDlg* mainDlg = g_pMainDlg;
    int anaglyphKind = g_nAnaglyphKind;
    int chromaFrontColour = g_nChromaFrontColour;
    int layerCount = g_nLayerCount;
    std::string imagePath = g_strImagePath;
    std::string depthPath = g_strDepthPath;
    std::string depthBase = g_strDepthBase;
    std::string batchImageFolder = g_strBatchImageFolder;
    std::string batchDepthFolder = g_strBatchDepthFolder;
    std::string batchFileName = g_strBatchFileName;
    FIBITMAP* depthMap = g_pDepthMap;
    FIBITMAP* sourceImage = g_pSourceImage;
    int imageColourType = g_nImageColourType;
    int imageChannels = g_nImageChannels;
    int depthChannels = g_nDepthChannels;
    int language = g_nLanguage;
};

CProcessStateSnapshot::CProcessStateSnapshot() : m_pSaved(std::make_unique<Saved>()) {}

CProcessStateSnapshot::~CProcessStateSnapshot()
{
    const Saved& s = *m_pSaved;
    // A bitmap variable that no longer holds the saved bitmap had it replaced, and whatever
    // replaced it released it (the program's rule for these variables): the saved pointer may
    // be dangling, so the variable is left empty after its bitmap is released.
    auto restoreBitmap = [](FIBITMAP*& current, FIBITMAP* saved) {
        if (current == saved)
            return;
        if (current)
            FreeImage_Unload(current);
        current = nullptr;
    };
    // Plain values are assigned back; the two bitmaps go through restoreBitmap, which may unload
    // what a test left in them.
    g_pMainDlg = s.mainDlg;
    g_nAnaglyphKind = s.anaglyphKind;
    g_nChromaFrontColour = s.chromaFrontColour;
    g_nLayerCount = s.layerCount;
    g_strImagePath = s.imagePath;
    g_strDepthPath = s.depthPath;
    g_strDepthBase = s.depthBase;
    g_strBatchImageFolder = s.batchImageFolder;
    g_strBatchDepthFolder = s.batchDepthFolder;
    g_strBatchFileName = s.batchFileName;
    restoreBitmap(g_pDepthMap, s.depthMap);
    restoreBitmap(g_pSourceImage, s.sourceImage);
    g_nImageColourType = s.imageColourType;
    g_nImageChannels = s.imageChannels;
    g_nDepthChannels = s.depthChannels;
    g_nLanguage = s.language;
}
