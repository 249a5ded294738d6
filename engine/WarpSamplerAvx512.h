// The AVX-512 kernels of the one-view warp, for WarpKernels.cpp alone: the samples of a whole
// source row and the store of a finished view row, for layouts of C bytes and C channels per
// pixel (C = 1, 3 or 4). They are compiled for AVX-512 F, BW, DQ, VL and VBMI; the caller runs
// them only after it has checked that the processor has all five.
#pragma once
#include <cstdint>

#if defined(__x86_64__) && defined(__GNUC__)
#define VOXTREL_WARP_X86 1
#else
#define VOXTREL_WARP_X86 0
#endif

// The vector sampler takes this many columns at once; the row buffers have room for one more
// such block past the last column.
constexpr int kWarpBlock = 8;

// What the sampler needs of the warp: the working width, the shift of every depth
// (depth * shift / 255 - windowShift) and the cubic kernel's coefficients.
struct WarpSamplingConstants
{
    int width = 0;
    double shift = 0.0;       // of depth 255, in pixels
    double windowShift = 0.0; // subtracted from every depth's shift
    double a = 0.0;           // the kernel's coefficient a, and a + 2, a + 3, 5a, 8a and 4a
    double aPlus2 = 0.0;
    double aPlus3 = 0.0;
    double a5 = 0.0;
    double a8 = 0.0;
    double a4 = 0.0;
};

#if VOXTREL_WARP_X86
// The instruction sets the kernels are compiled for, on their declarations and definitions
// alike.
#define VOXTREL_AVX512_TARGET __attribute__((target("avx512f,avx512bw,avx512dq,avx512vl,avx512vbmi")))

// The cubic samples of one source row at the columns 0..constants.width - 1 with the depths of
// the row, the same bytes as the scalar sampler gives: oks[x] is 1 where the sample succeeded,
// and then samples[x] holds its C bytes first in the slot; uniform[i] is 1 for a whole block of
// kWarpBlock columns from i * kWarpBlock where every sample succeeded and every column has the
// whole shift of the column before it (of itself for column 0).
// source: the row with two zero columns before it and 128 readable bytes past its end, so that
// column c starts at source + (c + 2) * C; depths, oks and samples have room for
// constants.width + kWarpBlock columns.
template <int C>
VOXTREL_AVX512_TARGET void SampleWarpRowAvx512(const WarpSamplingConstants& constants, const uint8_t* source,
                                               const uint8_t* depths, uint8_t* oks, uint32_t* samples,
                                               uint8_t* uniform);
// The view row from the row's own pixels, C bytes of each 4-byte slot, with streaming stores;
// slots has 16 readable slots from every multiple of 16 below w, packed room for 4 * w + 64
// bytes.
template <int C>
VOXTREL_AVX512_TARGET void StoreWarpSlotsAvx512(const uint32_t* slots, uint8_t* line, int w, uint8_t* packed);

extern template void SampleWarpRowAvx512<1>(const WarpSamplingConstants&, const uint8_t*, const uint8_t*, uint8_t*,
                                            uint32_t*, uint8_t*);
extern template void SampleWarpRowAvx512<3>(const WarpSamplingConstants&, const uint8_t*, const uint8_t*, uint8_t*,
                                            uint32_t*, uint8_t*);
extern template void SampleWarpRowAvx512<4>(const WarpSamplingConstants&, const uint8_t*, const uint8_t*, uint8_t*,
                                            uint32_t*, uint8_t*);
extern template void StoreWarpSlotsAvx512<1>(const uint32_t*, uint8_t*, int, uint8_t*);
extern template void StoreWarpSlotsAvx512<3>(const uint32_t*, uint8_t*, int, uint8_t*);
extern template void StoreWarpSlotsAvx512<4>(const uint32_t*, uint8_t*, int, uint8_t*);
#endif
