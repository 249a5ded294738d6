/*
 * Implements the platform layer's desktop services on Qt: message boxes, beeps, event pumping and
 * repainting, shell opening, detached processes, cursors, command numbers and per-user integer
 * settings. While a CModalScript is installed, message boxes, beeps, shell opens and process
 * starts are recorded into it and answered from it, and the desktop is never touched. Command
 * numbering is shared state: CCommandScope hands out numbers from g_lastCommand and counts nesting
 * in g_commandDepth, and CNestedCommands zeroes that depth so a modal run inside a command numbers
 * its own commands. The profile functions do nothing until SetRegistryKey has named a company.
 */
#include "platform/Platform.h"

#include <QApplication>
#include <QEvent>
#include <QCursor>
#include <QDesktopServices>
#include <QFileInfo>
#include <QMessageBox>
#include <QProcess>
#include <QDir>
#include <QSettings>
#include <QStringList>
#include <QUrl>
#include <QWidget>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "platform/Language.h"
#include "platform/ModalCursor.h"
#include "platform/TestSeam.h"

namespace {

// Non-null while a test script is installed; each scripted function checks it before doing
// anything real.
CModalScript* g_pScript = nullptr;
// Empty until SetRegistryKey; the profile functions return their defaults or false while it is
// empty.
std::string g_strCompany;
std::string g_strApplication;

// True only when the application object is a QApplication; a console QCoreApplication or no
// instance at all gives false, so widget and cursor calls are skipped.
bool HaveGui()
{
    return qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr;
}

// Passes the length explicitly, so bytes after an embedded NUL are kept.
QString ToQ(const std::string& s)
{
    return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

// Falls back to the stem of the running program's path, e.g. "/usr/bin/viewer" gives "viewer"; an
// unreadable program path gives an empty name.
std::string ApplicationName()
{
    if (!g_strApplication.empty())
        return g_strApplication;
    return std::filesystem::path(GetModuleFileName()).stem().string();
}

} // namespace

// Pops every override cursor off Qt's stack so the modal box shows the normal cursor; m_aLifted
// holds them topmost first.
CModalCursorLift::CModalCursorLift()
{
    if (HaveGui()) {
        while (const QCursor* cursor = QApplication::overrideCursor()) {
            m_aLifted.push_back(*cursor);
            QApplication::restoreOverrideCursor();
        }
    }
    if (g_pScript && HaveGui() && QApplication::overrideCursor())
        ++g_pScript->modalsUnderWaitCursor;
}

// Pushes them back in reverse order of lifting, so the cursor that was on top is on top again.
CModalCursorLift::~CModalCursorLift()
{
    for (auto it = m_aLifted.rbegin(); it != m_aLifted.rend(); ++it)
        QApplication::setOverrideCursor(*it);
}

void InstallModalScript(CModalScript* script)
{
    g_pScript = script;
}

CModalScript* InstalledModalScript()
{
    return g_pScript;
}

// The low four bits of type choose the buttons and the next four the icon. Override cursors are
// lifted for the whole call. A script answers from the front of its queue, IDOK once the queue is
// empty, and records every box with the answer given.
int AfxMessageBox(const std::string& text, unsigned type)
{
    const CModalCursorLift lift;
    const unsigned buttons = type & 0xF;
    if (g_pScript) {
        int answer = IDOK;
        if (!g_pScript->messageBoxAnswers.empty()) {
            answer = g_pScript->messageBoxAnswers.front();
            g_pScript->messageBoxAnswers.pop_front();
        }
        g_pScript->messages.push_back({text, type, answer});
        return answer;
    }
    if (!HaveGui()) {
        std::fprintf(stderr, "%s\n", text.c_str());
        return buttons == MB_OK ? IDOK : IDCANCEL;
    }
    ApplyToolkitLanguage();
    QMessageBox box;
    box.setWindowTitle(QCoreApplication::applicationName());
    box.setText(ToQ(text));
    // Without icon bits, a plain OK box gets a warning icon and any other box a question, e.g.
    // MB_YESNO (0x4) shows Question.
    switch (type & 0xF0) {
    case MB_ICONERROR:
        box.setIcon(QMessageBox::Critical);
        break;
    case MB_ICONQUESTION:
        box.setIcon(QMessageBox::Question);
        break;
    case MB_ICONWARNING:
        box.setIcon(QMessageBox::Warning);
        break;
    case MB_ICONINFORMATION:
        box.setIcon(QMessageBox::Information);
        break;
    default:
        box.setIcon(buttons == MB_OK ? QMessageBox::Warning : QMessageBox::Question);
        break;
    }
    // Any button code other than these two shows a single OK button.
    if (buttons == MB_OKCANCEL) {
        box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
        box.setDefaultButton(QMessageBox::Ok);
    } else if (buttons == MB_YESNO) {
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        box.setDefaultButton(QMessageBox::Yes);
    } else {
        box.setStandardButtons(QMessageBox::Ok);
    }
    // Closing the box without a button (Escape, title bar) falls to the default case, answering as
    // the windowless path does.
    switch (box.exec()) {
    case QMessageBox::Ok:
        return IDOK;
    case QMessageBox::Yes:
        return IDYES;
    case QMessageBox::No:
        return IDNO;
    default:
        return buttons == MB_OK ? IDOK : IDCANCEL;
    }
}

// Under a script the beep is only counted.
void MessageBeep()
{
    if (g_pScript) {
        ++g_pScript->beeps;
        return;
    }
    if (HaveGui())
        QApplication::beep();
}

void PumpOneMessage()
{
    if (!QCoreApplication::instance())
        return;
    // Qt has no "one message" primitive; a single non-blocking pass over the queue is the
    // nearest counterpart and keeps the window painted during long loops.
    QCoreApplication::processEvents(QEventLoop::AllEvents, 0);
}

namespace {

// Atomic because CurrentCommand may be read from any thread; only the scope classes write it.
std::atomic<unsigned> g_command{0};
// The last number handed out; it grows by one for each outermost scope.
unsigned g_lastCommand = 0;
int g_commandDepth = 0; // the command scopes open in the innermost modal run

} // namespace

unsigned CurrentCommand()
{
    return g_command.load();
}

// Only the outermost scope of the current modal run takes a new number; inner ones only deepen the
// count. The number after 0xFFFFFFFF wraps to 1, because 0 means no command.
CCommandScope::CCommandScope() : m_nOuter(g_command.load())
{
    if (g_commandDepth++ == 0) {
        if (++g_lastCommand == 0) // 0 stands for none
            ++g_lastCommand;
        g_command = g_lastCommand;
    }
}

// Only the outermost scope restores the number saved at its start: 0 at top level, or the
// enclosing command inside a CNestedCommands.
CCommandScope::~CCommandScope()
{
    if (--g_commandDepth == 0)
        g_command = m_nOuter;
}

// With the depth at zero, the next CCommandScope counts as outermost and takes a fresh number, and
// its saved m_nOuter is the enclosing command it returns to.
CNestedCommands::CNestedCommands() : m_nDepth(g_commandDepth)
{
    g_commandDepth = 0;
}

// Restores the depth so the enclosing command's scopes unwind as if nothing had nested.
CNestedCommands::~CNestedCommands()
{
    g_commandDepth = m_nDepth;
}

void PaintWindows()
{
    if (!HaveGui())
        return;
    // Widgets ask for a repaint with a posted update request: those are delivered, no other
    // posted event. Repainting a window paints it into its backing store and shows that at once,
    // without waiting for the window system's expose messages, which stay queued with the input.
    // A window's repaint leaves out its opaque children (they paint their whole area themselves,
    // like the thumbnail panes), so every child is marked for painting first.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest);
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (!window->isVisible())
            continue;
        for (QWidget* child : window->findChildren<QWidget*>())
            if (child->isVisible())
                child->update();
        // repaint paints synchronously, unlike the update calls that only marked the children.
        window->repaint();
    }
}

