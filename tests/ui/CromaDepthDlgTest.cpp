// The "ChromaDepth" dialog over a main dialog ready to generate from a small photograph.
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QSlider>

#include "KeyInput.h"
#include "OptionDlgTestUtil.h"
#include "ui/CromaDepthDlg.h"

namespace {

using CromaDepthDlgTest = OptionDialogTest;

TEST_F(CromaDepthDlgTest, OpensInBothLanguagesAt255WhateverWasStoredAndCloseGeneratesNothing)
{
    // Set to a value other than 255, so that the slider opening at 255 shows the stored value is
    // ignored, and the final check shows Close never writes the global back.
    g_nChromaFrontColour = 40;
    // Language 0 and 1 run in turn; each expected text below picks the second string when language
    // is non-zero.
    for (int language : {0, 1}) {
        CLanguageScope scope(language);
        CCromaDepthDlg chroma;
        // The lambda runs with the dialog's window while it is modal; the value returned is the
        // modal result checked below.
        const int result = Run(chroma, 1049, [&](QWidget* window) {
            EXPECT_EQ(window->windowTitle().toStdString(), "ChromaDepth");
            bool labelFound = false;
            // The |= lets any one of the window's labels carry the expected text, whatever order
            // findChildren returns them in.
            for (QLabel* label : window->findChildren<QLabel*>())
                labelFound |=
                    label->text().toStdString() == (language ? "Цвет переднего плана:" : "ChromaDepth front colour:");
            EXPECT_TRUE(labelFound);
            EXPECT_EQ(window->findChild<QAbstractButton*>("1")->text().toStdString(), language ? "Сохранить" : "Save");
            EXPECT_EQ(window->findChild<QAbstractButton*>("2")->text().toStdString(), language ? "Закрыть" : "Close");
            // Controls are found by their numeric id used as the object name; the ASSERT leaves
            // the lambda before a missing one is dereferenced.
            auto* slider = window->findChild<QSlider*>("1049");
            auto* value = window->findChild<QLineEdit*>("1048");
            auto* progress = window->findChild<QProgressBar*>("1050");
            ASSERT_TRUE(slider && value && progress);
            EXPECT_EQ(slider->minimum(), 0);
            EXPECT_EQ(slider->maximum(), 255);
            EXPECT_EQ(slider->value(), 255);
            EXPECT_EQ(value->text(), "255");
            // The number field only mirrors the slider and cannot be typed into.
            EXPECT_FALSE(value->isEnabled());
            EXPECT_FALSE(progress->isVisible());
            slider->setValue(10); // moved but never saved
            Click(window, 2);
        });
        // Close ends the modal run with IDCANCEL.
        EXPECT_EQ(result, IDCANCEL);
        // The member follows the slider even without Save; only Save copies it to the global,
        // which the check after the loop shows still holds 40.
        EXPECT_EQ(chroma.m_nFront, 10);
    }
    EXPECT_EQ(g_nChromaFrontColour, 40);
    // Neither run asked for a file or showed a message, so Close started no generation.
    EXPECT_TRUE(script.fileDialogs.empty());
    EXPECT_TRUE(script.messages.empty());
}

TEST_F(CromaDepthDlgTest, SliderChoosesTheFrontColourThatSaveStoresAndGeneratesWith)
{
    // The expected pictures, made by the generator called directly.
    for (int front : {120, 255}) {
        // The reference pictures: the global is set directly, and Generate writes to the file name
        // that the scripted save dialog answers.
        g_nChromaFrontColour = front;
        script.fileDialogAnswers.push_back(dir.File("ref" + std::to_string(front) + ".tif"));
        dlg.Generate(OUTPUT_CHROMADEPTH);
    }
    const BitmapPtr at120 = LoadResult(dir.File("ref120.tif"));
    const BitmapPtr at255 = LoadResult(dir.File("ref255.tif"));
    ASSERT_TRUE(at120 && at255);
    // The two references must differ; otherwise matching at120 would not prove that the chosen
    // colour reached the generator.
    ASSERT_NE(ImageBytes(at120.get()), ImageBytes(at255.get()));
    // Clears the requests recorded so far and zeroes the global, so the counts and values checked
    // below come only from the dialog.
    script.fileDialogs.clear();
    g_nChromaFrontColour = 0;

    // One queued file name for each of the two Save clicks in the first run.
    script.fileDialogAnswers = {dir.File("first.tif"), dir.File("second.tif")};
    CCromaDepthDlg chroma;
    auto firstSave = [&](QWidget* window) {
        auto* slider = window->findChild<QSlider*>("1049");
        auto* value = window->findChild<QLineEdit*>("1048");
        // Dragged to 121, then one key step back.
        slider->setValue(121);
        // The number field follows each slider move.
        EXPECT_EQ(value->text(), "121");
        slider->setFocus();
        // One Left key press moves the slider one step, from 121 to 120, and the field follows
        // keyboard steps as well.
        PressKey(slider, Qt::Key_Left);
        EXPECT_EQ(slider->value(), 120);
        EXPECT_EQ(value->text(), "120");
        // Save stores the slider value and generates before the click returns, so both can be
        // checked inside the lambda.
        Click(window, 1);
        EXPECT_EQ(g_nChromaFrontColour, 120);
        ExpectSameImage(LoadResult(dir.File("first.tif")).get(), at120.get());
    };
    // Still open: another save at the same colour.
    auto secondSave = [&](QWidget* window) {
        // The slider is untouched, so this Save generates at 120 again, into the second queued
        // file.
        Click(window, 1);
        ExpectSameImage(LoadResult(dir.File("second.tif")).get(), at120.get());
    };
    auto close = [&](QWidget* window) { Click(window, 2); };
    // The lambdas run in turn on the window that stays open; only the last one ends the run.
    int result = Run(chroma, 1049, {firstSave, secondSave, close});
    EXPECT_EQ(result, IDCANCEL);
    // One save dialog for each Save; Close asked for none.
    EXPECT_EQ(script.fileDialogs.size(), 2u);

    // Opened again it shows 255, and an immediate "Save" generates with 255.
    script.fileDialogAnswers = {dir.File("third.tif")};
    // A new dialog starts at 255 again, although the global now holds 120.
    CCromaDepthDlg again;
    result = Run(
        again, 1049,
        {[&](QWidget* window) {
             EXPECT_EQ(window->findChild<QLineEdit*>("1048")->text(), "255");
             // Return goes to the focused widget, or to the window when none has focus; the check
             // below shows that Save answered it.
             PressKey(window->focusWidget() ? window->focusWidget() : window, Qt::Key_Return);
             EXPECT_EQ(g_nChromaFrontColour, 255);
             ExpectSameImage(LoadResult(dir.File("third.tif")).get(), at255.get());
         },
         [&](QWidget* window) { PressKey(window->focusWidget() ? window->focusWidget() : window, Qt::Key_Escape); }});
    EXPECT_EQ(result, IDCANCEL);
    EXPECT_EQ(script.fileDialogs.size(), 3u);
    // The streamed text is evaluated only when the check fails, that is, only when messages[0]
    // exists.
    EXPECT_TRUE(script.messages.empty()) << script.messages[0].text;
}

} // namespace
