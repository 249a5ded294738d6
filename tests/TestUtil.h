// Helpers for the tests: temporary folders, small synthetic bitmaps, image comparison and byte
// dumps, and a snapshot of the process-wide state.
#pragma once
#include <FreeImage.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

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
template <class F> BitmapPtr MakeBitmap(int w, int h, int bpp, F f)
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

// Limits every file the process writes to maxBytes while the object lives, as a disk that
// fills up would: a write past the limit fails (EFBIG) instead of raising SIGXFSZ, which is
// ignored meanwhile. Files already larger are left alone unless written.
class CFileSizeLimit
{
public:
    explicit CFileSizeLimit(unsigned long maxBytes);
    ~CFileSizeLimit();
    CFileSizeLimit(const CFileSizeLimit&) = delete;
    CFileSizeLimit& operator=(const CFileSizeLimit&) = delete;
    bool Active() const { return m_bActive; }

private:
    bool m_bActive = false;
    unsigned long m_nOldLimit = 0;
    void (*m_pOldHandler)(int) = nullptr;
};

// The bytes of a file; empty when it cannot be read.
std::string FileContent(const std::string& path);
// Writes bytes as the whole content of the file at path.
void WriteFileContent(const std::string& path, const std::string& bytes);
// Attaches the text (with its closing zero) to b as the ASCII tag key of model, with the tag number
// id.
void SetTextTag(FIBITMAP* b, FREE_IMAGE_MDMODEL model, const char* key, const char* text, unsigned id = 0);
// A Photoshop file of 4 x 4 RGB whose raw thumbnail resource claims width x height pixels: the
// image library's reader crashes on a negative size and takes gigabytes for a large one.
std::string PsdWithRawThumbnail(int width, int height);
// An IFF bitmap of 16 x 16 whose run-length data ends with a no-op code: the image library's
// reader reads that code again and again past the end, for ever.
std::string EndlessIff();
// The n low bytes of v, most significant first (BigEndian) or last (LittleEndian).
std::string BigEndian(uint64_t v, int n);
std::string LittleEndian(uint64_t v, int n);

// The address and thread sanitizers reserve far more address space than any such limit allows.
// Allocations made while it lives are not reported as leaks by the leak checker of the address
// sanitizer. Only for fixtures written by library code that leaks (FreeImage's own PSD writer
// leaks a small buffer of every document); never around the program's own code.
#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
using CLibraryLeakScope = __lsan::ScopedDisabler;
#else
struct CLibraryLeakScope
{
};
#endif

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

// A copy of b (null stays null).
BitmapPtr CloneBitmap(FIBITMAP* b);

// Marks a 32-bit bitmap as CMYK, the way the library marks one it read with its inks.
void MarkCmyk(FIBITMAP* b);

// The pixel bytes of every scan line (line padding left out), scan line 0 first.
std::vector<uint8_t> ImageBytes(FIBITMAP* b);
// Bytes as lower-case hexadecimal digits, two per byte.
std::string HexOf(const std::vector<uint8_t>& bytes);

// The columns 0..width - 1 of scan lines 0..height - 1 of b, copied line by line: the reference
// for the working area of an image whose depth map is smaller.
BitmapPtr ScanLineArea(FIBITMAP* b, int width, int height);

// The file and line of a call, taken where a default argument CCallSite::Here() is evaluated:
// at the caller. (The compilers' own builtins, which std::source_location needs in a newer
// form than clang-tidy's compiler knows.)
struct CCallSite
{
    const char* file;
    int line;
    static constexpr CCallSite Here(const char* file = __builtin_FILE(), int line = __builtin_LINE())
    {
        return {file, line};
    }
};

// Fails the calling test unless actual and expected have the same size, bit depth and pixel
// bytes. The report names the first differing pixel (x, scan line y, byte k of the pixel) with
// both values, and both images are written to the build's artifacts folder (images/, named
// after the test), so that the difference can be looked at.
void ExpectSameImage(FIBITMAP* actual, FIBITMAP* expected, const std::string& what = std::string(),
                     CCallSite where = CCallSite::Here());

// Every process-wide variable of the program (the g_ variables of common/ProcessState.h,
// g_pMainDlg and the interface language) as it was when the object was made, put back when it
// ends. A bitmap variable (g_pDepthMap, g_pSourceImage) that holds another bitmap by then has
// that bitmap released and is left empty: the bitmap it held before was released when it was
// replaced. Make it the first member of a fixture, so that it ends after everything the test
// made.
class CProcessStateSnapshot
{
public:
    CProcessStateSnapshot();
    ~CProcessStateSnapshot();
    CProcessStateSnapshot(const CProcessStateSnapshot&) = delete;
    CProcessStateSnapshot& operator=(const CProcessStateSnapshot&) = delete;

private:
    struct Saved;
    std::unique_ptr<Saved> m_pSaved;
};

// Damaged copies of files FreeImage wrote. CutJpegScan keeps a JPEG's headers and the first
// half of its compressed picture (the decoder then reports a premature end and paints the rest
// grey); SpoilTiffStrip overwrites some bytes in the middle of a TIFF's compressed strips (the
// decoder then reports a parsing error). Both keep the file readable enough to give a bitmap.
void CutJpegScan(const std::string& path);
void SpoilTiffStrip(const std::string& path);

// A PNG of a few dozen bytes whose header declares width x height pixels of 8-bit RGB and
// whose data is a single empty compressed block: a decompression bomb in miniature.
void WritePngHeaderOnly(const std::string& path, unsigned width, unsigned height);
