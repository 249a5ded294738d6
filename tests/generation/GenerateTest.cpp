// The generation driver end to end: from the command to the files, texts and previews.
#include <QTimer>

#include <algorithm>
#include <climits>
#include <filesystem>

#include "GenerationFixture.h"
#include "engine/ViewerLauncher.h"
#include "platform/SafeFile.h"
#include "standin/NoPixelsReader.h"

namespace {

using Generation = GenerationTest;

TEST_F(Generation, EverySingleOutputModeWritesItsTiffUnderTheSaveFormatsName)
{
    struct Case
    {
        int mode;
        int gapFill;
        const char* typed;
        const char* written;
        int width;
        const char* status;
    };
    const Case cases[] = {
        {OUTPUT_ANAGLYPH, GAPFILL_COPY_PIXELS, "anaglyph.png", "anaglyph.tif", kWidth, "Anaglyph image"},
        {OUTPUT_VIEWMASTER, GAPFILL_COPY_PIXELS, "vm", "vm.tif", 2 * kWidth, "ViewMaster"},
        {OUTPUT_CROSS_EYED, GAPFILL_COPY_PIXELS, "cross.tif", "cross.tif", 2 * kWidth, "Cross eyed"},
        {OUTPUT_CHROMADEPTH, GAPFILL_COPY_PIXELS, "chroma.bmp", "chroma.tif", kWidth, "ChromaDepth"},
        // The layered generator makes the view when another filler is chosen.
        {OUTPUT_ANAGLYPH, GAPFILL_MIRROR_PIXELS, "layered.png", "layered.tif", kWidth, "Anaglyph image"},
        {OUTPUT_CROSS_EYED, GAPFILL_BLURRING, "layeredcross", "layeredcross.tif", 2 * kWidth, "Cross eyed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        statusTexts.clear();
        script.fileDialogs.clear();
        dlg.m_nGapFillMethod = c.gapFill;
        script.fileDialogAnswers.push_back(dir.File(c.typed));
        dlg.Generate(c.mode);

        const ImageFacts facts = ReadFacts(dir.File(c.written));
        EXPECT_TRUE(facts.tiff);
        EXPECT_EQ(facts.width, c.width);
        EXPECT_EQ(facts.height, kHeight);
        if (std::string(c.typed) != c.written) {
            EXPECT_FALSE(std::filesystem::exists(dir.File(c.typed)));
        }
        // The driver's text first and "Done" last; the builders may announce their own steps
        // between them (the anaglyph composer repeats its text, the layered generator its bands).
        ASSERT_GE(statusTexts.size(), 2u);
        EXPECT_EQ(statusTexts.front(), c.status);
        EXPECT_EQ(statusTexts.back(), "Done");
        if (c.gapFill == GAPFILL_COPY_PIXELS && c.mode != OUTPUT_ANAGLYPH) {
            EXPECT_EQ(statusTexts.size(), 2u);
        }
        EXPECT_FALSE(dlg.m_bBusy);
        EXPECT_TRUE(script.messages.empty()) << script.messages[0].text;

        ASSERT_EQ(script.fileDialogs.size(), 1u);
        EXPECT_TRUE(script.fileDialogs[0].save);
        EXPECT_EQ(script.fileDialogs[0].title, "Save image");
        EXPECT_EQ(script.fileDialogs[0].filter, std::string("Image files (*.tif;*.psd)\0*.tif;*.psd\0", 38));
        EXPECT_EQ(script.fileDialogs[0].initialPath, "");
    }
    EXPECT_EQ(previewsClosed, 0);
    EXPECT_TRUE(script.processStarts.empty());
}

TEST_F(Generation, PillowReadsTheResultAsTiffOfTheRightSize)
{
    script.fileDialogAnswers.push_back(dir.File("pair.png"));
    dlg.Generate(OUTPUT_VIEWMASTER);
    int exitCode = -1;
    const std::string out = RunCommand(SystemPython() + " -c \"from PIL import Image; im = Image.open('" +
                                           dir.File("pair.tif") + "'); print(im.format, im.size[0], im.size[1])\"",
                                       exitCode);
    EXPECT_EQ(exitCode, 0);
    EXPECT_EQ(out, "TIFF 80 20\n");
}

TEST_F(Generation, OutputNamesFollowTheSaveFormatAndNeverOverwriteTheInputs)
{
    struct Case
    {
        int saveFormat;
        const char* typed;
        const char* written;
    };
    const Case cases[] = {
        {SAVE_BMP, "r.tif", "r.bmp"},
        {SAVE_PNG, "s", "s.png"},
        {SAVE_TIFF, "t.png", "t.tif"},
        // the source image, chosen in other case: "2" in front of the base name
        {SAVE_TIFF, "PHOTO.png", "2PHOTO.tif"},
        // the depth map, reached through the save format's extension
        {SAVE_PNG, "depth.tif", "2depth.png"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        dlg.m_nSaveFormat = c.saveFormat;
        script.fileDialogAnswers.push_back(dir.File(c.typed));
        dlg.Generate(OUTPUT_CHROMADEPTH);
        const ImageFacts facts = ReadFacts(dir.File(c.written));
        EXPECT_TRUE(facts.tiff);
        EXPECT_EQ(facts.width, kWidth);
    }
    // The inputs are untouched.
    EXPECT_EQ(FreeImage_GetFileType(image.c_str(), 0), FIF_TIFF);
    EXPECT_EQ(FreeImage_GetFileType(depth.c_str(), 0), FIF_PNG);
}

TEST_F(Generation, ViewSequenceIsNumberedAnnouncedAndShownInTheViewer)
{
    dlg.m_nViews = 3;
    dlg.m_bPreviewImages = TRUE;
    script.fileDialogAnswers.push_back(dir.File("scene.xyz"));
    dlg.OnBnClickedLenticularViews();

    // The stand-in viewer: the language, then the count and each file as an argument of its own.
    std::vector<std::string> list{"--language=en", "--views", "3"};
    for (const char* name : {"scene001.tif", "scene002.tif", "scene003.tif"}) {
        const ImageFacts facts = ReadFacts(dir.File(name));
        EXPECT_TRUE(facts.tiff) << name;
        EXPECT_EQ(facts.width, kWidth);
        EXPECT_EQ(facts.height, kHeight);
        list.push_back(dir.File(name));
    }
    EXPECT_EQ(statusTexts, (std::vector<std::string>{"Creating viewpoint #1", "Creating viewpoint #2",
                                                     "Creating viewpoint #3", "Done"}));
    ASSERT_EQ(script.processStarts.size(), 1u);
    EXPECT_EQ(script.processStarts[0].program, CViewerLauncher::GetViewerPath());
    EXPECT_EQ(script.processStarts[0].arguments, list);
    EXPECT_EQ(previewsClosed, 0); // a sequence never opens the preview dialog
}

TEST_F(Generation, SequenceWithoutPreviewStartsNoViewer)
{
    dlg.m_nViews = 2;
    script.fileDialogAnswers.push_back(dir.File("quiet"));
    dlg.Generate(OUTPUT_VIEWS);
    EXPECT_TRUE(ReadFacts(dir.File("quiet002.tif")).tiff);
    EXPECT_TRUE(script.processStarts.empty());
}

// Numbers no control can hold (from a pasted text, the settings file or a project) stop every
// command before the save dialog: one message, no file, no viewer, the status line untouched.
TEST_F(Generation, NumbersTheControlsCannotHoldAreRefusedBeforeTheSaveDialog)
{
    struct Case
    {
        const char* parallax;
        int window;
        int views;
        const char* message;
    };
    const Case cases[] = {
        {"1e8", 100, 2, "Enter parallax!"},
        {"nan", 100, 2, "Enter parallax!"},
        {"inf", 100, 2, "Enter parallax!"},
        {"-99999999999", 100, 2, "Enter parallax!"},
        {"10", -20, 2, "Enter the stereo window position from 0 to 100!"},
        {"10", INT_MIN, 2, "Enter the stereo window position from 0 to 100!"},
        {"10", 100, 0, "Enter the number of views from 1 to 999!"},
        {"10", 100, -5, "Enter the number of views from 1 to 999!"},
        {"10", 100, 10000000, "Enter the number of views from 1 to 999!"},
        {"10", 100, INT_MAX, "Enter the number of views from 1 to 999!"},
    };
    dlg.m_bPreviewImages = TRUE;
    for (const Case& c : cases)
        for (const int gapFill : {GAPFILL_COPY_PIXELS, GAPFILL_MIRROR_PIXELS})
            for (const int mode : {OUTPUT_VIEWS, OUTPUT_CROSS_EYED, OUTPUT_ANAGLYPH}) {
                SCOPED_TRACE(std::string(c.parallax) + " " + std::to_string(c.window) + " " + std::to_string(c.views) +
                             " mode " + std::to_string(mode) + " fill " + std::to_string(gapFill));
                script.messages.clear();
                dlg.m_editParallax.SetWindowText(c.parallax);
                dlg.m_nStereoWindowPercent = c.window;
                dlg.m_nViews = c.views;
                dlg.m_nGapFillMethod = gapFill;
                dlg.Generate(mode);
                EXPECT_EQ(MessageTexts(), std::vector<std::string>{c.message});
            }
    EXPECT_TRUE(script.fileDialogs.empty());
    EXPECT_TRUE(statusTexts.empty());
    EXPECT_TRUE(script.processStarts.empty());
    EXPECT_FALSE(dlg.m_bBusy);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()), {}), 2);
}

