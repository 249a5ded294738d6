#include "ui/MiEdit.h"

bool CMiEdit::PreTranslateMessage(MSG* msg)
{
    // The dialog's keyboard navigation sees the changed key after this and moves the focus.
    if (msg->message == WM_KEYDOWN && msg->wParam == VK_RETURN)
        msg->wParam = VK_TAB;
    return CEdit::PreTranslateMessage(msg);
}

namespace {
// The character of Ctrl+V, with which an edit control pastes.
constexpr unsigned kPasteCharacter = 0x16;
} // namespace

void CMiEdit::OnChar(unsigned ch, unsigned repeatCount, unsigned flags)
{
    // Ctrl+V pastes as Shift+Insert and the context menu do: the pasted text is then offered
    // here character by character.
    if ((ch >= '0' && ch <= '9') || ch == '.' || ch == VK_BACK || ch == kPasteCharacter)
        CEdit::OnChar(ch, repeatCount, flags);
    // Every other character, the other control characters included, is discarded.
}
