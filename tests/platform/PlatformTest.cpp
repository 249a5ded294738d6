// Core services: message boxes through the seam, process start without a shell, profile
// integers, parallel-for, control objects without a window.
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QSettings>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <new>
#include <random>
#include <thread>
#include <vector>

#include "DialogTestUtil.h"
#include "TestUtil.h"
#include "common/Paths.h"
#include "platform/FileDialogs.h"
#include "platform/FileIdentity.h"
#include "platform/Parallel.h"
#include "platform/Platform.h"
#include "platform/TestSeam.h"
#include "platform/Wnd.h"

TEST(MessageBox, ScriptAnswersAndRecords)
{
    CModalScript script;
    script.messageBoxAnswers = {IDCANCEL};
    ScopedModalScript use(script);
    EXPECT_EQ(AfxMessageBox("Continue?", MB_OKCANCEL), IDCANCEL);
    EXPECT_EQ(AfxMessageBox("Plain"), IDOK); // no scripted answer left: OK
    ASSERT_EQ(script.messages.size(), 2u);
    EXPECT_EQ(script.messages[0].text, "Continue?");
    EXPECT_EQ(script.messages[0].type, MB_OKCANCEL);
    EXPECT_EQ(script.messages[1].answer, IDOK);
    MessageBeep();
    EXPECT_EQ(script.beeps, 1);
}

TEST(MessageBox, ScriptsNest)
{
    CModalScript outer, inner;
    ScopedModalScript a(outer);
    {
        ScopedModalScript b(inner);
        AfxMessageBox("inner");
    }
    AfxMessageBox("outer");
    EXPECT_EQ(inner.messages.size(), 1u);
    EXPECT_EQ(outer.messages.size(), 1u);
    EXPECT_EQ(outer.messages[0].text, "outer");
}

// The argument list reaches the program as it stands: blanks, quotes and shell characters
// included, nothing is interpreted.
// The wait cursor of a long command must not cover what asks the user something: every modal
// interaction lifts it while it waits and puts it back afterwards.
TEST(WaitCursor, IsLiftedForEveryModalInteraction)
{
    auto waitShown = [] {
        return QApplication::overrideCursor() && QApplication::overrideCursor()->shape() == Qt::WaitCursor;
    };
    CModalScript script;
    script.fileDialogAnswers = {std::string("/tmp/out.tif")};
    ScopedModalScript use(script);
    CWaitCursor wait;
    ASSERT_TRUE(waitShown());

    AfxMessageBox("Continue?", MB_OKCANCEL);
    EXPECT_TRUE(waitShown());
    RunFileDialog(nullptr, true, "Save image", std::string("TIFF\0*.tif\0\0", 12), "", 0);
    EXPECT_TRUE(waitShown());
    RunFolderBrowser(nullptr, "/tmp");
    EXPECT_TRUE(waitShown());
    CProbeDialog dlg(145);
    bool shown = false;
    dlg.onShown = [&](CProbeDialog& d) {
        shown = true;
        EXPECT_EQ(QApplication::overrideCursor(), nullptr);
        d.EndDialog(IDCANCEL);
    };
    {
        CWaitCursor nested; // a stack of cursors comes back whole
        EXPECT_EQ(dlg.DoModal(), IDCANCEL);
    }
    EXPECT_TRUE(shown);
    EXPECT_TRUE(waitShown());
    EXPECT_EQ(script.messages.size(), 1u);
    EXPECT_EQ(script.fileDialogs.size(), 1u);
    EXPECT_EQ(script.folderRequests.size(), 1u);
    EXPECT_EQ(script.modalsUnderWaitCursor, 0);
}

TEST(Process, StartsDetachedWithoutAShell)
{
    CTempDir dir;
    const std::string name = dir.File("a b; echo 'x' $(true) & \"q\".txt");
    ASSERT_TRUE(StartDetachedProcess("/usr/bin/touch", {name}));
    for (int i = 0; i < 100 && !FileExists(name); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_TRUE(FileExists(name));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()), {}), 1);
    EXPECT_FALSE(StartDetachedProcess(dir.File("no-such-program"), {}));

    CModalScript script;
    ScopedModalScript use(script);
    EXPECT_TRUE(StartDetachedProcess("/bin/viewer", {"2,a,b,"}));
    ASSERT_EQ(script.processStarts.size(), 1u);
    EXPECT_EQ(script.processStarts[0].program, "/bin/viewer");
    EXPECT_EQ(script.processStarts[0].arguments, std::vector<std::string>{"2,a,b,"});
}

