// The language switch from the main dialog's system menu, with the language dialog driven
// inside its modal loop, and the splitting of the language list.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QTimer>
#include <QWidget>

#include <functional>

#include "DialogTestUtil.h"
#include "platform/TestSeam.h"
#include "ui/LangDlg.h"
#include "ui/VoxtrelDlg.h"

namespace {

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

TEST(SplitString, TokensLikeStrtok)
{
    using Tokens = std::vector<std::string>;
    struct Case
    {
        const char* text;
        const char* delimiters;
        Tokens expected;
    };
    const Case cases[] = {
        {"English;Russian", ";", {"English", "Russian"}},
        {"Английский;Русский", ";", {"Английский", "Русский"}},
        {";;a;;b;", ";", {"a", "b"}}, // no empty tokens at the ends or between separators
        {";;;", ";", {}},
        {"English", ";", {}}, // the delimiter string does not occur
        {"", ";", {}},
        {"a,b;c", ",;", {}},                      // the delimiters must occur together, as one string
        {"a,;b;c,d", ",;", {"a", "b", "c", "d"}}, // ...and then each is a separator
    };
    for (const Case& c : cases)
        EXPECT_EQ(SplitString(c.text, c.delimiters), c.expected) << c.text << " / " << c.delimiters;
}

// What the language dialog showed.
struct LangSeen
{
    bool seen = false;
    std::string caption;
    std::vector<std::string> items;
    int selected = -2;
};

// Answers the next language dialog: picks index (none when -1) and presses button.
void AnswerLanguageDialog(LangSeen& seen, int pick, int button)
{
    QTimer::singleShot(0, [&seen, pick, button] {
        QWidget* window = WindowWithControl(1055);
        if (!window)
            return;
        seen.seen = true;
        seen.caption = window->windowTitle().toStdString();
        auto* combo = window->findChild<QComboBox*>("1055");
        for (int i = 0; i < combo->count(); ++i)
            seen.items.push_back(combo->itemText(i).toStdString());
        seen.selected = combo->currentIndex();
        if (pick >= 0)
            combo->setCurrentIndex(pick);
        Click(window, button);
    });
}

struct SwitchCase
{
    const char* name;
    int start; // g_nLanguage before
    int pick;  // item chosen, -1 none
    int button;
    int expected;        // g_nLanguage after
    const char* message; // message 124 as shown, "" for none
};

const char* const kRestartEnglish = "Changes will be applied when you restart the program.";
const char* const kRestartRussian = "Изменения вступят в силу после перезапуска программы.";

TEST(LanguageSwitch, SystemMenuItemSwitchesAndTellsInTheNewLanguage)
{
    const SwitchCase cases[] = {
        {"English to Russian", 0, 1, IDOK, 1, kRestartRussian},
        {"Russian to English", 1, 0, IDOK, 0, kRestartEnglish},
        {"the language in force", 1, 1, IDOK, 1, ""},
        {"Cancel", 0, 1, IDCANCEL, 0, ""},
        // An edited profile: nothing selected, OK without a choice stores -1, which is English.
        {"unknown language", 5, -1, IDOK, -1, kRestartEnglish},
    };
    for (const SwitchCase& c : cases) {
        SCOPED_TRACE(c.name);
        CLanguageScope language(c.start);
        CModalScript script;
        ScopedModalScript use(script);
        CVoxtrelDlg main;
        LangSeen seen;
        AnswerLanguageDialog(seen, c.pick, c.button);
        main.OnSysCommand(0x0020, 0);
        ASSERT_TRUE(seen.seen);
        const bool russian = c.start == 1;
        EXPECT_EQ(seen.caption, russian ? "Переключение языка" : "Switch Language");
        const std::vector<std::string> names = russian ? std::vector<std::string>{"Английский", "Русский"}
                                                       : std::vector<std::string>{"English", "Russian"};
        EXPECT_EQ(seen.items, names);
        EXPECT_EQ(seen.selected, c.start == 0 || c.start == 1 ? c.start : -1);
        EXPECT_EQ(g_nLanguage, c.expected);
        if (*c.message) {
            ASSERT_EQ(script.messages.size(), 1u);
            EXPECT_EQ(script.messages[0].text, c.message);
        } else {
            EXPECT_TRUE(script.messages.empty());
        }
    }
}

TEST(LanguageSwitch, NextDialogOpensInTheNewLanguage)
{
    CLanguageScope english(0);
    CModalScript script;
    ScopedModalScript use(script);
    CVoxtrelDlg main;
    LangSeen first;
    AnswerLanguageDialog(first, 1, IDOK);
    main.OnSysCommand(0x0020, 0);
    ASSERT_EQ(g_nLanguage, 1);
    LangSeen second;
    AnswerLanguageDialog(second, -1, IDCANCEL);
    main.OnSysCommand(0x0020, 0);
    EXPECT_EQ(second.caption, "Переключение языка");
    EXPECT_EQ(second.selected, 1);
    EXPECT_EQ(g_nLanguage, 1);
}

TEST(LanguageSwitch, AboutItemOpensTheAboutBox)
{
    CLanguageScope english(0);
    CVoxtrelDlg main;
    bool seen = false;
    QTimer::singleShot(0, [&] {
        if (QWidget* window = WindowWithControl(1016)) {
            seen = true;
            Click(window, IDOK);
        }
    });
    main.OnSysCommand(0x0013, 0); // the low four bits are not part of the command
    EXPECT_TRUE(seen);
}

TEST(LanguageSwitch, OtherCommandsTakeTheDefaultProcessing)
{
    CLanguageScope english(0);
    CVoxtrelDlg main;
    bool shown = false;
    QTimer::singleShot(0, [&] {
        shown = main.HasWindow();
        main.OnSysCommand(SC_CLOSE, 0); // closes the dialog as its close box does
    });
    // The main dialog's close command destroys its window: the modal run ends without a result.
    EXPECT_EQ(main.DoModal(), -1);
    EXPECT_FALSE(main.HasWindow());
    EXPECT_TRUE(shown);
}

} // namespace
