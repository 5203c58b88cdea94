#include "Thread.h"

#include <new>
#include <system_error>
#include <thread>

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
