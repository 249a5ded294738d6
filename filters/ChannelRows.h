// Scan lines of a bitmap as channel values, for filters that walk an image line by line.
#pragma once
#include <FreeImage.h>

#include <cstdint>
#include <vector>

#include "common/PixelAccess.h"
#include "common/Vocabulary.h"

// The channel values of one scan line, channel c of pixel x at Values()[x * Stride() + c].
// Where the pixel functions return the pixel's own bytes (8 bits with one channel, 24 with three,
// 32 with three or four) the line is read in place; any other layout is first copied through
// the pixel functions, with 0 where they refuse a read.
class CChannelRows
{
public:
    CChannelRows(FIBITMAP* bitmap, int channels)
        : m_access(bitmap), m_nChannels(channels), m_nWidth(static_cast<int>(FreeImage_GetWidth(bitmap)))
    {
        const unsigned bpp = m_access.Bpp(); // 0 when the pixel functions read nothing of it
        m_bDirect = IsDirectLayout(bpp, channels, LineAccess::Read);
        m_nStride = m_bDirect ? static_cast<int>(bpp / 8) : channels;
        if (!m_bDirect)
            m_scratch.resize(3 * static_cast<size_t>(m_nWidth) * channels);
    }
    int Stride() const { return m_nStride; }

    // The values of line y; slot (0..2) names one of three scratch lines that stay valid
    // until the slot is reused.
    const uint8_t* Values(int y, int slot)
    {
        if (m_bDirect)
            return m_access.Line(y);
        uint8_t* row = m_scratch.data() + static_cast<size_t>(slot) * m_nWidth * m_nChannels;
        for (int x = 0; x < m_nWidth; ++x) {
            int v[4] = {0, 0, 0, 0};
            m_access.GetPixelValues(x, y, v[0], v[1], v[2], v[3], m_nChannels);
            for (int c = 0; c < m_nChannels; ++c)
                row[x * m_nChannels + c] = static_cast<uint8_t>(v[c]);
        }
        return row;
    }

private:
    CPixelAccess m_access;
    int m_nChannels;
    int m_nWidth;
    bool m_bDirect = false;
    int m_nStride = 0;
    std::vector<uint8_t> m_scratch;
};
