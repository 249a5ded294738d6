// Documents written from packed layers are read back by independent readers (psd-tools and
// ImageMagick's identify) and must show exactly what was packed.
#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>

#include "MiniJson.h"
#include "PsdTestUtil.h"
#include "TestUtil.h"
#include "common/PixelAccess.h"
#include "psd/LayerPacking.h"

namespace {

// Each reader plane holds W * H = 253 bytes, so the text psd-tools gives for one channel is 506
// hex digits long.
constexpr int W = 23; // odd sizes: rows padded in the DIBs, literals cut mid-row
constexpr int H = 11;

// One writer mode: the source bitmap's colour type and bits per pixel, the layer kind set on every
// record, then what the readers must report for it (PSD colour mode number, colour channel ids and
// ImageMagick's colorspace name).
struct ModeCase
{
    const char* name;
    int colourType;
    int bpp;
    int kind;
    int psdMode;
    std::vector<int> ids; // colour channel ids
    const char* colorspace;
};

// Lets gtest print a parameter by its name.
void PrintTo(const ModeCase& c, std::ostream* os)
{
    *os << c.name;
}

// Picture content with flat stretches, short runs and noise.
int Sample(int x, int y, int k)
{
    // Columns 0 to 5 are flat per channel (40, 50, 60, 70 for k = 0..3), every fifth diagonal is a
    // lone 255, the rest is noise; for example x = 7, y = 3, k = 0 gives (511 + 453 + 0 + 21) &
    // 0xFF = 217.
    if (x < 6)
        return 40 + 10 * k;
    if ((x + y) % 5 == 0)
        return 255;
    return (x * 73 + y * 151 + k * 29 + x * y) & 0xFF;
}

// The picture's channel as a reader sees it: rows from the top.
template <class F> std::string Plane(F value)
{
    // Reader row r samples bitmap scan line H - 1 - r, so reader row 0 reads y = 10.
    std::vector<uint8_t> out;
    for (int row = 0; row < H; ++row)
        for (int x = 0; x < W; ++x)
            out.push_back(static_cast<uint8_t>(value(x, H - 1 - row)));
    return HexOf(out);
}

class PsdRoundTrip : public ::testing::TestWithParam<ModeCase>
{
};

} // namespace

