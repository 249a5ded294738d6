// Opening image files safely: header first, memory check, the decoder's own reports, and the
// depth-map layouts the engine reads.
#include "common/ImageFiles.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <mutex>

#include "common/Bitmap.h"
#include "common/Progress.h"
#include "common/Texts.h"
#include "platform/InputFile.h"
#include "platform/Memory.h"

namespace {

thread_local CImageLibraryMessages* t_pCollector = nullptr;

// Warnings the JPEG decoder gives about a file whose picture is complete: bytes of padding
// between segments, an unknown JFIF version, an unknown Adobe transform code, a scan header
// that a baseline decoder reads anyway. Every other report means the decoder had to make up
// pixels.
constexpr const char* kHarmlessReports[] = {
    "extraneous bytes before marker",
    "unknown JFIF revision",
    "Unknown Adobe color transform",
    "Invalid SOS parameters for sequential JPEG",
};

bool ReportsDamage(const std::vector<std::string>& messages)
{
    for (const std::string& message : messages) {
        bool harmless = false;
        for (const char* text : kHarmlessReports)
            harmless = harmless || message.find(text) != std::string::npos;
        if (!harmless)
            return true;
    }
    return false;
}

// A PNG's pixels are one deflate stream, and deflate expands its input at most 1032 times; the
// library may widen samples up to four times (2-bit grey to 8 bits). A header that asks for more
// than that from the file's size cannot be filled by the file: the decoder would allocate and
// clear the whole bitmap only to find the data ending early.
constexpr unsigned long long kPngMostBytesPerFileByte = 8192;

bool CannotHoldItsPixels(FREE_IMAGE_FORMAT format, std::FILE* file, unsigned long long pixelBytes)
{
    if (format != FIF_PNG)
        return false;
    const long long fileBytes = InputFileSize(file);
    if (fileBytes < 0 || static_cast<unsigned long long>(fileBytes) >
                             std::numeric_limits<unsigned long long>::max() / kPngMostBytesPerFileByte)
        return false;
    return pixelBytes > static_cast<unsigned long long>(fileBytes) * kPngMostBytesPerFileByte;
}

// The image library reads an open file through these, from wherever the stream stands.
unsigned ReadFile(void* buffer, unsigned size, unsigned count, fi_handle handle)
{
    return static_cast<unsigned>(std::fread(buffer, size, count, static_cast<std::FILE*>(handle)));
}

unsigned WriteNothing(void*, unsigned, unsigned, fi_handle)
{
    return 0;
}

int SeekFile(fi_handle handle, long offset, int origin)
{
    return std::fseek(static_cast<std::FILE*>(handle), offset, origin);
}

long TellFile(fi_handle handle)
{
    return std::ftell(static_cast<std::FILE*>(handle));
}

FreeImageIO g_fileIo = {ReadFile, WriteNothing, SeekFile, TellFile};

// The bytes of an open file, for the header checks.
class CFileBytes : public IImageBytes
{
public:
    explicit CFileBytes(std::FILE* file)
        : m_pFile(file), m_nSize(static_cast<std::uint64_t>(std::max(0LL, InputFileSize(file))))
    {
    }
    std::uint64_t Size() const override { return m_nSize; }
    bool Read(std::uint64_t offset, void* out, size_t n) override
    {
        if (offset > m_nSize || n > m_nSize - offset ||
            offset > static_cast<std::uint64_t>(std::numeric_limits<long>::max()) ||
            std::fseek(m_pFile, static_cast<long>(offset), SEEK_SET) != 0)
            return false;
        return std::fread(out, 1, n, m_pFile) == n;
    }

private:
    std::FILE* m_pFile;
    std::uint64_t m_nSize;
};

FIBITMAP* LoadFromStart(FREE_IMAGE_FORMAT format, std::FILE* file, int flags)
{
    std::rewind(file);
    return FreeImage_LoadFromHandle(format, &g_fileIo, file, flags);
}

FREE_IMAGE_FORMAT ContentFormat(std::FILE* file)
{
    std::rewind(file);
    return FreeImage_GetFileTypeFromHandle(&g_fileIo, file, 0);
}

// One attempt in one format.
FIBITMAP* LoadChecked(FREE_IMAGE_FORMAT format, std::FILE* file, int flags, LoadResult& result)
{
    // The file's own headers, before the library reads any of it: some readers follow sizes and
    // offsets past the end of a cut file (reading memory they never filled) or allocate the
    // picture a few bytes claim before finding the data missing.
    CFileBytes bytes(file);
    switch (CheckImageHeader(format, bytes, GetObtainableMemory())) {
    case HeaderVerdict::TooLarge:
        result = LOAD_TOO_LARGE;
        return nullptr;
    case HeaderVerdict::Damaged:
        result = LOAD_DAMAGED;
        return nullptr;
    case HeaderVerdict::Plausible:
        break;
    }
    CImageLibraryMessages reports;
    if (FreeImage_FIFSupportsNoPixels(format)) {
        // The header alone: a few bytes can declare a bitmap of many gigabytes, and the library
        // allocates (and clears) all of it before it reads a single pixel.
        const BitmapPtr header(LoadFromStart(format, file, flags | FIF_LOAD_NOPIXELS));
        if (header) {
            const unsigned long long pixelBytes = BitmapPixelBytes(
                FreeImage_GetWidth(header.get()), FreeImage_GetHeight(header.get()), FreeImage_GetBPP(header.get()));
            if (pixelBytes > GetObtainableMemory()) {
                result = LOAD_TOO_LARGE;
                return nullptr;
            }
            if (CannotHoldItsPixels(format, file, pixelBytes)) {
                result = LOAD_DAMAGED;
                return nullptr;
            }
        }
        reports.Clear();
    }
    BitmapPtr bitmap(LoadFromStart(format, file, flags));
    if (!bitmap) {
        result = LOAD_UNREADABLE;
        return nullptr;
    }
    // The decoders fill what they could not read (grey for a cut JPEG, black for a TIFF strip)
    // and say so only in their messages.
    if (ReportsDamage(reports.Messages())) {
        result = LOAD_DAMAGED;
        return nullptr;
    }
    result = LOAD_OK;
    return bitmap.release();
}

// 0 for the darker and 255 for the brighter of the two palette colours of a 1-bit bitmap; two
// equally bright colours are 255 when they are light and 0 when they are dark.
void TwoLevels(FIBITMAP* bitmap, uint8_t levels[2])
{
    const RGBQUAD* palette = FreeImage_GetPalette(bitmap);
    int brightness[2] = {0, 255};
    if (palette) {
        for (int i = 0; i < 2; ++i)
            brightness[i] = palette[i].rgbRed + palette[i].rgbGreen + palette[i].rgbBlue;
    }
    for (int i = 0; i < 2; ++i) {
        const int other = brightness[1 - i];
        const bool bright = brightness[i] == other ? brightness[i] >= 3 * 128 : brightness[i] > other;
        levels[i] = bright ? 255 : 0;
    }
}

} // namespace

