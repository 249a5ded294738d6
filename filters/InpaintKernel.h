// The inner loops of the in-painting, the only place where it uses vector instructions or
// cache hints: masked sums of absolute differences over rows of bytes, the "not known" flags of
// mask rows, the gap counts and front test of the fill front, and the first and last gap of a
// mask row.
//
// Every function has one portable body and, where the compiler offers SSE2 (part of every
// x86-64 processor), a body that does sixteen bytes at a time; both give the same results.
// PrefetchForRead is a hint only and does nothing where the compiler has no prefetch built-in.
// Defining VOXTREL_PORTABLE_KERNEL selects the portable bodies and leaves out the hints
// everywhere (a test builds the in-painting so).
#pragma once
#include <bit>
#include <cstdint>
#include <cstdlib>

#if defined(__SSE2__) && !defined(VOXTREL_PORTABLE_KERNEL)
#define VOXTREL_INPAINT_SSE2 1
#include <emmintrin.h>
#else
#define VOXTREL_INPAINT_SSE2 0
#endif

#define VOXTREL_INPAINT_PREFETCH 0
#if !defined(VOXTREL_PORTABLE_KERNEL) && defined(__has_builtin)
#if __has_builtin(__builtin_prefetch)
#undef VOXTREL_INPAINT_PREFETCH
#define VOXTREL_INPAINT_PREFETCH 1
#endif
#endif

// The vector and the portable bodies are different functions to the linker, so that a
// program may hold both.
#if VOXTREL_INPAINT_SSE2
#define VOXTREL_INPAINT_KERNEL_NAMESPACE inpaint_kernel_sse2
#else
#define VOXTREL_INPAINT_KERNEL_NAMESPACE inpaint_kernel_portable
#endif

namespace inpaint_kernel {
inline namespace VOXTREL_INPAINT_KERNEL_NAMESPACE {

// Asks for the cache line at p ahead of its use.
inline void PrefetchForRead(const void* p)
{
#if VOXTREL_INPAINT_PREFETCH
    __builtin_prefetch(p);
#else
    (void)p;
#endif
}

// A running sum of absolute differences.
#if VOXTREL_INPAINT_SSE2
struct SadSum
{
    __m128i lanes = _mm_setzero_si128(); // two 64-bit partial sums
};

inline int64_t Total(SadSum sum)
{
    return _mm_cvtsi128_si64(sum.lanes) + _mm_cvtsi128_si64(_mm_unpackhi_epi64(sum.lanes, sum.lanes));
}
#else
struct SadSum
{
    int64_t total = 0;
};

inline int64_t Total(SadSum sum)
{
    return sum.total;
}
#endif

// sum += sum over Blocks x 16 bytes of |target - (candidate & valid)|.
//
// The callers pad every row to a multiple of 16 bytes and make sure that reading up to the
// padded length stays inside their buffers; padding bytes are zero in the target row and in
// its valid mask, so they add nothing. target and valid are 16-byte aligned.
template <int Blocks>
inline SadSum AddMaskedSadRow(SadSum sum, const uint8_t* candidate, const uint8_t* target, const uint8_t* valid)
{
#if VOXTREL_INPAINT_SSE2
    for (int b = 0; b < Blocks * 16; b += 16) {
        const __m128i c = _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(candidate + b)),
                                        _mm_load_si128(reinterpret_cast<const __m128i*>(valid + b)));
        const __m128i t = _mm_load_si128(reinterpret_cast<const __m128i*>(target + b));
        sum.lanes = _mm_add_epi64(sum.lanes, _mm_sad_epu8(c, t));
    }
#else
    int total = 0;
    for (int b = 0; b < Blocks * 16; ++b)
        total += std::abs(static_cast<int>(target[b]) - static_cast<int>(candidate[b] & valid[b]));
    sum.total += total;
#endif
    return sum;
}

// Bit i set where row[i] != value, for i = 0 to 15.
inline unsigned DifferBits16(const uint8_t* row, uint8_t value)
{
#if VOXTREL_INPAINT_SSE2
    const __m128i m = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row));
    return ~static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(m, _mm_set1_epi8(static_cast<char>(value))))) &
           0xFFFFu;
