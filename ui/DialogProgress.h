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

private:
    CVoxtrelDlg& m_dlg;
    Between m_between;
};
