#include "Thread.h"

#include <atomic>
#include <new>
#include <system_error>
#include <thread>

namespace {
std::atomic<int> g_startsBeforeFailure{-1};  // negative: never fail

// True when the test switch lets this start go ahead.
bool start_allowed() {
    int left = g_startsBeforeFailure.load();
    while (left > 0 && !g_startsBeforeFailure.compare_exchange_weak(left, left - 1)) {
    }
    return left != 0;
}
}  // namespace

void ThreadKitTest::FailCreateAfter(int successes) { g_startsBeforeFailure.store(successes < 0 ? -1 : successes); }

struct Thread::Runner {
    std::thread worker;
};

Thread::Thread() : runner_(nullptr) {}

Thread::~Thread() {
    if (runner_ && runner_->worker.joinable()) runner_->worker.join();
    delete runner_;
}

int Thread::create(Function fn, void* argument) {
    if (!fn) return -1;
    if (runner_) return -1;  // one thread per object
    if (!start_allowed()) return -1;
    Runner* r = new (std::nothrow) Runner;
    if (!r) return -1;
    try {
        r->worker = std::thread([fn, argument] { fn(argument); });
    } catch (const std::system_error&) {
        delete r;
        return -1;
    }
    runner_ = r;
    return 0;
}
