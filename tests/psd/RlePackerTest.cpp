/*
 * Holds the PSD row packer to ReferencePackRow: fixed rows pin down its packet limits, and
 * thousands of random rows check that buffered output stays exact across block boundaries.
 * PackRows packs each row with PackRleRow into a worst-case-sized buffer, appends the result to a
 * CRleOutput bound to a file stream, flushes, and reads the file back, so both the packer and the
 * buffering are tested together.
 */
#include <gtest/gtest.h>

#include <random>

#include "PsdTestUtil.h"
#include "TestUtil.h"
#include "psd/RlePacker.h"

namespace {

// Packs each row through a real stream and returns the file's bytes; counts receives the
// byte count the packer reported per row.
Bytes PackRows(const std::vector<Bytes>& rows, std::vector<size_t>* counts = nullptr)
{
    CTempDir dir;
    const std::string path = dir.File("rows.bin");
    {
        CFileByteStream stream(path.c_str());
        stream.Open(STREAM_CREATE);
        PsdWriterState state;
        state.pStream = &stream;
        CRleOutput out(state);
        for (const Bytes& r : rows) {
            // Sized by RleWorstCase so PackRleRow has room for any row of this length.
            Bytes packed(RleWorstCase(r.size()));
            const size_t n = PackRleRow(r.data(), r.size(), packed.data());
            out.Append(packed.data(), n);
            if (counts)
                counts->push_back(n);
        }
        EXPECT_EQ(out.Flush(), PSD_OK);
    }
    return ReadFileBytes(path);
}

Bytes Repeat(uint8_t v, size_t n)
{
    return Bytes(n, v);
}

} // namespace

TEST(RowPacker, PacketLimitsOfThisWriter)
{
    Bytes distinct150;
    for (int i = 0; i < 150; ++i)
        distinct150.push_back(uint8_t(i % 2 ? 0x10 + i % 7 : 0x80 + i % 5));
    Bytes expected150;
    auto literal = [&](size_t from, size_t n) {
        expected150.push_back(uint8_t(n - 1));
        expected150.insert(expected150.end(), distinct150.begin() + from, distinct150.begin() + from + n);
    };
    literal(0, 72);
    literal(72, 72);
    // 72 + 72 + 6 samples plus three header bytes give the 153 bytes checked at the end.
    literal(144, 6);

    struct Case
    {
        const char* what;
        Bytes row;
        Bytes expected;
    } cases[] = {
        {"100 equal", Repeat(0x5A, 100), Hex("B8 5A E6 5A")},
        {"73 equal", Repeat(0x5A, 73), Hex("B8 5A")},
        {"74 equal", Repeat(0x5A, 74), Hex("B8 5A 00 5A")},
        {"two equal", Repeat(0x07, 2), Hex("FF 07")},
        {"pair inside", Hex("01 02 02 03"), Hex("00 01 FF 02 00 03")},
        {"one sample", Hex("9C"), Hex("00 9C")},
        {"150 distinct", distinct150, expected150},
        {"72 literals then a run",
         [] {
             Bytes r;
             for (int i = 0; i < 72; ++i)
                 r.push_back(uint8_t(i));
             r.push_back(200);
             r.push_back(200);
             return r;
         }(),
         [] {
             // The 72 literals are flushed at their limit, before the two 200s form a run.
             Bytes e{71};
             for (int i = 0; i < 72; ++i)
                 e.push_back(uint8_t(i));
             e.push_back(0xFF);
             e.push_back(200);
             return e;
         }()},
    };
    for (const Case& c : cases) {
        std::vector<size_t> counts;
        const Bytes got = PackRows({c.row}, &counts);
        EXPECT_EQ(got, c.expected) << c.what;
        EXPECT_EQ(got, ReferencePackRow(c.row)) << c.what;
        EXPECT_EQ(counts.at(0), c.expected.size()) << c.what;
    }
    EXPECT_EQ(expected150.size(), 153u);
}

// Rows of every texture the writer meets (noise, flat areas, short and long runs, runs at
// word boundaries) must pack exactly as the plain rule says.
TEST(RowPacker, MatchesThePlainRuleOnRandomRows)
{
    std::mt19937 rng(12345);
    std::vector<Bytes> rows;
    for (int t = 0; t < 3000; ++t) {
        // The first 2000 rows are short (1 to 40 samples) and the rest reach 700; one row in six
        // draws from the full byte range, the others from a few values.
        const size_t n = 1 + rng() % (t < 2000 ? 40 : 700);
        const int alphabet = 1 + int(rng() % 6 == 0 ? 256 : rng() % 4 + 1);
        // The chance out of 10 that a sample repeats the previous one, giving rows from pure noise
        // to long runs.
        const int runBias = int(rng() % 10);
        Bytes r(n);
        for (size_t i = 0; i < n; ++i)
            r[i] = (i > 0 && int(rng() % 10) < runBias) ? r[i - 1] : uint8_t(rng() % alphabet);
        rows.push_back(r);
    }
    Bytes expected;
    std::vector<size_t> counts;
    for (const Bytes& r : rows) {
        const Bytes one = ReferencePackRow(r);
        expected.insert(expected.end(), one.begin(), one.end());
    }
    // Well over one 102 400-byte output buffer, so block boundaries fall inside packets.
    ASSERT_GT(expected.size(), size_t(RLE_OUTPUT_BUFFER_SIZE));
    EXPECT_EQ(PackRows(rows, &counts), expected);
    size_t total = 0;
    for (size_t c : counts)
        total += c;
    // The per-row counts PackRleRow returned must add up to the bytes that reached the file.
    EXPECT_EQ(total, expected.size());
}
