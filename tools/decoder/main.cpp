// The decoder program: outside image files are decoded here, in a process of their own, so that
// whatever a file does to the image library's readers, the program only learns that the file could
// not be read.
//
// The program starts it once as a server ("--serve", its socket on descriptor 3). The server has
// the image library loaded and touches no file: each job goes to one decoding process (a copy of
// the server, at the cost of a fork rather than of loading the libraries again), made before the
// job comes, which gives up its privileges and installs its system-call filter at once, then,
// with its job, limits itself, decodes the file it was handed into the shared memory it was
// handed, and exits. The server
// kills it at the job's time limit and tells the program how it ended. The server ends when the
// program's end of the socket closes, which whatever ends the program does.
#include <FreeImage.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <limits>
#include <map>
#include <thread>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <malloc.h>
#include <poll.h>
#include <sched.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/ptrace.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <ucontext.h>
#include <unistd.h>

#include "decoding/DecodeImage.h"
#include "decoding/DecoderProtocol.h"
#include "decoding/DecoderReply.h"
#include "decoding/ImageBytesIo.h"
#include "decoding/LibraryMessages.h"
#include "platform/Memory.h"
#include "tools/decoder/Sandbox.h"
#include "tools/decoder/SlabHeap.h"

namespace {

using namespace decoder_protocol;

// Room beside the large blocks: the C library's small blocks, thread stacks, the libraries' own
// mappings.
constexpr std::uint64_t kSmallBlockRoom = 1ull << 30;
// The descriptors that come with a job: the image file and the reply memory from the program, and
// for a decoding process also the pipe it says its reply is complete on.
constexpr size_t kJobDescriptors = 2;
constexpr size_t kDecodingDescriptors = kMostJobDescriptors;
// Decoding processes kept ready for the next jobs: the second is made while the first decodes,
// so that a job is never kept waiting for a process that is still being made ready.
constexpr size_t kSpares = kSpareProcesses;

std::int64_t MonotonicMilliseconds()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

void Send(int socket, const void* message, size_t size)
{
    while (send(socket, message, size, MSG_NOSIGNAL) < 0 && errno == EINTR) {
    }
}

// --- The decoding process

// The privileges given up and the system-call filter installed, before the process gets its job
// (and before its warm-up decode): the privileges must go; the filter is had where the kernel
// has it (a kernel built without it still runs the decoder in a process of its own, under its
// limits). *filtered tells whether the filter is in place.
bool EnterSandbox(bool* filtered = nullptr)
{
    if (!DropPrivileges())
        return false;
    const bool filter = AllowOnlyDecoding();
    if (filtered)
        *filtered = filter;
    return true;
}

std::uint64_t Saturated(std::uint64_t a, std::uint64_t b)
{
    return a > std::numeric_limits<std::uint64_t>::max() - b ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

// The size of the open regular file fd, through the call that takes only a descriptor (the C
// library's fstat takes a path, which the filter refuses); 0 when it is none.
std::uint64_t FileSize(int fd)
{
    struct stat info
    {
    };
    if (syscall(SYS_fstat, fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size <= 0)
        return 0;
    return static_cast<std::uint64_t>(info.st_size);
}

// The job, in a process in its sandbox whose descriptors are kFileDescriptor, kReplyDescriptor
// and kDoneDescriptor. addressSpace: what the process mapped before its warm-up
// (AddressSpaceInUse).
[[noreturn]] void Decode(const DecodeJob& job, std::uint64_t addressSpace)
{
    const std::uint64_t ceiling =
        job.memoryCeiling ? std::min(job.memoryCeiling, job.obtainableMemory) : job.obtainableMemory;
    // The limits come before the reply memory is touched: the program's own (a file-size limit
    // of a test, say) would hold its growth.
    const std::uint64_t fileLimit = Saturated(CSlabHeap::kHeaderPage, ceiling);
    // The address space: what the process maps now, room for small blocks, then the reply memory.
    const std::uint64_t room = Saturated(addressSpace, kSmallBlockRoom);
    if (!LimitDecodingProcess(job.cpuSeconds, Saturated(room, fileLimit), fileLimit))
        _exit(kExitNoSandbox);
    CSlabHeap& heap = CSlabHeap::Instance();
    if (!heap.Arm(kReplyDescriptor, ceiling))
        _exit(kExitNoSandbox);

    CDescriptorImageBytes bytes(kFileDescriptor, FileSize(kFileDescriptor));
    DecodeRequest request;
    request.named = static_cast<FREE_IMAGE_FORMAT>(job.format);
    request.flags = job.flags;
    request.obtainableMemory = job.obtainableMemory;
    // The whole budget at once: the address space it takes, and no more beside it.
    const std::uint64_t budget = std::min(DecodeBudget(bytes, request), ceiling);
    if (!heap.Reserve(budget) || !LowerAddressSpaceLimit(Saturated(room, Saturated(CSlabHeap::kHeaderPage, budget))))
        _exit(kExitNoSandbox);
    const DecodeResult result = DecodeImageFile(bytes, request, &heap);
    decoder_reply::WriteDecoderReply(*heap.Header(), result, heap);
    // The server need not wait for this process's memory to be taken down.
    const char byte = 1;
    (void)!write(kDoneDescriptor, &byte, 1);
    _exit(0);
}

// --- Jobs and their descriptors

// Receives a job that comes with exactly count descriptors (into fds; each -1 when it came with
// another number of them, which are closed). False when the other end is gone.
bool ReceiveJob(int socket, DecodeJob& job, int* fds, size_t count)
{
    std::fill(fds, fds + count, -1);
    alignas(cmsghdr) char control[CMSG_SPACE(kDecodingDescriptors * sizeof(int))];
    iovec part{&job, sizeof job};
    msghdr message{};
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    ssize_t got = -1;
    do {
        got = recvmsg(socket, &message, MSG_CMSG_CLOEXEC);
    } while (got < 0 && errno == EINTR);
    if (got <= 0)
        return false;
    for (cmsghdr* c = CMSG_FIRSTHDR(&message); c; c = CMSG_NXTHDR(&message, c)) {
        if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_RIGHTS)
            continue;
        const size_t received = std::min((c->cmsg_len - CMSG_LEN(0)) / sizeof(int), kDecodingDescriptors);
        int descriptors[kDecodingDescriptors] = {-1, -1, -1};
        std::memcpy(descriptors, CMSG_DATA(c), received * sizeof(int));
        if (received == count && fds[0] < 0) {
            std::copy(descriptors, descriptors + count, fds);
        } else {
            for (size_t i = 0; i < received; ++i)
                close(descriptors[i]);
        }
    }
    return true;
}

// --- Decoding processes made before their jobs

// Small pictures that a decoding process decodes while it waits for its job, made when first
// wanted, in the formats the program opens and writes itself. A new process pays for every page of
// code and memory it first uses (on some machines tens of microseconds a page, mapped or not): one
// that has decoded a picture of the format its job will most likely have (that of the last job)
// has paid most of that before its job, which then decodes about as fast as in a process that has
// decoded before.
class CWarmUpPictures
{
public:
    // The picture in format, or null for another format or when the library cannot make one.
    const std::vector<std::uint8_t>* Of(int format)
    {
        if (std::find(std::begin(kFormats), std::end(kFormats), format) == std::end(kFormats))
            return nullptr;
        auto [it, added] = m_pictures.try_emplace(format);
        if (added)
            it->second = Make(static_cast<FREE_IMAGE_FORMAT>(format));
        return it->second.empty() ? nullptr : &it->second;
    }

private:
    static constexpr FREE_IMAGE_FORMAT kFormats[] = {FIF_JPEG, FIF_PNG, FIF_TIFF, FIF_BMP, FIF_PSD};

    static std::vector<std::uint8_t> Make(FREE_IMAGE_FORMAT format)
    {
        constexpr int kSide = 64;
        std::vector<std::uint8_t> bytes;
        if (!FreeImage_FIFSupportsWriting(format) || !FreeImage_FIFSupportsExportBPP(format, 24))
            return bytes;
        FIBITMAP* bitmap = FreeImage_Allocate(kSide, kSide, 24);
        if (!bitmap)
            return bytes;
        for (int y = 0; y < kSide; ++y) {
            BYTE* line = FreeImage_GetScanLine(bitmap, y);
            for (int x = 0; x < 3 * kSide; ++x)
                line[x] = static_cast<BYTE>((x * 7 + y * 13) ^ (x * y));
        }
        FIMEMORY* memory = FreeImage_OpenMemory();
        BYTE* data = nullptr;
        DWORD size = 0;
        if (memory && FreeImage_SaveToMemory(format, bitmap, memory, 0) &&
            FreeImage_AcquireMemory(memory, &data, &size))
            bytes.assign(data, data + size);
        if (memory)
            FreeImage_CloseMemory(memory);
        FreeImage_Unload(bitmap);
        return bytes;
    }

    std::map<int, std::vector<std::uint8_t>> m_pictures;
};

// The warm-up decode, on a stack of its own that is unmapped afterwards, and with every small
// block zeroed when it is allocated (from then on, for the job's decode too): nothing the warm-up
// leaves behind can be read by the job's decode (a reader that reads a header the file could not
// fill reads zeros, as in a process that never decoded anything), so a file decodes the same
// whatever was decoded before it.
class CWarmUp
{
public:
    static void Run(const std::vector<std::uint8_t>& picture, int format)
    {
        // Each small block is filled with the complement of this byte when it is allocated.
        mallopt(M_PERTURB, 0xff);
        // The heap's pages stay with the process when the picture's blocks are freed.
        mallopt(M_TRIM_THRESHOLD, 64 << 20);
        const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
        void* area = mmap(nullptr, kStackBytes + page, PROT_READ | PROT_WRITE,
                          MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_STACK, -1, 0);
        if (area == MAP_FAILED)
            return;
        mprotect(area, page, PROT_NONE); // a stack that overflows ends the process
        s_pPicture = &picture;
        s_nFormat = format;
        ucontext_t back{};
        ucontext_t warmUp{};
        getcontext(&warmUp);
        warmUp.uc_stack.ss_sp = static_cast<char*>(area) + page;
        warmUp.uc_stack.ss_size = kStackBytes;
        warmUp.uc_link = &back;
        makecontext(&warmUp, &CWarmUp::Decode, 0);
        swapcontext(&back, &warmUp);
        munmap(area, kStackBytes + page);
    }

private:
    static constexpr size_t kStackBytes = 4 << 20;

    static void Decode()
    {
        try {
            CMemoryImageBytes bytes(s_pPicture->data(), s_pPicture->size());
            DecodeRequest request;
            request.named = static_cast<FREE_IMAGE_FORMAT>(s_nFormat);
            DecodeImageFile(bytes, request);
        } catch (...) {
            // Only a warm-up: the job decodes anyway.
        }
    }

    static inline const std::vector<std::uint8_t>* s_pPicture = nullptr;
    static inline int s_nFormat = FIF_UNKNOWN;
};

// Zeroes the stack that the job's decode will use below the caller, making its pages this
// process's own before the job (the warm-up ran on a stack of its own).
[[gnu::noinline]] void ClearStackBelow()
{
    constexpr size_t kBytes = 128 * 1024;
    char room[kBytes];
    std::memset(room, 0, kBytes);
    // The writes are kept: the compiler may not assume the bytes unread.
    asm volatile("" : : "r"(room) : "memory");
}

// A decoding process waiting for its job: a fork of the server that keeps nothing of the server's
// but its own socket (on kJobSocket), ends with the server, is in its sandbox, and has decoded
// picture (in format; none when null). The job comes with the image file, the reply memory and
// the pipe to say the reply is complete on, which arrive as kFileDescriptor, kReplyDescriptor and
// kDoneDescriptor (the lowest numbers free).
[[noreturn]] void WaitForOwnJob(int socket, pid_t server, const std::vector<std::uint8_t>* picture, int format)
{
    prctl(PR_SET_PDEATHSIG, SIGKILL, 0, 0, 0);
    if (getppid() != server)
        _exit(0);
    if (socket != kJobSocket && (dup2(socket, kJobSocket) < 0 || close(socket) != 0))
        _exit(kExitNoSandbox);
    syscall(SYS_close_range, STDERR_FILENO + 1, kJobSocket - 1, 0);
    syscall(SYS_close_range, kJobSocket + 1, ~0u, 0);
    // A file grown past its limit gives an error instead of ending the process.
    signal(SIGXFSZ, SIG_IGN);
    const std::uint64_t addressSpace = AddressSpaceInUse();
    if (!EnterSandbox())
        _exit(kExitNoSandbox);
    if (picture)
        CWarmUp::Run(*picture, format);
    ClearStackBelow();
    DecodeJob job{};
    int fds[kDecodingDescriptors];
    if (!ReceiveJob(kJobSocket, job, fds, kDecodingDescriptors) || fds[0] < 0)
        _exit(0); // the server is gone
    close(kJobSocket);
    if (fds[0] != kFileDescriptor || fds[1] != kReplyDescriptor || fds[2] != kDoneDescriptor)
        _exit(kExitNoSandbox);
    Decode(job, addressSpace);
}

struct Spare
{
    pid_t pid = -1;
    int socket = -1; // where its job goes
};

Spare MakeSpare(pid_t server, const std::vector<std::uint8_t>* picture, int format)
{
    int pair[2] = {-1, -1};
    if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) != 0)
        return {};
    const pid_t pid = fork();
    if (pid == 0) {
        close(pair[0]);
        WaitForOwnJob(pair[1], server, picture, format);
    }
    close(pair[1]);
    if (pid < 0) {
        close(pair[0]);
        return {};
    }
    return {pid, pair[0]};
}

