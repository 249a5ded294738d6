// Opening image files: the decoder program's reply made a bitmap, the depth-map layouts the
// engine reads, and the messages of a refusal.
#include "common/ImageFiles.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

#include "common/Bitmap.h"
#include "common/Progress.h"
#include "common/Texts.h"
#include "decoding/DecodeImage.h"
#include "decoding/DecoderReply.h"
#include "decoding/ImageBytesIo.h"
#include "platform/DecoderProcess.h"
#include "platform/InputFile.h"
#include "platform/Memory.h"
#include "platform/Platform.h"

namespace {

// A bitmap of at least this many bytes of pixels keeps them where the decoder wrote them; a
// smaller one is copied out, and its reply memory goes back to the pool at once.
constexpr std::uint64_t kBorrowedPixelBytes = 1u << 20;

// Bitmaps whose pixels are in a decoder's reply memory, with that memory.
// Never destroyed: a bitmap may be released by another object's destructor while the process ends.
std::mutex g_borrowedLock;
std::unordered_map<FIBITMAP*, DecoderReplyPtr>& Borrowed()
{
    static auto* borrowed = new std::unordered_map<FIBITMAP*, DecoderReplyPtr>;
    return *borrowed;
}

LoadResult ResultOf(DecodeVerdict verdict)
{
    switch (verdict) {
    case DecodeVerdict::Ok:
        return LOAD_OK;
    case DecodeVerdict::TooLarge:
        return LOAD_TOO_LARGE;
    case DecodeVerdict::Damaged:
        return LOAD_DAMAGED;
    default:
        return LOAD_UNREADABLE;
    }
}

// A decoding process that did not end with a reply: out of memory when it said an allocation
// was refused (the library may fail on that in any way), otherwise damaged.
LoadResult ResultOfFailure(const CDecoderReplyMemory* reply)
{
    std::uint32_t refused = 0;
    if (reply && reply->Data() && reply->Size() >= sizeof(decoder_reply::ReplyHeader))
        std::memcpy(&refused, reply->Data() + offsetof(decoder_reply::ReplyHeader, memoryRefused), sizeof refused);
    return refused == 1 ? LOAD_TOO_LARGE : LOAD_DAMAGED;
}

// The bitmap of a decoder's reply to a load with flags: a reply that is out of place or does not
// answer what was asked (no pixels for a load that needs them) is a damaged file.
FIBITMAP* BitmapOfReply(DecoderReplyPtr reply, int flags, LoadResult& outcome)
{
    decoder_reply::ParsedReply parsed;
    if (!reply || !reply->Data() || !decoder_reply::ParseDecoderReply(reply->Data(), reply->Size(), flags, parsed)) {
        outcome = LOAD_DAMAGED;
        return nullptr;
    }
    outcome = ResultOf(static_cast<DecodeVerdict>(parsed.header.verdict));
    if (outcome != LOAD_OK)
        return nullptr;
    const decoder_reply::Section pixels = parsed.header.image.pixels;
    const bool borrow = parsed.header.image.hasPixels && pixels.size >= kBorrowedPixelBytes;
    FIBITMAP* bitmap = decoder_reply::MakeReplyBitmap(parsed, borrow);
    if (!bitmap) {
        outcome = LOAD_TOO_LARGE;
        return nullptr;
    }
    if (borrow) {
        reply->KeepOnly(pixels.offset, pixels.size);
        std::lock_guard<std::mutex> lock(g_borrowedLock);
        Borrowed().emplace(bitmap, std::move(reply));
    }
    return bitmap;
}

// Files whose decode ran out its time or was ended by a signal in the command that runs, with
// the answer they gave: a file that hangs the reader costs its time limit once in a command (the
// batch's look for a depth map, the thumbnail and the builder each load it), not at every use.
// Another version of the file (written since) is decoded again, and so is every file in the
// next command. Nothing is kept while no command runs.
class CFailedDecodes
{
public:
    std::optional<LoadResult> Find(const InputFileVersion& file)
    {
        std::lock_guard<std::mutex> lock(m_lock);
        if (!InCommand())
            return std::nullopt;
        const auto found =
            std::find_if(m_failed.begin(), m_failed.end(), [&](const auto& f) { return f.first == file; });
        if (found == m_failed.end())
            return std::nullopt;
        return found->second;
    }
    void Add(const InputFileVersion& file, LoadResult result)
    {
        std::lock_guard<std::mutex> lock(m_lock);
        if (InCommand())
            m_failed.emplace_back(file, result);
    }

private:
    // Whether a command runs; what an earlier one kept is forgotten.
    bool InCommand()
    {
        const unsigned command = CurrentCommand();
        if (command != m_nCommand) {
            m_failed.clear();
            m_nCommand = command;
        }
        return command != 0;
    }

    std::mutex m_lock;
    unsigned m_nCommand = 0;
    std::vector<std::pair<InputFileVersion, LoadResult>> m_failed;
};

CFailedDecodes& FailedDecodes()
{
    // Never destroyed: a load may run while the process ends.
    static auto* failed = new CFailedDecodes;
    return *failed;
}

FIBITMAP* DecodeOpenFile(std::FILE* file, FREE_IMAGE_FORMAT named, int flags, LoadResult& outcome)
{
    const std::optional<InputFileVersion> version = GetInputFileVersion(file);
    if (version) {
        if (const std::optional<LoadResult> failed = FailedDecodes().Find(*version)) {
            outcome = *failed;
            return nullptr;
        }
    }
    DecoderOutcome run = RunDecoder(fileno(file), named, flags, GetObtainableMemory());
    switch (run.end) {
    case DecoderEnd::Finished:
        return BitmapOfReply(std::move(run.reply), flags, outcome);
    case DecoderEnd::Failed:
        outcome = ResultOfFailure(run.reply.get());
        return nullptr;
    case DecoderEnd::Killed:
    case DecoderEnd::TimedOut:
        outcome = run.end == DecoderEnd::Killed ? ResultOfFailure(run.reply.get()) : LOAD_DAMAGED;
        if (version)
            FailedDecodes().Add(*version, outcome);
        return nullptr;
    case DecoderEnd::Unavailable:
        outcome = LOAD_NO_DECODER;
        return nullptr;
    case DecoderEnd::NotStarted:
        break;
    }
    outcome = LOAD_UNREADABLE;
    return nullptr;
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

void ReleaseBitmap(FIBITMAP* bitmap)
{
    if (!bitmap)
        return;
    DecoderReplyPtr memory;
    {
        std::lock_guard<std::mutex> lock(g_borrowedLock);
        if (auto found = Borrowed().find(bitmap); found != Borrowed().end()) {
            memory = std::move(found->second);
            Borrowed().erase(found);
        }
    }
    FreeImage_Unload(bitmap);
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
    return DecodeOpenFile(file.get(), named, flags, outcome);
}

FREE_IMAGE_FORMAT ImageFileType(const std::string& path)
{
    const InputFilePtr file = OpenInputFile(path);
    if (!file)
        return FIF_UNKNOWN;
    CDescriptorImageBytes bytes(fileno(file.get()));
    return PromisedFormatOfContent(bytes);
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
    case LOAD_NO_DECODER:
        report.Message(IDS_NO_DECODER, DecoderProgramPath());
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
