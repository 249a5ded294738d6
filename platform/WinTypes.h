// Small value types shared by the window and painting parts of the platform layer, with the
// layout and meaning the rest of the program expects (rectangles are right/bottom exclusive).
#pragma once
#include <FreeImage.h>  // BOOL, BYTE, WORD, DWORD, BITMAPINFO, RGBQUAD

#include <cstdint>

#include "platform/Wnd.h"

// Rectangles and points are the window layer's own.
using RECT = CRect;
using POINT = CPoint;

// A colour as 0x00BBGGRR.
using COLORREF = std::uint32_t;

constexpr COLORREF MakeColorRef(int r, int g, int b)
{
    return static_cast<COLORREF>((r & 0xFF) | ((g & 0xFF) << 8) | ((b & 0xFF) << 16));
}
constexpr int GetRValue(COLORREF c) { return static_cast<int>(c & 0xFF); }
constexpr int GetGValue(COLORREF c) { return static_cast<int>((c >> 8) & 0xFF); }
constexpr int GetBValue(COLORREF c) { return static_cast<int>((c >> 16) & 0xFF); }
