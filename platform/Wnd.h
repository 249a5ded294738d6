// Windows and controls as the program sees them. A control object keeps its state (text,
// position, range, check...) by itself, so code that drives the status line or the progress
// bar runs the same with or without a window; when a widget is attached the state is shown
// there as well.
#pragma once
#include <string>

class QWidget;

constexpr int SW_HIDE = 0;
constexpr int SW_SHOW = 5;

class CWnd
{
public:
    CWnd() = default;
    virtual ~CWnd();
    CWnd(const CWnd&) = delete;
    CWnd& operator=(const CWnd&) = delete;

    void SetWindowText(const std::string& text);
    std::string GetWindowText() const;
    void EnableWindow(bool enable = true);
    bool IsWindowEnabled() const { return m_bEnabled; }
    void ShowWindow(int cmdShow);
    bool IsWindowVisible() const { return m_bVisible; }
    int GetDlgCtrlID() const { return m_nID; }

    // The widget that shows this object, or nullptr while none is attached.
    QWidget* GetWidget() const { return m_pWidget; }
    bool HasWindow() const { return m_pWidget != nullptr; }
    // Attaches a widget (the control keeps its state and shows it there); nullptr detaches.
    void Attach(QWidget* widget, int id);
    void Detach();

protected:
    // Pushes the object's state into the attached widget; controls override it.
    virtual void SyncToWidget();
    // Reads the widget's state back (text typed by the user and the like).
    virtual void SyncFromWidget() const;

    mutable std::string m_strText;
    bool m_bEnabled = true;
    bool m_bVisible = true;
    int m_nID = 0;
    QWidget* m_pWidget = nullptr;
};

class CStatic : public CWnd
{
};

class CProgressCtrl : public CWnd
{
public:
    void SetRange32(int lower, int upper);
    void GetRange(int& lower, int& upper) const
    {
        lower = m_nLower;
        upper = m_nUpper;
    }
    int SetStep(int step);
    // Advances by the step, wrapping to the lower bound past the upper one; returns the
    // previous position.
    int StepIt();
    int SetPos(int pos);
    int GetPos() const { return m_nPos; }

protected:
    void SyncToWidget() override;

private:
    int m_nLower = 0;
    int m_nUpper = 100;
    int m_nStep = 10;
    int m_nPos = 0;
};
