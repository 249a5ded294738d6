// Limits, privileges and the system-call filter of a decoding process.
#include "tools/decoder/Sandbox.h"

#include <algorithm>
#include <cassert>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <utility>
#include <vector>

#include <linux/audit.h>
#include <linux/capability.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sched.h>
#include <sys/mman.h>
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

constexpr std::uint32_t kAllow = SECCOMP_RET_ALLOW;
constexpr std::uint32_t kRefuse = SECCOMP_RET_ERRNO | (EPERM & SECCOMP_RET_DATA);
constexpr std::uint32_t kMissing = SECCOMP_RET_ERRNO | (ENOSYS & SECCOMP_RET_DATA);
// The flags of clone that would put a thread into namespaces of its own.
constexpr std::uint32_t kNamespaces =
    CLONE_NEWNS | CLONE_NEWCGROUP | CLONE_NEWUTS | CLONE_NEWIPC | CLONE_NEWUSER | CLONE_NEWPID | CLONE_NEWNET;
// A descriptor argument of -1 (an anonymous mapping's), as its low half.
constexpr std::uint32_t kNoDescriptor = 0xffffffffu;

// What one argument of a call must be. Only the argument's low 32 bits are looked at: the kernel
// reads descriptors, process ids and the flags below from them alone.
struct Condition
{
    enum Test
    {
        OneOf,      // one of values
        WithoutAny, // none of the bits of values[0]
        WithAll,    // every bit of values[0]
    };
    Test test;
    unsigned argument;
    std::vector<std::uint32_t> values;
};

Condition Is(unsigned argument, std::vector<std::uint32_t> values)
{
    return {Condition::OneOf, argument, std::move(values)};
}

Condition Without(unsigned argument, std::uint32_t bits)
{
    return {Condition::WithoutAny, argument, {bits}};
}

Condition With(unsigned argument, std::uint32_t bits)
{
    return {Condition::WithAll, argument, {bits}};
}

// A call that is allowed when all its conditions hold (then it gets action), refused otherwise.
struct Rule
{
    long call;
    std::vector<Condition> conditions = {};
    std::uint32_t action = kAllow;
};

// Everything a decoding process may do (self: its process id); every other call is refused, the
// x32 numbers of the same calls among them.
std::vector<Rule> DecodingCalls(std::uint32_t self)
{
    return {
        // The job and its descriptors, once.
        {__NR_recvmsg, {Is(0, {kJobSocket})}},
        // The file, read where the reader asks; its size (the descriptor's own call: the C
        // library asks with one that takes a path).
        {__NR_pread64, {Is(0, {kFileDescriptor})}},
        {__NR_fstat, {Is(0, {kFileDescriptor})}},
        {__NR_read, {Is(0, {kFileDescriptor})}},
        {__NR_lseek, {Is(0, {kFileDescriptor, kReplyDescriptor})}},
        // Memory, never executable; the only file mapped is the reply memory.
        {__NR_mmap, {Without(2, PROT_EXEC), Is(4, {kNoDescriptor, kReplyDescriptor})}},
        {__NR_mprotect, {Without(2, PROT_EXEC)}},
        {__NR_munmap},
        {__NR_mremap},
        {__NR_madvise},
        {__NR_brk},
        // The reply memory grows; the pipe says the reply is complete; a library's messages and
        // the C library's last words go to standard output and error (/dev/null).
        {__NR_ftruncate, {Is(0, {kReplyDescriptor})}},
        {__NR_write, {Is(0, {STDOUT_FILENO, STDERR_FILENO, kDoneDescriptor})}},
        {__NR_writev, {Is(0, {STDOUT_FILENO, STDERR_FILENO})}},
        {__NR_close},
        // Threads of its own (the raw library's parallel loops), in no namespace of their own.
        {__NR_clone, {With(0, CLONE_THREAD), Without(0, kNamespaces)}},
#ifdef __NR_clone3
        {__NR_clone3, {}, kMissing},
#endif
        {__NR_futex},
        {__NR_set_robust_list},
#ifdef __NR_rseq
        {__NR_rseq},
#endif
        {__NR_sched_yield},
        {__NR_sched_getaffinity, {Is(0, {0, self})}},
        {__NR_getpid},
        {__NR_gettid},
        // Time.
        {__NR_clock_gettime},
        {__NR_clock_getres},
        {__NR_gettimeofday},
        {__NR_nanosleep},
        {__NR_clock_nanosleep},
        {__NR_restart_syscall},
        // Its own signal handlers, and signals to itself only (abort() raises one).
        {__NR_rt_sigaction},
        {__NR_rt_sigprocmask},
        {__NR_rt_sigreturn},
        {__NR_sigaltstack},
        {__NR_tgkill, {Is(0, {self})}},
        // Its own limits (the kernel lets it lower them only), the system's memory figures
        // (sorting asks for them).
        {__NR_prlimit64, {Is(0, {0, self})}},
        {__NR_sysinfo},
        {__NR_exit},
        {__NR_exit_group},
    };
}

sock_filter Statement(std::uint16_t code, std::uint32_t k)
{
    return sock_filter{code, 0, 0, k};
}

