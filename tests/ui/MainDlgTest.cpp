// The main dialog as a user drives it: its defaults, the coupling of its sliders and edits,
// the check boxes and batch buttons, help, the settings file and project files, closing, and
// one whole session from start-up to shutdown in each language.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QSettings>
#include <QSlider>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <sys/stat.h>
#include <unistd.h>

#include "DialogTestUtil.h"
#include "KeyInput.h"
#include "TestUtil.h"
#include "common/Paths.h"
#include "platform/App.h"
#include "platform/TestSeam.h"
#include "ui/Preview.h"
#include "ui/VoxtrelApp.h"
#include "ui/VoxtrelDlg.h"

namespace {

namespace fs = std::filesystem;

// Reads the file byte for byte. A file that is missing or cannot be opened gives an empty string,
// because the stream then yields no characters.
std::string FileText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Binary mode keeps "\n" as written. The temporary stream closes at the end of the statement, so
// the file is complete before the next line reads it. If the folder does not exist, nothing is
// written and nothing is reported.
void WriteText(const std::string& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary) << text;
}

// Finds the child whose object name is the id in decimal. A miss records a non-fatal failure
// naming the id and returns null. Callers that go on to dereference the result must therefore be
// sure the control exists.
template <class T> T* Ctrl(QWidget* window, int id)
{
    T* w = window->findChild<T*>(QString::number(id));
    EXPECT_NE(w, nullptr) << id;
    return w;
}

// click() emits the button's signals as a mouse click would, toggling check boxes and radios on
// the way.
void Click(QWidget* window, int id)
{
    if (auto* b = Ctrl<QAbstractButton>(window, id))
        b->click();
}

// Replaces an edit's text as a user does: select all, then type (an empty text deletes).
void TypeInto(QWidget* window, int id, const QString& text)
{
    auto* edit = Ctrl<QLineEdit>(window, id);
    if (!edit)
        return;
    // Focus comes first so the key events reach this edit. Selecting all makes the typed text
    // replace the old text instead of adding to it, as a user's select-all then typing would.
    edit->setFocus();
    edit->selectAll();
    // With the whole text selected, one Backspace deletes it all. This is how an empty text is
    // entered, since typing nothing would change nothing.
    if (text.isEmpty())
        PressKey(edit, Qt::Key_Backspace);
    else
        TypeText(edit, text);
}

// Looks for a line edit first, then a label with the same name, so one helper reads both editable
// and display-only numbers. If neither exists, the test fails with the id and the result is empty.
std::string Text(QWidget* window, int id)
{
    if (auto* e = window->findChild<QLineEdit*>(QString::number(id)))
        return e->text().toStdString();
    if (auto* l = window->findChild<QLabel*>(QString::number(id)))
        return l->text().toStdString();
    ADD_FAILURE() << "no text control " << id;
    return {};
}

// -1 stands for a missing slider, so it never equals the positions the tests expect.
int SliderPos(QWidget* window, int id)
{
    auto* s = Ctrl<QSlider>(window, id);
    return s ? s->value() : -1;
}

// The profile and the settings file in a folder of the test, for the life of the object.
class CProfileScope
{
public:
    // Points QSettings' user-scope native files at the temporary folder, then sets the application
    // name and key. Folder() and SettingsFile() expect the key as the folder and the application
    // name as the file name inside it.
    CProfileScope()
    {
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope,
                           QString::fromStdString(m_dir.Path().string()));
        SetProfileApplicationName("Voxtrel");
        SetRegistryKey("Kestaron");
    }
    // Clears both names so a later test starts without this scope's profile.
    ~CProfileScope()
    {
        SetRegistryKey("");
        SetProfileApplicationName("");
    }
    std::string Folder() const { return m_dir.File("Kestaron"); }
    std::string SettingsFile() const { return m_dir.File("Kestaron/Voxtrel.ini"); }

private:
    // Every path this scope hands out lies under this folder.
    CTempDir m_dir;
};

// Runs the main dialog modally; body runs once its window is shown, then the window's close
// box is pressed unless body closed it already.
void RunMainDialog(CVoxtrelDlg& dlg, const std::function<void(QWidget*)>& body)
{
    // The callback is registered before DoModal because DoModal blocks until the window closes.
    // Without the final close, DoModal would never return. HasWindow() guards against closing a
    // second time when body already ended the dialog.
    WhenShown(102, [&dlg, body](QWidget* window) {
        body(window);
        if (dlg.HasWindow())
            window->close();
    });
    dlg.DoModal();
}

// The exact text written at close when nothing differs from the defaults. Tests compare it byte
// for byte, so the key order and the final newline both matter.
const char* const kDefaultSettings =
    "[Project file]\nViews number=2\nParallax=4\nStereo window=100\nAutomatic filling gaps=1\n"
    "Gaps filling algorithm=0\nDelete=1\nPreview=1\n";

