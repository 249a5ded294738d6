// Mapping the decoder's reply memory (a shared-memory file) in the program and in a decoding
// process alike: at an address where each 2 MB of the file can be mapped as one huge page, so
// that once the file's pages are huge ones (CollapseReplyMemory), a decoding process maps a
// picture's memory with a few hundred entries instead of one for every 4 KB.
#pragma once
#include <cstdint>

constexpr std::uint64_t kReplyHugePage = 2ull << 20;

// bytes of the file fd from its start, readable and writable, shared; null when it cannot be
// mapped. Release with UnmapReplyMemory.
std::uint8_t* MapReplyMemory(int fd, std::uint64_t bytes);
void UnmapReplyMemory(std::uint8_t* data, std::uint64_t bytes);

// Makes the pages of [data, data + bytes) of a mapping made by MapReplyMemory huge ones where the
// system can (the memory keeps its bytes). Takes time (the pages are copied): for a background
// thread. False when the system cannot.
bool CollapseReplyMemory(std::uint8_t* data, std::uint64_t bytes);
