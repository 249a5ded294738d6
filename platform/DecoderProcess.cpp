// The decoder's server, its jobs and the pool of reply memory.
#include "platform/DecoderProcess.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <deque>
#include <filesystem>
#include <mutex>
#include <vector>

#include <QCoreApplication>
#include <QThread>

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "decoding/DecoderProtocol.h"
#include "decoding/DecoderReply.h"
#include "decoding/ReplyMemory.h"
#include "platform/Platform.h"

extern char** environ;

namespace {

using namespace decoder_protocol;

constexpr const char* kDecoderProgram = "voxtrel-decoder";
// Reply memory kept for the next jobs: a command loads the photo and the depth map in turn.
constexpr size_t kIdleReplies = 2;
// How long the server may take to report a job's end after its time limit.
constexpr int kServerGraceMilliseconds = 2000;
// How often the windows are repainted while a job runs.
constexpr int kPaintMilliseconds = 15;
// Reply memory larger than this is emptied when it goes back to the pool: a failed decode may
// have grown it to its whole budget.
constexpr std::uint64_t kMostIdleBytes = 1ull << 30;

std::mutex g_jobLock;  // one job at a time; guards the server
std::mutex g_poolLock; // guards the idle replies, the limits and whether pages are made huge
DecoderLimits g_limits;
bool g_hugePages = true;

// The idle reply memory. Never destroyed: bitmaps released while the process ends (by other
// objects' destructors) still give their memory back to it.
std::vector<CDecoderReplyMemory*>& Idle()
{
    static auto* idle = new std::vector<CDecoderReplyMemory*>;
    return *idle;
}
std::atomic<pid_t> g_decoding{0};
std::atomic<pid_t> g_serverPid{0};
std::atomic<std::uint64_t> g_jobsSent{0};
int g_serverSocket = -1;
std::uint32_t g_serial = 0;
std::mutex g_pathLock;
std::string g_programPath; // guarded by g_pathLock; empty: the one beside this program

void EndServerLocked(bool kill)
{
    const pid_t server = g_serverPid.load();
    if (g_serverSocket >= 0) {
        close(g_serverSocket);
        g_serverSocket = -1;
    }
    if (server > 0) {
        // The server ends when its socket closes; its decoding processes die with it.
        if (kill)
            ::kill(-server, SIGKILL);
        int status = 0;
        while (waitpid(server, &status, 0) < 0 && errno == EINTR) {
        }
    }
    g_serverPid = 0;
}

bool StartServerLocked()
{
    int pair[2] = {-1, -1};
    if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) != 0)
        return false;
    const std::string program = DecoderProgramPath();
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
    // Standard descriptors on /dev/null (what the libraries print goes nowhere), the socket on 3,
    // nothing else.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, pair[1], kServerSocket);
    posix_spawn_file_actions_addclosefrom_np(&actions, kServerSocket + 1);
    // Its own process group (killed as one), every signal at its default and none blocked.
    sigset_t none;
    sigset_t all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    posix_spawnattr_setpgroup(&attributes, 0);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);
    std::string serve = kServeArgument;
    char* argv[] = {const_cast<char*>(program.c_str()), serve.data(), nullptr};
    pid_t server = 0;
    const int failed = posix_spawn(&server, program.c_str(), &actions, &attributes, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    close(pair[1]);
    if (failed != 0) {
        close(pair[0]);
        // Every image then fails to load with the message that the program cannot be started;
        // the terminal says why, once.
        static std::once_flag told;
        std::call_once(told, [&] {
            std::fprintf(stderr, "Voxtrel: cannot start the decoder program %s: %s\n", program.c_str(),
                         std::strerror(failed));
        });
        return false;
    }
    g_serverSocket = pair[0];
    g_serverPid = server;
    return true;
}

bool OnInterfaceThread()
{
    const QCoreApplication* application = QCoreApplication::instance();
    return application && QThread::currentThread() == application->thread();
}

CDecoderReplyMemory* TakeIdle()
{
    std::lock_guard<std::mutex> lock(g_poolLock);
    if (Idle().empty())
        return nullptr;
    CDecoderReplyMemory* memory = Idle().back();
    Idle().pop_back();
    return memory;
}

} // namespace

