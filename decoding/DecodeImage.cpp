// The header checks, the memory budget, the library's reader and its reports, in that order.
#include "decoding/DecodeImage.h"

#include <algorithm>
#include <string>
#include <vector>

#include <sched.h>

#include "decoding/HeaderFields.h"
#include "decoding/ImageBytesIo.h"
#include "decoding/LibraryMessages.h"

namespace {

using header_checks::kMax;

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

FIBITMAP* LoadFromStart(FREE_IMAGE_FORMAT format, CImageBytesReader& reader, int flags)
{
    reader.Rewind();
    return FreeImage_LoadFromHandle(format, CImageBytesReader::Io(), reader.Handle(), flags);
}

// Memory a reader takes beside what DecodeMemoryFor counts, whatever the picture: the camera raw
// library demosaics in tiles of 512 x 512 pixels with 26 bytes of working memory each, one tile
// on each processor it runs on (6.8 MB apiece, for the smallest file too).
std::uint64_t ReaderWorkspace(FREE_IMAGE_FORMAT format)
{
    if (format != FIF_RAW)
        return 0;
    constexpr std::uint64_t kRawTileBytes = 26ull * 512 * 512 + 4096;
    cpu_set_t processors;
    CPU_ZERO(&processors);
    const int count = sched_getaffinity(0, sizeof processors, &processors) == 0 ? CPU_COUNT(&processors) : 0;
    return kRawTileBytes * static_cast<std::uint64_t>(std::max(count, 1));
}

// The memory a decode in format may take for a picture of pictureBytes from file.
std::uint64_t ReaderMemoryFor(FREE_IMAGE_FORMAT format, std::uint64_t pictureBytes, IImageBytes& file)
{
    return header_checks::Add(DecodeMemoryFor(pictureBytes, file.Size()), ReaderWorkspace(format));
}

DecodeVerdict Refusal(IDecodeMemory* memory)
{
    return memory && memory->Refused() ? DecodeVerdict::TooLarge : DecodeVerdict::Unreadable;
}

// One attempt in one format.
DecodeResult DecodeAs(FREE_IMAGE_FORMAT format, IImageBytes& file, const DecodeRequest& request, IDecodeMemory* memory)
{
    DecodeResult result;
    result.format = format;
    // The file's own headers, before the library reads any of it: some readers follow sizes and
    // offsets past the end of a cut file or allocate the picture a few bytes claim before
    // finding the data missing.
    switch (CheckImageHeader(format, file, request.obtainableMemory)) {
    case HeaderVerdict::TooLarge:
        result.verdict = DecodeVerdict::TooLarge;
        return result;
    case HeaderVerdict::Damaged:
        result.verdict = DecodeVerdict::Damaged;
        return result;
    case HeaderVerdict::Plausible:
        break;
    }
    const std::uint64_t bound = PictureBytesBound(format, file);
    if (memory)
        memory->LimitTo(std::min(request.obtainableMemory, ReaderMemoryFor(format, bound, file)));

    // A BMP file with one of the longer info headers the library does not know is read through
    // a view of it with the info header the library knows.
    const std::unique_ptr<IImageBytes> bmpView = format == FIF_BMP ? BmpAsLibraryReadsIt(file) : nullptr;
    CImageBytesReader reader(bmpView ? *bmpView : file);
    CImageLibraryMessages reports;
    if (FreeImage_FIFSupportsNoPixels(format)) {
        // The header alone: a few bytes can declare a bitmap of many gigabytes, and the library
        // allocates (and clears) all of it before it reads a single pixel.
        const LibraryBitmap header(LoadFromStart(format, reader, request.flags | FIF_LOAD_NOPIXELS));
        if (header) {
            const std::uint64_t pixelBytes = BitmapPixelBytes(
                FreeImage_GetWidth(header.get()), FreeImage_GetHeight(header.get()), FreeImage_GetBPP(header.get()));
            if (pixelBytes > request.obtainableMemory) {
                result.verdict = DecodeVerdict::TooLarge;
                return result;
            }
            // Data that cannot fill the picture: the reader would allocate all of it only to
            // find the data ending early.
            if (pixelBytes > bound) {
                result.verdict = DecodeVerdict::Damaged;
                return result;
            }
            if (memory)
                memory->LimitTo(ReaderMemoryFor(format, pixelBytes, file));
        } else if (memory && memory->Refused()) {
            result.verdict = DecodeVerdict::TooLarge;
            return result;
        }
        reports.Clear();
    }
    LibraryBitmap bitmap(LoadFromStart(format, reader, request.flags));
    if (!bitmap) {
        result.verdict = Refusal(memory);
        return result;
    }
    // A picture larger than the file can hold was made up by the reader (from a header read
    // otherwise than the check reads it).
    if (BitmapPixelBytes(FreeImage_GetWidth(bitmap.get()), FreeImage_GetHeight(bitmap.get()),
                         FreeImage_GetBPP(bitmap.get())) > bound) {
        result.verdict = DecodeVerdict::Damaged;
        return result;
    }
    // The readers fill what they could not read (grey for a cut JPEG, black for a TIFF strip)
    // and say so only in their messages.
    if (ReportsDamage(reports.Messages())) {
        result.verdict = DecodeVerdict::Damaged;
        return result;
    }
    result.verdict = DecodeVerdict::Ok;
    result.bitmap = std::move(bitmap);
    return result;
}

} // namespace

std::uint64_t DecodeMemoryFor(std::uint64_t pictureBytes, std::uint64_t fileBytes)
{
    // The largest seen: 4.2 MB of the GIF reader's for any file, 1 MB of the JPEG 2000 and raw
    // decoders' (beside the raw library's tiles, ReaderWorkspace); a TIFF file's 3 MB description took 9.8 MB.
    constexpr std::uint64_t kTables = 8ull << 20;
    constexpr std::uint64_t kPictures = 6;
    constexpr std::uint64_t kFileCopies = 6;
    if (pictureBytes > (kMax - kTables) / (2 * kPictures) || fileBytes > (kMax - kTables) / (2 * kFileCopies))
        return kMax;
    return pictureBytes * kPictures + fileBytes * kFileCopies + kTables;
}

std::uint64_t DecodeBudget(IImageBytes& file, const DecodeRequest& request)
{
    std::uint64_t bound = PictureBytesBound(request.named, file);
    std::uint64_t workspace = ReaderWorkspace(request.named);
    const FREE_IMAGE_FORMAT content = PromisedFormatOfContent(file);
    if (content != FIF_UNKNOWN && content != request.named) {
        bound = std::max(bound, PictureBytesBound(content, file));
        workspace = std::max(workspace, ReaderWorkspace(content));
    }
    return std::min(request.obtainableMemory, header_checks::Add(DecodeMemoryFor(bound, file.Size()), workspace));
}

DecodeResult DecodeImageFile(IImageBytes& file, const DecodeRequest& request, IDecodeMemory* memory)
{
    if (request.named == FIF_UNKNOWN || !FreeImage_FIFSupportsReading(request.named))
        return {};
    DecodeResult result = DecodeAs(request.named, file, request, memory);
    // A refusal of the named format's own reading stands: it is that format.
    if (result.verdict != DecodeVerdict::Unreadable)
        return result;
    // Result files are TIFF whatever their name says, and files are misnamed: the format of the
    // content is tried next, when it is one of the formats the program opens.
    const FREE_IMAGE_FORMAT content = PromisedFormatOfContent(file);
    if (content == FIF_UNKNOWN || content == request.named)
        return result;
    return DecodeAs(content, file, request, memory);
}
