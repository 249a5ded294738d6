// What a decoding process may do: its limits (processor time, address space, file size, no core
// file), no privileges, and no way to open a file or a socket or to start a program.
#pragma once
#include <cstdint>

// Processor seconds (a signal ends the process after them), address space and file size in
// bytes, no core file, a few descriptors. Soft and hard limits alike, so that they cannot be
// raised again. False when one of them cannot be set.
bool LimitDecodingProcess(unsigned cpuSeconds, std::uint64_t addressSpace, std::uint64_t fileSize);

// Lowers the address-space limit (both limits) to bytes.
bool LowerAddressSpaceLimit(std::uint64_t bytes);

// Drops every capability (a decoder started by root keeps none), forbids gaining any, and makes
// the process undumpable (no core file, no other process of the user may trace it).
bool DropPrivileges();

// Installs the system-call filter: opening or creating files and links, sockets, starting
// programs or processes (threads stay allowed), tracing and reading other processes, leaving the
// server's process group or giving up the signal that ends the process with the server, and the
// interfaces that could reach around the filter fail with EPERM. False when the kernel refuses
// the filter.
bool ForbidFilesAndSockets();