// A script records the target and returns its scripted result, even for an empty target.
bool ShellOpen(const std::string& target)
{
    if (g_pScript) {
        g_pScript->shellOpens.push_back(target);
        return g_pScript->shellOpenSucceeds;
    }
    if (target.empty())
        return false;
    QUrl url = QUrl(ToQ(target), QUrl::StrictMode);
    if (url.scheme().size() <= 1) { // a plain path, or a drive letter
        std::error_code ec;
        if (!std::filesystem::exists(std::filesystem::u8path(target), ec))
            return false;
        url = QUrl::fromLocalFile(QFileInfo(ToQ(target)).absoluteFilePath());
    }
    if (!QCoreApplication::instance())
        return false;
    return QDesktopServices::openUrl(url);
}

bool StartDetachedProcess(const std::string& program, const std::vector<std::string>& arguments)
{
    if (g_pScript) {
        g_pScript->processStarts.push_back({program, arguments});
        return g_pScript->processStartSucceeds;
    }
    QStringList args;
    for (const std::string& a : arguments)
        args << ToQ(a);
    return QProcess::startDetached(ToQ(program), args);
}

// m_bActive records whether a cursor was pushed, so the destructor pops only when its own push
// happened.
CWaitCursor::CWaitCursor() : m_bActive(HaveGui())
{
    if (m_bActive)
        QApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
}

CWaitCursor::~CWaitCursor()
{
    if (m_bActive)
        QApplication::restoreOverrideCursor();
}

void SetRegistryKey(const std::string& company)
{
    g_strCompany = company;
}

void SetProfileApplicationName(const std::string& application)
{
    g_strApplication = application;
}

std::string GetProfileFolder()
{
    // The folder of the profile's own file, so both always live side by side.
    if (g_strCompany.empty())
        return std::string();
    // The folder is that of QSettings' own file for this company and application; mkpath creates
    // it and reports failure.
    const QSettings settings(ToQ(g_strCompany), ToQ(ApplicationName()));
    const QString folder = QFileInfo(settings.fileName()).absolutePath();
    if (folder.isEmpty() || !QDir().mkpath(folder))
        return std::string();
    return (folder + QLatin1Char('/')).toStdString();
}

int GetProfileInt(const std::string& section, const std::string& entry, int defaultValue)
{
    if (g_strCompany.empty())
        return defaultValue;
    QSettings settings(ToQ(g_strCompany), ToQ(ApplicationName()));
    // The key is "section/entry", or the entry alone when section is empty; a missing or
    // non-integer value gives defaultValue.
    QString key = section.empty() ? ToQ(entry) : ToQ(section) + "/" + ToQ(entry);
    bool ok = false;
    int value = settings.value(key).toInt(&ok);
    return ok ? value : defaultValue;
}

bool WriteProfileInt(const std::string& section, const std::string& entry, int value)
{
    if (g_strCompany.empty())
        return false;
    QSettings settings(ToQ(g_strCompany), ToQ(ApplicationName()));
    QString key = section.empty() ? ToQ(entry) : ToQ(section) + "/" + ToQ(entry);
    settings.setValue(key, value);
    // sync flushes to disk so status reports the outcome of this write.
    settings.sync();
    return settings.status() == QSettings::NoError;
}

std::string GetModuleFileName()
{
    std::error_code ec;
    // The target of the /proc/self/exe link; empty when it cannot be read.
    auto p = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::string() : p.string();
}