// The layered generator holds all views of a sequence at once: a count whose views do not fit
// in the machine's memory is refused before the save dialog. The one-view builder makes one
// view at a time, so the same count goes on to the save dialog there.
TEST_F(Generation, LayeredViewsThatCannotBeInMemoryTogetherAreRefusedBeforeTheSaveDialog)
{
    // As opened: a 60000 x 60000 photo, 999 views of 14 GB each.
    dlg.m_nImageWidth = dlg.m_nDepthWidth = 60000;
    dlg.m_nImageHeight = dlg.m_nDepthHeight = 60000;
    dlg.m_nImageBpp = 24;
    dlg.m_nViews = 999;
    dlg.m_nGapFillMethod = GAPFILL_BLURRING;
    dlg.Generate(OUTPUT_VIEWS);
    EXPECT_EQ(MessageTexts(), std::vector<std::string>{"Not enough memory for 999 views of this size!"});
    EXPECT_TRUE(script.fileDialogs.empty());

    dlg.m_nGapFillMethod = GAPFILL_COPY_PIXELS;
    script.fileDialogAnswers.push_back(std::nullopt);
    dlg.Generate(OUTPUT_VIEWS);
    EXPECT_EQ(script.fileDialogs.size(), 1u);
    EXPECT_EQ(script.messages.size(), 1u);
}