void CollectImageLibraryMessage(FREE_IMAGE_FORMAT, const char* message)
{
    if (t_pCollector)
        t_pCollector->m_aMessages.emplace_back(message ? message : "");
}

CImageLibraryMessages::CImageLibraryMessages() : m_pOuter(t_pCollector)
{
    static std::once_flag installed;
    std::call_once(installed, [] { FreeImage_SetOutputMessage(CollectImageLibraryMessage); });
    t_pCollector = this;
}

CImageLibraryMessages::~CImageLibraryMessages()
{
    t_pCollector = m_pOuter;
}

FIBITMAP* LoadByName(const std::string& path, int flags, LoadResult* result)
{
    LoadResult ignored = LOAD_OK;
    LoadResult& outcome = result ? *result : ignored;
    outcome = LOAD_UNREADABLE;
    const FREE_IMAGE_FORMAT named = FreeImage_GetFIFFromFilename(path.c_str());
    if (named == FIF_UNKNOWN)
        return nullptr;
    // Opened once: what is checked is what is decoded.
    const InputFilePtr file = OpenInputFile(path);
    if (!file)
        return nullptr;
    if (FIBITMAP* bitmap = LoadChecked(named, file.get(), flags, outcome))
        return bitmap;
    // A refusal of the named format's own reading stands: it is that format.
    if (outcome != LOAD_UNREADABLE)
        return nullptr;
    const FREE_IMAGE_FORMAT actual = ContentFormat(file.get());
    if (actual == FIF_UNKNOWN || actual == named)
        return nullptr;
    return LoadChecked(actual, file.get(), flags, outcome);
}

