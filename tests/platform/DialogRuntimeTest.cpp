// The dialog runtime: modal runs, owner handling, default keys, message maps, notifications
// and data exchange, on the program's own templates.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>

#include <new>
#include <stdexcept>
#include <vector>

#include "DialogTestUtil.h"
#include "KeyInput.h"
#include "platform/Platform.h"
#include "platform/Resources.h"
#include "platform/TestSeam.h"

namespace {

// Only an English template 145 is parsed, and the interface is then switched to Russian, so the
// run finds no template in its language and gives -1 instead of using the English one; onInit
// never runs and the owner is never disabled.
TEST(DialogRuntime, MissingTemplateGivesMinusOneWithoutWindowAndLeavesTheOwnerAlone)
{
    CResourceSet englishOnly;
    std::string error;
    ASSERT_TRUE(englishOnly.ParseScript("LANGUAGE LANG_ENGLISH, SUBLANG_ENGLISH_US\n"
                                        "145 DIALOGEX 0, 0, 100, 50\nCAPTION \"x\"\nBEGIN\n"
                                        "DEFPUSHBUTTON \"OK\",IDOK,5,5,40,14\nEND\n",
                                        error))
        << error;
    // The runtime now reads templates from englishOnly alone until the override is cleared below;
    // the Russian language scope ends with the test.
    OverrideProgramResources(&englishOnly);
    CLanguageScope russian(UI_RUSSIAN);
    CWnd owner;
    QWidget ownerWindow;
    owner.Attach(&ownerWindow, 0);
    CProbeDialog dlg(145, &owner);
    bool initialised = false;
    dlg.onInit = [&](CProbeDialog&) { initialised = true; };
    EXPECT_EQ(dlg.DoModal(), -1);
    EXPECT_FALSE(initialised);
    EXPECT_TRUE(ownerWindow.isEnabled());
    EXPECT_EQ(CProbeDialog(999).DoModal(), -1); // no such template in any language
    // Clearing the override puts the program's own resources back, so later tests do not see this
    // one-template set.
    OverrideProgramResources(nullptr);
    // owner stops referring to ownerWindow here, since ownerWindow is destroyed before owner when
    // the test returns.
    owner.Detach();
}

// The owner is disabled only while the dialog runs: EndDialog from the shown hook returns
// IDCANCEL, the owner is enabled again and the dialog object no longer has a window.
TEST(DialogRuntime, OwnerIsDisabledDuringTheRunAndEnabledAfterwards)
{
    CWnd owner;
    QWidget ownerWindow;
    owner.Attach(&ownerWindow, 0);
    CProbeDialog dlg(145, &owner);
    dlg.onShown = [&](CProbeDialog& d) {
        EXPECT_FALSE(ownerWindow.isEnabled());
        EXPECT_TRUE(d.Window()->isVisible());
        d.EndDialog(IDCANCEL);
    };
    EXPECT_EQ(dlg.DoModal(), IDCANCEL);
    EXPECT_TRUE(ownerWindow.isEnabled());
    EXPECT_FALSE(dlg.HasWindow());
    owner.Detach();
}

TEST(DialogRuntime, EnterPressesTheDefaultButtonAndEscCancels)
{
    // Return and the keypad Enter both press the default button, giving IDOK; Escape gives
    // IDCANCEL. Each key is sent to control 1067 with focus there, in a fresh dialog, since each
    // press ends its run.
    struct Case
    {
        int key;
        int result;
    } cases[] = {{Qt::Key_Return, IDOK}, {Qt::Key_Enter, IDOK}, {Qt::Key_Escape, IDCANCEL}};
    for (const Case& c : cases) {
        CProbeDialog dlg(145);
        dlg.onShown = [&](CProbeDialog& d) {
            d.Control(1067)->setFocus();
            PressKey(d.Control(1067), c.key);
        };
        EXPECT_EQ(dlg.DoModal(), c.result);
    }
    // Without a default button Enter is OK as well; the close box is Cancel.
    CProbeDialog preview(133);
    preview.onShown = [](CProbeDialog& d) { PressKey(d.Window(), Qt::Key_Return); };
    EXPECT_EQ(preview.DoModal(), IDOK);
    CProbeDialog closed(133);
    // Closing the window directly, with no button or key, still ends the run with a result.
    closed.onShown = [](CProbeDialog& d) { d.Window()->close(); };
    EXPECT_EQ(closed.DoModal(), IDCANCEL);
}

// Ctrl+A selects the whole text of an edit field, also one whose character handler discards
// every control character (as the number fields' does): typing then replaces the text.
TEST(DialogRuntime, CtrlASelectsAllInAnEditThatDiscardsControlCharacters)
{
    // Only ASCII digits reach the base handler, so any other character, control characters such as
    // 0x01 included, is dropped.
    class CDigitsEdit : public CEdit
    {
    public:
        void OnChar(unsigned ch, unsigned repeatCount, unsigned flags) override
        {
            if (ch >= '0' && ch <= '9')
                CEdit::OnChar(ch, repeatCount, flags);
        }
    };
    // DDX_Control binds m_edit to control 1067, so the subclass's OnChar receives the characters
    // typed into that field.
    class CDigitsDialog : public CProbeDialog
    {
    public:
        CDigitsDialog() : CProbeDialog(145) {}
        CDigitsEdit m_edit;

    protected:
        void DoDataExchange(CDataExchange* pDX) override { DDX_Control(pDX, 1067, m_edit); }
    };
    CDigitsDialog dlg;
    dlg.onShown = [](CProbeDialog& base) {
        auto& d = static_cast<CDigitsDialog&>(base);
        auto* edit = d.ControlAs<QLineEdit>(1067);
        edit->setFocus();
        d.m_edit.SetWindowText("2");
        // The caret goes to the end with nothing selected, so the selection checked below can only
        // come from Ctrl+A.
        edit->end(false);
        // The key carries character 0x01 as its text, as a keyboard reports Ctrl+A, which
        // CDigitsEdit::OnChar would drop.
        PressKey(edit, Qt::Key_A, Qt::ControlModifier, QString(QChar(0x01)));
        EXPECT_EQ(edit->selectedText(), "2");
        // With "2" selected, typing "5" replaces it: the text becomes "5", not "25".
        TypeText(edit, "5");
        EXPECT_EQ(d.m_edit.GetWindowText(), "5");
        // Other control characters still go to the handler, which drops them.
        QApplication::clipboard()->setText("7");
        // If the paste reached the field, the text would read "57"; it stays "5".
        PressKey(edit, Qt::Key_V, Qt::ControlModifier, QString(QChar(0x16)));
        EXPECT_EQ(d.m_edit.GetWindowText(), "5");
        d.EndDialog(IDCANCEL);
    };
    EXPECT_EQ(dlg.DoModal(), IDCANCEL);
}

// EndDialog called inside onInit ends the run before any message loop, and its value, here 7, is
// what DoModal returns.
TEST(DialogRuntime, EndingDuringInitialisationSkipsTheLoop)
{
    CProbeDialog dlg(142);
    dlg.onInit = [](CProbeDialog& d) { d.EndDialog(7); };
    EXPECT_EQ(dlg.DoModal(), 7);
}

// A dialog with a message map over the smoothing template: buttons, text changes, scrolls.
class CMappedDialog : public CProbeDialog
{
public:
    CMappedDialog() : CProbeDialog(132) {}
    // Entries in dispatch order, so the test checks both which handler ran and in what sequence.
    std::vector<std::string> log;
    CSliderCtrl m_slider;
    CEdit m_level;
    // Written into control 1030 when the dialog starts and read back from it when OK is accepted.
    int m_nDegree = 5;
    bool okTaken = false;

protected:
    const CMessageMap* GetMessageMap() const override
    {
        // The static map is built once, on the first call, over CDialog's map, which still handles
        // IDOK as the integer exchange test relies on.
        static const TMessageMap<CMappedDialog> map = TMessageMap<CMappedDialog>(CDialog::GetMessageMap())
                                                          .BnClicked(1027, &CMappedDialog::OnCreate)
                                                          .EnChange(1026, &CMappedDialog::OnLevelChanged)
                                                          .HScroll(&CMappedDialog::OnHScroll);
        return &map;
    }
    void DoDataExchange(CDataExchange* pDX) override
    {
        DDX_Control(pDX, 1028, m_slider);
        DDX_Control(pDX, 1026, m_level);
        DDX_Text(pDX, 1030, m_nDegree);
    }
    void OnCreate() { log.push_back("create"); }
    void OnLevelChanged() { log.push_back("level " + m_level.GetWindowText()); }
    // pos is the slider's new position; comparing bar with &m_slider shows the notification comes
    // back as the bound control object.
    void OnHScroll(unsigned code, unsigned pos, CWnd* bar) override
    {
        log.push_back("scroll " + std::to_string(pos) + (bar == &m_slider ? " from slider" : ""));
    }
};

TEST(DialogRuntime, MessageMapRoutesClicksTextChangesAndScrolls)
{
    CMappedDialog dlg;
    dlg.onShown = [](CProbeDialog& base) {
        auto& d = static_cast<CMappedDialog&>(base);
        EXPECT_EQ(d.GetDlgItemText(1030), "5"); // the exchange ran into the controls
        d.ControlAs<QPushButton>(1027)->click();
        d.m_level.SetWindowText("50");
        d.m_level.SetWindowText("50"); // the same text notifies again
        d.m_slider.SetRange(0, 256);
        d.m_slider.SetPos(40); // the program's own changes send nothing
        // A user step from 40 gives 41; unlike SetPos, this action is reported, as the last log
        // entry "scroll 41 from slider" shows.
        d.ControlAs<QSlider>(1028)->triggerAction(QAbstractSlider::SliderSingleStepAdd);
        EXPECT_EQ(d.log, (std::vector<std::string>{"create", "level 50", "level 50", "scroll 41 from slider"}));
        d.EndDialog(IDCANCEL);
    };
    EXPECT_EQ(dlg.DoModal(), IDCANCEL);
    EXPECT_EQ(dlg.m_slider.GetPos(), 41); // the bound control keeps its last state
}

TEST(DialogRuntime, IntegerExchangeRefusesOtherTextsAndKeepsTheDialogOpen)
{
    struct Case
    {
        const char* text;
        bool accepted;
        int value;
    } cases[] = {{"12", true, 12},  {" -3 ", true, -3}, {"", false, 0},           {"4.5", false, 0},
                 {"abc", false, 0}, {"7x", false, 0},   {"99999999999", false, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // A fresh script for each case, so the message count covers only that case's refusal.
        CModalScript script;
        ScopedModalScript use(script);
        CMappedDialog dlg;
        dlg.onShown = [&](CProbeDialog& d) {
            d.ControlAs<QLineEdit>(1030)->setText(c.text);
            // OK runs the exchange; a refusal keeps the dialog open and puts focus on the refused
            // field, so the hook must end the run itself.
            d.SendCommand(IDOK);
            if (!c.accepted) {
                EXPECT_EQ(d.Window()->focusWidget(), d.Control(1030));
                d.EndDialog(IDCANCEL);
            }
        };
        const int result = dlg.DoModal();
        EXPECT_EQ(result, c.accepted ? IDOK : IDCANCEL);
        if (c.accepted) {
            EXPECT_EQ(dlg.m_nDegree, c.value);
            EXPECT_TRUE(script.messages.empty());
        } else {
            // Exactly one box per refusal, carrying the integer refusal text.
            ASSERT_EQ(script.messages.size(), 1u);
            EXPECT_EQ(script.messages[0].text, "Please enter an integer.");
        }
    }
}

// A whole number and a number exchanged with two edits of the smoothing template.
class CNumbersDialog : public CProbeDialog
{
public:
    CNumbersDialog() : CProbeDialog(132) {}
    int m_nWhole = 0;
    double m_dNumber = 0.0;

protected:
    void DoDataExchange(CDataExchange* pDX) override
    {
        DDX_Text(pDX, 1030, m_nWhole);
        DDX_Text(pDX, 1026, m_dNumber);
    }
};

// The exchange's refusals are texts of the program's string tables, in the interface language.
TEST(DialogRuntime, RefusalsSpeakTheInterfaceLanguage)
{
    struct Case
    {
        int language;
        const char* whole;
        const char* number;
        const char* refusal;
    } cases[] = {
        {0, "x", "1.5", "Please enter an integer."},
        {0, "2", "y", "Please enter a number."},
        {1, "x", "1.5", "Введите целое число."},
        {1, "2", "y", "Введите число."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.refusal);
        CLanguageScope language(c.language);
        CModalScript script;
        ScopedModalScript use(script);
        CNumbersDialog dlg;
        dlg.onShown = [&](CProbeDialog& d) {
            // The whole-number field is exchanged first: in the "x" cases it is refused before
            // "1.5" is looked at, and with "2" it passes and "y" is refused. A single message in
            // every case shows the exchange stops at the first refusal.
            d.ControlAs<QLineEdit>(1030)->setText(c.whole);
            d.ControlAs<QLineEdit>(1026)->setText(c.number);
            d.SendCommand(IDOK);
            // The refusal left the dialog open, so Cancel ends it.
            d.EndDialog(IDCANCEL);
        };
        EXPECT_EQ(dlg.DoModal(), IDCANCEL);
        ASSERT_EQ(script.messages.size(), 1u);
        EXPECT_EQ(script.messages[0].text, c.refusal);
    }
}

// The main dialog's template: check boxes, the radio group and the combo box's initial items.
class CSettingsDialog : public CProbeDialog
{
public:
    CSettingsDialog() : CProbeDialog(102) {}
    // Initial values that the exchange pushes into the controls before onInit runs, as the checks
    // in the test's onInit show.
    int m_bPreview = 1;
    int m_nMethod = 2;
    int m_nFormat = 2;

protected:
    void DoDataExchange(CDataExchange* pDX) override
    {
        DDX_Check(pDX, 1068, m_bPreview);
        // The radio group starts at 1083; index 2 checks 1085 and index 1 checks 1084.
        DDX_Radio(pDX, 1083, m_nMethod);
        DDX_CBIndex(pDX, 1010, m_nFormat);
    }
};

TEST(DialogRuntime, CheckRadioAndComboExchange)
{
    CSettingsDialog dlg;
    dlg.onInit = [](CProbeDialog& base) {
        auto& d = static_cast<CSettingsDialog&>(base);
        auto* combo = d.ControlAs<QComboBox>(1010);
        ASSERT_EQ(combo->count(), 3);
        EXPECT_EQ(combo->itemText(2), "TIFF");
        EXPECT_EQ(combo->currentIndex(), 2);
        EXPECT_TRUE(d.ControlAs<QCheckBox>(1068)->isChecked());
        EXPECT_TRUE(d.ControlAs<QRadioButton>(1085)->isChecked());
        // A click checks one radio of the group and clears the others.
        d.ControlAs<QRadioButton>(1084)->click();
        EXPECT_FALSE(d.ControlAs<QRadioButton>(1085)->isChecked());
        d.ControlAs<QCheckBox>(1068)->click();
        // Reading back gives index 1 for the clicked 1084 and 0 for the cleared check box.
        ASSERT_TRUE(d.UpdateData(true));
        EXPECT_EQ(d.m_nMethod, 1);
        EXPECT_EQ(d.m_bPreview, 0);
        // -1 clears the whole group, and reads back as -1.
        d.m_nMethod = -1;
        d.UpdateData(false);
        for (int id : {1083, 1084, 1085, 1086})
            EXPECT_FALSE(d.ControlAs<QRadioButton>(id)->isChecked());
        // Setting 3 and reading back -1 shows the read comes from the cleared controls, not from
        // the variable.
        d.m_nMethod = 3;
        d.UpdateData(true);
        EXPECT_EQ(d.m_nMethod, -1);
        d.EndDialog(IDOK);
    };
    dlg.DoModal();
}

// The about template: a link click reaches the map; the system menu's items reach
// OnSysCommand, and its close command closes the dialog through Cancel.
class CLinkDialog : public CProbeDialog
{
public:
    CLinkDialog() : CProbeDialog(100) {}
    std::vector<int> clicks;
    std::vector<unsigned> commands;

protected:
    const CMessageMap* GetMessageMap() const override
    {
        static const TMessageMap<CLinkDialog> map = TMessageMap<CLinkDialog>(CDialog::GetMessageMap())
                                                        .NmClick(1016, &CLinkDialog::OnHomePage)
                                                        .SysCommand(&CLinkDialog::OnSysCommand);
        return &map;
    }
    // idFrom carries the id of the link that was clicked, 1016.
    void OnHomePage(NMHDR* header, LRESULT* result)
    {
        clicks.push_back(header->idFrom);
        *result = 0;
    }
    // Each id is recorded. Ids equal to 0x0010 once their low four bits are cleared (the appended
    // menu item) stay here; any other id, SC_CLOSE included, goes on to the base handler.
    void OnSysCommand(unsigned id, long lParam) override
    {
        commands.push_back(id);
        if ((id & 0xFFF0) != 0x0010)
            CProbeDialog::OnSysCommand(id, lParam);
    }
};

TEST(DialogRuntime, LinksAndSystemMenu)
{
    CLinkDialog dlg;
    dlg.onShown = [](CProbeDialog& base) {
        auto& d = static_cast<CLinkDialog&>(base);
        CMenu* menu = d.GetSystemMenu(false);
        ASSERT_NE(menu, nullptr);
        menu->AppendMenu(MF_SEPARATOR);
        menu->AppendMenu(MF_STRING, 0x0010, "&About Voxtrel...");
        // Two items, the separator and the appended string, so the menu held no items before they
        // were added.
        EXPECT_EQ(menu->GetMenuItemCount(), 2);
        Q_EMIT d.ControlAs<QLabel>(1016)->linkActivated("0");
        MessageArgs about;
        about.message = WM_SYSCOMMAND;
        about.nCode = 0x0010;
        // The appended item's command reaches OnSysCommand and leaves the dialog open.
        d.DispatchFromWindow(about);
        EXPECT_TRUE(d.HasWindow());
        MessageArgs close;
        close.message = WM_SYSCOMMAND;
        close.nCode = SC_CLOSE;
        // SC_CLOSE goes through the base handler, which ends the run as Cancel, so DoModal returns
        // IDCANCEL.
        d.DispatchFromWindow(close);
    };
    EXPECT_EQ(dlg.DoModal(), IDCANCEL);
    EXPECT_EQ(dlg.clicks, std::vector<int>{1016});
    EXPECT_EQ(dlg.commands, (std::vector<unsigned>{0x0010, SC_CLOSE}));
}

// Without a window, a slider clamps 300 to its upper bound of 256. A combo box returns CB_ERR for
// index 5 and is left with no selection. A progress bar stepped once by 1 from 0 reads 1.
TEST(DialogRuntime, ControlObjectsKeepTheirStateWithoutAWindow)
{
    CSliderCtrl slider;
    slider.SetRange(0, 256);
    slider.SetPos(300);
    EXPECT_EQ(slider.GetPos(), 256);
    CComboBox combo;
    combo.AddString("English");
    combo.InsertString(1, "Russian");
    EXPECT_EQ(combo.SetCurSel(1), 1);
    EXPECT_EQ(combo.GetLBText(combo.GetCurSel()), "Russian");
    EXPECT_EQ(combo.SetCurSel(5), CB_ERR);
    EXPECT_EQ(combo.GetCurSel(), -1);
    CProgressCtrl progress;
    progress.SetRange32(0, 3);
    progress.SetStep(1);
    progress.StepIt();
    EXPECT_EQ(progress.GetPos(), 1);
}

// A handler that throws: the user is told in a message box, and the dialog goes on with its
// window; what the program's text source gives depends on the exception.
class CThrowingDialog : public CProbeDialog
{
public:
    CThrowingDialog() : CProbeDialog(132) {}
    // Swapped before each click, so one mapped button can raise a different exception each time.
    std::function<void()> onCreate;

protected:
    const CMessageMap* GetMessageMap() const override
    {
        static const TMessageMap<CThrowingDialog> map =
            TMessageMap<CThrowingDialog>(CDialog::GetMessageMap()).BnClicked(1027, &CThrowingDialog::OnCreate);
        return &map;
    }
    void OnCreate() { onCreate(); }
};

TEST(DialogRuntime, HandlerExceptionIsReportedAndTheDialogGoesOn)
{
    CLanguageScope english(0);
    CModalScript script;
    ScopedModalScript use(script);
    CThrowingDialog dlg;
    int clicks = 0;
    dlg.onShown = [&](CProbeDialog& d) {
        // Each click must leave the window visible: a failing handler is reported and the dialog
        // keeps running.
        auto click = [&](std::function<void()> handler) {
            static_cast<CThrowingDialog&>(d).onCreate = std::move(handler);
            d.ControlAs<QPushButton>(1027)->click();
            EXPECT_TRUE(d.Window()->isVisible());
        };
        // bad_alloc gets the memory text; length_error, a thrown int and any other exception get
        // the generic one.
        click([] { throw std::bad_alloc(); });
        click([] { throw std::length_error("vector"); });
        click([] { throw 7; });
        click([&] { ++clicks; }); // the dialog still dispatches
        // Without the program's texts, the platform's own.
        SetHandlerFailureTextSource(nullptr);
        click([] { throw std::runtime_error("x"); });
        // The program's texts are put back, so later handler failures are reported in the
        // program's own words again.
        SetHandlerFailureTextSource(HandlerFailureText);
        d.EndDialog(IDCANCEL);
    };
    EXPECT_EQ(dlg.DoModal(), IDCANCEL);
    EXPECT_EQ(clicks, 1);
    std::vector<std::string> texts;
    for (const ShownMessage& m : script.messages) {
        texts.push_back(m.text);
        // The low four bits of the type hold the button set, and only MB_OK is offered.
        EXPECT_EQ(m.type & 0xF, MB_OK);
    }
    // Four boxes for the four throwing clicks; the counting click adds none. The fourth comes from
    // the platform's own source and matches the program's English generic text.
    EXPECT_EQ(texts, (std::vector<std::string>{
                         "Not enough memory for an image of this size!", "The command could not be completed!",
                         "The command could not be completed!", "The command could not be completed!"}));

    // In Russian, and from the initialisation, which ends the run (there is no window to keep).
    CLanguageScope russian(1);
    // When initialisation fails there is no window to keep, so the run gives -1; its message, the
    // fifth, is in Russian because that scope now overrides English.
    CProbeDialog failing(142);
    failing.onInit = [](CProbeDialog&) { throw std::runtime_error("x"); };
    EXPECT_EQ(failing.DoModal(), -1);
    ASSERT_EQ(script.messages.size(), 5u);
    EXPECT_EQ(script.messages[4].text, "Не удалось выполнить команду!");
}

} // namespace

// The commands a dialog's messages make: a click is one; what its handler makes the dialog
// handle meanwhile (a text change here) is part of it; the next click is another; a dialog the
// click opens runs commands of its own, and the click's command goes on when it closes.
class CCommandDialog : public CProbeDialog
{
public:
    CCommandDialog() : CProbeDialog(132) {}
    std::vector<unsigned> seen; // at the click, at the text change, after the click's work
    std::function<void()> duringClick;
    CEdit m_level;

protected:
    const CMessageMap* GetMessageMap() const override
    {
        static const TMessageMap<CCommandDialog> map = TMessageMap<CCommandDialog>(CDialog::GetMessageMap())
                                                           .BnClicked(1027, &CCommandDialog::OnCreate)
                                                           .EnChange(1026, &CCommandDialog::OnLevelChanged);
        return &map;
    }
    void DoDataExchange(CDataExchange* pDX) override { DDX_Control(pDX, 1026, m_level); }
    // Each click records three entries: its command, then the command of the text change its
    // SetWindowText sets off, then its command again after any nested dialog. The texts set are
    // "1", "4" and "7".
    void OnCreate()
    {
        seen.push_back(CurrentCommand());
        m_level.SetWindowText(std::to_string(seen.size()));
        if (duringClick)
            duringClick();
        seen.push_back(CurrentCommand());
    }
    void OnLevelChanged() { seen.push_back(CurrentCommand()); }
};

TEST(DialogRuntime, EachMessageHandledWhileNoneIsStartsACommand)
{
    CCommandDialog outer;
    CCommandDialog inner;
    // Starts at 1 so that a 0 can only come from CurrentCommand between the clicks.
    unsigned between = 1;
    outer.onShown = [&](CProbeDialog&) {
        auto click = [](CCommandDialog& d) { d.ControlAs<QPushButton>(1027)->click(); };
        click(outer);
        click(outer);
        between = CurrentCommand();
        inner.onShown = [&](CProbeDialog&) {
            click(inner);
            inner.EndDialog(IDOK);
        };
        // On the third click the inner dialog runs inside outer's handler; its own click must
        // start a command different from the one still in progress.
        outer.duringClick = [&] { inner.DoModal(); };
        click(outer);
        outer.EndDialog(IDCANCEL);
    };
    EXPECT_EQ(CurrentCommand(), 0u);
    EXPECT_EQ(outer.DoModal(), IDCANCEL);
    EXPECT_EQ(CurrentCommand(), 0u);
    EXPECT_EQ(between, 0u);
    // Three clicks times three entries; inner has one click, so three.
    ASSERT_EQ(outer.seen.size(), 9u);
    ASSERT_EQ(inner.seen.size(), 3u);
    for (size_t click = 0; click < 3; ++click) {
        EXPECT_NE(outer.seen[3 * click], 0u);
        EXPECT_EQ(outer.seen[3 * click + 1], outer.seen[3 * click]);
        EXPECT_EQ(outer.seen[3 * click + 2], outer.seen[3 * click]);
    }
    // Consecutive clicks of the same dialog get different commands.
    EXPECT_NE(outer.seen[3], outer.seen[0]);
    EXPECT_NE(outer.seen[6], outer.seen[3]);
    EXPECT_NE(inner.seen[0], 0u);
    EXPECT_NE(inner.seen[0], outer.seen[6]);
    // All of the inner click's entries, the text change included, share one nonzero command,
    // distinct from the outer click that opened the dialog.
    EXPECT_EQ(inner.seen, std::vector<unsigned>(3, inner.seen[0]));
}
