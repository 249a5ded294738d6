// One whole session as a user has it, in each language: the program's start-up with its profile
// and settings in a folder of the test, then only clicks and typing in the main dialog and the
// dialogs it opens (the test seam answers the file dialogs), then the close box.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QSlider>
#include <QSettings>
#include <QTimer>
#include <QWidget>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>

#include "DialogTestUtil.h"
#include "KeyInput.h"
#include "TestUtil.h"
#include "platform/TestSeam.h"
#include "ui/VoxtrelApp.h"
#include "ui/VoxtrelDlg.h"

namespace {

namespace fs = std::filesystem;

std::string FileText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void Click(QWidget* window, int id)
{
    auto* b = window->findChild<QAbstractButton*>(QString::number(id));
    ASSERT_NE(b, nullptr) << id;
    b->click();
}

void TypeInto(QWidget* window, int id, const QString& text)
{
    auto* edit = window->findChild<QLineEdit*>(QString::number(id));
    ASSERT_NE(edit, nullptr) << id;
    edit->setFocus();
    edit->selectAll();
    TypeText(edit, text);
}

std::string Status(QWidget* window)
{
    return window->findChild<QLabel*>("1022")->text().toStdString();
}

// Width and height of an image file as FreeImage reads it; (0, 0) when it cannot.
std::pair<int, int> ImageSize(const std::string& path)
{
    BitmapPtr b(FreeImage_Load(FreeImage_GetFileType(path.c_str(), 0), path.c_str(), 0));
    if (!b)
        return {0, 0};
    return {static_cast<int>(FreeImage_GetWidth(b.get())), static_cast<int>(FreeImage_GetHeight(b.get()))};
}

struct SessionCase
{
    int language;
    const char* done;
    const char* photoMode;
};

void PrintTo(const SessionCase& c, std::ostream* os)
{
    *os << (c.language ? "Russian" : "English");
}

class Session : public ::testing::TestWithParam<SessionCase>
{
};

TEST_P(Session, FromStartToCloseThroughTheWidgets)
{
    const SessionCase& c = GetParam();
    CProcessStateSnapshot state;
    CTempDir profile;
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, QString::fromStdString(profile.Path().string()));
    SetProfileApplicationName("Voxtrel");
    SetRegistryKey("Kestaron");
    ASSERT_TRUE(WriteProfileInt("", "Language", c.language));

    CTempDir work;
    const std::string photo = work.File("photo.png");
    const std::string depth = work.File("depth.png");
    {
        BitmapPtr image = MakeBitmap(64, 40, 24, [](int x, int y, int k) { return (x * 7 + y * 3 + k * 70) & 0xFF; });
        BitmapPtr map = MakeBitmap(64, 40, 8, [](int x, int y, int) { return x > 20 && x < 44 && y > 10 ? 220 : 30; });
        ASSERT_TRUE(FreeImage_Save(FIF_PNG, image.get(), photo.c_str(), 0));
        ASSERT_TRUE(FreeImage_Save(FIF_PNG, map.get(), depth.c_str(), 0));
    }

    CModalScript script;
    ScopedModalScript use(script);
    std::vector<std::string> statuses;
    int anaglyphKind = -1;
    WhenShown(102, [&](QWidget* w) {
        Click(w, 1019); // no previews: nothing modal after each result, no viewer
        script.fileDialogAnswers = {photo};
        Click(w, 1000);
        statuses.push_back(Status(w));
        script.fileDialogAnswers = {depth};
        Click(w, 1002);

        script.fileDialogAnswers = {work.File("anaglyph.tif")};
        WhenShown(143, [](QWidget* d) {
            Click(d, 1056); // half colour
            Click(d, IDOK); // "Save": generates, the dialog stays
            Click(d, IDCANCEL);
        });
        Click(w, 1009);
        anaglyphKind = g_nAnaglyphKind;
        statuses.push_back(Status(w));

        TypeInto(w, 1004, "3");
        script.fileDialogAnswers = {work.File("views.tif")};
        Click(w, 1007);
        statuses.push_back(Status(w));

        script.fileDialogAnswers = {work.File("chroma.tif")};
        WhenShown(137, [](QWidget* d) {
            Click(d, IDOK);
            Click(d, IDCANCEL);
        });
        Click(w, 1047);
        statuses.push_back(Status(w));

        script.fileDialogAnswers = {work.File("layers.tif")};
        WhenShown(145, [](QWidget* d) {
            TypeInto(d, 1067, "2");
            Click(d, IDOK);
        });
        Click(w, 1065);
        statuses.push_back(Status(w));

        script.fileDialogAnswers = {work.File("session")};
        Click(w, 1061);
        TypeInto(w, 1004, "6");
        script.fileDialogAnswers = {work.File("session.zvk")};
        Click(w, 1059);
        statuses.push_back(w->findChild<QLineEdit*>("1004")->text().toStdString());

        w->close();
    });
    CVoxtrelApp app;
    EXPECT_FALSE(app.InitInstance());

