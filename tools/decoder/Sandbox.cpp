// Limits, privileges and the system-call filter of a decoding process.
#include "tools/decoder/Sandbox.h"

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <vector>

#include <linux/audit.h>
#include <linux/capability.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sched.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

#if defined(__x86_64__)
constexpr std::uint32_t kArchitecture = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
constexpr std::uint32_t kArchitecture = AUDIT_ARCH_AARCH64;
#else
#error "the system-call filter knows x86-64 and AArch64"
#endif

// Never above what the process was given.
bool SetLimit(int resource, rlim_t soft, rlim_t hard)
{
    rlimit limit{};
    if (getrlimit(resource, &limit) != 0)
        return false;
    if (limit.rlim_max != RLIM_INFINITY) {
        soft = std::min(soft, limit.rlim_max);
        hard = std::min(hard, limit.rlim_max);
    }
    limit = {soft, hard};
    return setrlimit(resource, &limit) == 0;
}

// The calls that fail with EPERM. Threads are made with clone (checked apart); clone3 fails with
// ENOSYS, so that the C library falls back to clone.
const std::vector<long>& ForbiddenCalls()
{
    static const std::vector<long> calls = {
#ifdef __NR_open
        __NR_open,
#endif
#ifdef __NR_creat
        __NR_creat,
#endif
        __NR_openat,
#ifdef __NR_openat2
        __NR_openat2,
#endif
        __NR_open_by_handle_at,
        __NR_name_to_handle_at,
        __NR_socket,
        __NR_socketpair,
        __NR_connect,
        __NR_bind,
        __NR_listen,
        __NR_accept,
        __NR_accept4,
        __NR_execve,
        __NR_execveat,
#ifdef __NR_fork
        __NR_fork,
#endif
#ifdef __NR_vfork
        __NR_vfork,
#endif
        __NR_ptrace,
        __NR_process_vm_readv,
        __NR_process_vm_writev,
        __NR_kill,
#ifdef __NR_pidfd_open
        __NR_pidfd_open,
#endif
#ifdef __NR_pidfd_getfd
        __NR_pidfd_getfd,
#endif
#ifdef __NR_io_uring_setup
        __NR_io_uring_setup,
        __NR_io_uring_enter,
        __NR_io_uring_register,
#endif
        __NR_bpf,
        __NR_perf_event_open,
        __NR_userfaultfd,
        __NR_memfd_create,
        __NR_mknodat,
        __NR_unlinkat,
        __NR_renameat,
        __NR_mkdirat,
        __NR_linkat,
        __NR_symlinkat,
#ifdef __NR_renameat2
        __NR_renameat2,
#endif
#ifdef __NR_mknod
        __NR_mknod,
        __NR_unlink,
        __NR_rename,
        __NR_mkdir,
        __NR_rmdir,
        __NR_link,
        __NR_symlink,
        __NR_chmod,
        __NR_chown,
        __NR_lchown,
#endif
        __NR_truncate,
        __NR_fchmodat,
        __NR_fchownat,
        __NR_mount,
        __NR_umount2,
        __NR_pivot_root,
        __NR_chroot,
        __NR_setns,
        __NR_unshare,
        __NR_setsid,
        __NR_setpgid,
        __NR_keyctl,
        __NR_add_key,
        __NR_request_key,
        __NR_quotactl,
        __NR_swapon,
        __NR_swapoff,
        __NR_reboot,
        __NR_init_module,
        __NR_finit_module,
        __NR_delete_module,
        __NR_kexec_load,
#ifdef __NR_fsopen
        __NR_fsopen,
        __NR_fsmount,
        __NR_open_tree,
        __NR_move_mount,
#endif
    };
    return calls;
}

sock_filter Statement(std::uint16_t code, std::uint32_t k)
{
    return sock_filter{code, 0, 0, k};
}

sock_filter Jump(std::uint16_t code, std::uint32_t k, std::uint8_t ifTrue, std::uint8_t ifFalse)
{
    return sock_filter{code, ifTrue, ifFalse, k};
}

} // namespace

bool LimitDecodingProcess(unsigned cpuSeconds, std::uint64_t addressSpace, std::uint64_t fileSize)
{
    return SetLimit(RLIMIT_CORE, 0, 0) && SetLimit(RLIMIT_CPU, cpuSeconds, cpuSeconds + 1) &&
           SetLimit(RLIMIT_AS, addressSpace, addressSpace) && SetLimit(RLIMIT_FSIZE, fileSize, fileSize) &&
           SetLimit(RLIMIT_NOFILE, 16, 16) && SetLimit(RLIMIT_MEMLOCK, 0, 0);
}

bool LowerAddressSpaceLimit(std::uint64_t bytes)
{
    rlimit limit{};
    if (getrlimit(RLIMIT_AS, &limit) != 0)
        return false;
    if (limit.rlim_cur != RLIM_INFINITY && bytes >= limit.rlim_cur)
        return true;
    return SetLimit(RLIMIT_AS, bytes, bytes);
}

bool DropPrivileges()
{
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2] = {};
    return syscall(SYS_capset, &header, data) == 0 && prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
           prctl(PR_SET_DUMPABLE, 0, 0, 0, 0) == 0;
}

bool ForbidFilesAndSockets()
{
    constexpr std::uint32_t kAllow = SECCOMP_RET_ALLOW;
    constexpr std::uint32_t kRefuse = SECCOMP_RET_ERRNO | (EPERM & SECCOMP_RET_DATA);
    [[maybe_unused]] constexpr std::uint32_t kMissing = SECCOMP_RET_ERRNO | (ENOSYS & SECCOMP_RET_DATA);
    std::vector<sock_filter> program = {
        Statement(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
        Jump(BPF_JMP | BPF_JEQ | BPF_K, kArchitecture, 1, 0),
        Statement(BPF_RET | BPF_K, SECCOMP_RET_KILL_PROCESS),
        Statement(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
#if defined(__x86_64__)
        // The x32 numbers of the same calls.
        Jump(BPF_JMP | BPF_JGE | BPF_K, 0x40000000, 0, 1),
        Statement(BPF_RET | BPF_K, kRefuse),
#endif
        // A thread is allowed, a new process is not.
        Jump(BPF_JMP | BPF_JEQ | BPF_K, __NR_clone, 0, 4),
        Statement(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args[0])),
        Jump(BPF_JMP | BPF_JSET | BPF_K, CLONE_THREAD, 0, 1),
        Statement(BPF_RET | BPF_K, kAllow),
        Statement(BPF_RET | BPF_K, kRefuse),
#ifdef __NR_clone3
        Jump(BPF_JMP | BPF_JEQ | BPF_K, __NR_clone3, 0, 1),
        Statement(BPF_RET | BPF_K, kMissing),
#endif
        // The signal that ends the process with its server stays.
        Jump(BPF_JMP | BPF_JEQ | BPF_K, __NR_prctl, 0, 4),
        Statement(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args[0])),
        Jump(BPF_JMP | BPF_JEQ | BPF_K, PR_SET_PDEATHSIG, 0, 1),
        Statement(BPF_RET | BPF_K, kRefuse),
        Statement(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
    };
    for (long call : ForbiddenCalls()) {
        program.push_back(Jump(BPF_JMP | BPF_JEQ | BPF_K, static_cast<std::uint32_t>(call), 0, 1));
        program.push_back(Statement(BPF_RET | BPF_K, kRefuse));
    }
    program.push_back(Statement(BPF_RET | BPF_K, kAllow));
    const sock_fprog filter{static_cast<unsigned short>(program.size()), program.data()};
    return prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &filter, 0, 0) == 0;
}
