// The AVX-512 kernels of the one-view warp: the samples of a whole source row, eight columns at
// a time, and the store of a finished view row. WarpKernels.cpp holds the warp's rules and
// chooses these only after it has checked that the processor has the instructions.
#include "engine/WarpSamplerAvx512.h"

#if VOXTREL_WARP_X86
#include <immintrin.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace {

// Eight columns at a time, one column per lane of eight doubles: the shift of the column's
// depth, the sample position, its floor and fraction, the four column weights and the weighted
// sums, each by the operations of the scalar code in its order, and the sums rounded as the AVX2
// route rounds them. The products and sums go through the forms with an explicit rounding mode
// so that no compiler fuses them into multiply-adds, which round once where the scalar code
// rounds twice (and in their zero-masked forms with every lane set: the unmasked forms start
// from an undefined vector that some compilers warn about). The column weights take 1 + f for
// |-1 - f|, f for |0 - f|, 1 - f and 2 - f for their absolute values: for f in [0, 1) these are
// the same numbers.

VOXTREL_AVX512_TARGET inline __m512d Mul8(__m512d a, __m512d b)
{
    return _mm512_maskz_mul_round_pd(0xFF, a, b, _MM_FROUND_CUR_DIRECTION);
}
VOXTREL_AVX512_TARGET inline __m512d Add8(__m512d a, __m512d b)
{
    return _mm512_maskz_add_round_pd(0xFF, a, b, _MM_FROUND_CUR_DIRECTION);
}
VOXTREL_AVX512_TARGET inline __m512d Sub8(__m512d a, __m512d b)
{
    return _mm512_maskz_sub_round_pd(0xFF, a, b, _MM_FROUND_CUR_DIRECTION);
}
VOXTREL_AVX512_TARGET inline __m512d Div8(__m512d a, __m512d b)
{
    return _mm512_maskz_div_round_pd(0xFF, a, b, _MM_FROUND_CUR_DIRECTION);
}

struct CubicCoefficients8
{
    VOXTREL_AVX512_TARGET explicit CubicCoefficients8(const WarpSamplingConstants& c)
        : a(_mm512_set1_pd(c.a)), aPlus2(_mm512_set1_pd(c.aPlus2)), aPlus3(_mm512_set1_pd(c.aPlus3)),
          a5(_mm512_set1_pd(c.a5)), a8(_mm512_set1_pd(c.a8)), a4(_mm512_set1_pd(c.a4)), one(_mm512_set1_pd(1.0))
    {
    }
    __m512d a, aPlus2, aPlus3, a5, a8, a4, one;
};

// CubicWeight's two polynomials, term by term as ColumnWeights evaluates them.
VOXTREL_AVX512_TARGET inline __m512d InnerWeight8(const CubicCoefficients8& k, __m512d t)
{
    return Add8(Sub8(Mul8(Mul8(Mul8(k.aPlus2, t), t), t), Mul8(Mul8(k.aPlus3, t), t)), k.one);
}
VOXTREL_AVX512_TARGET inline __m512d OuterWeight8(const CubicCoefficients8& k, __m512d t)
{
    return Sub8(Add8(Sub8(Mul8(Mul8(Mul8(k.a, t), t), t), Mul8(Mul8(k.a5, t), t)), Mul8(k.a8, t)), k.a4);
}

// Byte index[l] of the 64 bytes at window (byte 0 of 64-bit lane l) as a double per lane.
VOXTREL_AVX512_TARGET inline __m512d Tap8(const uint8_t* window, __m512i index)
{
    const __mmask64 lowBytes = 0x0101010101010101ULL;
    return _mm512_cvtepi64_pd(_mm512_maskz_permutexvar_epi8(lowBytes, index, _mm512_loadu_si512(window)));
}

} // namespace

