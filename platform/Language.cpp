#include "platform/Language.h"

#include <atomic>

#include "platform/Resources.h"

namespace {

std::atomic<LanguageIdSource> g_languageIdSource{nullptr};

} // namespace

void SetLanguageIdSource(LanguageIdSource source)
{
    g_languageIdSource.store(source);
}

int CurrentLanguageId()
{
    const LanguageIdSource source = g_languageIdSource.load();
    return source ? source() : LANGID_ENGLISH;
}
