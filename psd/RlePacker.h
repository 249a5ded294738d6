// The row packer of the PSD writer: PackBits with this writer's own packet limits.
//
// A run packet covers 2 to 73 equal samples (header 256 - (count - 1), then the byte); a
// literal packet 1 to 72 samples (header count - 1, then the bytes). Two equal neighbours
// always start a run, and literal bytes are cut into packets of 72 from the start of each
// stretch without equal neighbours. Packed rows collect in a 102 400-byte buffer that goes to
// the stream in whole blocks and, with the rest, when the caller flushes it.
#pragma once
#include <bit>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>

#include "psd/PsdStreamIo.h"

constexpr int RLE_MAX_RUN = 73;
constexpr int RLE_MAX_LITERAL = 72;
constexpr int RLE_OUTPUT_BUFFER_SIZE = 102400;

// The most bytes a row of n samples can pack into: one more byte for every three samples
// (a one-byte literal packet between runs of two is the costliest pattern).
constexpr size_t RleWorstCase(size_t n)
{
    return n + (n + 2) / 3;
}

class CRleOutput
{
public:
    explicit CRleOutput(PsdWriterState& state)
        : m_state(state), m_pBuffer(new (std::nothrow) uint8_t[RLE_OUTPUT_BUFFER_SIZE])
    {
    }

    bool IsValid() const { return m_pBuffer != nullptr; }
    // The first failure of a block write; later output is dropped once it is set.
    PsdStatus Status() const { return m_nStatus; }

    // Adds packed bytes; every time the buffer is full it goes to the stream as one block.
    void Append(const uint8_t* data, size_t count)
    {
        while (count > 0) {
            const size_t room = RLE_OUTPUT_BUFFER_SIZE - m_nUsed;
            const size_t n = count < room ? count : room;
            std::memcpy(m_pBuffer.get() + m_nUsed, data, n);
            m_nUsed += n;
            data += n;
            count -= n;
            if (m_nUsed == RLE_OUTPUT_BUFFER_SIZE)
                Flush();
        }
    }

    // Writes what the buffer holds.
    PsdStatus Flush()
    {
        if (m_nUsed > 0 && m_nStatus == PSD_OK)
            m_nStatus = psdio::Put(m_state, m_pBuffer.get(), static_cast<int>(m_nUsed));
        m_nUsed = 0;
        return m_nStatus;
    }

private:
    PsdWriterState& m_state;
    std::unique_ptr<uint8_t[]> m_pBuffer;
    size_t m_nUsed = 0;
    PsdStatus m_nStatus = PSD_OK;
};

namespace rle_detail {

inline uint64_t Load64(const uint8_t* p)
{
    uint64_t v;
    std::memcpy(&v, p, 8);
    return v;
}

// The index of the first zero byte of x in memory order, given that x has one; t marks zero
// bytes exactly up to and including the first one.
inline size_t FirstZeroByte(uint64_t x)
{
    const uint64_t t = (x - 0x0101010101010101ull) & ~x & 0x8080808080808080ull;
    if constexpr (std::endian::native == std::endian::little)
        return static_cast<size_t>(std::countr_zero(t)) / 8;
    else
        return static_cast<size_t>(std::countl_zero(t)) / 8;
}

// The index of the first non-zero byte of x in memory order (x != 0).
inline size_t FirstNonZeroByte(uint64_t x)
{
    if constexpr (std::endian::native == std::endian::little)
        return static_cast<size_t>(std::countr_zero(x)) / 8;
    else
        return static_cast<size_t>(std::countl_zero(x)) / 8;
}

inline bool HasZeroByte(uint64_t x)
{
    return ((x - 0x0101010101010101ull) & ~x & 0x8080808080808080ull) != 0;
}

// The first i in [p, n - 1) with s[i] == s[i + 1], or n when there is none.
inline size_t FindEqualNeighbours(const uint8_t* s, size_t p, size_t n)
{
    size_t i = p;
    while (i + 9 <= n) {
        const uint64_t x = Load64(s + i) ^ Load64(s + i + 1);
        if (HasZeroByte(x))
            return i + FirstZeroByte(x);
        i += 8;
    }
    for (; i + 1 < n; ++i)
        if (s[i] == s[i + 1])
            return i;
    return n;
}

// How many samples from q on equal s[q], at most limit (q < n, limit >= 1).
inline size_t RunLength(const uint8_t* s, size_t q, size_t n, size_t limit)
{
    const size_t end = q + limit < n ? q + limit : n;
    const uint8_t v = s[q];
    const uint64_t pattern = 0x0101010101010101ull * v;
    size_t i = q + 1;
    while (i + 8 <= end) {
        const uint64_t x = Load64(s + i) ^ pattern;
        if (x != 0)
            return i + FirstNonZeroByte(x) - q;
        i += 8;
    }
    while (i < end && s[i] == v)
        ++i;
    return i - q;
}

// Copies n <= 72 bytes with fixed-size moves that overlap rather than overrun.
inline void CopyLiteral(uint8_t* dst, const uint8_t* src, size_t n)
{
    if (n >= 16) {
        size_t i = 0;
        for (; i + 16 <= n; i += 16)
            std::memcpy(dst + i, src + i, 16);
        if (i < n)
            std::memcpy(dst + n - 16, src + n - 16, 16);
    } else if (n >= 8) {
        std::memcpy(dst, src, 8);
        std::memcpy(dst + n - 8, src + n - 8, 8);
    } else if (n >= 4) {
        std::memcpy(dst, src, 4);
        std::memcpy(dst + n - 4, src + n - 4, 4);
    } else {
        for (size_t i = 0; i < n; ++i)
            dst[i] = src[i];
    }
}

} // namespace rle_detail

// Packs one row of n samples into out, which has room for RleWorstCase(n) bytes, and returns
// the number of bytes produced.
inline size_t PackRleRow(const uint8_t* s, size_t n, uint8_t* out)
{
    using namespace rle_detail;
    uint8_t* o = out;
    size_t p = 0;
    while (p < n) {
        const size_t q = FindEqualNeighbours(s, p, n);
        // Samples p .. q - 1 have no equal right neighbour: literal packets of up to 72.
        while (p < q) {
            const size_t count = q - p < RLE_MAX_LITERAL ? q - p : RLE_MAX_LITERAL;
            *o++ = static_cast<uint8_t>(count - 1);
            CopyLiteral(o, s + p, count);
            o += count;
            p += count;
        }
        if (q >= n)
            break;
        const size_t run = RunLength(s, q, n, RLE_MAX_RUN);
        o[0] = static_cast<uint8_t>(257 - run);
        o[1] = s[q];
        o += 2;
        p = q + run;
    }
    return static_cast<size_t>(o - out);
}
