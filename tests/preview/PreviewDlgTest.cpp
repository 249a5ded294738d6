// The preview dialog on a pane of its own, and opened the way the program opens it (on the
// shared pane), driven from inside its modal loop.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <functional>

#include "DialogTestUtil.h"
#include "TestUtil.h"
#include "platform/TestSeam.h"
#include "preview/PreviewDlg.h"
#include "preview/PreviewPane.h"
#include "ui/Preview.h"
#include "ui/VoxtrelDlg.h"

namespace {

std::string WriteImage(const CTempDir& dir, const std::string& name, int w, int h)
{
    std::string path = dir.File(name);
    // Channel k of pixel (x, y) is (x * 7 + y * 3 + k) & 255; for example, pixel (1, 2) gives 13,
    // 14 and 15.
    BitmapPtr b = MakeBitmap(w, h, 24, [](int x, int y, int k) { return (x * 7 + y * 3 + k) & 255; });
    // A failed save marks the test failed, but the path is still returned.
    EXPECT_TRUE(FreeImage_Save(FIF_BMP, b.get(), path.c_str(), 0));
    return path;
}

// The open preview dialog's window: the modal window holding the zoom buttons.
QWidget* PreviewWindow()
{
    // The zoom-in button has the object name "1042", so a visible top-level window holding it is
    // taken as the dialog; nullptr when none is shown.
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible() && w->findChild<QWidget*>("1042"))
            return w;
    return nullptr;
}

void WaitPainted(QWidget* w)
{
    QElapsedTimer timer;
    timer.start();
    // Runs the event loop in 20 ms slices until the native window is exposed or 5 seconds pass;
    // the last pass lets pending paints finish before the checks read the pane.
    while (!(w->windowHandle() && w->windowHandle()->isExposed()) && timer.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    QCoreApplication::processEvents();
}

void Click(QWidget* window, int id)
{
    // Buttons are found by an object name equal to their control id in decimal.
    auto* button = window->findChild<QAbstractButton*>(QString::number(id));
    // An ASSERT here returns only from Click, so the calling lambda carries on after a missing
    // button.
    ASSERT_NE(button, nullptr) << id;
    button->click();
}

// Runs open, which opens a preview dialog; inside its modal loop runs `inside` with the
// dialog's window, then closes it with "Close". Returns whether the dialog was seen.
bool WhilePreviewOpen(const std::function<void()>& open, const std::function<void(QWidget*)>& inside)
{
    bool seen = false;
    // The zero-delay timer fires only once an event loop runs, which is the dialog's modal loop
    // started by open(); by then the window exists.
    QTimer::singleShot(0, [&] {
        QWidget* window = PreviewWindow();
        // With no window found, seen stays false and the dialog is not clicked shut.
        if (!window)
            return;
        seen = true;
        WaitPainted(window);
        inside(window);
        // Closing ends the modal loop, so open() and then WhilePreviewOpen return.
        Click(window, 2);
    });
    open();
    return seen;
}

// The preview dialog on pane, showing path.
bool RunPreview(CPreviewPane& pane, const std::string& path, const std::function<void(QWidget*)>& inside)
{
    return WhilePreviewOpen(
        [&] {
            CPreviewDlg dlg(pane);
            // The name is set before DoModal, so it is in place when the dialog shows.
            dlg.m_strFileName = path;
            dlg.DoModal();
        },
        inside);
}

} // namespace

TEST(PreviewDlg, LargeImageOpensFittedAndZooms)
{
    // Language 0 holds while the scope lives; the Russian test uses 1.
    CLanguageScope english(0);
    CTempDir dir;
    const std::string path = WriteImage(dir, "result.bmp", 3000, 2000);
    CPreviewPane pane;
    double fitted = 0;
    // The checks run inside the modal loop, while the pane still holds the image.
    ASSERT_TRUE(RunPreview(pane, path, [&](QWidget* window) {
        auto* name = window->findChild<QLabel*>("1037");
        ASSERT_NE(name, nullptr);
        EXPECT_EQ(name->text().toStdString(), path);
        // The pane lies exactly over the hidden placeholder.
        QWidget* placeholder = window->findChild<QWidget*>("1040");
        // The pane's own window is found by its id, 9999.
        QWidget* paneWindow = window->findChild<QWidget*>("9999");
        ASSERT_NE(paneWindow, nullptr);
        EXPECT_EQ(paneWindow->geometry(), placeholder->geometry());
        EXPECT_FALSE(placeholder->isVisible());

        EXPECT_EQ(pane.GetFileName(), path);
        EXPECT_TRUE(pane.IsFitToWindow());
        RECT rc;
        pane.GetClientRect(&rc);
        // The fitted zoom is the smaller ratio, so the whole image fits; a 700 x 500 client would
        // give min(0.2333, 0.25) = 0.2333.
        fitted = std::min(rc.right / 3000.0, rc.bottom / 2000.0);
        EXPECT_DOUBLE_EQ(pane.GetZoom(), fitted);

        // Button 1042 steps the zoom in: fitted, then 1.0, then 2.0; at 1.0 the 3000 x 2000 image
        // outgrows the pane, so both bars show.
        Click(window, 1042);
        EXPECT_DOUBLE_EQ(pane.GetZoom(), 1.0);
        EXPECT_FALSE(pane.IsFitToWindow());
        EXPECT_TRUE(pane.IsScrollBarShown(SB_HORZ));
        EXPECT_TRUE(pane.IsScrollBarShown(SB_VERT));
        EXPECT_GT(pane.GetScrollX(), 0);
        Click(window, 1042);
        EXPECT_DOUBLE_EQ(pane.GetZoom(), 2.0);
        // Button 1043 steps back out: 2.0, then 1.0, then fitted, which resets the scroll and
        // hides the bars.
        Click(window, 1043);
        Click(window, 1043);
        EXPECT_TRUE(pane.IsFitToWindow());
        EXPECT_EQ(pane.GetScrollX(), 0);
        EXPECT_FALSE(pane.IsScrollBarShown(SB_HORZ));
    }));
    // Closing the dialog emptied the pane.
    EXPECT_FALSE(pane.HasWindow());
    EXPECT_EQ(pane.GetBitmap(), nullptr);
    EXPECT_TRUE(pane.IsFitToWindow());
    EXPECT_DOUBLE_EQ(pane.GetZoom(), 1.0);
}

