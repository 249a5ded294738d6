// Gradient and Laplacian images, the outline composite, the outline-guided depth smoothing and
// the removal of their temporary files, as bitmap functions and as file steps over a report.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <cmath>
#include <algorithm>
#include <vector>

#include "TestUtil.h"
#include "common/OutputFiles.h"
#include "common/PixelAccess.h"
#include "common/Progress.h"
#include "common/Texts.h"
#include "filters/DepthMapFilters.h"
#include "platform/Platform.h"
#include "platform/TestSeam.h"

namespace {

using Rows = std::vector<std::vector<int>>; // rows[y][x], y the scan line

BitmapPtr Grey(const Rows& rows)
{
    return MakeBitmap(static_cast<int>(rows[0].size()), static_cast<int>(rows.size()), 8,
                      [&](int x, int y, int) { return rows[y][x]; });
}

// Every pixel of an image of bpp bits has the given bytes (memory order).
BitmapPtr Flat(int w, int h, int bpp, std::vector<int> bytes)
{
    return MakeBitmap(w, h, bpp, [&](int, int, int k) { return bytes[k]; });
}

// Channel c of every pixel, by scan line.
Rows Channel(FIBITMAP* b, int c, int channels)
{
    Rows rows(FreeImage_GetHeight(b), std::vector<int>(FreeImage_GetWidth(b)));
    for (size_t y = 0; y < rows.size(); ++y)
        for (size_t x = 0; x < rows[y].size(); ++x) {
            int v[4] = {-1, -1, -1, -1};
            GetPixelValues(b, static_cast<int>(x), static_cast<int>(y), v[0], v[1], v[2], v[3], channels);
            rows[y][x] = v[c];
        }
    return rows;
}

// Letters for the outline colours and back: W white, G green, B blue, by memory order bytes.
char ColourLetter(FIBITMAP* b, int x, int y)
{
    int c0 = -1, c1 = -1, c2 = -1, c3 = -1;
    GetPixelValues(b, x, y, c0, c1, c2, c3, 3);
    if (c0 == 255 && c1 == 255 && c2 == 255)
        return 'W';
    if (c0 == 0 && c1 == 255 && c2 == 0)
        return 'G';
    if (c0 == 255 && c1 == 0 && c2 == 0)
        return 'B';
    if (c0 == 0 && c1 == 0 && c2 == 0)
        return '0';
    return '?';
}

std::vector<std::string> Letters(FIBITMAP* b)
{
    std::vector<std::string> rows;
    for (unsigned y = 0; y < FreeImage_GetHeight(b); ++y) {
        std::string row;
        for (unsigned x = 0; x < FreeImage_GetWidth(b); ++x)
            row += ColourLetter(b, static_cast<int>(x), static_cast<int>(y));
        rows.push_back(row);
    }
    return rows;
}

BitmapPtr Outline(const std::vector<std::string>& rows)
{
    return MakeBitmap(static_cast<int>(rows[0].size()), static_cast<int>(rows.size()), 24, [&](int x, int y, int k) {
        const char c = rows[y][x];
        if (c == 'W')
            return 255;
        if (c == 'G')
            return k == 1 ? 255 : 0;
        if (c == 'B')
            return k == 0 ? 255 : 0;
        return 0;
    });
}

void SaveTiff(FIBITMAP* b, const std::string& path)
{
    ASSERT_TRUE(FreeImage_Save(FIF_TIFF, b, path.c_str(), TIFF_DEFAULT));
}

BitmapPtr Load(const std::string& path)
{
    return BitmapPtr(FreeImage_Load(FIF_TIFF, path.c_str(), 0));
}

// Pillow's view of a file: its mode, size and the listed pixels (Pillow's row 0 is the last
// scan line).
std::string Pillow(const std::string& path, const std::string& pixels)
{
    int rc = 0;
    std::string out =
        RunCommand(SystemPython() + " -c \"from PIL import Image; im=Image.open('" + path +
                       "'); print(im.format, im.mode, im.size, [im.getpixel(p) for p in " + pixels + "])\" 2>&1",
                   rc);
    EXPECT_EQ(rc, 0) << out;
    return out;
}

// The status line and the progress bar as a file step leaves them; messages go to the test
// seam as the base report shows them.
struct RecordingReport : CProgressReport
{
    std::string status;
    int lower = -1;
    int upper = -1;
    int pos = -1;
    int steps = 0;

    void SetStatus(const std::string& text) override { status = text; }
    void SetRange(int l, int u) override
    {
        lower = l;
        upper = u;
    }
    void SetPos(int p) override { pos = p; }
    void StepIt() override
    {
        ++pos;
        ++steps;
    }
};

struct DepthFilterFixture : ::testing::Test
{
    CProcessStateSnapshot state;
    RecordingReport report;
    PhotoLayout photo{24, FIC_RGB};
    CTempDir dir;
    CModalScript script;
    ScopedModalScript use{script};

    void SetUp() override { g_nLanguage = UI_ENGLISH; }

    std::vector<std::string> Messages() const
    {
        std::vector<std::string> texts;
        for (const ShownMessage& m : script.messages)
            texts.push_back(m.text);
        return texts;
    }
};

} // namespace

