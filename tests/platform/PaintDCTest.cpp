// Painting into memory contexts: transfers of device-independent bitmaps in every stored form
// that FreeImage hands out, nearest-neighbour stretching and clipping.
#include <gtest/gtest.h>

#include "TestUtil.h"
#include "platform/PaintDC.h"

namespace {

constexpr COLORREF kFill = MakeColorRef(1, 2, 3);

struct Surface
{
    CDC dc;
    CBitmap bitmap;
    CBitmap* old = nullptr;
    Surface(int w, int h)
    {
        dc.CreateCompatibleDC(nullptr);
        bitmap.CreateCompatibleBitmap(&dc, w, h);
        old = dc.SelectObject(&bitmap);
        dc.FillSolidRect(RECT{0, 0, w, h}, kFill);
    }
    ~Surface() { dc.SelectObject(old); }
    COLORREF At(int x, int y) const { return bitmap.GetPixel(x, y); }
};

void Unscaled(Surface& s, FIBITMAP* b, int x = 0, int y = 0)
{
    const int w = static_cast<int>(FreeImage_GetWidth(b));
    const int h = static_cast<int>(FreeImage_GetHeight(b));
    s.dc.SetDIBitsToDevice(x, y, w, h, 0, 0, 0, static_cast<unsigned>(h), FreeImage_GetBits(b), FreeImage_GetInfo(b),
                           DIB_RGB_COLORS);
}

} // namespace

TEST(PaintDC, PalettesAndDirectColourFormatsGiveTheirColours)
{
    // 8 bits with a palette that is not grey: index i shows palette entry i.
    BitmapPtr pal8 = MakeBitmap(3, 1, 8, [](int x, int, int) { return x; });
    RGBQUAD* pal = FreeImage_GetPalette(pal8.get());
    pal[0] = {10, 20, 30, 0}; // blue, green, red
    pal[1] = {200, 0, 0, 0};
    pal[2] = {0, 0, 255, 0};
    Surface s8(3, 1);
    Unscaled(s8, pal8.get());
    EXPECT_EQ(s8.At(0, 0), MakeColorRef(30, 20, 10));
    EXPECT_EQ(s8.At(1, 0), MakeColorRef(0, 0, 200));
    EXPECT_EQ(s8.At(2, 0), MakeColorRef(255, 0, 0));

    // 32 bits: the fourth byte is no colour, a transparent pixel shows its colour.
    BitmapPtr rgba = MakeBitmap(1, 1, 32, [](int, int, int k) { return k == 3 ? 0 : 40 + k; });
    Surface s32(1, 1);
    Unscaled(s32, rgba.get());
    EXPECT_EQ(s32.At(0, 0), MakeColorRef(42, 41, 40));

    // 1 and 4 bits with palettes.
    BitmapPtr mono(FreeImage_Allocate(9, 1, 1));
    RGBQUAD* mp = FreeImage_GetPalette(mono.get());
    mp[0] = {0, 0, 0, 0};
    mp[1] = {0, 255, 0, 0};
    FreeImage_GetScanLine(mono.get(), 0)[0] = 0x81; // first and eighth pixels set
    FreeImage_GetScanLine(mono.get(), 0)[1] = 0x80; // ninth pixel set
    Surface s1(9, 1);
    Unscaled(s1, mono.get());
    EXPECT_EQ(s1.At(0, 0), MakeColorRef(0, 255, 0));
    EXPECT_EQ(s1.At(1, 0), MakeColorRef(0, 0, 0));
    EXPECT_EQ(s1.At(7, 0), MakeColorRef(0, 255, 0));
    EXPECT_EQ(s1.At(8, 0), MakeColorRef(0, 255, 0));

    BitmapPtr nibble(FreeImage_Allocate(2, 1, 4));
    RGBQUAD* np = FreeImage_GetPalette(nibble.get());
    np[3] = {1, 2, 3, 0};
    np[12] = {4, 5, 6, 0};
    FreeImage_GetScanLine(nibble.get(), 0)[0] = 0x3C;
    Surface s4(2, 1);
    Unscaled(s4, nibble.get());
    EXPECT_EQ(s4.At(0, 0), MakeColorRef(3, 2, 1));
    EXPECT_EQ(s4.At(1, 0), MakeColorRef(6, 5, 4));

    // 16 bits, 5-6-5 masks: full-scale fields give 255.
    BitmapPtr b565(FreeImage_Allocate(2, 1, 16, FI16_565_RED_MASK, FI16_565_GREEN_MASK, FI16_565_BLUE_MASK));
    auto* px = reinterpret_cast<WORD*>(FreeImage_GetScanLine(b565.get(), 0));
    px[0] = FI16_565_RED_MASK;
    px[1] = FI16_565_GREEN_MASK | FI16_565_BLUE_MASK;
    Surface s16(2, 1);
    Unscaled(s16, b565.get());
    EXPECT_EQ(s16.At(0, 0), MakeColorRef(255, 0, 0));
    EXPECT_EQ(s16.At(1, 0), MakeColorRef(0, 255, 255));
}

