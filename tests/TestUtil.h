// Helpers for the tests: temporary folders, small synthetic bitmaps.
#pragma once
#include <FreeImage.h>

#include <filesystem>
#include <string>

#include "common/Bitmap.h"

// A fresh folder under the system's temporary folder, removed with the object.
class CTempDir
{
public:
    CTempDir();
    ~CTempDir();
    CTempDir(const CTempDir&) = delete;
    CTempDir& operator=(const CTempDir&) = delete;
    const std::filesystem::path& Path() const { return m_path; }
    std::string File(const std::string& name) const { return (m_path / name).string(); }

private:
    std::filesystem::path m_path;
};

// A w x h bitmap of bpp bits whose every byte is filled by f(x, y, byteIndex); 8-bit bitmaps
// get a grey palette.
template <class F>
BitmapPtr MakeBitmap(int w, int h, int bpp, F f)
{
    BitmapPtr b(FreeImage_Allocate(w, h, bpp));
    if (bpp == 8) {
        RGBQUAD* pal = FreeImage_GetPalette(b.get());
        for (int i = 0; i < 256; ++i)
            pal[i].rgbRed = pal[i].rgbGreen = pal[i].rgbBlue = static_cast<BYTE>(i);
    }
    const int bytes = bpp / 8;
    for (int y = 0; y < h; ++y) {
        BYTE* line = FreeImage_GetScanLine(b.get(), y);
        for (int x = 0; x < w; ++x)
            for (int k = 0; k < bytes; ++k)
                line[x * bytes + k] = static_cast<BYTE>(f(x, y, k));
    }
    return b;
}

// Limits the process's address space to what it uses now plus extraBytes while the object
// lives, so that a large allocation fails as it would on a machine without that memory.
class CAddressSpaceLimit
{
public:
    explicit CAddressSpaceLimit(size_t extraBytes);
    ~CAddressSpaceLimit();
    CAddressSpaceLimit(const CAddressSpaceLimit&) = delete;
    CAddressSpaceLimit& operator=(const CAddressSpaceLimit&) = delete;
    bool Active() const { return m_bActive; }

private:
    bool m_bActive = false;
    unsigned long m_nOldLimit = 0;
};

// The address and thread sanitizers reserve far more address space than any such limit allows.
#if defined(__SANITIZE_ADDRESS__)
#define SKIP_WITH_ADDRESS_SANITIZER() GTEST_SKIP() << "the address sanitizer needs more address space than the limit"
#elif defined(__SANITIZE_THREAD__)
#define SKIP_WITH_ADDRESS_SANITIZER() GTEST_SKIP() << "the thread sanitizer needs more address space than the limit"
#else
#define SKIP_WITH_ADDRESS_SANITIZER() (void)0
#endif

// Python from the system's packages (psd-tools, Pillow, numpy live there).
std::string SystemPython();
// Runs a command and returns its standard output; exitCode receives the exit status.
std::string RunCommand(const std::string& command, int& exitCode);

// Damaged copies of files FreeImage wrote. CutJpegScan keeps a JPEG's headers and the first
// half of its compressed picture (the decoder then reports a premature end and paints the rest
// grey); SpoilTiffStrip overwrites some bytes in the middle of a TIFF's compressed strips (the
// decoder then reports a parsing error). Both keep the file readable enough to give a bitmap.
void CutJpegScan(const std::string& path);
void SpoilTiffStrip(const std::string& path);

// A PNG of a few dozen bytes whose header declares width x height pixels of 8-bit RGB and
// whose data is a single empty compressed block: a decompression bomb in miniature.
void WritePngHeaderOnly(const std::string& path, unsigned width, unsigned height);
