// CMiEdit: the edit control of the number fields. Only the characters of an unsigned decimal
// number can be typed (digits, the point, backspace); pasted or dropped text keeps only those
// characters too (the dialog runtime offers each to OnChar), while text set by the program is
// taken as it is. Control characters are discarded, so Ctrl+C, Ctrl+X, Ctrl+V and Ctrl+Z do
// nothing; Shift+Insert, the context menu's Paste, the middle button and drops paste. Enter moves
// the focus like Tab (Shift+Enter backwards) instead of pressing the dialog's default button.
#pragma once
#include "platform/Wnd.h"

class CMiEdit : public CEdit
{
public:
    bool PreTranslateMessage(MSG* msg) override;
    void OnChar(unsigned ch, unsigned repeatCount, unsigned flags) override;
};
