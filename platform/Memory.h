// How much memory this process can still obtain for one image.
#pragma once
#include <cstdint>

// The bytes one allocation can get at most: the machine's physical memory, and, when the process
// runs under an address-space limit (RLIMIT_AS), what that limit leaves beside the address space
// already in use. UINT64_MAX when neither can be found out.
std::uint64_t GetObtainableMemory();
