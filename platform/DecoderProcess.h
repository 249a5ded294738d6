// Running the decoder program beside this one: one server process, started on the first job and
// again after it is lost, makes a decoding process for each job; the shared memory each job
// replies in comes from a small pool, mapped in this process once and kept between jobs.
//
// While a job runs, the calling thread waits for it without taking input: on the user-interface
// thread the windows are repainted every few milliseconds. The wait never passes the job's time
// limit (plus a moment for the server to say so); a server that does not answer by then is killed
// with everything it started.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <sys/types.h>

// The shared memory of one reply.
class CDecoderReplyMemory
{
public:
    ~CDecoderReplyMemory();
    CDecoderReplyMemory(const CDecoderReplyMemory&) = delete;
    CDecoderReplyMemory& operator=(const CDecoderReplyMemory&) = delete;

    // The reply's bytes in this process (null when the file is empty); read and written freely
    // once the job has ended, as no other process holds them then.
    std::uint8_t* Data() const { return m_pData; }
    std::uint64_t Size() const { return m_nSize; }
    // Gives the pages outside [offset, offset + size) (and outside the header page) back to the
    // system: a bitmap that keeps its pixels here keeps no more than them.
    void KeepOnly(std::uint64_t offset, std::uint64_t size);

private:
    friend class CDecoderService;
    friend class CReplyCollapser;
    CDecoderReplyMemory() = default;
    int m_nFd = -1;
    std::uint8_t* m_pData = nullptr; // mapped where the file's huge pages map whole
    std::uint64_t m_nMapped = 0;
    std::uint64_t m_nSize = 0;
    std::uint64_t m_nCollapsed = 0; // the bytes from the start whose pages are huge ones
};

// Gives the reply memory back to the pool (or frees it) when released.
struct DecoderReplyRelease
{
    void operator()(CDecoderReplyMemory* memory) const;
};
using DecoderReplyPtr = std::unique_ptr<CDecoderReplyMemory, DecoderReplyRelease>;

struct DecoderLimits
{
    std::uint32_t wallMilliseconds = 30000; // a decoding process is killed after this long
    std::uint32_t cpuSeconds = 30;          // and after this much processor time
    std::uint64_t memoryCeiling = 0;        // at most this much for its large blocks (0: no ceiling)
};

enum class DecoderEnd
{
    Finished,    // the decoding process exited with status 0: its reply is to be read
    Failed,      // it exited with another status (it could not set up its limits, say)
    Killed,      // a signal ended it: it crashed, exceeded its processor time or was killed
    TimedOut,    // it was killed at the time limit
    NotStarted,  // the server could not make a decoding process
    Unavailable, // the decoder program could not be started, or ended before it took the job
};

struct DecoderOutcome
{
    DecoderEnd end = DecoderEnd::Unavailable;
    int code = 0;          // the exit status, or the signal when Killed
    DecoderReplyPtr reply; // the reply memory, whatever the end (its header tells how far it came)
};

// Decodes the open regular file fd (never read or moved here) in a decoding process: format and
// flags as the image library takes them, obtainableMemory the most one picture may take.
DecoderOutcome RunDecoder(int fd, int format, int flags, std::uint64_t obtainableMemory);

// For benchmarks: whether the pages of reply memory are made huge after a job (the default).
// Changing it frees the memory kept for the next jobs, so that they start with memory of the new
// kind (as on a machine where the system cannot make shared memory's pages huge, when off).
void SetReplyHugePages(bool on);

// The limits of the next jobs (tests shorten them); the defaults until changed.
void SetDecoderLimits(const DecoderLimits& limits);
DecoderLimits GetDecoderLimits();

// The decoder program: voxtrel-decoder beside this program, unless a test named another.
std::string DecoderProgramPath();
// For tests: the decoder program from the next job on (the server running now is stopped);
// empty for the one beside this program.
void SetDecoderProgramPath(const std::string& path);

// The process decoding now, 0 when none (for tests that end it from another thread; it may have
// ended and been reaped by the time the caller looks).
pid_t CurrentDecodingProcess();
// The jobs given to a server since this program started (for tests that count decodes).
std::uint64_t DecoderJobsSent();
// The decoder's server, 0 when none runs.
pid_t DecoderServerProcess();
// Ends the server (and any decoding process) now; the next job starts a new one.
void StopDecoderServer();
