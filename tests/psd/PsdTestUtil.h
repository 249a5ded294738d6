// Helpers of the PSD tests: file bytes, hex, a reference row packer and a small reader of
// the layer records the writer produces.
#pragma once
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "psd/PsdWriter.h"

using Bytes = std::vector<uint8_t>;

inline Bytes ReadFileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

// "38 42 50 53" -> bytes.
inline Bytes Hex(const std::string& text)
{
    Bytes out;
    std::string digits;
    for (char c : text)
        if (c != ' ')
            digits += c;
    for (size_t i = 0; i + 1 < digits.size(); i += 2)
        out.push_back(static_cast<uint8_t>(std::stoi(digits.substr(i, 2), nullptr, 16)));
    return out;
}

inline Bytes Slice(const Bytes& b, size_t offset, size_t count)
{
    if (offset >= b.size())
        return {};
    return Bytes(b.begin() + offset, b.begin() + std::min(b.size(), offset + count));
}

inline uint32_t BigEndian32(const Bytes& b, size_t at)
{
    return (uint32_t(b[at]) << 24) | (uint32_t(b[at + 1]) << 16) | (uint32_t(b[at + 2]) << 8) | b[at + 3];
}

inline uint16_t BigEndian16(const Bytes& b, size_t at)
{
    return uint16_t((b[at] << 8) | b[at + 1]);
}

// The row packer's rule written the plain way: at each sample count the equal followers
// (at most 72); a run when there is one, else a literal byte, literals cut at 72.
inline Bytes ReferencePackRow(const Bytes& s)
{
    Bytes out, literal;
    auto flush = [&] {
        if (!literal.empty()) {
            out.push_back(uint8_t(literal.size() - 1));
            out.insert(out.end(), literal.begin(), literal.end());
            literal.clear();
        }
    };
    size_t p = 0;
    while (p < s.size()) {
        size_t j = 0;
        while (p + j + 1 < s.size() && s[p + j + 1] == s[p] && j < 72)
            ++j;
        if (j >= 1) {
            flush();
            out.push_back(uint8_t(256 - j));
            out.push_back(s[p]);
            p += j + 1;
        } else {
            literal.push_back(s[p]);
            if (literal.size() == 72)
                flush();
            ++p;
        }
    }
    flush();
    return out;
}

// One layer record as the writer lays it out.
struct ParsedChannel
{
    int16_t id;
    uint32_t length;
};

struct ParsedLayer
{
    int32_t top, left, bottom, right;
    std::vector<ParsedChannel> channels;
    std::string blendKey;
    uint8_t opacity, clipping, flags;
    uint32_t extraLength, maskLength;
    Bytes maskData;
    uint32_t rangesLength;
    std::string name;
    size_t nameBytes; // length byte, characters and padding
};

struct ParsedDocument
{
    uint32_t resourcesLength = 0;
    size_t layerSectionAt = 0;
    uint32_t sectionLength = 0, infoLength = 0;
    int16_t layerCount = 0;
    std::vector<ParsedLayer> layers;
    size_t channelDataAt = 0; // first byte of the channel image data
    size_t mergedAt = 0;      // first byte of the merged image data
};

inline int32_t I32(const Bytes& b, size_t at)
{
    return static_cast<int32_t>(BigEndian32(b, at));
}

inline ParsedDocument ParseDocument(const Bytes& b)
{
    ParsedDocument d;
    size_t p = 26;
    p += 4 + BigEndian32(b, p);
    d.resourcesLength = BigEndian32(b, p);
    p += 4 + d.resourcesLength;
    d.layerSectionAt = p;
    d.sectionLength = BigEndian32(b, p);
    d.infoLength = BigEndian32(b, p + 4);
    d.layerCount = static_cast<int16_t>(BigEndian16(b, p + 8));
    size_t q = p + 10;
    for (int i = 0; i < d.layerCount; ++i) {
        ParsedLayer l;
        l.top = I32(b, q);
        l.left = I32(b, q + 4);
        l.bottom = I32(b, q + 8);
        l.right = I32(b, q + 12);
        const int n = BigEndian16(b, q + 16);
        q += 18;
        for (int c = 0; c < n; ++c, q += 6)
            l.channels.push_back({static_cast<int16_t>(BigEndian16(b, q)), BigEndian32(b, q + 2)});
        l.blendKey = std::string(b.begin() + q + 4, b.begin() + q + 8);
        l.opacity = b[q + 8];
        l.clipping = b[q + 9];
        l.flags = b[q + 10];
        l.extraLength = BigEndian32(b, q + 12);
        const size_t extraStart = q + 16;
        l.maskLength = BigEndian32(b, extraStart);
        l.maskData = Slice(b, extraStart + 4, l.maskLength);
        size_t r = extraStart + 4 + l.maskLength;
        l.rangesLength = BigEndian32(b, r);
        r += 4 + l.rangesLength;
        const size_t nameLength = b[r];
        l.name = std::string(b.begin() + r + 1, b.begin() + r + 1 + nameLength);
        l.nameBytes = extraStart + l.extraLength - r;
        q = extraStart + l.extraLength;
        d.layers.push_back(l);
    }
    d.channelDataAt = q;
    d.mergedAt = p + 4 + d.sectionLength;
    return d;
}

// A DIB of width x height at bitCount bits whose byte k of pixel (x, row) is f(x, row, k), row
// 0 being the picture's top row (stored last).
template <class F> void* MakeDib(int width, int height, int bitCount, F f)
{
    void* dib = nullptr;
    CreateFilledDib(&dib, width, height, bitCount, 0);
    const int bytes = bitCount / 8;
    const size_t stride = DibStride(width, bitCount);
    uint8_t* px = DibPixels(dib);
    for (int row = 0; row < height; ++row)
        for (int x = 0; x < width; ++x)
            for (int k = 0; k < bytes; ++k)
                px[stride * (height - 1 - row) + x * bytes + k] = static_cast<uint8_t>(f(x, row, k));
    return dib;
}
