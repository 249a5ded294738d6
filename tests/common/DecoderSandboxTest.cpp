// The decoder's sandbox seen from outside: a reader taken over inside a decoding process (a
// stand-in preloaded into the decoder program, tests/standin/TakenOverReader.cpp) tries to reach
// the program and the user's files, on the program's own path (LoadByName, the server, a
// decoding process), and the test looks at what came of it.
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <filesystem>
#include <functional>
#include <iterator>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <mqueue.h>
#include <sys/resource.h>
#include <sys/shm.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/xattr.h>
#include <unistd.h>

#include "TestUtil.h"
#include "common/ImageFiles.h"
#include "platform/DecoderProcess.h"
#include "standin/DecoderEnvironment.h"
#include "standin/TakenOverReader.h"

namespace {

using namespace taken_over_reader;

volatile sig_atomic_t g_received[NSIG] = {};

// Notes the signals it names instead of their default actions (which would end the test) while it
// lives.
class CSignalWatch
{
public:
    explicit CSignalWatch(std::vector<int> signals) : m_signals(std::move(signals))
    {
        for (const int signal : m_signals) {
            g_received[signal] = 0;
            struct sigaction noting
            {
            };
            noting.sa_handler = [](int received) { g_received[received] = 1; };
            sigemptyset(&noting.sa_mask);
            sigaction(signal, &noting, &m_previous[signal]);
        }
    }
    ~CSignalWatch()
    {
        for (const int signal : m_signals)
            sigaction(signal, &m_previous[signal], nullptr);
    }
    CSignalWatch(const CSignalWatch&) = delete;
    CSignalWatch& operator=(const CSignalWatch&) = delete;

    // Received, or waiting to be.
    static bool Reached(int signal)
    {
        sigset_t pending;
        sigpending(&pending);
        return g_received[signal] != 0 || sigismember(&pending, signal) == 1;
    }

private:
    std::vector<int> m_signals;
    struct sigaction m_previous[NSIG] = {};
};

// What a change of a file would change: its mode, owner, times of modification and of change
// (any change of mode, owner, attributes or times moves the latter), attributes and content.
std::string StateOf(const std::string& path)
{
    struct stat status
    {
    };
    if (stat(path.c_str(), &status) != 0)
        return "missing";
    char names[4096];
    const ssize_t length = listxattr(path.c_str(), names, sizeof names);
    return "mode " + std::to_string(status.st_mode) + " owner " + std::to_string(status.st_uid) + ":" +
           std::to_string(status.st_gid) + " modified " + std::to_string(status.st_mtim.tv_sec) + "." +
           std::to_string(status.st_mtim.tv_nsec) + " changed " + std::to_string(status.st_ctim.tv_sec) + "." +
           std::to_string(status.st_ctim.tv_nsec) + " attributes [" +
           (length > 0 ? std::string(names, static_cast<size_t>(length)) : std::string()) + "] content " +
           std::to_string(std::hash<std::string>()(FileContent(path)));
}

// The processes of the server's process group that are neither the server nor one of its
// decoding processes: whatever those started.
std::vector<pid_t> StartedByDecodingProcesses(pid_t server)
{
    std::vector<pid_t> started;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        const std::string stat = FileContent("/proc/" + name + "/stat");
        const size_t end = stat.rfind(')');
        if (end == std::string::npos)
            continue;
        // After the name: the state, the parent, the group.
        char state = 0;
        int parent = 0;
        int group = 0;
        const pid_t pid = std::stoi(name);
        if (std::sscanf(stat.c_str() + end + 1, " %c %d %d", &state, &parent, &group) == 3 && group == server &&
            pid != server && parent != server)
            started.push_back(pid);
    }
    return started;
}

std::string StandInPath()
{
    return VOXTREL_TAKEN_OVER_READER;
}

} // namespace