FREE_IMAGE_FORMAT ImageFileType(const std::string& path)
{
    const InputFilePtr file = OpenInputFile(path);
    return file ? ContentFormat(file.get()) : FIF_UNKNOWN;
}

FIBITMAP* MakeReadableDepthMap(FIBITMAP* depthMap, LoadResult* result)
{
    LoadResult ignored = LOAD_OK;
    LoadResult& outcome = result ? *result : ignored;
    BitmapPtr loaded(depthMap);
    if (!loaded) {
        outcome = LOAD_UNREADABLE;
        return nullptr;
    }
    const FREE_IMAGE_TYPE type = FreeImage_GetImageType(depthMap);
    const unsigned bpp = FreeImage_GetBPP(depthMap);
    outcome = LOAD_OK;
    if (type == FIT_BITMAP && (bpp == 8 || bpp == 24 || bpp == 32))
        return loaded.release();

    const bool grey16 = type == FIT_UINT16;
    const bool oneBit = type == FIT_BITMAP && bpp == 1;
    if (!grey16 && !oneBit) {
        outcome = LOAD_UNSUPPORTED_DEPTH;
        return nullptr;
    }
    const unsigned w = FreeImage_GetWidth(depthMap);
    const unsigned h = FreeImage_GetHeight(depthMap);
    // FreeImage gives a new 8-bit bitmap a grey ramp palette: index = grey level.
    BitmapPtr grey(FreeImage_Allocate(static_cast<int>(w), static_cast<int>(h), 8));
    if (!grey) {
        outcome = LOAD_TOO_LARGE;
        return nullptr;
    }
    uint8_t levels[2] = {0, 255};
    if (oneBit)
        TwoLevels(depthMap, levels);
    for (unsigned y = 0; y < h; ++y) {
        const uint8_t* source = FreeImage_GetScanLine(depthMap, static_cast<int>(y));
        uint8_t* target = FreeImage_GetScanLine(grey.get(), static_cast<int>(y));
        if (grey16) {
            for (unsigned x = 0; x < w; ++x) {
                uint16_t value = 0;
                std::memcpy(&value, source + 2 * x, sizeof value);
                target[x] = static_cast<uint8_t>(value >> 8);
            }
        } else {
            for (unsigned x = 0; x < w; ++x)
                target[x] = levels[(source[x >> 3] >> (7 - (x & 7))) & 1];
        }
    }
    FreeImage_SetDotsPerMeterX(grey.get(), FreeImage_GetDotsPerMeterX(depthMap));
    FreeImage_SetDotsPerMeterY(grey.get(), FreeImage_GetDotsPerMeterY(depthMap));
    return grey.release();
}

FIBITMAP* LoadDepthMapFile(const std::string& path, LoadResult* result)
{
    LoadResult ignored = LOAD_OK;
    LoadResult& outcome = result ? *result : ignored;
    FIBITMAP* loaded = LoadByName(path, 0, &outcome);
    if (!loaded)
        return nullptr;
    return MakeReadableDepthMap(loaded, &outcome);
}

bool ShowLoadRefusal(LoadResult result, const std::string& path)
{
    CProgressReport report;
    return ShowLoadRefusal(result, path, report);
}

void ShowLoadFailure(LoadResult result, const std::string& path, int unreadableId)
{
    CProgressReport report;
    ShowLoadFailure(result, path, unreadableId, report);
}

bool ShowLoadRefusal(LoadResult result, const std::string& path, CProgressReport& report)
{
    switch (result) {
    case LOAD_TOO_LARGE:
        report.Message(IDS_OUT_OF_MEMORY);
        return true;
    case LOAD_DAMAGED:
        report.Message(IDS_FILE_DAMAGED, path);
        return true;
    case LOAD_UNSUPPORTED_DEPTH:
        report.Message(IDS_UNSUPPORTED_DEPTH_MAP);
        return true;
    default:
        return false;
    }
}

void ShowLoadFailure(LoadResult result, const std::string& path, int unreadableId, CProgressReport& report)
{
    if (!ShowLoadRefusal(result, path, report))
        report.Message(unreadableId);
}
