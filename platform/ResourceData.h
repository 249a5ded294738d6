// The resource files that the build embeds into the program (see cmake/EmbedResources.cmake).
#pragma once
#include <cstddef>

struct EmbeddedResource
{
    const char* name;          // file name inside resources/
    const unsigned char* data; // the file's bytes, followed by one NUL
    std::size_t size;          // byte count without the NUL
};

// The embedded files, in the order the build listed them.
const EmbeddedResource* EmbeddedResources(std::size_t& count);