    EXPECT_EQ(statuses, (std::vector<std::string>{c.photoMode, c.done, c.done, c.done, c.done, "3"}));
    EXPECT_EQ(anaglyphKind, ANAGLYPH_HALF_COLOUR);
    for (const char* name : {"anaglyph.tif", "views001.tif", "views002.tif", "views003.tif", "chroma.tif"})
        EXPECT_EQ(ImageSize(work.File(name)), std::make_pair(64, 40)) << name;
    EXPECT_FALSE(fs::exists(work.File("views004.tif")));
    EXPECT_EQ(FileText(work.File("layers.psd")).substr(0, 4), "8BPS");
    EXPECT_EQ(FileText(work.File("session.zvk")),
              "[Project file]\nImage file name=\"" + photo + "\"\nDepth map file name=\"" + depth +
                  "\"\nViews number=3\nParallax=4\nStereo window=100\nAutomatic filling gaps=1\n"
                  "Gaps filling algorithm=0\nDelete=1\nPreview=0\n");
    // Closing wrote the settings as the dialog showed them, and the language back to the profile.
    EXPECT_EQ(FileText(profile.File("Kestaron/Voxtrel.ini")),
              "[Project file]\nViews number=3\nParallax=4\nStereo window=100\nAutomatic filling gaps=1\n"
              "Gaps filling algorithm=0\nDelete=1\nPreview=0\n");
    EXPECT_EQ(GetProfileInt("", "Language", -1), c.language);
    EXPECT_TRUE(script.messages.empty());
    EXPECT_TRUE(script.processStarts.empty());
    EXPECT_EQ(g_pMainDlg, nullptr);

    SetRegistryKey("");
    SetProfileApplicationName("");
}

INSTANTIATE_TEST_SUITE_P(Languages, Session,
                         ::testing::Values(SessionCase{0, "Done", "24b RGB"}, SessionCase{1, "Готово", "24b RGB"}),
                         [](const ::testing::TestParamInfo<SessionCase>& info) {
                             return info.param.language ? std::string("Russian") : std::string("English");
                         });

// The profile and the settings file in a folder of the test, for the life of the object.
class CSessionProfile
{
public:
    CSessionProfile()
    {
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope,
                           QString::fromStdString(m_dir.Path().string()));
        SetProfileApplicationName("Voxtrel");
        SetRegistryKey("Kestaron");
        fs::create_directories(m_dir.File("Kestaron"));
    }
    ~CSessionProfile()
    {
        SetRegistryKey("");
        SetProfileApplicationName("");
    }
    void WriteSettings(const std::string& text) const { std::ofstream(m_dir.File("Kestaron/Voxtrel.ini")) << text; }

private:
    CTempDir m_dir;
};

// Runs the program from its start; body runs in its shown main window, which is closed after.
void RunProgram(const std::function<void(QWidget*)>& body)
{
    WhenShown(102, [body](QWidget* w) {
        body(w);
        w->close();
    });
    CVoxtrelApp app;
    EXPECT_FALSE(app.InitInstance());
}

std::vector<std::string> MessageTexts(const CModalScript& script)
{
    std::vector<std::string> texts;
    for (const ShownMessage& m : script.messages)
        texts.push_back(m.text);
    return texts;
}

