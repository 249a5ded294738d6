// Fuzz target: the program's reading of the decoder program's reply, which is outside input like
// a file. The input is the shared memory as a decoder left it; a reply the check accepts must make
// a bitmap (or fail to) without reading outside the memory, and the bitmap is read whole.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "decoding/DecoderReply.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    decoder_reply::ParsedReply reply;
    if (!decoder_reply::ParseDecoderReply(data, size, reply) || !reply.header.hasBitmap)
        return 0;
    for (const bool borrow : {false, true}) {
        FIBITMAP* bitmap = decoder_reply::MakeReplyBitmap(reply, borrow);
        if (!bitmap)
            continue;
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
