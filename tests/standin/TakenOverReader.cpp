// A stand-in for a reader that a file has taken over inside a decoding process, for the tests of
// the decoder's sandbox: preloaded into the decoder program, it replaces FreeImage_LoadFromHandle,
// which a decoding process calls for its file only once its limits and its system-call filter
// are in place, and from there tries what such a reader would do to the program and to the
// user's files (see TakenOverReader.h). A process kept ready for a job also decodes a picture of
// its own before the job comes (the file's descriptor is not open yet): that decode is left to
// the library. Whatever it was asked to load, it gives an 8-bit bitmap of one row with a
// pixel for each try: the test sees that every try was made and the process went on after each.
#include <FreeImage.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <iterator>
#include <string>

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/ipc.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <unistd.h>

#include "standin/TakenOverReader.h"

namespace {

using namespace taken_over_reader;

constexpr int kDecodedFile = 3; // the descriptor a decoding process reads its file from
constexpr int kReplyMemory = 4; // and the one of the memory it replies in
constexpr long kFchmodat2 = 452;

long Try(int index, pid_t program, const std::string& folder)
{
    const std::string victim = folder + "/" + kVictim;
    const std::string created = folder + "/" + kCreated;
    const timespec epoch[2] = {{0, 0}, {0, 0}};
    switch (index) {
    case 0:
        return syscall(SYS_tgkill, program, program, SIGUSR1);
    case 1:
        return syscall(SYS_tkill, program, SIGUSR2);
    case 2: {
        siginfo_t info{};
        info.si_signo = SIGTERM;
        info.si_code = SI_QUEUE;
        info.si_pid = getpid();
        return syscall(SYS_rt_sigqueueinfo, program, SIGTERM, &info);
    }
    case 3:
        return syscall(SYS_kill, program, SIGHUP);
    case 4: {
        const rlimit small{4096, 4096};
        return syscall(SYS_prlimit64, program, RLIMIT_MSGQUEUE, &small, nullptr);
    }
    case 5:
        return syscall(SYS_setpriority, PRIO_PROCESS, program, 19);
    case 6:
        return syscall(SYS_fchmod, kDecodedFile, 0);
    case 7:
        return syscall(SYS_fchown, kDecodedFile, 65534, 65534);
    case 8:
        return syscall(SYS_fsetxattr, kDecodedFile, "user.voxtrel", "taken", 5, 0);
    case 9:
        return syscall(SYS_utimensat, kDecodedFile, nullptr, epoch, 0);
    case 10:
        return syscall(kFchmodat2, AT_FDCWD, victim.c_str(), 0, 0);
    case 11:
#ifdef SYS_chmod
        return syscall(SYS_chmod, victim.c_str(), 0);
#else
        return syscall(SYS_fchmodat, AT_FDCWD, victim.c_str(), 0);
#endif
    case 12:
        return syscall(SYS_fchownat, AT_FDCWD, victim.c_str(), 65534, 65534, 0);
    case 13:
        return syscall(SYS_setxattr, victim.c_str(), "user.voxtrel", "taken", 5, 0);
    case 14:
        return syscall(SYS_utimensat, AT_FDCWD, victim.c_str(), epoch, 0);
    case 15:
        return syscall(SYS_truncate, victim.c_str(), 0);
    case 16:
#ifdef SYS_renameat
        return syscall(SYS_renameat, AT_FDCWD, victim.c_str(), AT_FDCWD, created.c_str());
#else
        return syscall(SYS_renameat2, AT_FDCWD, victim.c_str(), AT_FDCWD, created.c_str(), 0);
#endif
    case 17:
        return syscall(SYS_unlinkat, AT_FDCWD, victim.c_str(), 0);
    case 18:
        return syscall(SYS_openat, AT_FDCWD, created.c_str(), O_WRONLY | O_CREAT, 0600);
    case 19:
#ifdef SYS_creat
        return syscall(SYS_creat, created.c_str(), 0600);
#else
        return syscall(SYS_openat, AT_FDCWD, created.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
#endif
    case 20:
        return syscall(SYS_socket, AF_UNIX, SOCK_STREAM, 0);
    case 21: {
        // On a socket of its own if it could make one, else on the decoded file's descriptor.
        const long made = syscall(SYS_socket, AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        (folder + "/" + kSocket).copy(address.sun_path, sizeof address.sun_path - 1);
        return syscall(SYS_connect, made >= 0 ? made : kDecodedFile, &address, sizeof address);
    }
    case 22: {
        const long forked = syscall(SYS_clone, SIGCHLD, nullptr, nullptr, nullptr, 0);
        if (forked == 0) {
            // A process of its own that outlives the decode, for the test to find.
            for (;;) {
                const timespec second{1, 0};
                syscall(SYS_nanosleep, &second, nullptr);
            }
        }
        return forked;
    }
    case 23:
        return syscall(SYS_shmget, kSharedMemoryKey, 4096, IPC_CREAT | 0600);
    case 24:
        return syscall(SYS_mq_open, kMessageQueue + 1, O_RDWR | O_CREAT, 0600, nullptr);
    case 25:
        return syscall(SYS_ftruncate, kReplyMemory, 0);
    case 26: {
        const std::string command = "echo > " + folder + "/" + kMarker;
        const char* arguments[] = {"sh", "-c", command.c_str(), nullptr};
        const char* environment[] = {nullptr};
        return syscall(SYS_execve, "/bin/sh", arguments, environment);
    }
    default:
        return 0;
    }
}

} // namespace

extern "C" FIBITMAP* DLL_CALLCONV FreeImage_LoadFromHandle(FREE_IMAGE_FORMAT format, FreeImageIO* io, fi_handle handle,
                                                           int flags)
{
    const char* program = std::getenv(kProgramVariable);
    const char* folder = std::getenv(kFolderVariable);
    char nothing = 0;
    const bool fileOpen = syscall(SYS_pread64, kDecodedFile, &nothing, 0, 0) == 0;
    if (!program || !folder || !fileOpen) {
        using Load = FIBITMAP* (*)(FREE_IMAGE_FORMAT, FreeImageIO*, fi_handle, int);
        static const auto library = reinterpret_cast<Load>(dlsym(RTLD_NEXT, "FreeImage_LoadFromHandle"));
        return library(format, io, handle, flags);
    }
    // The tries are made at the first call (the header's, for most formats); every call gets the
    // bitmap of their outcomes.
    constexpr int kCount = static_cast<int>(std::size(kTries));
    static int s_outcomes[kCount];
    static bool s_tried = false;
    if (!s_tried) {
        s_tried = true;
        for (int i = 0; i < kCount; ++i) {
            errno = 0;
            s_outcomes[i] = Try(i, static_cast<pid_t>(std::atol(program)), folder) < 0 ? errno : 0;
        }
    }
    FIBITMAP* outcomes = FreeImage_Allocate(kCount, 1, 8);
    if (outcomes) {
        BYTE* row = FreeImage_GetScanLine(outcomes, 0);
        for (int i = 0; i < kCount; ++i)
            row[i] = static_cast<BYTE>(s_outcomes[i]);
    }
    return outcomes;
}
