// The segmentation-smoothing dialog run as the program runs it, on a small generated photograph
// and depth map in a temporary folder, driven inside its modal loop.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QSlider>
#include <QTimer>
#include <QWindow>
#include <QWidget>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>

#include "DialogTestUtil.h"
#include "KeyInput.h"
#include "TestUtil.h"
#include "platform/TestSeam.h"
#include "ui/Preview.h"
#include "ui/SmoothDlg.h"
#include "ui/VoxtrelDlg.h"

namespace {

namespace fs = std::filesystem;

QWidget* WindowWithControl(int id)
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible() && w->findChild<QWidget*>(QString::number(id)))
            return w;
    return nullptr;
}

void Click(QWidget* window, int id)
{
    auto* button = window->findChild<QAbstractButton*>(QString::number(id));
    ASSERT_NE(button, nullptr) << id;
    button->click();
}

void Type(QWidget* window, int id, const char* text)
{
    auto* edit = window->findChild<QLineEdit*>(QString::number(id));
    ASSERT_NE(edit, nullptr) << id;
    edit->setText(QString::fromUtf8(text));
}

std::string FileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Pixel bytes of an image file, row by row (the TIFF files carry a date-free header, but the
// bytes of the picture are what matter).
std::string PixelBytes(const std::string& path)
{
    BitmapPtr b(FreeImage_Load(FIF_TIFF, path.c_str(), 0));
    if (!b)
        return "(unreadable)";
    std::string bytes;
    const unsigned lineBytes = FreeImage_GetLine(b.get());
    for (unsigned y = 0; y < FreeImage_GetHeight(b.get()); ++y)
        bytes.append(reinterpret_cast<const char*>(FreeImage_GetScanLine(b.get(), y)), lineBytes);
    return bytes;
}

class SmoothDlgTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A photograph with two coloured regions and a diagonal edge; a depth map with a step
        // along another edge and some texture, so that every pass changes it.
        BitmapPtr photo =
            MakeBitmap(40, 30, 24, [](int x, int y, int k) { return x + y < 35 ? 30 + k * 40 : 220 - k * 50; });
        BitmapPtr depth =
            MakeBitmap(40, 30, 8, [](int x, int y, int) { return (x < 20 ? 60 : 200) + ((x * 7 + y * 13) % 23); });
        imagePath = dir.File("photo.tif");
        depthPath = dir.File("depth.tif");
        ASSERT_TRUE(FreeImage_Save(FIF_TIFF, photo.get(), imagePath.c_str(), 0));
        ASSERT_TRUE(FreeImage_Save(FIF_TIFF, depth.get(), depthPath.c_str(), 0));
        base = dir.File("depth");
        g_strImagePath = imagePath;
        g_strDepthPath = depthPath;
        g_strDepthBase = base;
        g_nImageColourType = FIC_RGB;
        main.m_nImageBpp = 24;
        main.m_bPreviewImages = FALSE;
        g_pMainDlg = &main;
    }
    void TearDown() override { g_paneDepth.Clear(); }

    // The outline of the photograph at level 50 and one smoothing pass under it, made by the
    // tools called directly, in a folder of their own.
    void MakeReferences()
    {
        fs::create_directory(dir.Path() / "ref");
        refOutline = dir.File("ref/x-outline.tif");
        refGradient = dir.File("ref/x-gradient.tif");
        refSmoothed = dir.File("ref/x1.tif");
        main.MakeLaplacianFile(imagePath, refOutline);
        main.MakeGradientFile(imagePath, refGradient);
        main.MakeOutlineFile(refOutline, refGradient, refOutline, 50);
        main.SmoothDepthBySegments(refOutline, depthPath, refSmoothed);
    }

    // Runs the dialog; `inside` gets its window once the modal loop runs and must end it.
    int Run(const std::function<void(QWidget*)>& inside)
    {
        bool seen = false;
        QTimer::singleShot(0, [&] {
            if (QWidget* window = WindowWithControl(1027)) {
                seen = true;
                inside(window);
            }
        });
        CSmoothDlg dlg;
        const int result = dlg.DoModal();
        EXPECT_TRUE(seen);
        return result;
    }

    CProcessStateSnapshot state;
    CTempDir dir;
    CModalScript script;
    ScopedModalScript use{script};
    CLanguageScope english{0};
    CVoxtrelDlg main;
    std::string imagePath, depthPath, base;
    std::string refOutline, refGradient, refSmoothed;
};

