// How a long operation shows itself without knowing the window: a status line, a progress bar
// driven with a range and steps of one, messages by string-table number, and a call between
// rows, views or bands that lets the window live. The engine takes a CProgressReport& from its
// caller: the main dialog passes one over its status line and progress bar (ui/), a test or a
// benchmark this base class, which shows messages (through the test seam when one is installed)
// and does nothing else.
#pragma once
#include <string>

class CProgressReport
{
public:
    CProgressReport() = default;
    virtual ~CProgressReport() = default;
    CProgressReport(const CProgressReport&) = delete;
    CProgressReport& operator=(const CProgressReport&) = delete;

    // The status line's text.
    virtual void SetStatus(const std::string& text);
    // The progress bar: a range with a step of one, a position, one step.
    virtual void SetRange(int lower, int upper);
    virtual void SetPos(int position);
    virtual void StepIt();
    // Dispatches what is pending for the window (at most one message), between units of work.
    virtual void KeepAlive();

    // The string-table text id in an OK message box, its "%s" replaced by argument, or its
    // "%d" by the number argument holds.
    virtual void Message(int id, const std::string& argument = std::string());
    void Message(int id, int number) { Message(id, std::to_string(number)); }
    // The text Message shows: the string-table text in the interface language with argument in
    // its "%s", or the number argument holds in its "%d".
    static std::string MessageText(int id, const std::string& argument);
};
