// The decoder program: outside image files are decoded here, in a process of their own, so that
// whatever a file does to the image library's readers, the program only learns that the file could
// not be read.
//
// The program starts it once as a server ("--serve", its socket on descriptor 3). The server has
// the image library loaded and touches no file: for each job it starts one decoding process (a
// copy of itself, at the cost of a fork rather than of loading the libraries again), which limits
// itself, gives up its privileges, installs its system-call filter, decodes the file it was handed
// into the shared memory it was handed, and exits. The server kills it at the job's time limit and
// tells the program how it ended. The server ends when the program closes the socket or dies.
#include <FreeImage.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <cstdio>
#include <functional>
#include <limits>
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

// The limits and the privileges must be had; the system-call filter where the kernel has it (a
// kernel built without it still runs the decoder in a process of its own, under its limits).
// *filtered tells whether the filter is in place.
bool EnterSandbox(unsigned cpuSeconds, std::uint64_t addressSpace, std::uint64_t fileSize, bool* filtered = nullptr)
{
    if (!LimitDecodingProcess(cpuSeconds, addressSpace, fileSize) || !DropPrivileges())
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

[[noreturn]] void Decode(const DecodeJob& job, int file, int reply, int done, pid_t server)
{
    // Only the file, the reply, the pipe and the standard descriptors (all /dev/null) stay open.
    const int fileCopy = fcntl(file, F_DUPFD, 10);
    const int replyCopy = fcntl(reply, F_DUPFD, 10);
    const int doneCopy = fcntl(done, F_DUPFD, 10);
    if (fileCopy < 0 || replyCopy < 0 || doneCopy < 0 || dup2(fileCopy, kFileDescriptor) < 0 ||
        dup2(replyCopy, kReplyDescriptor) < 0 || dup2(doneCopy, kDoneDescriptor) < 0)
        _exit(kExitNoSandbox);
    syscall(SYS_close_range, kDoneDescriptor + 1, ~0u, 0);
    prctl(PR_SET_PDEATHSIG, SIGKILL, 0, 0, 0);
    if (getppid() != server)
        _exit(kExitNoSandbox);
    // A file grown past its limit gives an error instead of ending the process.
    signal(SIGXFSZ, SIG_IGN);

    const std::uint64_t ceiling =
        job.memoryCeiling ? std::min(job.memoryCeiling, job.obtainableMemory) : job.obtainableMemory;
    // The limits come before the reply memory is touched: the program's own (a file-size limit
    // of a test, say) would hold its growth.
    const std::uint64_t fileLimit = Saturated(CSlabHeap::kHeaderPage, ceiling);
    // The address space: what the process maps now, room for small blocks, then the reply memory.
    const std::uint64_t room = Saturated(AddressSpaceInUse(), kSmallBlockRoom);
    // The file's size is asked for here: the C library asks for it with a call that takes a path,
    // which the filter refuses.
    CDescriptorImageBytes bytes(kFileDescriptor);
    if (!EnterSandbox(job.cpuSeconds, Saturated(room, fileLimit), fileLimit))
        _exit(kExitNoSandbox);
    CSlabHeap& heap = CSlabHeap::Instance();
    if (!heap.Arm(kReplyDescriptor, ceiling))
        _exit(kExitNoSandbox);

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

// --- The server

bool ReceiveJob(int socket, DecodeJob& job, int& file, int& reply)
{
    file = reply = -1;
    alignas(cmsghdr) char control[CMSG_SPACE(2 * sizeof(int))];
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
        return false; // the program is gone
    for (cmsghdr* c = CMSG_FIRSTHDR(&message); c; c = CMSG_NXTHDR(&message, c)) {
        if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_RIGHTS)
            continue;
        const size_t count = (c->cmsg_len - CMSG_LEN(0)) / sizeof(int);
        int descriptors[2] = {-1, -1};
        std::memcpy(descriptors, CMSG_DATA(c), std::min<size_t>(count, 2) * sizeof(int));
        if (count == 2) {
            file = descriptors[0];
            reply = descriptors[1];
        } else {
            for (size_t i = 0; i < std::min<size_t>(count, 2); ++i)
                close(descriptors[i]);
        }
    }
    return true;
}

// Waits for the decoding process until it says its reply is complete, until it ends, until its
// time is up (then it is killed) or until the program is gone. A process that said its reply is
// complete is killed at once: it has nothing left to do, and the program reads the reply memory
// from now on. False when the program is gone.
bool WaitForDecode(int socket, pid_t child, int done, std::uint32_t wallMilliseconds, DecodeJobEnded& ended)
{
    const std::int64_t deadline = MonotonicMilliseconds() + wallMilliseconds;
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
        char byte = 0;
        if ((watch[1].revents & POLLIN) && read(done, &byte, 1) == 1 && byte == 1) {
            replied = true;
            kill(child, SIGKILL);
            break;
        }
    }
    if (replied) {
        ended.magic = kEndMagic;
        ended.end = kEndExited;
        ended.code = 0;
        if (childHandle >= 0)
            close(childHandle);
        return true; // the process is reaped once the program has the answer
    }
    if (childHandle >= 0)
        close(childHandle);
    ended.magic = kEndMagic;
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

// Decoding processes killed after their reply, still being taken down by the system: the
// server does not wait for them before it answers, but reaps each as soon as it is gone.
struct Dying
{
    pid_t pid;
    int handle; // a process descriptor, or -1 on an old kernel (then reaped at the next job)
};

void ReapGone(std::vector<Dying>& dying, bool wait)
{
    for (auto it = dying.begin(); it != dying.end();) {
        int status = 0;
        const pid_t gone = waitpid(it->pid, &status, wait ? 0 : WNOHANG);
        if (gone == it->pid || (gone < 0 && errno == ECHILD)) {
            if (it->handle >= 0)
                close(it->handle);
            it = dying.erase(it);
        } else {
            ++it;
        }
    }
}

// Waits until a job (or the socket's end) is there, reaping what goes meanwhile.
void WaitForJob(int socket, std::vector<Dying>& dying)
{
    for (;;) {
        ReapGone(dying, false);
        std::vector<pollfd> watch{{socket, POLLIN, 0}};
        for (const Dying& d : dying)
            if (d.handle >= 0)
                watch.push_back({d.handle, POLLIN, 0});
        if (poll(watch.data(), watch.size(), -1) < 0 && errno != EINTR)
            return;
        if (watch[0].revents)
            return;
    }
}

int Serve(int socket)
{
    prctl(PR_SET_PDEATHSIG, SIGKILL, 0, 0, 0);
    if (getppid() == 1)
        return 1;
    signal(SIGPIPE, SIG_IGN);
    // One arena: the decoding processes' address-space limit leaves no room for an arena a thread.
    mallopt(M_ARENA_MAX, 1);
    // Everything the library sets up once is set up here, not in every decoding process.
    QuietImageLibrary();
    FreeImage_GetFIFCount();
    const pid_t self = getpid();
    std::vector<Dying> dying;
    for (;;) {
        WaitForJob(socket, dying);
        DecodeJob job{};
        int file = -1;
        int reply = -1;
        if (!ReceiveJob(socket, job, file, reply)) {
            ReapGone(dying, true);
            return 0;
        }
        DecodeJobEnded ended{kEndMagic, job.serial, kEndNotStarted, 0};
        if (job.magic != kJobMagic || file < 0 || reply < 0 || job.cpuSeconds == 0 || job.wallMilliseconds == 0) {
            if (file >= 0)
                close(file);
            if (reply >= 0)
                close(reply);
            Send(socket, &ended, sizeof ended);
            continue;
        }
        int done[2] = {-1, -1};
        const pid_t child = pipe2(done, O_CLOEXEC) == 0 ? fork() : -1;
        if (child == 0) {
            close(socket);
            close(done[0]);
            Decode(job, file, reply, done[1], self);
        }
        close(file);
        close(reply);
        if (done[1] >= 0)
            close(done[1]);
        if (child < 0) {
            if (done[0] >= 0)
                close(done[0]);
            Send(socket, &ended, sizeof ended);
            continue;
        }
        const DecodeJobStarted started{kStartMagic, job.serial, static_cast<std::int32_t>(child), 0};
        Send(socket, &started, sizeof started);
        const bool programThere = WaitForDecode(socket, child, done[0], job.wallMilliseconds, ended);
        close(done[0]);
        ended.serial = job.serial;
        if (programThere)
            Send(socket, &ended, sizeof ended);
        dying.push_back({child, static_cast<int>(syscall(SYS_pidfd_open, child, 0))});
        ReapGone(dying, !programThere);
        if (!programThere)
            return 0;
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
    if (!EnterSandbox(10, Saturated(AddressSpaceInUse(), kSmallBlockRoom), 1 << 20, &filtered) || !filtered) {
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
