// Aligned mappings of the reply memory, and its huge pages.
#include "decoding/ReplyMemory.h"

#include <sys/mman.h>

#ifndef MADV_COLLAPSE
#define MADV_COLLAPSE 25
#endif

std::uint8_t* MapReplyMemory(int fd, std::uint64_t bytes)
{
    if (bytes == 0)
        return nullptr;
    // Address space for the mapping and an alignment's worth more, then the file where it is
    // aligned, then what is left of the space given back.
    void* area = mmap(nullptr, bytes + kReplyHugePage, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (area == MAP_FAILED)
        return nullptr;
    auto* start = static_cast<std::uint8_t*>(area);
    const std::uint64_t address = reinterpret_cast<std::uint64_t>(start);
    auto* aligned = start + ((kReplyHugePage - address % kReplyHugePage) % kReplyHugePage);
    void* mapped = mmap(aligned, bytes, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_FIXED, fd, 0);
    if (mapped == MAP_FAILED) {
        munmap(area, bytes + kReplyHugePage);
        return nullptr;
    }
    if (aligned > start)
        munmap(start, static_cast<size_t>(aligned - start));
    std::uint8_t* end = start + bytes + kReplyHugePage;
    if (aligned + bytes < end)
        munmap(aligned + bytes, static_cast<size_t>(end - (aligned + bytes)));
    return aligned;
}

void UnmapReplyMemory(std::uint8_t* data, std::uint64_t bytes)
{
    if (data)
        munmap(data, bytes);
}

bool CollapseReplyMemory(std::uint8_t* data, std::uint64_t bytes)
{
    const std::uint64_t whole = bytes / kReplyHugePage * kReplyHugePage;
    return data && whole != 0 && madvise(data, whole, MADV_COLLAPSE) == 0;
}
