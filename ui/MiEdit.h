// CMiEdit: the edit control of the number fields. Only the characters of an unsigned decimal
// number can be typed (digits, the point, backspace); text set by the program or pasted from
// the context menu is taken as it is. Enter moves the focus like Tab (Shift+Enter backwards)
// instead of pressing the dialog's default button.
#pragma once
#include "platform/Wnd.h"

class CMiEdit : public CEdit
{
public:
    bool PreTranslateMessage(MSG* msg) override;
    void OnChar(unsigned ch, unsigned repeatCount, unsigned flags) override;
};