TEST_F(Generation, LayeredSequenceIsLeftToTheLayeredGenerator)
{
    dlg.m_nViews = 2;
    dlg.m_nGapFillMethod = GAPFILL_MIRROR_PIXELS;
    dlg.m_bPreviewImages = TRUE;
    script.fileDialogAnswers.push_back(dir.File("band.png"));
    dlg.Generate(OUTPUT_VIEWS);
    EXPECT_TRUE(ReadFacts(dir.File("band001.tif")).tiff);
    EXPECT_TRUE(ReadFacts(dir.File("band002.tif")).tiff);
    // Only the generator's own viewer start: the driver adds none.
    EXPECT_EQ(script.processStarts.size(), 1u);
    EXPECT_FALSE(std::filesystem::exists(dir.File("band003.tif")));
    EXPECT_EQ(statusTexts.back(), "Done");
}

TEST_F(Generation, ButtonsStartTheirModes)
{
    struct Case
    {
        void (CVoxtrelDlg::*handler)();
        const char* status;
        const char* written;
        int width;
    };
    const Case cases[] = {
        {&CVoxtrelDlg::OnBnClickedViewMaster, "ViewMaster", "a.tif", 2 * kWidth},
        {&CVoxtrelDlg::OnBnClickedCrossEyed, "Cross eyed", "b.tif", 2 * kWidth},
        {&CVoxtrelDlg::OnBnClickedLenticularViews, "Creating viewpoint #1", "c001.tif", kWidth},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        statusTexts.clear();
        script.fileDialogAnswers.push_back(dir.File(std::string(1, c.written[0])));
        (dlg.*c.handler)();
        EXPECT_EQ(statusTexts.front(), c.status);
        EXPECT_EQ(ReadFacts(dir.File(c.written)).width, c.width);
    }
}