// A depth map of half the photo's size: every result is the working area at the photo's
// bottom-left corner. Both halves of the pairs (made by either builder) are that area, the very
// pixels the anaglyph is made from, and the question about the sizes comes once per command.
TEST(SessionPairs, HalfSizeDepthMapGivesEqualHalvesOnTheAnaglyphsAnchor)
{
    CProcessStateSnapshot state;
    CLanguageScope english(0);
    CSessionProfile profile;
    CTempDir work;
    const std::string photo = work.File("aloe.png");
    const std::string depth = work.File("aloe-depth.png");
    const int pw = 64, ph = 40, dw = 32, dh = 20;
    BitmapPtr image = MakeBitmap(pw, ph, 24, [](int x, int y, int k) { return (x * 7 + y * 3 + k * 70) & 0xFF; });
    BitmapPtr map = MakeBitmap(dw, dh, 8, [](int x, int y, int) { return x > 10 && x < 24 && y > 5 ? 220 : 30; });
    ASSERT_TRUE(FreeImage_Save(FIF_PNG, image.get(), photo.c_str(), 0));
    ASSERT_TRUE(FreeImage_Save(FIF_PNG, map.get(), depth.c_str(), 0));

    CModalScript script;
    ScopedModalScript use(script);
    int commands = 0;
    RunProgram([&](QWidget* w) {
        Click(w, 1019); // no previews
        script.fileDialogAnswers = {photo};
        Click(w, 1000);
        script.fileDialogAnswers = {depth};
        Click(w, 1002);
        script.fileDialogAnswers = {work.File("anaglyph.tif")};
        WhenShown(143, [](QWidget* d) {
            Click(d, 1020); // grey: green and blue are the right eye's (the photo's) grey
            Click(d, IDOK);
            Click(d, IDCANCEL);
        });
        Click(w, 1009);
        script.fileDialogAnswers = {work.File("cross.tif")};
        Click(w, 1044);
        script.fileDialogAnswers = {work.File("vm.tif")};
        Click(w, 1036);
        Click(w, 1085); // mirror pixels: the layered generator
        script.fileDialogAnswers = {work.File("layered-cross.tif")};
        Click(w, 1044);
        script.fileDialogAnswers = {work.File("layered-vm.tif")};
        Click(w, 1036);
        commands = 5;
    });
    EXPECT_EQ(MessageTexts(script),
              std::vector<std::string>(commands, "Image size and depth map size are different! Continue?"));

    BitmapPtr anaglyph(FreeImage_Load(FIF_TIFF, work.File("anaglyph.tif").c_str(), 0));
    ASSERT_TRUE(anaglyph);
    ASSERT_EQ(FreeImage_GetWidth(anaglyph.get()), unsigned(dw));
    ASSERT_EQ(FreeImage_GetHeight(anaglyph.get()), unsigned(dh));
    for (const char* name : {"cross.tif", "vm.tif", "layered-cross.tif", "layered-vm.tif"}) {
        SCOPED_TRACE(name);
        BitmapPtr pair(FreeImage_Load(FIF_TIFF, work.File(name).c_str(), 0));
        ASSERT_TRUE(pair);
        ASSERT_EQ(FreeImage_GetWidth(pair.get()), unsigned(2 * dw));
        ASSERT_EQ(FreeImage_GetHeight(pair.get()), unsigned(dh));
        // The photo is the left half of the crossed pair and the right half of the other.
        const int photoSide = std::string(name).find("cross") != std::string::npos ? 0 : dw;
        for (int y = 0; y < dh; ++y) {
            const uint8_t* p = FreeImage_GetScanLine(pair.get(), y);
            const uint8_t* a = FreeImage_GetScanLine(anaglyph.get(), y);
            const uint8_t* s = FreeImage_GetScanLine(image.get(), y);
            for (int x = 0; x < dw; ++x) {
                const uint8_t* half = p + 3 * (photoSide + x);
                ASSERT_EQ(std::vector<uint8_t>(half, half + 3), std::vector<uint8_t>(s + 3 * x, s + 3 * x + 3))
                    << x << "," << y;
                ASSERT_EQ(a[3 * x + 1], (half[0] + half[1] + half[2]) / 3) << x << "," << y;
            }
        }
    }
}

