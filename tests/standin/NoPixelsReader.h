// The decoder program with the no-pixels stand-in reader (NoPixelsReader.cpp) preloaded, while
// the object lives: the decoder's server is stopped so that the next load starts one that loads
// the stand-in, and stopped again at the end so that later loads get the real reader.
#pragma once
#include <FreeImage.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "platform/DecoderProcess.h"

class CNoPixelsReaderScope
{
public:
    // Only the files read in format lose their pixels (every file with FIF_UNKNOWN).
    explicit CNoPixelsReaderScope(FREE_IMAGE_FORMAT format = FIF_UNKNOWN)
        : m_preload(Saved("LD_PRELOAD")), m_format(Saved(kFormatVariable))
    {
        setenv("LD_PRELOAD", VOXTREL_NO_PIXELS_READER, 1);
        if (format != FIF_UNKNOWN)
            setenv(kFormatVariable, std::to_string(format).c_str(), 1);
        else
            unsetenv(kFormatVariable);
        StopDecoderServer();
    }
    ~CNoPixelsReaderScope()
    {
        Restore("LD_PRELOAD", m_preload);
        Restore(kFormatVariable, m_format);
        StopDecoderServer();
    }
    CNoPixelsReaderScope(const CNoPixelsReaderScope&) = delete;
    CNoPixelsReaderScope& operator=(const CNoPixelsReaderScope&) = delete;

private:
    static constexpr const char* kFormatVariable = "VOXTREL_NO_PIXELS_FORMAT";
    static std::optional<std::string> Saved(const char* name)
    {
        const char* value = std::getenv(name);
        return value ? std::optional<std::string>(value) : std::nullopt;
    }
    static void Restore(const char* name, const std::optional<std::string>& value)
    {
        if (value)
            setenv(name, value->c_str(), 1);
        else
            unsetenv(name);
    }
    std::optional<std::string> m_preload;
    std::optional<std::string> m_format;
};
