// The parallel loops, the task graph and the thread limit on oneTBB, or, when the build asks for it
// (VOXTREL_PARALLEL_STD_THREAD), on plain std::thread workers that the thread sanitizer can
// follow: oneTBB's hand-offs between its workers are invisible to it.
#include "platform/Parallel.h"

#include <queue>
#include <vector>

namespace {

// A task graph on the calling thread alone: of the tasks ready to start, the one with the highest
// index first.
void RunTaskGraphOnOneThread(int count, const int* waits, const int* successorStart, const int* successors,
                             const std::function<void(int)>& task)
{
    std::vector<int> pending(waits, waits + count);
    std::priority_queue<int> ready;
    for (int i = 0; i < count; ++i)
        if (waits[i] == 0)
            ready.push(i);
    while (!ready.empty()) {
        const int i = ready.top();
        ready.pop();
        task(i);
        for (int s = successorStart[i]; s < successorStart[i + 1]; ++s)
            if (--pending[successors[s]] == 0)
                ready.push(successors[s]);
    }
}

} // namespace

#ifndef VOXTREL_PARALLEL_STD_THREAD

#include <tbb/blocked_range.h>
#include <tbb/global_control.h>
#include <tbb/parallel_for.h>
#include <tbb/parallel_for_each.h>

#include <atomic>
#include <memory>

void ParallelForRanges(int begin, int end, const std::function<void(int, int)>& body)
{
    if (begin >= end)
        return;
    tbb::parallel_for(tbb::blocked_range<int>(begin, end),
                      [&body](const tbb::blocked_range<int>& r) { body(r.begin(), r.end()); });
}

void ParallelForEvenRanges(int begin, int end, const std::function<void(int, int)>& body)
{
    if (begin >= end)
        return;
    tbb::parallel_for(
        tbb::blocked_range<int>(begin, end), [&body](const tbb::blocked_range<int>& r) { body(r.begin(), r.end()); },
        tbb::static_partitioner());
}

void ParallelTaskGraph(int count, const int* waits, const int* successorStart, const int* successors,
                       const std::function<void(int)>& task)
{
    if (count <= 0)
        return;
    if (tbb::global_control::active_value(tbb::global_control::max_allowed_parallelism) <= 1) {
        RunTaskGraphOnOneThread(count, waits, successorStart, successors, task);
        return;
    }
    std::unique_ptr<std::atomic<int>[]> pending = std::make_unique<std::atomic<int>[]>(static_cast<size_t>(count));
    std::vector<int> roots;
    for (int i = 0; i < count; ++i) {
        pending[i].store(waits[i], std::memory_order_relaxed);
        if (waits[i] == 0)
            roots.push_back(i);
    }
    // Each task, then each successor that it was the last to wait for: one on the same thread,
    // the others handed on.
    tbb::parallel_for_each(roots.begin(), roots.end(), [&](int i, tbb::feeder<int>& feeder) {
        while (i >= 0) {
            task(i);
            int next = -1;
            for (int s = successorStart[i]; s < successorStart[i + 1]; ++s) {
                const int successor = successors[s];
                if (pending[successor].fetch_sub(1, std::memory_order_acq_rel) != 1)
                    continue;
                if (next < 0)
                    next = successor;
                else
                    feeder.add(successor);
            }
            i = next;
        }
    });
}

CThreadLimit::CThreadLimit(int threads)
    : m_pControl(new tbb::global_control(tbb::global_control::max_allowed_parallelism,
                                         static_cast<size_t>(threads < 1 ? 1 : threads)))
{
}

CThreadLimit::~CThreadLimit()
{
    delete static_cast<tbb::global_control*>(m_pControl);
}

#else

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace {

// The live limits; as with oneTBB's global control, the smallest one is in force.
std::mutex g_limitMutex;
std::multiset<int> g_limits;

int ThreadsAllowed()
{
    int threads = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    std::lock_guard<std::mutex> lock(g_limitMutex);
    if (!g_limits.empty())
        threads = std::min(threads, *g_limits.begin());
    return threads;
}

} // namespace