// Numbers that no control can hold, from the settings file, a project or typed and pasted into
// the edits: every command says which number, asks for no file and writes nothing.
TEST(SessionNumbers, NumbersNoControlCanHoldStopEveryCommand)
{
    CProcessStateSnapshot state;
    CLanguageScope english(0);
    CSessionProfile profile;
    CTempDir work;
    const std::string photo = work.File("photo.png");
    const std::string depth = work.File("depth.png");
    ASSERT_TRUE(FreeImage_Save(
        FIF_PNG, MakeBitmap(48, 30, 24, [](int x, int y, int k) { return (x * 5 + y + k * 40) & 0xFF; }).get(),
        photo.c_str(), 0));
    ASSERT_TRUE(
        FreeImage_Save(FIF_PNG, MakeBitmap(48, 30, 8, [](int x, int, int) { return x * 5; }).get(), depth.c_str(), 0));
    const std::string parallax = "Enter parallax!";
    const std::string window = "Enter the stereo window position from 0 to 100!";
    const std::string views = "Enter the number of views from 1 to 999!";
    struct Case
    {
        const char* key;
        const char* value;
        const std::string& message;
    };
    const Case cases[] = {
        // "nan" and "inf" are no numbers at all there: such a key leaves its control as it is.
        {"Parallax", "1e8", parallax},
        {"Parallax", "1e300", parallax},
        {"Parallax", "-99999999999", parallax},
        {"Stereo window", "-20", window},
        {"Stereo window", "-99999999999", window},
        {"Views number", "0", views},
        {"Views number", "-5", views},
        {"Views number", "99999999999", views},
    };
    // The settings keys with the case's value in place of its key's usual one.
    auto keys = [](const Case& c) {
        std::string text;
        for (const auto& [key, usual] : {std::pair{"Views number", "3"}, {"Parallax", "4"}, {"Stereo window", "100"}})
            text += std::string(key) + "=" + (std::string(key) == c.key ? c.value : usual) + "\n";
        return text + "Automatic filling gaps=1\nGaps filling algorithm=0\nDelete=1\nPreview=0\n";
    };
    // Every command that generates: ViewMaster, the view sequence, the layer split.
    auto everyCommand = [](QWidget* w) {
        Click(w, 1036);
        Click(w, 1007);
        WhenShown(145, [](QWidget* d) { Click(d, IDOK); });
        Click(w, 1065);
    };

    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("settings file: ") + c.key + "=" + c.value);
        profile.WriteSettings("[Project file]\n" + keys(c));
        CModalScript script;
        ScopedModalScript use(script);
        RunProgram([&](QWidget* w) {
            script.fileDialogAnswers = {photo, depth};
            Click(w, 1000);
            Click(w, 1002);
            everyCommand(w);
        });
        EXPECT_EQ(MessageTexts(script), std::vector<std::string>(3, c.message));
        EXPECT_EQ(script.fileDialogs.size(), 2u); // the two "Open..." only
    }

    profile.WriteSettings("");
    CModalScript script;
    ScopedModalScript use(script);
    RunProgram([&](QWidget* w) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string("project: ") + c.key + "=" + c.value);
            std::ofstream(work.File("p.zvk"))
                << "[Project file]\nImage file name=\"" << photo << "\"\nDepth map file name=\"" << depth << "\"\n"
                << keys(c);
            script.messages.clear();
            script.fileDialogAnswers = {work.File("p.zvk")};
            Click(w, 1059);
            everyCommand(w);
            EXPECT_EQ(MessageTexts(script), std::vector<std::string>(3, c.message));
        }

        // Typed and pasted: the edits keep what can be typed, and the counts they then hold
        // are still checked.
        script.messages.clear();
        auto* parallaxEdit = w->findChild<QLineEdit*>("1006");
        parallaxEdit->setFocus();
        struct Pasted
        {
            const char* clipboard;
            const char* field;
        } pastes[] = {{"1e8", "18"}, {"nan", "18"}, {"-99999999999", "100"}}; // the last one cut as typed
        for (const Pasted& p : pastes) {
            QApplication::clipboard()->setText(p.clipboard);
            parallaxEdit->selectAll();
            PressKey(parallaxEdit, Qt::Key_Insert, Qt::ShiftModifier);
            EXPECT_EQ(parallaxEdit->text().toStdString(), p.field) << p.clipboard;
        }
        for (const char* typed : {"0", "10000000", "99999999999"}) {
            TypeInto(w, 1004, typed);
            Click(w, 1007);
        }
        EXPECT_EQ(MessageTexts(script), std::vector<std::string>(3, views));
    });
    // The photograph, the depth map and the project: nothing was written.
    EXPECT_EQ(std::distance(fs::directory_iterator(work.Path()), {}), 3);
}

// The program started as in a session, in English with its profile in a folder of the test;
// `session` drives the main window and closes it.
class UseAsAUser : public ::testing::Test
{
protected:
    void SetUp() override
    {
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope,
                           QString::fromStdString(profile.Path().string()));
        SetProfileApplicationName("Voxtrel");
        SetRegistryKey("Kestaron");
        ASSERT_TRUE(WriteProfileInt("", "Language", 0));
    }
    void TearDown() override
    {
        SetRegistryKey("");
        SetProfileApplicationName("");
    }
    void Run(const std::function<void(QWidget*)>& session)
    {
        ScopedModalScript use(script);
        WhenShown(102, [&](QWidget* w) {
            Click(w, 1019); // no previews: nothing modal after each result
            session(w);
            w->close();
        });
        CVoxtrelApp app;
        EXPECT_FALSE(app.InitInstance());
    }
    static void SavePhoto(const std::string& path, int width, int height = 40)
    {
        BitmapPtr b =
            MakeBitmap(width, height, 24, [](int x, int y, int k) { return (x * 7 + y * 3 + k * 70) & 0xFF; });
        ASSERT_TRUE(FreeImage_Save(FreeImage_GetFIFFromFilename(path.c_str()), b.get(), path.c_str(), 0)) << path;
    }
    static void SaveDepth(const std::string& path, int width, int height = 40)
    {
        BitmapPtr b = MakeBitmap(width, height, 8, [width](int x, int, int) { return x * 255 / (width - 1); });
        ASSERT_TRUE(FreeImage_Save(FreeImage_GetFIFFromFilename(path.c_str()), b.get(), path.c_str(), 0)) << path;
    }
    std::vector<std::string> Messages() const
    {
        std::vector<std::string> texts;
        for (const ShownMessage& m : script.messages)
            texts.push_back(m.text);
        return texts;
    }

    CProcessStateSnapshot state;
    CTempDir profile;
    CTempDir work;
    CModalScript script;
};