// The main dialog's tools, which the dialog calls, read the photograph's layout as recorded
// when it was opened and show themselves on the main dialog's status line and progress bar.
TEST_F(SmoothDlgTest, ToolsTakeTheRecordedLayoutAndShowOnTheMainDialog)
{
    BitmapPtr grey = MakeBitmap(6, 4, 8, [](int x, int, int) { return x == 2 ? 255 : 0; });
    const std::string greyPath = dir.File("grey.tif");
    ASSERT_TRUE(FreeImage_Save(FIF_TIFF, grey.get(), greyPath.c_str(), 0));
    g_nImageColourType = FIC_MINISBLACK;
    main.m_nImageBpp = 8;
    const std::string gradient = dir.File("g.tif"), laplacian = dir.File("l.tif"), outline = dir.File("o.tif");

    EXPECT_TRUE(main.MakeGradientFile(greyPath, gradient));
    EXPECT_EQ(main.m_stStatus.GetWindowText(), "Gradient");
    BitmapPtr written(FreeImage_Load(FIF_TIFF, gradient.c_str(), 0));
    ASSERT_TRUE(written);
    EXPECT_EQ(FreeImage_GetBPP(written.get()), 8u); // the recorded 8 bits, with a grey palette
    EXPECT_TRUE(main.MakeLaplacianFile(greyPath, laplacian));
    EXPECT_EQ(main.m_stStatus.GetWindowText(), "Laplasian creating");

    main.m_progress.SetPos(3);
    EXPECT_TRUE(main.MakeOutlineFile(laplacian, gradient, outline, 100));
    int lower = -1, upper = -1;
    main.m_progress.GetRange(lower, upper);
    EXPECT_EQ(lower, 0);
    EXPECT_EQ(upper, 4); // one step per row, then back to 0
    EXPECT_EQ(main.m_progress.GetPos(), 0);
    EXPECT_TRUE(main.SmoothDepthBySegments(outline, depthPath, dir.File("s.tif")));
    EXPECT_TRUE(script.messages.empty());
}

TEST_F(SmoothDlgTest, OpensWithItsDefaultsInBothLanguagesAndTheSliderDrivesTheLevel)
{
    for (int language : {0, 1}) {
        CLanguageScope scope(language);
        const int result = Run([&](QWidget* window) {
            EXPECT_EQ(window->windowTitle().toStdString(),
                      language ? "Сглаживание сегментов" : "Segmentation Smoothing");
            EXPECT_EQ(window->findChild<QAbstractButton*>("1")->text().toStdString(), language ? "Закрыть" : "Close");
            auto* degree = window->findChild<QLineEdit*>("1030");
            auto* level = window->findChild<QLineEdit*>("1026");
            auto* slider = window->findChild<QSlider*>("1028");
            ASSERT_TRUE(degree && level && slider);
            EXPECT_EQ(degree->text(), "5");
            EXPECT_EQ(level->text(), "50");
            EXPECT_FALSE(level->isEnabled());
            EXPECT_EQ(slider->minimum(), 0);
            EXPECT_EQ(slider->maximum(), 256);
            EXPECT_EQ(slider->value(), 50);
            slider->triggerAction(QAbstractSlider::SliderToMaximum);
            EXPECT_EQ(level->text(), "256");
            slider->triggerAction(QAbstractSlider::SliderSingleStepSub);
            EXPECT_EQ(level->text(), "255");
            PressKey(window->focusWidget() ? window->focusWidget() : window, Qt::Key_Escape);
        });
        EXPECT_EQ(result, IDCANCEL);
    }
    EXPECT_TRUE(script.messages.empty());
}

