// The main dialog's status line and progress bar as the report of a long operation.
#pragma once
#include "common/Progress.h"

class CVoxtrelDlg;

class CDialogProgress : public CProgressReport
{
public:
    // How the window lives between units of work: one pending message of any kind (the
    // generation's builders), or paint events only (the layer split keeps every input out).
    enum class Between
    {
        OneMessage,
        PaintOnly,
    };
    explicit CDialogProgress(CVoxtrelDlg& dlg, Between between = Between::OneMessage);

    void SetStatus(const std::string& text) override;
    void SetRange(int lower, int upper) override;
    void SetPos(int position) override;
    void StepIt() override;
    void KeepAlive() override;
    // Shows the message and remembers its text.
    void Message(int id, const std::string& argument = std::string()) override;
    using CProgressReport::Message;

    // The text of the last message shown through this report; empty when there was none.
    const std::string& LastMessage() const { return m_strLastMessage; }

private:
    CVoxtrelDlg& m_dlg;
    Between m_between;
    std::string m_strLastMessage;
};
