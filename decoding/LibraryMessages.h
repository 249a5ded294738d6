// What the image library and the libraries under it say while they read or write a file. The
// image library's own messages are collected by the innermost CImageLibraryMessages of the thread;
// the TIFF library's errors and warnings, which it would print on the terminal, are collected
// apart (they report tags it does not know far more often than damage) and otherwise dropped.
#pragma once
#include <string>
#include <vector>

// Installs the message callbacks once for the whole process: code that wants the library's
// messages uses a collector and never sets a callback of its own. Called by every collector and
// before every save; safe to call from any thread.
void QuietImageLibrary();

// Collects what the image library reports on this thread while it lives; while collectors are
// nested, the innermost one receives them.
class CImageLibraryMessages
{
public:
    CImageLibraryMessages();
    ~CImageLibraryMessages();
    CImageLibraryMessages(const CImageLibraryMessages&) = delete;
    CImageLibraryMessages& operator=(const CImageLibraryMessages&) = delete;

    // The image library's own messages.
    const std::vector<std::string>& Messages() const { return m_aMessages; }
    // The TIFF library's errors and warnings.
    const std::vector<std::string>& TiffMessages() const { return m_aTiffMessages; }
    void Clear()
    {
        m_aMessages.clear();
        m_aTiffMessages.clear();
    }

    void AddMessage(std::string text);
    void AddTiffMessage(std::string text);

private:
    std::vector<std::string> m_aMessages;
    std::vector<std::string> m_aTiffMessages;
    CImageLibraryMessages* m_pOuter;
};