TEST(MainDialog, InitialisationSetsEveryDefault)
{
    CProcessStateSnapshot state;
    // Each language gets a fresh profile and script, so the settings file checked at the end is
    // the one this round's close wrote.
    for (const int language : {0, 1}) {
        SCOPED_TRACE(language);
        CLanguageScope scope(language);
        CProfileScope profile;
        CModalScript script;
        ScopedModalScript use(script);
        // Values other than the defaults are set before construction, so the later checks prove
        // the start writes ANAGLYPH_GREY and 3 rather than finding them already there.
        g_nAnaglyphKind = ANAGLYPH_COLOUR;
        g_nLayerCount = 9;
        CVoxtrelDlg dlg;
        RunMainDialog(dlg, [&](QWidget* w) {
            EXPECT_EQ(g_pMainDlg, &dlg);
            EXPECT_EQ(w->windowTitle().toStdString(), "Voxtrel");
            EXPECT_FALSE(w->windowIcon().isNull());
            EXPECT_EQ(Text(w, 1004), "2");
            EXPECT_EQ(Text(w, 1005), "12");
            EXPECT_EQ(Text(w, 1017), "0");
            EXPECT_EQ(Text(w, 1006), "4");
            EXPECT_EQ(Text(w, 1024), "100");
            // The only text here that depends on the language; the numbers read the same in both.
            EXPECT_EQ(Text(w, 1022), language ? "Чего изволите?" : "What do you want, master?");
            EXPECT_EQ(SliderPos(w, 1066), 4);
            EXPECT_EQ(SliderPos(w, 1029), 100);
            EXPECT_EQ(Ctrl<QSlider>(w, 1066)->maximum(), 100);
            EXPECT_EQ(Ctrl<QSlider>(w, 1029)->minimum(), 0);
            for (const int id : {1019, 1033, 1046, 1068, 1069, 1083})
                EXPECT_TRUE(Ctrl<QAbstractButton>(w, id)->isChecked()) << id;
            EXPECT_EQ(Ctrl<QComboBox>(w, 1010)->currentText().toStdString(), "TIFF");
            // These controls exist but start hidden. Ctrl still finds them, since findChild
            // ignores visibility.
            for (const int id : {1005, 1008, 1010, 1017, 1027, 1045, 1057, 1058, 1038, 1039})
                EXPECT_TRUE(Ctrl<QWidget>(w, id)->isHidden()) << id;
            EXPECT_EQ(dlg.m_nViews, 2);
            EXPECT_EQ(dlg.m_nParallaxPercent, 4);
            EXPECT_EQ(dlg.m_nStereoWindowPercent, 100);
            EXPECT_EQ(dlg.m_nSaveFormat, SAVE_TIFF);
            EXPECT_EQ(dlg.m_nGapFillMethod, GAPFILL_COPY_PIXELS);
            EXPECT_EQ(g_nAnaglyphKind, ANAGLYPH_GREY);
            EXPECT_EQ(g_nLayerCount, 3);
            // The thumbnail panes cover their placeholders.
            for (const auto& [paneId, placeholderId] : {std::pair{9998, 1038}, std::pair{9999, 1039}}) {
                QWidget* pane = Ctrl<QWidget>(w, paneId);
                ASSERT_NE(pane, nullptr);
                EXPECT_TRUE(pane->isVisible());
                EXPECT_EQ(pane->geometry(), Ctrl<QWidget>(w, placeholderId)->geometry());
            }
            EXPECT_EQ(g_paneImage.GetWidget(), Ctrl<QWidget>(w, 9998));
            // The system menu's appended items.
            CMenu* menu = dlg.GetSystemMenu(false);
            ASSERT_NE(menu, nullptr);
            ASSERT_EQ(menu->GetMenuItemCount(), 4);
            EXPECT_EQ(menu->Items()[1].id, 0x0010u);
            EXPECT_EQ(menu->Items()[1].text, language ? "О &программе..." : "&About Voxtrel...");
            EXPECT_EQ(menu->Items()[3].id, 0x0020u);
            EXPECT_EQ(menu->Items()[3].text, language ? "Сменить &язык..." : "S&witch Language...");
        });
        // A clean start and close shows no message, and the close writes exactly the default
        // settings.
        EXPECT_TRUE(script.messages.empty());
        EXPECT_EQ(FileText(profile.SettingsFile()), kDefaultSettings);
    }
}

// One typed entry and what it must leave behind. For the views edit the slider value is ignored,
// because that branch checks only the number.
struct TypingCase
{
    const char* name;
    int language;
    int edit;
    const char* typed;
    const char* shown; // the edit's text afterwards
    int number;        // the field afterwards
    int slider;        // the slider afterwards
};

// Lets gtest print the case's name in failure output instead of raw bytes.
void PrintTo(const TypingCase& c, std::ostream* os)
{
    *os << c.name;
}

class MainDialogTyping : public ::testing::TestWithParam<TypingCase>
{
};

TEST_P(MainDialogTyping, EditsDriveTheirFieldsAndSliders)
{
    const TypingCase& c = GetParam();
    CLanguageScope scope(c.language);
    CProfileScope profile;
    CModalScript script;
    ScopedModalScript use(script);
    CVoxtrelDlg dlg;
    RunMainDialog(dlg, [&](QWidget* w) {
        TypeInto(w, c.edit, c.typed);
        EXPECT_EQ(Text(w, c.edit), c.shown);
        // The edit id chooses which field and slider to check. 1006 goes with m_nParallaxPercent
        // and slider 1066, 1024 with m_nStereoWindowPercent and slider 1029, anything else with
        // m_nViews alone.
        if (c.edit == 1006) {
            EXPECT_EQ(dlg.m_nParallaxPercent, c.number);
            EXPECT_EQ(SliderPos(w, 1066), c.slider);
        } else if (c.edit == 1024) {
            EXPECT_EQ(dlg.m_nStereoWindowPercent, c.number);
            EXPECT_EQ(SliderPos(w, 1029), c.slider);
        } else {
            EXPECT_EQ(dlg.m_nViews, c.number);
        }
    });
}