TEST_F(Generation, BusyRunOnlyBeeps)
{
    dlg.m_bBusy = TRUE;
    dlg.Generate(OUTPUT_ANAGLYPH);
    EXPECT_EQ(script.beeps, 1);
    EXPECT_TRUE(script.fileDialogs.empty());
    EXPECT_TRUE(statusTexts.empty());
    EXPECT_TRUE(dlg.m_bBusy);
}

TEST_F(Generation, SecondClickDuringARunBeepsAndTheRunGoesOn)
{
    int clicks = 0;
    QTimer clicker;
    QObject::connect(&clicker, &QTimer::timeout, [&] {
        if (dlg.m_bBusy && clicks == 0) {
            ++clicks;
            dlg.OnBnClickedViewMaster();
        }
    });
    clicker.start(0);
    script.fileDialogAnswers.push_back(dir.File("first"));
    script.fileDialogAnswers.push_back(dir.File("second")); // must not be asked for
    dlg.OnBnClickedViewMaster();
    clicker.stop();

    EXPECT_EQ(clicks, 1);
    EXPECT_EQ(script.beeps, 1);
    EXPECT_EQ(script.fileDialogs.size(), 1u);
    EXPECT_EQ(ReadFacts(dir.File("first.tif")).width, 2 * kWidth);
    EXPECT_FALSE(std::filesystem::exists(dir.File("second.tif")));
    EXPECT_EQ(statusTexts, (std::vector<std::string>{"ViewMaster", "Done"}));
    EXPECT_FALSE(dlg.m_bBusy);
}

TEST_F(Generation, CancelledOrRefusedRunChangesNothing)
{
    // cancelled, then an empty path
    script.fileDialogAnswers.push_back(std::nullopt);
    dlg.Generate(OUTPUT_ANAGLYPH);
    script.fileDialogAnswers.push_back(std::string());
    dlg.Generate(OUTPUT_VIEWS);
    EXPECT_EQ(script.fileDialogs.size(), 2u);
    EXPECT_TRUE(statusTexts.empty());
    EXPECT_EQ(dlg.m_stStatus.GetWindowText(), "before");
    EXPECT_FALSE(dlg.m_bBusy);
    EXPECT_EQ(script.beeps, 0);
    EXPECT_TRUE(script.messages.empty());

    // stopped by the input checks: no depth map, so no save dialog either
    FreeImage_Unload(g_pDepthMap);
    g_pDepthMap = nullptr;
    dlg.Generate(OUTPUT_ANAGLYPH);
    EXPECT_EQ(script.fileDialogs.size(), 2u);
    EXPECT_EQ(MessageTexts(), std::vector<std::string>{"No image!"});
    EXPECT_TRUE(statusTexts.empty());

    const auto files = std::distance(std::filesystem::directory_iterator(dir.Path()), {});
    EXPECT_EQ(files, 2); // the photograph and the depth map only
}

