#include <gtest/gtest.h>

#include "PsdTestUtil.h"
#include "TestUtil.h"
#include "psd/LayerPacking.h"

namespace {

class LayerPacking : public ::testing::Test
{
protected:
    void TearDown() override { Reset(); }

    void Reset()
    {
        FreeDib(m_pImage);
        FreeDib(m_pTransparency);
        FreeDib(m_pMask);
        m_pImage = m_pTransparency = m_pMask = nullptr;
    }

    void Pack(FIBITMAP* image, FIBITMAP* mask, int colourType)
    {
        PackLayerDibs(image, mask, &m_pImage, &m_pTransparency, colourType);
    }

    // Byte k of pixel x in DIB row y (row 0 first in memory, the bitmap's scan line 0).
    static uint8_t At(void* dib, int x, int y, int k = 0)
    {
        const DibInfo info = ReadDibHeader(dib);
        return DibPixels(dib)[DibStride(info.nWidth, info.nBitCount) * y + x * (info.nBitCount / 8) + k];
    }

    void* m_pImage = nullptr;
    void* m_pTransparency = nullptr;
    void* m_pMask = nullptr;
};

} // namespace

TEST_F(LayerPacking, RgbLayerGeometryAndRows)
{
    BitmapPtr image = MakeBitmap(3, 4, 24, [](int x, int y, int k) { return 10 * y + x + 100 * (k == 2); });
    BitmapPtr mask = MakeBitmap(3, 4, 8, [](int x, int y, int) { return x + 4 * y; });
    FreeImage_SetDotsPerMeterX(image.get(), 3780);
    FreeImage_SetDotsPerMeterY(image.get(), 1);
    FreeImage_SetDotsPerMeterX(mask.get(), 2000);
    Pack(image.get(), mask.get(), FIC_RGB);
    ASSERT_NE(m_pImage, nullptr);
    ASSERT_NE(m_pTransparency, nullptr);

    const DibInfo info = ReadDibHeader(m_pImage);
    EXPECT_EQ(info.nHeaderSize, 40u);
    EXPECT_EQ(info.nWidth, 3);
    EXPECT_EQ(info.nHeight, 4);
    EXPECT_EQ(info.nPlanes, 1);
    EXPECT_EQ(info.nBitCount, 24);
    EXPECT_EQ(info.nCompression, 0u);
    EXPECT_EQ(info.nSizeImage, 12u * 4); // stride 12: 9 bytes of pixels, 3 unwritten
    EXPECT_EQ(info.nXPelsPerMeter, 3780);
    EXPECT_EQ(info.nYPelsPerMeter, 3780); // the horizontal value in both
    EXPECT_EQ(info.nClrUsed, 0u);
    EXPECT_EQ(At(m_pImage, 2, 3, 0), 32);
    EXPECT_EQ(At(m_pImage, 2, 3, 2), 132);
    EXPECT_EQ(At(m_pImage, 0, 0, 1), 0);

    const DibInfo t = ReadDibHeader(m_pTransparency);
    EXPECT_EQ(t.nBitCount, 8);
    EXPECT_EQ(t.nSizeImage, 4u * 4);
    EXPECT_EQ(t.nXPelsPerMeter, 3780); // from the image, not the mask
    EXPECT_EQ(At(m_pTransparency, 1, 2), 9);

    PackMaskDib(mask.get(), &m_pMask);
    const DibInfo m = ReadDibHeader(m_pMask);
    EXPECT_EQ(m.nXPelsPerMeter, 2000);
    EXPECT_EQ(At(m_pMask, 2, 3), 14);

    BitmapPtr wide = MakeBitmap(5, 2, 8, [](int x, int, int) { return x; });
    void* wideMask = nullptr;
    PackMaskDib(wide.get(), &wideMask);
    EXPECT_EQ(ReadDibHeader(wideMask).nSizeImage, 8u * 2); // stride 8
    FreeDib(wideMask);
}