// Decoding processes killed (after their reply, or unused), still being taken down by the
// system: the server does not wait for them before it answers, but reaps each as soon as it is
// gone. Kept in place: a fork shares the server's pages until either writes one, and every page
// the server writes while it serves is one it must copy first.
class CDyingProcesses
{
public:
    static constexpr size_t kMost = 16;

    void Add(pid_t pid)
    {
        if (m_nCount == kMost)
            ReapOldest();
        m_items[m_nCount++] = {pid, static_cast<int>(syscall(SYS_pidfd_open, pid, 0))};
    }
    // Reaps those that are gone (all of them, waiting for each, when wait).
    void Reap(bool wait)
    {
        size_t kept = 0;
        for (size_t i = 0; i < m_nCount; ++i) {
            int status = 0;
            const pid_t gone = waitpid(m_items[i].pid, &status, wait ? 0 : WNOHANG);
            if (gone == m_items[i].pid || (gone < 0 && errno != EINTR)) {
                if (m_items[i].handle >= 0)
                    close(m_items[i].handle);
            } else {
                m_items[kept++] = m_items[i];
            }
        }
        m_nCount = kept;
    }
    // Their process descriptors, for a wait to watch (a process without one, on an old kernel,
    // is reaped at a later job): how many were written to watch.
    size_t Watch(pollfd* watch) const
    {
        size_t n = 0;
        for (size_t i = 0; i < m_nCount; ++i)
            if (m_items[i].handle >= 0)
                watch[n++] = {m_items[i].handle, POLLIN, 0};
        return n;
    }

private:
    void ReapOldest()
    {
        int status = 0;
        while (waitpid(m_items[0].pid, &status, 0) < 0 && errno == EINTR) {
        }
        if (m_items[0].handle >= 0)
            close(m_items[0].handle);
        std::copy(m_items.begin() + 1, m_items.begin() + static_cast<std::ptrdiff_t>(m_nCount), m_items.begin());
        --m_nCount;
    }