// For example, "250" in parallax is cut to 100 in edit, field and slider. "4.5" stays as text
// while the field takes 4. Views take 300 unbounded. In English the stereo edit ignores typing and
// stays 100. The name generator uses the index because gtest accepts only letters, digits and
// underscores in test names.
INSTANTIATE_TEST_SUITE_P(
    Cases, MainDialogTyping,
    ::testing::Values(TypingCase{"parallax above 100 is cut", 0, 1006, "250", "100", 100, 100},
                      TypingCase{"a fraction keeps its text, the field its whole part", 0, 1006, "4.5", "4.5", 4, 4},
                      TypingCase{"parallax emptied", 0, 1006, "", "", 0, 0},
                      TypingCase{"views emptied", 0, 1004, "", "", 0, 0},
                      TypingCase{"views without bound", 0, 1004, "300", "300", 300, 0},
                      TypingCase{"English stereo window is read-only", 0, 1024, "50", "100", 100, 100},
                      TypingCase{"Russian stereo window above 100 is cut", 1, 1024, "150", "100", 100, 100},
                      TypingCase{"Russian stereo window", 1, 1024, "35", "35", 35, 35}),
    [](const ::testing::TestParamInfo<TypingCase>& info) { return "case" + std::to_string(info.index); });

TEST(MainDialog, MovingEitherSliderRewritesBothEdits)
{
    CLanguageScope scope(0);
    CProfileScope profile;
    CModalScript script;
    ScopedModalScript use(script);
    CVoxtrelDlg dlg;
    RunMainDialog(dlg, [&](QWidget* w) {
        // The fraction is typed first so the slider moves below can show that they rewrite this
        // edit from the whole-number field.
        TypeInto(w, 1006, "4.5");
        auto* stereo = Ctrl<QSlider>(w, 1029);
        stereo->setFocus();
        // Left on a horizontal slider lowers it by one single step, so the position goes from 100
        // to 99.
        PressKey(stereo, Qt::Key_Left); // one line down from 100
        EXPECT_EQ(Text(w, 1024), "99");
        EXPECT_EQ(dlg.m_nStereoWindowPercent, 99);
        EXPECT_EQ(Text(w, 1006), "4"); // the fraction is gone: both edits follow both sliders
        auto* parallax = Ctrl<QSlider>(w, 1066);
        parallax->setFocus();
        // End moves the slider to its maximum, 100. The stereo edit keeps 99, which shows this
        // slider leaves the other field's value alone.
        PressKey(parallax, Qt::Key_End);
        EXPECT_EQ(Text(w, 1006), "100");
        EXPECT_EQ(dlg.m_nParallaxPercent, 100);
        EXPECT_EQ(Text(w, 1024), "99");
    });
}

TEST(MainDialog, FillTheGapsEnablesTheMethodsWithoutChangingTheChoice)
{
    CLanguageScope scope(0);
    CProfileScope profile;
    CModalScript script;
    ScopedModalScript use(script);
    CVoxtrelDlg dlg;
    RunMainDialog(dlg, [&](QWidget* w) {
        // Selecting radio 1085 first, then unchecking the fill box, shows that disabling the
        // methods keeps the radio choice.
        Click(w, 1085);
        Click(w, 1046);
        EXPECT_FALSE(dlg.m_bFillGaps);
        for (const int id : {1083, 1084, 1085, 1086})
            EXPECT_FALSE(Ctrl<QWidget>(w, id)->isEnabled()) << id;
        EXPECT_TRUE(Ctrl<QAbstractButton>(w, 1085)->isChecked());
        Click(w, 1046);
        EXPECT_TRUE(dlg.m_bFillGaps);
        for (const int id : {1083, 1084, 1085, 1086})
            EXPECT_TRUE(Ctrl<QWidget>(w, id)->isEnabled()) << id;
        // The method is compared only after UpdateData(true) copies the controls into the fields.
        // Radio 1085 is index 2 of 1083 to 1086 and reads back as GAPFILL_MIRROR_PIXELS.
        dlg.UpdateData(true);
        EXPECT_EQ(dlg.m_nGapFillMethod, GAPFILL_MIRROR_PIXELS);
        // The other checks follow their boxes at the click.
        Click(w, 1019);
        Click(w, 1033);
        EXPECT_FALSE(dlg.m_bPreviewImages);
        EXPECT_FALSE(dlg.m_bDeleteTempFiles);
    });
}

TEST(MainDialog, BatchButtonsChooseFoldersAndBatchModeStaysOnAfterCancel)
{
    CProcessStateSnapshot state;
    CLanguageScope scope(0);
    CProfileScope profile;
    CTempDir folder;
    CModalScript script;
    ScopedModalScript use(script);
    // Both folders start empty so the first cancelled pick can be seen to leave them empty.
    g_strBatchImageFolder.clear();
    g_strBatchDepthFolder.clear();
    CVoxtrelDlg dlg;
    const std::string chosen = folder.Path().string(), depths = folder.File("depths");
    // The depth folder must exist, as it is handed back by the scripted picker.
    fs::create_directory(depths);
    RunMainDialog(dlg, [&](QWidget* w) {
        // One cancel, std::nullopt, still turns batch mode on, though no folder is stored or
        // shown.
        script.folderAnswers = {std::nullopt};
        Click(w, 1051);
        EXPECT_TRUE(dlg.m_bBatchImages);
        EXPECT_EQ(g_strBatchImageFolder, "");
        EXPECT_EQ(Text(w, 1001), "");
        // The four answers are used in click order: the image folder, the depth folder, then two
        // cancels. The stored folder gets a trailing "/", so "/tmp/x" is kept as "/tmp/x/".
        script.folderAnswers = {chosen, depths, std::nullopt, std::nullopt};
        Click(w, 1051);
        EXPECT_EQ(g_strBatchImageFolder, chosen + "/");
        EXPECT_EQ(Text(w, 1001), chosen + "/");
        // Batch mode is turned off by hand so the next click can show that the depth picker does
        // not turn it back on.
        dlg.m_bBatchImages = FALSE;
        Click(w, 1052);
        EXPECT_FALSE(dlg.m_bBatchImages); // the depth map's folder does not touch batch mode
        EXPECT_EQ(g_strBatchDepthFolder, depths + "/");
        EXPECT_EQ(Text(w, 1003), depths + "/");
        Click(w, 1051);
        Click(w, 1052);
        EXPECT_EQ(g_strBatchImageFolder, chosen + "/"); // cancelled: the folders stay
        EXPECT_EQ(g_strBatchDepthFolder, depths + "/");
    });
    // Both pickers start at the drive root, which is the home folder here, whatever was chosen
    // before.
    EXPECT_EQ(script.folderRequests, std::vector<std::string>(5, QDir::homePath().toStdString()));
}