sock_filter Jump(std::uint16_t code, std::uint32_t k, std::uint8_t ifTrue, std::uint8_t ifFalse)
{
    return sock_filter{code, ifTrue, ifFalse, k};
}

// The low half of an argument (both architectures are little-endian).
std::uint32_t ArgumentOffset(unsigned argument)
{
    return static_cast<std::uint32_t>(offsetof(seccomp_data, args) + argument * sizeof(std::uint64_t));
}

std::size_t ConditionLength(const Condition& condition)
{
    switch (condition.test) {
    case Condition::OneOf:
        return 1 + condition.values.size();
    case Condition::WithoutAny:
        return 2;
    case Condition::WithAll:
        return 3;
    }
    return 0;
}

// The instructions of a rule, run when the call is its call: its conditions one after another,
// its action, then the refusal that a condition that fails jumps to. The accumulator holds the
// call's number on entry and need not afterwards.
std::vector<sock_filter> RuleBlock(const Rule& rule)
{
    std::size_t length = 2;
    for (const Condition& condition : rule.conditions)
        length += ConditionLength(condition);
    // A conditional jump reaches 255 instructions ahead at most.
    assert(length <= 255);
    const std::size_t refusal = length - 1;
    std::vector<sock_filter> block;
    // Jumps are counted from the instruction after the jump.
    const auto to = [&](std::size_t target) { return static_cast<std::uint8_t>(target - block.size() - 1); };
    for (const Condition& condition : rule.conditions) {
        const std::size_t next = block.size() + ConditionLength(condition);
        block.push_back(Statement(BPF_LD | BPF_W | BPF_ABS, ArgumentOffset(condition.argument)));
        switch (condition.test) {
        case Condition::OneOf:
            for (std::size_t i = 0; i < condition.values.size(); ++i) {
                const bool last = i + 1 == condition.values.size();
                block.push_back(Jump(BPF_JMP | BPF_JEQ | BPF_K, condition.values[i], to(next), last ? to(refusal) : 0));
            }
            break;
        case Condition::WithoutAny:
            block.push_back(Jump(BPF_JMP | BPF_JSET | BPF_K, condition.values[0], to(refusal), to(next)));
            break;
        case Condition::WithAll:
            block.push_back(Statement(BPF_ALU | BPF_AND | BPF_K, condition.values[0]));
            block.push_back(Jump(BPF_JMP | BPF_JEQ | BPF_K, condition.values[0], to(next), to(refusal)));
            break;
        }
    }
    block.push_back(Statement(BPF_RET | BPF_K, rule.action));
    block.push_back(Statement(BPF_RET | BPF_K, kRefuse));
    return block;
}

// The rules of [first, last) of rules (sorted by call): a binary search over the calls' numbers
// down to a few rules, each then compared in turn; a call that is none of them is refused. The
// kernel follows the filter once per call number when it is installed, to remember the calls
// allowed whatever their arguments (it runs the filter only for the others): a path of a few
// instructions per call keeps that, and the calls it does run the filter for, cheap.
void AppendSearch(const std::vector<Rule>& rules, std::size_t first, std::size_t last,
                  std::vector<sock_filter>& program)
{
    constexpr std::size_t kCompared = 4;
    if (last - first <= kCompared) {
        for (std::size_t i = first; i < last; ++i) {
            const std::vector<sock_filter> block = RuleBlock(rules[i]);
            program.push_back(Jump(BPF_JMP | BPF_JEQ | BPF_K, static_cast<std::uint32_t>(rules[i].call), 0,
                                   static_cast<std::uint8_t>(block.size())));
            program.insert(program.end(), block.begin(), block.end());
        }
        program.push_back(Statement(BPF_RET | BPF_K, kRefuse));
        return;
    }
    const std::size_t middle = first + (last - first) / 2;
    std::vector<sock_filter> lower;
    AppendSearch(rules, first, middle, lower);
    const auto from = static_cast<std::uint32_t>(rules[middle].call);
    if (lower.size() <= 255) {
        program.push_back(Jump(BPF_JMP | BPF_JGE | BPF_K, from, static_cast<std::uint8_t>(lower.size()), 0));
    } else {
        program.push_back(Jump(BPF_JMP | BPF_JGE | BPF_K, from, 0, 1));
        program.push_back(Statement(BPF_JMP | BPF_JA, static_cast<std::uint32_t>(lower.size())));
    }
    program.insert(program.end(), lower.begin(), lower.end());
    AppendSearch(rules, middle, last, program);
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

bool AllowOnlyDecoding()
{
    std::vector<Rule> rules = DecodingCalls(static_cast<std::uint32_t>(getpid()));
    std::sort(rules.begin(), rules.end(), [](const Rule& a, const Rule& b) { return a.call < b.call; });
    std::vector<sock_filter> program = {
        Statement(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
        Jump(BPF_JMP | BPF_JEQ | BPF_K, kArchitecture, 1, 0),
        Statement(BPF_RET | BPF_K, SECCOMP_RET_KILL_PROCESS),
        Statement(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
    };
    AppendSearch(rules, 0, rules.size(), program);
    const sock_fprog filter{static_cast<unsigned short>(program.size()), program.data()};
    return prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &filter, 0, 0) == 0;
}