// The program's previews share one pane: each starts from its initial state all the same.
TEST(PreviewDlg, EachPreviewStartsFromTheInitialState)
{
    CTempDir dir;
    CVoxtrelDlg main;
    // Opens a preview the way the program does, through the main dialog and the shared
    // g_panePreview.
    auto preview = [&main](const std::string& path, const std::function<void(QWidget*)>& inside) {
        return WhilePreviewOpen([&] { main.ShowImagePreview(path); }, inside);
    };
    const std::string large = WriteImage(dir, "large.bmp", 3000, 2000);
    const std::string small = WriteImage(dir, "small.bmp", 100, 80);
    // This leaves the shared pane at zoom 2.0, so the next preview shows whether that state was
    // reset.
    ASSERT_TRUE(preview(large, [](QWidget* window) {
        Click(window, 1042);
        Click(window, 1042);
        ASSERT_DOUBLE_EQ(g_panePreview.GetZoom(), 2.0);
    }));
    // The small image opens unscaled and centred; zooming in fits it to the pane.
    ASSERT_TRUE(preview(small, [](QWidget* window) {
        EXPECT_FALSE(g_panePreview.IsFitToWindow());
        EXPECT_DOUBLE_EQ(g_panePreview.GetZoom(), 1.0);
        EXPECT_EQ(g_panePreview.GetScrollX(), 0);
        EXPECT_EQ(g_panePreview.GetScrollY(), 0);
        // From 1.0, zooming in goes to the fitted enlargement, because fitting the small image
        // needs more than 1.0.
        Click(window, 1042);
        EXPECT_TRUE(g_panePreview.IsFitToWindow());
        RECT rc;
        g_panePreview.GetClientRect(&rc);
        // For a 700 x 500 client this would be min(7, 6.25) = 6.25.
        EXPECT_DOUBLE_EQ(g_panePreview.GetZoom(), std::min(rc.right / 100.0, rc.bottom / 80.0));
    }));
}

TEST(PreviewDlg, UnreadableOrEmptyNamesAreReportedByThePane)
{
    CTempDir dir;
    // The script records message boxes instead of showing them, while the ScopedModalScript is
    // alive.
    CModalScript script;
    ScopedModalScript use(script);
    CPreviewPane pane;
    const std::string missing = dir.File("gone.tif");
    ASSERT_TRUE(RunPreview(pane, missing, [&](QWidget* window) {
        EXPECT_EQ(window->findChild<QLabel*>("1037")->text().toStdString(), missing);
        EXPECT_EQ(pane.GetBitmap(), nullptr);
    }));
    // A missing file raises exactly two messages, in this order.
    ASSERT_EQ(script.messages.size(), 2u);
    EXPECT_EQ(script.messages[0].text, "File " + missing + " could not be opened.");
    EXPECT_EQ(script.messages[1].text, "The image is very big for viewer!");

    script.messages.clear();
    // The dialog still opens on an empty name; the pane raises one message.
    ASSERT_TRUE(RunPreview(pane, "", [](QWidget*) {}));
    ASSERT_EQ(script.messages.size(), 1u);
    EXPECT_EQ(script.messages[0].text, "CPreviewPane::LoadFile(): no file name provided");
}

TEST(PreviewDlg, RussianTemplateWorksTheSame)
{
    // Language 1 loads the Russian dialog template; control ids and zoom behaviour are unchanged.
    CLanguageScope russian(1);
    CTempDir dir;
    CPreviewPane pane;
    const std::string path = WriteImage(dir, "small.bmp", 100, 80);
    ASSERT_TRUE(RunPreview(pane, path, [&](QWidget* window) {
        EXPECT_EQ(window->windowTitle().toStdString(), "Просмотр изображения");
        Click(window, 1042);
        EXPECT_TRUE(pane.IsFitToWindow());
    }));
}
