// Big-endian output through the document's stream, with the stream's status checked after
// every call. Internal to the PSD writer.
#pragma once
#include <cstdint>

#include "psd/PsdWriter.h"

namespace psdio {

inline PsdStatus Put(PsdWriterState& state, const void* data, int length)
{
    state.pStream->Write(data, length);
    return state.pStream->GetLastError();
}

inline void Store16(uint8_t* p, uint16_t v)
{
    p[0] = static_cast<uint8_t>(v >> 8);
    p[1] = static_cast<uint8_t>(v);
}

inline void Store32(uint8_t* p, uint32_t v)
{
    p[0] = static_cast<uint8_t>(v >> 24);
    p[1] = static_cast<uint8_t>(v >> 16);
    p[2] = static_cast<uint8_t>(v >> 8);
    p[3] = static_cast<uint8_t>(v);
}

inline PsdStatus Put16(PsdWriterState& state, uint16_t v)
{
    uint8_t b[2];
    Store16(b, v);
    return Put(state, b, 2);
}

inline PsdStatus Put32(PsdWriterState& state, uint32_t v)
{
    uint8_t b[4];
    Store32(b, v);
    return Put(state, b, 4);
}

inline PsdStatus PutZeros(PsdWriterState& state, int count)
{
    static constexpr uint8_t zeros[64] = {};
    while (count > 0) {
        const int n = count < 64 ? count : 64;
        if (const PsdStatus s = Put(state, zeros, n))
            return s;
        count -= n;
    }
    return PSD_OK;
}

// The current position.
inline PsdStatus Tell(PsdWriterState& state, int& position)
{
    position = state.pStream->Seek(0, 1);
    return state.pStream->GetLastError();
}

// Moves to an absolute position and checks that the stream got there.
inline PsdStatus MoveTo(PsdWriterState& state, int position)
{
    const int reached = state.pStream->Seek(position, 0);
    if (const PsdStatus s = state.pStream->GetLastError())
        return s;
    return reached == position ? PSD_OK : PSD_ERR_SEEK;
}

// Writes a 32-bit length at position and returns to the end position.
inline PsdStatus PatchLength(PsdWriterState& state, int position, uint32_t length, int end)
{
    if (const PsdStatus s = MoveTo(state, position))
        return s;
    if (const PsdStatus s = Put32(state, length))
        return s;
    return MoveTo(state, end);
}

} // namespace psdio