// A window that counts its paints and notes every key and user event it is given.
class CountingWindow : public QWidget
{
public:
    explicit CountingWindow(QWidget* parent = nullptr) : QWidget(parent) {}
    int paints = 0;
    std::vector<int> others;

protected:
    bool event(QEvent* e) override
    {
        if (e->type() == QEvent::Paint)
            ++paints;
        else if (e->type() == QEvent::KeyPress || e->type() == QEvent::User)
            others.push_back(e->type());
        return QWidget::event(e);
    }
};

// Between two layers of a long command the windows are painted and nothing else happens: key
// presses, timers and posted events wait, and are delivered once the loop runs again.
TEST(PaintWindows, PaintsAndLeavesEverythingElseQueued)
{
    CountingWindow window;
    window.resize(60, 40);
    // A child that paints its whole area itself, as the thumbnail panes do.
    auto* opaque = new CountingWindow(&window);
    opaque->setAttribute(Qt::WA_OpaquePaintEvent);
    opaque->setGeometry(5, 5, 20, 20);
    window.show();
    for (int i = 0; i < 100 && !(window.windowHandle() && window.windowHandle()->isExposed()); ++i)
        QCoreApplication::processEvents();
    ASSERT_TRUE(window.windowHandle()->isExposed());
    QCoreApplication::processEvents();

    bool timerRan = false;
    QTimer::singleShot(0, [&] { timerRan = true; });
    QCoreApplication::postEvent(&window, new QKeyEvent(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, "a"));
    QCoreApplication::postEvent(&window, new QEvent(QEvent::User));
    const int before = window.paints;
    window.update();
    PaintWindows();
    EXPECT_GT(window.paints, before);
    EXPECT_TRUE(window.others.empty());
    EXPECT_FALSE(timerRan);

    // A window nobody asked to repaint is drawn again too, all of it: what covered it is gone.
    const int painted = window.paints, childPainted = opaque->paints;
    PaintWindows();
    EXPECT_GT(window.paints, painted);
    EXPECT_GT(opaque->paints, childPainted);

    QCoreApplication::processEvents();
    EXPECT_EQ(window.others, (std::vector<int>{QEvent::KeyPress, QEvent::User}));
    EXPECT_TRUE(timerRan);
}

TEST(FileIdentity, FollowsTheFileNotTheName)
{
    CTempDir dir;
    const std::string a = dir.File("a"), b = dir.File("b");
    EXPECT_FALSE(GetFileIdentity(a));
    EXPECT_FALSE(GetFileIdentity(""));
    std::ofstream(a) << "x";
    const auto first = GetFileIdentity(a);
    ASSERT_TRUE(first);
    std::filesystem::create_hard_link(a, b);
    EXPECT_EQ(GetFileIdentity(b), first);
    // A file put in place of it under the same name is another file (b keeps the first one
    // alive, so its inode cannot come back); so is a symbolic link to it.
    std::filesystem::remove(a);
    std::ofstream(a) << "z";
    EXPECT_NE(GetFileIdentity(a), first);
    std::filesystem::remove(b);
    std::filesystem::create_symlink(a, b);
    ASSERT_TRUE(GetFileIdentity(b));
    EXPECT_NE(GetFileIdentity(b), GetFileIdentity(a));
}

TEST(Profile, IntegerRoundTripUnderTheCompanyKey)
{
    CTempDir dir;
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, QString::fromStdString(dir.Path().string()));
    SetProfileApplicationName("VoxtrelTest");
    SetRegistryKey("Kestaron");
    EXPECT_EQ(GetProfileInt("", "Language", 0), 0);
    EXPECT_TRUE(WriteProfileInt("", "Language", 1));
    EXPECT_EQ(GetProfileInt("", "Language", 0), 1);
    EXPECT_TRUE(FileExists(dir.File("Kestaron/VoxtrelTest.conf")));
    SetRegistryKey("");
    SetProfileApplicationName("");
}

TEST(Parallel, EveryIterationOnceAndCallerWaits)
{
    for (int threads : {1, 8}) {
        CThreadLimit limit(threads);
        std::vector<std::atomic<int>> hits(10007);
        ParallelFor(0, 10007, [&](int i) { hits[i].fetch_add(1); });
        for (auto& h : hits)
            ASSERT_EQ(h.load(), 1);
    }
    for (int threads : {1, 8}) {
        CThreadLimit limit(threads);
        std::vector<std::atomic<int>> hits(1001);
        ParallelForEvenRanges(0, 1001, [&](int a, int b) {
            for (int i = a; i < b; ++i)
                hits[i].fetch_add(1);
        });
        for (auto& h : hits)
            ASSERT_EQ(h.load(), 1);
    }
    int calls = 0;
    ParallelFor(5, 5, [&](int) { ++calls; });
    ParallelFor(5, 2, [&](int) { ++calls; });
    ParallelForEvenRanges(5, 5, [&](int, int) { ++calls; });
    ParallelTaskGraph(0, nullptr, nullptr, nullptr, [&](int) { ++calls; });
    EXPECT_EQ(calls, 0);
}