// A file that fails to open, by either "Open..." or from a project, leaves the photo and the
// depth map opened before current: the labels still name them, and the outputs and the saved
// project use them.
TEST_F(UseAsAUser, FailedOpensKeepThePreviousFilesAndTheOutputsWork)
{
    const std::string photo = work.File("photo.png");
    const std::string depth = work.File("depth.png");
    const std::string other = work.File("other.png");
    const std::string damaged = work.File("damaged.jpg");
    SavePhoto(photo, 64);
    SaveDepth(depth, 64);
    SavePhoto(other, 64);
    SavePhoto(damaged, 64);
    CutJpegScan(damaged);
    const std::string damagedText = "The file " + damaged + " is damaged!";
    // Projects naming the damaged file: as the photo, and as the depth map of another photo.
    std::ofstream(work.File("bad-image.zvk")) << "[Project file]\nImage file name=\"" << damaged
                                              << "\"\nDepth map file name=\"" << depth << "\"\nViews number=5\n";
    std::ofstream(work.File("bad-depth.zvk")) << "[Project file]\nImage file name=\"" << other
                                              << "\"\nDepth map file name=\"" << damaged << "\"\nViews number=5\n";

    std::vector<std::string> labels;
    auto look = [&](QWidget* w) {
        labels.push_back(w->findChild<QLabel*>("1001")->text().toStdString() + " | " +
                         w->findChild<QLabel*>("1003")->text().toStdString() + " | " + Status(w) + " | " +
                         w->findChild<QLineEdit*>("1004")->text().toStdString());
    };
    Run([&](QWidget* w) {
        script.fileDialogAnswers = {photo, depth, damaged, damaged};
        Click(w, 1000);
        Click(w, 1002);
        look(w);
        Click(w, 1000); // the damaged photo
        Click(w, 1002); // the damaged file as a depth map
        look(w);
        script.fileDialogAnswers = {work.File("pair.tif"), work.File("session")};
        Click(w, 1036); // ViewMaster
        look(w);
        Click(w, 1061); // Save project

        script.fileDialogAnswers = {work.File("bad-image.zvk")};
        Click(w, 1059);
        look(w);
        script.fileDialogAnswers = {work.File("bad-depth.zvk"), work.File("chroma.tif")};
        Click(w, 1059);
        look(w);
        WhenShown(137, [](QWidget* d) {
            Click(d, IDOK);
            Click(d, IDCANCEL);
        });
        Click(w, 1047); // ChromaDepth from the other photo and the first depth map
        look(w);
    });

    EXPECT_EQ(labels, (std::vector<std::string>{
                          "photo.png | depth.png | 24b RGB | 2",
                          "photo.png | depth.png | 24b RGB | 2",
                          "photo.png | depth.png | Done | 2",
                          // The damaged photo stops the project: nothing of it is applied.
                          "photo.png | depth.png | Done | 2",
                          // The photo of the project is opened, its damaged depth map stops it.
                          "other.png | depth.png | 24b RGB | 2",
                          "other.png | depth.png | Done | 2",
                      }));
    EXPECT_EQ(Messages(), (std::vector<std::string>{damagedText, damagedText, damagedText, damagedText}));
    EXPECT_EQ(ImageSize(work.File("pair.tif")), std::make_pair(128, 40));
    EXPECT_EQ(ImageSize(work.File("chroma.tif")), std::make_pair(64, 40));
    EXPECT_EQ(
        FileText(work.File("session.zvk"))
            .rfind("[Project file]\nImage file name=\"" + photo + "\"\nDepth map file name=\"" + depth + "\"\n", 0),
        0u);
}