TEST_F(Generation, PreviewShowsTheWrittenFileBeforeTheRunEnds)
{
    dlg.m_bPreviewImages = TRUE;
    script.fileDialogAnswers.push_back(dir.File("shown.png"));
    dlg.Generate(OUTPUT_ANAGLYPH);
    EXPECT_EQ(previewsClosed, 1);
    EXPECT_EQ(statusAtPreview, "Anaglyph image");
    EXPECT_TRUE(busyAtPreview);
    EXPECT_EQ(statusTexts.back(), "Done");
    EXPECT_FALSE(dlg.m_bBusy);
    EXPECT_TRUE(script.messages.empty()); // the preview opened the written file
}

TEST_F(Generation, InputThatCannotBeLoadedIsReportedOnceAndEndsTheRun)
{
    // A single output: no preview of the file that was not made.
    g_strImagePath = dir.File("gone.tif");
    dlg.m_bPreviewImages = TRUE;
    script.fileDialogAnswers.push_back(dir.File("nothing"));
    dlg.Generate(OUTPUT_VIEWMASTER);
    EXPECT_FALSE(std::filesystem::exists(dir.File("nothing.tif")));
    EXPECT_EQ(MessageTexts(), std::vector<std::string>{"Couldn't load bitmap!"});
    EXPECT_EQ(previewsClosed, 0);
    EXPECT_NE(statusTexts.back(), "Done");
    EXPECT_FALSE(dlg.m_bBusy);

    // A sequence, by both builders: one message, no further view, no viewer.
    for (const BOOL layered : {FALSE, TRUE}) {
        SCOPED_TRACE(layered ? "layered" : "one view at a time");
        script.messages.clear();
        dlg.m_nViews = 4;
        dlg.m_bFillGaps = TRUE;
        dlg.m_nGapFillMethod = layered ? GAPFILL_BLURRING : GAPFILL_COPY_PIXELS;
        script.fileDialogAnswers.push_back(dir.File("seq"));
        dlg.Generate(OUTPUT_VIEWS);
        EXPECT_EQ(MessageTexts(), std::vector<std::string>{"Couldn't load bitmap!"});
        EXPECT_TRUE(script.processStarts.empty());
        EXPECT_FALSE(std::filesystem::exists(dir.File("seq001.tif")));
        EXPECT_FALSE(dlg.m_bBusy);
    }

    // The depth map fails at the first view, which needs it; the zero-shift view after it, which
    // would not, is not made.
    g_strImagePath = image;
    g_strDepthPath = dir.File("gone.png");
    script.messages.clear();
    dlg.m_nGapFillMethod = GAPFILL_COPY_PIXELS;
    dlg.m_nViews = 3;
    script.fileDialogAnswers.push_back(dir.File("odd"));
    dlg.Generate(OUTPUT_VIEWS);
    EXPECT_EQ(MessageTexts(), std::vector<std::string>{"Couldn't load DepthMap bitmap!"});
    EXPECT_FALSE(std::filesystem::exists(dir.File("odd001.tif")));
    EXPECT_FALSE(std::filesystem::exists(dir.File("odd002.tif")));
    EXPECT_TRUE(script.processStarts.empty());
}

