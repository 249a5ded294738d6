// TIFF: the first image file directory, which holds the picture the library reads as page 0, in
// either byte order, classic or BigTIFF. Its size and sample layout give the bitmap the library
// makes; its strips or tiles, as far as they lie in the file, and the compression give the most
// the data can fill. Only this directory is walked, with at most 4096 entries (as the library
// reads no more), so no chain of directories can loop.
#include "decoding/HeaderFields.h"

#include <algorithm>
#include <cstdint>

namespace header_checks {

namespace {

enum : u64
{
    kTagWidth = 256,
    kTagLength = 257,
    kTagBitsPerSample = 258,
    kTagCompression = 259,
    kTagPhotometric = 262,
    kTagStripOffsets = 273,
    kTagSamplesPerPixel = 277,
    kTagRowsPerStrip = 278,
    kTagStripByteCounts = 279,
    kTagPlanarConfig = 284,
    kTagTileWidth = 322,
    kTagTileLength = 323,
    kTagTileOffsets = 324,
    kTagTileByteCounts = 325,
    kTagSampleFormat = 339,
    kTagJpegInterchange = 513,
    kTagJpegInterchangeLength = 514,
};

enum : u64
{
    kCompressionNone = 1,
    kCompressionCcittRle = 2,
    kCompressionCcittFax3 = 3,
    kCompressionCcittFax4 = 4,
    kCompressionLzw = 5,
    kCompressionOldJpeg = 6,
    kCompressionJpeg = 7,
    kCompressionAdobeDeflate = 8,
    kCompressionCcittRleWord = 32771,
    kCompressionPackBits = 32773,
    kCompressionThunderScan = 32809,
    kCompressionPixarFilm = 32908,
    kCompressionPixarLog = 32909,
    kCompressionDeflate = 32946,
    kCompressionSgiLog = 34676,
    kCompressionSgiLog24 = 34677,
    kCompressionLzma = 34925,
    kCompressionZstd = 50000,
};

enum : u64
{
    kMinIsWhite = 0,
    kMinIsBlack = 1,
    kRgb = 2,
    kPalette = 3,
    kYCbCr = 6,
    kCieLab = 8,
    kIccLab = 9,
    kItuLab = 10,
    kLogLuv = 32845,
};

// The library reads no directory of more entries.
constexpr u64 kMostEntries = 4096;
// Beyond this many JPEG-coded strips, the coding of each is not looked at and no bound is given.
constexpr u64 kMostJpegStrips = 65536;

// Where the values of an entry lie.
struct SEntry
{
    bool present = false;
    u64 index = 0; // in the directory
    u64 type = 0;
    u64 count = 0;
    u64 at = 0;
};

// The bytes of one value of the numeric types the fields read take (0 for the other types).
u64 TypeBytes(u64 type)
{
    switch (type) {
    case 1: // BYTE
    case 6: // SBYTE
        return 1;
    case 3: // SHORT
    case 8: // SSHORT
        return 2;
    case 4:  // LONG
    case 9:  // SLONG
    case 13: // IFD
        return 4;
    case 16: // LONG8
    case 17: // SLONG8
    case 18: // IFD8
        return 8;
    default:
        return 0;
    }
}

// The bytes of one value of any type, for where the values lie.
u64 AnyTypeBytes(u64 type)
{
    switch (type) {
    case 5:  // RATIONAL
    case 10: // SRATIONAL
    case 12: // DOUBLE
        return 8;
    case 11: // FLOAT
        return 4;
    case 2: // ASCII
    case 7: // UNDEFINED
        return 1;
    default:
        return std::max<u64>(TypeBytes(type), 1);
    }
}

// The values of an entry one after another.
class CValues
{
public:
    CValues(IImageBytes& file, bool little, const SEntry& entry)
        : m_s(file, entry.at, 4096), m_bLittle(little), m_nBytes(TypeBytes(entry.type))
    {
    }
    bool Next(u64& value)
    {
        if (m_nBytes == 0)
            return false;
        value = 0;
        for (u64 i = 0; i < m_nBytes; ++i) {
            std::uint8_t b = 0;
            if (!m_s.Get(b))
                return false;
            value = m_bLittle ? value | static_cast<u64>(b) << (8 * i) : value << 8 | b;
        }
        return true;
    }

private:
    CStream m_s;
    bool m_bLittle;
    u64 m_nBytes;
};

// The tags the check reads.
bool IsReadTag(u64 tag)
{
    switch (tag) {
    case kTagWidth:
    case kTagLength:
    case kTagBitsPerSample:
    case kTagCompression:
    case kTagPhotometric:
    case kTagStripOffsets:
    case kTagSamplesPerPixel:
    case kTagRowsPerStrip:
    case kTagStripByteCounts:
    case kTagPlanarConfig:
    case kTagTileWidth:
    case kTagTileLength:
    case kTagTileOffsets:
    case kTagTileByteCounts:
    case kTagSampleFormat:
    case kTagJpegInterchange:
    case kTagJpegInterchangeLength:
        return true;
    default:
        return false;
    }
}

// What the first directory says.
struct STiffImage
{
    bool little = true;
    u64 width = 0;
    u64 height = 0;
    u64 bitsPerSample = 1;
    u64 samplesPerPixel = 1;
    u64 compression = kCompressionNone;
    u64 photometric = kMinIsBlack;
    u64 planar = 1;
    u64 sampleFormat = 1;
    u64 rowsPerStrip = kMax;
    bool tiled = false;
    u64 tileWidth = 0;
    u64 tileLength = 0;
    SEntry offsets;
    SEntry byteCounts;
    u64 jpegInterchange = 0; // an old-style JPEG file's own JPEG stream (0: none)
    u64 jpegInterchangeLength = 0;
};

enum class TiffRead
{
    NotTiff,
    Read,
    NoSize,   // no width or no length: the library refuses the directory
    Unjudged, // a field the size depends on is of a type the check does not read
    Damaged,  // the directory, or a table it points to, is not inside the file
};

TiffRead ReadFirstDirectory(IImageBytes& file, STiffImage& image)
{
    CFields f(file);
    char order[2] = {};
    if (!f.Bytes(0, order, 2) || order[0] != order[1] || (order[0] != 'I' && order[0] != 'M'))
        return TiffRead::NotTiff;
    const bool little = order[0] == 'I';
    image.little = little;
    const auto number = [&f, little](u64 pos, int n, u64& value) {
        return little ? f.LE(pos, n, value) : f.BE(pos, n, value);
    };
    u64 version = 0;
    if (!number(2, 2, version) || (version != 42 && version != 43))
        return TiffRead::NotTiff;
    const bool big = version == 43;
    u64 directory = 0;
    if (big) {
        u64 offsetBytes = 0;
        u64 zero = 0;
        if (!number(4, 2, offsetBytes) || !number(6, 2, zero) || offsetBytes != 8 || zero != 0 ||
            !number(8, 8, directory))
            return TiffRead::Damaged;
    } else if (!number(4, 4, directory)) {
        return TiffRead::Damaged;
    }
    const int countBytes = big ? 8 : 2;
    const u64 entryBytes = big ? 20 : 12;
    const u64 inlineBytes = big ? 8 : 4;
    u64 entries = 0;
    if (!number(directory, countBytes, entries) || entries == 0 || entries > kMostEntries ||
        Mul(entries, entryBytes) > f.Size() - directory - countBytes)
        return TiffRead::Damaged;

    // The first entry of each tag counts: the library ignores the others.
    SEntry fields[kTagSampleFormat - kTagWidth + 1];
    SEntry jpegFields[2];
    const auto at = [&fields, &jpegFields](u64 tag) -> SEntry& {
        return tag >= kTagJpegInterchange ? jpegFields[tag - kTagJpegInterchange] : fields[tag - kTagWidth];
    };
    CStream s(file, directory + countBytes);
    for (u64 i = 0; i < entries; ++i) {
        std::uint8_t raw[20] = {};
        for (u64 k = 0; k < entryBytes; ++k)
            if (!s.Get(raw[k]))
                return TiffRead::Damaged;
        const auto field = [&raw, little](int from, int n) {
            u64 value = 0;
            for (int k = 0; k < n; ++k)
                value = little ? value | static_cast<u64>(raw[from + k]) << (8 * k) : value << 8 | raw[from + k];
            return value;
        };
        const u64 tag = field(0, 2);
        if (!IsReadTag(tag) || at(tag).present)
            continue;
        SEntry& entry = at(tag);
        entry.present = true;
        entry.index = i;
        entry.type = field(2, 2);
        entry.count = field(4, big ? 8 : 4);
        const u64 bytes = Mul(entry.count, AnyTypeBytes(entry.type));
        entry.at = bytes <= inlineBytes ? directory + countBytes + i * entryBytes + (big ? 12 : 8)
                                        : field(big ? 12 : 8, big ? 8 : 4);
        // Values the file does not hold: the library cannot read the directory without them.
        if (entry.at > f.Size() || bytes > f.Size() - entry.at)
            return TiffRead::Damaged;
    }
    if (!at(kTagWidth).present || !at(kTagLength).present)
        return TiffRead::NoSize;
    const auto first = [&](u64 tag, u64& value) {
        if (!at(tag).present)
            return true; // the default stays
        CValues values(file, little, at(tag));
        return at(tag).count > 0 && values.Next(value);
    };
    if (!first(kTagWidth, image.width) || !first(kTagLength, image.height) ||
        !first(kTagBitsPerSample, image.bitsPerSample) || !first(kTagSamplesPerPixel, image.samplesPerPixel) ||
        !first(kTagCompression, image.compression) || !first(kTagPlanarConfig, image.planar) ||
        !first(kTagSampleFormat, image.sampleFormat) || !first(kTagRowsPerStrip, image.rowsPerStrip) ||
        !first(kTagTileWidth, image.tileWidth) || !first(kTagTileLength, image.tileLength) ||
        !first(kTagJpegInterchange, image.jpegInterchange) ||
        !first(kTagJpegInterchangeLength, image.jpegInterchangeLength))
        return TiffRead::Unjudged;
    // Without the tag, the library takes three samples or more for RGB.
    if (at(kTagPhotometric).present) {
        if (!first(kTagPhotometric, image.photometric))
            return TiffRead::Unjudged;
    } else {
        image.photometric = image.samplesPerPixel >= 3 ? kRgb : kMinIsBlack;
    }
    image.tiled = at(kTagTileWidth).present || at(kTagTileLength).present;
    // Strip and tile tables fill the same table of the library, the later entry last.
    const auto later = [](const SEntry& a, const SEntry& b) {
        return !a.present || (b.present && b.index > a.index) ? b : a;
    };
    image.offsets = later(at(kTagStripOffsets), at(kTagTileOffsets));
    image.byteCounts = later(at(kTagStripByteCounts), at(kTagTileByteCounts));
    for (const SEntry* table : {&image.offsets, &image.byteCounts})
        if (table->present && TypeBytes(table->type) == 0)
            return TiffRead::Unjudged;
    return TiffRead::Read;
}

// The layouts the library reads (bits per sample and samples per pixel, with the photometric
// interpretation); it refuses the others itself.
bool LibraryReads(const STiffImage& image)
{
    const u64 bits = image.bitsPerSample;
    const u64 photometric = image.photometric;
    switch (Mul(bits, image.samplesPerPixel)) {
    case 1:
    case 4:
    case 8:
    case 16:
    case 24:
    case 32:
    case 48:
    case 64:
    case 96:
    case 128:
        break;
    default:
        return false;
    }
    const bool grey = photometric == kMinIsWhite || photometric == kMinIsBlack;
    switch (bits) {
    case 1:
    case 4:
        return grey || photometric == kPalette;
    case 8:
        return true;
    case 16:
        return photometric != kPalette;
    case 32:
        return grey || photometric == kLogLuv ||
               (photometric == kRgb && (image.samplesPerPixel == 3 || image.samplesPerPixel == 4));
    case 64:
    case 128:
        return photometric == kMinIsBlack;
    default:
        return false;
    }
}

// The bits per pixel of the bitmap the library makes.
u64 BitmapBits(const STiffImage& image)
{
    const u64 photometric = image.photometric;
    if (photometric == kLogLuv)
        return 96; // three floats
    if (photometric == kRgb && image.samplesPerPixel == 3 && image.bitsPerSample == 16 && image.sampleFormat == 3)
        return 96; // half floats widened
    const bool indexed = photometric == kMinIsWhite || photometric == kMinIsBlack || photometric == kPalette;
    if (indexed && image.samplesPerPixel > 1 && image.bitsPerSample == 8)
        return 8; // the alpha samples become a transparency table
    return image.bitsPerSample * std::min<u64>(image.samplesPerPixel, 4);
}

// The colour spaces the library reads through one RGBA raster of the whole picture first.
bool ReadsThroughRaster(const STiffImage& image)
{
    const u64 p = image.photometric;
    return p == kYCbCr || p == kCieLab || p == kIccLab || p == kItuLab;
}

// The bytes a strip or tile holds once decoded, at most (the library's estimate of a count it
// finds missing or wrong, for data stored as it is).
u64 PlainStripBytes(const STiffImage& image)
{
    const u64 samples = image.planar == 2 ? 1 : image.samplesPerPixel;
    if (image.tiled)
        return Mul(image.tileLength, (Mul(Mul(image.tileWidth, image.bitsPerSample), samples) + 7) / 8);
    const u64 rows = image.rowsPerStrip == 0 ? image.height : std::min(image.rowsPerStrip, image.height);
    return Mul(rows, (Mul(Mul(image.width, image.bitsPerSample), samples) + 7) / 8);
}

// The bitmap of the declared size at the most bits per pixel the library can make of the
// layout (three or four floats at most): the bound of the codings with no greatest ratio.
u64 DeclaredBound(const STiffImage& image)
{
    if (image.width > 0xFFFFFFFFu || image.height > 0xFFFFFFFFu)
        return 0; // the library refuses it
    const u64 bits = std::min<u64>(
        128, std::max({u64{32}, BitmapBits(image), Mul(image.bitsPerSample, std::min<u64>(image.samplesPerPixel, 4))}));
    return BitmapPixelBytes(static_cast<unsigned>(image.width), static_cast<unsigned>(image.height),
                            static_cast<unsigned>(bits));
}

// What the data of each strip or tile amounts to: a strip counts as far as it lies in the file,
// and no further than its byte count (which the library estimates as the rest of the file when
// it is missing or 0, and as the size of the plain strip for data stored as it is). arithmetic:
// set when a JPEG-coded strip is arithmetic-coded (whose coding has no floor).
struct SStripData
{
    u64 bytes = 0;
    bool arithmetic = false;
    bool unreadable = false; // a table the check cannot read
};

SStripData StripData(IImageBytes& file, const STiffImage& image)
{
    SStripData data;
    if (!image.offsets.present)
        return data;
    const bool jpeg = image.compression == kCompressionJpeg;
    if (jpeg && image.offsets.count > kMostJpegStrips) {
        data.arithmetic = true; // too many to look at
        return data;
    }
    const u64 size = file.Size();
    const u64 plain = PlainStripBytes(image);
    CValues offsets(file, image.little, image.offsets);
    CValues counts(file, image.little, image.byteCounts);
    for (u64 i = 0; i < image.offsets.count; ++i) {
        u64 offset = 0;
        u64 count = 0;
        if (!offsets.Next(offset)) {
            data.unreadable = true;
            return data;
        }
        const bool counted = image.byteCounts.present && i < image.byteCounts.count;
        if (counted && !counts.Next(count)) {
            data.unreadable = true;
            return data;
        }
        if (offset >= size)
            continue;
        const u64 room = size - offset;
        u64 bytes = !counted || count == 0 ? room : count;
        if (image.compression == kCompressionNone)
            bytes = std::max(bytes, plain);
        bytes = std::min(bytes, room);
        if (jpeg && bytes > 0) {
            CWindow strip(file, offset, bytes);
            SJpegFrame frame;
            if (FindJpegFrame(strip, frame, 64) == JpegSearch::Found && IsArithmeticFrame(frame.marker))
                data.arithmetic = true;
        }
        data.bytes = Add(data.bytes, bytes);
    }
    return data;
}

// The most bytes of pixels the strips or tiles can fill. Each byte of data stands for at most:
// itself (plain), kLzwMostValuesPerByte (LZW), kDeflateMostBytesPerByte (deflate, and PixarLog's
// 16-bit samples, which may become floats), 64 (PackBits), 32 pixels of 4 bits (ThunderScan's
// runs), 65 (SGI LogLuv's runs of at most 129 bytes in two), kLzmaMostBytesPerByte (LZMA),
// kZstdMostBytesPerByte (Zstandard); in a Huffman-coded JPEG strip, or the JPEG data of an
// old-style JPEG file (its interchange stream and its strips), kHuffmanMostPixelsPerByte pixels
// of at most 4 bytes. The library's bitmap takes at most 4 bytes for each decoded byte (rows of
// one byte padded to 4; half floats widened 2 times; LogLuv's 4 bytes made 12), and a pixel of a
// JPEG strip at most 4. A fax-coded row (CCITT) takes at least a bit whatever its width, so the
// data gives at most 8 rows a byte. JBIG's and LERC's codings, WebP strips, arithmetic-coded JPEG
// strips and the compressions the library does not know have no greatest ratio: their bound is
// the declared picture (DeclaredBound).
u64 DataBound(IImageBytes& file, const STiffImage& image)
{
    u64 perByte = 0;
    switch (image.compression) {
    case kCompressionNone:
    case kCompressionSgiLog24:
        perByte = 1;
        break;
    case kCompressionLzw:
        perByte = kLzwMostValuesPerByte;
        break;
    case kCompressionAdobeDeflate:
    case kCompressionDeflate:
        perByte = kDeflateMostBytesPerByte;
        break;
    case kCompressionPixarFilm:
    case kCompressionPixarLog:
        perByte = 2 * kDeflateMostBytesPerByte;
        break;
    case kCompressionPackBits:
        perByte = kPackBitsMostRun / 2;
        break;
    case kCompressionThunderScan:
        perByte = 32;
        break;
    case kCompressionSgiLog:
        perByte = 65;
        break;
    case kCompressionLzma:
        perByte = kLzmaMostBytesPerByte;
        break;
    case kCompressionZstd:
        perByte = kZstdMostBytesPerByte;
        break;
    case kCompressionJpeg:
    case kCompressionOldJpeg:
        perByte = kHuffmanMostPixelsPerByte;
        break;
    case kCompressionCcittRle:
    case kCompressionCcittRleWord:
    case kCompressionCcittFax3:
    case kCompressionCcittFax4:
        break;
    default:
        return DeclaredBound(image);
    }
    const SStripData strips = StripData(file, image);
    if (strips.unreadable)
        return kMax;
    if (strips.arithmetic)
        return DeclaredBound(image);
    u64 data = strips.bytes;
    if (image.compression == kCompressionOldJpeg && image.jpegInterchange != 0 && image.jpegInterchange < file.Size()) {
        const u64 room = file.Size() - image.jpegInterchange;
        data = Add(data, image.jpegInterchangeLength == 0 ? room : std::min(room, image.jpegInterchangeLength));
    }
    if (perByte == 0) {
        // Fax rows: whole rows of the bitmap (tiles as wide as the picture at least).
        const u64 width = std::max(image.width, image.tiled ? image.tileWidth : 0);
        if (width > 0xFFFFFFFFu)
            return kMax;
        return Mul(Mul(data, 8),
                   BitmapPixelBytes(static_cast<unsigned>(width), 1, static_cast<unsigned>(BitmapBits(image))));
    }
    return Mul(Mul(data, perByte), kMostBytesPerPixel);
}

} // namespace

HeaderVerdict CheckTiff(IImageBytes& file, u64 obtainable)
{
    STiffImage image;
    switch (ReadFirstDirectory(file, image)) {
    case TiffRead::NotTiff:
    case TiffRead::NoSize:
    case TiffRead::Unjudged:
        return HeaderVerdict::Plausible;
    case TiffRead::Damaged:
        return HeaderVerdict::Damaged;
    case TiffRead::Read:
        break;
    }
    if (image.width == 0 || image.height == 0 || image.width > 0xFFFFFFFFu || image.height > 0xFFFFFFFFu ||
        !LibraryReads(image))
        return HeaderVerdict::Plausible; // the library refuses it
    const u64 picture = BitmapPixelBytes(static_cast<unsigned>(image.width), static_cast<unsigned>(image.height),
                                         static_cast<unsigned>(BitmapBits(image)));
    u64 memory = picture;
    if (ReadsThroughRaster(image))
        memory = Add(memory, Mul(Mul(image.width, image.height), 4));
    if (memory > obtainable)
        return HeaderVerdict::TooLarge;
    return picture <= DataBound(file, image) ? HeaderVerdict::Plausible : HeaderVerdict::Damaged;
}

// No bound (kMax) only where the first directory has a field of a type the check does not read.
u64 TiffBound(IImageBytes& file)
{
    STiffImage image;
    switch (ReadFirstDirectory(file, image)) {
    case TiffRead::Read:
        return DataBound(file, image);
    case TiffRead::Unjudged:
        return kMax;
    case TiffRead::NotTiff:
    case TiffRead::NoSize:
    case TiffRead::Damaged:
        break;
    }
    return 0; // the library makes nothing of it
}

} // namespace header_checks
