// The data exchange of a dialog: its fields to its controls and back (UpdateData), one DDX_
// call per control in the dialog's DoDataExchange.
#pragma once
#include <string>

class CDialog;
class CWnd;
class QWidget;

// One run of a dialog's data exchange: from the controls into the fields (save) or back.
class CDataExchange
{
public:
    CDataExchange(CDialog* dialog, bool saveAndValidate) : m_bSaveAndValidate(saveAndValidate), m_pDlgWnd(dialog) {}
    // Ends the exchange as failed (the refusal message has been shown); UpdateData returns false.
    [[noreturn]] void Fail();
    // The control's widget; a missing control is a programming error and fails the exchange.
    QWidget* PrepareCtrl(int id);

    bool m_bSaveAndValidate;
    CDialog* m_pDlgWnd;
};

// Text of any control <-> a string; an int or a double written as text. On save, a text that
// is not a whole number (or not a number) is refused with the text IDS_DDX_ENTER_INTEGER (or
// IDS_DDX_ENTER_NUMBER) of the program's string tables in the interface language, the control
// gets the focus and the exchange fails.
void DDX_Text(CDataExchange* pDX, int id, std::string& value);
void DDX_Text(CDataExchange* pDX, int id, int& value);
void DDX_Text(CDataExchange* pDX, int id, double& value);
// Check box state (0, 1, 2) <-> value.
void DDX_Check(CDataExchange* pDX, int id, int& value);
// Radio group that starts at id: index of the checked button, -1 when none <-> value.
void DDX_Radio(CDataExchange* pDX, int id, int& value);
// Combo box selection index (-1 none) <-> index.
void DDX_CBIndex(CDataExchange* pDX, int id, int& index);
// Binds a control object to the control (once); afterwards the object drives the widget.
void DDX_Control(CDataExchange* pDX, int id, CWnd& control);

// The string-table numbers of the data exchange's refusals: "Please enter an integer." and
// "Please enter a number." in English.
constexpr int IDS_DDX_ENTER_INTEGER = 178;
constexpr int IDS_DDX_ENTER_NUMBER = 179;
