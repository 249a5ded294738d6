#include "platform/Language.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QPointer>
#include <QThread>
#include <QTranslator>

#include <atomic>

#include "platform/Resources.h"

namespace {

std::atomic<LanguageIdSource> g_languageIdSource{nullptr};

// The toolkit's translation in use and the language id it was chosen for (0: none chosen yet).
QPointer<QTranslator> g_pToolkitTranslator;
int g_nToolkitLanguageId = 0;

// The name of the toolkit's translation file for a language id; null for English, its own.
const char* ToolkitTranslation(int languageId)
{
    switch (languageId) {
    case LANGID_RUSSIAN:
        return "qtbase_ru";
    default:
        return nullptr;
    }
}

} // namespace

void SetLanguageIdSource(LanguageIdSource source)
{
    g_languageIdSource.store(source);
    ApplyToolkitLanguage();
}

int CurrentLanguageId()
{
    const LanguageIdSource source = g_languageIdSource.load();
    return source ? source() : LANGID_ENGLISH;
}

void ApplyToolkitLanguage()
{
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || QThread::currentThread() != app->thread())
        return;
    const int languageId = CurrentLanguageId();
    if (languageId == g_nToolkitLanguageId)
        return;
    g_nToolkitLanguageId = languageId;
    if (g_pToolkitTranslator) {
        QCoreApplication::removeTranslator(g_pToolkitTranslator);
        delete g_pToolkitTranslator;
    }
    const char* file = ToolkitTranslation(languageId);
    if (!file)
        return;
    // Owned by the application object, so that it goes with it.
    auto* translator = new QTranslator(app);
    if (translator->load(QString::fromLatin1(file), QLibraryInfo::path(QLibraryInfo::TranslationsPath)) &&
        QCoreApplication::installTranslator(translator)) {
        g_pToolkitTranslator = translator;
    } else {
        delete translator;
    }
}
