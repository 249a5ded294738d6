/*
 * Tests BrowseForFolder in two ways: through CModalScript, which answers folder requests from the
 * queued folderAnswers and records each starting folder in folderRequests, and through the real
 * toolkit file dialog, driven by timers that click in it while BrowseForFolder's modal loop runs.
 * The scripted tests cover refused buffers, cancel, the choice of starting folder and truncation
 * of a long path. The real-dialog test checks that a symbolic link cannot be chosen. ShownBrowser,
 * ChooseButton, ClickEntry and WhenListed find the visible dialog and act on it as a user would.
 * WhenListed must be queued before BrowseForFolder is called, because that call blocks until the
 * dialog closes.
 */
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListView>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QTimer>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "TestUtil.h"
#include "platform/TestSeam.h"
#include "ui/FolderPicker.h"

namespace {

// Keeps only the last path component, so the entries can be recorded by their short names.
std::string GetFileNameOf(const std::string& path)
{
    return std::filesystem::path(path).filename().string();
}

TEST(FolderPicker, RefusesSmallOrMissingBuffersWithoutShowingAnything)
{
    CModalScript script;
    script.folderAnswers = {std::string("/tmp")};
    ScopedModalScript use(script);
    // A size of 259 is refused, while 260 is accepted in the tests below; the initial text shows
    // that the buffer was not written.
    char small[259] = "untouched";
    EXPECT_EQ(BrowseForFolder(nullptr, "/tmp", small, sizeof small), 0);
    EXPECT_STREQ(small, "untouched");
    // A null buffer is refused even when the stated size is large enough.
    EXPECT_EQ(BrowseForFolder(nullptr, "/tmp", nullptr, 260), 0);
    // Neither refusal reached the picker, so the queued answer stays unused.
    EXPECT_TRUE(script.folderRequests.empty());
}

TEST(FolderPicker, ReturnsTheChosenFolderOrNothingOnCancel)
{
    CModalScript script;
    // The second answer, nullopt, stands for the user cancelling.
    script.folderAnswers = {std::string("/data/photos"), std::nullopt};
    ScopedModalScript use(script);
    char path[260];
    EXPECT_EQ(BrowseForFolder(nullptr, "/srv", path, sizeof path), 1);
    EXPECT_STREQ(path, "/data/photos");
    // Filled beforehand, so the cancel case shows that the buffer is emptied rather than left as
    // it was.
    std::strcpy(path, "old");
    EXPECT_EQ(BrowseForFolder(nullptr, "/srv", path, sizeof path), 0);
    EXPECT_STREQ(path, "");
    // A starting folder is recorded for every call, the cancelled one included.
    EXPECT_EQ(script.folderRequests, (std::vector<std::string>{"/srv", "/srv"}));
}

TEST(FolderPicker, StartsInTheHomeFolderForADriveRootAndInTheCurrentOneWithout)
{
    CModalScript script;
    ScopedModalScript use(script);
    char path[260];
    // A bare drive root starts in HOME.
    BrowseForFolder(nullptr, "C:\\", path, sizeof path);
    // An empty start folder and a null one both start in the current directory.
    BrowseForFolder(nullptr, "", path, sizeof path);
    BrowseForFolder(nullptr, nullptr, path, sizeof path);
    // No answers are queued; the three calls still record their requests, and their results are
    // not checked.
    ASSERT_EQ(script.folderRequests.size(), 3u);
    EXPECT_EQ(script.folderRequests[0], std::getenv("HOME"));
    EXPECT_EQ(script.folderRequests[1], std::filesystem::current_path().string());
    EXPECT_EQ(script.folderRequests[2], std::filesystem::current_path().string());
}

TEST(FolderPicker, CutsALongPathToTheBuffer)
{
    // 301 characters, longer than any buffer used here.
    const std::string longPath = "/" + std::string(300, 'a');
    CModalScript script;
    script.folderAnswers = {longPath};
    ScopedModalScript use(script);
    char path[261];
    // The buffer is filled with 'x' and has one byte more than the 260 passed, so a missing
    // terminator would show up as extra characters.
    std::memset(path, 'x', sizeof path);
    EXPECT_EQ(BrowseForFolder(nullptr, "/", path, 260), 1);
    // 259 characters and the terminator fill exactly the 260 bytes allowed.
    EXPECT_EQ(std::string(path), longPath.substr(0, 259));
}

// The real browser, driven as a user clicks in it: the shown folder browser, or nullptr.
QFileDialog* ShownBrowser()
{
    // Only a visible QFileDialog counts; a hidden top-level one is skipped.
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* dialog = qobject_cast<QFileDialog*>(w); dialog && dialog->isVisible())
            return dialog;
    return nullptr;
}

QPushButton* ChooseButton(QFileDialog* dialog)
{
    // The Open-role button of the dialog's button box accepts the selection.
    return dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Open);
}

