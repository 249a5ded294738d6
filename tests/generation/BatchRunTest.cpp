// The batch run over a folder of images with their depth maps, and the count of its images.
#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <map>

#include "GenerationFixture.h"
#include "common/Paths.h"
#include "ui/Preview.h"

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
    // The accepted files in the order they are numbered: by name, without regard to case.
    std::vector<std::string> NameOrder() const
    {
        std::vector<std::string> names;
        for (const auto& [name, width] : widths)
            names.push_back(name);
        std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
            std::string la = a, lb = b;
            for (std::string* text : {&la, &lb})
                for (char& c : *text)
                    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            return la != lb ? la < lb : a < b;
        });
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

TEST_F(BatchRun, SingleOutputForEveryImageNumberedInNameOrder)
{
    dlg.m_bPreviewImages = TRUE; // a batch still opens no preview
    std::map<std::string, std::string> depthUsed;
    QObject::connect(&statusLine, &QLineEdit::textChanged, [&](const QString& text) {
        if (text == "ViewMaster")
            depthUsed[GetFileName(g_strImagePath)] = g_strDepthPath;
    });
    script.fileDialogAnswers.push_back(dir.File("out/set.png"));
    dlg.Generate(OUTPUT_VIEWMASTER);

    const std::vector<std::string> order = NameOrder();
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

    const std::vector<std::string> order = NameOrder();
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

// The folder's own order is arbitrary; the numbers follow the names as a file manager sorts them:
// letters without regard to case, names that differ only in case by their bytes.
TEST_F(BatchRun, NumbersFollowTheNamesWithoutRegardToCase)
{
    AddImage("B2.png", 25);
    AddImage("C.png", 35);
    SaveImage(TestDepth(25, kHeight), dir.File("depth/B2.png"));
    SaveImage(TestDepth(35, kHeight), dir.File("depth/C.bmp"));
    script.fileDialogAnswers.push_back(dir.File("out/set.tif"));
    dlg.Generate(OUTPUT_CHROMADEPTH);

    const std::vector<std::string> expected{"a.jpg", "b.JPEG", "B2.png", "C.png", "c.png"};
    ASSERT_EQ(NameOrder(), expected);
    std::vector<std::string> numbered;
    for (const std::string& text : statusTexts)
        if (text.find("/5") != std::string::npos)
            numbered.push_back(text);
    EXPECT_EQ(numbered, (std::vector<std::string>{"a.jpg 1/5", "b.JPEG 2/5", "B2.png 3/5", "C.png 4/5", "c.png 5/5"}));
    for (size_t i = 0; i < expected.size(); ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "out/set%04zu.tif", i + 1);
        EXPECT_EQ(ReadFacts(dir.File(name)).width, widths[expected[i]]) << name;
    }
    EXPECT_EQ(statusTexts.back(), "Done");
    EXPECT_TRUE(script.messages.empty()) << script.messages[0].text;
    g_paneImage.Clear();
    g_paneDepth.Clear();
}

TEST_F(BatchRun, PhotoWithoutADepthMapIsNamedAndTheRunGoesOn)
{
    // b.JPEG has no depth map of any extension: it is named, its number stays unused, and the
    // photos before and after it are made.
    fs::remove(dir.File("depth/b.bmp"));
    dlg.m_bImageThumbnail = dlg.m_bDepthThumbnail = TRUE;
    FIBITMAP* depthPaneForB = reinterpret_cast<FIBITMAP*>(1);
    QObject::connect(&statusLine, &QLineEdit::textChanged, [&](const QString& text) {
        if (text == "c.png 3/3")
            depthPaneForB = g_paneDepth.GetBitmap(); // still as b.JPEG left it
    });
    script.fileDialogAnswers.push_back(dir.File("out/x.tif"));
    dlg.Generate(OUTPUT_CHROMADEPTH);

    EXPECT_EQ(MessageTexts(), std::vector<std::string>{"No depth map was found for b.JPEG!"});
    EXPECT_EQ(ReadFacts(dir.File("out/x0001.tif")).width, 40);
    EXPECT_EQ(ReadFacts(dir.File("out/x0003.tif")).width, 20);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.Path() / "out"), {}), 2);
    // a's depth map is not shown for b.
    EXPECT_EQ(depthPaneForB, nullptr);
    EXPECT_EQ(statusTexts,
              (std::vector<std::string>{"a.jpg 1/3", "ChromaDepth", "b.JPEG 2/3", "c.png 3/3", "ChromaDepth", "Done"}));
    EXPECT_FALSE(dlg.m_bBusy);

    // Russian names the photo too.
    CLanguageScope russian(1);
    script.messages.clear();
    script.fileDialogAnswers.push_back(dir.File("out/y.tif"));
    dlg.Generate(OUTPUT_CHROMADEPTH);
    EXPECT_EQ(MessageTexts(), std::vector<std::string>{"Не найдена карта глубины для b.JPEG!"});
    EXPECT_TRUE(fs::exists(dir.File("out/y0003.tif")));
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
    const std::vector<std::string> order = NameOrder();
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

TEST_F(BatchRun, DepthMapThatExistsButCannotBeUsedIsNamedByItsReasonAndEndsTheRun)
{
    // a's only depth map is a damaged JPEG: the builder names its damage instead of a missing
    // a.tiff, and the run ends at that input (one failure, one message): b and c are not made.
    fs::remove(dir.File("depth/a.png"));
    fs::remove(dir.File("depth/a.tif"));
    const std::string jpg = dir.File("depth/a.jpg");
    SaveImage(TestDepth(40, kHeight), jpg);
    CutJpegScan(jpg);
    script.fileDialogAnswers.push_back(dir.File("out/x.tif"));
    dlg.Generate(OUTPUT_ANAGLYPH);
    EXPECT_EQ(MessageTexts(), std::vector<std::string>{"The file " + jpg + " is damaged!"});
    // The pair the run stopped at does not become current: nothing was made, the pair of before
    // stays.
    EXPECT_EQ(g_strImagePath, image);
    EXPECT_EQ(g_strDepthPath, depth);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.Path() / "out"), {}), 0);
    EXPECT_NE(statusTexts.back(), "Done");
    EXPECT_FALSE(dlg.m_bBusy);
    g_paneImage.Clear();
    g_paneDepth.Clear();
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
