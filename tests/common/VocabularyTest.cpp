// The layout test and the channel count against the pixel functions they stand in for.
#include <gtest/gtest.h>

#include <random>

#include "TestUtil.h"
#include "common/PixelAccess.h"
#include "common/Vocabulary.h"

TEST(Vocabulary, ChannelsForBpp)
{
    const struct
    {
        unsigned bpp;
        int channels;
    } cases[] = {
        {8, 1}, {24, 3}, {32, 4}, {0, 0}, {1, 0}, {4, 0}, {16, 0}, {48, 0}, {64, 0}, {128, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ChannelsForBpp(c.bpp), c.channels) << c.bpp;
}

// For every bit depth and channel count: where IsDirectLayout says yes, the pixel functions read
// (and, for LineAccess::ReadWrite, write) exactly the leading bytes of each pixel in its scan
// line; where it says no for a depth of whole bytes, some read or write differs from them.
TEST(Vocabulary, DirectLayoutMatchesPixelFunctions)
{
    constexpr int W = 9, H = 3;
    std::mt19937 rng(11);
    for (unsigned bpp : {1u, 4u, 8u, 16u, 24u, 32u}) {
        for (int channels = 0; channels <= 4; ++channels) {
            BitmapPtr b(FreeImage_Allocate(W, H, static_cast<int>(bpp)));
            ASSERT_TRUE(b);
            const CPixelAccess pixels(b.get());
            for (int y = 0; y < H; ++y)
                for (unsigned k = 0; k < FreeImage_GetPitch(b.get()); ++k)
                    pixels.Line(y)[k] = static_cast<uint8_t>(rng());
            const unsigned size = bpp / 8;
            bool readsMatch = size > 0, writesMatch = size > 0;
            for (int y = 0; y < H && size > 0; ++y) {
                for (int x = 0; x < W; ++x) {
                    int v[4] = {-1, -1, -1, -1};
                    pixels.GetPixelValues(x, y, v[0], v[1], v[2], v[3], channels);
                    uint8_t* p = pixels.Line(y) + x * size;
                    for (int c = 0; c < channels; ++c)
                        readsMatch = readsMatch && static_cast<unsigned>(c) < size && v[c] == p[c];
                    readsMatch = readsMatch && channels > 0;
                    uint8_t before[4] = {};
                    for (unsigned k = 0; k < size && k < 4; ++k)
                        before[k] = p[k];
                    const int w[4] = {0x11, 0x22, 0x33, 0x44};
                    pixels.SetPixelValues(x, y, w[0], w[1], w[2], w[3], channels);
                    for (unsigned k = 0; k < size && k < 4; ++k) {
                        const int expected = static_cast<int>(k) < channels ? w[k] : before[k];
                        writesMatch = writesMatch && p[k] == expected;
                    }
                }
            }
            writesMatch = writesMatch && readsMatch;
            EXPECT_EQ(IsDirectLayout(pixels.Bpp(), channels, LineAccess::Read), readsMatch)
                << bpp << " bits, " << channels << " channels";
            EXPECT_EQ(IsDirectLayout(pixels.Bpp(), channels, LineAccess::ReadWrite), writesMatch)
                << bpp << " bits, " << channels << " channels";
        }
    }
}