#else
    unsigned bits = 0;
    for (int i = 0; i < 16; ++i)
        bits |= (row[i] != value ? 1u : 0u) << i;
    return bits;
#endif
}

// counts[u - first] = how many of above[u], row[u], below[u] equal gap, for u = first to last.
inline void SumGapColumns(const uint8_t* above, const uint8_t* row, const uint8_t* below, int first, int last,
                          uint8_t gap, uint8_t* counts)
{
    int u = first;
#if VOXTREL_INPAINT_SSE2
    const __m128i gaps = _mm_set1_epi8(static_cast<char>(gap));
    for (; u + 15 <= last; u += 16) {
        auto isGap = [&](const uint8_t* line) {
            return _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(line + u)), gaps);
        };
        // Each compare gives -1 for a gap; the negated sum is the count.
        const __m128i sum = _mm_add_epi8(_mm_add_epi8(isGap(above), isGap(row)), isGap(below));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(counts + (u - first)), _mm_sub_epi8(_mm_setzero_si128(), sum));
    }
#endif
    for (; u <= last; ++u)
        counts[u - first] = static_cast<uint8_t>((above[u] == gap) + (row[u] == gap) + (below[u] == gap));
}

// Bit i set where column i of the sixteen is a front candidate: maskRow[i] above
// knownThreshold and sums[i - 1] + sums[i] + sums[i + 1] from 1 to 6.
inline unsigned FrontBits16(const uint8_t* sums, const uint8_t* maskRow, uint8_t knownThreshold)
{
#if VOXTREL_INPAINT_SSE2
    const __m128i gaps = _mm_add_epi8(_mm_add_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(sums - 1)),
                                                   _mm_loadu_si128(reinterpret_cast<const __m128i*>(sums))),
                                      _mm_loadu_si128(reinterpret_cast<const __m128i*>(sums + 1)));
    const __m128i m = _mm_loadu_si128(reinterpret_cast<const __m128i*>(maskRow));
    const __m128i floor = _mm_set1_epi8(static_cast<char>(knownThreshold + 1));
    const __m128i known = _mm_cmpeq_epi8(_mm_max_epu8(m, floor), m);
    const __m128i front = _mm_and_si128(
        known, _mm_and_si128(_mm_cmpgt_epi8(gaps, _mm_setzero_si128()), _mm_cmplt_epi8(gaps, _mm_set1_epi8(7))));
    return static_cast<unsigned>(_mm_movemask_epi8(front));
#else
    unsigned bits = 0;
    for (int i = 0; i < 16; ++i) {
        const int gaps = sums[i - 1] + sums[i] + sums[i + 1];
        if (maskRow[i] > knownThreshold && gaps >= 1 && gaps <= 6)
            bits |= 1u << i;
    }
    return bits;
#endif
}

// The first and the last column from..to of a mask row that equals gap, or -1.
inline int FirstEqual(const uint8_t* row, int from, int to, uint8_t gap)
{
    int u = from;
#if VOXTREL_INPAINT_SSE2
    const __m128i gaps = _mm_set1_epi8(static_cast<char>(gap));
    for (; u + 15 <= to; u += 16) {
        const unsigned bits = static_cast<unsigned>(
            _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(row + u)), gaps)));
        if (bits != 0)
            return u + std::countr_zero(bits);
    }
#endif
    for (; u <= to; ++u)
        if (row[u] == gap)
            return u;
    return -1;
}

inline int LastEqual(const uint8_t* row, int from, int to, uint8_t gap)
{
    int u = to;
#if VOXTREL_INPAINT_SSE2
    const __m128i gaps = _mm_set1_epi8(static_cast<char>(gap));
    for (; u - 15 >= from; u -= 16) {
        const unsigned bits = static_cast<unsigned>(
            _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(row + u - 15)), gaps)));
        if (bits != 0)
            return u - 15 + 31 - std::countl_zero(bits);
    }
#endif
    for (; u >= from; --u)
        if (row[u] == gap)
            return u;
    return -1;
}

} // namespace VOXTREL_INPAINT_KERNEL_NAMESPACE
} // namespace inpaint_kernel
