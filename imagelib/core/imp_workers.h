// Runs one job per worker: on the calling thread for a single worker, otherwise one
// ThreadKit thread each. Workers share nothing writable; the caller reads their results
// only after every thread object is gone, which waits for its function to return.
#pragma once

#include <memory>

#include "Thread.h"
#include "imp_internal.h"

namespace imp {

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

}  // namespace imp
