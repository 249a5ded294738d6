// Icons of the program's resources and the window icon.
#include <QApplication>
#include <QIcon>
#include <QPixmap>
#include <QWidget>

#include <map>
#include <memory>

#include "platform/App.h"
#include "platform/ResourceData.h"
#include "platform/Resources.h"
#include "platform/Wnd.h"

struct IconResource
{
    QIcon icon;
};

HICON CWinApp::LoadIcon(int id) const
{
    return LoadProgramIcon(id);
}

HICON LoadProgramIcon(int id)
{
    // Loaded once and kept for the life of the process, as resource icons are.
    static std::map<int, std::unique_ptr<IconResource>> cache;
    if (auto it = cache.find(id); it != cache.end())
        return it->second.get();
    const std::string file = ProgramResources().FindFileResource("ICON", id);
    std::size_t size = 0;
    const unsigned char* data = file.empty() ? nullptr : FindEmbeddedFile(file, size);
    QPixmap pixmap;
    if (!data || !pixmap.loadFromData(data, static_cast<uint>(size)))
        return nullptr;
    auto icon = std::make_unique<IconResource>();
    icon->icon = QIcon(pixmap);
    return (cache[id] = std::move(icon)).get();
}

HICON CWnd::SetIcon(HICON icon, bool bigIcon)
{
    HICON& slot = bigIcon ? m_hBigIcon : m_hSmallIcon;
    const HICON previous = slot;
    slot = icon;
    if (m_pWidget) {
        const HICON shown = m_hBigIcon ? m_hBigIcon : m_hSmallIcon;
        m_pWidget->setWindowIcon(shown ? shown->icon : QIcon());
        // The application's own icon follows the main window's (the task list shows it).
        if (shown && AfxGetApp() && AfxGetApp()->m_pMainWnd == this)
            QApplication::setWindowIcon(shown->icon);
    }
    return previous;
}

HICON CWnd::GetIcon(bool bigIcon) const
{
    return bigIcon ? m_hBigIcon : m_hSmallIcon;
}