template <int C>
VOXTREL_AVX512_TARGET void SampleWarpRowAvx512(const WarpSamplingConstants& constants, const uint8_t* source,
                                               const uint8_t* depths, uint8_t* oks, uint32_t* samples, uint8_t* uniform)
{
    const int w = constants.width;
    __m256i lastWholes = _mm256_setzero_si256(); // lane 7: the whole shift of column x0 - 1
    unsigned firstBlock = 1;                     // column 0 has no column before it
    const __m512d shift = _mm512_set1_pd(constants.shift);
    const __m512d by255 = _mm512_set1_pd(255.0);
    const __m512d windowShift = _mm512_set1_pd(constants.windowShift);
    const __m512d minusHalf = _mm512_set1_pd(-0.5);
    const __m512d half = _mm512_set1_pd(0.5);
    const __m512d one = _mm512_set1_pd(1.0);
    const __m512d two = _mm512_set1_pd(2.0);
    const __m512d lastColumn = _mm512_set1_pd(w - 3.0);
    const CubicCoefficients8 k(constants);
    // Byte 0 of lane l's 64-bit slot picks the first of the four source pixels from a 64-byte
    // window that starts C bytes before column x0 - 1: (l + 1) * C when the sample's floor is
    // the column itself, l * C when it is the column before.
    const __m512i firstPixel = _mm512_set_epi64(8 * C, 7 * C, 6 * C, 5 * C, 4 * C, 3 * C, 2 * C, C);
    const __m512i pixelBytes = _mm512_set1_epi64(C);
    const __m256i top = _mm256_set1_epi32(255);
    __m512d columns = _mm512_set_pd(7, 6, 5, 4, 3, 2, 1, 0);
    const __m512d step = _mm512_set1_pd(kWarpBlock);
    // A part of the row at a time in four passes over its blocks: the shifts, the sample
    // positions, the weights, the sums. Each pass is a short chain of dependent steps, so that
    // the processor has many blocks under way at once; one chain through all four would stall
    // it. Between the passes a block's values wait in blocks[]: w[1] and w[2] hold k - s and k,
    // then w[0] the fraction, until the weights take all four.
    struct BlockWeights
    {
        __m512d w[4];
        __m512i index;
    };
    constexpr int kChunkWarpBlocks = 32;
    alignas(64) BlockWeights blocks[kChunkWarpBlocks];
    __m512d lastFraction = _mm512_set1_pd(-1.0); // no fraction is negative
    __m512d lastWeights[4] = {lastFraction, lastFraction, lastFraction, lastFraction};
    for (int c0 = 0; c0 < w; c0 += kChunkWarpBlocks * kWarpBlock) {
        const int c1 = std::min(w, c0 + kChunkWarpBlocks * kWarpBlock);
        for (int x0 = c0; x0 < c1; x0 += kWarpBlock) {
            const __m256i d = _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(depths + x0)));
            // MakeShiftTables for the eight depths: s, its whole part k rounded half away from
            // zero (the truncation adjusted where the exact fraction s - trunc(s) reaches 0.5),
            // k - s.
            const __m512d s = Sub8(Div8(Mul8(_mm512_maskz_cvtepi32_pd(0xFF, d), shift), by255), windowShift);
            const __m512d truncated = _mm512_maskz_roundscale_pd(0xFF, s, _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC);
            const __m512d fraction = Sub8(s, truncated);
            const __mmask8 up = _mm512_cmp_pd_mask(fraction, half, _CMP_GE_OQ);
            const __mmask8 down = _mm512_cmp_pd_mask(fraction, minusHalf, _CMP_LE_OQ);
            const __m512d roundedUp = _mm512_mask_add_pd(truncated, up, truncated, one);
            const __m512d whole = _mm512_mask_sub_pd(roundedUp, down, roundedUp, one);
            BlockWeights& b = blocks[(x0 - c0) / kWarpBlock];
            b.w[1] = Sub8(whole, s);
            b.w[2] = whole;
        }
        for (int x0 = c0; x0 < c1; x0 += kWarpBlock, columns = _mm512_add_pd(columns, step)) {
            BlockWeights& b = blocks[(x0 - c0) / kWarpBlock];
            const __m512d whole = b.w[2];
            const __m512d pos = Add8(b.w[1], columns);
            const __m512d floorPos = _mm512_maskz_roundscale_pd(0xFF, pos, _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC);
            const __mmask8 ok =
                _mm512_cmp_pd_mask(floorPos, one, _CMP_GE_OQ) & _mm512_cmp_pd_mask(floorPos, lastColumn, _CMP_LE_OQ);
            const __mmask8 before = _mm512_cmp_pd_mask(floorPos, columns, _CMP_LT_OQ);
            b.w[0] = Sub8(pos, floorPos); // the fraction, until the next pass
            b.index = _mm512_mask_sub_epi64(firstPixel, before, firstPixel, pixelBytes);
            _mm_storel_epi64(reinterpret_cast<__m128i*>(oks + x0), _mm_maskz_set1_epi8(ok, 1));
            const __m256i wholes = _mm512_maskz_cvttpd_epi32(0xFF, whole);
            // Without branches: every column's whole shift that of the column before it.
            const unsigned same = _mm256_cmpeq_epi32_mask(wholes, _mm256_alignr_epi32(wholes, lastWholes, 7));
            uniform[x0 / kWarpBlock] = static_cast<uint8_t>(((same | firstBlock) & ok) == 0xFF);
            lastWholes = wholes;
            firstBlock = 0;
        }
        for (int i = 0; i < (c1 - c0 + kWarpBlock - 1) / kWarpBlock; ++i) {
            BlockWeights& b = blocks[i];
            const __m512d f = b.w[0];
            // Neighbouring blocks of one depth have the same fractions: their weights are kept.
            if (_mm512_cmp_pd_mask(f, lastFraction, _CMP_EQ_OQ) != 0xFF) {
                lastWeights[0] = OuterWeight8(k, Add8(one, f));
                lastWeights[1] = InnerWeight8(k, f);
                lastWeights[2] = InnerWeight8(k, Sub8(one, f));
                lastWeights[3] = OuterWeight8(k, Sub8(two, f));
                lastFraction = f;
            }
            for (int j = 0; j < 4; ++j)
                b.w[j] = lastWeights[j];
        }
        for (int x0 = c0; x0 < c1; x0 += kWarpBlock) {
            const BlockWeights& b = blocks[(x0 - c0) / kWarpBlock];
            const uint8_t* window = source + x0 * C;
            __m256i slot = _mm256_setzero_si256();
#pragma GCC unroll 4
            for (int ch = 0; ch < C; ++ch) {
                __m512d v = Mul8(b.w[0], Tap8(window + ch, b.index));
                v = Add8(v, Mul8(b.w[1], Tap8(window + C + ch, b.index)));
                v = Add8(v, Mul8(b.w[2], Tap8(window + 2 * C + ch, b.index)));
                v = Add8(v, Mul8(b.w[3], Tap8(window + 3 * C + ch, b.index)));
                const __mmask8 up = _mm512_cmp_pd_mask(v, half, _CMP_GE_OQ);
                const __m256i r = _mm256_min_epu32(_mm512_maskz_cvttpd_epu32(up, Add8(v, half)), top);
                slot = _mm256_or_si256(slot, _mm256_slli_epi32(r, 8 * ch));
            }
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(samples + x0), slot);
        }
    }
}

