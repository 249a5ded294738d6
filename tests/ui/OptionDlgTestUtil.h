// Running the anaglyph and ChromaDepth dialogs over a main dialog ready to generate: the dialog
// runs modally and `inside` drives its window once the loop runs (and must end it).
#pragma once
#include <QAbstractButton>
#include <QApplication>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <string>
#include <vector>

#include "generation/GenerationFixture.h"

class OptionDialogTest : public GenerationTest
{
protected:
    void SetUp() override
    {
        GenerationTest::SetUp();
        g_pMainDlg = &dlg;
    }

    // The visible top-level window holding control `id`.
    static QWidget* WindowWithControl(int id)
    {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->isVisible() && w->findChild<QWidget*>(QString::number(id)))
                return w;
        return nullptr;
    }
    static void Click(QWidget* window, int id)
    {
        auto* button = window->findChild<QAbstractButton*>(QString::number(id));
        ASSERT_NE(button, nullptr) << id;
        button->click();
    }
    // Runs the dialog; each step gets its window in a later turn of the modal loop, so a step
    // runs only if the dialog is still open after the previous one. The last must end it.
    template <class Dialog>
    int Run(Dialog& dialog, int markerId, const std::vector<std::function<void(QWidget*)>>& steps)
    {
        QObject context; // cancels a pending step when the run is over
        size_t done = 0;
        std::function<void()> next = [&] {
            QWidget* window = WindowWithControl(markerId);
            if (!window)
                return;
            steps[done++](window);
            if (done < steps.size())
                QTimer::singleShot(0, &context, next);
        };
        QTimer::singleShot(0, &context, next);
        const int result = dialog.DoModal();
        EXPECT_EQ(done, steps.size());
        return result;
    }
    template <class Dialog> int Run(Dialog& dialog, int markerId, const std::function<void(QWidget*)>& inside)
    {
        return Run(dialog, markerId, std::vector<std::function<void(QWidget*)>>{inside});
    }

    // A written result (TIFF whatever its name), to compare by ExpectSameImage.
    static BitmapPtr LoadResult(const std::string& path)
    {
        return BitmapPtr(FreeImage_Load(FIF_TIFF, path.c_str(), 0));
    }
};