void ParallelForRanges(int begin, int end, const std::function<void(int, int)>& body)
{
    if (begin >= end)
        return;
    const long long count = static_cast<long long>(end) - begin;
    const int threads = static_cast<int>(std::min<long long>(ThreadsAllowed(), count));
    if (threads <= 1) {
        body(begin, end);
        return;
    }
    // A few chunks per thread, dealt out in turn before the work starts. Threads do not hand
    // chunks to each other at run time, so nothing but the start and the join orders one
    // thread's chunks against another's, and the thread sanitizer sees every conflict between
    // them, however the threads happen to be scheduled.
    const long long chunks = std::min<long long>(count, static_cast<long long>(threads) * 4);
    std::atomic<bool> failed{false};
    std::exception_ptr firstError;
    std::mutex errorMutex;
    auto work = [&](int thread) {
        for (long long c = thread; c < chunks; c += threads) {
            if (failed.load(std::memory_order_relaxed))
                return;
            const int a = static_cast<int>(begin + count * c / chunks);
            const int b = static_cast<int>(begin + count * (c + 1) / chunks);
            try {
                body(a, b);
            } catch (...) {
                std::lock_guard<std::mutex> lock(errorMutex);
                if (!firstError)
                    firstError = std::current_exception();
                failed.store(true, std::memory_order_relaxed);
                return;
            }
        }
    };
    std::vector<std::thread> workers;
    workers.reserve(static_cast<size_t>(threads - 1));
    int started = 1;
    try {
        for (; started < threads; ++started)
            workers.emplace_back(work, started);
    } catch (...) {
        // No further thread could be started: the caller does the chunks of the others.
    }
    work(0);
    for (int t = started; t < threads; ++t)
        work(t);
    for (std::thread& w : workers)
        w.join();
    if (firstError)
        std::rethrow_exception(firstError);
}

void ParallelForEvenRanges(int begin, int end, const std::function<void(int, int)>& body)
{
    // The workers deal out their chunks in turn at the start in any case.
    ParallelForRanges(begin, end, body);
}

void ParallelTaskGraph(int count, const int* waits, const int* successorStart, const int* successors,
                       const std::function<void(int)>& task)
{
    if (count <= 0)
        return;
    const int threads = std::min(ThreadsAllowed(), count);
    if (threads <= 1) {
        RunTaskGraphOnOneThread(count, waits, successorStart, successors, task);
        return;
    }
    // The tasks ready to start and the count each still waits for, all under one mutex: every
    // hand-off between threads goes through it.
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<int> pending(waits, waits + count);
    std::vector<int> ready;
    for (int i = 0; i < count; ++i)
        if (waits[i] == 0)
            ready.push_back(i);
    int left = count;
    std::exception_ptr firstError;
    auto work = [&] {
        std::unique_lock<std::mutex> lock(mutex);
        for (;;) {
            changed.wait(lock, [&] { return !ready.empty() || left == 0 || firstError; });
            if (left == 0 || firstError)
                return;
            const int i = ready.back();
            ready.pop_back();
            lock.unlock();
            try {
                task(i);
            } catch (...) {
                lock.lock();
                if (!firstError)
                    firstError = std::current_exception();
                changed.notify_all();
                return;
            }
            lock.lock();
            for (int s = successorStart[i]; s < successorStart[i + 1]; ++s)
                if (--pending[successors[s]] == 0)
                    ready.push_back(successors[s]);
            --left;
            changed.notify_all();
        }
    };
    std::vector<std::thread> workers;
    workers.reserve(static_cast<size_t>(threads - 1));
    try {
        for (int t = 1; t < threads; ++t)
            workers.emplace_back(work);
    } catch (...) {
        // No further thread could be started: the others share the tasks.
    }
    work();
    for (std::thread& w : workers)
        w.join();
    if (firstError)
        std::rethrow_exception(firstError);
}

CThreadLimit::CThreadLimit(int threads) : m_pControl(nullptr)
{
    const int limit = threads < 1 ? 1 : threads;
    std::lock_guard<std::mutex> lock(g_limitMutex);
    m_pControl = new std::multiset<int>::iterator(g_limits.insert(limit));
}

CThreadLimit::~CThreadLimit()
{
    auto* entry = static_cast<std::multiset<int>::iterator*>(m_pControl);
    std::lock_guard<std::mutex> lock(g_limitMutex);
    g_limits.erase(*entry);
    delete entry;
}

#endif