// Makes the pages of reply memory huge ones, in the background, after the job that grew it: a
// later decoding process then maps a picture's memory with one entry for every 2 MB instead of
// one for every 4 KB (for 24 megapixels, 36 entries instead of 18 000: several milliseconds of
// every load). The memory keeps its bytes meanwhile, and may be read, written and given to the
// next job while its pages are made huge.
class CReplyCollapser
{
public:
    // After a job: the part of memory's pages beyond what is huge already is made huge. The
    // mapping is taken now: the thread reads nothing of memory, which belongs to the caller's
    // thread, and memory is not unmapped or destroyed before Forget.
    void Ask(CDecoderReplyMemory* memory)
    {
        std::lock_guard<std::mutex> lock(m_lock);
        const auto queued = [&](const Request& r) { return r.memory == memory; };
        if (!memory->Data() || memory->Size() < memory->m_nCollapsed + kReplyHugePage ||
            std::any_of(m_queue.begin(), m_queue.end(), queued) || m_pBusy == memory)
            return;
        if (!m_bStarted) {
            // A small stack: the thread waits and makes one system call at a time, and a
            // program under an address-space limit has the room for its own threads.
            pthread_attr_t attributes;
            pthread_attr_init(&attributes);
            pthread_attr_setstacksize(&attributes, kStackBytes);
            pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
            pthread_t thread{};
            const int failed = pthread_create(&thread, &attributes, &CReplyCollapser::Run, this);
            pthread_attr_destroy(&attributes);
            if (failed != 0)
                return; // no thread now: the next job asks again
            m_bStarted = true;
        }
        m_queue.push_back({memory, memory->Data(), memory->Size()});
        m_wake.notify_one();
    }
    // Pages from offset on were given back to the system.
    void Punched(CDecoderReplyMemory* memory, std::uint64_t offset)
    {
        std::lock_guard<std::mutex> lock(m_lock);
        memory->m_nCollapsed = std::min(memory->m_nCollapsed, offset);
    }
    // memory is unmapped or goes: not touched from now on.
    void Forget(CDecoderReplyMemory* memory)
    {
        std::unique_lock<std::mutex> lock(m_lock);
        m_queue.erase(
            std::remove_if(m_queue.begin(), m_queue.end(), [&](const Request& r) { return r.memory == memory; }),
            m_queue.end());
        m_done.wait(lock, [&] { return m_pBusy != memory; });
        memory->m_nCollapsed = 0;
    }

private:
    struct Request
    {
        CDecoderReplyMemory* memory;
        std::uint8_t* data;
        std::uint64_t size;
    };

    static constexpr size_t kStackBytes = 128 * 1024;

    static void* Run(void* self)
    {
        static_cast<CReplyCollapser*>(self)->Work();
        return nullptr;
    }

    void Work()
    {
        // Behind every other thread of the program.
        setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), 19);
        std::unique_lock<std::mutex> lock(m_lock);
        for (;;) {
            m_wake.wait(lock, [&] { return !m_queue.empty(); });
            const Request request = m_queue.front();
            m_queue.pop_front();
            m_pBusy = request.memory;
            lock.unlock();
            // Whether or not the system could, the pages are not asked for again.
            CollapseReplyMemory(request.data, request.size);
            lock.lock();
            request.memory->m_nCollapsed = request.size / kReplyHugePage * kReplyHugePage;
            m_pBusy = nullptr;
            m_done.notify_all();
        }
    }

    std::mutex m_lock;
    std::condition_variable m_wake;
    std::condition_variable m_done;
    std::deque<Request> m_queue;
    CDecoderReplyMemory* m_pBusy = nullptr;
    bool m_bStarted = false;
};

CReplyCollapser& Collapser()
{
    // Never destroyed: its thread runs until the process ends.
    static auto* collapser = new CReplyCollapser;
    return *collapser;
}

CDecoderReplyMemory::~CDecoderReplyMemory()
{
    Collapser().Forget(this);
    UnmapReplyMemory(m_pData, m_nMapped);
    if (m_nFd >= 0)
        close(m_nFd);
}

void CDecoderReplyMemory::KeepOnly(std::uint64_t offset, std::uint64_t size)
{
    // Whole huge pages only: a page that holds some of the pixels stays whole (and huge).
    const std::uint64_t unit = kReplyHugePage;
    const std::uint64_t first = offset / unit * unit;
    const std::uint64_t last = (offset + size + unit - 1) / unit * unit;
    if (first > unit) {
        fallocate(m_nFd, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, static_cast<off_t>(unit),
                  static_cast<off_t>(first - unit));
        Collapser().Punched(this, unit);
    }
    if (last < m_nSize) {
        fallocate(m_nFd, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, static_cast<off_t>(last),
                  static_cast<off_t>(m_nSize - last));
        Collapser().Punched(this, last);
    }
}