// One script serves both rounds, so shell opens add up: one Help press per round gives 1 after the
// first round and 2 after the second. The settings file is removed each round so each close's
// write is checked anew.
TEST(MainDialog, EnterAndEscCloseNothingAndTheCloseCommandsEndIt)
{
    CLanguageScope scope(0);
    CProfileScope profile;
    CModalScript script;
    ScopedModalScript use(script);
    for (const bool altF4 : {false, true}) {
        SCOPED_TRACE(altF4 ? "Alt+F4" : "close box");
        fs::remove(profile.SettingsFile());
        CVoxtrelDlg dlg;
        bool openAfterKeys = false;
        WhenShown(102, [&](QWidget* w) {
            QWidget* views = Ctrl<QWidget>(w, 1004);
            // Return and Escape, sent to the window and to an edit, must leave the dialog open.
            PressKey(w, Qt::Key_Return);
            PressKey(w, Qt::Key_Escape);
            PressKey(views, Qt::Key_Escape);
            // Enter presses the focused button, as in every dialog: "Help" opens the page.
            QWidget* help = Ctrl<QWidget>(w, 1018);
            help->setFocus();
            PressKey(help, Qt::Key_Return);
            PressKey(help, Qt::Key_Escape);
            // Recorded here, before the close, because the window must be checked while it should
            // still be open.
            openAfterKeys = dlg.HasWindow() && w->isVisible() && script.shellOpens.size() == (altF4 ? 2u : 1u);
            // Alt+F4 and the close box must both end DoModal and write the settings.
            if (altF4)
                PressKey(w, Qt::Key_F4, Qt::AltModifier);
            else
                w->close();
        });
        dlg.DoModal();
        EXPECT_TRUE(openAfterKeys);
        EXPECT_FALSE(dlg.HasWindow());
        EXPECT_EQ(FileText(profile.SettingsFile()), kDefaultSettings);
    }
}

TEST(MainDialog, HelpOpensThePageOfTheLanguageBesideTheProgram)
{
    CProfileScope profile;
    // In these cases a language number other than 0 and 1, here 5, gets the English page. A failed
    // shell open shows the message in the case's language. F1 is pressed on an edit, not on the
    // Help button.
    struct
    {
        int language;
        bool byKey;
        bool opens;
        const char* page;
        const char* message;
    } const cases[] = {
        {0, false, true, "help/help_eng.htm", ""},
        {1, false, true, "help/help.htm", ""},
        {5, true, true, "help/help_eng.htm", ""},
        {1, true, false, "help/help.htm", "Не удалось запустить приложение!"},
        {0, false, false, "help/help_eng.htm", "Couldn't launch browser!"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.language);
        CLanguageScope scope(c.language);
        CModalScript script;
        // The scripted shell open reports success or failure; the path is recorded either way, so
        // exactly one open is expected per case.
        script.shellOpenSucceeds = c.opens;
        ScopedModalScript use(script);
        CVoxtrelApp app; // routes the standard help command
        CVoxtrelDlg dlg;
        RunMainDialog(dlg, [&](QWidget* w) {
            if (c.byKey)
                PressKey(Ctrl<QWidget>(w, 1004), Qt::Key_F1);
            else
                Click(w, 1018);
        });
        ASSERT_EQ(script.shellOpens.size(), 1u);
        // The page is found beside the program: GetProgramDirectory() joined with the relative
        // page path.
        EXPECT_EQ(script.shellOpens[0], GetProgramDirectory() + c.page);
        if (*c.message) {
            ASSERT_EQ(script.messages.size(), 1u);
            EXPECT_EQ(script.messages[0].text, c.message);
        } else {
            EXPECT_TRUE(script.messages.empty());
        }
    }
}

