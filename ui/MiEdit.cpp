#include "ui/MiEdit.h"

bool CMiEdit::PreTranslateMessage(MSG* msg)
{
    // The dialog's keyboard navigation sees the changed key after this and moves the focus.
    if (msg->message == WM_KEYDOWN && msg->wParam == VK_RETURN)
        msg->wParam = VK_TAB;
    return CEdit::PreTranslateMessage(msg);
}

void CMiEdit::OnChar(unsigned ch, unsigned repeatCount, unsigned flags)
{
    if ((ch >= '0' && ch <= '9') || ch == '.' || ch == VK_BACK)
        CEdit::OnChar(ch, repeatCount, flags);
    // Every other character, control characters included, is discarded.
}
