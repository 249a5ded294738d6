// X bitmaps and X pixmaps: C source text whose first lines give the size.
#include "decoding/HeaderFields.h"

#include <string>

namespace header_checks {

namespace {

// Text formats: the first kTextHeader bytes hold the size.
constexpr size_t kTextHeader = 4096;

std::string TextStart(IImageBytes& file)
{
    std::string text(static_cast<size_t>(std::min<u64>(file.Size(), kTextHeader)), '\0');
    if (!file.Read(0, text.data(), text.size()))
        text.clear();
    return text;
}

// The number after "#define <name>_<what> " in an X bitmap; 0 when there is none.
u64 XbmDefine(const std::string& text, const char* what)
{
    size_t at = 0;
    while ((at = text.find("#define", at)) != std::string::npos) {
        at += 7;
        size_t p = at;
        while (p < text.size() && (text[p] == ' ' || text[p] == '\t'))
            ++p;
        size_t nameEnd = p;
        while (nameEnd < text.size() && text[nameEnd] != ' ' && text[nameEnd] != '\t' && text[nameEnd] != '\n')
            ++nameEnd;
        const std::string name = text.substr(p, nameEnd - p);
        const std::string suffix = std::string("_") + what;
        if (name.size() < suffix.size() || name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0)
            continue;
        p = nameEnd;
        while (p < text.size() && (text[p] == ' ' || text[p] == '\t'))
            ++p;
        u64 value = 0;
        while (p < text.size() && text[p] >= '0' && text[p] <= '9' && value <= 0x7FFFFFFFu)
            value = value * 10 + static_cast<u64>(text[p++] - '0');
        return value;
    }
    return 0;
}

} // namespace

HeaderVerdict CheckXbm(IImageBytes& file, u64 obtainable)
{
    const std::string text = TextStart(file);
    const u64 width = XbmDefine(text, "width");
    const u64 height = XbmDefine(text, "height");
    if (width == 0 || height == 0 || width > 0x7FFFFFFFu || height > 0x7FFFFFFFu)
        return HeaderVerdict::Plausible;
    const u64 bytes = BitmapPixelBytes(static_cast<unsigned>(width), static_cast<unsigned>(height), 1);
    // Every byte of the picture is written as a number of at least one character.
    return Judge(bytes, obtainable, Mul(height, (width + 7) / 8) <= file.Size());
}

HeaderVerdict CheckXpm(IImageBytes& file, u64 obtainable)
{
    const std::string text = TextStart(file);
    if (text.find("XPM") == std::string::npos)
        return HeaderVerdict::Plausible;
    // The first string: width, height, colours, characters per pixel.
    const size_t quote = text.find('"');
    if (quote == std::string::npos)
        return HeaderVerdict::Plausible;
    u64 values[4] = {};
    size_t p = quote + 1;
    for (u64& value : values) {
        while (p < text.size() && (text[p] == ' ' || text[p] == '\t'))
            ++p;
        if (p >= text.size() || text[p] < '0' || text[p] > '9')
            return HeaderVerdict::Plausible;
        while (p < text.size() && text[p] >= '0' && text[p] <= '9' && value <= 0x7FFFFFFFu)
            value = value * 10 + static_cast<u64>(text[p++] - '0');
    }
    const u64 width = values[0];
    const u64 height = values[1];
    if (width == 0 || height == 0 || values[3] == 0 || width > 0x7FFFFFFFu || height > 0x7FFFFFFFu)
        return HeaderVerdict::Plausible;
    const u64 bytes =
        BitmapPixelBytes(static_cast<unsigned>(width), static_cast<unsigned>(height), values[2] <= 256 ? 8 : 24);
    // Every pixel is written as its colour's characters.
    return Judge(bytes, obtainable, Mul(Mul(width, height), values[3]) <= file.Size());
}

// Every byte of the 1-bit picture is written as a number of at least one character (the reader
// fails when the numbers end first), wherever the size is defined.
u64 XbmBound(IImageBytes& file)
{
    return Mul(file.Size(), kMostBytesPerPixel);
}

// Every pixel is written as at least one character (the reader fails when the rows end first),
// and the library makes at most 3 bytes of it (4 with the padding of rows).
u64 XpmBound(IImageBytes& file)
{
    return Mul(file.Size(), kMostBytesPerPixel);
}

} // namespace header_checks