// A batch over a folder whose photos are listed in no particular order: they are numbered by
// name, a photo without a depth map is named and passed over, and the run ends with "Done".
TEST_F(UseAsAUser, BatchGoesOnPastAPhotoWithoutADepthMapAndNumbersByName)
{
    fs::create_directory(work.Path() / "photos");
    fs::create_directory(work.Path() / "depths");
    fs::create_directory(work.Path() / "out");
    // Each photo has its own width, so a result tells which photo it was made from.
    SavePhoto(work.File("photos/b.png"), 30);
    SavePhoto(work.File("photos/A.png"), 40);
    SavePhoto(work.File("photos/c.jpg"), 50);
    SavePhoto(work.File("photos/a2.png"), 60);
    SaveDepth(work.File("depths/b.png"), 30);
    SaveDepth(work.File("depths/A.tif"), 40);
    SaveDepth(work.File("depths/c.png"), 50);

    std::vector<std::string> statuses;
    Run([&](QWidget* w) {
        script.folderAnswers = {work.File("photos"), work.File("depths")};
        Click(w, 1051);
        Click(w, 1052);
        script.fileDialogAnswers = {work.File("out/set.tif")};
        Click(w, 1044); // Cross eyed
        statuses.push_back(Status(w));
    });

    EXPECT_EQ(statuses, std::vector<std::string>{"Done"});
    EXPECT_EQ(Messages(), std::vector<std::string>{"No depth map was found for a2.png!"});
    // A, a2 (no depth map), b, c.
    EXPECT_EQ(ImageSize(work.File("out/set0001.tif")), std::make_pair(80, 40));
    EXPECT_FALSE(fs::exists(work.File("out/set0002.tif")));
    EXPECT_EQ(ImageSize(work.File("out/set0003.tif")), std::make_pair(60, 40));
    EXPECT_EQ(ImageSize(work.File("out/set0004.tif")), std::make_pair(100, 40));
    EXPECT_EQ(std::distance(fs::directory_iterator(work.Path() / "out"), {}), 3);
}

// A photo the batch passed over (it has no depth map) does not become current: after the run the
// current pair is the last pair made, or the pair current before when none was made, so that a
// project saved then names files that exist and loads without a word.
TEST_F(UseAsAUser, PhotoTheBatchPassedOverDoesNotBecomeCurrent)
{
    const std::string photo = work.File("photo.png"), depth = work.File("depth.png");
    SavePhoto(photo, 64);
    SaveDepth(depth, 64);
    for (const char* folder : {"alone", "photos", "depths", "out"})
        fs::create_directory(work.Path() / folder);
    SavePhoto(work.File("alone/z.png"), 30); // no depth map
    SavePhoto(work.File("photos/a.png"), 40);
    SaveDepth(work.File("depths/a.png"), 40);
    SavePhoto(work.File("photos/b.png"), 50); // no depth map, and last
    const auto projectPair = [&](const std::string& image, const std::string& depthMap) {
        return "[Project file]\nImage file name=\"" + image + "\"\nDepth map file name=\"" + depthMap + "\"\n";
    };

    std::vector<std::string> savedPairs, messagesOfLoads;
    Run([&](QWidget* w) {
        script.fileDialogAnswers = {photo, depth};
        Click(w, 1000);
        Click(w, 1002);
        for (const char* folder : {"alone", "photos"}) {
            script.folderAnswers = {work.File(folder), work.File("depths")};
            Click(w, 1051);
            Click(w, 1052);
            script.fileDialogAnswers = {work.File("out/") + folder + ".tif"};
            Click(w, 1044);
            const std::string project = work.File(std::string(folder) + ".zvk");
            script.fileDialogAnswers = {project, project};
            Click(w, 1061);
            const std::string text = FileText(project);
            savedPairs.push_back(text.substr(0, text.find("Views number")));
            const size_t before = script.messages.size();
            Click(w, 1059);
            for (size_t i = before; i < script.messages.size(); ++i)
                messagesOfLoads.push_back(script.messages[i].text);
        }
    });

    EXPECT_EQ(savedPairs,
              (std::vector<std::string>{projectPair(photo, depth),
                                        projectPair(work.File("photos/a.png"), work.File("depths/a.png"))}));
    EXPECT_TRUE(messagesOfLoads.empty()) << messagesOfLoads.front();
    EXPECT_EQ(ImageSize(work.File("out/photos0001.tif")), std::make_pair(80, 40));
}

