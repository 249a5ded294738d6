// The main dialog's status line and progress bar as the report of a long operation.
#include "ui/DialogProgress.h"

#include "platform/Platform.h"
#include "ui/VoxtrelDlg.h"

CDialogProgress::CDialogProgress(CVoxtrelDlg& dlg, Between between) : m_dlg(dlg), m_between(between) {}

void CDialogProgress::SetStatus(const std::string& text)
{
    m_dlg.m_stStatus.SetWindowText(text);
}

void CDialogProgress::SetRange(int lower, int upper)
{
    m_dlg.m_progress.SetRange32(lower, upper);
    // A step of 1 means each StepIt moves one unit of the given range. For example, SetRange(0,
    // 400) then takes 400 StepIt calls to fill the bar.
    m_dlg.m_progress.SetStep(1);
}

void CDialogProgress::SetPos(int position)
{
    m_dlg.m_progress.SetPos(position);
}

void CDialogProgress::StepIt()
{
    m_dlg.m_progress.StepIt();
}

void CDialogProgress::Message(int id, const std::string& argument)
{
    // Kept before the base class shows it, so a caller can still put the text in the status line
    // after the run ends.
    m_strLastMessage = MessageText(id, argument);
    CProgressReport::Message(id, argument);
}

void CDialogProgress::KeepAlive()
{
    // PaintOnly repaints without handling any input. Otherwise exactly one pending message is
    // dispatched per call.
    if (m_between == Between::PaintOnly)
        PaintWindows();
    else
        PumpOneMessage();
}