// A task graph given as the lists of the tasks each task waits for.
struct TaskGraph
{
    std::vector<int> waits, successorStart, successors;

    explicit TaskGraph(const std::vector<std::vector<int>>& waitsFor)
    {
        const int count = static_cast<int>(waitsFor.size());
        std::vector<std::vector<int>> after(count);
        for (int i = 0; i < count; ++i) {
            waits.push_back(static_cast<int>(waitsFor[i].size()));
            for (int before : waitsFor[i])
                after[before].push_back(i);
        }
        for (const auto& list : after) {
            successorStart.push_back(static_cast<int>(successors.size()));
            successors.insert(successors.end(), list.begin(), list.end());
        }
        successorStart.push_back(static_cast<int>(successors.size()));
    }

    void Run(const std::function<void(int)>& task) const
    {
        ParallelTaskGraph(static_cast<int>(waits.size()), waits.data(), successorStart.data(), successors.data(), task);
    }
};

TEST(Parallel, TaskGraphRunsEveryTaskOnceAfterThoseItWaitsFor)
{
    std::mt19937 rng(5);
    std::vector<std::vector<int>> waitsFor(2000);
    for (int i = 1; i < 2000; ++i)
        for (int k = static_cast<int>(rng() % 4); k > 0; --k)
            waitsFor[i].push_back(static_cast<int>(rng() % i));
    // The same task named twice is waited for twice.
    waitsFor[1999].push_back(waitsFor[1999].empty() ? 0 : waitsFor[1999][0]);
    const TaskGraph graph(waitsFor);
    for (int threads : {1, 8}) {
        SCOPED_TRACE(threads);
        CThreadLimit limit(threads);
        std::atomic<int> clock{0};
        std::vector<std::atomic<int>> ran(2000);
        std::vector<int> at(2000, -1);
        graph.Run([&](int i) {
            ran[i].fetch_add(1);
            at[i] = clock.fetch_add(1);
        });
        for (int i = 0; i < 2000; ++i) {
            ASSERT_EQ(ran[i].load(), 1) << i;
            for (int before : waitsFor[i])
                ASSERT_LT(at[before], at[i]) << before << " -> " << i;
        }
    }
    // On one thread, the ready task with the highest index first.
    const TaskGraph small({{}, {}, {0}, {1}, {2, 3}});
    CThreadLimit limit(1);
    std::vector<int> order;
    small.Run([&](int i) { order.push_back(i); });
    EXPECT_EQ(order, (std::vector<int>{1, 3, 0, 2, 4}));
}

TEST(Parallel, TaskGraphExceptionReachesTheCaller)
{
    // A chain: nothing after the task that throws runs.
    std::vector<std::vector<int>> waitsFor(100);
    for (int i = 1; i < 100; ++i)
        waitsFor[i] = {i - 1};
    const TaskGraph graph(waitsFor);
    for (int threads : {1, 8}) {
        CThreadLimit limit(threads);
        std::atomic<int> calls{0};
        EXPECT_THROW(graph.Run([&](int i) {
            calls.fetch_add(1);
            if (i == 40)
                throw std::bad_alloc();
        }),
                     std::bad_alloc);
        EXPECT_EQ(calls.load(), 41);
    }
}

// An exception thrown by one iteration reaches the caller once every thread has stopped.
TEST(Parallel, ExceptionReachesTheCaller)
{
    for (int threads : {1, 8}) {
        CThreadLimit limit(threads);
        std::atomic<int> calls{0};
        EXPECT_THROW(ParallelFor(0, 1000,
                                 [&](int i) {
                                     calls.fetch_add(1);
                                     if (i == 500)
                                         throw std::bad_alloc();
                                 }),
                     std::bad_alloc);
        EXPECT_GE(calls.load(), 1);
        EXPECT_LE(calls.load(), 1000);
    }
}

TEST(Controls, KeepStateWithoutAWindow)
{
    CStatic status;
    status.SetWindowText("Done");
    EXPECT_EQ(status.GetWindowText(), "Done");
    EXPECT_FALSE(status.HasWindow());

    CProgressCtrl progress;
    progress.SetRange32(0, 3);
    progress.SetStep(1);
    for (int i = 0; i < 3; ++i)
        progress.StepIt();
    EXPECT_EQ(progress.GetPos(), 3);
    progress.SetPos(0);
    EXPECT_EQ(progress.GetPos(), 0);
}
