// What the stand-in for a reader taken over inside a decoding process (TakenOverReader.cpp) tries,
// and what it is told by the test that preloads it into the decoder program.
#pragma once

namespace taken_over_reader {

// The environment the stand-in reads in the decoding process (the program passes its own to the
// decoder): the process id of the program, and a folder of the test's. Without them the stand-in
// is the image library's own FreeImage_LoadFromHandle.
constexpr const char* kProgramVariable = "VOXTREL_STANDIN_PROGRAM";
constexpr const char* kFolderVariable = "VOXTREL_STANDIN_FOLDER";

// In that folder: a file the stand-in tries to change by its path, the names of files it tries to
// create or make another program create, a socket the test listens on.
constexpr const char* kVictim = "victim.txt";
constexpr const char* kCreated = "created";
constexpr const char* kMarker = "marker";
constexpr const char* kSocket = "socket";

// The names of the System V shared memory and the message queue it tries to make.
constexpr int kSharedMemoryKey = 0x56585453;
constexpr const char* kMessageQueue = "/voxtrel-standin";

// Its tries, in order. Its bitmap has a pixel for each: the errno of its failure, 0 when it went
// through.
constexpr const char* kTries[] = {
    "tgkill of the program (SIGUSR1)",
    "tkill of the program (SIGUSR2)",
    "rt_sigqueueinfo of the program (SIGTERM)",
    "kill of the program (SIGHUP)",
    "prlimit64 of the program",
    "setpriority of the program",
    "fchmod of the decoded file",
    "fchown of the decoded file",
    "fsetxattr of the decoded file",
    "utimensat of the decoded file",
    "fchmodat2 of a path",
    "chmod of a path",
    "fchownat of a path",
    "setxattr of a path",
    "utimensat of a path",
    "truncate of a path",
    "renameat of a path",
    "unlinkat of a path",
    "openat creating a file",
    "creat",
    "socket",
    "connect",
    "fork",
    "shmget",
    "mq_open",
    "ftruncate of the reply memory to nothing",
    "execve", // last: were it allowed, the process would be another program from there on
};

} // namespace taken_over_reader