void DecoderReplyRelease::operator()(CDecoderReplyMemory* memory) const
{
    if (!memory)
        return;
    if (memory->Size() > kMostIdleBytes) {
        delete memory;
        return;
    }
    {
        std::lock_guard<std::mutex> lock(g_poolLock);
        if (Idle().size() < kIdleReplies && memory->Data()) {
            Idle().push_back(memory);
            return;
        }
    }
    delete memory;
}

class CDecoderService
{
public:
    static CDecoderReplyMemory* NewMemory()
    {
        // The memory may grow but never shrink: a decoding process that is still running when its
        // reply is read (killed, but not yet gone) cannot take pages from under the program's
        // mapping, which would end the program with a bus error where it reads them.
        const int fd = memfd_create("voxtrel-decode", MFD_CLOEXEC | MFD_ALLOW_SEALING);
        if (fd < 0)
            return nullptr;
        if (fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_SEAL) != 0) {
            close(fd);
            return nullptr;
        }
        auto* memory = new CDecoderReplyMemory;
        memory->m_nFd = fd;
        return memory;
    }
    static int Fd(const CDecoderReplyMemory& memory) { return memory.m_nFd; }
    static void ClearHeader(CDecoderReplyMemory& memory)
    {
        // A reply of an earlier job must not be taken for this one's.
        if (memory.m_pData && memory.m_nSize >= decoder_reply::kHeaderBytes)
            std::memset(memory.m_pData, 0, decoder_reply::kHeaderBytes);
    }
    // Maps what the file holds now (the decoding process may have grown it).
    static bool Map(CDecoderReplyMemory& memory)
    {
        struct stat info
        {
        };
        if (fstat(memory.m_nFd, &info) != 0 || info.st_size < 0)
            return false;
        memory.m_nSize = static_cast<std::uint64_t>(info.st_size);
        if (memory.m_nSize <= memory.m_nMapped)
            return true;
        Collapser().Forget(&memory);
        UnmapReplyMemory(memory.m_pData, memory.m_nMapped);
        memory.m_nMapped = 0;
        memory.m_pData = MapReplyMemory(memory.m_nFd, memory.m_nSize);
        if (!memory.m_pData)
            return false;
        memory.m_nMapped = memory.m_nSize;
        return true;
    }
};

namespace {

// How one attempt at a job went.
enum class Attempt
{
    Answered,  // the server said how the job ended
    Lost,      // the server went before it started the job: worth one more try
    Abandoned, // the server went, or stopped answering, while the job ran
};

// Sends the job and waits for its end, repainting the windows meanwhile.
Attempt SendAndWait(DecodeJob& request, int fd, int reply, DecoderOutcome& outcome)
{
    if (g_serverSocket < 0 && !StartServerLocked()) {
        outcome.end = DecoderEnd::Unavailable;
        return Attempt::Answered;
    }
    request.serial = ++g_serial;
    ++g_jobsSent;
    const int descriptors[] = {fd, reply};
    if (!SendJob(g_serverSocket, request, descriptors, 2)) {
        EndServerLocked(true);
        return Attempt::Lost;
    }
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline =
        Clock::now() + std::chrono::milliseconds(request.wallMilliseconds + kServerGraceMilliseconds);
    const bool paint = OnInterfaceThread();
    bool started = false;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) {
            // The server itself no longer answers: it goes, with what it started.
            EndServerLocked(true);
            outcome.end = DecoderEnd::TimedOut;
            return Attempt::Abandoned;
        }
        pollfd watch{g_serverSocket, POLLIN, 0};
        const int ready = poll(&watch, 1, static_cast<int>(std::min<long long>(left, kPaintMilliseconds)));
        if (ready == 0 || (ready < 0 && errno == EINTR)) {
            if (paint)
                PaintWindows();
            continue;
        }
        union {
            DecodeJobStarted started;
            DecodeJobEnded ended;
            std::uint8_t bytes[64];
        } message{};
        const ssize_t got = ready > 0 ? recv(g_serverSocket, &message, sizeof message, MSG_DONTWAIT) : -1;
        if (got < 0 && (errno == EAGAIN || errno == EINTR))
            continue;
        if (got <= 0) {
            // The server died; a decoding process it had started died with it.
            EndServerLocked(true);
            outcome.end = DecoderEnd::Failed;
            return started ? Attempt::Abandoned : Attempt::Lost;
        }
        if (got == sizeof(DecodeJobStarted) && message.started.magic == kStartMagic &&
            message.started.serial == request.serial) {
            started = true;
            g_decoding = message.started.pid;
        } else if (got == sizeof(DecodeJobEnded) && message.ended.magic == kEndMagic &&
                   message.ended.serial == request.serial) {
            outcome.code = message.ended.code;
            switch (message.ended.end) {
            case kEndExited:
                outcome.end = message.ended.code == 0 ? DecoderEnd::Finished : DecoderEnd::Failed;
                break;
            case kEndSignalled:
                outcome.end = DecoderEnd::Killed;
                break;
            case kEndTimedOut:
                outcome.end = DecoderEnd::TimedOut;
                break;
            case kEndNotStarted:
                outcome.end = DecoderEnd::NotStarted;
                break;
            default:
                outcome.end = DecoderEnd::Failed;
                break;
            }
            return Attempt::Answered;
        }
    }
}