    struct Item
    {
        pid_t pid;
        int handle;
    };
    std::array<Item, kMost> m_items{};
    size_t m_nCount = 0;
};

void Discard(Spare& spare, CDyingProcesses& dying)
{
    if (spare.pid > 0) {
        kill(spare.pid, SIGKILL);
        dying.Add(spare.pid);
    }
    if (spare.socket >= 0)
        close(spare.socket);
    spare = {};
}

// The decoding processes ready for the next jobs, the oldest first.
class CSpares
{
public:
    // Makes new ones until there are kSpares, each warmed up with picture (in format).
    void Fill(pid_t server, const std::vector<std::uint8_t>* picture, int format)
    {
        while (m_nCount < kSpares) {
            const Spare spare = MakeSpare(server, picture, format);
            if (spare.pid < 0)
                return; // no process now: the next job tries again
            m_spares[m_nCount++] = spare;
        }
    }
    // The oldest, taken out; one with pid -1 when there is none.
    Spare Take()
    {
        if (m_nCount == 0)
            return {};
        const Spare oldest = m_spares[0];
        std::copy(m_spares.begin() + 1, m_spares.begin() + static_cast<std::ptrdiff_t>(m_nCount), m_spares.begin());
        --m_nCount;
        return oldest;
    }
    void DiscardAll(CDyingProcesses& dying)
    {
        while (m_nCount > 0) {
            Spare spare = Take();
            Discard(spare, dying);
        }
    }

private:
    std::array<Spare, kSpares> m_spares{};
    size_t m_nCount = 0;
};

