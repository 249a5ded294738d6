// The "Anaglyph" dialog over a main dialog ready to generate from a small photograph.
#include <QRadioButton>

#include "KeyInput.h"
#include "OptionDlgTestUtil.h"
#include "ui/AnagDlg.h"

namespace {

// A kind's value is its index here, which the check isChecked() == (i == kind) relies on.
constexpr int kRadios[] = {1020, 1056, 1021}; // AnaglyphKind order

using AnagDlgTest = OptionDialogTest;

TEST_F(AnagDlgTest, OpensInBothLanguagesWithTheCurrentKindCheckedAndCloseGeneratesNothing)
{
    struct Texts
    {
        const char* title;
        const char* radios[3];
        const char* save;
        const char* close;
    };
    const Texts texts[] = {
        {"Anaglyph", {"Grey Red-Cyan", "Halfcolour Red-Cyan", "Colour Red-Cyan"}, "Save", "Close"},
        {"Анаглиф",
         {"Серый красно-голубой", "Полуцветной красно-голубой", "Цветной красно-голубой"},
         "Сохранить",
         "Закрыть"},
    };
    for (int language : {0, 1}) {
        CLanguageScope scope(language);
        for (int kind : {ANAGLYPH_GREY, ANAGLYPH_HALF_COLOUR, ANAGLYPH_COLOUR}) {
            SCOPED_TRACE(std::to_string(language) + "/" + std::to_string(kind));
            // The global is what the dialog is seeded from and what it stores into, so it is set
            // before each opening and read back after.
            g_nAnaglyphKind = kind;
            CAnagDlg anag;
            anag.m_nKind = g_nAnaglyphKind;
            const int result = Run(anag, 1020, [&](QWidget* window) {
                const Texts& t = texts[language];
                EXPECT_EQ(window->windowTitle().toStdString(), t.title);
                for (int i = 0; i < 3; ++i) {
                    auto* radio = window->findChild<QRadioButton*>(QString::number(kRadios[i]));
                    ASSERT_NE(radio, nullptr);
                    EXPECT_EQ(radio->text().toStdString(), t.radios[i]);
                    EXPECT_EQ(radio->isChecked(), i == kind) << i;
                }
                EXPECT_EQ(window->findChild<QAbstractButton*>("1")->text().toStdString(), t.save);
                EXPECT_EQ(window->findChild<QAbstractButton*>("2")->text().toStdString(), t.close);
                // A different choice that is never saved is forgotten.
                Click(window, kRadios[(kind + 1) % 3]);
                // Button 2 is Close; the result must be IDCANCEL and the global still the kind it
                // started with.
                Click(window, 2);
            });
            EXPECT_EQ(result, IDCANCEL);
            EXPECT_EQ(g_nAnaglyphKind, kind);
        }
    }
    // Closing asked for no save file, so nothing was generated across all six openings.
    EXPECT_TRUE(script.fileDialogs.empty());
    EXPECT_TRUE(script.messages.empty());
}

TEST_F(AnagDlgTest, EverySaveStoresTheKindAndWritesAnAnaglyphWhileTheDialogStaysOpen)
{
    // The expected pictures, made by the generator called directly.
    for (int kind : {ANAGLYPH_GREY, ANAGLYPH_COLOUR}) {
        g_nAnaglyphKind = kind;
        script.fileDialogAnswers.push_back(dir.File("ref" + std::to_string(kind) + ".tif"));
        dlg.Generate(OUTPUT_ANAGLYPH);
    }
    const BitmapPtr grey = LoadResult(dir.File("ref0.tif"));
    const BitmapPtr colour = LoadResult(dir.File("ref2.tif"));
    ASSERT_TRUE(grey && colour);
    // The two kinds must differ, or the comparisons below could not tell which kind a save used.
    ASSERT_NE(ImageBytes(grey.get()), ImageBytes(colour.get()));
    // Only the dialogs the Anaglyph dialog opens are counted below.
    script.fileDialogs.clear();

    g_nAnaglyphKind = ANAGLYPH_GREY;
    CAnagDlg anag;
    anag.m_nKind = g_nAnaglyphKind;
    script.fileDialogAnswers = {dir.File("first.tif"), dir.File("second.png")};
    const int result = Run(
        anag, 1020,
        {[&](QWidget* window) {
             // Choosing Colour and saving stores the kind before the picture is written, so
             // first.tif matches the Colour reference.
             Click(window, 1021);
             Click(window, 1);
             EXPECT_EQ(g_nAnaglyphKind, ANAGLYPH_COLOUR);
             ExpectSameImage(LoadResult(dir.File("first.tif")).get(), colour.get());
         },
         // Still open: Enter presses the default button, a second generation
         // with its own save dialog.
         [&](QWidget* window) {
             Click(window, 1020);
             // Enter goes to the focused widget, or to the window when nothing has focus.
             PressKey(window->focusWidget() ? window->focusWidget() : window, Qt::Key_Return);
             EXPECT_EQ(g_nAnaglyphKind, ANAGLYPH_GREY);
             // The answer named second.png, yet the picture is read from second.tif: a TIFF under
             // a .tif name is expected.
             ExpectSameImage(LoadResult(dir.File("second.tif")).get(), grey.get());
         },
         [&](QWidget* window) {
             // Colour is stored even though this save is cancelled, as the check after Run shows.
             Click(window, 1021);
             Click(window, 1);
         },
         [&](QWidget* window) { PressKey(window->focusWidget() ? window->focusWidget() : window, Qt::Key_Escape); }});
    // Escape ends the dialog as Close does.
    EXPECT_EQ(result, IDCANCEL);
    EXPECT_EQ(g_nAnaglyphKind, ANAGLYPH_COLOUR);
    // The third save found no answer and was cancelled.
    ASSERT_EQ(script.fileDialogs.size(), 3u);
    EXPECT_TRUE(script.fileDialogs[0].save);
    EXPECT_EQ(script.fileDialogs[0].title, "Save image");
    EXPECT_TRUE(script.messages.empty()) << script.messages[0].text;
    // No generation is left running once the dialog ends.
    EXPECT_FALSE(dlg.m_bBusy);

    // The next opening, seeded from the stored kind, shows "Colour Red-Cyan" checked.
    CAnagDlg again;
    again.m_nKind = g_nAnaglyphKind;
    // Close again, so this opening writes nothing.
    Run(again, 1020, [&](QWidget* window) {
        EXPECT_TRUE(window->findChild<QRadioButton*>("1021")->isChecked());
        EXPECT_FALSE(window->findChild<QRadioButton*>("1020")->isChecked());
        Click(window, 2);
    });
}

} // namespace
