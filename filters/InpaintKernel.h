// The inner loops of the in-painting candidate search: masked sums of absolute differences
// over rows of bytes, 16 bytes at a time (SSE2, part of every x86-64 processor).
//
// The callers pad every row to a multiple of 16 bytes and make sure that reading up to the
// padded length stays inside their buffers; padding bytes are zero in the target row and in
// its valid mask, so they add nothing.
#pragma once
#include <emmintrin.h>

#include <cstdint>

// acc += sum over n bytes of |target - (candidate & valid)|, as two 64-bit lanes.
inline __m128i AddMaskedSadRow(__m128i acc, const uint8_t* candidate, const uint8_t* target, const uint8_t* valid,
                               int n)
{
    for (int b = 0; b < n; b += 16) {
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

// True when some byte of flags & select over n bytes is not zero.
inline bool AnySelectedFlag(const uint8_t* flags, const uint8_t* select, int n)
{
    __m128i any = _mm_setzero_si128();
    for (int b = 0; b < n; b += 16)
        any = _mm_or_si128(any, _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(flags + b)),
                                              _mm_load_si128(reinterpret_cast<const __m128i*>(select + b))));
    return _mm_movemask_epi8(_mm_cmpeq_epi8(any, _mm_setzero_si128())) != 0xFFFF;
}
