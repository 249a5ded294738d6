// The About box run as the program runs it, in both languages, driven inside its modal loop.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QTimer>
#include <QWidget>

#include <functional>

#include "DialogTestUtil.h"
#include "common/Paths.h"
#include "platform/TestSeam.h"
#include "ui/AboutDlg.h"

namespace {

QWidget* AboutWindow()
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible() && w->findChild<QWidget*>("1016"))
            return w;
    return nullptr;
}

QLabel* LabelWithText(QWidget* window, const QString& text)
{
    for (QLabel* label : window->findChildren<QLabel*>())
        if (label->text() == text)
            return label;
    return nullptr;
}

// Runs the About box; `inside` sees its window once the modal loop runs and ends it itself.
int RunAbout(CAboutDlg& dlg, const std::function<void(QWidget*)>& inside)
{
    QTimer::singleShot(0, [&] {
        if (QWidget* window = AboutWindow())
            inside(window);
    });
    return dlg.DoModal();
}

struct AboutCase
{
    int language;
    const char* homePage;
    const char* firstAuthor;
    const char* secondAuthor;
    const char* andWord;
    const char* okText;
    const char* helpPage;
};

void PrintTo(const AboutCase& c, std::ostream* os)
{
    *os << (c.language ? "Russian" : "English") << " template";
}

class AboutDlgLanguages : public ::testing::TestWithParam<AboutCase>
{
};

TEST_P(AboutDlgLanguages, LinksOpenTheirTargetsAndLeaveTheBoxOpen)
{
    const AboutCase& c = GetParam();
    CLanguageScope language(c.language);
    CModalScript script;
    script.shellOpenSucceeds = false; // a failure is not reported either
    ScopedModalScript use(script);

    CAboutDlg dlg;
    EXPECT_TRUE(dlg.m_strHomePageTarget.empty());
    bool seen = false;
    const int result = RunAbout(dlg, [&](QWidget* window) {
        seen = true;
        EXPECT_EQ(window->windowTitle().toStdString(), "About Voxtrel");
        auto* home = window->findChild<QLabel*>("1016");
        auto* first = window->findChild<QLabel*>("1014");
        auto* second = window->findChild<QLabel*>("1015");
        ASSERT_TRUE(home && first && second);
        // The link texts are the template's, the link markup kept.
        EXPECT_TRUE(home->text().contains(QString::fromUtf8(c.homePage))) << home->text().toStdString();
        EXPECT_TRUE(first->text().contains(QString::fromUtf8(c.firstAuthor)));
        EXPECT_TRUE(second->text().contains(QString::fromUtf8(c.secondAuthor)));
        // Only the first author and the home page show; the second author and "and" are hidden.
        EXPECT_TRUE(home->isVisible());
        EXPECT_TRUE(first->isVisible());
        EXPECT_FALSE(second->isVisible());
        QLabel* andWord = LabelWithText(window, QString::fromUtf8(c.andWord));
        ASSERT_NE(andWord, nullptr);
        EXPECT_FALSE(andWord->isVisible());
        // The home-page link is the bound control.
        EXPECT_EQ(dlg.m_linkHomePage.GetWidget(), home);

        emit first->linkActivated("");
        emit home->linkActivated("");
        emit second->linkActivated("");
        EXPECT_TRUE(window->isVisible());
        EXPECT_TRUE(script.messages.empty());

        auto* ok = window->findChild<QAbstractButton*>("1");
        ASSERT_NE(ok, nullptr);
        EXPECT_EQ(ok->text().toStdString(), c.okText);
        ok->click();
    });
    ASSERT_TRUE(seen);
    EXPECT_EQ(result, IDOK);
    ASSERT_EQ(script.shellOpens.size(), 3u);
    EXPECT_EQ(script.shellOpens[0], dlg.m_strFirstAuthorTarget);
    EXPECT_EQ(script.shellOpens[1], dlg.m_strHomePageTarget);
    EXPECT_EQ(script.shellOpens[2], dlg.m_strSecondAuthorTarget);
    // The defaults: the help page beside the program in the interface language (the one "Help"
    // opens) and the team's address, no person's.
    EXPECT_EQ(dlg.m_strHomePageTarget, GetProgramDirectory() + "help/" + c.helpPage);
    EXPECT_EQ(dlg.m_strFirstAuthorTarget, "mailto:team@voxtrel.example.org");
    EXPECT_EQ(dlg.m_strSecondAuthorTarget, "mailto:team@voxtrel.example.org");
    EXPECT_TRUE(script.messages.empty());
}

INSTANTIATE_TEST_SUITE_P(BothTemplates, AboutDlgLanguages,
                         ::testing::Values(AboutCase{0, ">Author's home page</a>", ">The Voxtrel team</a>",
                                                     ">The Voxtrel team</a>", "and", "OK", "help_eng.htm"},
                                           AboutCase{1, ">Сайт автора программы</a>", ">Команда Voxtrel</a>",
                                                     ">Команда Voxtrel</a>", "и", "Закрыть", "help.htm"}),
                         [](const ::testing::TestParamInfo<AboutCase>& info) {
                             return info.param.language ? "Russian" : "English";
                         });

TEST(AboutDlg, EscapeEndsTheBoxAsCancel)
{
    CLanguageScope english(0);
    CAboutDlg dlg;
    EXPECT_EQ(RunAbout(dlg, [&](QWidget*) { dlg.PressEscape(); }), IDCANCEL);
}

} // namespace
