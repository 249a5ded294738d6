#include "platform/FileDialogs.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>
#include <QStringList>

#include "platform/ModalCursor.h"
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
                                         const std::string& initialPath, unsigned flags)
{
    const CModalCursorLift lift;
    if (CModalScript* script = InstalledModalScript()) {
        script->fileDialogs.push_back({save, title, filter, initialPath});
        if (script->fileDialogAnswers.empty())
            return std::nullopt;
        std::optional<std::string> answer = script->fileDialogAnswers.front();
        script->fileDialogAnswers.pop_front();
        return answer;
    }
    if (!HaveGui())
        return std::nullopt;
    QFileDialog dialog(OwnerWidget(owner), ToQString(title), ToQString(initialPath), ToQString(FileFilterToQt(filter)));
    dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dialog.setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    dialog.setOption(QFileDialog::DontConfirmOverwrite, !(flags & OFN_OVERWRITEPROMPT));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    return FromQString(dialog.selectedFiles().front());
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
