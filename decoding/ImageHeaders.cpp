// The header checks of every format the image library reads: the dispatcher over the format
// families (decoding/*Headers.cpp). Each family reads the few fields that say how large the
// picture is and where its data lies, and compares them with the memory that can be had and with
// the bytes that are really there.
#include "decoding/ImageHeaders.h"

#include <algorithm>
#include <cstring>

#include "decoding/HeaderFields.h"

using namespace header_checks;

bool CMemoryImageBytes::Read(std::uint64_t offset, void* out, size_t n)
{
    if (offset > m_nSize || n > m_nSize - offset)
        return false;
    if (n != 0)
        std::memcpy(out, m_pData + offset, n);
    return true;
}

unsigned long long BitmapPixelBytes(unsigned width, unsigned height, unsigned bpp)
{
    // Below 2^39: a width below 2^32 times at most 128 bits.
    const unsigned long long pitch = (static_cast<unsigned long long>(width) * bpp + 31) / 32 * 4;
    if (height != 0 && pitch > kMax / height)
        return kMax;
    return pitch * height;
}

HeaderVerdict CheckImageHeader(FREE_IMAGE_FORMAT format, IImageBytes& file, std::uint64_t obtainableMemory)
{
    // Some readers make a picture of nothing (a Photo CD one of the default size, a DDS one of
    // what their zeroed header says); the PICT reader never ends on it.
    if (file.Size() == 0)
        return HeaderVerdict::Damaged;
    switch (format) {
    case FIF_JPEG:
        return CheckJpeg(file, obtainableMemory);
    case FIF_PSD:
        return CheckPsd(file, obtainableMemory);
    case FIF_BMP:
        return CheckBmp(file, obtainableMemory);
    case FIF_ICO:
        return CheckIco(file, obtainableMemory);
    case FIF_PBM:
    case FIF_PBMRAW:
    case FIF_PGM:
    case FIF_PGMRAW:
    case FIF_PPM:
    case FIF_PPMRAW:
        return CheckPnm(file, obtainableMemory);
    case FIF_PFM:
        return CheckPfm(file, obtainableMemory);
    case FIF_TARGA:
        return CheckTga(file, obtainableMemory);
    case FIF_SGI:
        return CheckSgi(file, obtainableMemory);
    case FIF_WBMP:
        return CheckWbmp(file, obtainableMemory);
    case FIF_XBM:
        return CheckXbm(file, obtainableMemory);
    case FIF_XPM:
        return CheckXpm(file, obtainableMemory);
    case FIF_DDS:
        return CheckDds(file, obtainableMemory);
    case FIF_GIF:
        return CheckGif(file, obtainableMemory);
    case FIF_IFF:
        return CheckIff(file, obtainableMemory);
    case FIF_RAS:
        return CheckSunRaster(file, obtainableMemory);
    case FIF_PCX:
        return CheckPcx(file, obtainableMemory);
    case FIF_J2K:
    case FIF_JP2:
        return CheckJpeg2000(file, obtainableMemory);
    case FIF_PICT:
        return CheckPict(file, obtainableMemory);
    case FIF_MNG:
        return CheckPngChunks(file, obtainableMemory, false);
    case FIF_JNG:
        return CheckPngChunks(file, obtainableMemory, true);
    case FIF_EXR:
        return CheckExr(file, obtainableMemory);
    case FIF_TIFF:
        return CheckTiff(file, obtainableMemory);
    case FIF_KOALA:
        return CheckKoala(file);
    case FIF_PCD:
        return CheckPcd(file);
    default:
        // PNG, CUT, HDR, camera raw, WebP, JPEG XR: the reader reads the header alone, and the
        // loader judges the size it gives against the bound.
        return HeaderVerdict::Plausible;
    }
}

std::uint64_t PictureBytesBound(FREE_IMAGE_FORMAT format, IImageBytes& file)
{
    switch (format) {
    case FIF_JPEG:
        return JpegBound(file);
    case FIF_PSD:
        return PsdBound(file);
    case FIF_BMP:
        return BmpBound(file);
    case FIF_ICO:
        return IcoBound(file);
    case FIF_PBM:
    case FIF_PBMRAW:
    case FIF_PGM:
    case FIF_PGMRAW:
    case FIF_PPM:
    case FIF_PPMRAW:
        return PnmBound(file);
    case FIF_PFM:
        return PfmBound(file);
    case FIF_WBMP:
        return WbmpBound(file);
    case FIF_TARGA:
        return TgaBound(file);
    case FIF_SGI:
        return SgiBound(file);
    case FIF_PCX:
        return PcxBound(file);
    case FIF_RAS:
        return SunRasterBound(file);
    case FIF_XBM:
        return XbmBound(file);
    case FIF_XPM:
        return XpmBound(file);
    case FIF_DDS:
        return DdsBound(file);
    case FIF_GIF:
        return GifBound(file);
    case FIF_IFF:
        return IffBound(file);
    case FIF_EXR:
        return ExrBound(file);
    case FIF_PNG:
        return PngBound(file);
    case FIF_MNG:
        return PngChunksBound(file, false);
    case FIF_JNG:
        return PngChunksBound(file, true);
    case FIF_TIFF:
        return TiffBound(file);
    case FIF_KOALA:
        return KoalaBound(file);
    case FIF_PCD:
        return PcdBound(file);
    case FIF_CUT:
        return CutBound(file);
    case FIF_HDR:
        return HdrBound(file);
    case FIF_PICT:
        return PictBound(file);
    case FIF_J2K:
    case FIF_JP2:
        return Jpeg2000Bound(file);
    case FIF_WEBP:
        return WebpBound(file);
    case FIF_JXR:
        return JxrBound(file);
    case FIF_RAW:
        // The densest coding of camera raw files is the lossy DNG's JPEG tiles (the floor of
        // Huffman coding; the lossless JPEG and the makers' codings take a bit or more a
        // sample), of which the library makes at most 8 bytes a pixel (16-bit RGB, padded).
        return Mul(file.Size(), kHuffmanMostPixelsPerByte * 8);
    case FIF_FAXG3:
        // Rows of 1728 pixels (the reader's fixed width) of at least a bit each.
        return Mul(Mul(file.Size(), 8), BitmapPixelBytes(1728, 1, 1));
    default:
        // A format of a later library.
        return kMax;
    }
}

FREE_IMAGE_FORMAT PromisedFormatOfContent(IImageBytes& file)
{
    // The signatures as the library's own check of each format takes them.
    static const struct
    {
        const char* signature;
        size_t length;
        FREE_IMAGE_FORMAT format;
    } kSignatures[] = {
        {"BM", 2, FIF_BMP},     {"BA", 2, FIF_BMP},     {"\xFF\xD8", 2, FIF_JPEG}, {"\x89PNG\r\n\x1A\n", 8, FIF_PNG},
        {"II*\0", 4, FIF_TIFF}, {"MM\0*", 4, FIF_TIFF}, {"II+\0", 4, FIF_TIFF},    {"MM\0+", 4, FIF_TIFF},
        {"8BPS", 4, FIF_PSD},
    };
    char start[8] = {};
    const size_t n = static_cast<size_t>(std::min<std::uint64_t>(file.Size(), sizeof start));
    if (!file.Read(0, start, n))
        return FIF_UNKNOWN;
    for (const auto& known : kSignatures)
        if (known.length <= n && std::memcmp(start, known.signature, known.length) == 0)
            return known.format;
    return FIF_UNKNOWN;
}