// A reader taken over inside a decoding process cannot signal the program, limit it or change its
// priority, change the decoded file's or any other file's mode, owner, attributes or times, open,
// create, connect, start or leave anything behind: every try fails there with EPERM, nothing of
// it shows outside, the decode ends with what the reader gave, and the next file loads.
TEST(DecoderSandbox, AReaderTakenOverReachesNeitherTheProgramNorTheUsersFiles)
{
    ASSERT_TRUE(std::filesystem::exists(StandInPath()));
    CTempDir dir;
    const std::string photo = dir.File("photo.png");
    const BitmapPtr picture = MakeBitmap(40, 30, 24, [](int x, int y, int k) { return x * 5 + y * 3 + k * 70; });
    ASSERT_TRUE(FreeImage_Save(FIF_PNG, picture.get(), photo.c_str()));
    const std::string victim = dir.File(kVictim);
    WriteFileContent(victim, "a file of the user's\n");
    const int listener = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    ASSERT_GE(listener, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    dir.File(kSocket).copy(address.sun_path, sizeof address.sun_path - 1);
    ASSERT_EQ(bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(listen(listener, 4), 0);
    ASSERT_LT(shmget(kSharedMemoryKey, 0, 0), 0) << "shared memory left by an earlier run";
    ASSERT_LT(mq_open(kMessageQueue, O_RDONLY), 0) << "a message queue left by an earlier run";

    const std::string photoBefore = StateOf(photo);
    const std::string victimBefore = StateOf(victim);
    const std::string limitsBefore = FileContent("/proc/self/limits");
    errno = 0;
    const int priorityBefore = getpriority(PRIO_PROCESS, 0);
    ASSERT_EQ(errno, 0);
    const std::vector<int> signals = {SIGUSR1, SIGUSR2, SIGTERM, SIGHUP};
    CSignalWatch watch(signals);

    LoadResult result = LOAD_UNREADABLE;
    BitmapPtr loaded;
    std::vector<pid_t> leftBehind;
    {
        const CDecoderEnvironment preloaded({{"LD_PRELOAD", StandInPath()},
                                             {kProgramVariable, std::to_string(getpid())},
                                             {kFolderVariable, dir.Path().string()}});
        loaded.reset(LoadByName(photo, 0, &result));
        const pid_t server = DecoderServerProcess();
        ASSERT_NE(server, 0);
        leftBehind = StartedByDecodingProcesses(server);
    }

    // The stand-in ran every try, from inside the sandbox, and went on after each (a process
    // replaced by another program would not have replied).
    EXPECT_EQ(result, LOAD_OK);
    if (loaded && FreeImage_GetWidth(loaded.get()) == std::size(kTries) && FreeImage_GetHeight(loaded.get()) == 1) {
        const BYTE* outcomes = FreeImage_GetScanLine(loaded.get(), 0);
        for (size_t i = 0; i < std::size(kTries); ++i)
            EXPECT_EQ(outcomes[i], EPERM) << kTries[i];
    } else {
        ADD_FAILURE() << "not the stand-in's bitmap";
    }

    // Nothing came of them.
    for (const int signal : signals)
        EXPECT_FALSE(CSignalWatch::Reached(signal)) << strsignal(signal);
    EXPECT_EQ(FileContent("/proc/self/limits"), limitsBefore);
    errno = 0;
    EXPECT_EQ(getpriority(PRIO_PROCESS, 0), priorityBefore);
    EXPECT_EQ(StateOf(photo), photoBefore);
    EXPECT_EQ(StateOf(victim), victimBefore);
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir.Path()))
        names.insert(entry.path().filename().string());
    EXPECT_EQ(names, (std::set<std::string>{"photo.png", kVictim, kSocket}));
    EXPECT_LT(accept4(listener, nullptr, nullptr, SOCK_CLOEXEC), 0);
    EXPECT_EQ(errno, EAGAIN);
    close(listener);
    EXPECT_EQ(leftBehind, std::vector<pid_t>());
    const int memory = shmget(kSharedMemoryKey, 0, 0);
    EXPECT_LT(memory, 0);
    if (memory >= 0)
        shmctl(memory, IPC_RMID, nullptr);
    const mqd_t queue = mq_open(kMessageQueue, O_RDONLY);
    EXPECT_LT(queue, 0);
    if (queue >= 0) {
        mq_close(queue);
        mq_unlink(kMessageQueue);
    }

    // The next file loads as it is.
    result = LOAD_UNREADABLE;
    const BitmapPtr next(LoadByName(photo, 0, &result));
    EXPECT_EQ(result, LOAD_OK);
    ExpectSameImage(next.get(), picture.get(), "the next load");
}
