// An owning FreeImage bitmap handle.
#pragma once
#include <FreeImage.h>

#include <memory>

struct FreeImageDeleter
{
    void operator()(FIBITMAP* b) const
    {
        if (b)
            FreeImage_Unload(b);
    }
};

using BitmapPtr = std::unique_ptr<FIBITMAP, FreeImageDeleter>;
