// The header checks of every format the image library reads: the dispatcher over the format
// families (decoding/*Headers.cpp). Each family reads the few fields that say how large the
// picture is and where its data lies, and compares them with the memory that can be had and with
// the bytes that are really there.
#include "decoding/ImageHeaders.h"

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
    default:
        // PNG, TIFF, CUT, HDR, camera raw, WebP, JPEG XR: the reader reads the header
        // alone, and LoadByName checks the size it gives. KOALA and PCD pictures have a fixed
        // size.
        return HeaderVerdict::Plausible;
    }
}
