// The memory limits of the machine and the process, read from the operating system, and the
// allocator's handling of freed memory.
#include "platform/Memory.h"

#include <algorithm>
#include <cstdio>
#include <limits>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#if defined(__unix__) || defined(__APPLE__)
#include <sys/resource.h>
#include <unistd.h>
#endif

namespace {

constexpr std::uint64_t kUnknown = std::numeric_limits<std::uint64_t>::max();

#if defined(__unix__) || defined(__APPLE__)

std::uint64_t PhysicalMemory()
{
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long pageSize = sysconf(_SC_PAGESIZE);
    if (pages <= 0 || pageSize <= 0)
        return kUnknown;
    return static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(pageSize);
}

std::uint64_t AddressSpaceLeft()
{
    rlimit limit{};
    if (getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return kUnknown;
    const std::uint64_t cap = static_cast<std::uint64_t>(limit.rlim_cur);
    const std::uint64_t used = AddressSpaceInUse();
    return used < cap ? cap - used : 0;
}

#else

std::uint64_t PhysicalMemory()
{
    return kUnknown;
}

std::uint64_t AddressSpaceLeft()
{
    return kUnknown;
}

#endif

} // namespace

std::uint64_t GetObtainableMemory()
{
    return std::min(PhysicalMemory(), AddressSpaceLeft());
}

void KeepFreedMemoryForReuse()
{
#if defined(__GLIBC__)
    // No block of its own mapped for a large request (those go back to the system on every
    // free), and no trimming of the heap's free top: the address space of the largest run
    // stays with the process. The heap falls back to mapped memory by itself when it cannot
    // grow.
    mallopt(M_MMAP_MAX, 0);
    mallopt(M_TRIM_THRESHOLD, 0x7fffffff);
    // One arena for all threads: the worker threads' own arenas would unmap a heap as soon as
    // it is entirely free, so images allocated on a worker thread would be fresh memory every
    // time. The hot loops allocate nothing, so the shared arena's lock costs nothing there.
    mallopt(M_ARENA_MAX, 1);
#endif
}

std::uint64_t AddressSpaceInUse()
{
#if defined(__linux__)
    std::FILE* statm = std::fopen("/proc/self/statm", "r");
    if (!statm)
        return 0;
    unsigned long long pages = 0;
    const bool read = std::fscanf(statm, "%llu", &pages) == 1;
    std::fclose(statm);
    const long pageSize = sysconf(_SC_PAGESIZE);
    return read && pageSize > 0 ? pages * static_cast<std::uint64_t>(pageSize) : 0;
#else
    return 0;
#endif
}
