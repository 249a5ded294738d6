// The batch run over a folder of images with their depth maps, and the count of its images.
#include <filesystem>
#include <fstream>
#include <map>

#include "GenerationFixture.h"
#include "common/Paths.h"
#include "preview/PreviewPane.h"

namespace fs = std::filesystem;

namespace {

class BatchRun : public GenerationTest
{
protected:
    void SetUp() override
    {
        GenerationTest::SetUp();
        fs::create_directory(dir.Path() / "images");
        fs::create_directory(dir.Path() / "depth");
        fs::create_directory(dir.Path() / "out");
        g_strBatchImageFolder = dir.File("images") + "/";
        g_strBatchDepthFolder = dir.File("depth") + "/";
        dlg.m_bBatchImages = TRUE;
        FreeImage_Unload(g_pDepthMap); // a batch needs no loaded depth map
        g_pDepthMap = nullptr;

        // Each image has its own width, so a result tells which image it was made from.
        AddImage("a.jpg", 40);
        AddImage("b.JPEG", 30);
        AddImage("c.png", 20);
        SaveImage(TestDepth(40, kHeight), dir.File("depth/a.png"));
        SaveImage(TestDepth(40, kHeight), dir.File("depth/a.tif")); // tried before .png
        SaveImage(TestDepth(30, kHeight), dir.File("depth/b.bmp"));
        SaveImage(TestDepth(20, kHeight), dir.File("depth/c.jpg"));
        // not images of the batch: they take no number
        for (const char* other : {"d.gif", "e.psd", "noextension"})
            std::ofstream(dir.File("images/") + other) << "not an image";
        fs::create_directory(dir.Path() / "images" / "folder.jpg");
    }
    void AddImage(const std::string& name, int width)
    {
        SaveImage(TestPhoto(width, kHeight), dir.File("images/" + name));
        widths[name] = width;
    }
    // The accepted files in the order the file system lists them.
    std::vector<std::string> ListingOrder() const
    {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(dir.Path() / "images"))
            if (!entry.is_directory() && widths.count(entry.path().filename().string()))
                names.push_back(entry.path().filename().string());
        return names;
    }

    std::map<std::string, int> widths;
};

TEST_F(BatchRun, CountsOnlyImageFilesOfTheFolder)
{
    EXPECT_EQ(dlg.CountBatchImages(), 3);
    std::ofstream(dir.File("images/upper.TIFF")) << "counted by its name alone";
    EXPECT_EQ(dlg.CountBatchImages(), 4);
    g_strBatchImageFolder = dir.File("missing") + "/";
    EXPECT_EQ(dlg.CountBatchImages(), 0);
    g_strBatchImageFolder = dir.File("depth") + "/";
    EXPECT_EQ(dlg.CountBatchImages(), 4);
}

TEST_F(BatchRun, SingleOutputForEveryImageNumberedInListingOrder)
{
    dlg.m_bPreviewImages = TRUE; // a batch still opens no preview
    std::map<std::string, std::string> depthUsed;
    QObject::connect(&statusLine, &QLineEdit::textChanged, [&](const QString& text) {
        if (text == "ViewMaster")
            depthUsed[GetFileName(g_strImagePath)] = g_strDepthPath;
    });
    script.fileDialogAnswers.push_back(dir.File("out/set.png"));
    dlg.Generate(OUTPUT_VIEWMASTER);

    const std::vector<std::string> order = ListingOrder();
    ASSERT_EQ(order.size(), 3u);
    std::vector<std::string> expectedTexts;
    for (size_t i = 0; i < order.size(); ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "out/set%04zu.tif", i + 1);
        const ImageFacts facts = ReadFacts(dir.File(name));
        EXPECT_TRUE(facts.tiff) << name;
        EXPECT_EQ(facts.width, 2 * widths[order[i]]) << name;
        EXPECT_EQ(facts.height, kHeight);
        expectedTexts.push_back(order[i] + " " + std::to_string(i + 1) + "/3");
        expectedTexts.push_back("ViewMaster");
    }
    expectedTexts.push_back("Done");
    EXPECT_EQ(statusTexts, expectedTexts);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.Path() / "out"), {}), 3);

    EXPECT_EQ(depthUsed["a.jpg"], g_strBatchDepthFolder + "a.tif");
    EXPECT_EQ(depthUsed["b.JPEG"], g_strBatchDepthFolder + "b.bmp");
    EXPECT_EQ(depthUsed["c.png"], g_strBatchDepthFolder + "c.jpg");
    // The paths describe the last file processed.
    EXPECT_EQ(g_strBatchFileName, order.back());
    EXPECT_EQ(g_strImagePath, g_strBatchImageFolder + order.back());
    EXPECT_EQ(previewsClosed, 0);
    EXPECT_TRUE(script.messages.empty()) << script.messages[0].text;
    EXPECT_FALSE(dlg.m_bBusy);
    // Thumbnails on: both panes hold the last file's images.
    ASSERT_NE(g_paneImage.GetBitmap(), nullptr);
    EXPECT_EQ(static_cast<int>(FreeImage_GetWidth(g_paneImage.GetBitmap())), widths[order.back()]);
    EXPECT_NE(g_paneDepth.GetBitmap(), nullptr);
    g_paneImage.Clear();
    g_paneDepth.Clear();
}