TEST(MainDialog, OpenersRunTheirDialogs)
{
    CProcessStateSnapshot state;
    CLanguageScope scope(0);
    CProfileScope profile;
    CModalScript script;
    ScopedModalScript use(script);
    CVoxtrelDlg dlg;
    std::vector<int> seen;
    RunMainDialog(dlg, [&](QWidget* w) {
        // Set after start-up, which has put in ANAGLYPH_GREY, so the anaglyph dialog must show
        // this kind and not the start's.
        g_nAnaglyphKind = ANAGLYPH_COLOUR;
        for (const auto& [button, shownId] :
             {std::pair{1009, 143}, std::pair{1047, 137}, std::pair{1031, 132}, std::pair{1028, 100}}) {
            const int templateId = shownId; // a plain variable, which every compiler lets a lambda capture
            // Registered before the click, since the click runs its dialog modally and blocks
            // until this callback closes it. seen records which dialogs appeared, in order.
            WhenShown(templateId, [&seen, templateId](QWidget* d) {
                seen.push_back(templateId);
                if (templateId == 143) { // the anaglyph dialog shows the current kind
                    EXPECT_TRUE(Ctrl<QAbstractButton>(d, 1021)->isChecked());
                }
                d->close();
            });
            Click(w, button);
        }
        // 1057 starts hidden, yet click() still runs its handler, which shows the one message
        // "Test".
        Click(w, 1057);
    });
    EXPECT_EQ(seen, (std::vector<int>{143, 137, 132, 100}));
    ASSERT_EQ(script.messages.size(), 1u);
    EXPECT_EQ(script.messages[0].text, "Test");
}

