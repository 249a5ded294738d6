// The decoder program with the no-pixels stand-in reader (NoPixelsReader.cpp) preloaded, while
// the object lives: the decoder's server is stopped so that the next load starts one that loads
// the stand-in, and stopped again at the end so that later loads get the real reader.
#pragma once
#include <FreeImage.h>

#include <string>

#include "standin/DecoderEnvironment.h"

class CNoPixelsReaderScope
{
public:
    // Only the files read in format lose their pixels (every file with FIF_UNKNOWN).
    explicit CNoPixelsReaderScope(FREE_IMAGE_FORMAT format = FIF_UNKNOWN)
        : m_environment({{"LD_PRELOAD", VOXTREL_NO_PIXELS_READER},
                         {"VOXTREL_NO_PIXELS_FORMAT", format != FIF_UNKNOWN ? std::to_string(format) : ""}})
    {
    }

private:
    CDecoderEnvironment m_environment;
};
