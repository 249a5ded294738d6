// One whole session as a user has it, in each language: the program's start-up with its profile
// and settings in a folder of the test, then only clicks and typing in the main dialog and the
// dialogs it opens (the test seam answers the file dialogs), then the close box.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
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

} // namespace
