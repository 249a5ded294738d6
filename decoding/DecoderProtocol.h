// What the program and the decoder program say to each other over their socket (a sequenced
// packet socket: one message a packet). The program sends a DecodeJob with two descriptors, the
// open image file and the shared memory of the reply; the decoder's server gives it to one
// decoding process (made ready before), says DecodeJobStarted, and DecodeJobEnded when that
// process is done or gone.
#pragma once
#include <cstddef>
#include <cstdint>

namespace decoder_protocol {

constexpr std::uint32_t kJobMagic = 0x424a5856;   // "VXJB"
constexpr std::uint32_t kStartMagic = 0x53445856; // "VXDS"
constexpr std::uint32_t kEndMagic = 0x45445856;   // "VXDE"

// The argument that starts the decoder program as a server on descriptor 3.
constexpr const char* kServeArgument = "--serve";
constexpr int kServerSocket = 3;

struct DecodeJob
{
    std::uint32_t magic;
    std::uint32_t serial;
    std::int32_t format; // the format the file's name gives
    std::int32_t flags;  // the reader's load flags
    std::uint64_t obtainableMemory;
    std::uint64_t memoryCeiling; // at most this much for the decode's large blocks; 0: no ceiling
    std::uint32_t cpuSeconds;
    std::uint32_t wallMilliseconds;
};

struct DecodeJobStarted
{
    std::uint32_t magic;
    std::uint32_t serial;
    std::int32_t pid;
    std::uint32_t reserved;
};

enum JobEnd : std::int32_t
{
    kEndExited = 0,     // code: the exit status
    kEndSignalled = 1,  // code: the signal
    kEndTimedOut = 2,   // killed at the time limit
    kEndNotStarted = 3, // no process could be made
};

struct DecodeJobEnded
{
    std::uint32_t magic;
    std::uint32_t serial;
    std::int32_t end; // JobEnd
    std::int32_t code;
};

// The decoding processes the server keeps ready for the next jobs (its only children between
// jobs).
constexpr int kSpareProcesses = 2;

// The exit status of a decoding process that could not set up its limits or its filter.
constexpr int kExitNoSandbox = 90;

// The most descriptors a job comes with: the image file and the reply memory, and (from the
// server to a decoding process) the pipe the process says its reply is complete on.
constexpr std::size_t kMostJobDescriptors = 3;

// Sends job with count (at most kMostJobDescriptors) descriptors over socket, as one packet;
// true when all of it went.
bool SendJob(int socket, const DecodeJob& job, const int* fds, std::size_t count);

} // namespace decoder_protocol