TEST_F(Generation, SizesAreComparedOnlyWhenBothAreKnown)
{
    // The image as opened could not be loaded: its size is unknown, so the depth map's size is
    // not questioned; the builder reports the image, once.
    g_strImagePath = dir.File("gone.tif");
    dlg.m_nImageWidth = dlg.m_nImageHeight = 0;
    script.fileDialogAnswers.push_back(dir.File("a.tif"));
    dlg.Generate(OUTPUT_ANAGLYPH);
    EXPECT_EQ(MessageTexts(), std::vector<std::string>{"Couldn't load bitmap!"});

    // Two known sizes that differ are still questioned.
    script.messages.clear();
    g_strImagePath = image;
    dlg.m_nImageWidth = kWidth + 1;
    dlg.m_nImageHeight = kHeight;
    script.messageBoxAnswers = {IDCANCEL};
    dlg.Generate(OUTPUT_ANAGLYPH);
    EXPECT_EQ(MessageTexts(), std::vector<std::string>{"Image size and depth map size are different! Continue?"});

    // Asked once per command, also where the layered generator checks again after the save
    // dialog.
    for (const int gapFill : {GAPFILL_COPY_PIXELS, GAPFILL_BLURRING})
        for (const int mode : {OUTPUT_CROSS_EYED, OUTPUT_VIEWS}) {
            SCOPED_TRACE(std::to_string(gapFill) + " " + std::to_string(mode));
            script.messages.clear();
            script.messageBoxAnswers = {IDOK};
            dlg.m_nGapFillMethod = gapFill;
            const std::string name = "asked" + std::to_string(gapFill) + std::to_string(mode);
            script.fileDialogAnswers.push_back(dir.File(name));
            dlg.Generate(mode);
            EXPECT_EQ(MessageTexts(),
                      std::vector<std::string>{"Image size and depth map size are different! Continue?"});
            EXPECT_TRUE(ReadFacts(dir.File(name + (mode == OUTPUT_VIEWS ? "001.tif" : ".tif"))).tiff);
            EXPECT_EQ(statusTexts.back(), "Done");
        }
}

// A disk that fills up: the run does not say "Done", neither the preview nor the viewer shows a
// file that was not written, one message tells which file, and every file that was there before
// keeps its bytes.
TEST_F(Generation, FullDiskKeepsEveryPreviousFileAndNeverSaysDone)
{
    struct Case
    {
        const char* what;
        int mode;
        int gapFill;
        const char* typed;
        std::vector<std::string> files; // the names the run writes, all there before it
    };
    const Case cases[] = {
        {"anaglyph", OUTPUT_ANAGLYPH, GAPFILL_COPY_PIXELS, "shot.tif", {"shot.tif"}},
        {"views",
         OUTPUT_VIEWS,
         GAPFILL_COPY_PIXELS,
         "shot.tif",
         {"shot001.tif", "shot002.tif", "shot003.tif", "shot004.tif", "shot005.tif"}},
        {"layered views",
         OUTPUT_VIEWS,
         GAPFILL_MIRROR_PIXELS,
         "band.tif",
         {"band001.tif", "band002.tif", "band003.tif", "band004.tif", "band005.tif"}},
    };
    dlg.m_nViews = 5;
    dlg.m_bPreviewImages = TRUE;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (const std::string& name : c.files)
            ASSERT_TRUE(WriteFileAtomically(dir.File(name), "previous " + name));
        script.messages.clear();
        statusTexts.clear();
        dlg.m_nGapFillMethod = c.gapFill;
        script.fileDialogAnswers.push_back(dir.File(c.typed));
        {
            CFileSizeLimit limit(100);
            ASSERT_TRUE(limit.Active());
            dlg.Generate(c.mode);
        }
        for (const std::string& name : c.files)
            EXPECT_EQ(FileContent(dir.File(name)), "previous " + name);
        const std::string failure = "Couldn't write the file " + dir.File(c.files[0]) + "!";
        std::vector<std::string> expected{failure};
        if (c.files[0] != c.typed) // asked about first, as it exists under another name
            expected.insert(expected.begin(), "The file " + dir.File(c.files[0]) + " already exists. Replace it?");
        EXPECT_EQ(MessageTexts(), expected);
        EXPECT_EQ(statusTexts.back(), failure);
        EXPECT_FALSE(dlg.m_bBusy);
        EXPECT_TRUE(script.processStarts.empty());
        EXPECT_EQ(previewsClosed, 0);
    }
    // No temporary is left behind: the inputs and the previous files only.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()), {}), 2 + 1 + 5 + 5);
}

