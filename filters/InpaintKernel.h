// The inner loops of the in-painting candidate search: masked sums of absolute differences
// over rows of bytes, 16 bytes at a time (SSE2, part of every x86-64 processor).
//
// The callers pad every row to a multiple of 16 bytes and make sure that reading up to the
// padded length stays inside their buffers; padding bytes are zero in the target row and in
// its valid mask, so they add nothing.
#pragma once
#include <emmintrin.h>

#include <cstdint>

// acc += sum over Blocks x 16 bytes of |target - (candidate & valid)|, as two 64-bit lanes.
template <int Blocks>
inline __m128i AddMaskedSadRow(__m128i acc, const uint8_t* candidate, const uint8_t* target, const uint8_t* valid)
{
    for (int b = 0; b < Blocks * 16; b += 16) {
        const __m128i c = _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(candidate + b)),
                                        _mm_load_si128(reinterpret_cast<const __m128i*>(valid + b)));
        const __m128i t = _mm_load_si128(reinterpret_cast<const __m128i*>(target + b));
        acc = _mm_add_epi64(acc, _mm_sad_epu8(c, t));
    }
    return acc;
}

inline int64_t SumLanes(__m128i acc)
{
    return _mm_cvtsi128_si64(acc) + _mm_cvtsi128_si64(_mm_unpackhi_epi64(acc, acc));
}