namespace {

// n bytes from src to dst with streaming stores where dst is aligned to whole cache lines: the
// view is written once and read much later, so its lines are neither read first nor kept.
VOXTREL_AVX512_TARGET inline void StreamBytes(uint8_t* dst, const uint8_t* src, size_t n)
{
    size_t head = (64 - (reinterpret_cast<uintptr_t>(dst) & 63)) & 63;
    head = std::min(head, n);
    std::memcpy(dst, src, head);
    size_t i = head;
    for (; i + 64 <= n; i += 64)
        _mm512_stream_si512(reinterpret_cast<__m512i*>(dst + i), _mm512_loadu_si512(src + i));
    std::memcpy(dst + i, src + i, n - i);
    _mm_sfence(); // the streamed bytes before anything the thread does next
}

} // namespace

template <int C>
VOXTREL_AVX512_TARGET void StoreWarpSlotsAvx512(const uint32_t* slots, uint8_t* line, int w, uint8_t* packed)
{
    if constexpr (C == 3) {
        const __m512i pack =
            _mm512_set_epi8(0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 62, 61, 60, 58, 57, 56, 54, 53, 52, 50, 49,
                            48, 46, 45, 44, 42, 41, 40, 38, 37, 36, 34, 33, 32, 30, 29, 28, 26, 25, 24, 22, 21, 20, 18,
                            17, 16, 14, 13, 12, 10, 9, 8, 6, 5, 4, 2, 1, 0);
        for (int x = 0; x < w; x += 16) {
            const __m512i v = _mm512_loadu_si512(slots + x);
            _mm512_storeu_si512(packed + 3 * x, _mm512_maskz_permutexvar_epi8(~0ULL, pack, v));
        }
    } else if constexpr (C == 1) {
        for (int x = 0; x < w; x += 16)
            _mm_storeu_si128(reinterpret_cast<__m128i*>(packed + x),
                             _mm512_maskz_cvtepi32_epi8(0xFFFF, _mm512_loadu_si512(slots + x)));
    } else {
        packed = reinterpret_cast<uint8_t*>(const_cast<uint32_t*>(slots));
    }
    StreamBytes(line, packed, static_cast<size_t>(w) * C);
}

template void SampleWarpRowAvx512<1>(const WarpSamplingConstants&, const uint8_t*, const uint8_t*, uint8_t*, uint32_t*,
                                     uint8_t*);
template void SampleWarpRowAvx512<3>(const WarpSamplingConstants&, const uint8_t*, const uint8_t*, uint8_t*, uint32_t*,
                                     uint8_t*);
template void SampleWarpRowAvx512<4>(const WarpSamplingConstants&, const uint8_t*, const uint8_t*, uint8_t*, uint32_t*,
                                     uint8_t*);
template void StoreWarpSlotsAvx512<1>(const uint32_t*, uint8_t*, int, uint8_t*);
template void StoreWarpSlotsAvx512<3>(const uint32_t*, uint8_t*, int, uint8_t*);
template void StoreWarpSlotsAvx512<4>(const uint32_t*, uint8_t*, int, uint8_t*);

#endif
