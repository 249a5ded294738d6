/*
 * Writes layered PSD files with WriteLayeredPsd and checks the bytes: the header and resource
 * section against fixed hex patterns, and the layer section through ParseDocument, which gives
 * offsets and one parsed record per layer. MakeRecords builds plain layer records for one canvas
 * size, RecordsOwner frees them with FreeLayerRecords when a test ends, and WriteDocument writes
 * into a temporary directory and returns the file's bytes. Further tests cover the helpers the
 * writer relies on, namely blend mode keys, filled and widened DIBs and freeing records, along
 * with failing writes, and check row packing against ReferencePackRow with one thread and with
 * many.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "PsdTestUtil.h"
#include "TestUtil.h"
#include "common/ImageFiles.h"
#include "platform/Parallel.h"
#include "psd/PsdWriter.h"

namespace {

// count records of a w x h canvas; the caller owns the array (FreeLayerRecords).
LayerRecord* MakeRecords(int count, int w, int h, int kind = LAYER_RGB)
{
    // Allocated with new[]; each record's canvas, layer and mask rectangles all cover the whole w
    // by h canvas.
    auto* records = new LayerRecord[count];
    for (int i = 0; i < count; ++i) {
        LayerRecord& r = records[i];
        r.rcCanvas = r.rcLayer = r.rcMask = {0, 0, w, h};
        r.nColourKind = kind;
        r.bHasTransparency = 1;
        r.nOpacity = 255;
        r.nResolution = 300;
        // snprintf cuts the name to fit szName and always ends it with a terminator.
        std::snprintf(r.szName, sizeof r.szName, "Layer %d", i + 1);
    }
    return records;
}

// Frees the records and the DIBs they hold when the scope ends, including DIBs the writer itself
// adds to a record.
struct RecordsOwner
{
    LayerRecord* p;
    int n;
    ~RecordsOwner() { FreeLayerRecords(&p, n); }
};

// The file is written to a temporary directory made for this call; expectOk is the result
// WriteLayeredPsd must return.
Bytes WriteDocument(LayerRecord* records, int count, bool expectOk = true)
{
    CTempDir dir;
    const std::string path = dir.File("doc.psd");
    EXPECT_EQ(WriteLayeredPsd(path.c_str(), records, count), expectOk);
    return ReadFileBytes(path);
}

} // namespace

TEST(PsdDocument, HeaderColourModeDataAndResourceLength)
{
    RecordsOwner r{MakeRecords(3, 100, 50), 3};
    const Bytes file = WriteDocument(r.p, 3);
    // The header and the two section lengths after it, 34 bytes in all, are compared with a fixed
    // pattern for a three-layer RGB canvas of 100 by 50.
    EXPECT_EQ(Slice(file, 0, 34), Hex("38 42 50 53 00 01 00 00 00 00 00 00 00 03 00 00 00 32 00 00 00 64 00 08 00 03"
                                      "00 00 00 00 00 00 00 50"));
}

TEST(PsdDocument, GreyAndCmykHeaders)
{
    struct Case
    {
        int kind;
        const char* channelsAndMode;
    } cases[] = {{LAYER_GREY, "00 01 00 00 00 32 00 00 00 64 00 08 00 01"},
                 {LAYER_CMYK, "00 04 00 00 00 32 00 00 00 64 00 08 00 04"}};
    for (const Case& c : cases) {
        RecordsOwner r{MakeRecords(1, 100, 50, c.kind), 1};
        const Bytes file = WriteDocument(r.p, 1);
        // Only the channel count and colour mode at offset 12 are compared; the record kind 3
        // below makes the write fail without creating the file.
        EXPECT_EQ(Slice(file, 12, 14), Hex(c.channelsAndMode)) << c.kind;
    }
    RecordsOwner bad{MakeRecords(1, 10, 10, 3), 1};
    EXPECT_FALSE(WriteLayeredPsd("/tmp/never-written.psd", bad.p, 1));
    EXPECT_FALSE(std::filesystem::exists("/tmp/never-written.psd"));
}

TEST(PsdDocument, ImageResourceBlocks)
{
    RecordsOwner r{MakeRecords(3, 100, 50), 3};
    r.p[1].bTarget = 1;
    r.p[2].bTarget = 1;
    const Bytes file = WriteDocument(r.p, 3);
    // Resources start at 34, after the header and the colour mode section; the four blocks sit at
    // 0, 20, 48 and 62 from there, and the layer section begins 80 bytes in.
    const size_t at = 34;
    EXPECT_EQ(Slice(file, at, 20), Hex("38 42 49 4D 04 04 00 00 00 00 00 07 1C 02 00 00 02 00 02 00"));
    EXPECT_EQ(Slice(file, at + 20, 28), Hex("38 42 49 4D 03 ED 00 00 00 00 00 10"
                                            "01 2C 00 00 00 01 00 01 01 2C 00 00 00 01 00 01"));
    EXPECT_EQ(Slice(file, at + 48, 14), Hex("38 42 49 4D 04 00 00 00 00 00 00 02 00 02"));
    EXPECT_EQ(Slice(file, at + 62, 18), Hex("38 42 49 4D 04 02 00 00 00 00 00 06 00 00 00 00 00 00"));
    EXPECT_EQ(ParseDocument(file).layerSectionAt, at + 80);

    RecordsOwner none{MakeRecords(3, 100, 50), 3};
    // Only the first record's resolution changes, and the resolution block changes with it; no
    // record here is a target, and the two bytes at offset 60 change with that.
    none.p[0].nResolution = 65536;
    const Bytes other = WriteDocument(none.p, 3);
    EXPECT_EQ(Slice(other, at + 32, 16), Hex("00 00 00 00 00 01 00 01 00 00 00 00 00 01 00 01"));
    EXPECT_EQ(Slice(other, at + 60, 2), Hex("00 00"));
}

TEST(PsdDocument, LayerRecordWithAndWithoutUserMask)
{
    RecordsOwner r{MakeRecords(2, 100, 50), 2};
    // A user mask on the second layer adds channel -2 and a 20-byte mask data block.
    CreateFilledDib(&r.p[1].pMaskDib, 100, 50, 8, 9);
    r.p[1].rcMask = {0, 0, 100, 50};
    const Bytes file = WriteDocument(r.p, 2);
    const ParsedDocument d = ParseDocument(file);
    ASSERT_EQ(d.layerCount, 2);
    EXPECT_EQ(d.sectionLength, d.infoLength + 4);

    const ParsedLayer& plain = d.layers[0];
    EXPECT_EQ(plain.top, 0);
    EXPECT_EQ(plain.left, 0);
    EXPECT_EQ(plain.bottom, 50);
    EXPECT_EQ(plain.right, 100);
    ASSERT_EQ(plain.channels.size(), 4u);
    // Channel -1, the transparency, comes first, then colour channels 0 to 2.
    const int16_t plainIds[] = {-1, 0, 1, 2};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(plain.channels[i].id, plainIds[i]);
    // No transparency DIB: an opaque one of the canvas, 302 bytes packed.
    EXPECT_EQ(plain.channels[0].length, 302u);
    EXPECT_EQ(plain.channels[1].length, 0u); // no image: empty colour channels
    EXPECT_EQ(plain.blendKey, "norm");
    EXPECT_EQ(plain.opacity, 255);
    EXPECT_EQ(plain.clipping, 0);
    EXPECT_EQ(plain.flags, 0);
    // 56 = 4 for the empty mask length + 44 for the 40-byte blending ranges and their length + 8
    // for the name: one length byte and the seven characters of Layer 1.
    EXPECT_EQ(plain.extraLength, 56u);
    EXPECT_EQ(plain.maskLength, 0u);
    EXPECT_EQ(plain.rangesLength, 40u);
    EXPECT_EQ(plain.name, "Layer 1");

    const ParsedLayer& masked = d.layers[1];
    ASSERT_EQ(masked.channels.size(), 5u);
    EXPECT_EQ(masked.channels[4].id, -2);
    EXPECT_EQ(masked.channels[4].length, 302u);
    // 76 is the plain layer's 56 plus the 20 bytes of mask data.
    EXPECT_EQ(masked.extraLength, 76u);
    EXPECT_EQ(masked.maskData, Hex("00 00 00 00 00 00 00 00 00 00 00 32 00 00 00 64 00 01 00 00"));

    // The made-up transparency stays with the record; the channel data starts with it.
    ASSERT_NE(r.p[0].pTransparencyDib, nullptr);
    const DibInfo made = ReadDibHeader(r.p[0].pTransparencyDib);
    EXPECT_EQ(made.nWidth, 100);
    EXPECT_EQ(made.nHeight, 50);
    EXPECT_EQ(made.nBitCount, 8);
    // The expected opaque channel: the compression word, 50 row counts of 4, then the same four
    // packed bytes for each row, so 2 + 100 + 200 = 302 bytes.
    Bytes opaque = Hex("00 01");
    for (int i = 0; i < 50; ++i) {
        opaque.push_back(0);
        opaque.push_back(4);
    }
    for (int i = 0; i < 50; ++i)
        for (uint8_t b : Hex("B8 FF E6 FF"))
            opaque.push_back(b);
    // channelDataAt is where the first layer's channel data begins, so this compares its first
    // channel, the made-up transparency.
    EXPECT_EQ(Slice(file, d.channelDataAt, 302), opaque);
}

TEST(PsdDocument, FlagsAndNamePadding)
{
    RecordsOwner r{MakeRecords(5, 4, 4), 5};
    // Without transparency a layer gets flag 0x01 and no channel -1; making it hidden as well
    // gives 0x03.
    r.p[0].bHasTransparency = 0;
    r.p[1].bHasTransparency = 0;
    r.p[1].bHidden = 1;
    std::strcpy(r.p[2].szName, "");
    std::strcpy(r.p[3].szName, "abc");
    std::strcpy(r.p[4].szName, "abcdefgh");
    const ParsedDocument d = ParseDocument(WriteDocument(r.p, 5));
    EXPECT_EQ(d.layers[0].flags, 0x01);
    EXPECT_EQ(d.layers[0].channels.size(), 3u); // no channel -1
    EXPECT_EQ(d.layers[0].channels[0].id, 0);
    EXPECT_EQ(d.layers[1].flags, 0x03);
    // A name is a length byte plus its characters, padded to a multiple of 4: the empty name gives
    // 1, padded to 4; abc gives 4; abcdefgh gives 9, padded to 12.
    EXPECT_EQ(d.layers[2].nameBytes, 4u);
    EXPECT_EQ(d.layers[3].nameBytes, 4u);
    EXPECT_EQ(d.layers[4].nameBytes, 12u);
    EXPECT_EQ(d.layers[4].name, "abcdefgh");
    EXPECT_EQ(d.layers[2].extraLength, 4u + 44u + 4u);
    EXPECT_EQ(d.layers[4].extraLength, 4u + 44u + 12u);
}

TEST(PsdDocument, CmykChannelsAreListedAndWrittenBlackFirst)
{
    RecordsOwner r{MakeRecords(1, 100, 50, LAYER_CMYK), 1};
    r.p[0].bHasTransparency = 0;
    // The bytes of every pixel are 0x10, 0x20, 0x30, 0x40 in memory order, so channel id 3 packs
    // 0x40 and id 0 packs 0x10.
    r.p[0].pImageDib = MakeDib(100, 50, 32, [](int, int, int k) { return 0x10 * (k + 1); });
    const Bytes file = WriteDocument(r.p, 1);
    const ParsedDocument d = ParseDocument(file);
    ASSERT_EQ(d.layers[0].channels.size(), 4u);
    const int16_t ids[] = {3, 2, 1, 0};
    size_t at = d.channelDataAt;
    const uint8_t firstByte[] = {0x40, 0x30, 0x20, 0x10};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(d.layers[0].channels[i].id, ids[i]);
        EXPECT_EQ(d.layers[0].channels[i].length, 302u);
        // compression, 50 row counts, then the first run packet of the channel's byte
        EXPECT_EQ(Slice(file, at + 102, 2), Bytes({0xB8, firstByte[i]})) << i;
        at += d.layers[0].channels[i].length;
    }
    // The last channel ends exactly where the merged image data begins.
    EXPECT_EQ(at, d.mergedAt);
}

TEST(PsdDocument, WhiteMergedImage)
{
    struct Case
    {
        int kind;
        size_t channels;
    } cases[] = {{LAYER_RGB, 3}, {LAYER_GREY, 1}, {LAYER_CMYK, 4}};
    for (const Case& c : cases) {
        RecordsOwner r{MakeRecords(1, 100, 50, c.kind), 1};
        const Bytes file = WriteDocument(r.p, 1);
        const ParsedDocument d = ParseDocument(file);
        // With no image every row of every channel packs to the same four bytes, so the section is
        // 2 + rows*2 + rows*4 bytes: for RGB, 150 rows give 2 + 300 + 600 = 902.
        const size_t rows = 50 * c.channels;
        ASSERT_EQ(file.size() - d.mergedAt, 2 + rows * 2 + rows * 4) << c.kind;
        Bytes expected = Hex("00 01");
        for (size_t i = 0; i < rows; ++i) {
            expected.push_back(0);
            expected.push_back(4);
        }
        for (size_t i = 0; i < rows; ++i)
            for (uint8_t b : Hex("B8 FF E6 FF"))
                expected.push_back(b);
        EXPECT_EQ(Slice(file, d.mergedAt, expected.size()), expected) << c.kind;
    }
}

TEST(PsdDocument, BlendModeKeys)
{
    // GetBlendModeKey writes four bytes with no terminator, hence std::string(key, 4); indexes 3
    // and 17 give the same key, and 21 and 255 are refused.
    char key[4];
    const struct
    {
        int index;
        const char* key;
    } cases[] = {{0, "norm"}, {3, "hue "}, {11, "hLit"}, {16, "smud"}, {17, "hue "}, {20, "lum "}};
    for (const auto& c : cases) {
        ASSERT_EQ(GetBlendModeKey(uint8_t(c.index), key), PSD_OK);
        EXPECT_EQ(std::string(key, 4), c.key);
    }
    EXPECT_EQ(GetBlendModeKey(21, key), PSD_ERR_ARGUMENT);
    EXPECT_EQ(GetBlendModeKey(255, key), PSD_ERR_ARGUMENT);
}

TEST(PsdDocument, FilledAndWidenedDibsHaveLittleEndianHeaders)
{
    void* dib = nullptr;
    // The 40-byte header is little-endian; three 24-bit pixels take 9 bytes, padded to a 12-byte
    // stride, so the image is 24 bytes and the fill value covers the padding too.
    ASSERT_EQ(CreateFilledDib(&dib, 3, 2, 24, 0xAB), PSD_OK);
    const auto* b = static_cast<const uint8_t*>(dib);
    EXPECT_EQ(Bytes(b, b + 40), Hex("28 00 00 00 03 00 00 00 02 00 00 00 01 00 18 00 00 00 00 00 18 00 00 00"
                                    "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00"));
    EXPECT_EQ(Bytes(b + 40, b + 64), Bytes(24, 0xAB)); // row padding filled too

    uint8_t* px = DibPixels(dib);
    px[0] = 1, px[1] = 2, px[2] = 3;
    void* wide = nullptr;
    // Widening keeps the three bytes of each pixel and adds 0x7F as the fourth; three 4-byte
    // pixels fill 12 bytes with no padding, so the size stays 24.
    ASSERT_EQ(ConvertDib24To32(&wide, dib, 0x7F), PSD_OK);
    const DibInfo info = ReadDibHeader(wide);
    EXPECT_EQ(info.nBitCount, 32);
    EXPECT_EQ(info.nSizeImage, 24u);
    const uint8_t* w = DibPixels(wide);
    EXPECT_EQ(Bytes(w, w + 8), Hex("01 02 03 7F AB AB AB 7F"));
    FreeDib(wide);
    FreeDib(dib);

    void* none = nullptr;
    // A zero width is refused and the output pointer stays null.
    EXPECT_EQ(CreateFilledDib(&none, 0, 5, 8, 0), PSD_ERR_ARGUMENT);
    EXPECT_EQ(none, nullptr);
}

TEST(PsdDocument, FreeLayerRecords)
{
    LayerRecord* records = MakeRecords(3, 4, 4);
    for (int i = 0; i < 3; ++i) {
        CreateFilledDib(&records[i].pImageDib, 4, 4, 24, 0);
        CreateFilledDib(&records[i].pTransparencyDib, 4, 4, 8, 0);
        CreateFilledDib(&records[i].pMaskDib, 4, 4, 8, 0);
    }
    // A count of 0 is refused and frees nothing; with the real count the array and its DIBs are
    // freed and the pointer is set to null.
    EXPECT_FALSE(FreeLayerRecords(&records, 0));
    EXPECT_NE(records, nullptr);
    EXPECT_TRUE(FreeLayerRecords(&records, 3)); // the sanitizer build checks nothing leaks
    EXPECT_EQ(records, nullptr);
}

TEST(PsdDocument, FailuresAreReportedAndNoLayersWriteNothing)
{
    CTempDir dir;
    RecordsOwner r{MakeRecords(2, 30, 20), 2};

    // Zero layers count as success yet create no file, while a negative count fails.
    EXPECT_TRUE(WriteLayeredPsd(dir.File("none.psd").c_str(), r.p, 0));
    EXPECT_FALSE(std::filesystem::exists(dir.File("none.psd")));
    EXPECT_FALSE(WriteLayeredPsd(dir.File("negative.psd").c_str(), r.p, -1));

    // The folder does not exist: the file cannot be created.
    EXPECT_FALSE(WriteLayeredPsd(dir.File("missing/doc.psd").c_str(), r.p, 2));
    // A disk that is full when the buffered bytes go out.
    if (std::filesystem::exists("/dev/full")) {
        EXPECT_FALSE(WriteLayeredPsd("/dev/full", r.p, 2));
    }
    // A path the stream cannot hold is not cut short to another file.
    const std::string longPath = dir.File(std::string(600, 'n') + ".psd");
    // The 600-character name is beyond the stream's 512-character limit, so the write fails rather
    // than going to a shorter path.
    EXPECT_FALSE(WriteLayeredPsd(longPath.c_str(), r.p, 2));

    // An image DIB of other channels than the document's, or smaller than the layer.
    RecordsOwner wrongKind{MakeRecords(1, 30, 20), 1};
    // An 8-bit image for an RGB record fails, as does a 24-bit one a pixel narrower than the
    // 30-pixel layer.
    CreateFilledDib(&wrongKind.p[0].pImageDib, 30, 20, 8, 0);
    EXPECT_FALSE(WriteLayeredPsd(dir.File("kind.psd").c_str(), wrongKind.p, 1));
    RecordsOwner small{MakeRecords(1, 30, 20), 1};
    CreateFilledDib(&small.p[0].pImageDib, 29, 20, 24, 0);
    EXPECT_FALSE(WriteLayeredPsd(dir.File("small.psd").c_str(), small.p, 1));

    // An empty canvas: no composite can be made.
    RecordsOwner empty{MakeRecords(1, 0, 0), 1};
    // A 0 by 0 canvas leaves no merged image to build, so the write fails.
    EXPECT_FALSE(WriteLayeredPsd(dir.File("empty.psd").c_str(), empty.p, 1));

    EXPECT_TRUE(WriteLayeredPsd(dir.File("good.psd").c_str(), r.p, 2));
}

// Rows are packed in parallel batches; the bytes must be those of the row-by-row rule, with
// one thread or many, across batch boundaries.
TEST(PsdDocument, ChannelDataFollowsTheRowRuleWithAnyThreadCount)
{
    const int w = 301, h = 2100;
    // The sample mixes flat patches, runs of two and scattered hashed values, so rows pack into
    // varied packets.
    auto sample = [](int x, int row, int k) {
        if ((x / 40 + row / 30) % 3 == 0)
            return 17 * k; // flat patches: runs
        if (x % 7 < 2)
            return (row + k) & 0xFF; // short runs of two
        return int((x * 2654435761u + row * 40503u + k * 977u) >> 13) & 0xFF;
    };
    auto write = [&] {
        RecordsOwner r{MakeRecords(1, w, h), 1};
        r.p[0].pImageDib = MakeDib(w, h, 24, sample);
        r.p[0].pTransparencyDib =
            MakeDib(w, h, 8, [&](int x, int row, int) { return sample(x, row, 1) > 128 ? 255 : 0; });
        return WriteDocument(r.p, 1);
    };
    Bytes oneThread;
    {
        // While this limit lives the write uses one thread, so this file is the reference for the
        // one written with many.
        CThreadLimit one(1);
        oneThread = write();
    }
    const Bytes many = write();
    ASSERT_EQ(oneThread, many);

    const ParsedDocument d = ParseDocument(many);
    size_t at = d.channelDataAt;
    // -1 marks the transparency, rebuilt from the same threshold as its DIB; the colour channels
    // read pixel bytes 2, 1 and 0.
    const int channelByte[] = {-1, 2, 1, 0}; // transparency, red, green, blue
    for (int c = 0; c < 4; ++c) {
        SCOPED_TRACE(c);
        ASSERT_EQ(BigEndian16(many, at), 1);
        size_t data = at + 2 + 2 * h;
        for (int row = 0; row < h; ++row) {
            Bytes samples;
            for (int x = 0; x < w; ++x)
                samples.push_back(
                    uint8_t(c == 0 ? (sample(x, row, 1) > 128 ? 255 : 0) : sample(x, row, channelByte[c])));
            const Bytes expected = ReferencePackRow(samples);
            // Each row's stored 16-bit count must equal the length of the reference packing, and
            // the bytes must match.
            ASSERT_EQ(BigEndian16(many, at + 2 + 2 * row), expected.size()) << "row " << row;
            ASSERT_EQ(Slice(many, data, expected.size()), expected) << "row " << row;
            data += expected.size();
        }
        // Header, row counts and row data together must equal the channel length in the layer
        // record.
        EXPECT_EQ(data - at, d.layers[0].channels[c].length);
        at = data;
    }
}

// A row whose packed bytes cannot be counted in 16 bits fails the write instead of storing a
// wrapped count.
TEST(PsdDocument, RowTooLongForItsByteCountIsRefused)
{
    CTempDir dir;
    // The pattern a, b b, c, d d ... packs into 4 bytes per 3 samples.
    for (const int w : {49000, 50001}) {
        RecordsOwner r{MakeRecords(1, w, 1, LAYER_GREY), 1};
        r.p[0].bHasTransparency = 0;
        r.p[0].pImageDib = MakeDib(w, 1, 8, [](int x, int, int) { return x % 3 == 2 ? x - 1 : x; });
        EXPECT_EQ(WriteLayeredPsd(dir.File("wide.psd").c_str(), r.p, 1), w == 49000) << w;
    }
}

// Each file is loaded again through LoadByName; LOAD_OK and a non-null bitmap show the loader
// reads it as a whole image.
TEST(PsdDocument, ReopensAsASourceWithoutBeingTakenForDamaged)
{
    for (const int kind : {LAYER_RGB, LAYER_GREY, LAYER_CMYK}) {
        RecordsOwner r{MakeRecords(3, 100, 50, kind), 3};
        CTempDir dir;
        const std::string path = dir.File("doc.psd");
        ASSERT_TRUE(WriteLayeredPsd(path.c_str(), r.p, 3));
        LoadResult result = LOAD_UNREADABLE;
        BitmapPtr back(LoadByName(path, 1, &result));
        EXPECT_EQ(result, LOAD_OK) << kind;
        EXPECT_NE(back, nullptr) << kind;
    }
}
