#include "platform/Memory.h"

#include <cstdlib>  // defines __GLIBC__ on glibc systems

#if defined(__GLIBC__)
#include <malloc.h>
#endif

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