TEST_F(SmoothDlgTest, StepsWriteTheirFilesAndCloseDeletesTheTemporaries)
{
    // The expected files, made by the same tools called directly.
    main.MakeLaplacianFile(imagePath, dir.File("x-outline.tif"));
    main.MakeGradientFile(imagePath, dir.File("x-gradient.tif"));
    main.MakeOutlineFile(dir.File("x-outline.tif"), dir.File("x-gradient.tif"), dir.File("x-outline.tif"), 50);
    main.SmoothDepthBySegments(dir.File("x-outline.tif"), depthPath, dir.File("x1.tif"));
    fs::copy_file(dir.File("x1.tif"), dir.File("x3.tif"));
    main.SmoothDepthBySegments(dir.File("x-outline.tif"), dir.File("x3.tif"), dir.File("x3.tif"));
    main.SmoothDepthBySegments(dir.File("x-outline.tif"), dir.File("x3.tif"), dir.File("x3.tif"));
    ASSERT_NE(PixelBytes(dir.File("x1.tif")), PixelBytes(dir.File("x3.tif")));
    const std::string depthBefore = FileBytes(depthPath);

    const int result = Run([&](QWidget* window) {
        Click(window, 1027);
        EXPECT_EQ(PixelBytes(base + "-outline.tif"), PixelBytes(dir.File("x-outline.tif")));
        EXPECT_EQ(PixelBytes(base + "-gradient.tif"), PixelBytes(dir.File("x-gradient.tif")));

        // The degree is the total number of passes; the current depth map stays current.
        Type(window, 1030, "3");
        Click(window, 1029);
        EXPECT_EQ(PixelBytes(base + "New.tif"), PixelBytes(dir.File("x3.tif")));
        for (const char* onePass : {"0", "", "1", "1.5"}) {
            Type(window, 1030, onePass);
            Click(window, 1029);
            EXPECT_EQ(PixelBytes(base + "New.tif"), PixelBytes(dir.File("x1.tif"))) << onePass;
        }
        EXPECT_EQ(g_strDepthPath, depthPath);
        EXPECT_EQ(g_pDepthMap, nullptr);

        // Level 256: every gradient is below it, so the outline is all white.
        window->findChild<QSlider*>("1028")->triggerAction(QAbstractSlider::SliderToMaximum);
        Click(window, 1027);
        const std::string white = PixelBytes(base + "-outline.tif");
        EXPECT_EQ(white.find_first_not_of('\xff'), std::string::npos);
        Click(window, 1);
    });
    EXPECT_EQ(result, IDOK);
    EXPECT_FALSE(fs::exists(base + "-outline.tif"));
    EXPECT_FALSE(fs::exists(base + "-gradient.tif"));
    EXPECT_TRUE(fs::exists(base + "New.tif"));
    EXPECT_EQ(FileBytes(depthPath), depthBefore);
    EXPECT_TRUE(script.messages.empty());
}

TEST_F(SmoothDlgTest, TemporariesStayWithoutDeletionOrWhenClosedOtherwise)
{
    struct Case
    {
        const char* name;
        BOOL deleteTemp;
        bool escape;
        int result;
    };
    for (const Case& c :
         {Case{"delete off, Close", FALSE, false, IDOK}, Case{"delete on, Esc", TRUE, true, IDCANCEL}}) {
        SCOPED_TRACE(c.name);
        main.m_bDeleteTempFiles = c.deleteTemp;
        const int result = Run([&](QWidget* window) {
            Click(window, 1027);
            if (c.escape)
                PressKey(window->focusWidget() ? window->focusWidget() : window, Qt::Key_Escape);
            else
                Click(window, 1);
        });
        EXPECT_EQ(result, c.result);
        EXPECT_TRUE(fs::exists(base + "-outline.tif"));
        EXPECT_TRUE(fs::exists(base + "-gradient.tif"));
    }
}