TEST(SettingsFile, ValuesOverrideTheDefaultsAtStart)
{
    // method is the index among radios 1083 to 1086, with -1 meaning none is selected. The strings
    // are the edits' expected texts, and stereoField is the expected field.
    struct Case
    {
        const char* name;
        int language;
        const char* file;
        const char* views;
        const char* parallax;
        const char* stereo;
        int stereoField;
        bool fillGaps;
        int method; // radio selected after the start, -1 none
        bool deleteTemp, preview;
    };
    // For example, "[project FILE]" with "  Parallax = 300 " is still read, so the section name
    // and the spaces do not matter, and the value is cut to 100. Algorithm 7 selects no radio. A
    // stereo window of -20 is kept unclamped.
    const Case cases[] = {
        {"every key", 0,
         "[Project file]\nViews number=5\nParallax=7\nStereo window=60\nAutomatic filling gaps=0\n"
         "Gaps filling algorithm=2\nDelete=0\nPreview=1\n",
         "5", "7", "60", 60, false, 2, false, true},
        // A key that is missing, or whose value is not a number, leaves its control as it is.
        {"no key", 0, "[Project file]\n", "2", "4", "100", 100, true, 0, true, true},
        {"empty file", 0, "", "2", "4", "100", 100, true, 0, true, true},
        {"no numbers", 0,
         "[Project file]\nViews number=many\nParallax=\nStereo window=.5\nAutomatic filling gaps=yes\n"
         "Gaps filling algorithm=-\nDelete=off\nPreview=\"\"\n",
         "2", "4", "100", 100, true, 0, true, true},
        {"stereo window 150 and parallax 300 are cut", 1,
         "[project FILE]\n  Parallax = 300 \nStereo window=150\nGaps filling algorithm=7\nPreview=0\n", "2", "100",
         "100", 100, true, -1, true, false},
        {"negative stereo window stays", 0, "[Project file]\nStereo window=-20\nAutomatic filling gaps=0\n", "2", "4",
         "-20", -20, false, 0, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CLanguageScope scope(c.language);
        CProfileScope profile;
        // The folder must exist before WriteText, which does not create folders.
        fs::create_directories(profile.Folder());
        WriteText(profile.SettingsFile(), c.file);
        CModalScript script;
        ScopedModalScript use(script);
        CVoxtrelDlg dlg;
        RunMainDialog(dlg, [&](QWidget* w) {
            EXPECT_EQ(Text(w, 1004), c.views);
            EXPECT_EQ(Text(w, 1006), c.parallax);
            EXPECT_EQ(Text(w, 1024), c.stereo);
            EXPECT_EQ(dlg.m_nStereoWindowPercent, c.stereoField);
            EXPECT_EQ(Ctrl<QAbstractButton>(w, 1046)->isChecked(), c.fillGaps);
            EXPECT_EQ(Ctrl<QWidget>(w, 1083)->isEnabled(), c.fillGaps);
            for (int k = 0; k < 4; ++k)
                EXPECT_EQ(Ctrl<QAbstractButton>(w, 1083 + k)->isChecked(), k == c.method) << k;
            EXPECT_EQ(Ctrl<QAbstractButton>(w, 1033)->isChecked(), c.deleteTemp);
            EXPECT_EQ(Ctrl<QAbstractButton>(w, 1019)->isChecked(), c.preview);
            EXPECT_EQ(dlg.m_bPreviewImages != FALSE, c.preview);
        });
        EXPECT_TRUE(script.messages.empty());
        // What the controls showed is what the close writes back.
        const bool defaults = std::string(c.views) == "2" && std::string(c.parallax) == "4" && c.stereoField == 100 &&
                              c.fillGaps && c.method == 0 && c.deleteTemp && c.preview;
        if (defaults) {
            EXPECT_EQ(FileText(profile.SettingsFile()), kDefaultSettings);
        }
    }
}

// A settings file that is not a regular file, or is larger than any settings file can be, is
// not read (a pipe would stall the start): it is named in a message and the defaults stay. The
// close replaces the large file; the pipe stays a pipe, never opened.
TEST(SettingsFile, AnUnreadableFileIsNamedAndTheDefaultsStay)
{
    CLanguageScope scope(0);
    for (const bool pipe : {true, false}) {
        SCOPED_TRACE(pipe ? "pipe" : "2 MB");
        CProfileScope profile;
        fs::create_directories(profile.Folder());
        if (pipe) {
            // Mode 0600 lets the owner read and write the pipe. Opening it for reading would wait
            // for a writer, which is why the start must not open it.
            ASSERT_EQ(mkfifo(profile.SettingsFile().c_str(), 0600), 0);
        } else {
            WriteText(profile.SettingsFile(), "[Project file]\nViews number=5\n");
            // 2u << 20 is 2,097,152 bytes. The file keeps its valid start followed by zero bytes,
            // yet the 5 views must not be applied.
            fs::resize_file(profile.SettingsFile(), 2u << 20);
        }
        CModalScript script;
        ScopedModalScript use(script);
        CVoxtrelDlg dlg;
        RunMainDialog(dlg, [&](QWidget* w) { EXPECT_EQ(Text(w, 1004), "2"); });
        ASSERT_EQ(script.messages.size(), 1u);
        EXPECT_EQ(script.messages[0].text, "Couldn't load the file " + profile.SettingsFile() + "!");
        if (pipe) {
            EXPECT_TRUE(fs::is_fifo(profile.SettingsFile()));
        } else {
            EXPECT_EQ(FileText(profile.SettingsFile()), kDefaultSettings);
        }
    }
}

TEST(SettingsFile, CloseStoresTheWholeNumbersAndTheMethod)
{
    CLanguageScope scope(0);
    CProfileScope profile;
    CModalScript script;
    ScopedModalScript use(script);
    CVoxtrelDlg dlg;
    RunMainDialog(dlg, [&](QWidget* w) {
        // "4.5" is stored as Parallax=4. Radio 1086 is index 3, giving algorithm 3, and unchecking
        // 1019 gives Preview=0.
        TypeInto(w, 1006, "4.5");
        TypeInto(w, 1004, "8");
        Click(w, 1086);
        Click(w, 1019);
    });
    EXPECT_EQ(FileText(profile.SettingsFile()),
              "[Project file]\nViews number=8\nParallax=4\nStereo window=100\nAutomatic filling gaps=1\n"
              "Gaps filling algorithm=3\nDelete=1\nPreview=0\n");
    EXPECT_EQ(dlg.m_nParallaxPercent, 4);
}

// A regular file occupies the profile folder's path, so the close can make neither the folder nor
// the settings file. The dialog must still close, show no message and leave the file as it is.
TEST(SettingsFile, AFolderThatCannotBeWrittenLosesNothingElseAndShowsNothing)
{
    CLanguageScope scope(0);
    CProfileScope profile;
    // A file where the profile's folder should be: neither folder nor settings can be made.
    fs::create_directories(fs::path(profile.Folder()).parent_path());
    WriteText(profile.Folder(), "in the way");
    CModalScript script;
    ScopedModalScript use(script);
    CVoxtrelDlg dlg;
    RunMainDialog(dlg, [&](QWidget* w) { TypeInto(w, 1004, "6"); });
    EXPECT_FALSE(dlg.HasWindow());
    EXPECT_TRUE(script.messages.empty());
    EXPECT_EQ(FileText(profile.Folder()), "in the way");
}

// A small photograph and depth map in a folder of the test.
struct Scene
{
    CTempDir dir;
    std::string photo = dir.File("photo.png");
    std::string depth = dir.File("depth.png");
    Scene()
    {
        // Each sample is computed from its coordinates and, for the photo, its channel k. The
        // depth map is 200 where 16 < x < 32 and y > 8 and 40 elsewhere, so both files come out
        // the same every run.
        BitmapPtr image = MakeBitmap(48, 32, 24, [](int x, int y, int k) { return (x * 5 + y * 3 + k * 60) & 0xFF; });
        BitmapPtr map = MakeBitmap(48, 32, 8, [](int x, int y, int) { return x > 16 && x < 32 && y > 8 ? 200 : 40; });
        FreeImage_Save(FIF_PNG, image.get(), photo.c_str(), 0);
        FreeImage_Save(FIF_PNG, map.get(), depth.c_str(), 0);
    }
};

TEST(ProjectFiles, SaveNamesAndRoundTrip)
{
    CLanguageScope scope(0);
    CProfileScope profile;
    Scene scene;
    // Blanks in a path survive the quotes.
    const std::string photo = scene.dir.File(" my photo.png");
    fs::copy_file(scene.photo, photo);
    struct
    {
        const char* chosen;
        const char* written;
    } const names[] = {{"scene", "scene.zvk"}, {"scene.ZVK", "scene.ZVK"}, {"scene.txt", "scene.txt.zvk"}};
    // A file of the user's that only looks like a temporary of the project stays.
    WriteText(scene.dir.File("scene.zvk.new"), "the user's own");
    CModalScript script;
    ScopedModalScript use(script);
    CVoxtrelDlg dlg;
    RunMainDialog(dlg, [&](QWidget* w) {
        // The two answers are used by the image and depth openers, in that order.
        script.fileDialogAnswers = {photo, scene.depth};
        Click(w, 1000);
        Click(w, 1002);
        TypeInto(w, 1004, "7");
        for (const auto& n : names) {
            script.fileDialogAnswers = {scene.dir.File(n.chosen)};
            Click(w, 1061);
            EXPECT_EQ(FileText(scene.dir.File(n.written)),
                      "[Project file]\nImage file name=\"" + photo + "\"\nDepth map file name=\"" + scene.depth +
                          "\"\nViews number=7\nParallax=4\nStereo window=100\nAutomatic filling gaps=1\n"
                          "Gaps filling algorithm=0\nDelete=1\nPreview=1\n")
                << n.chosen;
        }
        EXPECT_FALSE(fs::exists(scene.dir.File("scene.txt")));
        EXPECT_EQ(FileText(scene.dir.File("scene.zvk.new")), "the user's own");
        // Cancel writes nothing.
        script.fileDialogAnswers = {std::nullopt};
        Click(w, 1061);

        // Views are changed after the saves so the load can be seen to bring back the saved 7.
        TypeInto(w, 1004, "3");
        g_strImagePath.clear();
        g_strDepthPath.clear();
        script.fileDialogAnswers = {scene.dir.File("scene.zvk")};
        Click(w, 1059);
        EXPECT_EQ(g_strImagePath, photo);
        EXPECT_EQ(g_strDepthPath, scene.depth);
        // The edit shows only the file name, leading blank kept, while the global holds the full
        // path.
        EXPECT_EQ(Text(w, 1001), " my photo.png");
        EXPECT_EQ(Text(w, 1004), "7");
        EXPECT_EQ(dlg.m_nViews, 7);
    });
    // The dialogs come in order: image, depth, three saves, the cancelled save, then the load.
    // Index 2 is therefore the first save.
    ASSERT_GE(script.fileDialogs.size(), 5u);
    const FileDialogRequest& save = script.fileDialogs[2];
    EXPECT_TRUE(save.save);
    EXPECT_EQ(save.title, "Save project");
    // The filter holds embedded NULs: "zvk files" (9), NUL, "*.zvk" (5), NUL makes 16 bytes. The
    // length is given because a C string would stop at the first NUL.
    EXPECT_EQ(save.filter, std::string("zvk files\0*.zvk\0", 16));
    EXPECT_EQ(script.fileDialogs.back().title, "Load project");
    EXPECT_FALSE(script.fileDialogs.back().save);
    EXPECT_TRUE(script.messages.empty());
}

TEST(ProjectFiles, MissingInputsStopTheLoadWithTheirMessage)
{
    CLanguageScope scope(0);
    CProfileScope profile;
    Scene scene;
    const std::string noImage = scene.dir.File("no-image.zvk");
    // The image named here does not exist, and the views value of 9 must not be applied once the
    // image fails.
    WriteText(noImage, "[Project file]\nImage file name=\"" + scene.dir.File("gone.png") +
                           "\"\nDepth map file name=\"" + scene.depth + "\"\nViews number=9\n");
    const std::string noDepth = scene.dir.File("no-depth.zvk");
    // There is no depth key at all. The image still loads, but views stay 2 because the load stops
    // at the missing depth map.
    WriteText(noDepth, "[Project file]\nImage file name=\"" + scene.photo + "\"\nViews number=9\n");
    const std::string noSettings = scene.dir.File("paths-only.zvk");
    // A single-quoted path and an unquoted path are both accepted.
    WriteText(noSettings,
              "[Project file]\nImage file name='" + scene.photo + "'\nDepth map file name=" + scene.depth + "\n");
    CModalScript script;
    ScopedModalScript use(script);
    CVoxtrelDlg dlg;
    RunMainDialog(dlg, [&](QWidget* w) {
        dlg.LoadProject(noImage);
        EXPECT_EQ(Text(w, 1004), "2");
        dlg.LoadProject(noDepth);
        EXPECT_EQ(g_strImagePath, scene.photo);
        EXPECT_EQ(Text(w, 1004), "2");
        // Values other than the defaults are set before the last load, so keeping them proves that
        // a file without settings keys changes no control.
        TypeInto(w, 1004, "6");
        Click(w, 1085);
        dlg.LoadProject(noSettings);
        EXPECT_EQ(g_strDepthPath, scene.depth);
        // No settings keys: every control stays as it was.
        EXPECT_EQ(Text(w, 1004), "6");
        EXPECT_EQ(dlg.m_nViews, 6);
        EXPECT_EQ(Text(w, 1006), "4");
        EXPECT_TRUE(Ctrl<QAbstractButton>(w, 1046)->isChecked());
        EXPECT_TRUE(Ctrl<QAbstractButton>(w, 1085)->isChecked());
        EXPECT_TRUE(Ctrl<QAbstractButton>(w, 1019)->isChecked());
    });
    std::vector<std::string> texts;
    for (const ShownMessage& m : script.messages)
        texts.push_back(m.text);
    // A missing image is reported by the loader and then as absent; a missing key is a project
    // without that file, only absent.
    EXPECT_EQ(texts, (std::vector<std::string>{"Couldn't load bitmap!", "Image file is absent!",
                                               "Depth map file is absent!"}));
}

// Paths of 260 bytes and more go through a save and a load whole.
TEST(ProjectFiles, LongPathsLoadWhole)
{
    CLanguageScope scope(0);
    CProfileScope profile;
    Scene scene;
    // Two 120-character folder names put the photo path past 260 bytes, which the assert confirms
    // before anything relies on it.
    const fs::path folder = scene.dir.Path() / std::string(120, 'a') / std::string(120, 'b');
    fs::create_directories(folder);
    const std::string photo = (folder / "photo.png").string();
    const std::string depth = (folder / "depth.png").string();
    fs::copy_file(scene.photo, photo);
    fs::copy_file(scene.depth, depth);
    ASSERT_GE(photo.size(), 260u);
    const std::string project = (folder / "scene.zvk").string();
    CModalScript script;
    ScopedModalScript use(script);
    CVoxtrelDlg dlg;
    RunMainDialog(dlg, [&](QWidget* w) {
        script.fileDialogAnswers = {photo, depth};
        Click(w, 1000);
        Click(w, 1002);
        // SaveProject and LoadProject are called directly, skipping the file dialogs, with the
        // globals cleared in between so the load alone must restore them.
        dlg.SaveProject(project);
        g_strImagePath.clear();
        g_strDepthPath.clear();
        dlg.LoadProject(project);
        EXPECT_EQ(g_strImagePath, photo);
        EXPECT_EQ(g_strDepthPath, depth);
    });
    EXPECT_TRUE(script.messages.empty());
}

// A project file that is not a regular file, is larger than any project can be, or is gone is
// named in a message, and nothing of it is applied.
TEST(ProjectFiles, AnUnreadableProjectIsNamedAndNothingChanges)
{
    CLanguageScope scope(0);
    CProfileScope profile;
    Scene scene;
    const std::string fifo = scene.dir.File("pipe.zvk");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string huge = scene.dir.File("huge.zvk");
    WriteText(huge, "[Project file]\nImage file name=\"" + scene.photo + "\"\n");
    fs::resize_file(huge, 600u << 20); // sparse: no disk space
    // Four kinds: a pipe, an oversized file, a missing file and a folder. Each must give one
    // message naming its path, in this order.
    const std::string paths[] = {fifo, huge, scene.dir.File("gone.zvk"), scene.dir.Path().string()};
    CModalScript script;
    ScopedModalScript use(script);
    CVoxtrelDlg dlg;
    RunMainDialog(dlg, [&](QWidget* w) {
        // A marker value that any applied project would overwrite.
        g_strImagePath = "before";
        for (const std::string& path : paths)
            dlg.LoadProject(path);
        EXPECT_EQ(g_strImagePath, "before");
        g_strImagePath.clear();
    });
    ASSERT_EQ(script.messages.size(), std::size(paths));
    for (size_t i = 0; i < std::size(paths); ++i)
        EXPECT_EQ(script.messages[i].text, "Couldn't load the file " + paths[i] + "!");
}

// A project that cannot be written is named in the write message, the previous file (if any)
// stays as it was, and nothing else is left in the folder.
TEST(ProjectFiles, AFailedSaveIsNamedAndKeepsThePreviousFile)
{
    CLanguageScope scope(0);
    CProfileScope profile;
    CTempDir dir;
    const std::string previous = "[Project file]\nViews number=9\n";
    const std::string full = dir.File("full.zvk");
    WriteText(full, previous);
    const std::string fifo = dir.File("pipe.zvk");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string longName = dir.File(std::string(300, 'n') + ".zvk");
    const std::string noFolder = dir.File("missing/scene.zvk");
    // Permissions hold only for a user other than the superuser.
    const bool unprivileged = geteuid() != 0;
    const std::string readOnlyFile = dir.File("mode444.zvk");
    const std::string readOnlyFolder = dir.File("locked/scene.zvk");
    if (unprivileged) {
        WriteText(readOnlyFile, previous);
        fs::permissions(readOnlyFile, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
        fs::create_directory(dir.File("locked"));
        fs::permissions(dir.File("locked"), fs::perms::owner_read | fs::perms::owner_exec);
    }
    CModalScript script;
    ScopedModalScript use(script);
    CVoxtrelDlg dlg;
    RunMainDialog(dlg, [&](QWidget*) {
        // A 300-byte image path makes the project text longer than 100 bytes.
        g_strImagePath = std::string(300, 'i');
        {
            // Inside this scope the save to full.zvk is expected to fail. The assert makes sure
            // the limit really took effect, since otherwise the save would succeed and the check
            // would mean nothing.
            CFileSizeLimit limit(100);
            ASSERT_TRUE(limit.Active());
            dlg.SaveProject(full);
        }
        // A pipe with a reader waiting: nothing is written into it.
        const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
        ASSERT_GE(reader, 0);
        dlg.SaveProject(fifo);
        char byte = 0;
        EXPECT_LE(read(reader, &byte, 1), 0);
        close(reader);
        // A 304-byte file name is longer than the 255-byte name limit of common file systems.
        dlg.SaveProject(longName);
        dlg.SaveProject(noFolder);
        if (unprivileged) {
            dlg.SaveProject(readOnlyFile);
            dlg.SaveProject(readOnlyFolder);
        }
        g_strImagePath.clear();
    });
    // The expected messages follow the order of the saves above. The two permission cases are
    // expected only when they were run.
    std::vector<std::string> failed = {full, fifo, longName, noFolder};
    if (unprivileged) {
        failed.push_back(readOnlyFile);
        failed.push_back(readOnlyFolder);
    }
    ASSERT_EQ(script.messages.size(), failed.size());
    for (size_t i = 0; i < failed.size(); ++i)
        EXPECT_EQ(script.messages[i].text, "Couldn't write the file " + failed[i] + "!");
    EXPECT_EQ(FileText(full), previous);
    EXPECT_TRUE(fs::is_fifo(fifo));
    // Listing the folder shows that no failed save left a temporary or partial file behind.
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir.Path()))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    if (unprivileged) {
        EXPECT_EQ(FileText(readOnlyFile), previous);
        EXPECT_EQ(fs::status(readOnlyFile).permissions(),
                  fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
        // The read-only folder must hold nothing. Its owner permissions are then restored so the
        // temporary folder can be removed.
        EXPECT_TRUE(fs::is_empty(dir.File("locked")));
        fs::permissions(dir.File("locked"), fs::perms::owner_all);
        EXPECT_EQ(names, (std::vector<std::string>{"full.zvk", "locked", "mode444.zvk", "pipe.zvk"}));
    } else {
        EXPECT_EQ(names, (std::vector<std::string>{"full.zvk", "pipe.zvk"}));
    }
}

} // namespace
