// Fuzz target: the program's reading of the decoder program's reply, which is outside input like
// a file. The input is the load's flags (4 bytes) and then the shared memory as a decoder left it;
// a reply the check accepts must make a bitmap (or fail to) without reading outside the memory,
// with pixels unless only the header was asked for, and the bitmap is read whole.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "decoding/DecoderReply.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    int flags = 0;
    if (size < sizeof flags)
        return 0;
    std::memcpy(&flags, data, sizeof flags);
    // The memory on its own, aligned as the program maps it.
    const std::vector<std::uint8_t> memory(data + sizeof flags, data + size);
    decoder_reply::ParsedReply reply;
    if (!decoder_reply::ParseDecoderReply(memory.data(), memory.size(), flags, reply) || !reply.header.hasBitmap)
        return 0;
    for (const bool borrow : {false, true}) {
        FIBITMAP* bitmap = decoder_reply::MakeReplyBitmap(reply, borrow);
        if (!bitmap)
            continue;
        // A load that needs the pixels never gets a bitmap without them, nor a thumbnail without.
        if (!(flags & FIF_LOAD_NOPIXELS) && !FreeImage_HasPixels(bitmap))
            std::abort();
        if (FIBITMAP* thumbnail = FreeImage_GetThumbnail(bitmap); thumbnail && !FreeImage_HasPixels(thumbnail))
            std::abort();
        if (FreeImage_HasPixels(bitmap)) {
            // Every byte of every line, and the palette.
            unsigned sum = 0;
            const unsigned line = FreeImage_GetLine(bitmap);
            for (unsigned y = 0; y < FreeImage_GetHeight(bitmap); ++y) {
                const BYTE* bits = FreeImage_GetScanLine(bitmap, static_cast<int>(y));
                for (unsigned x = 0; x < line; ++x)
                    sum += bits[x];
            }
            if (const RGBQUAD* palette = FreeImage_GetPalette(bitmap))
                for (unsigned i = 0; i < FreeImage_GetColorsUsed(bitmap); ++i)
                    sum += palette[i].rgbRed;
            if (sum == 0xFFFFFFFFu)
                std::abort(); // keeps the reads
        }
        FreeImage_Unload(bitmap);
    }
    return 0;
}