TEST_F(SmoothDlgTest, OpenDepthMapMakesTheSmoothedFileCurrent)
{
    main.m_bDeleteTempFiles = TRUE;
    Run([&](QWidget* window) {
        Click(window, 1027);
        Type(window, 1030, "2");
        Click(window, 1029);
        Click(window, 1032);
        Click(window, 1);
    });
    EXPECT_EQ(g_strDepthPath, base + "New.tif");
    EXPECT_EQ(g_strDepthBase, base + "New");
    ASSERT_NE(g_pDepthMap, nullptr);
    EXPECT_EQ(main.m_stDepthFile.GetWindowText(), "depthNew.tif");
    EXPECT_EQ(main.m_nDepthWidth, 40);
    EXPECT_EQ(main.m_nDepthHeight, 30);
    EXPECT_EQ(main.m_nDepthBpp, 8);
    EXPECT_EQ(g_nDepthChannels, 1);
    EXPECT_EQ(main.m_nDepthMin, 0); // the smoothing leaves the corners 0
    EXPECT_LE(main.m_nDepthMax, 222);
    EXPECT_LT(main.m_nDepthMin, main.m_nDepthMax);
    ASSERT_NE(g_paneDepth.GetBitmap(), nullptr);
    EXPECT_EQ(g_paneDepth.GetBitmap(), main.m_pDepthThumbnail);
    // "Close" deleted every temporary file of the run, also those made before the switch.
    EXPECT_FALSE(fs::exists(base + "-outline.tif"));
    EXPECT_FALSE(fs::exists(base + "-gradient.tif"));
    EXPECT_TRUE(script.messages.empty());

    // Without the thumbnail check the pane is only emptied.
    main.m_bDepthThumbnail = FALSE;
    Run([&](QWidget* window) {
        Click(window, 1027); // the outline of the new base, depthNew-outline.tif
        Type(window, 1030, "1");
        Click(window, 1029); // smooths depthNew.tif into depthNewNew.tif
        Click(window, 1032);
        PressKey(window->focusWidget() ? window->focusWidget() : window, Qt::Key_Escape);
    });
    EXPECT_EQ(g_strDepthPath, base + "NewNew.tif");
    EXPECT_NE(g_pDepthMap, nullptr);
    EXPECT_EQ(g_paneDepth.GetBitmap(), nullptr);
    EXPECT_TRUE(script.messages.empty());
}

TEST_F(SmoothDlgTest, OpenDepthMapOfAMissingFileKeepsTheOldMapAndTells)
{
    g_pDepthMap = FreeImage_Load(FIF_TIFF, depthPath.c_str(), 0);
    FIBITMAP* const previous = g_pDepthMap;
    Run([&](QWidget* window) {
        Click(window, 1032);
        PressKey(window->focusWidget() ? window->focusWidget() : window, Qt::Key_Escape);
    });
    EXPECT_EQ(g_pDepthMap, previous);
    EXPECT_EQ(g_strDepthPath, depthPath);
    EXPECT_EQ(g_strDepthBase, base);
    ASSERT_EQ(script.messages.size(), 1u);
    EXPECT_EQ(script.messages[0].text, "Couldn't load bitmap!");
}

TEST_F(SmoothDlgTest, PreviewsShowTheOutlineAndTheSmoothedMap)
{
    main.m_bPreviewImages = TRUE;
    std::vector<std::string> previewed;
    QTimer closer;
    QObject::connect(&closer, &QTimer::timeout, [&] {
        if (QWidget* preview = WindowWithControl(1042)) {
            previewed.push_back(preview->findChild<QLabel*>("1037")->text().toStdString());
            Click(preview, 2);
        }
    });
    closer.start(20);
    Run([&](QWidget* window) {
        Click(window, 1027);
        Click(window, 1029);
        PressKey(window->focusWidget() ? window->focusWidget() : window, Qt::Key_Escape);
    });
    EXPECT_EQ(previewed, (std::vector<std::string>{base + "-outline.tif", base + "New.tif"}));
}

