// Inside the platform layer only: the wait cursor is lifted while a modal interaction (message
// box, file or folder dialog, dialog from a template) waits for the user, and shown again after.
#pragma once
#include <QCursor>

#include <vector>

class CModalCursorLift
{
public:
    // Takes every override cursor off the application's stack; the test seam's script, when one
    // is installed, counts the interactions that would still have shown one.
    CModalCursorLift();
    // Puts them back in their order.
    ~CModalCursorLift();
    CModalCursorLift(const CModalCursorLift&) = delete;
    CModalCursorLift& operator=(const CModalCursorLift&) = delete;

private:
    std::vector<QCursor> m_aLifted; // the top of the stack first
};
