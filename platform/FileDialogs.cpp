#include "platform/FileDialogs.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QStringList>

#include <map>

#include "platform/Language.h"
#include "platform/ModalCursor.h"
#include "platform/Platform.h"
#include "platform/QtControls.h"
#include "platform/TestSeam.h"
#include "platform/Wnd.h"

namespace {

QWidget* OwnerWidget(CWnd* owner)
{
    return owner && owner->GetWidget() ? owner->GetWidget()->window() : nullptr;
}

bool HaveGui()
{
    return qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr;
}

// The folder of the file last chosen for each kind, and for any kind; for this process only.
std::map<std::string, std::string>& RememberedFolders()
{
    static std::map<std::string, std::string> folders;
    return folders;
}

std::string& LastFolder()
{
    static std::string folder;
    return folder;
}

bool IsFolder(const std::string& path)
{
    return !path.empty() && QFileInfo(ToQString(path)).isDir();
}

void RememberFolder(const std::string& folderKey, const std::string& chosen)
{
    if (folderKey.empty() || chosen.empty())
        return;
    const std::string folder = FromQString(QFileInfo(ToQString(chosen)).absolutePath());
    RememberedFolders()[folderKey] = folder;
    LastFolder() = folder;
}

// The folder of a path to save to when it does not exist, else empty. An empty path is left to
// the caller.
std::string MissingFolder(const std::string& path)
{
    if (path.empty())
        return std::string();
    const QString folder = QFileInfo(ToQString(path)).absolutePath();
    return QFileInfo(folder).isDir() ? std::string() : FromQString(QDir::toNativeSeparators(folder));
}

// The toolkit's file dialog, refusing to save into a folder that does not exist: the user is told
// and can choose again.
class CFileDialogWidget : public QFileDialog
{
public:
    using QFileDialog::QFileDialog;

    void accept() override
    {
        if (acceptMode() == QFileDialog::AcceptSave && !selectedFiles().isEmpty()) {
            const std::string missing = MissingFolder(FromQString(selectedFiles().front()));
            if (!missing.empty()) {
                QMessageBox::warning(this, windowTitle(), ToQString(FolderNotFoundText(missing)));
                return;
            }
        }
        QFileDialog::accept();
    }
};

// The folder browser. Its accept button ("Choose") is available only while the selection (the
// folder shown when nothing is selected) is an existing folder that is not a link; the
// toolkit's own updates of the button, which know nothing of links, are corrected after each
// change, and accepting such a selection otherwise (Enter in the name field) keeps the browser
// open.
class CFolderBrowserDialog : public QFileDialog
{
public:
    explicit CFolderBrowserDialog(QWidget* owner) : QFileDialog(owner)
    {
        // Links are shown as what they are, so that they can be refused.
        setOption(QFileDialog::DontResolveSymlinks, true);
        setOption(QFileDialog::DontUseNativeDialog, true);
        setFileMode(QFileDialog::Directory);
        setOption(QFileDialog::ShowDirsOnly, true);
        if (QPushButton* button = ChooseButton())
            button->installEventFilter(this);
        // Queued: the selection is complete only once the toolkit has handled the change.
        connect(this, &QFileDialog::currentChanged, this, &CFolderBrowserDialog::UpdateChooseButton,
                Qt::QueuedConnection);
        connect(this, &QFileDialog::directoryEntered, this, &CFolderBrowserDialog::UpdateChooseButton,
                Qt::QueuedConnection);
        if (auto* edit = findChild<QLineEdit*>("fileNameEdit"))
            connect(edit, &QLineEdit::textChanged, this, &CFolderBrowserDialog::UpdateChooseButton,
                    Qt::QueuedConnection);
    }

    static bool Acceptable(const QString& path)
    {
        const QFileInfo info(path);
        return !path.isEmpty() && info.exists() && info.isDir() && !info.isSymLink();
    }
    QString Selection() const
    {
        const QStringList files = selectedFiles();
        return files.isEmpty() ? QString() : files.front();
    }

    void accept() override
    {
        if (Acceptable(Selection()))
            QFileDialog::accept();
        else
            UpdateChooseButton();
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // The toolkit enables the button for any folder, a link included.
        if (event->type() == QEvent::EnabledChange) {
            QPushButton* button = ChooseButton();
            if (watched == button && button->isEnabled() && !Acceptable(Selection()))
                button->setEnabled(false);
        }
        return QFileDialog::eventFilter(watched, event);
    }

private:
    QPushButton* ChooseButton() const
    {
        auto* box = findChild<QDialogButtonBox*>();
        return box ? box->button(QDialogButtonBox::Open) : nullptr;
    }
    void UpdateChooseButton()
    {
        if (QPushButton* button = ChooseButton())
            button->setEnabled(Acceptable(Selection()));
    }
};

} // namespace

