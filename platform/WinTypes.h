// Small value types shared by the window and painting parts of the platform layer, with the
// layout and meaning the rest of the program expects (rectangles are right/bottom exclusive).
#pragma once
#include <FreeImage.h> // BOOL, BYTE, WORD, DWORD, BITMAPINFO, RGBQUAD

#include <cstdint>

#ifndef VOXTREL_RECT_DEFINED
#define VOXTREL_RECT_DEFINED
struct RECT
{
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
};

struct POINT
{
    int x = 0;
    int y = 0;
};
#endif

// An icon of the program's resources (CWinApp::LoadIcon); null for none.
struct IconResource;
using HICON = const IconResource*;

// A colour as 0x00BBGGRR.
using COLORREF = std::uint32_t;

constexpr COLORREF MakeColorRef(int r, int g, int b)
{
    return static_cast<COLORREF>((r & 0xFF) | ((g & 0xFF) << 8) | ((b & 0xFF) << 16));
}
constexpr int GetRValue(COLORREF c)
{
    return static_cast<int>(c & 0xFF);
}
constexpr int GetGValue(COLORREF c)
{
    return static_cast<int>((c >> 8) & 0xFF);
}
constexpr int GetBValue(COLORREF c)
{
    return static_cast<int>((c >> 16) & 0xFF);
}
