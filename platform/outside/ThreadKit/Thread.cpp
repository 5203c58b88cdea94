#include "Thread.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define THREADKIT_PAUSE() _mm_pause()
#else
#define THREADKIT_PAUSE() std::this_thread::yield()
#endif

// The image library starts a thread per worker for every operation, some of which take a
// fraction of a millisecond: starting and joining a system thread each time costs as much
// as the work. A thread whose function has returned therefore waits, parked, for the next
// `create` instead of ending. Waits spin for a quarter of a millisecond before they block:
// the next call or the worker's end usually comes sooner, and waking a blocked thread on
// these virtual machines takes about a tenth of a millisecond, longer than the shorter
// operations' work.

namespace {
std::atomic<int> g_startsBeforeFailure{-1};  // negative: never fail

// True when the test switch lets this start go ahead.
bool start_allowed() {
    int left = g_startsBeforeFailure.load();
    while (left > 0 && !g_startsBeforeFailure.compare_exchange_weak(left, left - 1)) {
    }
    return left != 0;
}

constexpr auto kSpinOnProcessor = std::chrono::microseconds(20), kSpin = std::chrono::microseconds(250);
constexpr size_t kMostParked = 64;

enum State { kParked, kRunning, kDone, kQuit };

struct Worker {
    std::mutex lock;
    std::condition_variable changed;
    std::atomic<int> state{kParked};
    Thread::Function fn = nullptr;
    void* argument = nullptr;

    void set(State s) {
        {
            std::lock_guard<std::mutex> hold(lock);
            state.store(s, std::memory_order_release);
        }
        changed.notify_all();
    }
    // Waits until the state is one of the two given.
    int await(State a, State b) {
        // First on the processor, then giving it to any thread that is ready to run.
        const auto start = std::chrono::steady_clock::now();
        for (unsigned i = 1;; ++i) {
            const int s = state.load(std::memory_order_acquire);
            if (s == a || s == b) return s;
            if (i % 64 == 0) {
                const auto spent = std::chrono::steady_clock::now() - start;
                if (spent >= kSpin) break;
                if (spent >= kSpinOnProcessor) {
                    std::this_thread::yield();
                    continue;
                }
            }
            THREADKIT_PAUSE();
        }
        std::unique_lock<std::mutex> hold(lock);
        changed.wait(hold, [&] {
            const int s = state.load(std::memory_order_acquire);
            return s == a || s == b;
        });
        return state.load(std::memory_order_acquire);
    }
    void loop() {
        while (await(kRunning, kQuit) == kRunning) {
            fn(argument);
            set(kDone);
        }
        delete this;
    }
};

// The parked workers; never destroyed, so that threads still parked at exit find it.
struct Pool {
    std::mutex lock;
    std::vector<Worker*> parked;
};
Pool& pool() {
    static Pool* p = new Pool;
    return *p;
}

Worker* take_worker() {
    {
        Pool& p = pool();
        std::lock_guard<std::mutex> hold(p.lock);
        if (!p.parked.empty()) {
            Worker* w = p.parked.back();
            p.parked.pop_back();
            return w;
        }
    }
    Worker* w = new (std::nothrow) Worker;
    if (!w) return nullptr;
    try {
        std::thread([w] { w->loop(); }).detach();
    } catch (const std::system_error&) {
        delete w;
        return nullptr;
    }
    return w;
}

void give_back(Worker* w) {
    {
        Pool& p = pool();
        std::lock_guard<std::mutex> hold(p.lock);
        if (p.parked.size() < kMostParked) {
            w->state.store(kParked, std::memory_order_relaxed);
            p.parked.push_back(w);
            return;
        }
    }
    w->set(kQuit);  // the worker deletes itself
}
}  // namespace

void ThreadKitTest::FailCreateAfter(int successes) { g_startsBeforeFailure.store(successes < 0 ? -1 : successes); }

struct Thread::Runner {
    Worker* worker;
};

Thread::Thread() : runner_(nullptr) {}

Thread::~Thread() {
    if (!runner_) return;
    Worker* w = runner_->worker;
    w->await(kDone, kDone);
    give_back(w);
    delete runner_;
}

int Thread::create(Function fn, void* argument) {
    if (!fn) return -1;
    if (runner_) return -1;  // one thread per object
    if (!start_allowed()) return -1;
    Runner* r = new (std::nothrow) Runner;
    if (!r) return -1;
    Worker* w = take_worker();
    if (!w) {
        delete r;
        return -1;
    }
    w->fn = fn;
    w->argument = argument;
    r->worker = w;
    runner_ = r;
    w->set(kRunning);
    return 0;
}
