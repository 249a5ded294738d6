// Pixel access must give exactly the library's own per-pixel results.
#include <gtest/gtest.h>

#include <random>

#include "TestUtil.h"
#include "common/PixelAccess.h"

// Halves round away from zero on both sides (2.5 to 3, -2.5 to -3, -0.5 to -1); anything short of
// a half rounds to nearest, so -0.49 gives 0 and 1e-12 gives 0.
TEST(RoundToInt, HalfAwayFromZero)
{
    const struct
    {
        double in;
        int out;
    } cases[] = {
        {2.5, 3}, {-2.5, -3}, {2.49, 2}, {-0.5, -1}, {-0.49, 0}, {7.0, 7}, {0.5, 1}, {-7.5, -8}, {1e-12, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(RoundToInt(c.in), c.out) << c.in;
}

// Every bit depth the library reads: the inline access agrees with FreeImage's own calls,
// including the refused reads (outside, colour read of a palette bitmap, index read of colour).
TEST(PixelAccess, AgreesWithLibraryOnEveryDepth)
{
    // A fixed seed makes every run fill the bitmaps with the same bytes, so a failure repeats.
    std::mt19937 rng(7);
    for (int bpp : {1, 4, 8, 16, 24, 32}) {
        BitmapPtr b(FreeImage_Allocate(13, 7, bpp));
        ASSERT_TRUE(b);
        // The whole pitch is filled, row padding included, so the reads see random bytes rather
        // than zeroed memory.
        const unsigned pitch = FreeImage_GetPitch(b.get());
        for (int y = 0; y < 7; ++y)
            for (unsigned k = 0; k < pitch; ++k)
                FreeImage_GetScanLine(b.get(), y)[k] = static_cast<BYTE>(rng());
        // Two channels are not read at all: the expected values stay at their sentinels, so the
        // outputs must be left untouched.
        for (int channels : {1, 3, 4, 2}) {
            // Coordinates run one past every edge (-1 and the width or height), covering the reads
            // the library refuses outside the bitmap.
            for (int y = -1; y <= 7; ++y) {
                for (int x = -1; x <= 13; ++x) {
                    // Distinct sentinels show exactly which output was written when it should not
                    // have been.
                    int a[4] = {-5, -6, -7, -8};
                    GetPixelValues(b.get(), x, y, a[0], a[1], a[2], a[3], channels);
                    int e[4] = {-5, -6, -7, -8};
                    if (channels == 1) {
                        BYTE v;
                        if (FreeImage_GetPixelIndex(b.get(), x, y, &v))
                            e[0] = v;
                    } else if (channels == 3 || channels == 4) {
                        // The expectation changes only when the library reports success; with
                        // three channels the fourth output keeps its sentinel.
                        RGBQUAD q{1, 2, 3, 4};
                        if (FreeImage_GetPixelColor(b.get(), x, y, &q)) {
                            e[0] = q.rgbBlue;
                            e[1] = q.rgbGreen;
                            e[2] = q.rgbRed;
                            if (channels == 4)
                                e[3] = q.rgbReserved;
                        }
                    }
                    for (int k = 0; k < 4; ++k)
                        ASSERT_EQ(a[k], e[k])
                            << "bpp " << bpp << " ch " << channels << " at " << x << "," << y << " k " << k;
                    int m = -1;
                    GetMaskValue(b.get(), x, y, m);
                    BYTE v = 0;
                    // The mask value is the palette index where the library reads one, and 0 where
                    // it refuses, outside the bitmap or on colour depths.
                    ASSERT_EQ(m, FreeImage_GetPixelIndex(b.get(), x, y, &v) ? v : 0);
                }
            }
        }
    }
}

TEST(PixelAccess, WritesAgreeWithLibraryAndTruncate)
{
    for (int bpp : {1, 4, 8, 16, 24, 32}) {
        BitmapPtr ours(FreeImage_Allocate(9, 5, bpp));
        BitmapPtr lib(FreeImage_Allocate(9, 5, bpp));
        for (int channels : {1, 3, 4}) {
            for (int y = -1; y <= 5; ++y)
                for (int x = -1; x <= 9; ++x) {
                    // Values fall outside a byte on purpose (c0 up to 308, c1 negative, c3 from
                    // 253), so both sides store only the low 8 bits; at x = 5, c0 = 305 is written
                    // as 49.
                    const int c0 = 300 + x, c1 = -1 - y, c2 = 77 * x + y, c3 = 256 + 3 * x;
                    SetPixelValues(ours.get(), x, y, c0, c1, c2, c3, channels);
                    if (channels == 1) {
                        BYTE v = static_cast<BYTE>(c0);
                        FreeImage_SetPixelIndex(lib.get(), x, y, &v);
                    } else {
                        RGBQUAD q{static_cast<BYTE>(c0), static_cast<BYTE>(c1), static_cast<BYTE>(c2),
                                  static_cast<BYTE>(channels == 4 ? c3 : 0)};
                        FreeImage_SetPixelColor(lib.get(), x, y, &q);
                    }
                }
            // Only FreeImage_GetLine bytes of each row are compared, not the padding; the writes
            // outside the bitmap must have changed nothing inside it.
            for (int y = 0; y < 5; ++y)
                ASSERT_EQ(0, memcmp(FreeImage_GetScanLine(ours.get(), y), FreeImage_GetScanLine(lib.get(), y),
                                    FreeImage_GetLine(lib.get())))
                    << "bpp " << bpp << " channels " << channels << " line " << y;
        }
    }
}

TEST(PixelAccess, PartValuesAndUntouchedOutputs)
{
    BitmapPtr b(FreeImage_Allocate(4, 3, 32));
    // The truncation gives 300 as 44, -1 as 255 and 256 as 0, while 9 is stored unchanged.
    SetPixelValues(b.get(), 1, 2, 300, -1, 256, 9, 4);
    int c0 = 0, c1 = 0, c2 = 0, c3 = 0;
    GetPixelValues(b.get(), 1, 2, c0, c1, c2, c3, 4);
    EXPECT_EQ(c0, 44);
    EXPECT_EQ(c1, 255);
    EXPECT_EQ(c2, 0);
    EXPECT_EQ(c3, 9);

    // Three channels on a 32-bit bitmap: the fourth byte is written as 0 and not read back.
    SetPixelValues(b.get(), 1, 2, 1, 2, 3, 99, 3);
    c3 = 123;
    GetPixelValues(b.get(), 1, 2, c0, c1, c2, c3, 3);
    EXPECT_EQ(c3, 123);
    GetPixelValues(b.get(), 1, 2, c0, c1, c2, c3, 4);
    EXPECT_EQ(c3, 0);

    for (int x : {-1, 4}) {
        int a = 11, bb = 12, c = 13, d = 14;
        GetPixelValues(b.get(), x, 0, a, bb, c, d, 4);
        // The four values start at 11 to 14, summing to 50, so a read outside the bitmap writes
        // none of them.
        EXPECT_EQ(a + bb + c + d, 50);
    }
    int m = 5;
    GetMaskValue(b.get(), -1, 0, m);
    EXPECT_EQ(m, 0);
    GetPixelValues(nullptr, 0, 0, c0, c1, c2, c3, 4); // no bitmap: nothing read, no crash
}