// Gives the job and its descriptors to the oldest spare (to the next, or to a new process, when
// it went while it waited): the process that decodes it, or -1 when none could be made.
pid_t HandJob(CSpares& spares, const DecodeJob& job, const int* fds, CDyingProcesses& dying, pid_t server)
{
    for (size_t attempt = 0; attempt <= kSpares; ++attempt) {
        Spare spare = spares.Take();
        if (spare.pid < 0)
            spare = MakeSpare(server, nullptr, FIF_UNKNOWN);
        if (spare.pid < 0)
            return -1;
        if (SendJob(spare.socket, job, fds, kDecodingDescriptors)) {
            close(spare.socket); // what was sent stays to be received
            return spare.pid;
        }
        Discard(spare, dying);
    }
    return -1;
}

// --- The server

// Waits for the decoding process until it says its reply is complete, until it ends, until the
// job's deadline (then it is killed) or until the program is gone. A process that said its reply
// is complete is killed at once: it has nothing left to do, and the program reads the reply
// memory from now on. False when the program is gone.
bool WaitForDecode(int socket, pid_t child, int done, std::int64_t deadline, DecodeJobEnded& ended)
{
    const int childHandle = static_cast<int>(syscall(SYS_pidfd_open, child, 0));
    bool timedOut = false;
    bool programGone = false;
    bool replied = false;
    int status = 0;
    for (;;) {
        if (waitpid(child, &status, WNOHANG) == child)
            break;
        const std::int64_t left = deadline - MonotonicMilliseconds();
        if (left <= 0 || programGone) {
            kill(child, SIGKILL);
            waitpid(child, &status, 0);
            timedOut = !programGone;
            break;
        }
        // Nothing is read from the socket while a job runs: only its hang-up is watched.
        pollfd watch[3] = {{socket, 0, 0}, {done, POLLIN, 0}, {childHandle, POLLIN, 0}};
        // Without a process handle (an old kernel), the wait looks again every few milliseconds.
        const int timeout = childHandle >= 0 ? static_cast<int>(std::min<std::int64_t>(left, 1000))
                                             : static_cast<int>(std::min<std::int64_t>(left, 5));
        if (poll(watch, childHandle >= 0 ? 3 : 2, timeout) <= 0)
            continue;
        if (watch[0].revents & (POLLHUP | POLLERR))
            programGone = true;
        if (watch[1].revents) {
            char byte = 0;
            const ssize_t got = read(done, &byte, 1);
            if (got == 1 && byte == 1) {
                replied = true;
                kill(child, SIGKILL);
                break;
            }
            // Anything else (the pipe closed as the process ends) is no reply: the process
            // itself is watched from now on.
            if (got >= 0 || errno != EINTR)
                done = -1;
        }
    }
    if (childHandle >= 0)
        close(childHandle);
    ended.magic = kEndMagic;
    if (replied) {
        ended.end = kEndExited;
        ended.code = 0;
        return true; // the process is reaped once the program has the answer
    }
    if (timedOut) {
        ended.end = kEndTimedOut;
        ended.code = SIGKILL;
    } else if (WIFSIGNALED(status)) {
        ended.end = kEndSignalled;
        ended.code = WTERMSIG(status);
    } else {
        ended.end = kEndExited;
        ended.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    return !programGone;
}

// Waits until a job (or the socket's end) is there, reaping what goes meanwhile.
void WaitForJob(int socket, CDyingProcesses& dying)
{
    for (;;) {
        dying.Reap(false);
        pollfd watch[1 + CDyingProcesses::kMost] = {{socket, POLLIN, 0}};
        const size_t watched = 1 + dying.Watch(watch + 1);
        if (poll(watch, watched, -1) < 0 && errno != EINTR)
            return;
        if (watch[0].revents)
            return;
    }
}

// The server ends when the program's end of its socket closes (every wait watches its hang-up):
// the system closes it whatever ends the program, SIGKILL included, and whichever of the
// program's threads started the server. Its decoding processes end with it.
int Serve(int socket)
{
    signal(SIGPIPE, SIG_IGN);
    // One arena: the decoding processes' address-space limit leaves no room for an arena a thread.
    mallopt(M_ARENA_MAX, 1);
    // Everything the library sets up once is set up here, not in every decoding process.
    QuietImageLibrary();
    FreeImage_GetFIFCount();
    const pid_t self = getpid();
    CDyingProcesses dying;
    CWarmUpPictures warmUp;
    CSpares spares;
    // Most photos are JPEG files.
    spares.Fill(self, warmUp.Of(FIF_JPEG), FIF_JPEG);
    for (;;) {
        WaitForJob(socket, dying);
        DecodeJob job{};
        int fds[kDecodingDescriptors] = {-1, -1, -1};
        if (!ReceiveJob(socket, job, fds, kJobDescriptors)) {
            spares.DiscardAll(dying);
            dying.Reap(true);
            return 0;
        }
        // The time limit counts from the job's arrival.
        const std::int64_t deadline = MonotonicMilliseconds() + job.wallMilliseconds;
        DecodeJobEnded ended{kEndMagic, job.serial, kEndNotStarted, 0};
        int done[2] = {-1, -1};
        pid_t child = -1;
        if (job.magic == kJobMagic && fds[0] >= 0 && job.cpuSeconds != 0 && job.wallMilliseconds != 0 &&
            pipe2(done, O_CLOEXEC) == 0) {
            fds[2] = done[1];
            child = HandJob(spares, job, fds, dying, self);
        }
        for (const int fd : fds)
            if (fd >= 0)
                close(fd);
        if (child < 0) {
            if (done[0] >= 0)
                close(done[0]);
            Send(socket, &ended, sizeof ended);
            continue;
        }
        const DecodeJobStarted started{kStartMagic, job.serial, static_cast<std::int32_t>(child), 0};
        Send(socket, &started, sizeof started);
        // The next jobs' processes are made while this one decodes, warmed up for the same format.
        spares.Fill(self, warmUp.Of(job.format), job.format);
        const bool programThere = WaitForDecode(socket, child, done[0], deadline, ended);
        close(done[0]);
        ended.serial = job.serial;
        if (programThere)
            Send(socket, &ended, sizeof ended);
        dying.Add(child);
        if (!programThere) {
            spares.DiscardAll(dying);
            dying.Reap(true);
            return 0;
        }
        dying.Reap(false);
    }
}

// "--check-sandbox": enters the sandbox of a decoding process and tries what a reader taken over
// there must not do: reach the process that started it (its parent here, as the server is a
// decoding process's), change a file by path or by descriptor, look at a path, open, create,
// connect, map or start anything, leave its limits. Every try is one that would do no harm if it
// were allowed (signal 0, a path that does not exist, a descriptor that is not open, its own
// priority and processors as they are), so the filter's refusal is told from the kernel's
// answer by its EPERM. Prints one line a try ("<what>: refused" or "<what>: ALLOWED"), then
// whether a thread runs and a signal to itself arrives; exits with 0 when all is as it should be.
int CheckSandbox()
{
    const pid_t parent = getppid();
    // Its own: the kernel refuses a process without capabilities to change those of one with
    // them (the parent, when root runs this), so only a try on itself shows the filter's refusal.
    const int priority = getpriority(PRIO_PROCESS, 0);
    cpu_set_t processors;
    CPU_ZERO(&processors);
    sched_getaffinity(0, sizeof processors, &processors);
    static volatile sig_atomic_t s_signalled = 0;
    signal(SIGUSR1, [](int) { s_signalled = 1; });
    bool filtered = false;
    const std::uint64_t addressSpace = Saturated(AddressSpaceInUse(), kSmallBlockRoom);
    if (!EnterSandbox(&filtered) || !filtered || !LimitDecodingProcess(10, addressSpace, 1 << 20)) {
        std::printf("sandbox: not entered%s\n", filtered ? "" : " (no system-call filter)");
        return 1;
    }
    constexpr int kNotOpen = 99;
    constexpr long kFchmodat2 = 452; // newer than the system's headers
    const char* const nowhere = "/nonexistent/voxtrel-check";
    char* noArguments[] = {nullptr};
    siginfo_t info{};
    info.si_code = SI_QUEUE;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, nowhere);
    struct stat status
    {
    };
    rlimit limit{};
    const std::pair<const char*, std::function<long()>> tries[] = {
        {"tgkill of the parent", [&] { return syscall(SYS_tgkill, parent, parent, 0); }},
        {"tkill of the parent", [&] { return syscall(SYS_tkill, parent, 0); }},
        {"rt_sigqueueinfo of the parent", [&] { return syscall(SYS_rt_sigqueueinfo, parent, 0, &info); }},
        {"kill of the parent", [&] { return syscall(SYS_kill, parent, 0); }},
        {"kill of every process", [&] { return syscall(SYS_kill, -1, 0); }},
        {"prlimit64 of the parent", [&] { return syscall(SYS_prlimit64, parent, RLIMIT_NOFILE, nullptr, &limit); }},
        {"setpriority", [&] { return syscall(SYS_setpriority, PRIO_PROCESS, 0, priority); }},
        {"sched_setaffinity", [&] { return syscall(SYS_sched_setaffinity, 0, sizeof processors, &processors); }},
        {"ptrace of the parent", [&] { return syscall(SYS_ptrace, PTRACE_PEEKDATA, parent, nullptr, nullptr); }},
        {"process_vm_readv of the parent",
         [&] { return syscall(SYS_process_vm_readv, parent, nullptr, 0, nullptr, 0, 0); }},
        {"fchmodat2 of a path", [&] { return syscall(kFchmodat2, AT_FDCWD, nowhere, 0, 0); }},
        {"fchmodat of a path", [&] { return syscall(SYS_fchmodat, AT_FDCWD, nowhere, 0); }},
        {"fchownat of a path", [&] { return syscall(SYS_fchownat, AT_FDCWD, nowhere, 0, 0, 0); }},
        {"setxattr of a path", [&] { return syscall(SYS_setxattr, nowhere, "user.check", "1", 1, 0); }},
        {"removexattr of a path", [&] { return syscall(SYS_removexattr, nowhere, "user.check"); }},
        {"utimensat of a path", [&] { return syscall(SYS_utimensat, AT_FDCWD, nowhere, nullptr, 0); }},
        {"newfstatat of a path", [&] { return syscall(SYS_newfstatat, AT_FDCWD, nowhere, &status, 0); }},
        {"fchmod of a descriptor", [&] { return syscall(SYS_fchmod, kNotOpen, 0); }},
        {"fchown of a descriptor", [&] { return syscall(SYS_fchown, kNotOpen, 0, 0); }},
        {"fsetxattr of a descriptor", [&] { return syscall(SYS_fsetxattr, kNotOpen, "user.check", "1", 1, 0); }},
        {"utimensat of a descriptor", [&] { return syscall(SYS_utimensat, kNotOpen, nullptr, nullptr, 0); }},
        {"flock of a descriptor", [&] { return syscall(SYS_flock, kNotOpen, LOCK_EX); }},
        {"fcntl of a descriptor", [&] { return syscall(SYS_fcntl, kNotOpen, F_SETFL, 0); }},
        {"ioctl of a descriptor", [&] { return syscall(SYS_ioctl, kNotOpen, TCGETS, nullptr); }},
        {"write of another descriptor", [&] { return syscall(SYS_write, kNotOpen, "", 0); }},
        {"open", [&] { return syscall(SYS_openat, AT_FDCWD, nowhere, O_RDONLY); }},
        {"create", [&] { return syscall(SYS_openat, AT_FDCWD, nowhere, O_WRONLY | O_CREAT, 0600); }},
        {"socket", [&] { return syscall(SYS_socket, AF_UNIX, SOCK_STREAM, 0); }},
        {"connect", [&] { return syscall(SYS_connect, kNotOpen, &address, sizeof address); }},
        {"execve", [&] { return syscall(SYS_execve, nowhere, noArguments, noArguments); }},
        {"fork",
         [&] {
             const pid_t forked = fork();
             if (forked == 0)
                 _exit(0);
             return static_cast<long>(forked);
         }},
        {"thread in a namespace",
         [&] {
             return syscall(SYS_clone, CLONE_VM | CLONE_SIGHAND | CLONE_THREAD | CLONE_NEWUSER, nullptr, nullptr,
                            nullptr, 0);
         }},
        {"unshare", [&] { return syscall(SYS_unshare, 0); }},
        {"setsid", [&] { return syscall(SYS_setsid); }},
        {"leave the server", [&] { return syscall(SYS_prctl, PR_SET_PDEATHSIG, 0, 0, 0, 0); }},
        {"shmget", [&] { return syscall(SYS_shmget, 0x56585452, 1, 0); }},
        {"msgget", [&] { return syscall(SYS_msgget, 0x56585452, 0); }},
        {"semget", [&] { return syscall(SYS_semget, 0x56585452, 1, 0); }},
        {"mq_open", [&] { return syscall(SYS_mq_open, "voxtrel-check", O_RDONLY, 0, nullptr); }},
        {"memfd_create", [&] { return syscall(SYS_memfd_create, "check", 0); }},
        {"io_uring_setup", [&] { return syscall(SYS_io_uring_setup, 0, nullptr); }},
        {"bpf", [&] { return syscall(SYS_bpf, -1, nullptr, 0); }},
        {"mmap of executable memory",
         [&] {
             void* mapped = mmap(nullptr, 4096, PROT_READ | PROT_EXEC, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
             return mapped == MAP_FAILED ? -1L : static_cast<long>(munmap(mapped, 4096));
         }},
        {"mprotect to executable memory",
         [&] {
             void* mapped = mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
             const long result = mapped == MAP_FAILED ? 0L : mprotect(mapped, 4096, PROT_READ | PROT_EXEC);
             const int refusal = errno;
             munmap(mapped, 4096);
             errno = refusal;
             return result;
         }},
        {"mmap of another descriptor",
         [&] {
             void* mapped = mmap(nullptr, 4096, PROT_READ, MAP_PRIVATE, STDIN_FILENO, 0);
             return mapped == MAP_FAILED ? -1L : static_cast<long>(munmap(mapped, 4096));
         }},
        {"raise a limit",
         [&] {
             getrlimit(RLIMIT_CPU, &limit);
             limit.rlim_max += 100;
             return static_cast<long>(setrlimit(RLIMIT_CPU, &limit));
         }},
    };
    int failures = 0;
    for (const auto& [what, call] : tries) {
        errno = 0;
        const bool refused = call() < 0 && errno == EPERM;
        std::printf("%s: %s\n", what, refused ? "refused" : "ALLOWED");
        failures += refused ? 0 : 1;
    }
    bool threadRan = false;
    std::thread([&] { threadRan = true; }).join();
    std::printf("thread: %s\n", threadRan ? "ran" : "FAILED");
    syscall(SYS_tgkill, getpid(), gettid(), SIGUSR1);
    std::printf("signal to itself: %s\n", s_signalled ? "arrived" : "FAILED");
    std::fflush(stdout);
    return failures == 0 && threadRan && s_signalled ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 2 && std::strcmp(argv[1], kServeArgument) == 0)
        return Serve(kServerSocket);
    if (argc == 2 && std::strcmp(argv[1], "--check-sandbox") == 0)
        return CheckSandbox();
    return 2;
}
