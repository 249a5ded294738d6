// Parallel-for over an integer range with step 1, and a graph of tasks that wait for one
// another. The caller waits until every iteration or task has ended. Iterations must write only
// their own row or column.
#pragma once
#include <functional>

// Calls body(first, last) for consecutive sub-ranges that together cover [begin, end).
void ParallelForRanges(int begin, int end, const std::function<void(int, int)>& body);

// Calls f(i) for every i in [begin, end), in parallel.
template <class F> void ParallelFor(int begin, int end, F&& f)
{
    if (begin >= end)
        return;
    ParallelForRanges(begin, end, [&f](int a, int b) {
        for (int i = a; i < b; ++i)
            f(i);
    });
}

// Calls body(first, last) for consecutive sub-ranges that together cover [begin, end), cut once
// into one sub-range per thread before the work starts: for iterations of about the same cost,
// where handing out the work as it goes costs more than it saves.
void ParallelForEvenRanges(int begin, int end, const std::function<void(int, int)>& body);

// Runs task(i) once for every i in [0, count), side by side, where a task starts only once every
// task it waits for has ended: task i is waited for by the tasks
// successors[successorStart[i]] to successors[successorStart[i + 1] - 1], and waits for waits[i]
// tasks itself. Every task must be reachable from one that waits for none. The caller waits until
// every task has ended; an exception thrown by a task reaches the caller, and tasks not started by
// then are not. On one thread, of the tasks ready to start, the one with the highest index runs
// first.
void ParallelTaskGraph(int count, const int* waits, const int* successorStart, const int* successors,
                       const std::function<void(int)>& task);

// Limits the threads used by ParallelFor while the object lives (1 = sequential).
class CThreadLimit
{
public:
    explicit CThreadLimit(int threads);
    ~CThreadLimit();
    CThreadLimit(const CThreadLimit&) = delete;
    CThreadLimit& operator=(const CThreadLimit&) = delete;

private:
    void* m_pControl;
};
