// The test seam: a script that answers every modal interaction and records what the program
// showed or started. With no script installed the real dialogs, shell and processes are used.
//
//   CModalScript script;
//   script.messageBoxAnswers = {IDCANCEL};        // the first OK/Cancel question gets Cancel
//   ScopedModalScript use(script);
//   ...run the operation...
//   EXPECT_EQ(script.messages[0].text, "No image!");
//
// Message boxes without a scripted answer get IDOK. File dialogs and the folder browser take
// their answers from their own queues (an empty optional means the user cancelled; with the
// queue empty they are cancelled). A save answer in a folder that does not exist is refused as the
// dialog refuses it: the dialog's message is recorded and the next answer is taken. Shell opens
// and process starts are recorded, not performed, and report the scripted success value.
#pragma once
#include <deque>
#include <optional>
#include <string>
#include <vector>

struct ShownMessage
{
    std::string text;
    unsigned type = 0;
    int answer = 0;
};

struct ProcessStart
{
    std::string program;
    std::vector<std::string> arguments;
};

struct FileDialogRequest
{
    bool save = false;
    std::string title;
    std::string filter; // the NUL-separated filter, as given
    std::string initialPath;
    // The folder the dialog opened in, remembered for its kind of file (empty: the working
    // folder, or the initial path when one was given).
    std::string startFolder;
};

struct CModalScript
{
    // answers
    std::deque<int> messageBoxAnswers;
    std::deque<std::optional<std::string>> fileDialogAnswers;
    std::deque<std::optional<std::string>> folderAnswers;
    bool shellOpenSucceeds = true;
    bool processStartSucceeds = true;

    // what happened
    std::vector<ShownMessage> messages;
    std::vector<FileDialogRequest> fileDialogs;
    std::vector<std::string> folderRequests; // start folders
    std::vector<std::string> shellOpens;
    std::vector<ProcessStart> processStarts;
    int beeps = 0;
    // Interactions that found the wait cursor still showing: the platform lifts it for each of
    // them, so this stays 0.
    int modalsUnderWaitCursor = 0;
};

void InstallModalScript(CModalScript* script);
CModalScript* InstalledModalScript();

class ScopedModalScript
{
public:
    explicit ScopedModalScript(CModalScript& script) : m_pPrevious(InstalledModalScript())
    {
        InstallModalScript(&script);
    }
    ~ScopedModalScript() { InstallModalScript(m_pPrevious); }
    ScopedModalScript(const ScopedModalScript&) = delete;
    ScopedModalScript& operator=(const ScopedModalScript&) = delete;

private:
    CModalScript* m_pPrevious;
};
