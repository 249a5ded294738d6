// A stand-in for an image reader that a file has taken over, preloaded into the decoder program
// by tests (LD_PRELOAD): every load gives a bitmap of the file's own layout without its pixels,
// as the library gives for the header-only request, so that the real decoder writes a real reply
// without pixels. The decoder calls the library's loader through its procedure linkage table,
// so this definition replaces the library's for it.
//
// VOXTREL_NO_PIXELS_FORMAT (a FREE_IMAGE_FORMAT number), when set and not empty, limits that to the files read
// in that format; the others load as they would.
#include <FreeImage.h>

#include <cstdlib>
#include <cstring>

#include <dlfcn.h>

// The library exports this without declaring it in its header.
extern "C" FIBITMAP* DLL_CALLCONV FreeImage_AllocateHeaderT(BOOL header_only, FREE_IMAGE_TYPE type, int width,
                                                            int height, int bpp, unsigned red_mask, unsigned green_mask,
                                                            unsigned blue_mask);

namespace {

using LoadFromHandle = FIBITMAP*(DLL_CALLCONV*)(FREE_IMAGE_FORMAT, FreeImageIO*, fi_handle, int);

LoadFromHandle g_libraryLoad = nullptr;
int g_onlyFormat = FIF_UNKNOWN;

// Found once the libraries are loaded, before the decoding process closes itself in.
__attribute__((constructor)) void FindTheLibrarysLoader()
{
    g_libraryLoad = reinterpret_cast<LoadFromHandle>(dlsym(RTLD_NEXT, "FreeImage_LoadFromHandle"));
    if (const char* format = std::getenv("VOXTREL_NO_PIXELS_FORMAT"); format && *format)
        g_onlyFormat = std::atoi(format);
}

} // namespace

extern "C" FIBITMAP* DLL_CALLCONV FreeImage_LoadFromHandle(FREE_IMAGE_FORMAT fif, FreeImageIO* io, fi_handle handle,
                                                           int flags)
{
    if (!g_libraryLoad)
        return nullptr;
    if (g_onlyFormat != FIF_UNKNOWN && fif != g_onlyFormat)
        return g_libraryLoad(fif, io, handle, flags);
    // The header where the reader can read it alone; the readers that cannot give the pixels too.
    FIBITMAP* read = g_libraryLoad(fif, io, handle, flags | FIF_LOAD_NOPIXELS);
    if (!read)
        return nullptr;
    FIBITMAP* header = FreeImage_AllocateHeaderT(
        TRUE, FreeImage_GetImageType(read), static_cast<int>(FreeImage_GetWidth(read)),
        static_cast<int>(FreeImage_GetHeight(read)), static_cast<int>(FreeImage_GetBPP(read)),
        FreeImage_GetRedMask(read), FreeImage_GetGreenMask(read), FreeImage_GetBlueMask(read));
    const RGBQUAD* palette = FreeImage_GetPalette(read);
    RGBQUAD* copy = header ? FreeImage_GetPalette(header) : nullptr;
    if (palette && copy)
        std::memcpy(copy, palette, FreeImage_GetColorsUsed(read) * sizeof(RGBQUAD));
    FreeImage_Unload(read);
    return header;
}
