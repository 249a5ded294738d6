// The parallel-for and the thread limit on oneTBB, or, when the build asks for it
// (VOXTREL_PARALLEL_STD_THREAD), on plain std::thread workers that the thread sanitizer can
// follow: oneTBB's hand-offs between its workers are invisible to it.
#include "platform/Parallel.h"

#ifndef VOXTREL_PARALLEL_STD_THREAD

#include <tbb/blocked_range.h>
#include <tbb/global_control.h>
#include <tbb/parallel_for.h>

void ParallelForRanges(int begin, int end, const std::function<void(int, int)>& body)
{
    if (begin >= end)
        return;
    tbb::parallel_for(tbb::blocked_range<int>(begin, end),
                      [&body](const tbb::blocked_range<int>& r) { body(r.begin(), r.end()); });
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
