// Portable anymaps and float maps (a text header, then the samples as text or as bytes), and
// wireless bitmaps (a few variable-length numbers, then the rows of bits).
#include "decoding/HeaderFields.h"

#include <cstdint>

namespace header_checks {

namespace {

// The next decimal number of a header, after blanks and comments; false when there is none or
// it does not fit in an int.
bool HeaderNumber(CStream& s, u64& value)
{
    std::uint8_t c = 0;
    for (;;) {
        if (!s.Get(c))
            return false;
        if (c == '#') {
            while (c != '\n' && c != '\r')
                if (!s.Get(c))
                    return false;
        } else if (c != ' ' && c != '\t' && c != '\n' && c != '\r' && c != '\v' && c != '\f') {
            break;
        }
    }
    if (c < '0' || c > '9')
        return false;
    value = 0;
    for (;;) {
        value = value * 10 + (c - '0');
        if (value > 0x7FFFFFFFu)
            return false;
        const u64 at = s.Pos();
        if (!s.Get(c))
            return true;
        if (c < '0' || c > '9') {
            s.Seek(at);
            return true;
        }
    }
}

// A wireless bitmap's numbers as the reader takes them: 7 bits a byte, as long as the bytes have
// their high bit set (or until the file ends), kept to 32 bits.
u64 MultiByte(CStream& s)
{
    std::uint32_t value = 0;
    std::uint8_t b = 0;
    while (s.Get(b)) {
        value += b & 0x7Fu;
        if ((b & 0x80) == 0)
            break;
        value <<= 7;
    }
    return value;
}

enum class WbmpRead
{
    NotWbmp, // a type the reader refuses
    Read,
    Damaged, // the header runs past the end (the reader would loop for ever in its extensions)
};

// The header of a wireless bitmap as the reader reads it: the type (whose low 16 bits must be 0),
// a header byte, the extension fields when that byte says so, then the width and the height
// (of which the reader keeps the low 16 bits). data: where the rows start.
WbmpRead ReadWbmpHeader(IImageBytes& file, u64& width, u64& height, u64& data)
{
    CStream s(file, 0);
    if ((MultiByte(s) & 0xFFFF) != 0)
        return WbmpRead::NotWbmp;
    std::uint8_t fixed = 0;
    if (!s.Get(fixed))
        return WbmpRead::Damaged;
    for (std::uint8_t extension = fixed; (extension & 0x80) != 0;) {
        if (!s.Get(extension))
            return WbmpRead::Damaged;
        if ((extension & 0x60) == 0x00) {
            MultiByte(s);
        } else if ((extension & 0x60) == 0x60) {
            // A parameter's name and value, each read whole or not at all.
            for (const u64 n : {u64{(extension & 0x70u) >> 4}, u64{extension & 0x0Fu}})
                if (n != 0 && n <= file.Size() - s.Pos())
                    s.Seek(s.Pos() + n);
        }
    }
    width = MultiByte(s) & 0xFFFF;
    height = MultiByte(s) & 0xFFFF;
    data = s.Pos();
    return WbmpRead::Read;
}

} // namespace

HeaderVerdict CheckPnm(IImageBytes& file, u64 obtainable)
{
    CFields f(file);
    char magic[2] = {};
    if (!f.Bytes(0, magic, 2) || magic[0] != 'P' || magic[1] < '1' || magic[1] > '6')
        return HeaderVerdict::Plausible;
    const int kind = magic[1] - '0';
    const bool bitmap = kind == 1 || kind == 4;
    CStream s(file, 2);
    u64 width = 0;
    u64 height = 0;
    u64 maxValue = 1;
    if (!HeaderNumber(s, width) || !HeaderNumber(s, height) || (!bitmap && !HeaderNumber(s, maxValue)))
        return HeaderVerdict::Damaged;
    if (width == 0 || height == 0 || maxValue == 0)
        return HeaderVerdict::Plausible;
    const u64 sampleBytes = maxValue > 255 ? 2 : 1;
    const u64 samplesPerPixel = kind == 3 || kind == 6 ? 3 : 1;
    const unsigned bpp = bitmap ? 1 : static_cast<unsigned>(8 * sampleBytes * samplesPerPixel);
    const u64 bytes = BitmapPixelBytes(static_cast<unsigned>(width), static_cast<unsigned>(height), bpp);
    // One blank ends the header.
    const u64 data = s.Pos() + 1;
    u64 need = 0;
    if (kind == 4)
        need = Mul(height, (width + 7) / 8);
    else if (kind >= 4)
        need = Mul(Mul(width, height), samplesPerPixel * sampleBytes);
    else // as text: at least one character for every sample
        need = Mul(Mul(width, height), samplesPerPixel);
    return Judge(bytes, obtainable, data <= f.Size() && need <= f.Size() - data);
}

HeaderVerdict CheckPfm(IImageBytes& file, u64 obtainable)
{
    CFields f(file);
    char magic[2] = {};
    if (!f.Bytes(0, magic, 2) || magic[0] != 'P' || (magic[1] != 'F' && magic[1] != 'f'))
        return HeaderVerdict::Plausible;
    const u64 samplesPerPixel = magic[1] == 'F' ? 3 : 1;
    CStream s(file, 2);
    u64 width = 0;
    u64 height = 0;
    if (!HeaderNumber(s, width) || !HeaderNumber(s, height))
        return HeaderVerdict::Damaged;
    // The scale: a signed decimal number, then one blank.
    std::uint8_t c = ' ';
    while (c == ' ' || c == '\t' || c == '\n' || c == '\r')
        if (!s.Get(c))
            return HeaderVerdict::Damaged;
    while (c != ' ' && c != '\t' && c != '\n' && c != '\r')
        if (!s.Get(c))
            return HeaderVerdict::Damaged;
    if (width == 0 || height == 0)
        return HeaderVerdict::Plausible;
    const u64 bytes = BitmapPixelBytes(static_cast<unsigned>(width), static_cast<unsigned>(height),
                                       static_cast<unsigned>(32 * samplesPerPixel));
    const u64 need = Mul(Mul(width, height), 4 * samplesPerPixel);
    return Judge(bytes, obtainable, need <= f.Size() - s.Pos());
}

HeaderVerdict CheckWbmp(IImageBytes& file, u64 obtainable)
{
    u64 width = 0;
    u64 height = 0;
    u64 data = 0;
    switch (ReadWbmpHeader(file, width, height, data)) {
    case WbmpRead::NotWbmp:
        return HeaderVerdict::Plausible;
    case WbmpRead::Damaged:
        return HeaderVerdict::Damaged;
    case WbmpRead::Read:
        break;
    }
    if (width == 0 || height == 0)
        return HeaderVerdict::Plausible; // the library makes nothing of it
    const u64 bytes = BitmapPixelBytes(static_cast<unsigned>(width), static_cast<unsigned>(height), 1);
    return Judge(bytes, obtainable, Mul(height, (width + 7) / 8) <= file.Size() - data);
}

// The library keeps the samples as stored (1, 8 or 16 bits, one or three a pixel), so the
// bitmap takes no more than the samples but for the padding of rows; stored as text, every
// sample takes at least one character.
u64 PnmBound(IImageBytes& file)
{
    CFields f(file);
    char magic[2] = {};
    if (!f.Bytes(0, magic, 2) || magic[0] != 'P' || magic[1] < '1' || magic[1] > '6')
        return 0; // the reader refuses it
    return Mul(f.Size(), kMostBytesPerPixel);
}

// Floats of 4 bytes, one or three a pixel, as the bitmap holds them.
u64 PfmBound(IImageBytes& file)
{
    CFields f(file);
    char magic[2] = {};
    if (!f.Bytes(0, magic, 2) || magic[0] != 'P' || (magic[1] != 'F' && magic[1] != 'f'))
        return 0; // the reader refuses it
    return f.Size();
}

// Rows of bits as the 1-bit bitmap holds them, but for the padding of rows (a row of one byte
// takes 4).
u64 WbmpBound(IImageBytes& file)
{
    u64 width = 0;
    u64 height = 0;
    u64 data = 0;
    if (ReadWbmpHeader(file, width, height, data) != WbmpRead::Read)
        return 0;
    return Mul(file.Size() - data, kMostBytesPerPixel);
}

} // namespace header_checks