// The files of the dialog beside files it did not write. Each case opens the dialog and only
// closes it, then makes an outline, smooths twice and closes, with "Delete temporary files" on.
// A file the dialog did not write is never replaced without the user's word and never deleted:
// a temporary name that is taken gets "2" in front, the smoothed map's name asks first.
TEST_F(SmoothDlgTest, FilesItDidNotWriteStayUnlessTheUserAgrees)
{
    MakeReferences();
    struct Case
    {
        const char* name;
        std::vector<const char*> existing;         // files there before, "old" written in them
        const char* photo;                         // the photograph's name, when not photo.tif
        int answer;                                // to each question about replacing, if one is asked
        size_t questions;                          // how many are asked
        const char *outline, *gradient, *smoothed; // where they are written (smoothed: "" none)
    };
    // clang-format off
    const Case cases[] = {
        {"earlier temporaries", {"depth-outline.tif", "depth-gradient.tif"}, nullptr, 0, 0,
         "2depth-outline.tif", "2depth-gradient.tif", "depthNew.tif"},
        {"photograph named like the outline", {}, "depth-outline.tif", 0, 0,
         "2depth-outline.tif", "depth-gradient.tif", "depthNew.tif"},
        {"photograph named like the smoothed map", {}, "depthNew.tif", 0, 0,
         "depth-outline.tif", "depth-gradient.tif", "2depthNew.tif"},
        // Refused, the question comes again with the next click.
        {"earlier smoothed map, kept", {"depthNew.tif"}, nullptr, IDCANCEL, 2,
         "depth-outline.tif", "depth-gradient.tif", ""},
        {"earlier smoothed map, replaced", {"depthNew.tif"}, nullptr, IDOK, 1,
         "depth-outline.tif", "depth-gradient.tif", "depthNew.tif"},
    };
    // clang-format on
    main.m_bDeleteTempFiles = TRUE;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CTempDir folder;
        const auto at = [&](const std::string& name) { return folder.File(name); };
        g_strImagePath = at(c.photo ? c.photo : "photo.tif");
        g_strDepthPath = at("depth.tif");
        g_strDepthBase = at("depth");
        fs::copy_file(imagePath, g_strImagePath);
        fs::copy_file(depthPath, g_strDepthPath);
        for (const char* name : c.existing)
            std::ofstream(at(name)) << "old";
        const std::string photoBytes = FileBytes(g_strImagePath);
        const auto untouched = [&](bool smoothedReplaced) {
            EXPECT_EQ(FileBytes(g_strImagePath), photoBytes);
            for (const char* name : c.existing) {
                if (!(smoothedReplaced && std::string(name) == "depthNew.tif")) {
                    EXPECT_EQ(FileBytes(at(name)), "old") << name;
                }
            }
        };

        Run([&](QWidget* window) { Click(window, 1); });
        untouched(false);
        EXPECT_TRUE(script.messages.empty());

        script.messageBoxAnswers = {c.answer, c.answer};
        Run([&](QWidget* window) {
            Click(window, 1027);
            EXPECT_EQ(PixelBytes(at(c.outline)), PixelBytes(refOutline));
            EXPECT_EQ(PixelBytes(at(c.gradient)), PixelBytes(refGradient));
            Type(window, 1030, "1");
            Click(window, 1029);
            Click(window, 1029); // once written, the dialog's own file: no second question
            Click(window, 1);
        });
        const bool smoothed = *c.smoothed != 0;
        untouched(smoothed);
        ASSERT_EQ(script.messages.size(), c.questions);
        for (const ShownMessage& question : script.messages)
            EXPECT_EQ(question.text, "The file " + at("depthNew.tif") + " already exists. Replace it?");
        EXPECT_FALSE(fs::exists(at(c.outline)));
        EXPECT_FALSE(fs::exists(at(c.gradient)));
        if (smoothed) {
            EXPECT_EQ(PixelBytes(at(c.smoothed)), PixelBytes(refSmoothed));
        }
        script.messages.clear();
        script.messageBoxAnswers.clear();
    }
}

