// Parallel-for over an integer range with step 1. The caller waits until every iteration
// has ended. Iterations must write only their own row or column.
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
