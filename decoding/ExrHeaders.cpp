// OpenEXR: a list of attributes (name, type, size, value) ended by an empty name, for one part or
// several, then (for a single part of scan lines) a table of the offsets of the line blocks.
// The reader loops for ever on a header that the file's end cuts short, so the walk must reach
// the header's end within the file.
#include "decoding/HeaderFields.h"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <string>

namespace header_checks {

namespace {

struct SExrHeader
{
    bool tiled = false;
    bool deep = false;
    bool multipart = false;
    u64 width = 0; // of the data window; 0 when there is none
    u64 height = 0;
    u64 compression = 0;
    u64 table = 0; // where the header ends and the offsets of the blocks begin
};

enum class ExrRead
{
    NotExr,
    Read,
    Damaged,
};

// The header of file, ending at header.table; NotExr for other bytes.
ExrRead ReadExrHeader(IImageBytes& file, SExrHeader& header)
{
    CFields f(file);
    u64 magic = 0;
    u64 version = 0;
    if (!f.LE(0, 4, magic) || magic != 0x01312F76)
        return ExrRead::NotExr;
    if (!f.LE(4, 4, version))
        return ExrRead::Damaged;
    header.tiled = (version & 0x200) != 0;
    header.deep = (version & 0x800) != 0;
    const bool multipart = (version & 0x1000) != 0;
    header.multipart = multipart;
    CStream s(file, 8);
    const auto text = [&s](std::string& out) {
        out.clear();
        for (std::uint8_t c = 0;;) {
            if (!s.Get(c) || out.size() > 255)
                return false;
            if (c == 0)
                return true;
            out.push_back(static_cast<char>(c));
        }
    };
    u64& width = header.width;
    u64& height = header.height;
    std::string name;
    std::string type;
    for (int parts = 0;; ++parts) {
        if (!text(name))
            return ExrRead::Damaged;
        if (name.empty()) {
            if (parts == 0 || !multipart)
                break; // the end of the (only) header, or of the list of headers
            continue;
        }
        for (;;) {
            u64 size = 0;
            std::uint8_t b[4] = {};
            if (!text(type) || !s.Get(b[0]) || !s.Get(b[1]) || !s.Get(b[2]) || !s.Get(b[3]))
                return ExrRead::Damaged;
            size = b[0] | b[1] << 8 | b[2] << 16 | static_cast<u64>(b[3]) << 24;
            const u64 value = s.Pos();
            if (size > f.Size() - value)
                return ExrRead::Damaged;
            if (name == "dataWindow" && type == "box2i" && size == 16 && width == 0) {
                u64 box[4] = {};
                for (int i = 0; i < 4; ++i)
                    if (!f.LE(value + 4 * i, 4, box[i]))
                        return ExrRead::Damaged;
                const auto sign = [](u64 v) {
                    return static_cast<long long>(v) - (v >= 0x80000000u ? 0x100000000LL : 0);
                };
                width = static_cast<u64>(std::max(0LL, sign(box[2]) - sign(box[0]) + 1));
                height = static_cast<u64>(std::max(0LL, sign(box[3]) - sign(box[1]) + 1));
            }
            if (name == "compression" && size >= 1 && !f.LE(value, 1, header.compression))
                return ExrRead::Damaged;
            s.Seek(value + size);
            if (!text(name))
                return ExrRead::Damaged;
            if (name.empty())
                break;
        }
        if (!multipart)
            break;
    }
    header.table = s.Pos();
    return ExrRead::Read;
}

} // namespace

HeaderVerdict CheckExr(IImageBytes& file, u64 obtainable)
{
    SExrHeader header;
    switch (ReadExrHeader(file, header)) {
    case ExrRead::NotExr:
        return HeaderVerdict::Plausible;
    case ExrRead::Damaged:
        return HeaderVerdict::Damaged;
    case ExrRead::Read:
        break;
    }
    const u64 width = header.width;
    const u64 height = header.height;
    const u64 compression = header.compression;
    if (width == 0 || height == 0)
        return HeaderVerdict::Plausible;
    // Up to four 32-bit float samples a pixel.
    const u64 bytes = Mul(Mul(width, height), 16);
    if (bytes > obtainable)
        return HeaderVerdict::TooLarge;
    if (header.tiled || header.deep || header.multipart)
        return HeaderVerdict::Plausible;
    // Lines per block by compression: none, RLE, ZIPS 1; ZIP, PXR24 16; PIZ, B44, B44A, DWAA 32;
    // DWAB 256.
    static const u64 kLines[] = {1, 1, 1, 16, 32, 16, 32, 32, 32, 256};
    const u64 lines = compression < std::size(kLines) ? kLines[compression] : 1;
    const u64 blocks = (height + lines - 1) / lines;
    const u64 table = header.table;
    CFields f(file);
    if (Mul(blocks, 8) > f.Size() - table)
        return HeaderVerdict::Damaged;
    CStream offsets(file, table);
    for (u64 block = 0; block < blocks; ++block) {
        u64 offset = 0;
        for (int i = 0; i < 8; ++i) {
            std::uint8_t b = 0;
            if (!offsets.Get(b))
                return HeaderVerdict::Damaged;
            offset |= static_cast<u64>(b) << (8 * i);
        }
        // A block: its first line, the size of its data, the data.
        u64 dataSize = 0;
        if (offset < table || !f.LE(Add(offset, 4), 4, dataSize) || dataSize > f.Size() - offset - 8)
            return HeaderVerdict::Damaged;
    }
    return HeaderVerdict::Plausible;
}

// The library makes 32-bit floats of up to four channels (RGBA, RGB or Y) from at least one
// stored channel of 16 bits or more: at most 8 bytes per stored byte (a file of red alone gives
// RGB). Run-length packets stand for at most 128 bytes in two; deflate (ZIPS, ZIP, and PXR24's
// samples of 16 or 24 bits) for 1032 per byte; PIZ's Huffman codes for at most 255 repeats of
// a 16-bit value in 9 bits (its wavelet keeps the size); B44 for a block of 16 half floats in 3
// bytes at the least. DWA's codings (runs of blocks of nothing, Huffman codes and deflate on top
// of each other), the codings the library does not know, deep and multi-part files: the picture
// of the data window, at 16 bytes a pixel. Nothing for bytes the reader refuses.
u64 ExrBound(IImageBytes& file)
{
    SExrHeader header;
    if (ReadExrHeader(file, header) != ExrRead::Read)
        return 0;
    constexpr u64 kMostPerStoredByte = 8;
    u64 perByte = 0;
    switch (header.compression) {
    case 0:
        perByte = 1;
        break;
    case 1:
        perByte = kPackBitsMostRun / 2;
        break;
    case 2:
    case 3:
    case 5:
        perByte = kDeflateMostBytesPerByte;
        break;
    case 4:
        perByte = 512;
        break;
    case 6:
    case 7:
        perByte = 11;
        break;
    default:
        break;
    }
    if (perByte == 0 || header.deep || header.multipart)
        return Mul(Mul(header.width, header.height), 16);
    return Mul(file.Size(), kMostPerStoredByte * perByte);
}

} // namespace header_checks
