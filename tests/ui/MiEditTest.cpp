#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDropEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>

#include <utility>

#include "DialogTestUtil.h"
#include "KeyInput.h"
#include "ui/MiEdit.h"

namespace {

// The smoothing dialog's degree field (1030) as a numeric edit.
class CNumberDialog : public CProbeDialog
{
public:
    CNumberDialog() : CProbeDialog(132) {}
    CMiEdit m_edit;
    int okCount = 0;

protected:
    void DoDataExchange(CDataExchange* pDX) override { DDX_Control(pDX, 1030, m_edit); }
    void OnOK() override { ++okCount; }
};

TEST(MiEdit, LetsThroughOnlyDigitsPointAndBackspace)
{
    CNumberDialog dlg;
    dlg.onInit = [](CProbeDialog& base) {
        auto& d = static_cast<CNumberDialog&>(base);
        QLineEdit* edit = d.ControlAs<QLineEdit>(1030);
        edit->setFocus();
        TypeText(edit, "4a.-, 5x..7");
        EXPECT_EQ(d.m_edit.GetWindowText(), "4.5..7");
        PressKey(edit, Qt::Key_Backspace, Qt::NoModifier, "\b");
        EXPECT_EQ(d.m_edit.GetWindowText(), "4.5..");
        // Keys without a character work as usual.
        PressKey(edit, Qt::Key_Home);
        PressKey(edit, Qt::Key_Delete, Qt::NoModifier, QString(QChar(0x7f)));
        EXPECT_EQ(d.m_edit.GetWindowText(), ".5..");
        // Control characters are discarded too: no copy, cut, paste or undo in the field. Each key
        // leaves the selected text and the clipboard as they were.
        for (const auto& [name, key] : {std::pair{"Ctrl+C", Qt::Key_C}, std::pair{"Ctrl+X", Qt::Key_X},
                                        std::pair{"Ctrl+V", Qt::Key_V}, std::pair{"Ctrl+Z", Qt::Key_Z}}) {
            SCOPED_TRACE(name);
            QApplication::clipboard()->setText("99");
            edit->selectAll();
            PressKey(edit, key, Qt::ControlModifier, QString(QChar(key - Qt::Key_A + 1)));
            EXPECT_EQ(d.m_edit.GetWindowText(), ".5..");
            EXPECT_EQ(QApplication::clipboard()->text(), "99");
        }
        // Text set by the program is not filtered.
        d.m_edit.SetWindowText("-1,5 abc");
        EXPECT_EQ(edit->text(), "-1,5 abc");
        d.EndDialog(IDCANCEL);
    };
    EXPECT_EQ(dlg.DoModal(), IDCANCEL);
}

// Pasted or dropped text passes the same filter as typed text, character by character: "1e8"
// arrives as "18", by Shift+Insert, the context menu or a drop. Ctrl+V stays a control character
// the field discards.
TEST(MiEdit, PastedTextIsFilteredAsTypedText)
{
    CNumberDialog dlg;
    dlg.onShown = [](CProbeDialog& base) {
        auto& d = static_cast<CNumberDialog&>(base);
        QLineEdit* edit = d.ControlAs<QLineEdit>(1030);
        edit->setFocus();
        auto replaceBy = [edit](const QString& clip, auto paste) {
            QApplication::clipboard()->setText(clip);
            edit->selectAll();
            paste();
            return edit->text().toStdString();
        };
        auto shiftInsert = [edit] { PressKey(edit, Qt::Key_Insert, Qt::ShiftModifier); };
        EXPECT_EQ(replaceBy("1e8", shiftInsert), "18");
        EXPECT_EQ(replaceBy("-99999999999", shiftInsert), "99999999999");
        EXPECT_EQ(replaceBy(" 4,5\n\b%", shiftInsert), "45");
        EXPECT_EQ(replaceBy("nan", shiftInsert), "45"); // nothing left to paste
        EXPECT_EQ(replaceBy("7", [edit] { PressKey(edit, Qt::Key_V, Qt::ControlModifier, QString(QChar(0x16))); }),
                  "45");

        // The context menu's Paste.
        EXPECT_EQ(replaceBy("2.5e-3",
                            [edit] {
                                QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(2, 2),
                                                        edit->mapToGlobal(QPoint(2, 2)));
                                QCoreApplication::sendEvent(edit, &event);
                                auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
                                ASSERT_NE(menu, nullptr);
                                QAction* paste = nullptr;
                                for (QAction* action : menu->actions())
                                    if (action->text().startsWith("&Paste"))
                                        paste = action;
                                ASSERT_NE(paste, nullptr);
                                paste->trigger();
                                menu->close();
                            }),
                  "2.53");

        // Text dropped from elsewhere, at the drop position.
        edit->setText("00");
        QMimeData data;
        data.setText("x9-");
        QDragEnterEvent enter(QPoint(1, 2), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(edit, &enter);
        QDropEvent drop(QPointF(1, 2), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(edit, &drop);
        EXPECT_EQ(edit->text().toStdString(), "900");
        d.EndDialog(IDCANCEL);
    };
    EXPECT_EQ(dlg.DoModal(), IDCANCEL);
}

TEST(MiEdit, EnterMovesTheFocusLikeTabAndClosesNothing)
{
    CNumberDialog dlg;
    dlg.onShown = [](CProbeDialog& base) {
        auto& d = static_cast<CNumberDialog&>(base);
        QWidget* window = d.Window();
        QLineEdit* edit = d.ControlAs<QLineEdit>(1030);
        edit->setFocus();
        PressKey(edit, Qt::Key_Return);
        EXPECT_EQ(window->focusWidget(), d.Control(1029)); // the next tab stop
        edit->setFocus();
        PressKey(edit, Qt::Key_Enter, Qt::KeypadModifier); // the numeric keypad's Enter
        EXPECT_EQ(window->focusWidget(), d.Control(1029));
        edit->setFocus();
        PressKey(edit, Qt::Key_Return, Qt::ShiftModifier);
        EXPECT_EQ(window->focusWidget(), d.Control(1027)); // the previous tab stop
        EXPECT_EQ(d.okCount, 0);
        // A plain edit of the same dialog does press the default button.
        PressKey(d.Control(1027), Qt::Key_Return); // focus on a push button: that button
        d.Control(1028)->setFocus();
        PressKey(d.Control(1028), Qt::Key_Return);
        EXPECT_EQ(d.okCount, 1);
        d.EndDialog(IDCANCEL);
    };
    EXPECT_EQ(dlg.DoModal(), IDCANCEL);
}

} // namespace
