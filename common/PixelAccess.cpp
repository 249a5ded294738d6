/*
 * Implements CPixelAccess's per-pixel fallbacks through FreeImage's generic pixel calls, and
 * writes result images as TIFF through I/O callbacks over a CAtomicFile. SaveResultImage wraps
 * WriteResultImage and shows a message when it fails. WriteResultImage turns an 8-bit palette into
 * a grey ramp and picks the TIFF flags. It then saves under a temporary name and commits only if
 * every write got through. WriteResultImage releases any non-null bitmap it is given, whatever the
 * outcome.
 */
#include "common/PixelAccess.h"

#include "common/Bitmap.h"
#include "common/Progress.h"
#include "common/Texts.h"
#include "decoding/LibraryMessages.h"
#include "platform/SafeFile.h"

namespace {

// The library's I/O over a CAtomicFile: a write that does not get every byte onto the disk
// fails the file, also when the library itself would not notice.
unsigned DLL_CALLCONV ReadFromFile(void* buffer, unsigned size, unsigned count, fi_handle handle)
{
    // A zero size would divide by zero below. The count returned is whole items only, so a partial
    // trailing item is dropped.
    if (size == 0)
        return 0;
    return static_cast<unsigned>(static_cast<CAtomicFile*>(handle)->Read(buffer, size_t{size} * count) / size);
}

unsigned DLL_CALLCONV WriteToFile(void* buffer, unsigned size, unsigned count, fi_handle handle)
{
    // All or nothing: FreeImage sees either the full count or zero, so a short write reaches it as
    // a failure.
    return static_cast<CAtomicFile*>(handle)->Write(buffer, size_t{size} * count) ? count : 0;
}

int DLL_CALLCONV SeekInFile(fi_handle handle, long offset, int origin)
{
    // Reports as fseek does: 0 on success, -1 on failure.
    return static_cast<CAtomicFile*>(handle)->Seek(offset, origin) ? 0 : -1;
}

long DLL_CALLCONV TellInFile(fi_handle handle)
{
    return static_cast<long>(static_cast<CAtomicFile*>(handle)->Tell());
}

} // namespace

bool CPixelAccess::ReadIndexSlow(int x, int y, int& value) const
{
    BYTE v = 0;
    if (!m_pBitmap || !FreeImage_GetPixelIndex(m_pBitmap, static_cast<unsigned>(x), static_cast<unsigned>(y), &v))
        return false;
    value = v;
    return true;
}

void CPixelAccess::ReadColourSlow(int x, int y, int& c0, int& c1, int& c2, int& c3, int channels) const
{
    RGBQUAD q{};
    // A failed read leaves all four outputs unchanged, so callers keep whatever they held before.
    if (!m_pBitmap || !FreeImage_GetPixelColor(m_pBitmap, static_cast<unsigned>(x), static_cast<unsigned>(y), &q))
        return;
    // The channels come out in the struct's memory order, so c0..c3 follow the RGBQUAD layout
    // rather than the field names.
    const BYTE* b = reinterpret_cast<const BYTE*>(&q);
    c0 = b[0];
    c1 = b[1];
    c2 = b[2];
    if (channels == 4)
        c3 = b[3];
}

void CPixelAccess::WriteIndexSlow(int x, int y, int value) const
{
    BYTE v = static_cast<BYTE>(value);
    if (m_pBitmap)
        FreeImage_SetPixelIndex(m_pBitmap, static_cast<unsigned>(x), static_cast<unsigned>(y), &v);
}

void CPixelAccess::WriteColourSlow(int x, int y, int c0, int c1, int c2, int c3) const
{
    RGBQUAD q{};
    BYTE* b = reinterpret_cast<BYTE*>(&q);
    b[0] = static_cast<BYTE>(c0);
    b[1] = static_cast<BYTE>(c1);
    b[2] = static_cast<BYTE>(c2);
    b[3] = static_cast<BYTE>(c3);
    if (m_pBitmap)
        FreeImage_SetPixelColor(m_pBitmap, static_cast<unsigned>(x), static_cast<unsigned>(y), &q);
}

bool SaveResultImage(FIBITMAP* bitmap, const std::string& path, int bpp, int colourType)
{
    CProgressReport report; // messages only
    return SaveResultImage(bitmap, path, bpp, colourType, report);
}

bool SaveResultImage(FIBITMAP* bitmap, const std::string& path, int bpp, int colourType, CProgressReport& report)
{
    if (!bitmap)
        return false;
    const bool ok = WriteResultImage(bitmap, path, bpp, colourType);
    if (!ok)
        report.Message(IDS_CANNOT_WRITE_FILE, path);
    return ok;
}

bool WriteResultImage(FIBITMAP* bitmap, const std::string& path, int bpp, int colourType)
{
    if (!bitmap)
        return false;
    if (bpp == 8) {
        // Only an 8-bit bitmap that has a palette is changed. Each used entry i becomes grey (i,
        // i, i), up to 256 entries, so the indices are written as grey levels.
        if (RGBQUAD* pal = FreeImage_GetPalette(bitmap)) {
            const unsigned n = FreeImage_GetColorsUsed(bitmap);
            for (unsigned i = 0; i < n && i < 256; ++i) {
                pal[i].rgbBlue = static_cast<BYTE>(i);
                pal[i].rgbGreen = static_cast<BYTE>(i);
                pal[i].rgbRed = static_cast<BYTE>(i);
            }
        }
    }
    // The CMYK flag is used only for 32-bit CMYK output; every other case takes the default TIFF
    // flags.
    const int flags = (bpp == 32 && colourType == FIC_CMYK) ? TIFF_CMYK : TIFF_DEFAULT;
    // The library reports success even when the disk fills up under it: the file is written
    // through our own checked I/O under a temporary name and replaces path only when complete.
    QuietImageLibrary();
    CAtomicFile file(path);
    FreeImageIO io{ReadFromFile, WriteToFile, SeekInFile, TellInFile};
    const bool ok =
        file.Open() && FreeImage_SaveToHandle(FIF_TIFF, bitmap, &io, &file, flags) != FALSE && file.Commit();
    // Released whether or not the save succeeded: the caller hands ownership to this function.
    ReleaseBitmap(bitmap);
    return ok;
}