// ---------------------------------------------------------------- gradient

TEST(GradientImage, GreyCases)
{
    const struct
    {
        const char* name;
        Rows source;
        Rows expected;
    } cases[] = {
        {"flat", {{9, 9, 9}, {9, 9, 9}, {9, 9, 9}}, {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}}},
        // One column of white on black: its neighbours have gx = +-255, the line itself 0.
        {"vertical line",
         {{0, 0, 255, 0, 0}, {0, 0, 255, 0, 0}, {0, 0, 255, 0, 0}},
         {{0, 0, 0, 0, 0}, {0, 255, 0, 255, 0}, {0, 0, 0, 0, 0}}},
        // Upper row and left neighbour white: gx 85, gy 255, magnitude 268.8 stored as 255.
        {"largest magnitude", {{255, 255, 255}, {255, 0, 0}, {0, 0, 0}}, {{0, 0, 0}, {0, 255, 0}, {0, 0, 0}}},
        // A column difference of -5 truncates to gx = -1 (flooring would give 2).
        {"truncation toward zero", {{0, 0, 0}, {0, 0, 5}, {0, 0, 0}}, {{0, 0, 0}, {0, 1, 0}, {0, 0, 0}}},
        // (1, 1): gx 0, gy 30 / 3 = 10; (2, 1): gx 10 / 3 = 3, gy 20 / 3 = 6, magnitude 6.7.
        {"per-pixel values",
         {{10, 10, 10, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}},
         {{0, 0, 0, 0}, {0, 10, 7, 0}, {0, 0, 0, 0}}},
        {"too small", {{0, 255}, {255, 0}}, {{0, 0}, {0, 0}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        BitmapPtr source = Grey(c.source);
        BitmapPtr result(CreateGradientImage(source.get()));
        ASSERT_TRUE(result);
        EXPECT_EQ(FreeImage_GetBPP(result.get()), 8u);
        EXPECT_EQ(Channel(result.get(), 0, 1), c.expected);
        EXPECT_EQ(Channel(source.get(), 0, 1), c.source); // the source is left alone
    }
}

// Each channel has its own gradient; a 32-bit RGBA source gives a 24-bit result.
TEST(GradientImage, ChannelsAndResultDepth)
{
    for (int bpp : {24, 32}) {
        SCOPED_TRACE(bpp);
        // Red (byte 2) has the vertical line, blue (byte 0) a row step of 30, green is flat.
        BitmapPtr source = MakeBitmap(5, 3, bpp, [](int x, int y, int k) {
            if (k == 2)
                return x == 2 ? 255 : 0;
            if (k == 0)
                return y == 0 ? 30 : 0;
            return k == 3 ? 200 : 77;
        });
        BitmapPtr result(CreateGradientImage(source.get()));
        ASSERT_TRUE(result);
        EXPECT_EQ(FreeImage_GetBPP(result.get()), 24u);
        EXPECT_EQ(Channel(result.get(), 2, 3), (Rows{{0, 0, 0, 0, 0}, {0, 255, 0, 255, 0}, {0, 0, 0, 0, 0}}));
        EXPECT_EQ(Channel(result.get(), 1, 3), (Rows{{0, 0, 0, 0, 0}, {0, 0, 0, 0, 0}, {0, 0, 0, 0, 0}}));
        EXPECT_EQ(Channel(result.get(), 0, 3), (Rows{{0, 0, 0, 0, 0}, {0, 30, 30, 30, 0}, {0, 0, 0, 0, 0}}));
    }
}

// CMYK sources store 255 - v in all four channels and stay 32-bit; the border stays 0.
TEST(GradientImage, CmykIsInverted)
{
    BitmapPtr source = MakeBitmap(3, 3, 32, [](int x, int y, int k) {
        if (k == 3)
            return 40; // flat black ink
        return (y == 2 || (y == 1 && x == 0)) ? 255 : 0;
    });
    MarkCmyk(source.get());
    ASSERT_EQ(FreeImage_GetColorType(source.get()), FIC_CMYK);
    BitmapPtr result(CreateGradientImage(source.get()));
    ASSERT_TRUE(result);
    EXPECT_EQ(FreeImage_GetBPP(result.get()), 32u);
    const Rows largest{{0, 0, 0}, {0, 0, 0}, {0, 0, 0}};
    const Rows flat{{0, 0, 0}, {0, 255, 0}, {0, 0, 0}};
    for (int c = 0; c < 3; ++c)
        EXPECT_EQ(Channel(result.get(), c, 4), largest) << c; // 255 - 268.8 limited to 0
    EXPECT_EQ(Channel(result.get(), 3, 4), flat);
}

// ---------------------------------------------------------------- Laplacian

TEST(LaplacianImage, IsolatedPixelAndBorders)
{
    // A bright pixel at (1, 1): green there and in the border pixels that copy it; blue around.
    Rows rows(5, std::vector<int>(5, 10));
    rows[1][1] = 200;
    BitmapPtr source = Grey(rows);
    BitmapPtr result(BuildLaplacianImage(source.get()));
    ASSERT_TRUE(result);
    EXPECT_EQ(FreeImage_GetBPP(result.get()), 24u);
    EXPECT_EQ(Letters(result.get()), (std::vector<std::string>{"GGBBB", "GGBBB", "BBBBB", "BBBBB", "BBBBB"}));
}

TEST(LaplacianImage, CornersTakeTheirDiagonalNeighbours)
{
    // Bright pixels at the four inner corners: every 2 x 2 corner block is green.
    Rows spots(6, std::vector<int>(6, 0));
    spots[1][1] = spots[1][4] = spots[4][1] = spots[4][4] = 90;
    BitmapPtr source = Grey(spots);
    BitmapPtr result(BuildLaplacianImage(source.get()));
    EXPECT_EQ(Letters(result.get()),
              (std::vector<std::string>{"GGBBGG", "GGBBGG", "BBBBBB", "BBBBBB", "GGBBGG", "GGBBGG"}));
}

// A flat colour is blue everywhere, also where the channel mean (5/3) is no exact binary
// fraction; a CMYK source enters unchanged, so a dark ink spot is green.
TEST(LaplacianImage, FlatColoursAndCmyk)
{
    for (const std::vector<int>& bytes : {std::vector<int>{1, 2, 2}, std::vector<int>{200, 7, 99}}) {
        BitmapPtr source = Flat(7, 5, 24, bytes);
        BitmapPtr result(CreateLaplacianImage(source.get()));
        for (const std::string& row : Letters(result.get()))
            EXPECT_EQ(row, "BBBBBBB");
    }
    BitmapPtr cmyk = MakeBitmap(3, 3, 32, [](int x, int y, int k) { return (x == 1 && y == 1 && k == 3) ? 255 : 0; });
    MarkCmyk(cmyk.get());
    BitmapPtr result(BuildLaplacianImage(cmyk.get()));
    EXPECT_EQ(Letters(result.get()), (std::vector<std::string>{"GGG", "GGG", "GGG"}));
}

TEST(DepthFilters, NullSourceIsReported)
{
    CModalScript script;
    ScopedModalScript use(script);
    EXPECT_EQ(CreateGradientImage(nullptr), nullptr);
    EXPECT_EQ(CreateLaplacianImage(nullptr), nullptr);
    EXPECT_EQ(BuildLaplacianImage(nullptr), nullptr);
    ASSERT_EQ(script.messages.size(), 3u); // one each: CreateLaplacianImage stops before building
    for (const ShownMessage& m : script.messages) {
        EXPECT_EQ(m.text, "File is not load!");
        EXPECT_EQ(m.type, MB_OK);
    }
}

// ---------------------------------------------------------------- against the rules pixel by pixel

namespace {

// The two filters written straight from their rules with the one-pixel functions.
BitmapPtr ReferenceGradient(FIBITMAP* source)
{
    const int bpp = static_cast<int>(FreeImage_GetBPP(source));
    const int type = FreeImage_GetColorType(source);
    const int w = static_cast<int>(FreeImage_GetWidth(source)), h = static_cast<int>(FreeImage_GetHeight(source));
    const int channels = bpp == 32 ? (type == FIC_CMYK ? 4 : 3) : (bpp == 8 ? 1 : 3);
    BitmapPtr result(FreeImage_Allocate(w, h, (bpp == 32 && type == FIC_RGBALPHA) ? 24 : bpp));
    for (int y = 1; y <= h - 2; ++y)
        for (int x = 1; x <= w - 2; ++x) {
            int n[3][3][4] = {};
            for (int j = 0; j < 3; ++j)
                for (int i = 0; i < 3; ++i)
                    GetPixelValues(source, x - 1 + i, y - 1 + j, n[j][i][0], n[j][i][1], n[j][i][2], n[j][i][3],
                                   channels);
            int v[4] = {};
            for (int c = 0; c < channels; ++c) {
                const int gx = (n[0][0][c] + n[1][0][c] + n[2][0][c] - n[0][2][c] - n[1][2][c] - n[2][2][c]) / 3;
                const int gy = (n[0][0][c] + n[0][1][c] + n[0][2][c] - n[2][0][c] - n[2][1][c] - n[2][2][c]) / 3;
                double m = std::sqrt(static_cast<double>(gx * gx + gy * gy));
                if (bpp == 32 && type == FIC_CMYK)
                    m = 255.0 - m;
                v[c] = std::clamp(RoundToInt(m), 0, 255);
            }
            SetPixelValues(result.get(), x, y, v[0], v[1], v[2], v[3], channels);
        }
    return result;
}

BitmapPtr ReferenceLaplacian(FIBITMAP* source)
{
    const int bpp = static_cast<int>(FreeImage_GetBPP(source));
    const int w = static_cast<int>(FreeImage_GetWidth(source)), h = static_cast<int>(FreeImage_GetHeight(source));
    const int channels = bpp == 32 ? (FreeImage_GetColorType(source) == FIC_CMYK ? 4 : 3) : (bpp == 8 ? 1 : 3);
    BitmapPtr result(FreeImage_Allocate(w, h, 24));
    if (w < 3 || h < 3)
        return result;
    auto mean = [&](int x, int y) {
        int v[4] = {};
        GetPixelValues(source, x, y, v[0], v[1], v[2], v[3], channels);
        return static_cast<long double>(v[0] + v[1] + v[2] + v[3]) / channels; // exact enough for a sign
    };
    for (int y = 1; y <= h - 2; ++y)
        for (int x = 1; x <= w - 2; ++x) {
            long double l = 8 * mean(x, y);
            for (int j = -1; j <= 1; ++j)
                for (int i = -1; i <= 1; ++i)
                    if (i || j)
                        l -= mean(x + i, y + j);
            const bool positive = l > 1e-9L;
            SetPixelValues(result.get(), x, y, positive ? 0 : 255, positive ? 255 : 0, 0, 0, 3);
        }
    auto copy = [&](int fx, int fy, int tx, int ty) {
        int a = 0, b = 0, c = 0, d = 0;
        GetPixelValues(result.get(), fx, fy, a, b, c, d, 3);
        SetPixelValues(result.get(), tx, ty, a, b, c, d, 3);
    };
    for (int x = 1; x <= w - 2; ++x) {
        copy(x, 1, x, 0);
        copy(x, h - 2, x, h - 1);
    }
    for (int y = 0; y < h; ++y) {
        copy(1, y, 0, y);
        copy(w - 2, y, w - 1, y);
    }
    return result;
}

} // namespace

// Random photographs of every layout the filters meet, large smooth areas included so that
// zero and near-zero Laplacians and every gradient size occur; sizes down to one pixel.
TEST(DepthFilters, MatchTheRulesPixelByPixel)
{
    std::mt19937 random(7);
    const struct
    {
        const char* name;
        int bpp;
        bool cmyk;
        bool translucent;
    } layouts[] = {{"grey", 8, false, false},       {"rgb", 24, false, false}, {"rgba", 32, false, true},
                   {"opaque 32", 32, false, false}, {"cmyk", 32, true, false}, {"16-bit", 16, false, false},
                   {"4-bit", 4, false, false}};
    const int sizes[][2] = {{1, 1}, {2, 5}, {5, 2}, {3, 3}, {17, 9}, {64, 33}};
    for (const auto& l : layouts)
        for (const auto& size : sizes) {
            SCOPED_TRACE(std::string(l.name) + " " + std::to_string(size[0]) + "x" + std::to_string(size[1]));
            BitmapPtr source(FreeImage_Allocate(size[0], size[1], l.bpp));
            const unsigned lineBytes = FreeImage_GetLine(source.get());
            for (int y = 0; y < size[1]; ++y) {
                BYTE* line = FreeImage_GetScanLine(source.get(), y);
                for (unsigned k = 0; k < lineBytes; ++k) {
                    const int r = static_cast<int>(random() % 8);
                    line[k] = static_cast<BYTE>(r < 3 ? 0 : (r < 5 ? 255 : random() % 256));
                    if (l.bpp == 32 && k % 4 == 3)
                        line[k] = l.translucent ? 100 : 255;
                }
            }
            if (l.cmyk)
                MarkCmyk(source.get());
            BitmapPtr gradient(CreateGradientImage(source.get()));
            BitmapPtr expectedGradient = ReferenceGradient(source.get());
            ASSERT_TRUE(gradient);
            EXPECT_EQ(FreeImage_GetBPP(gradient.get()), FreeImage_GetBPP(expectedGradient.get()));
            ExpectSameImage(gradient.get(), expectedGradient.get());
            BitmapPtr laplacian(BuildLaplacianImage(source.get()));
            ASSERT_TRUE(laplacian);
            ExpectSameImage(laplacian.get(), ReferenceLaplacian(source.get()).get());
        }
}

// ---------------------------------------------------------------- gradient and Laplacian files

TEST_F(DepthFilterFixture, GradientFileOfEachColourMode)
{
    // Red line: the gradient's red channel is 255 beside it.
    const struct
    {
        const char* name;
        int bpp;
        int colourType;
        bool cmyk;
        const char* expected;
    } cases[] = {
        {"rgb", 24, FIC_RGB, false, "TIFF RGB (5, 3) [(255, 0, 0), (0, 0, 0), (0, 0, 0)]"},
        {"rgba", 32, FIC_RGBALPHA, false, "TIFF RGB (5, 3) [(255, 0, 0), (0, 0, 0), (0, 0, 0)]"},
        {"grey", 8, FIC_MINISBLACK, false, "TIFF L (5, 3) [255, 0, 0]"},
        {"cmyk", 32, FIC_CMYK, true, "TIFF CMYK (5, 3) [(0, 255, 255, 255), (255, 255, 255, 255), (0, 0, 0, 0)]"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        BitmapPtr source = MakeBitmap(5, 3, c.bpp, [&](int x, int, int k) {
            if (c.bpp == 8 || c.cmyk)
                return (x == 2 && k == 0) ? 255 : 0;              // grey line, or a cyan line in CMYK
            return (x == 2 && k == 2) ? 255 : (k == 3 ? 200 : 0); // translucent: colour type RGBA
        });
        const std::string in = dir.File(std::string(c.name) + "-in.tif");
        const std::string out = dir.File(std::string(c.name) + "-gradient.png");
        ASSERT_TRUE(FreeImage_Save(FIF_TIFF, source.get(), in.c_str(), c.cmyk ? TIFF_CMYK : TIFF_DEFAULT));
        EXPECT_TRUE(MakeGradientFile(in, out, {c.bpp, c.colourType}, report));
        EXPECT_EQ(report.status, "Gradient");
        // Pixels (1, 1), (2, 1) and (0, 1): beside the line, on it, and the border.
        EXPECT_EQ(Pillow(out, "[(1,1),(2,1),(0,1)]"), std::string(c.expected) + "\n");
    }
    EXPECT_TRUE(script.messages.empty());
}

TEST_F(DepthFilterFixture, LaplacianFileIsRgb)
{
    Rows rows(3, std::vector<int>(4, 0));
    rows[1][1] = 50;
    BitmapPtr source = Grey(rows);
    const std::string in = dir.File("in.tif");
    SaveTiff(source.get(), in);
    const std::string out = dir.File("lap.bmp");
    EXPECT_TRUE(MakeLaplacianFile(in, out, {8, FIC_MINISBLACK}, report));
    EXPECT_EQ(report.status, "Laplasian creating");
    EXPECT_EQ(Pillow(out, "[(0,0),(1,1),(2,1),(3,2)]"),
              "TIFF RGB (4, 3) [(0, 255, 0), (0, 255, 0), (0, 0, 255), (0, 0, 255)]\n");
    EXPECT_TRUE(script.messages.empty());
}

TEST_F(DepthFilterFixture, UnloadableSourcesAreReported)
{
    const std::string missing = dir.File("missing.tif");
    EXPECT_FALSE(MakeGradientFile(missing, dir.File("g.tif"), photo, report));
    EXPECT_FALSE(MakeLaplacianFile(missing, dir.File("l.tif"), photo, report));
    EXPECT_EQ(report.status, "Laplasian creating");
    EXPECT_EQ(Messages(), (std::vector<std::string>{"Couldn't load bitmap!", "Couldn't load left or right bitmap!"}));
    EXPECT_FALSE(std::filesystem::exists(dir.File("g.tif")));
    EXPECT_FALSE(std::filesystem::exists(dir.File("l.tif")));
}

// ---------------------------------------------------------------- outline composite

TEST_F(DepthFilterFixture, OutlineLevels)
{
    // Laplacian: green left half, blue right half; gradient grey means 0, 99, 100, 101, 255.
    BitmapPtr lap = Outline({"GGBBB", "GGBBB"});
    BitmapPtr grad = MakeBitmap(5, 2, 24, [](int x, int, int k) {
        const int means[] = {0, 99, 100, 101, 255};
        const int offsets[] = {-1, 0, 1}; // channels around the mean, so the mean decides
        return std::clamp(means[x] + (means[x] > 0 && means[x] < 255 ? offsets[k] : 0), 0, 255);
    });
    const std::string lapPath = dir.File("depth-laplacian.tif"), gradPath = dir.File("depth-gradient.tif");
    SaveTiff(lap.get(), lapPath);
    SaveTiff(grad.get(), gradPath);
    const struct
    {
        int level;
        const char* row;
    } cases[] = {{0, "GGBBB"}, {100, "WWBBB"}, {101, "WWWBB"}, {256, "WWWWW"}, {255, "WWWWB"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.level);
        const std::string out = dir.File("outline" + std::to_string(c.level) + ".tif");
        report.steps = 0;
        EXPECT_TRUE(MakeOutlineFile(lapPath, gradPath, out, c.level, photo, report));
        EXPECT_EQ(report.steps, 2); // one per row
        BitmapPtr result = Load(out);
        ASSERT_TRUE(result);
        EXPECT_EQ(FreeImage_GetBPP(result.get()), 24u);
        EXPECT_EQ(Letters(result.get()), (std::vector<std::string>{c.row, c.row}));
    }
    EXPECT_EQ(report.pos, 0);
    EXPECT_EQ(report.lower, 0);
    EXPECT_EQ(report.upper, 2);
    EXPECT_TRUE(script.messages.empty());
}

// The smaller size of the two inputs; the output may replace the Laplacian file; grey and CMYK
// gradients by the source's recorded mode.
TEST_F(DepthFilterFixture, OutlineSizesModesAndInPlace)
{
    BitmapPtr lap = Outline({"GBGB", "GBGB", "BGBG"});
    const std::string lapPath = dir.File("d-outline.tif");
    SaveTiff(lap.get(), lapPath);

    // Grey gradient, 3 x 4: columns 0 and 2 strong.
    BitmapPtr grey = Grey({{200, 0, 200}, {200, 0, 200}, {200, 0, 200}, {200, 0, 200}});
    const std::string greyPath = dir.File("d-gradient.tif");
    SaveTiff(grey.get(), greyPath);
    const std::string out = dir.File("grey-outline.tif");
    MakeOutlineFile(lapPath, greyPath, out, 100, {8, FIC_MINISBLACK}, report);
    BitmapPtr result = Load(out);
    EXPECT_EQ(Letters(result.get()), (std::vector<std::string>{"GWG", "GWG", "BWB"}));

    // CMYK gradient (inverted edge strength): ink 0 is a strong edge.
    BitmapPtr cmyk = MakeBitmap(4, 3, 32, [](int x, int, int) { return x % 2 ? 255 : 0; });
    MarkCmyk(cmyk.get());
    const std::string cmykPath = dir.File("c-gradient.tif");
    ASSERT_TRUE(FreeImage_Save(FIF_TIFF, cmyk.get(), cmykPath.c_str(), TIFF_CMYK));
    MakeOutlineFile(lapPath, cmykPath, lapPath, 128, {32, FIC_CMYK}, report);
    result = Load(lapPath);
    EXPECT_EQ(Letters(result.get()), (std::vector<std::string>{"GWGW", "GWGW", "BWBW"}));
    EXPECT_TRUE(script.messages.empty());
}

TEST_F(DepthFilterFixture, OutlineInputsThatDoNotLoad)
{
    BitmapPtr lap = Outline({"GBG", "GBG"});
    const std::string lapPath = dir.File("l.tif");
    SaveTiff(lap.get(), lapPath);
    report.pos = 7;
    EXPECT_FALSE(MakeOutlineFile(dir.File("none.tif"), lapPath, dir.File("o1.tif"), 10, photo, report));
    EXPECT_FALSE(MakeOutlineFile(lapPath, dir.File("none.tif"), dir.File("o2.tif"), 10, photo, report));
    EXPECT_EQ(Messages(),
              (std::vector<std::string>{"Couldn't load -outline bitmap!", "Couldn't load -gradient bitmap!"}));
    EXPECT_FALSE(std::filesystem::exists(dir.File("o1.tif")));
    EXPECT_FALSE(std::filesystem::exists(dir.File("o2.tif")));
    // The progress bar is left as it was.
    EXPECT_EQ(report.pos, 7);
    EXPECT_EQ(report.upper, -1);
}

// ---------------------------------------------------------------- outline-guided smoothing

namespace {

// One 3 x 3 window: the centre value v of the smoothed 3 x 3 grey depth map.
int SmoothCentre(CProgressReport& report, const CTempDir& dir, const std::vector<std::string>& outline,
                 const Rows& depth)
{
    BitmapPtr o = Outline(outline);
    BitmapPtr d = Grey(depth);
    const std::string oPath = dir.File("w-outline.tif"), dPath = dir.File("w.tif"), out = dir.File("wNew.tif");
    SaveTiff(o.get(), oPath);
    SaveTiff(d.get(), dPath);
    SmoothDepthBySegments(oPath, dPath, out, report);
    BitmapPtr result = Load(out);
    if (!result)
        return -1;
    return Channel(result.get(), 0, 1)[1][1];
}

} // namespace

TEST_F(DepthFilterFixture, SmoothingWindowMembers)
{
    const Rows depth{{10, 20, 30}, {40, 50, 60}, {70, 80, 90}};
    const struct
    {
        const char* name;
        std::vector<std::string> outline;
        Rows depth;
        int expected;
    } cases[] = {
        {"all white: plain mean", {"WWW", "WWW", "WWW"}, depth, 50},
        {"green centre among blue: its own depth", {"BBB", "BGB", "BBB"}, depth, 50},
        {"green centre: green and white members", {"GBW", "BGB", "BBB"}, depth, (10 + 30 + 50) / 3},
        {"blue centre: blue and white members", {"GGW", "GBG", "GGB"}, depth, RoundToInt((30 + 50 + 90) / 3.0)},
        // Three blue, two green: white and blue members.
        {"white centre, blue more frequent",
         {"BBB", "GWG", "WWW"},
         depth,
         RoundToInt((10 + 20 + 30 + 50 + 70 + 80 + 90) / 7.0)},
        // Two of each: white and green members.
        {"white centre, tie keeps green",
         {"BBW", "GWG", "WWW"},
         depth,
         RoundToInt((30 + 40 + 50 + 60 + 70 + 80 + 90) / 7.0)},
        // Six members, mean 100.5 rounds up.
        {"mean of 100.5 becomes 101", {"BBB", "GWG", "WGW"}, {{0, 0, 0}, {100, 101, 100}, {101, 100, 101}}, 101},
        // Centre black, no 255 anywhere: no member; the centre keeps its depth.
        {"no member keeps the centre", {"...", "...", "..."}, depth, 50},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(SmoothCentre(report, dir, c.outline, c.depth), c.expected);
    }
    EXPECT_TRUE(script.messages.empty());
}

// Border pixels copy their inner neighbours, corners stay 0; a 24-bit depth map gets v in every
// channel; sizes are the smaller of the inputs'.
TEST_F(DepthFilterFixture, SmoothingBordersChannelsAndSize)
{
    BitmapPtr o = Outline({"WWWWW", "WWWWW", "WWWWW", "WWWWW", "WWWWW"});
    BitmapPtr d = MakeBitmap(4, 6, 24, [](int x, int y, int k) { return k == 0 ? 10 * (x + 4 * y) : 3; });
    const std::string oPath = dir.File("b-outline.tif"), dPath = dir.File("b.tif"), out = dir.File("bNew.tif");
    SaveTiff(o.get(), oPath);
    SaveTiff(d.get(), dPath);
    SmoothDepthBySegments(oPath, dPath, out, report);
    BitmapPtr r = Load(out);
    ASSERT_TRUE(r);
    EXPECT_EQ(FreeImage_GetWidth(r.get()), 4u);
    EXPECT_EQ(FreeImage_GetHeight(r.get()), 5u);
    EXPECT_EQ(FreeImage_GetBPP(r.get()), 24u);
    // Interior means are the centre values 10 * (x + 4y); row 0 copies row 1 and so on.
    const Rows expected{{0, 50, 60, 0}, {50, 50, 60, 60}, {90, 90, 100, 100}, {130, 130, 140, 140}, {0, 130, 140, 0}};
    for (int c = 0; c < 3; ++c)
        EXPECT_EQ(Channel(r.get(), c, 3), expected) << c;
    EXPECT_TRUE(script.messages.empty());
}

// A second pass from the first result, in place, smooths further and leaves the outline
// alone; an 8-bit depth map is written with a grey palette.
TEST_F(DepthFilterFixture, SmoothingInPlaceTwice)
{
    BitmapPtr o = Outline({"WWWWW", "WWWWW", "WWWWW", "WWWWW", "WWWWW"});
    Rows depth(5, std::vector<int>(5, 0));
    depth[2][2] = 90;
    BitmapPtr d = Grey(depth);
    const std::string oPath = dir.File("p-outline.tif"), dPath = dir.File("pNew.tif");
    SaveTiff(o.get(), oPath);
    SaveTiff(d.get(), dPath);
    const std::string outlineBefore = Pillow(oPath, "[(0,0)]");
    SmoothDepthBySegments(oPath, dPath, dPath, report);
    EXPECT_EQ(Channel(Load(dPath).get(), 0, 1)[2], (std::vector<int>{10, 10, 10, 10, 10}));
    SmoothDepthBySegments(oPath, dPath, dPath, report);
    // Second pass: the centre's window holds nine 10s; that of (1, 1) eight 10s and the 0 corner.
    const Rows second = Channel(Load(dPath).get(), 0, 1);
    EXPECT_EQ(second[2][2], 10);
    EXPECT_EQ(second[1][1], 9);
    EXPECT_EQ(Pillow(dPath, "[(2,2)]"), "TIFF L (5, 5) [10]\n");
    EXPECT_EQ(Pillow(oPath, "[(0,0)]"), outlineBefore);
    EXPECT_TRUE(script.messages.empty());

    // A pass that cannot write its result (a full disk) leaves the previous pass's file whole.
    const std::string previous = FileContent(dPath);
    {
        CFileSizeLimit limit(100);
        ASSERT_TRUE(limit.Active());
        SmoothDepthBySegments(oPath, dPath, dPath, report);
    }
    EXPECT_EQ(FileContent(dPath), previous);
    EXPECT_EQ(Messages(), std::vector<std::string>{"Couldn't write the file " + dPath + "!"});
}

TEST_F(DepthFilterFixture, SmoothingInputsThatDoNotLoad)
{
    BitmapPtr o = Outline({"WWW", "WWW", "WWW"});
    const std::string oPath = dir.File("s-outline.tif");
    SaveTiff(o.get(), oPath);
    EXPECT_FALSE(SmoothDepthBySegments(dir.File("none.tif"), oPath, dir.File("n1.tif"), report));
    EXPECT_FALSE(SmoothDepthBySegments(oPath, dir.File("none.tif"), dir.File("n2.tif"), report));
    EXPECT_EQ(Messages(), (std::vector<std::string>{"Couldn't load outline bitmap!", "Couldn't load 3dmap bitmap!"}));
    EXPECT_FALSE(std::filesystem::exists(dir.File("n1.tif")));
    EXPECT_FALSE(std::filesystem::exists(dir.File("n2.tif")));
}

namespace {

// One smoothing pass written straight from its rule with the one-pixel functions.
BitmapPtr ReferenceSmoothing(FIBITMAP* outline, FIBITMAP* depth)
{
    const int bpp = static_cast<int>(FreeImage_GetBPP(depth));
    const int channels = bpp / 8;
    const int w = static_cast<int>(std::min(FreeImage_GetWidth(outline), FreeImage_GetWidth(depth)));
    const int h = static_cast<int>(std::min(FreeImage_GetHeight(outline), FreeImage_GetHeight(depth)));
    BitmapPtr result(FreeImage_Allocate(w, h, bpp));
    for (int y = 1; y <= h - 2; ++y)
        for (int x = 1; x <= w - 2; ++x) {
            int blue[9], green[9], d[9];
            for (int k = 0; k < 9; ++k) {
                int c2 = 0, c3 = 0, e1 = 0, e2 = 0, e3 = 0;
                blue[k] = green[k] = d[k] = 0;
                GetPixelValues(outline, x - 1 + k % 3, y - 1 + k / 3, blue[k], green[k], c2, c3, 3);
                GetPixelValues(depth, x - 1 + k % 3, y - 1 + k / 3, d[k], e1, e2, e3, channels);
            }
            const bool white = blue[4] == green[4];
            int nb = 0, ng = 0;
            for (int k = 0; k < 9; ++k) {
                nb += blue[k] == 255;
                ng += green[k] == 255;
            }
            double sum = 0;
            int count = 0;
            for (int k = 0; k < 9; ++k) {
                const bool member =
                    white ? (nb > ng ? blue[k] == 255 : green[k] == 255) : (blue[k] == blue[4] || green[k] == green[4]);
                if (member) {
                    sum += d[k];
                    ++count;
                }
            }
            const int v = count ? RoundToInt(sum / count) : d[4];
            SetPixelValues(result.get(), x, y, v, v, v, v, channels);
            if (x == 1)
                SetPixelValues(result.get(), 0, y, v, v, v, v, channels);
            if (x == w - 2)
                SetPixelValues(result.get(), w - 1, y, v, v, v, v, channels);
            if (y == 1)
                SetPixelValues(result.get(), x, 0, v, v, v, v, channels);
            if (y == h - 2)
                SetPixelValues(result.get(), x, h - 1, v, v, v, v, channels);
        }
    return result;
}

} // namespace

// Random outlines (the three colours, with now and then another colour) over random depth maps
// of every accepted depth, inputs of different sizes.
TEST(DepthFilters, SmoothingMatchesTheRulePixelByPixel)
{
    std::mt19937 random(11);
    const int sizes[][4] = {{9, 7, 9, 7}, {12, 5, 8, 9}, {3, 3, 4, 3}, {2, 6, 5, 6}, {40, 31, 40, 31}};
    for (int outlineBpp : {24, 32, 8})
        for (int depthBpp : {8, 24, 32})
            for (const auto& size : sizes) {
                SCOPED_TRACE(std::to_string(outlineBpp) + "/" + std::to_string(depthBpp) + " " +
                             std::to_string(size[0]) + "x" + std::to_string(size[1]));
                BitmapPtr outline = MakeBitmap(size[0], size[1], outlineBpp, [&](int, int, int) { return 0; });
                for (int y = 0; y < size[1]; ++y)
                    for (int x = 0; x < size[0]; ++x) {
                        const int r = static_cast<int>(random() % 20);
                        int c[4] = {255, 255, 255, 255}; // white
                        if (r < 6)
                            c[0] = c[2] = 0; // green
                        else if (r < 12)
                            c[1] = c[2] = 0; // blue
                        else if (r == 19)
                            c[0] = c[1] = static_cast<int>(random() % 256);
                        SetPixelValues(outline.get(), x, y, c[0], c[1], c[2], c[3], outlineBpp == 8 ? 1 : 3);
                    }
                BitmapPtr depth = MakeBitmap(size[2], size[3], depthBpp,
                                             [&](int, int, int) { return static_cast<int>(random() % 256); });
                BitmapPtr result(SmoothDepthImage(outline.get(), depth.get()));
                ASSERT_TRUE(result);
                BitmapPtr expected = ReferenceSmoothing(outline.get(), depth.get());
                EXPECT_EQ(FreeImage_GetBPP(result.get()), static_cast<unsigned>(depthBpp));
                ExpectSameImage(result.get(), expected.get());
            }
    BitmapPtr outline = Outline({"WWW", "WWW", "WWW"});
    BitmapPtr shallow(FreeImage_Allocate(3, 3, 16));
    EXPECT_EQ(SmoothDepthImage(outline.get(), shallow.get()), nullptr);
}

// ---------------------------------------------------------------- temporary files

// Only the files written, and only while their names still hold them: a file put in the place
// of one, or a link, stays; one already gone is passed over.
TEST_F(DepthFilterFixture, DeleteTemporaryFiles)
{
    std::vector<WrittenFile> written;
    for (const char* name : {"kept.tif", "replaced.tif", "linked.tif", "gone.tif"}) {
        std::ofstream(dir.File(name)) << "written";
        written.push_back(*RecordWrittenFile(dir.File(name)));
    }
    std::ofstream(dir.File("other.tif")) << "not written";
    std::filesystem::rename(dir.File("other.tif"), dir.File("replaced.tif"));
    std::filesystem::remove(dir.File("linked.tif"));
    std::filesystem::create_symlink(dir.File("other"), dir.File("linked.tif"));
    std::filesystem::remove(dir.File("gone.tif"));
    DeleteSegmentationTempFiles(written);
    EXPECT_FALSE(std::filesystem::exists(dir.File("kept.tif")));
    EXPECT_EQ(FileContent(dir.File("replaced.tif")), "not written");
    EXPECT_TRUE(std::filesystem::is_symlink(dir.File("linked.tif")));
    DeleteSegmentationTempFiles(written); // nothing left of them: nothing happens
    EXPECT_TRUE(script.messages.empty());
}