// While a run dispatches the window's messages, every command that would open a dialog or
// change the inputs only beeps, so that nothing holds the run; the run makes all its files.
TEST_F(UseAsAUser, SecondCommandDuringARunBeepsAndTheRunFinishes)
{
    const std::string photo = work.File("photo.png");
    const std::string depth = work.File("depth.png");
    SavePhoto(photo, 64);
    SaveDepth(depth, 64);

    // Buttons: both "Open...", both "Batch...", Anaglyph, ChromaDepth, Smooth, Split to layers,
    // About, Load project, Save project, and the output buttons.
    const int commands[] = {1000, 1002, 1051, 1052, 1009, 1047, 1031, 1065, 1028, 1059, 1061, 1036, 1044, 1007};
    int beepsDuringRun = -1;
    size_t dialogsDuringRun = 0;
    bool anyDialogShown = false;
    std::string imageLabelDuringRun;
    std::string status;
    int viewsDuringRun = 0, windowDuringRun = 0, viewsAfterRun = 0, windowAfterRun = 0;
    Run([&](QWidget* w) {
        script.fileDialogAnswers = {photo, depth};
        Click(w, 1000);
        Click(w, 1002);
        TypeInto(w, 1004, "4");
        QTimer clicker;
        bool clicked = false;
        QObject::connect(&clicker, &QTimer::timeout, [&] {
            if (clicked || !g_pMainDlg || !g_pMainDlg->m_bBusy)
                return;
            clicked = true;
            const int beeps = script.beeps;
            const size_t dialogs = script.fileDialogs.size() + script.folderRequests.size();
            // Answers the dialogs would take if they opened.
            script.fileDialogAnswers = {work.File("other.png"), work.File("other.png")};
            script.folderAnswers = {work.File("x"), work.File("y")};
            for (const int id : commands)
                Click(w, id);
            g_pMainDlg->OnSysCommand(0x0010, 0); // About from the system menu
            g_pMainDlg->OnSysCommand(0x0020, 0); // the language switch
            w->close();                          // the window's close box: the run holds its window
            beepsDuringRun = script.beeps - beeps;
            // Numbers typed or slid meanwhile reach the fields only when the run has ended: the
            // run makes the 4 views with the stereo window it started with.
            TypeInto(w, 1004, "7");
            w->findChild<QSlider*>("1029")->setValue(50);
            viewsDuringRun = g_pMainDlg->m_nViews;
            windowDuringRun = g_pMainDlg->m_nStereoWindowPercent;
            dialogsDuringRun = script.fileDialogs.size() + script.folderRequests.size() - dialogs;
            imageLabelDuringRun = w->findChild<QLabel*>("1001")->text().toStdString();
            Click(w, 1018); // Help opens the browser, no dialog: still available
        });
        clicker.start(0);
        // A dialog opened meanwhile would hold the run until it is closed: it is noted and closed.
        QTimer closer;
        QObject::connect(&closer, &QTimer::timeout, [&] {
            for (const int id : {100, 132, 137, 142, 143, 145})
                if (QWidget* dialog = ShownDialog(id)) {
                    anyDialogShown = true;
                    dialog->close();
                }
        });
        closer.start(10);
        script.fileDialogAnswers = {work.File("views.tif")};
        Click(w, 1007);
        clicker.stop();
        closer.stop();
        status = Status(w);
        viewsAfterRun = g_pMainDlg->m_nViews;
        windowAfterRun = g_pMainDlg->m_nStereoWindowPercent;
    });

    EXPECT_EQ(beepsDuringRun, static_cast<int>(std::size(commands)) + 3);
    EXPECT_EQ(dialogsDuringRun, 0u);
    EXPECT_FALSE(anyDialogShown);
    EXPECT_EQ(imageLabelDuringRun, "photo.png");
    EXPECT_EQ(status, "Done");
    for (const char* name : {"views001.tif", "views002.tif", "views003.tif", "views004.tif"})
        EXPECT_EQ(ImageSize(work.File(name)), std::make_pair(64, 40)) << name;
    EXPECT_FALSE(fs::exists(work.File("views005.tif")));
    EXPECT_EQ(std::make_pair(viewsDuringRun, windowDuringRun), std::make_pair(4, 100));
    EXPECT_EQ(std::make_pair(viewsAfterRun, windowAfterRun), std::make_pair(7, 50));
    EXPECT_EQ(script.shellOpens.size(), 1u);
    EXPECT_TRUE(script.messages.empty());
    EXPECT_EQ(g_nLanguage, 0);
}

