// Macintosh pictures: after a preamble of 512 bytes, the size word and the frame, a stream of
// drawing opcodes of which the reader takes the first pixel map, bit map or JPEG picture (the
// frame itself says nothing of the bitmap). The opcodes are walked here as the reader walks them:
// where it reads past the end it gets zeros, where it seeks it may go past the end, and two of
// its loops never end on a file that ends too soon.
#include "decoding/HeaderFields.h"

#include <cstdint>

namespace header_checks {

namespace {

// The bytes the reader skips after each opcode below 0xA2 that it does not read itself: -1 for
// a length word first.
constexpr signed char kOpcodeBytes[0xA2] = {
    0,  0,  8,  2,  1,  2,  4,  4,  2, 8, 8, 4,  4,  2,  4,  4,  // 0x00
    8,  1,  0,  0,  0,  2,  2,  0,  0, 0, 6, 6,  0,  6,  0,  6,  // 0x10
    8,  4,  6,  2,  -1, -1, -1, -1, 0, 0, 0, 0,  -1, -1, -1, -1, // 0x20
    8,  8,  8,  8,  8,  8,  8,  8,  0, 0, 0, 0,  0,  0,  0,  0,  // 0x30
    8,  8,  8,  8,  8,  8,  8,  8,  0, 0, 0, 0,  0,  0,  0,  0,  // 0x40
    8,  8,  8,  8,  8,  8,  8,  8,  0, 0, 0, 0,  0,  0,  0,  0,  // 0x50
    12, 12, 12, 12, 12, 12, 12, 12, 4, 4, 4, 4,  4,  4,  4,  4,  // 0x60
    0,  0,  0,  0,  0,  0,  0,  0,  0, 0, 0, 0,  0,  0,  0,  0,  // 0x70
    0,  0,  0,  0,  0,  0,  0,  0,  0, 0, 0, 0,  0,  0,  0,  0,  // 0x80
    0,  0,  -1, -1, -1, -1, -1, -1, 0, 0, 0, -1, -1, -1, -1, -1, // 0x90
    2,  0,
};

// The reader's position and its reads: a byte past the end reads as 0 and leaves the position
// where it is; a seek may go past the end, but not before the start.
class CPictReader
{
public:
    explicit CPictReader(IImageBytes& file) : m_s(file, 0, 4096), m_nSize(file.Size()) {}
    u64 Pos() const { return m_nPos; }
    u64 Size() const { return m_nSize; }
    std::uint8_t Byte()
    {
        std::uint8_t b = 0;
        if (m_nPos >= m_nSize)
            return 0;
        m_s.Seek(m_nPos);
        m_s.Get(b);
        ++m_nPos;
        return b;
    }
    u64 Word()
    {
        const u64 hi = Byte();
        return hi << 8 | Byte();
    }
    u64 Long()
    {
        const u64 hi = Word();
        return hi << 16 | Word();
    }
    void Skip(long long bytes)
    {
        if (bytes < 0 && m_nPos < static_cast<u64>(-bytes))
            return;
        m_nPos = bytes < 0 ? m_nPos - static_cast<u64>(-bytes) : Add(m_nPos, static_cast<u64>(bytes));
    }
    void Rect(long long& width, long long& height)
    {
        const u64 top = Word();
        const u64 left = Word();
        const u64 bottom = Word();
        const u64 right = Word();
        width = static_cast<long long>(right) - static_cast<long long>(left);
        height = static_cast<long long>(bottom) - static_cast<long long>(top);
    }

private:
    CStream m_s;
    u64 m_nSize;
    u64 m_nPos = 0;
};

struct SPixMap
{
    long long width = 0;
    long long height = 0;
    u64 pixelSize = 0;
    u64 cmpCount = 0;
};

void ReadPixMap(CPictReader& r, SPixMap& map)
{
    r.Rect(map.width, map.height);
    // Version, pack type, pack size, resolutions, pixel type.
    for (int i = 0; i < 9; ++i)
        r.Word();
    map.pixelSize = r.Word();
    map.cmpCount = r.Word();
    r.Word(); // component size
    r.Long(); // plane bytes
    r.Long(); // colour table
    r.Long(); // reserved
}

// A colour table; false where the reader gives up on it.
bool SkipColourTable(CPictReader& r)
{
    r.Long();
    const u64 flags = r.Word();
    const u64 colours = (r.Word() + 1) & 0xFFFF;
    for (u64 i = 0; i < colours; ++i) {
        const u64 value = (flags & 0x8000) != 0 ? i : r.Word();
        if ((flags & 0x8000) != 0)
            r.Word();
        if (value >= colours)
            return false;
        r.Word();
        r.Word();
        r.Word();
    }
    return true;
}

void SkipPolyOrRegion(CPictReader& r)
{
    r.Skip(static_cast<long long>((r.Word() - 2) & 0xFFFF));
}

enum class PictKind
{
    None,    // the reader makes no bitmap of it
    Endless, // the reader never ends on it
    Pixels,  // rows of pixels
    Jpeg,    // a JPEG file, at data
};

struct SPictPicture
{
    PictKind kind = PictKind::None;
    u64 width = 0; // of the bitmap
    u64 height = 0;
    unsigned bpp = 8;
    u64 data = 0;     // where the rows (or the JPEG file) start
    u64 dataNeed = 0; // what a file honest about its rows stores from there
};

// The honest rows of a picture: rowBytes as the reader takes it (0 for its own default), packed
// when 8 or more, each packed row after a count of one byte (two past 250 bytes) and in runs of
// at most 128 units of unit bytes, each run of a unit's bytes and one of its own; rowPixelBytes:
// the bytes of a row's pixels.
u64 HonestRows(u64 height, u64 rowBytes, u64 rowPixelBytes, u64 unit)
{
    if (rowBytes < 8)
        return Mul(height, rowBytes);
    const u64 runs = (rowPixelBytes + 128 * unit - 1) / (128 * unit);
    return Mul(height, (rowBytes > 250 ? 2 : 1) + runs * (unit + 1));
}

void SetPixels(SPictPicture& picture, long long width, long long height, u64 pixelSize)
{
    const auto magnitude = [](long long v) { return static_cast<u64>(v < 0 ? -v : v); };
    picture.kind = PictKind::Pixels;
    picture.width = magnitude(width);
    picture.height = magnitude(height);
    picture.bpp = pixelSize > 8 ? 32 : 8;
}

// The rows of a pixel map of map's size and depth, with rowBytes as given by the opcode (0 for
// the reader's defaults).
void PixMapRows(SPictPicture& picture, const SPixMap& map, u64 rowBytes)
{
    const u64 width = picture.width;
    const u64 height = picture.height;
    switch (map.pixelSize) {
    case 32: {
        const u64 planes = map.cmpCount == 3 ? 3 : 4;
        const u64 bytes = rowBytes == 0 ? (width * 4) & 0xFFFF : rowBytes;
        picture.dataNeed = HonestRows(height, bytes, Mul(width, planes), 1);
        return;
    }
    case 8: {
        u64 bytes = rowBytes & 0x7FFF;
        if (bytes == 0)
            bytes = width & 0xFFFF;
        picture.dataNeed = HonestRows(height, bytes, width, 1);
        return;
    }
    case 1:
    case 2:
    case 4:
    case 16: {
        const u64 unit = map.pixelSize == 16 ? 2 : 1;
        u64 bytes = map.pixelSize <= 8 ? rowBytes & 0x7FFF : rowBytes;
        if (bytes == 0)
            bytes = (width * unit) & 0xFFFF;
        picture.dataNeed = HonestRows(height, bytes, (Mul(width, map.pixelSize) + 7) / 8, unit);
        return;
    }
    default:
        picture.kind = PictKind::None; // the reader gives up on the depth
        return;
    }
}

SPictPicture ReadPict(IImageBytes& file)
{
    SPictPicture picture;
    CPictReader r(file);
    r.Skip(512 + 2 + 8); // the preamble, the size word, the frame
    // Zeros up to the version opcode: the reader looks for them for ever past the end.
    std::uint8_t b = 0;
    do {
        if (r.Pos() >= r.Size()) {
            picture.kind = PictKind::Endless;
            return picture;
        }
        b = r.Byte();
    } while (b == 0);
    if (b != 0x11)
        return picture;
    const u64 version = r.Byte();
    if (version == 2 && r.Byte() != 0xFF)
        return picture;

    u64 rowBytes = 0;
    bool region = false;
    enum
    {
        kBits,
        kPixMap,
        kOp9a,
    } type = kBits;
    SPixMap map;
    // Each opcode moves the reader on, or it gives up; one whose length word points back may
    // send it round for ever, which the count of steps ends.
    const u64 mostSteps = Add(Mul(r.Size(), 2), 1024);
    for (u64 step = 0;; ++step) {
        if (step > mostSteps) {
            picture.kind = PictKind::Endless;
            return picture;
        }
        const u64 at = r.Pos();
        u64 opcode = 0;
        if (version == 1 || at % 2 != 0)
            opcode = r.Byte();
        if (version == 2)
            opcode = r.Word();
        if (opcode == 0xFF || opcode == 0xFFFF)
            return picture; // vector data only
        bool done = false;
        if (opcode < 0xA2) {
            switch (opcode) {
            case 0x01: {
                const u64 length = r.Word();
                if (length == 0x0A)
                    r.Skip(8);
                else
                    r.Skip(static_cast<long long>(length) - 2);
                break;
            }
            case 0x12:
            case 0x13:
            case 0x14: {
                const u64 pattern = r.Word();
                if (pattern == 2) {
                    r.Skip(8 + 5);
                } else if (pattern == 1) {
                    r.Skip(8);
                    const u64 patternRowBytes = r.Word();
                    SPixMap patternMap;
                    ReadPixMap(r, patternMap);
                    if (!SkipColourTable(r))
                        return picture;
                    // The pattern's rows, skipped by their counts.
                    u64 bytes = patternMap.pixelSize <= 8 ? patternRowBytes & 0x7FFF : patternRowBytes;
                    const u64 width = static_cast<u64>(patternMap.width) & 0xFFFF;
                    if (bytes == 0)
                        bytes = (patternMap.pixelSize == 16 ? width * 2 : width) & 0xFFFF;
                    const long long rows = patternMap.height;
                    if (bytes < 8) {
                        r.Skip(static_cast<long long>(bytes) * rows);
                    } else {
                        for (long long row = 0; row < rows && r.Pos() < r.Size(); ++row)
                            r.Skip(static_cast<long long>(bytes > 250 ? r.Word() : r.Byte()));
                    }
                } else {
                    return picture;
                }
                break;
            }
            case 0x70:
            case 0x71:
            case 0x72:
            case 0x73:
            case 0x74:
            case 0x75:
            case 0x76:
            case 0x77:
                SkipPolyOrRegion(r);
                break;
            case 0x90:
            case 0x98:
            case 0x91:
            case 0x99:
                rowBytes = r.Word();
                region = opcode == 0x91 || opcode == 0x99;
                type = (rowBytes & 0x8000) != 0 ? kPixMap : kBits;
                done = true;
                break;
            case 0x9A:
                r.Long();
                r.Word();
                ReadPixMap(r, map);
                r.Skip(8 + 8 + 2); // source and destination rectangles, transfer mode
                type = kOp9a;
                done = true;
                break;
            case 0xA1:
                r.Word();
                r.Skip(static_cast<long long>(r.Word()));
                break;
            default:
                if (kOpcodeBytes[opcode] < 0)
                    r.Skip(static_cast<long long>(r.Word()));
                else
                    r.Skip(kOpcodeBytes[opcode]);
                break;
            }
        } else if (opcode == 0xC00) {
            r.Skip(24); // the extended version 2 header
        } else if (opcode == 0x8200) {
            // A QuickTime JPEG: the reader looks for the start of the JPEG file two bytes at a
            // time, and for ever once fewer than two are left.
            const u64 length = r.Long();
            for (u64 i = 0; i < length; ++i) {
                if (r.Size() - std::min(r.Pos(), r.Size()) < 2) {
                    picture.kind = PictKind::Endless;
                    return picture;
                }
                const u64 pos = r.Pos();
                if (r.Byte() == 0xFF && r.Byte() == 0xD8) {
                    picture.kind = PictKind::Jpeg;
                    picture.data = pos;
                    return picture;
                }
                r.Skip(static_cast<long long>(pos + 1) - static_cast<long long>(r.Pos()));
            }
            return picture;
        } else if (opcode >= 0xA2 && opcode <= 0xAF) {
            r.Skip(static_cast<long long>(r.Word()));
        } else if ((opcode >= 0xB0 && opcode <= 0xCF) || (opcode >= 0x8000 && opcode <= 0x80FF)) {
            // no data
        } else if ((opcode >= 0xD0 && opcode <= 0xFE) || opcode >= 8100) {
            // 8100 in decimal, as the reader has it: opcodes from 0x1FA4 on take a length of
            // four bytes here, before the rule of 0x100 to 0x7FFF below.
            r.Skip(static_cast<std::int32_t>(static_cast<std::uint32_t>(r.Long())));
        } else if (opcode >= 0x100 && opcode <= 0x7FFF) {
            r.Skip(static_cast<long long>((opcode >> 7) & 255));
        } else {
            return picture; // an opcode the reader does not know
        }
        if (done)
            break;
        if (r.Pos() == at)
            return picture; // the reader gives up where it cannot move on
    }

    long long width = 0;
    long long height = 0;
    switch (type) {
    case kOp9a:
        SetPixels(picture, map.width, map.height, map.pixelSize);
        picture.data = r.Pos();
        PixMapRows(picture, map, 0);
        return picture;
    case kPixMap:
        ReadPixMap(r, map);
        SetPixels(picture, map.width, map.height, map.pixelSize);
        if (!SkipColourTable(r)) {
            picture.kind = PictKind::None;
            return picture;
        }
        r.Skip(8 + 8 + 2); // two rectangles and the transfer mode
        if (region)
            SkipPolyOrRegion(r);
        picture.data = r.Pos();
        PixMapRows(picture, map, rowBytes);
        return picture;
    case kBits:
        r.Rect(width, height); // the bounds, then the source and destination rectangles
        r.Skip(8 + 8 + 2);     // and the transfer mode
        if (region)
            SkipPolyOrRegion(r);
        // A bit map's size is kept to 16 bits.
        SetPixels(picture, width & 0xFFFF, height & 0xFFFF, 1);
        picture.data = r.Pos();
        map.pixelSize = 1;
        PixMapRows(picture, map, rowBytes);
        return picture;
    }
    return picture;
}

// The most bytes of pixels a JPEG file from data on makes, as the JPEG reader reads it.
u64 PictJpegBound(IImageBytes& file, u64 data)
{
    CWindow jpeg(file, data, file.Size() - data);
    SJpegFrame frame;
    if (FindJpegFrame(jpeg, frame) != JpegSearch::Found)
        return 0;
    if (IsArithmeticFrame(frame.marker))
        return BitmapPixelBytes(static_cast<unsigned>(frame.width), static_cast<unsigned>(frame.height), 32);
    return Mul(jpeg.Size(), kHuffmanMostPixelsPerByte * kMostBytesPerPixel);
}

} // namespace

HeaderVerdict CheckPict(IImageBytes& file, u64 obtainable)
{
    const SPictPicture picture = ReadPict(file);
    switch (picture.kind) {
    case PictKind::None:
        return HeaderVerdict::Plausible;
    case PictKind::Endless:
        return HeaderVerdict::Damaged;
    case PictKind::Jpeg: {
        CWindow jpeg(file, picture.data, file.Size() - picture.data);
        return CheckJpeg(jpeg, obtainable);
    }
    case PictKind::Pixels:
        break;
    }
    if (picture.width == 0 || picture.height == 0 || picture.width > 0x7FFFFFFF || picture.height > 0x7FFFFFFF)
        return HeaderVerdict::Plausible; // the library makes nothing of it
    const u64 bytes =
        BitmapPixelBytes(static_cast<unsigned>(picture.width), static_cast<unsigned>(picture.height), picture.bpp);
    return Judge(bytes, obtainable, picture.data <= file.Size() && picture.dataNeed <= file.Size() - picture.data);
}

// The picture the opcodes give, when the file holds its rows (or the JPEG file's bound).
u64 PictBound(IImageBytes& file)
{
    const SPictPicture picture = ReadPict(file);
    switch (picture.kind) {
    case PictKind::None:
    case PictKind::Endless:
        return 0;
    case PictKind::Jpeg:
        return PictJpegBound(file, picture.data);
    case PictKind::Pixels:
        break;
    }
    if (picture.data > file.Size() || picture.dataNeed > file.Size() - picture.data || picture.width > 0xFFFFFFFF ||
        picture.height > 0xFFFFFFFF)
        return 0;
    return BitmapPixelBytes(static_cast<unsigned>(picture.width), static_cast<unsigned>(picture.height), picture.bpp);
}

} // namespace header_checks