bool HugePagesWanted()
{
    std::lock_guard<std::mutex> lock(g_poolLock);
    return g_hugePages;
}

} // namespace

DecoderOutcome RunDecoder(int fd, int format, int flags, std::uint64_t obtainableMemory)
{
    DecoderOutcome outcome;
    const DecoderLimits limits = GetDecoderLimits();
    std::lock_guard<std::mutex> job(g_jobLock);
    CDecoderReplyMemory* taken = TakeIdle();
    if (!taken)
        taken = CDecoderService::NewMemory();
    if (!taken)
        return outcome;
    DecoderReplyPtr memory(taken);
    CDecoderService::ClearHeader(*memory);

    DecodeJob request{};
    request.magic = kJobMagic;
    request.format = format;
    request.flags = flags;
    request.obtainableMemory = obtainableMemory;
    request.memoryCeiling = limits.memoryCeiling;
    request.cpuSeconds = std::max<std::uint32_t>(1, limits.cpuSeconds);
    request.wallMilliseconds = std::max<std::uint32_t>(1, limits.wallMilliseconds);
    // A server lost since the last job (killed, say) is started again, once; one that goes
    // again before it takes the job is a decoder program that cannot run.
    if (SendAndWait(request, fd, CDecoderService::Fd(*memory), outcome) == Attempt::Lost &&
        SendAndWait(request, fd, CDecoderService::Fd(*memory), outcome) == Attempt::Lost)
        outcome.end = DecoderEnd::Unavailable;
    g_decoding = 0;
    if (!CDecoderService::Map(*memory))
        return outcome; // the reply cannot be read here: it goes with its memory
    if (HugePagesWanted())
        Collapser().Ask(memory.get());
    outcome.reply = std::move(memory);
    return outcome;
}

void SetReplyHugePages(bool on)
{
    std::vector<CDecoderReplyMemory*> idle;
    {
        std::lock_guard<std::mutex> lock(g_poolLock);
        g_hugePages = on;
        idle.swap(Idle());
    }
    for (CDecoderReplyMemory* memory : idle)
        delete memory;
}

void SetDecoderLimits(const DecoderLimits& limits)
{
    std::lock_guard<std::mutex> lock(g_poolLock);
    g_limits = limits;
}

DecoderLimits GetDecoderLimits()
{
    std::lock_guard<std::mutex> lock(g_poolLock);
    return g_limits;
}

std::string DecoderProgramPath()
{
    {
        std::lock_guard<std::mutex> lock(g_pathLock);
        if (!g_programPath.empty())
            return g_programPath;
    }
    const std::filesystem::path program(GetModuleFileName());
    return (program.parent_path() / kDecoderProgram).string();
}

void SetDecoderProgramPath(const std::string& path)
{
    std::lock_guard<std::mutex> job(g_jobLock);
    EndServerLocked(true);
    std::lock_guard<std::mutex> lock(g_pathLock);
    g_programPath = path;
}

pid_t CurrentDecodingProcess()
{
    return g_decoding.load();
}

std::uint64_t DecoderJobsSent()
{
    return g_jobsSent.load();
}

pid_t DecoderServerProcess()
{
    return g_serverPid.load();
}

void StopDecoderServer()
{
    std::lock_guard<std::mutex> job(g_jobLock);
    EndServerLocked(true);
}
