// Fuzz target: the header checks the loader makes before the image library decodes a file. The
// input is a file's bytes; every format's check must give a verdict for it without reading
// outside the bytes, and the same verdict with all the memory in the world unless the memory
// was what it refused for.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "decoding/ImageHeaders.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The size of a small machine's memory, so that the memory refusal is reached too.
    constexpr std::uint64_t kMemory = std::uint64_t{1} << 30;
    for (int format = FIF_BMP; format <= FIF_JXR; ++format) {
        CMemoryImageBytes bytes(data, size);
        const auto fif = static_cast<FREE_IMAGE_FORMAT>(format);
        const HeaderVerdict verdict = CheckImageHeader(fif, bytes, kMemory);
        const HeaderVerdict unlimited = CheckImageHeader(fif, bytes, UINT64_MAX);
        if (verdict != HeaderVerdict::TooLarge && unlimited != verdict)
            std::abort();
        if (unlimited == HeaderVerdict::TooLarge)
            std::abort();
    }
    return 0;
}