// "Close" deletes what the run wrote, every pair of it, and only while each file is still the one
// it wrote; the smoothed maps stay.
TEST_F(SmoothDlgTest, CloseDeletesEveryTemporaryOfTheRunThatIsStillItsOwn)
{
    main.m_bDeleteTempFiles = TRUE;
    const std::string replacement = dir.File("replacement");
    Run([&](QWidget* window) {
        Click(window, 1027); // depth-outline.tif and depth-gradient.tif
        main.m_nSaveFormat = SAVE_PNG;
        Click(window, 1027); // depth-outline.png and depth-gradient.png
        Click(window, 1029);
        // Someone puts another file in the place of one of them.
        std::ofstream(replacement) << "someone else's";
        fs::rename(replacement, base + "-gradient.png");
        Click(window, 1);
    });
    for (const char* gone : {"-outline.tif", "-gradient.tif", "-outline.png"})
        EXPECT_FALSE(fs::exists(base + gone)) << gone;
    EXPECT_EQ(FileBytes(base + "-gradient.png"), "someone else's");
    EXPECT_TRUE(fs::exists(base + "New.png"));
    EXPECT_TRUE(script.messages.empty());
}

// A step that fails says so once and ends there, without "Done"; a step that succeeds ends with
// "Done".
TEST_F(SmoothDlgTest, OneFailureOneMessageAndDoneOnlyAfterSuccess)
{
    // No outline yet: the first of five passes fails, and that is all.
    Run([&](QWidget* window) {
        Click(window, 1029);
        Click(window, 1);
    });
    ASSERT_EQ(script.messages.size(), 1u);
    EXPECT_EQ(script.messages[0].text, "Couldn't load outline bitmap!");
    EXPECT_EQ(main.m_stStatus.GetWindowText(), "Smoothing depth map: pass 1 of 5");
    EXPECT_FALSE(fs::exists(base + "New.tif"));

    script.messages.clear();
    Run([&](QWidget* window) {
        Click(window, 1027);
        EXPECT_EQ(main.m_stStatus.GetWindowText(), "Done");
        main.m_stStatus.SetWindowText("Ready");
        Click(window, 1029);
        EXPECT_EQ(main.m_stStatus.GetWindowText(), "Done");
        Click(window, 1);
    });
    EXPECT_TRUE(script.messages.empty());

    // Nothing opened at all: the first tool fails, the others do not run.
    const fs::path previous = fs::current_path();
    fs::current_path(dir.Path());
    g_strImagePath.clear();
    g_strDepthPath.clear();
    g_strDepthBase.clear();
    Run([&](QWidget* window) {
        Click(window, 1027);
        Click(window, 1);
    });
    fs::current_path(previous);
    ASSERT_EQ(script.messages.size(), 1u);
    EXPECT_EQ(script.messages[0].text, "Couldn't load left or right bitmap!");
    EXPECT_EQ(main.m_stStatus.GetWindowText(), "Laplasian creating");
    EXPECT_FALSE(fs::exists(dir.File("-outline.tif")));
    EXPECT_FALSE(fs::exists(dir.File("-gradient.tif")));
}

// Paint events of one widget, counted.
class CPaintCounter : public QObject
{
public:
    int count = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            ++count;
        return QObject::eventFilter(watched, event);
    }
};

