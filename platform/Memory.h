// How much memory this process can still obtain for one image, and how it keeps the memory it
// has freed.
#pragma once
#include <cstdint>

// The bytes one allocation can get at most: the machine's physical memory, and, when the process
// runs under an address-space limit (RLIMIT_AS), what that limit leaves beside the address space
// already in use. UINT64_MAX when neither can be found out.
std::uint64_t GetObtainableMemory();

// The address space the process has mapped now (read from /proc); 0 when it cannot be read.
std::uint64_t AddressSpaceInUse();

// A run allocates its large images (tens of megabytes each) again and again: every view, mask
// and band image of a command and of the next one. Fresh memory costs a page fault on the first
// write to every page, more than the work on the pixels itself; memory kept in the process and
// handed out again costs nothing. From this call on, large blocks come from the heap and freed
// memory stays in the process for the next allocation instead of going back to the system.
// Call once at start-up, before the first large allocation.
void KeepFreedMemoryForReuse();
