// Signalling a decoding process by the pid the loader gave (CurrentDecodingProcess): the server
// may have reaped it since, and the pid may then name an unrelated process. The signal goes
// through a process descriptor, which holds the process it was opened for, and only when that
// process is still the server's child and has not ended.
#pragma once
#include <cstdio>
#include <string>

#include <poll.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <unistd.h>

// The state letter of pid and its parent as /proc says now; false when there is no such process.
inline bool ReadProcessStat(pid_t pid, char& state, pid_t& parent)
{
    std::FILE* stat = std::fopen(("/proc/" + std::to_string(pid) + "/stat").c_str(), "r");
    if (!stat)
        return false;
    // "pid (name) state ppid ...": the name may hold anything, so the fields after its last ')'.
    char text[1024] = {};
    const size_t got = std::fread(text, 1, sizeof text - 1, stat);
    std::fclose(stat);
    const std::string line(text, got);
    const size_t end = line.rfind(')');
    int parentPid = 0;
    if (end == std::string::npos || std::sscanf(line.c_str() + end + 1, " %c %d", &state, &parentPid) != 2)
        return false;
    parent = parentPid;
    return true;
}

// Sends signal to pid when it is a live child of server; true when it was sent.
inline bool SignalDecodingProcess(pid_t pid, pid_t server, int signal)
{
    if (pid <= 0 || server <= 0)
        return false;
    const int handle = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    if (handle < 0)
        return false;
    // While the process the descriptor holds has not ended, the pid is still its own, so the
    // parent read now is its parent.
    char state = 0;
    pid_t parent = 0;
    const bool child = ReadProcessStat(pid, state, parent) && parent == server;
    pollfd ended{handle, POLLIN, 0};
    const bool running = poll(&ended, 1, 0) == 0;
    const bool sent = child && running && syscall(SYS_pidfd_send_signal, handle, signal, nullptr, 0) == 0;
    close(handle);
    return sent;
}