TEST_F(BatchRun, ViewSequencesOneViewAtATimeAndByTheLayeredGenerator)
{
    dlg.m_bPreviewImages = TRUE; // but no viewer in a batch
    dlg.m_bImageThumbnail = FALSE;
    dlg.m_bDepthThumbnail = FALSE;
    SaveImage(TestPhoto(10, 10), dir.File("stale.bmp"));
    g_paneImage.LoadFile(dir.File("stale.bmp"));
    g_paneDepth.LoadFile(dir.File("stale.bmp"));
    dlg.m_nViews = 3;
    script.fileDialogAnswers.push_back(dir.File("out/seq.tif"));
    dlg.Generate(OUTPUT_VIEWS);

    const std::vector<std::string> order = ListingOrder();
    std::vector<std::string> expectedTexts;
    for (int i = 1; i <= 3; ++i) {
        expectedTexts.push_back(order[static_cast<size_t>(i - 1)] + " " + std::to_string(i) + "/3");
        for (int v = 1; v <= 3; ++v) {
            char name[32];
            std::snprintf(name, sizeof name, "out/seq%04d-%02d.tif", i, v);
            const ImageFacts facts = ReadFacts(dir.File(name));
            EXPECT_TRUE(facts.tiff) << name;
            EXPECT_EQ(facts.width, widths[order[static_cast<size_t>(i - 1)]]) << name;
            expectedTexts.push_back("Creating viewpoint #" + std::to_string(v));
        }
    }
    expectedTexts.push_back("Done");
    EXPECT_EQ(statusTexts, expectedTexts);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.Path() / "out"), {}), 9);
    EXPECT_TRUE(script.processStarts.empty());
    // Thumbnails off: both panes cleared.
    EXPECT_EQ(g_paneImage.GetBitmap(), nullptr);
    EXPECT_EQ(g_paneDepth.GetBitmap(), nullptr);

    // The layered generator numbers the views itself after the "-" prefix.
    dlg.m_nViews = 2;
    dlg.m_nSaveFormat = SAVE_PNG;
    dlg.m_nGapFillMethod = GAPFILL_MIRROR_PIXELS;
    script.fileDialogAnswers.push_back(dir.File("out/lay"));
    dlg.Generate(OUTPUT_VIEWS);
    for (const char* name : {"out/lay0001-001.png", "out/lay0002-002.png", "out/lay0003-001.png"})
        EXPECT_TRUE(ReadFacts(dir.File(name)).tiff) << name;
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.Path() / "out"), {}), 15);
    EXPECT_TRUE(script.processStarts.empty());
    EXPECT_TRUE(script.messages.empty()) << script.messages[0].text;
}

TEST_F(BatchRun, FirstInputThatCannotBeLoadedIsReportedOnceAndEndsTheRun)
{
    // The second file of the listing has no depth map: the first is made, the third is not
    // started, and neither thumbnail pane adds a message of its own.
    const std::vector<std::string> order = ListingOrder();
    ASSERT_EQ(order.size(), 3u);
    const std::string second = GetFileBaseName(order[1]);
    for (const char* extension : {".png", ".tif", ".bmp", ".jpg"})
        fs::remove(dir.File("depth/" + second + extension));
    dlg.m_bImageThumbnail = dlg.m_bDepthThumbnail = TRUE;
    script.fileDialogAnswers.push_back(dir.File("out/x.tif"));
    dlg.Generate(OUTPUT_CHROMADEPTH);

    EXPECT_EQ(MessageTexts(), std::vector<std::string>{"Couldn't load DepthMap bitmap!"});
    EXPECT_TRUE(fs::exists(dir.File("out/x0001.tif")));
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.Path() / "out"), {}), 1);
    EXPECT_EQ(g_strBatchFileName, order[1]);
    EXPECT_NE(statusTexts.back(), "Done");
    EXPECT_FALSE(dlg.m_bBusy);
    g_paneImage.Clear();
    g_paneDepth.Clear();
}

