// Runs one job per worker (run_workers: on the calling thread for a single worker, otherwise
// one ThreadKit thread each), or hands out runs of rows to the workers (run_rows). Workers
// share nothing writable; the caller reads their results only after every thread object is
// gone, which waits for its function to return.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <memory>

#include "Thread.h"
#include "imp_internal.h"
#include "util_processors.h"

namespace imp {

// The workers of a step over `rows` rows that handles `bytes` bytes, each costing about
// `weight` work units of one thread (a unit is about 30 ps on the benchmark machines: box
// halving of grey rows 1 a source byte, drop-out 4 a source byte, the 3 x 3 Gaussian 6 and
// the median 10 a pixel, bilinear resampling 20 a result byte). Work too small to pay for
// the threads runs on the calling thread. The rows' bytes do not depend on the count.
inline int workers_for(long rows, int64_t bytes, int weight) {
    return imp_util::workers_for_work(rows, bytes > INT64_MAX / 64 ? INT64_MAX : bytes * weight);
}

// job(i) for i = 0 .. count-1. A thread that cannot be started raises 0xE0002402 once the
// threads already running have finished.
template <class Job>
void run_workers(int count, Job& job) {
    if (count <= 1) {
        job(0);
        return;
    }
    struct Arg {
        Job* job;
        int index;
    };
    std::unique_ptr<Arg[]> args(new (std::nothrow) Arg[count]);
    std::unique_ptr<Thread[]> threads(new (std::nothrow) Thread[count]);
    if (!args || !threads) IMP_RAISE(IMP_ERR_NO_MEMORY);
    auto entry = [](void* p) -> void* {
        Arg* a = static_cast<Arg*>(p);
        (*a->job)(a->index);
        return nullptr;
    };
    bool started = true;
    for (int i = 0; i < count && started; i++) {
        args[i] = Arg{&job, i};
        started = threads[i].create(entry, &args[i]) == 0;
    }
    threads.reset();  // waits for every started worker
    if (!started) IMP_RAISE(IMP_ERR_MISSING);
}

// Rows 0 .. rows-1 handed out in runs of neighbouring rows, each to whichever worker asks
// first. A worker that a busy machine starts late finds its share taken by the others
// instead of holding up the call, and neighbouring rows keep what they share in the cache.
class RowRuns {
public:
    RowRuns(long rows, long run) : rows_(rows), run_(run < 1 ? 1 : run), next_(0) {}
    // The next run [begin, end); false when every row is taken.
    bool take(long& begin, long& end) {
        const long b = next_.fetch_add(run_, std::memory_order_relaxed);
        if (b >= rows_) return false;
        begin = b;
        end = std::min(rows_, b + run_);
        return true;
    }
    void stop() { next_.store(rows_, std::memory_order_relaxed); }

private:
    const long rows_, run_;
    std::atomic<long> next_;
};

// job(w, runs) for w = 0 .. count-1, each taking runs until none is left. Worker 0 is the
// calling thread, which works instead of waiting; the others are ThreadKit threads. Every
// row is computed by exactly one worker, so the result does not depend on the split. A
// thread that cannot be started raises 0xE0002402 once the running ones have finished.
template <class Job>
void run_rows(int count, long rows, Job& job) {
    // Runs of about a sixteenth of a worker's share: enough of them to even out late starts,
    // few enough that neighbouring rows mostly fall into one; at least 8 rows, so that the
    // workers of a small image do not pass single rows to and fro.
    const long run = count <= 1 ? rows : std::max(8L, rows / (16L * count));
    RowRuns runs(rows, run);
    if (count <= 1) {
        job(0, runs);
        return;
    }
    struct Arg {
        Job* job;
        RowRuns* runs;
        int index;
    };
    std::unique_ptr<Arg[]> args(new (std::nothrow) Arg[count]);
    std::unique_ptr<Thread[]> threads(new (std::nothrow) Thread[count]);
    if (!args || !threads) IMP_RAISE(IMP_ERR_NO_MEMORY);
    auto entry = [](void* p) -> void* {
        Arg* a = static_cast<Arg*>(p);
        (*a->job)(a->index, *a->runs);
        return nullptr;
    };
    bool started = true;
    for (int i = 1; i < count && started; i++) {
        args[i] = Arg{&job, &runs, i};
        started = threads[i].create(entry, &args[i]) == 0;
    }
    if (!started) {
        runs.stop();
        threads.reset();
        IMP_RAISE(IMP_ERR_MISSING);
    }
    // Should the calling thread's share throw, the others are told to stop and waited for.
    struct StopOnUnwind {
        RowRuns& runs;
        std::unique_ptr<Thread[]>& threads;
        ~StopOnUnwind() {
            runs.stop();
            threads.reset();
        }
    } guard{runs, threads};
    job(0, runs);
}

}  // namespace imp