TEST_F(LayerPacking, ColourKinds)
{
    BitmapPtr mask = MakeBitmap(3, 1, 8, [](int x, int, int) { return x == 0 ? 255 : x == 1 ? 70 : 0; });

    // CMYK: every channel inverted.
    BitmapPtr cmyk = MakeBitmap(3, 1, 32, [](int, int, int k) { return 10 * (k + 1); });
    Pack(cmyk.get(), mask.get(), FIC_CMYK);
    EXPECT_EQ(ReadDibHeader(m_pImage).nBitCount, 32);
    EXPECT_EQ(Bytes(DibPixels(m_pImage), DibPixels(m_pImage) + 4), Hex("F5 EB E1 D7"));
    EXPECT_EQ(At(m_pTransparency, 1, 0), 70);
    Reset();

    // RGB with alpha: the mask times the alpha, remainder dropped.
    BitmapPtr rgba = MakeBitmap(3, 1, 32, [](int, int, int k) { return k == 3 ? 128 : 50; });
    Pack(rgba.get(), mask.get(), FIC_RGBALPHA);
    EXPECT_EQ(ReadDibHeader(m_pImage).nBitCount, 24);
    EXPECT_EQ(At(m_pTransparency, 0, 0), 128);
    EXPECT_EQ(At(m_pTransparency, 1, 0), 35);
    EXPECT_EQ(At(m_pTransparency, 2, 0), 0);
    Reset();

    // A 32-bit image of colour type RGB: 24 bits, fourth byte dropped, plain mask.
    BitmapPtr rgb32 = MakeBitmap(3, 1, 32, [](int x, int, int k) { return k == 3 ? 9 : 20 * k + x; });
    Pack(rgb32.get(), mask.get(), FIC_RGB);
    EXPECT_EQ(ReadDibHeader(m_pImage).nBitCount, 24);
    EXPECT_EQ(Bytes(DibPixels(m_pImage), DibPixels(m_pImage) + 6), Hex("00 14 28 01 15 29"));
    EXPECT_EQ(At(m_pTransparency, 1, 0), 70);
    Reset();

    // An 8-bit palette image: raw indices, no colour table.
    BitmapPtr palette = MakeBitmap(3, 1, 8, [](int x, int, int) { return 200 + x; });
    FreeImage_GetPalette(palette.get())[200].rgbRed = 7; // a palette that is not a grey ramp
    Pack(palette.get(), mask.get(), FIC_PALETTE);
    const DibInfo grey = ReadDibHeader(m_pImage);
    EXPECT_EQ(grey.nBitCount, 8);
    EXPECT_EQ(grey.nClrUsed, 0u);
    EXPECT_EQ(Bytes(DibPixels(m_pImage), DibPixels(m_pImage) + 3), Hex("C8 C9 CA"));
    Reset();

    // A kind with no colour DIB still gets its transparency.
    BitmapPtr other = MakeBitmap(3, 1, 24, [](int, int, int) { return 1; });
    Pack(other.get(), mask.get(), FIC_CMYK);
    EXPECT_EQ(m_pImage, nullptr);
    ASSERT_NE(m_pTransparency, nullptr);
    EXPECT_EQ(At(m_pTransparency, 0, 0), 255);

    void* untouched = nullptr;
    PackLayerDibs(nullptr, mask.get(), &untouched, &untouched, FIC_RGB);
    PackMaskDib(nullptr, &untouched);
    EXPECT_EQ(untouched, nullptr);
}

// Pixels outside a smaller band mask read as 0, as single reads outside a bitmap do.
TEST_F(LayerPacking, MaskSmallerThanTheImage)
{
    BitmapPtr image = MakeBitmap(4, 3, 32, [](int, int, int k) { return k == 3 ? 255 : 7; });
    BitmapPtr mask = MakeBitmap(2, 2, 8, [](int, int, int) { return 200; });
    for (const int type : {FIC_RGB, FIC_RGBALPHA}) {
        Pack(image.get(), mask.get(), type);
        ASSERT_NE(m_pTransparency, nullptr);
        EXPECT_EQ(At(m_pTransparency, 1, 1), 200) << type;
        EXPECT_EQ(At(m_pTransparency, 2, 1), 0) << type;
        EXPECT_EQ(At(m_pTransparency, 0, 2), 0) << type;
        Reset();
    }
}