// Results saved into the image folder: none is written over an image of the batch (set0002.tif
// is one), and none is taken for an image of the batch itself.
TEST_F(BatchRun, ResultsInTheImageFolderReplaceNoImageAndAreNotProcessed)
{
    AddImage("set0002.tif", 25);
    SaveImage(TestDepth(25, kHeight), dir.File("depth/set0002.png"));
    const std::string imageBytes = FileContent(dir.File("images/set0002.tif"));
    script.fileDialogAnswers.push_back(dir.File("images/set.tif"));
    dlg.Generate(OUTPUT_CHROMADEPTH);

    EXPECT_EQ(FileContent(dir.File("images/set0002.tif")), imageBytes);
    const std::vector<std::string> order = ListingOrder();
    ASSERT_EQ(order.size(), 4u);
    for (size_t i = 0; i < order.size(); ++i) {
        char name[32];
        std::snprintf(name, sizeof name, i == 1 ? "images/2set%04zu.tif" : "images/set%04zu.tif", i + 1);
        EXPECT_EQ(ReadFacts(dir.File(name)).width, widths[order[i]]) << name;
    }
    // Every status text names one of the four images, numbered up to 4.
    int counted = 0;
    for (const std::string& text : statusTexts)
        if (text.find("/4") != std::string::npos)
            ++counted;
    EXPECT_EQ(counted, 4);
    EXPECT_EQ(statusTexts.back(), "Done");
    EXPECT_TRUE(script.messages.empty()) << script.messages[0].text;
    g_paneImage.Clear();
    g_paneDepth.Clear();
}

// A disk that fills up ends the batch at the first result that cannot be written, with one
// message; the results of an earlier run keep their bytes.
TEST_F(BatchRun, FullDiskEndsTheRunAtTheFirstFailure)
{
    for (const char* name : {"out/set0001.tif", "out/set0002.tif", "out/set0003.tif"})
        std::ofstream(dir.File(name)) << "previous";
    script.fileDialogAnswers.push_back(dir.File("out/set.tif"));
    {
        CFileSizeLimit limit(100);
        ASSERT_TRUE(limit.Active());
        dlg.Generate(OUTPUT_ANAGLYPH);
    }
    const std::string failure = "Couldn't write the file " + dir.File("out/set0001.tif") + "!";
    EXPECT_EQ(MessageTexts(),
              (std::vector<std::string>{"The file " + dir.File("out/set0001.tif") + " already exists. Replace it?",
                                        failure}));
    for (const char* name : {"out/set0001.tif", "out/set0002.tif", "out/set0003.tif"})
        EXPECT_EQ(FileContent(dir.File(name)), "previous") << name;
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.Path() / "out"), {}), 3);
    EXPECT_EQ(statusTexts.back(), failure);
    EXPECT_FALSE(dlg.m_bBusy);
    g_paneImage.Clear();
    g_paneDepth.Clear();
}

TEST_F(BatchRun, DepthMapThatExistsButCannotBeUsedIsNamedByItsReason)
{
    // a.jpg is damaged and the others are gone: the builder names a.jpg's damage instead of
    // a missing a.tiff.
    fs::remove(dir.File("depth/a.png"));
    fs::remove(dir.File("depth/a.tif"));
    const std::string jpg = dir.File("depth/a.jpg");
    SaveImage(TestDepth(40, kHeight), jpg);
    CutJpegScan(jpg);
    for (const std::string& name : ListingOrder())
        if (name != "a.jpg")
            fs::remove(dir.File("images/" + name));
    script.fileDialogAnswers.push_back(dir.File("out/x.tif"));
    dlg.Generate(OUTPUT_ANAGLYPH);
    EXPECT_EQ(MessageTexts(), std::vector<std::string>{"The file " + jpg + " is damaged!"});
    EXPECT_EQ(g_strDepthPath, jpg);
}

TEST_F(BatchRun, FolderWithoutImagesMakesNothing)
{
    for (const char* folder : {"out", "missing"}) {
        statusTexts.clear();
        g_strBatchImageFolder = dir.File(folder) + "/";
        script.fileDialogAnswers.push_back(dir.File("out/none.tif"));
        dlg.Generate(OUTPUT_ANAGLYPH);
        EXPECT_EQ(statusTexts, std::vector<std::string>{"Done"});
        EXPECT_EQ(std::distance(fs::directory_iterator(dir.Path() / "out"), {}), 0);
        EXPECT_FALSE(dlg.m_bBusy);
    }
}

} // namespace