// A command reads its settings when it starts: the parallax typed or emptied, another filler
// chosen or "Fill the gaps" cleared while a layered batch or a view sequence runs changes none of
// its files (each the same, byte for byte, as those of the same command left alone), stops
// nothing, and reaches the fields when the run ends.
TEST_F(UseAsAUser, SettingsChangedDuringARunApplyWhenItEnds)
{
    for (const char* folder : {"photos", "depths"})
        fs::create_directory(work.Path() / folder);
    for (const char* name : {"a", "b", "c"}) {
        SavePhoto(work.File("photos/" + std::string(name) + ".png"), 64);
        SaveDepth(work.File("depths/" + std::string(name) + ".png"), 64);
    }
    const std::string photo = work.File("photo.png"), depth = work.File("depth.png");
    SavePhoto(photo, 64);
    SaveDepth(depth, 64);
    const auto emptyParallax = [](QWidget* w) {
        auto* edit = w->findChild<QLineEdit*>("1006");
        edit->setFocus();
        edit->selectAll();
        PressKey(edit, Qt::Key_Backspace, Qt::NoModifier, "\b");
    };
    struct Case
    {
        const char* name;
        bool batch;
        int command;
        int method; // the filler's radio
        std::function<void(QWidget*)> touch;
        std::vector<const char*> files;
        int parallaxAfter, methodAfter;
        BOOL fillGapsAfter;
    };
    const std::vector<const char*> pairs{"out0001.tif", "out0002.tif", "out0003.tif"};
    const Case cases[] = {
        {"parallax typed", true, 1036, 1085, [](QWidget* w) { TypeInto(w, 1006, "9"); }, pairs, 9,
         GAPFILL_MIRROR_PIXELS, TRUE},
        {"parallax emptied", true, 1036, 1085, emptyParallax, pairs, 0, GAPFILL_MIRROR_PIXELS, TRUE},
        {"copy pixels chosen", true, 1036, 1085, [](QWidget* w) { Click(w, 1083); }, pairs, 4, GAPFILL_COPY_PIXELS,
         TRUE},
        {"fill the gaps cleared", true, 1036, 1085, [](QWidget* w) { Click(w, 1046); }, pairs, 4, GAPFILL_MIRROR_PIXELS,
         FALSE},
        {"fill the gaps cleared in a sequence",
         false,
         1007,
         1083,
         [](QWidget* w) { Click(w, 1046); },
         {"out001.tif", "out002.tif", "out003.tif"},
         4,
         GAPFILL_COPY_PIXELS,
         FALSE},
    };
    struct Outcome
    {
        std::vector<std::string> statuses, messages;
        std::vector<bool> sameFiles;
        int parallax = -1, method = -1;
        BOOL fillGaps = -1;
    };
    std::vector<Outcome> outcomes;
    Run([&](QWidget* w) {
        TypeInto(w, 1004, "3");
        int number = 0;
        for (const Case& c : cases) {
            const std::string folder = work.File("case" + std::to_string(++number));
            for (const char* run : {"/left", "/touched"})
                fs::create_directories(folder + run);
            // The settings of the command.
            TypeInto(w, 1006, "4");
            if (!w->findChild<QAbstractButton*>("1046")->isChecked())
                Click(w, 1046);
            Click(w, c.method);
            if (c.batch) {
                script.folderAnswers = {work.File("photos"), work.File("depths")};
                Click(w, 1051);
                Click(w, 1052);
            } else {
                script.fileDialogAnswers = {photo, depth};
                Click(w, 1000);
                Click(w, 1002);
            }
            script.messages.clear();
            Outcome outcome;
            script.fileDialogAnswers = {folder + "/left/out.tif"};
            Click(w, c.command);
            outcome.statuses.push_back(Status(w));

            // The same command again, touched while its first image or view is made.
            QTimer toucher;
            bool touched = false;
            QObject::connect(&toucher, &QTimer::timeout, [&] {
                if (touched || !g_pMainDlg->m_bBusy)
                    return;
                touched = true;
                c.touch(w);
            });
            toucher.start(0);
            script.fileDialogAnswers = {folder + "/touched/out.tif"};
            Click(w, c.command);
            toucher.stop();
            outcome.statuses.push_back(touched ? Status(w) : "not touched");
            outcome.messages = Messages();
            for (const char* file : c.files) {
                const std::string left = FileText(folder + "/left/" + file);
                outcome.sameFiles.push_back(!left.empty() && FileText(folder + "/touched/" + file) == left);
            }
            outcome.parallax = g_pMainDlg->m_nParallaxPercent;
            outcome.method = g_pMainDlg->m_nGapFillMethod;
            outcome.fillGaps = g_pMainDlg->m_bFillGaps;
            outcomes.push_back(outcome);
        }
    });

    ASSERT_EQ(outcomes.size(), std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        const Outcome& o = outcomes[i];
        SCOPED_TRACE(c.name);
        EXPECT_EQ(o.statuses, (std::vector<std::string>{"Done", "Done"}));
        EXPECT_TRUE(o.messages.empty()) << o.messages.front();
        EXPECT_EQ(o.sameFiles, std::vector<bool>(c.files.size(), true));
        EXPECT_EQ(std::make_tuple(o.parallax, o.method, o.fillGaps),
                  std::make_tuple(c.parallaxAfter, c.methodAfter, c.fillGapsAfter));
    }
}

} // namespace