TEST(PaintDC, UnscaledTransferCountsSourceRowsFromTheBottom)
{
    // Grey value 10 * stored line + column: stored line 0 is the picture's bottom row.
    BitmapPtr b = MakeBitmap(4, 5, 8, [](int x, int y, int) { return 10 * y + x; });
    Surface s(6, 6);
    // Source rectangle 2 x 2 whose lower-left corner is column 1, stored line 2.
    s.dc.SetDIBitsToDevice(1, 1, 2, 2, 1, 2, 0, 5, FreeImage_GetBits(b.get()), FreeImage_GetInfo(b.get()),
                           DIB_RGB_COLORS);
    auto grey = [](int v) { return MakeColorRef(v, v, v); };
    EXPECT_EQ(s.At(1, 1), grey(31)); // top of the block: stored line 3
    EXPECT_EQ(s.At(2, 1), grey(32));
    EXPECT_EQ(s.At(1, 2), grey(21));
    EXPECT_EQ(s.At(2, 2), grey(22));
    EXPECT_EQ(s.At(0, 0), kFill);
    EXPECT_EQ(s.At(3, 1), kFill);
    EXPECT_EQ(s.At(1, 3), kFill);

    // A source rectangle reaching past the bitmap draws only the part inside it.
    Surface t(4, 4);
    t.dc.SetDIBitsToDevice(0, 0, 4, 4, 2, 3, 0, 5, FreeImage_GetBits(b.get()), FreeImage_GetInfo(b.get()),
                           DIB_RGB_COLORS);
    // Rows from the bottom 3..6 exist up to 4; columns 2..5 up to 3.
    EXPECT_EQ(t.At(0, 3), grey(32));
    EXPECT_EQ(t.At(1, 2), grey(43));
    EXPECT_EQ(t.At(0, 1), kFill); // row 5 from the bottom does not exist
    EXPECT_EQ(t.At(2, 3), kFill); // column 4 does not exist
}

TEST(PaintDC, ColourOnColourStretchKeepsWholePixels)
{
    // Alternating black and white columns, reduced by half: no grey appears, each
    // destination pixel takes the source pixel under its centre.
    BitmapPtr stripes = MakeBitmap(8, 2, 24, [](int x, int, int) { return (x % 2) ? 255 : 0; });
    Surface s(4, 1);
    s.dc.SetStretchBltMode(COLORONCOLOR);
    s.dc.StretchDIBits(0, 0, 4, 1, 0, 0, 8, 2, FreeImage_GetBits(stripes.get()), FreeImage_GetInfo(stripes.get()),
                       DIB_RGB_COLORS, SRCCOPY);
    for (int x = 0; x < 4; ++x)
        EXPECT_EQ(s.At(x, 0), MakeColorRef(255, 255, 255)) << x;

    // Enlargement by 3: each source pixel becomes a 3 x 3 block; a source rectangle moved
    // beyond the bitmap's top (negative row from the bottom) leaves those rows untouched.
    BitmapPtr b = MakeBitmap(2, 2, 8, [](int x, int y, int) { return 100 + 10 * y + x; });
    Surface e(6, 9);
    e.dc.StretchDIBits(0, 0, 6, 6, 0, -1, 2, 2, FreeImage_GetBits(b.get()), FreeImage_GetInfo(b.get()), DIB_RGB_COLORS,
                       SRCCOPY);
    auto grey = [](int v) { return MakeColorRef(v, v, v); };
    // The source rectangle's top row is one below the bitmap's top: the top 3 rows show the
    // bottom line (stored line 0), the next 3 rows lie below the bitmap.
    for (int y = 0; y < 3; ++y) {
        EXPECT_EQ(e.At(0, y), grey(100));
        EXPECT_EQ(e.At(5, y), grey(101));
    }
    for (int y = 3; y < 9; ++y)
        EXPECT_EQ(e.At(2, y), kFill) << y;
}

TEST(PaintDC, FormatsThatCannotBeDrawnDrawNothing)
{
    BitmapPtr wide(FreeImage_AllocateT(FIT_RGB16, 2, 2, 48));
    Surface s(2, 2);
    EXPECT_EQ(s.dc.SetDIBitsToDevice(0, 0, 2, 2, 0, 0, 0, 2, FreeImage_GetBits(wide.get()),
                                     FreeImage_GetInfo(wide.get()), DIB_RGB_COLORS),
              0);
    EXPECT_EQ(s.At(1, 1), kFill);
}
