// The image library's message callback and the TIFF library's handlers, feeding the collectors.
#include "decoding/LibraryMessages.h"

#include <FreeImage.h>

#include <cstdarg>
#include <cstdio>
#include <mutex>

#if defined(__unix__)
#include <dlfcn.h>
#endif

namespace {

thread_local CImageLibraryMessages* t_pCollector = nullptr;

void CollectMessage(FREE_IMAGE_FORMAT, const char* message)
{
    if (t_pCollector)
        t_pCollector->AddMessage(message ? message : "");
}

#if defined(__unix__)
// The TIFF library's handler type, as its header declares it.
using TiffHandler = void (*)(const char* module, const char* format, va_list arguments);
using SetTiffHandler = TiffHandler (*)(TiffHandler);

void CollectTiffMessage(const char* module, const char* format, va_list arguments)
{
    if (!t_pCollector || !format)
        return;
    char text[512];
    std::vsnprintf(text, sizeof text, format, arguments);
    t_pCollector->AddTiffMessage(module ? std::string(module) + ": " + text : std::string(text));
}

// The image library reads and writes TIFF through the system's TIFF library, whose default
// handlers print every message on standard error. Its handlers are process-wide, so they are
// set where the image library has already loaded it.
void QuietTiffLibrary()
{
    for (const char* name : {"TIFFSetErrorHandler", "TIFFSetWarningHandler"}) {
        if (void* symbol = dlsym(RTLD_DEFAULT, name))
            reinterpret_cast<SetTiffHandler>(symbol)(CollectTiffMessage);
    }
}
#else
void QuietTiffLibrary() {}
#endif

} // namespace

void QuietImageLibrary()
{
    static std::once_flag installed;
    std::call_once(installed, [] {
        FreeImage_SetOutputMessage(CollectMessage);
        QuietTiffLibrary();
    });
}

CImageLibraryMessages::CImageLibraryMessages() : m_pOuter(t_pCollector)
{
    QuietImageLibrary();
    t_pCollector = this;
}

CImageLibraryMessages::~CImageLibraryMessages()
{
    t_pCollector = m_pOuter;
}

void CImageLibraryMessages::AddMessage(std::string text)
{
    m_aMessages.push_back(std::move(text));
}

void CImageLibraryMessages::AddTiffMessage(std::string text)
{
    m_aTiffMessages.push_back(std::move(text));
}
