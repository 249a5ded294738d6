// An owning FreeImage bitmap handle, and the one way a bitmap is released.
#pragma once
#include <FreeImage.h>

#include <memory>

// Releases a bitmap: FreeImage_Unload, and for a bitmap LoadByName made with its pixels in the
// decoder's reply memory, that memory too. Every bitmap of the program is released through this.
void ReleaseBitmap(FIBITMAP* bitmap);

struct FreeImageDeleter
{
    void operator()(FIBITMAP* b) const { ReleaseBitmap(b); }
};

using BitmapPtr = std::unique_ptr<FIBITMAP, FreeImageDeleter>;