// The photograph shot001.tif and a sequence saved as shot.tif: view 1 goes to 2shot001.tif, and
// the later views are made from the untouched photograph. The same for the layered generator,
// and for an input reached under another name (a link).
TEST_F(Generation, NoOutputIsWrittenOverAnInput)
{
    dlg.m_nViews = 3;
    dlg.m_bPreviewImages = TRUE;
    const std::string photoBytes = FileContent(image);
    for (int gapFill : {GAPFILL_COPY_PIXELS, GAPFILL_MIRROR_PIXELS}) {
        SCOPED_TRACE(gapFill);
        const std::string base = gapFill == GAPFILL_COPY_PIXELS ? "shot" : "band";
        g_strImagePath = dir.File(base + "001.tif");
        std::filesystem::copy_file(image, g_strImagePath);
        dlg.m_nGapFillMethod = gapFill;
        script.processStarts.clear();
        script.fileDialogAnswers.push_back(dir.File(base + ".tif"));
        dlg.Generate(OUTPUT_VIEWS);

        EXPECT_EQ(FileContent(g_strImagePath), photoBytes);
        const std::vector<std::string> views{dir.File("2" + base + "001.tif"), dir.File(base + "002.tif"),
                                             dir.File(base + "003.tif")};
        std::vector<std::string> list{"--language=en", "--views", "3"};
        for (const std::string& view : views) {
            EXPECT_EQ(ReadFacts(view).width, kWidth) << view;
            list.push_back(view);
        }
        ASSERT_EQ(script.processStarts.size(), 1u);
        EXPECT_EQ(script.processStarts[0].arguments, list);
        EXPECT_EQ(statusTexts.back(), "Done");
    }
    EXPECT_TRUE(script.messages.empty()) << script.messages[0].text;

    // The depth map under another name: the same file on disk.
    g_strImagePath = image;
    std::filesystem::create_symlink(depth, dir.File("alias.png"));
    const std::string depthBytes = FileContent(depth);
    dlg.m_nSaveFormat = SAVE_PNG;
    dlg.m_nGapFillMethod = GAPFILL_COPY_PIXELS;
    dlg.m_bPreviewImages = FALSE;
    script.fileDialogAnswers.push_back(dir.File("alias.tif"));
    dlg.Generate(OUTPUT_VIEWMASTER);
    EXPECT_EQ(FileContent(depth), depthBytes);
    EXPECT_TRUE(ReadFacts(dir.File("2alias.png")).tiff);
    EXPECT_TRUE(script.messages.empty()) << script.messages[0].text;
}

// The save dialog asks about the name typed there; a file the run would replace under another
// name is asked about once more, before anything is made.
TEST_F(Generation, AsksBeforeReplacingAFileUnderAnotherName)
{
    const std::string result = dir.File("r.tif");
    ASSERT_TRUE(WriteFileAtomically(result, std::string("old")));
    const std::string question = "The file " + result + " already exists. Replace it?";

    script.messageBoxAnswers = {IDCANCEL};
    script.fileDialogAnswers.push_back(dir.File("r.png"));
    dlg.Generate(OUTPUT_ANAGLYPH);
    ASSERT_EQ(MessageTexts(), std::vector<std::string>{question});
    EXPECT_EQ(script.messages[0].type & 0xF, MB_OKCANCEL);
    EXPECT_EQ(FileContent(result), "old");
    EXPECT_TRUE(statusTexts.empty());
    EXPECT_FALSE(dlg.m_bBusy);

    script.fileDialogAnswers.push_back(dir.File("r.png"));
    dlg.Generate(OUTPUT_ANAGLYPH); // OK
    EXPECT_EQ(ReadFacts(result).width, kWidth);
    EXPECT_EQ(statusTexts.back(), "Done");

    script.fileDialogAnswers.push_back(result); // the very name the dialog asked about
    dlg.Generate(OUTPUT_ANAGLYPH);
    EXPECT_EQ(script.messages.size(), 2u);

    // A sequence asks once, about the first of its files that exists; Cancel makes none.
    ASSERT_TRUE(WriteFileAtomically(dir.File("seq002.tif"), std::string("old")));
    dlg.m_nViews = 3;
    script.messageBoxAnswers = {IDCANCEL};
    script.fileDialogAnswers.push_back(dir.File("seq.tif"));
    dlg.Generate(OUTPUT_VIEWS);
    ASSERT_EQ(script.messages.size(), 3u);
    EXPECT_EQ(script.messages[2].text, "The file " + dir.File("seq002.tif") + " already exists. Replace it?");
    EXPECT_FALSE(std::filesystem::exists(dir.File("seq001.tif")));
    EXPECT_EQ(FileContent(dir.File("seq002.tif")), "old");
}

