#include "platform/Parallel.h"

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
