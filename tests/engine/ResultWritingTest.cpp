// View files written in the background: the same bytes as in the foreground, recorded in the
// order they were handed over, one message for the first that cannot be written.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <stdexcept>

#include "TestUtil.h"
#include "common/PixelAccess.h"
#include "common/Progress.h"
#include "common/Texts.h"
#include "common/Vocabulary.h"
#include "engine/ResultFiles.h"
#include "platform/TestSeam.h"

namespace {

std::string Bytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

BitmapPtr Picture(int w, int h, int bpp, int seed)
{
    return MakeBitmap(w, h, bpp, [seed](int x, int y, int k) { return (x * 7 + y * 13 + k * 29 + seed) % 251; });
}

struct ResultWriting : ::testing::Test
{
    CProcessStateSnapshot state;
    CResultFiles results;
    CProgressReport report;
    CTempDir dir;
    CModalScript script;
    ScopedModalScript use{script};

    void SetUp() override { g_nLanguage = UI_ENGLISH; }
};

} // namespace

TEST_F(ResultWriting, SameFilesAsTheForegroundInTheOrderGiven)
{
    // The first file is the largest, so later writes end before it; 8-bit and CMYK files take
    // their palette and separation as in the foreground.
    const struct
    {
        int w, h, bpp, colourType;
    } files[] = {
        {900, 700, 24, FIC_RGB}, {31, 17, 8, FIC_MINISBLACK}, {40, 30, 32, FIC_CMYK},
        {5, 3, 24, FIC_RGB},     {64, 48, 32, FIC_RGBALPHA},  {7, 9, 24, FIC_RGB},
    };
    std::vector<std::string> names;
    {
        CResultWriting writing(results, report);
        int i = 0;
        for (const auto& f : files) {
            names.push_back(dir.File("view" + std::to_string(i) + ".tif"));
            EXPECT_TRUE(results.Save(Picture(f.w, f.h, f.bpp, i).release(), names.back(), f.bpp, f.colourType, report));
            ASSERT_TRUE(SaveResultImage(Picture(f.w, f.h, f.bpp, i).release(), dir.File("fg" + std::to_string(i)),
                                        f.bpp, f.colourType));
            ++i;
        }
        EXPECT_TRUE(writing.Finish());
        EXPECT_EQ(results.written, names);
    }
    EXPECT_TRUE(results.failed.empty());
    EXPECT_TRUE(script.messages.empty());
    for (size_t i = 0; i < names.size(); ++i)
        EXPECT_EQ(Bytes(names[i]), Bytes(dir.File("fg" + std::to_string(i)))) << i;

    // Without a writing scope the files are written in the foreground again.
    EXPECT_TRUE(results.Save(Picture(4, 4, 24, 0).release(), dir.File("after.tif"), 24, FIC_RGB, report));
    EXPECT_EQ(results.written.back(), dir.File("after.tif"));
}

TEST_F(ResultWriting, FirstFailureIsReportedOnceAndEndsTheSequence)
{
    const std::string missing = dir.File("no such folder/view2.tif");
    const std::string alsoMissing = dir.File("no such folder/view3.tif");
    CResultWriting writing(results, report);
    EXPECT_TRUE(results.Save(Picture(8, 8, 24, 1).release(), dir.File("view1.tif"), 24, FIC_RGB, report));
    results.Save(Picture(8, 8, 24, 2).release(), missing, 24, FIC_RGB, report);
    results.Save(Picture(8, 8, 24, 3).release(), alsoMissing, 24, FIC_RGB, report);
    EXPECT_FALSE(writing.Finish());
    EXPECT_EQ(results.written, std::vector<std::string>{dir.File("view1.tif")});
    EXPECT_EQ(results.failed, (std::vector<std::string>{missing, alsoMissing}));
    ASSERT_EQ(script.messages.size(), 1U);
    EXPECT_EQ(script.messages[0].text, "Couldn't write the file " + missing + "!");
    // Once the failure is recorded, the next file is told the sequence has ended.
    EXPECT_FALSE(results.Save(Picture(8, 8, 24, 4).release(), dir.File("view4.tif"), 24, FIC_RGB, report));
    writing.Finish();
    EXPECT_EQ(script.messages.size(), 1U);
}

namespace {

// A report whose message cannot be shown.
class CFailingReport : public CProgressReport
{
public:
    void Message(int, const std::string&) override { throw std::runtime_error("the message could not be shown"); }
};

} // namespace

// No exception leaves the writing's destructor, which waits for the writes and records them: one
// thrown there while the stack unwinds from another would end the process. Here a background write
// fails and telling it throws, while the command's own exception is on its way out.
TEST_F(ResultWriting, NoExceptionLeavesTheDestructorWhileAnotherIsThrown)
{
    const std::string missing = dir.File("no such folder/view.tif");
    std::string caught;
    try {
        CFailingReport failing;
        CResultWriting writing(results, failing);
        results.Save(Picture(8, 8, 24, 1).release(), dir.File("written.tif"), 24, FIC_RGB, failing);
        results.Save(Picture(8, 8, 24, 2).release(), missing, 24, FIC_RGB, failing);
        throw std::runtime_error("the command failed");
    } catch (const std::runtime_error& error) {
        caught = error.what();
    }
    EXPECT_EQ(caught, "the command failed");
    EXPECT_EQ(results.written, std::vector<std::string>{dir.File("written.tif")});
    EXPECT_EQ(results.failed, std::vector<std::string>{missing});
}
