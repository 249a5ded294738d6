// CMiEdit: the edit control of the number fields. Only the characters of an unsigned decimal
// number can be typed (digits, the point, backspace); pasted or dropped text keeps only those
// characters too (the dialog runtime offers each to OnChar), while text set by the program is
// taken as it is. Ctrl+V pastes like Shift+Insert; the other control characters (Ctrl+C, Ctrl+X,
// Ctrl+Z) do nothing. Enter moves the focus like Tab (Shift+Enter backwards) instead of pressing
// the dialog's default button.
#pragma once
#include "platform/Wnd.h"

class CMiEdit : public CEdit
{
public:
    bool PreTranslateMessage(MSG* msg) override;
    void OnChar(unsigned ch, unsigned repeatCount, unsigned flags) override;
};
