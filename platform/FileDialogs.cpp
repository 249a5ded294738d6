#include "platform/FileDialogs.h"

#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>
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
    QFileDialog dialog(OwnerWidget(owner));
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly, true);
    // Links are shown as what they are, so that they can be refused below.
    dialog.setOption(QFileDialog::DontResolveSymlinks, true);
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    const QFileInfo start(ToQString(startFolder));
    if (start.isDir()) {
        dialog.setDirectory(start.absoluteFilePath());
        dialog.selectFile(start.absoluteFilePath());
    }
    // OK is available only for an existing folder that is not a link.
    auto acceptable = [](const QString& path) {
        const QFileInfo info(path);
        return !path.isEmpty() && info.exists() && info.isDir() && !info.isSymLink();
    };
    QObject::connect(&dialog, &QFileDialog::currentChanged, &dialog, [&dialog, acceptable](const QString& path) {
        for (QPushButton* button : dialog.findChildren<QPushButton*>())
            if (button->text() == dialog.labelText(QFileDialog::Accept))
                button->setEnabled(acceptable(path) || path.isEmpty());
    });
    for (;;) {
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
            return std::nullopt;
        const QString chosen = dialog.selectedFiles().front();
        if (acceptable(chosen))
            return FromQString(QFileInfo(chosen).absoluteFilePath());
    }
}
