// What a decoding process may do: its limits (processor time, address space, file size, no core
// file), no privileges, and a system-call filter that allows only what decoding needs.
#pragma once
#include <cstdint>

// The descriptors of a decoding process: the file it decodes (read only), the shared memory it
// replies in, and a pipe to its server (one byte once the reply is complete), which come with its
// job over its socket to the server; it closes the socket once it has the job. Standard input,
// output and error are /dev/null; nothing else is open.
constexpr int kFileDescriptor = 3;
constexpr int kReplyDescriptor = 4;
constexpr int kDoneDescriptor = 5;
constexpr int kJobSocket = 9;

// Processor seconds (a signal ends the process after them), address space and file size in
// bytes, no core file, a few descriptors. Soft and hard limits alike, so that they cannot be
// raised again. False when one of them cannot be set.
bool LimitDecodingProcess(unsigned cpuSeconds, std::uint64_t addressSpace, std::uint64_t fileSize);

// Lowers the address-space limit (both limits) to bytes.
bool LowerAddressSpaceLimit(std::uint64_t bytes);

// Drops every capability (a decoder started by root keeps none), forbids gaining any, and makes
// the process undumpable (no core file, no other process of the user may trace it).
bool DropPrivileges();

// Installs the system-call filter of a decoding process, which allows only: receiving its job,
// memory (never executable; files mapped only the reply memory), reading the file and its size,
// growing and mapping the reply memory, writing the pipe and the standard output and error,
// closing descriptors, threads of its own, time and sleeping, its own signal handlers and signals
// to itself, its own limits, the system's memory figures, and exiting. Every other call fails with EPERM (clone3 with
// ENOSYS, so that the C library makes threads with clone); a call of another architecture ends
// the process. False when the kernel refuses the filter.
bool AllowOnlyDecoding();
