/*
 * Replaces the global operator new and delete so that one chosen allocation can be made to fail.
 * The new forms ask fail_now first and then get a malloc block whose first 16 bytes are kept back
 * by take; the delete forms end in give, which steps back over them before calling free. The
 * counters are shared by all threads, while a hold exempts its own thread alone.
 */
#include "failing_new.h"

#include <execinfo.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <atomic>
#include <new>

namespace {

std::atomic<bool> armed{false};
std::atomic<long> counted{0};
std::atomic<long> fail_at{0};
std::atomic<bool> has_failed{false};
std::atomic<long> live_blocks{0};
thread_local int held = 0;

// Every block carries a header, so that a block of this operator new is told from a null
// delete and the live count stays exact; 16 bytes keep the heap's alignment.
constexpr size_t kHeader = 16;

bool fail_now() {
    if (!armed.load(std::memory_order_relaxed) || held > 0) return false;
    // Numbers start at 1 and are handed out atomically, so one allocation at most matches fail_at,
    // and a fail_at of 0 matches none and merely counts.
    const long n = counted.fetch_add(1) + 1;
    if (n != fail_at.load()) return false;
    has_failed = true;
    // FAILING_NEW_TRACE=n prints where the n-th allocation is asked for when it fails.
    if (const char* t = getenv("FAILING_NEW_TRACE"); t && atol(t) == n) {
        void* frames[32];
        backtrace_symbols_fd(frames, backtrace(frames, 32), STDERR_FILENO);
    }
    return true;
}

void* take(size_t size) {
    // Without this check, adding the header could wrap round to a tiny block.
    if (size > static_cast<size_t>(-1) - kHeader) return nullptr;
    char* raw = static_cast<char*>(malloc(size + kHeader));
    if (!raw) return nullptr;
    ++live_blocks;
    return raw + kHeader;
}

void give(void* p) {
    if (!p) return;
    --live_blocks;
    free(static_cast<char*>(p) - kHeader);
}

void* take_or_throw(size_t size) {
    if (fail_now()) throw std::bad_alloc();
    void* p = take(size);
    if (!p) throw std::bad_alloc();
    return p;
}

void* take_or_null(size_t size) noexcept {
    if (fail_now()) return nullptr;
    return take(size);
}

}  // namespace

namespace failing_new {

void arm(long n) {
    counted = 0;
    fail_at = n > 0 ? n : 0;
    has_failed = false;
    // Set last, so that counting starts from the fresh values.
    armed = true;
}

long disarm() {
    armed = false;
    fail_at = 0;
    return counted.load();
}

bool failed() { return has_failed.load(); }

// A counter rather than a flag, so holds can nest.
hold::hold() { ++held; }
hold::~hold() { --held; }

long live() { return live_blocks.load(); }

}  // namespace failing_new

void* operator new(size_t size) { return take_or_throw(size); }
void* operator new[](size_t size) { return take_or_throw(size); }
void* operator new(size_t size, const std::nothrow_t&) noexcept { return take_or_null(size); }
void* operator new[](size_t size, const std::nothrow_t&) noexcept { return take_or_null(size); }
void operator delete(void* p) noexcept { give(p); }
void operator delete[](void* p) noexcept { give(p); }
void operator delete(void* p, size_t) noexcept { give(p); }
void operator delete[](void* p, size_t) noexcept { give(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { give(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { give(p); }
