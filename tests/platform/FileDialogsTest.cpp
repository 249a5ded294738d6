/*
 * Tests the file and folder dialogs in two ways. Most tests install a CModalScript through
 * ScopedModalScript, so RunFileDialog and RunFolderBrowser take queued answers instead of showing
 * anything, and the test then checks what the script recorded: title, filter, save flag, initial
 * path and start folder. The last two tests install no script and drive the real toolkit dialogs.
 * WhenModal polls on a timer until the expected modal widget is visible, the test acts on its
 * child widgets, and Confirm presses its Open or Save button. Remembered folders live for the
 * whole process, so the tests that depend on them call ForgetFileDialogFolders first.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "DialogTestUtil.h"
#include "TestUtil.h"
#include "platform/FileDialogs.h"
#include "platform/QtControls.h"
#include "platform/TestSeam.h"

namespace {

using namespace std::string_literals;

// The filter is a run of description and pattern pairs, each ended by a NUL, and FileFilterToQt
// turns each pair into one toolkit entry, joined by ";;". In the third case, "Images" with
// "*.bmp;*.png" gives "Images (*.bmp *.png)" and "All" with "*.*" gives "All (*.*)". A description
// that already shows its patterns in parentheses keeps them, with the semicolons turned into
// spaces, and nothing is appended. An empty filter stays empty.
TEST(FileDialogs, FilterInNulFormBecomesToolkitFilters)
{
    // The s suffix below makes std::string literals that keep the embedded NULs; built from a
    // plain literal, a filter would end at its first NUL.
    struct Case
    {
        std::string nul;
        std::string qt;
    } cases[] = {
        {"Image files (*.tif;*.psd)\0*.tif;*.psd\0"s, "Image files (*.tif *.psd)"},
        {"zvk files\0*.zvk\0"s, "zvk files (*.zvk)"},
        {"Images\0*.bmp;*.png\0All\0*.*\0\0"s, "Images (*.bmp *.png);;All (*.*)"},
        {"Изображения  (*.tif;*.psd)\0*.tif;*.psd\0"s, "Изображения  (*.tif *.psd)"},
        {""s, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FileFilterToQt(c.nul), c.qt);
}

// Answers are used in order, one per call, and an empty queue acts as Cancel. Every call is
// recorded, cancelled ones included, and plain answers raise no message.
TEST(FileDialogs, TheSeamAnswersAndRecordsEveryRequest)
{
    CTempDir dir;
    CModalScript script;
    // The nullopt is a scripted Cancel; the third file dialog then finds the queue empty.
    script.fileDialogAnswers = {dir.File("a.tif"), std::nullopt};
    script.folderAnswers = {std::string("/in")};
    ScopedModalScript use(script);
    const std::string filter = "Image files (*.tif;*.psd)\0*.tif;*.psd\0"s;
    EXPECT_EQ(RunFileDialog(nullptr, true, "Save image", filter), dir.File("a.tif"));
    EXPECT_EQ(RunFileDialog(nullptr, false, "Open image", filter, "/start"), std::nullopt);
    EXPECT_EQ(RunFileDialog(nullptr, false, "Open image", filter), std::nullopt); // queue empty: cancelled
    EXPECT_EQ(RunFolderBrowser(nullptr, "/home"), std::optional<std::string>("/in"));
    EXPECT_EQ(RunFolderBrowser(nullptr, "/home"), std::nullopt);
    // All three file dialogs are recorded although only one returned a path; folder requests go to
    // their own list.
    ASSERT_EQ(script.fileDialogs.size(), 3u);
    EXPECT_TRUE(script.fileDialogs[0].save);
    EXPECT_EQ(script.fileDialogs[0].title, "Save image");
    EXPECT_EQ(script.fileDialogs[0].filter, filter);
    EXPECT_FALSE(script.fileDialogs[1].save);
    EXPECT_EQ(script.fileDialogs[1].initialPath, "/start");
    EXPECT_EQ(script.folderRequests, (std::vector<std::string>{"/home", "/home"}));
    EXPECT_TRUE(script.messages.empty());
}

// A save dialog takes only a path whose folder exists; a refused path is reported as the dialog
// reports it, and the user's next try (the script's next answer) is taken.
TEST(FileDialogs, SaveDialogRefusesAPathInAMissingFolder)
{
    CTempDir dir;
    std::filesystem::create_directory(dir.Path() / "out");
    std::ofstream(dir.File("plain")) << "a file, not a folder";
    // This folder is never created; the refused cases put their paths below it or below the
    // regular file "plain".
    const std::string missing = dir.File("missing");
    struct Case
    {
        const char* what;
        // The script's answer to the first try. An empty string is handed back without a folder
        // check, and nullopt stands for Cancel.
        std::optional<std::string> answer;
        bool refused; // in a save dialog
    } cases[] = {
        {"existing folder", dir.File("out/a.tif"), false},
        {"the folder itself missing", missing + "/a.tif", true},
        {"a folder below a missing one", missing + "/deeper/a.tif", true},
        {"a file in place of the folder", dir.File("plain/a.tif"), true},
        {"a name the caller judges", std::string(), false},
        {"Cancel", std::nullopt, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (const bool save : {true, false}) {
            CModalScript script;
            // The second answer is the retry after a refusal; its folder exists, so it is taken.
            // When the first answer is not refused, it stays unused.
            script.fileDialogAnswers = {c.answer, dir.File("out/b.tif")};
            ScopedModalScript use(script);
            const auto chosen = RunFileDialog(nullptr, save, "Save image", "TIFF\0*.tif\0"s);
            if (save && c.refused) {
                EXPECT_EQ(chosen, dir.File("out/b.tif"));
                ASSERT_EQ(script.messages.size(), 1u);
                // The message names the parent folder of the refused path, not the first folder
                // that is missing: for missing/deeper/a.tif it is missing/deeper.
                const std::string folder = std::filesystem::path(*c.answer).parent_path().string();
                EXPECT_EQ(script.messages[0].text,
                          folder + "\nDirectory not found.\nPlease verify the correct directory name was given.");
                EXPECT_EQ(script.messages[0].type, MB_OK | MB_ICONWARNING);
            } else {
                EXPECT_EQ(chosen, c.answer); // open dialogs are not judged here
                EXPECT_TRUE(script.messages.empty());
            }
            // Retries after a refusal happen inside the one recorded dialog.
            EXPECT_EQ(script.fileDialogs.size(), 1u); // one dialog, however many tries
        }
    }
    // Refused with nothing left to try: the user gave up. The message is the toolkit's, in the
    // interface language.
    CLanguageScope russian(UI_RUSSIAN);
    // With one answer queued, the refusal is followed by an empty queue, which counts as Cancel,
    // so the call returns nullopt after the warning.
    CModalScript script;
    script.fileDialogAnswers = {missing + "/a.tif"};
    ScopedModalScript use(script);
    EXPECT_EQ(RunFileDialog(nullptr, true, "Save image", "TIFF\0*.tif\0"s), std::nullopt);
    ASSERT_EQ(script.messages.size(), 1u);
    EXPECT_EQ(script.messages[0].text,
              missing + "\nКаталог не найден.\nПроверьте правильность указанного имени каталога.");
}

// Each kind of file has its own folder, kept for the process: the folder of the file last chosen
// for it, else of the file last chosen in any dialog with a kind, else the working folder.
TEST(FileDialogs, EachKindStartsWhereItsLastFileWasChosen)
{
    // Folder memory outlives single tests, so it is cleared to make the first step start with
    // nothing remembered.
    ForgetFileDialogFolders();
    CTempDir dir;
    for (const char* folder : {"photos", "maps", "out", "gone"})
        std::filesystem::create_directory(dir.Path() / folder);
    CModalScript script;
    ScopedModalScript use(script);
    const std::string filter = "Images\0*.png\0"s;
    struct Step
    {
        const char* what;
        bool save;
        const char* key;
        std::string initialPath;
        std::optional<std::string> answer;
        // An empty expected folder means none is offered and the working folder applies.
        std::string startFolder; // expected
    } steps[] = {
        {"nothing remembered", false, "image", "", dir.File("photos/p.png"), ""},
        {"another kind: the last folder", false, "depth map", "", dir.File("maps/d.png"), dir.File("photos")},
        {"its own folder", false, "image", "", std::nullopt, dir.File("photos")},
        {"a cancel changes nothing", false, "image", "", dir.File("photos/q.png"), dir.File("photos")},
        {"the other kind's own folder", false, "depth map", "", std::nullopt, dir.File("maps")},
        {"a save kind", true, "output", "", dir.File("gone/r.tif"), dir.File("photos")},
        {"an initial path wins", true, "output", "/given/name.tif", std::nullopt, ""},
        {"no key keeps no memory", false, "", "", dir.File("maps/e.png"), ""},
        {"... and changes none", true, "output", "", std::nullopt, dir.File("gone")},
    };
    // Each step starts from the memory left by the earlier ones. Step 1 picks photos, so image
    // becomes photos. Step 2 has no folder for depth map, so it starts in the last one, photos,
    // and picks maps. Step 6 has none for output, so it starts in photos, which step 4 made the
    // last one again, and picks gone.
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        script.fileDialogAnswers = {s.answer};
        // The queue holds exactly this step's answer, so a nullopt answer is a Cancel.
        RunFileDialog(nullptr, s.save, "Title", filter, s.initialPath, OFN_HIDEREADONLY, s.key);
        // back() is the record of this step's dialog.
        EXPECT_EQ(script.fileDialogs.back().startFolder, s.startFolder);
        EXPECT_EQ(script.fileDialogs.back().initialPath, s.initialPath);
    }
    // No dialog used "project", so it falls back to the last folder chosen with any key: gone from
    // step 6. Step 8's pick had no key and changed nothing.
    EXPECT_EQ(FileDialogStartFolder("project"), dir.File("gone")); // the last folder of any kind
    // A remembered folder that is gone is not offered: the next in line is, here the working one.
    std::filesystem::remove(dir.Path() / "gone");
    EXPECT_EQ(FileDialogStartFolder("output"), "");
    // The folder of image still exists, so it is offered ahead of the last folder, which is gone.
    EXPECT_EQ(FileDialogStartFolder("image"), dir.File("photos"));
    ForgetFileDialogFolders();
    EXPECT_EQ(FileDialogStartFolder("image"), "");
}

// Runs action on the toolkit's modal dialog of type T once it is shown.
template <class T> void WhenModal(std::function<void(T*)> action)
{
    // The dialog opens inside a later blocking call, so this timer fires from within that dialog's
    // event loop. Until a visible widget of type T is the active modal one, the poll schedules
    // itself again every 5 ms with a copy of the action.
    QTimer::singleShot(5, [action = std::move(action)] {
        if (auto* w = qobject_cast<T*>(QApplication::activeModalWidget()); w && w->isVisible())
            action(w);
        else
            WhenModal<T>(action);
    });
}

std::string LabelText(QWidget* dialog, const char* name)
{
    auto* label = dialog->findChild<QLabel*>(name);
    // A missing label yields a placeholder naming it, so a failed lookup shows up in the assertion
    // message.
    return label ? FromQString(label->text()) : "(no " + std::string(name) + ")";
}

std::vector<std::string> ButtonTexts(QWidget* dialog)
{
    std::vector<std::string> texts;
    // A dialog without a button box gives an empty list.
    if (auto* box = dialog->findChild<QDialogButtonBox*>())
        for (QAbstractButton* b : box->buttons())
            texts.push_back(FromQString(b->text()));
    return texts;
}

// Confirms what the file dialog shows, as its Open or Save button does.
void Confirm(QFileDialog* d)
{
    auto* box = d->findChild<QDialogButtonBox*>();
    // The button is chosen by the dialog's accept mode. A failed ASSERT in this void function
    // returns from it before the click.
    QPushButton* button =
        box ? box->button(d->acceptMode() == QFileDialog::AcceptSave ? QDialogButtonBox::Save : QDialogButtonBox::Open)
            : nullptr;
    ASSERT_NE(button, nullptr);
    // A disabled button would ignore the click.
    ASSERT_TRUE(button->isEnabled());
    button->click();
}

// The real dialogs speak the interface language: their own labels and buttons come from the
// toolkit's translations, for the language chosen at the time they open.
TEST(FileDialogs, ToolkitTextsFollowTheInterfaceLanguage)
{
    // These tests need the real dialogs, so no script may be installed.
    ASSERT_EQ(InstalledModalScript(), nullptr);
    struct Case
    {
        int language;
        std::vector<std::string> labels; // look in, file name, files of type
        std::vector<std::string> openButtons;
        std::vector<std::string> saveButtons;
        std::string messageCancel;
    } cases[] = {
        {1, {"Перейти к:", "&Имя файла:", "Типы файлов:"}, {"&Открыть", "Отмена"}, {"&Сохранить", "Отмена"}, "Отмена"},
        {0, {"Look in:", "File &name:", "Files of type:"}, {"&Open", "Cancel"}, {"&Save", "Cancel"}, "Cancel"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.language);
        CLanguageScope language(c.language);
        for (const bool save : {false, true}) {
            bool seen = false;
            WhenModal<QFileDialog>([&](QFileDialog* d) {
                seen = true;
                // The named labels looked up below belong to the toolkit's own widget dialog.
                EXPECT_TRUE(d->testOption(QFileDialog::DontUseNativeDialog));
                EXPECT_EQ(LabelText(d, "lookInLabel"), c.labels[0]);
                EXPECT_EQ(LabelText(d, "fileNameLabel"), c.labels[1]);
                EXPECT_EQ(LabelText(d, "fileTypeLabel"), c.labels[2]);
                EXPECT_EQ(ButtonTexts(d), save ? c.saveButtons : c.openButtons);
                // Rejecting closes the dialog as Cancel, so RunFileDialog returns nullopt.
                d->reject();
            });
            EXPECT_EQ(RunFileDialog(nullptr, save, "Title", "Images\0*.png\0"s), std::nullopt);
            EXPECT_TRUE(seen);
        }
        bool seen = false;
        // AfxMessageBox with no script installed shows a real box; clicking its Cancel button
        // makes the call return IDCANCEL.
        WhenModal<QMessageBox>([&](QMessageBox* box) {
            seen = true;
            ASSERT_NE(box->button(QMessageBox::Cancel), nullptr);
            EXPECT_EQ(FromQString(box->button(QMessageBox::Cancel)->text()), c.messageCancel);
            box->button(QMessageBox::Cancel)->click();
        });
        EXPECT_EQ(AfxMessageBox("Continue?", MB_OKCANCEL), IDCANCEL);
        EXPECT_TRUE(seen);
    }
}

// The real save dialog stays open on a path in a missing folder, says why, and starts in the
// folder remembered for its kind.
TEST(FileDialogs, RealSaveDialogRefusesAMissingFolderAndStartsInTheRememberedOne)
{
    ASSERT_EQ(InstalledModalScript(), nullptr);
    // Cleared so that the folder for "output" comes only from the scripted run below.
    ForgetFileDialogFolders();
    CTempDir dir;
    std::filesystem::create_directory(dir.Path() / "out");
    {
        // The scripted save picks out/first.tif under the key "output", leaving out remembered for
        // it. The script is gone before the real dialog opens.
        CModalScript script;
        script.fileDialogAnswers = {dir.File("out/first.tif")};
        ScopedModalScript use(script);
        RunFileDialog(nullptr, true, "Save image", "TIFF\0*.tif\0"s, "", OFN_OVERWRITEPROMPT, "output");
    }
    std::string refusal;
    bool stillOpen = false;
    // The dialog opens in out. The handler arms a poll for the warning box, types a path in a
    // missing folder and confirms, which raises the warning. The box handler keeps its text,
    // accepts it, and on a zero timer, back in the file dialog, checks that the dialog is still
    // shown, types out/second.tif and confirms again, which closes it.
    WhenModal<QFileDialog>([&](QFileDialog* d) {
        EXPECT_EQ(FromQString(d->directory().absolutePath()), dir.File("out"));
        // Armed before Confirm, so the poll is already running when the warning box appears.
        WhenModal<QMessageBox>([&, d](QMessageBox* box) {
            refusal = FromQString(box->text());
            box->accept();
            // d is copied into the inner lambdas because they run after the outer handler has
            // returned.
            QTimer::singleShot(0, [&, d] {
                stillOpen = d->isVisible();
                d->findChild<QLineEdit*>("fileNameEdit")->setText(ToQString(dir.File("out/second.tif")));
                Confirm(d);
            });
        });
        d->findChild<QLineEdit*>("fileNameEdit")->setText(ToQString(dir.File("missing/a.tif")));
        Confirm(d);
    });
    EXPECT_EQ(RunFileDialog(nullptr, true, "Save image", "TIFF\0*.tif\0"s, "", OFN_OVERWRITEPROMPT, "output"),
              dir.File("out/second.tif"));
    EXPECT_EQ(refusal,
              dir.File("missing") + "\nDirectory not found.\nPlease verify the correct directory name was given.");
    // The dialog stayed visible after the refusal, so the second path came from the same dialog.
    EXPECT_TRUE(stillOpen);
    ForgetFileDialogFolders();
}

} // namespace