// Clicks the entry of path in the browser's list, as the mouse does.
void ClickEntry(QFileDialog* dialog, const std::string& path)
{
    // "listView" is the object name of the list inside the non-native QFileDialog.
    auto* list = dialog->findChild<QListView*>("listView");
    ASSERT_NE(list, nullptr);
    // The model maps a path to its index; the index is invalid until the folder has been read,
    // hence the assert.
    const QModelIndex index = qobject_cast<QFileSystemModel*>(list->model())->index(QString::fromStdString(path));
    ASSERT_TRUE(index.isValid()) << path;
    // The centre of the item's rectangle in viewport coordinates; the events go to the viewport,
    // which receives an item view's mouse input.
    const QPointF at = list->visualRect(index).center();
    QWidget* viewport = list->viewport();
    // The press reports LeftButton as held, and the release reports no button held, as a real
    // release does.
    QMouseEvent press(QEvent::MouseButtonPress, at, viewport->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QMouseEvent release(QEvent::MouseButtonRelease, at, viewport->mapToGlobal(at), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(viewport, &press);
    QApplication::sendEvent(viewport, &release);
    QApplication::processEvents(); // the browser settles its selection
}

// Runs action once the browser shows the entries of its folder (the toolkit reads folders in
// the background).
void WhenListed(const std::string& entry, std::function<void(QFileDialog*)> action)
{
    // Polls every 10 ms; entry and action are captured by value because the caller's arguments are
    // gone by the time the timer fires.
    QTimer::singleShot(10, [entry, action = std::move(action)] {
        QFileDialog* dialog = ShownBrowser();
        auto* list = dialog ? dialog->findChild<QListView*>("listView") : nullptr;
        auto* model = list ? qobject_cast<QFileSystemModel*>(list->model()) : nullptr;
        const QModelIndex index = model ? model->index(QString::fromStdString(entry)) : QModelIndex();
        // An entry counts as listed only once it is valid and laid out with a non-empty rectangle,
        // because a click on it would miss otherwise; until then the check reschedules itself,
        // with no limit.
        if (index.isValid() && !list->visualRect(index).isEmpty())
            action(dialog);
        else
            WhenListed(entry, action);
    });
}

// "Choose" is unavailable while a link is selected, also one that leads to a folder, and Enter
// on it keeps the browser open; a real folder can be chosen.
TEST(FolderPicker, ALinkCannotBeChosen)
{
    CTempDir dir;
    const std::string real = dir.File("real");
    const std::string link = dir.File("link");
    std::filesystem::create_directory(real);
    std::filesystem::create_directory_symlink(real, link);

    // For each click, the entry's name and whether Choose was enabled right after it.
    std::vector<std::pair<std::string, bool>> seen;
    bool stillOpenAfterEnter = false;
    int browsersShown = 0;
    // Queued before BrowseForFolder, which blocks in the dialog's modal loop; it waits for the
    // link entry because the link is clicked first.
    WhenListed(link, [&](QFileDialog* dialog) {
        ++browsersShown;
        // Link, real, link: the third click shows that Choose is disabled again after having been
        // enabled.
        for (const std::string& entry : {link, real, link}) {
            ClickEntry(dialog, entry);
            seen.emplace_back(GetFileNameOf(entry), ChooseButton(dialog)->isEnabled());
        }
        // Return is sent to the file name field, as pressing Enter in the dialog does.
        QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        QApplication::sendEvent(dialog->findChild<QLineEdit*>("fileNameEdit"), &enter);
        QApplication::processEvents();
        // Still visible and still the shown browser, so Enter did not accept the link.
        stillOpenAfterEnter = dialog->isVisible() && ShownBrowser() == dialog;
        ClickEntry(dialog, real);
        // Choose on the real folder ends the dialog with that folder, which BrowseForFolder
        // returns in path.
        ChooseButton(dialog)->click();
        // Should the choice not have ended it, the browser is cancelled rather than left open.
        QTimer::singleShot(0, [open = QPointer<QFileDialog>(dialog)] {
            // The QPointer becomes null if the dialog has been deleted, so a dialog that is
            // already gone is never touched.
            if (open && open->isVisible())
                open->reject();
        });
    });
    char path[260];
    // Opened on the real folder, the browser shows its folder with it selected.
    EXPECT_EQ(BrowseForFolder(nullptr, real.c_str(), path, sizeof path), 1);
    EXPECT_EQ(std::string(path), real);
    EXPECT_EQ(seen, (std::vector<std::pair<std::string, bool>>{{"link", false}, {"real", true}, {"link", false}}));
    EXPECT_TRUE(stillOpenAfterEnter);
    // The callback ran once, so one browser was shown.
    EXPECT_EQ(browsersShown, 1);
}

} // namespace