// A degree no user could wait for is refused with the range, in the interface language, and
// nothing runs; an accepted degree shows each pass and the passes of the click on the main
// dialog's status line and paints the windows before every pass.
TEST_F(SmoothDlgTest, DegreeAboveTheBoundIsRefusedAndThePassesShowTheirCount)
{
    QLineEdit statusLine;
    main.m_stStatus.Attach(&statusLine, 1022);
    // A window of the program beside the dialog, shown on the screen.
    QWidget shown;
    CPaintCounter paints;
    shown.installEventFilter(&paints);
    shown.resize(80, 40);
    shown.show();
    for (int i = 0; i < 100 && !(shown.windowHandle() && shown.windowHandle()->isExposed()); ++i)
        QCoreApplication::processEvents();
    std::vector<std::pair<std::string, int>> statuses; // each text, with the window's paints so far
    QObject::connect(&statusLine, &QLineEdit::textChanged,
                     [&](const QString& text) { statuses.emplace_back(text.toStdString(), paints.count); });
    std::vector<std::string> refusals;
    Run([&](QWidget* window) {
        Click(window, 1027);
        statuses.clear();
        for (const char* tooMany : {"101", "99999999999"}) {
            Type(window, 1030, tooMany);
            Click(window, 1029);
            if (script.messages.size() != refusals.size() + 1)
                break; // an unbounded degree would run for ever
            refusals.push_back(script.messages.back().text);
        }
        {
            CLanguageScope russian(1);
            Click(window, 1029);
            if (script.messages.size() == refusals.size() + 1)
                refusals.push_back(script.messages.back().text);
        }
        EXPECT_TRUE(statuses.empty());
        EXPECT_FALSE(fs::exists(base + "New.tif"));

        Type(window, 1030, "3");
        Click(window, 1029);
        Click(window, 1);
    });
    main.m_stStatus.Detach();

    EXPECT_EQ(refusals, (std::vector<std::string>{"Enter the smoothing degree from 1 to 100!",
                                                  "Enter the smoothing degree from 1 to 100!",
                                                  "Введите степень сглаживания от 1 до 100!"}));
    ASSERT_EQ(statuses.size(), 4u);
    for (int pass = 1; pass <= 3; ++pass) {
        EXPECT_EQ(statuses[pass - 1].first, "Smoothing depth map: pass " + std::to_string(pass) + " of 3");
        EXPECT_GT(statuses[pass].second, statuses[pass - 1].second) << "no paint during pass " << pass;
    }
    EXPECT_EQ(statuses[3].first, "Done");
    EXPECT_TRUE(fs::exists(base + "New.tif"));
}

// After a batch run the current depth map is that of the last pair it made, while the base of
// the names still comes from the map opened before: the files are named after the map that is
// smoothed.
TEST_F(SmoothDlgTest, FilesAreNamedAfterTheDepthMapThatIsSmoothed)
{
    MakeReferences();
    fs::create_directory(dir.Path() / "batch");
    g_strDepthPath = dir.File("batch/last.tif");
    fs::copy_file(depthPath, g_strDepthPath);
    Run([&](QWidget* window) {
        Click(window, 1027);
        Type(window, 1030, "1");
        Click(window, 1029);
        Click(window, 1032);
        PressKey(window->focusWidget() ? window->focusWidget() : window, Qt::Key_Escape);
    });
    EXPECT_TRUE(script.messages.empty());
    EXPECT_EQ(PixelBytes(dir.File("batch/lastNew.tif")), PixelBytes(refSmoothed));
    EXPECT_TRUE(fs::exists(dir.File("batch/last-outline.tif")));
    EXPECT_FALSE(fs::exists(base + "New.tif"));
    EXPECT_FALSE(fs::exists(base + "-outline.tif"));
    EXPECT_EQ(g_strDepthPath, dir.File("batch/lastNew.tif"));
}

TEST_F(SmoothDlgTest, WithoutADepthMapTheNamesAreBare)
{
    // No depth map opened: the derived names are the suffixes alone, in the working folder.
    const fs::path previous = fs::current_path();
    fs::current_path(dir.Path());
    g_strDepthBase.clear();
    g_strDepthPath.clear();
    main.m_nSaveFormat = SAVE_PNG;
    Run([&](QWidget* window) {
        Click(window, 1027);
        EXPECT_TRUE(fs::exists("-outline.png"));
        EXPECT_TRUE(fs::exists("-gradient.png"));
        Click(window, 1);
    });
    EXPECT_FALSE(fs::exists("-outline.png"));
    EXPECT_FALSE(fs::exists("-gradient.png"));
    fs::current_path(previous);
}

} // namespace