TEST_P(PsdRoundTrip, ReadersSeeWhatWasPacked)
{
    const ModeCase& mc = GetParam();
    const int channels = mc.bpp / 8;

    BitmapPtr image = MakeBitmap(W, H, mc.bpp, [&](int x, int y, int k) {
        // Only RgbAlpha gets its own alpha gradient in byte 3; the fourth CMYK byte is ink and
        // uses Sample like the others.
        return channels == 4 && k == 3 && mc.colourType == FIC_RGBALPHA ? (x * 11 + y * 3) & 0xFF : Sample(x, y, k);
    });
    // Band mask: transparent, opaque and the in-between values the split leaves.
    BitmapPtr band = MakeBitmap(W, H, 8, [](int x, int y, int) {
        // Columns 0 to 7 are transparent, 8 to 14 opaque, and 15 to 22 alternate 70 and 127 by row
        // parity.
        return x < 8 ? 0 : x < 15 ? 255 : (y % 2 ? 70 : 127);
    });
    // Zero on the left 8 columns, elsewhere 100 + x + y, at most 100 + 22 + 10 = 132.
    BitmapPtr depth = MakeBitmap(W, H, 8, [](int x, int y, int) { return x < 8 ? 0 : 100 + x + y; });

    const int count = 3;
    auto* records = new LayerRecord[count];
    for (int i = 0; i < count; ++i) {
        LayerRecord& r = records[i];
        r.rcCanvas = r.rcLayer = r.rcMask = {0, 0, W, H};
        r.nColourKind = mc.kind;
        r.nResolution = 72;
        // Opacities 255, 205 and 155, read back per layer below.
        r.nOpacity = 255 - 50 * i;
        std::snprintf(r.szName, sizeof r.szName, "Layer %d", i + 1);
        // Every record is packed from the same picture and band mask; the colour type tells the
        // packer how to read the bitmap's bytes.
        PackLayerDibs(image.get(), band.get(), &r.pImageDib, &r.pTransparencyDib, mc.colourType);
    }
    // Layer 1 gets transparency and a user mask, layer 2 transparency only, layer 3 neither and is
    // hidden; the Has("-1") and Has("-2") checks below follow this split.
    records[0].bHasTransparency = 1;
    PackMaskDib(depth.get(), &records[0].pMaskDib);
    records[1].bHasTransparency = 1;
    records[2].bHasTransparency = 0; // its transparency DIB is not written
    records[2].bHidden = 1;

    CTempDir dir;
    const std::string path = dir.File("round trip.psd");
    const bool written = WriteLayeredPsd(path.c_str(), records, count);
    // Records are freed before the assertion so a failed write still releases them.
    FreeLayerRecords(&records, count);
    ASSERT_TRUE(written);

    int exitCode = 0;
    const std::string json =
        RunCommand(SystemPython() + " '" + PSD_TEST_SCRIPT_DIR + "/read_psd.py' '" + path + "'", exitCode);
    ASSERT_EQ(exitCode, 0) << json;
    const JsonValue doc = CJsonReader::Parse(json);
    EXPECT_EQ(doc["width"].Int(), W);
    EXPECT_EQ(doc["height"].Int(), H);
    EXPECT_EQ(doc["mode"].Int(), mc.psdMode);
    EXPECT_EQ(doc["channels"].Int(), static_cast<int>(mc.ids.size()));
    EXPECT_EQ(doc["depth"].Int(), 8);
    // 72 dpi in 16.16 fixed point is 72 * 65536 = 4718592.
    EXPECT_EQ(doc["resolution"][0].number, 72.0 * 65536); // 16.16 fixed point
    ASSERT_EQ(doc["layers"].items.size(), 3u);

    // Expected colour planes, by channel id.
    auto colour = [&](int id) {
        return Plane([&](int x, int y) {
            int c[4] = {0, 0, 0, 0};
            GetPixelValues(image.get(), x, y, c[0], c[1], c[2], c[3], channels);
            // CMYK planes are compared inverted: a stored byte of 40 must read back as 215.
            if (mc.kind == LAYER_CMYK)
                return 255 - c[id];
            if (mc.kind == LAYER_GREY)
                return c[0];
            // Channel id 0 (red) is bitmap byte 2, id 2 (blue) is byte 0.
            return c[2 - id]; // red, green, blue from blue, green, red
        });
    };
    const std::string transparency = Plane([&](int x, int y) {
        const int m = CPixelAccess(band.get()).GetMaskValue(x, y);
        int c0 = 0, c1 = 0, c2 = 0, a = 0;
        GetPixelValues(image.get(), x, y, c0, c1, c2, a, 4);
        // For RgbAlpha the band value is scaled by the pixel's alpha with integer division, e.g. m
        // = 127, a = 200 gives 25400 / 255 = 99; the other modes expect the band mask alone.
        return mc.colourType == FIC_RGBALPHA ? m * a / 255 : m;
    });
    const std::string mask = Plane([&](int x, int y) { return CPixelAccess(depth.get()).GetMaskValue(x, y); });

    for (int i = 0; i < count; ++i) {
        const JsonValue& l = doc["layers"][i];
        SCOPED_TRACE(i);
        EXPECT_EQ(l["name"].text, "Layer " + std::to_string(i + 1));
        EXPECT_EQ(l["bbox"][0].Int(), 0);
        EXPECT_EQ(l["bbox"][1].Int(), 0);
        EXPECT_EQ(l["bbox"][2].Int(), W);
        EXPECT_EQ(l["bbox"][3].Int(), H);
        EXPECT_EQ(l["opacity"].Int(), 255 - 50 * i);
        EXPECT_EQ(l["visible"].b, i != 2);
        for (int id : mc.ids)
            EXPECT_EQ(l["channels"][std::to_string(id)].text, colour(id)) << "channel " << id;
        // Id -1 is the transparency channel and id -2 the user mask; only layers with
        // bHasTransparency carry -1.
        EXPECT_EQ(l["channels"].Has("-1"), i != 2);
        if (i != 2) {
            EXPECT_EQ(l["channels"]["-1"].text, transparency);
        }
        EXPECT_EQ(l["channels"].Has("-2"), i == 0);
        if (i == 0) {
            EXPECT_EQ(l["channels"]["-2"].text, mask);
            EXPECT_EQ(l["mask"][2].Int(), W);
            EXPECT_EQ(l["mask"][3].Int(), H);
        }
    }
    ASSERT_EQ(doc["merged"].items.size(), mc.ids.size());
    // Every merged plane must read as all 255 bytes, i.e. 506 'f' digits.
    for (const JsonValue& plane : doc["merged"].items)
        EXPECT_EQ(plane.text, std::string(2 * W * H, 'f'));

    // ImageMagick: the merged image and one frame per layer.
    const std::string frames = RunCommand("identify -format '%w %h %[colorspace]\\n' '" + path + "' 2>&1", exitCode);
    ASSERT_EQ(exitCode, 0) << frames;
    std::istringstream lines(frames);
    std::string line;
    int n = 0;
    while (std::getline(lines, line)) {
        EXPECT_EQ(line, std::to_string(W) + " " + std::to_string(H) + " " + mc.colorspace) << "frame " << n;
        ++n;
    }
    EXPECT_EQ(n, 1 + count);
}

// The lambda names each instance after ModeCase::name.
INSTANTIATE_TEST_SUITE_P(Modes, PsdRoundTrip,
                         ::testing::Values(ModeCase{"Rgb", FIC_RGB, 24, LAYER_RGB, 3, {0, 1, 2}, "sRGB"},
                                           ModeCase{"RgbAlpha", FIC_RGBALPHA, 32, LAYER_RGB, 3, {0, 1, 2}, "sRGB"},
                                           ModeCase{"Grey", FIC_MINISBLACK, 8, LAYER_GREY, 1, {0}, "Gray"},
                                           ModeCase{"Cmyk", FIC_CMYK, 32, LAYER_CMYK, 4, {0, 1, 2, 3}, "CMYK"}),
                         [](const auto& info) { return std::string(info.param.name); });