std::string FileDialogStartFolder(const std::string& folderKey)
{
    if (folderKey.empty())
        return std::string();
    const auto it = RememberedFolders().find(folderKey);
    if (it != RememberedFolders().end() && IsFolder(it->second))
        return it->second;
    return IsFolder(LastFolder()) ? LastFolder() : std::string();
}

void ForgetFileDialogFolders()
{
    RememberedFolders().clear();
    LastFolder().clear();
}

std::string FolderNotFoundText(const std::string& folder)
{
    // The toolkit's own words, so that its translation is used.
    return FromQString(QCoreApplication::translate("QFileDialog", "%1\nDirectory not found.\nPlease verify the "
                                                                  "correct directory name was given.")
                           .arg(ToQString(folder)));
}

std::string FileFilterToQt(const std::string& filter)
{
    // Pairs of NUL-terminated strings; an empty string (double NUL) ends the list.
    std::vector<std::string> parts;
    size_t pos = 0;
    while (pos < filter.size()) {
        const size_t end = filter.find('\0', pos);
        const std::string part = filter.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
        if (part.empty())
            break;
        parts.push_back(part);
        if (end == std::string::npos)
            break;
        pos = end + 1;
    }
    std::string result;
    for (size_t k = 0; k + 1 < parts.size(); k += 2) {
        std::string name = parts[k];
        std::string patterns = parts[k + 1];
        for (char& c : patterns)
            if (c == ';')
                c = ' ';
        // The toolkit reads the patterns from the last parentheses of the name; give it a
        // pair of its own unless the name ends with exactly these patterns.
        const std::string own = "(" + patterns + ")";
        std::string listed = name;
        for (char& c : listed)
            if (c == ';')
                c = ' ';
        if (listed.size() < own.size() || listed.compare(listed.size() - own.size(), own.size(), own) != 0)
            listed.assign(name).append(" ").append(own);
        if (!result.empty())
            result += ";;";
        result += listed;
    }
    return result;
}

std::optional<std::string> RunFileDialog(CWnd* owner, bool save, const std::string& title, const std::string& filter,
                                         const std::string& initialPath, unsigned flags, const std::string& folderKey)
{
    const CModalCursorLift lift;
    ApplyToolkitLanguage(); // also for the refusal's text under the seam
    const std::string startFolder = initialPath.empty() ? FileDialogStartFolder(folderKey) : std::string();
    if (CModalScript* script = InstalledModalScript()) {
        script->fileDialogs.push_back({save, title, filter, initialPath, startFolder});
        // Each answer is what the user confirms; a save into a missing folder is refused as the
        // dialog refuses it, and the user's next try is the next answer.
        while (!script->fileDialogAnswers.empty()) {
            std::optional<std::string> answer = script->fileDialogAnswers.front();
            script->fileDialogAnswers.pop_front();
            if (answer && save) {
                const std::string missing = MissingFolder(*answer);
                if (!missing.empty()) {
                    script->messages.push_back({FolderNotFoundText(missing), MB_OK | MB_ICONWARNING, IDOK});
                    continue;
                }
            }
            if (answer)
                RememberFolder(folderKey, *answer);
            return answer;
        }
        return std::nullopt;
    }
    if (!HaveGui())
        return std::nullopt;
    CFileDialogWidget dialog(OwnerWidget(owner), ToQString(title),
                             ToQString(initialPath.empty() ? startFolder : initialPath),
                             ToQString(FileFilterToQt(filter)));
    // The toolkit's own dialog everywhere, in the interface language.
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dialog.setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    dialog.setOption(QFileDialog::DontConfirmOverwrite, !(flags & OFN_OVERWRITEPROMPT));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    std::string chosen = FromQString(dialog.selectedFiles().front());
    RememberFolder(folderKey, chosen);
    return chosen;
}

std::optional<std::string> RunFolderBrowser(CWnd* owner, const std::string& startFolder)
{
    const CModalCursorLift lift;
    if (CModalScript* script = InstalledModalScript()) {
        script->folderRequests.push_back(startFolder);
        if (script->folderAnswers.empty())
            return std::nullopt;
        std::optional<std::string> answer = script->folderAnswers.front();
        script->folderAnswers.pop_front();
        return answer;
    }
    if (!HaveGui())
        return std::nullopt;
    ApplyToolkitLanguage();
    CFolderBrowserDialog dialog(OwnerWidget(owner));
    const QFileInfo start(ToQString(startFolder));
    if (start.isDir()) {
        dialog.setDirectory(start.absoluteFilePath());
        dialog.selectFile(start.absoluteFilePath());
    }
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    return FromQString(QFileInfo(dialog.Selection()).absoluteFilePath());
}
