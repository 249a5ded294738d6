// Fuzz target: what decoding/ reads of a file before the image library decodes it. The input is
// a file's bytes. Every format's check must give a verdict for it without reading outside the
// bytes, and the same verdict with all the memory in the world unless the memory was what it
// refused for (and Damaged, with a bound of 0, for no bytes); every format's bound must be given
// (walking the opcodes of PICT and the chunks of WebP to their end, or to the step that ends
// them); the promised format must be one of the five
// or none; and a BMP view, where one is made, must read in full and in pieces, hold the file's
// own bytes after the spliced header, and get the verdict the file gets.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "decoding/ImageHeaders.h"

namespace {

void CheckBmpView(IImageBytes& file, std::uint64_t memory)
{
    const std::unique_ptr<IImageBytes> view = BmpAsLibraryReadsIt(file);
    if (!view)
        return;
    const std::uint64_t size = view->Size();
    if (size > file.Size() || size < 14 + 40)
        std::abort();
    std::vector<std::uint8_t> whole(static_cast<size_t>(size));
    if (!view->Read(0, whole.data(), whole.size()))
        std::abort();
    // In pieces that cross the seam between the spliced header and the file's bytes.
    for (std::uint64_t at = 0; at < size; at += 5) {
        std::uint8_t piece[5] = {};
        const size_t n = static_cast<size_t>(size - at < 5 ? size - at : 5);
        if (!view->Read(at, piece, n) || std::memcmp(piece, whole.data() + at, n) != 0)
            std::abort();
    }
    std::uint8_t past = 0;
    if (view->Read(size, &past, 1))
        std::abort();
    // The bytes after the 40-byte header and its masks are the file's, from the end of its
    // own header on.
    std::uint32_t headerBytes = 0;
    if (!file.Read(14, &headerBytes, 4))
        std::abort();
    const std::uint64_t removed = file.Size() - size;
    const std::uint64_t kept = headerBytes - removed;
    if (kept != 40 && kept != 52 && kept != 56)
        std::abort();
    std::vector<std::uint8_t> tail(static_cast<size_t>(size - 14 - kept));
    if (!tail.empty() && (!file.Read(14 + headerBytes, tail.data(), tail.size()) ||
                          std::memcmp(tail.data(), whole.data() + 14 + kept, tail.size()) != 0))
        std::abort();
    if (CheckImageHeader(FIF_BMP, *view, memory) != CheckImageHeader(FIF_BMP, file, memory))
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The size of a small machine's memory, so that the memory refusal is reached too.
    constexpr std::uint64_t kMemory = std::uint64_t{1} << 30;
    CMemoryImageBytes bytes(data, size);
    for (int format = FIF_BMP; format <= FIF_JXR; ++format) {
        const auto fif = static_cast<FREE_IMAGE_FORMAT>(format);
        const HeaderVerdict verdict = CheckImageHeader(fif, bytes, kMemory);
        const HeaderVerdict unlimited = CheckImageHeader(fif, bytes, UINT64_MAX);
        if (verdict != HeaderVerdict::TooLarge && unlimited != verdict)
            std::abort();
        if (unlimited == HeaderVerdict::TooLarge)
            std::abort();
        // No bytes are no picture, and hold none.
        const std::uint64_t bound = PictureBytesBound(fif, bytes);
        if (size == 0 && (verdict != HeaderVerdict::Damaged || bound != 0))
            std::abort();
    }
    switch (PromisedFormatOfContent(bytes)) {
    case FIF_UNKNOWN:
    case FIF_BMP:
    case FIF_PNG:
    case FIF_JPEG:
    case FIF_TIFF:
    case FIF_PSD:
        break;
    default:
        std::abort();
    }
    CheckBmpView(bytes, kMemory);
    return 0;
}