// A pair that cannot be composed (its image needs twice the memory of the view) is told, nothing
// is written, and the status line keeps the failure instead of saying "Done", as after a failed
// write.
TEST_F(Generation, PairThatCannotBeComposedLeavesTheFailureOnTheStatusLine)
{
    SKIP_WITH_ADDRESS_SANITIZER();
    // Colour images of 36 MB, more than the C library's heap keeps for reuse, so that each is
    // mapped and unmapped whole. The inputs come in memory the image loader keeps between files,
    // which the first run has mapped: the view (36 MB) fits in the limit, the pair beside it (72 MB
    // more) does not.
    const int w = 4000, h = 3000;
    image = dir.File("large.tif");
    depth = dir.File("large-depth.tif");
    SaveImage(TestPhoto(w, h), image);
    SaveImage(TestDepth(w, h), depth);
    g_strImagePath = image;
    g_strDepthPath = depth;
    dlg.m_nImageWidth = dlg.m_nDepthWidth = w;
    dlg.m_nImageHeight = dlg.m_nDepthHeight = h;
    // Once without the limit: the pair is made, and every worker thread has started.
    script.fileDialogAnswers.push_back(dir.File("made.tif"));
    dlg.Generate(OUTPUT_VIEWMASTER);
    ASSERT_EQ(ReadFacts(dir.File("made.tif")).width, 2 * w);
    ASSERT_EQ(statusTexts.back(), "Done");

    statusTexts.clear();
    const std::string tooLarge = "Not enough memory for an image of this size!";
    script.fileDialogAnswers.push_back(dir.File("pair.tif"));
    {
        CAddressSpaceLimit limit(size_t(70) << 20);
        ASSERT_TRUE(limit.Active());
        dlg.Generate(OUTPUT_VIEWMASTER);
    }
    EXPECT_EQ(MessageTexts(), std::vector<std::string>{tooLarge});
    EXPECT_FALSE(std::filesystem::exists(dir.File("pair.tif")));
    EXPECT_EQ(statusTexts, (std::vector<std::string>{"ViewMaster", tooLarge}));
    EXPECT_FALSE(dlg.m_bBusy);
}

// A reader taken over in the decoder program that gives the 8-bit depth map without its pixels
// (the stand-in preloaded there, for PNG files only): the anaglyph names the depth map damaged,
// writes nothing and does not say "Done" (it wrote a black picture and said "Done").
TEST_F(Generation, AnaglyphOfADepthMapWithoutPixelsIsRefused)
{
    const CNoPixelsReaderScope standIn(FIF_PNG);
    script.fileDialogAnswers.push_back(dir.File("anaglyph.tif"));
    dlg.Generate(OUTPUT_ANAGLYPH);
    EXPECT_EQ(MessageTexts(), std::vector<std::string>{"The file " + depth + " is damaged!"});
    EXPECT_EQ(std::find(statusTexts.begin(), statusTexts.end(), "Done"), statusTexts.end());
    EXPECT_FALSE(dlg.m_bBusy);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()), {}), 2); // the inputs only
}

} // namespace
