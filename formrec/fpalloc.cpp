// The allocation and write seams of the library.
#include <stdlib.h>

#include <atomic>

#include "fpcore.h"

namespace {

// Recognitions on several threads allocate at once: the counters are atomic.
std::atomic<long> g_alloc_fail_at{0}, g_alloc_calls{0};
std::atomic<long> g_write_fail_at{0}, g_write_calls{0};

// fetch_add returns the old count, so adding 1 gives each call its own number and a single call
// matches: with 3 set, the third fails and the fourth succeeds again.
bool allocation_fails() {
    const long n = g_alloc_calls.fetch_add(1, std::memory_order_relaxed) + 1;
    const long at = g_alloc_fail_at.load(std::memory_order_relaxed);
    return at > 0 && n == at;
}

}  // namespace

// A zero-byte request takes one byte, so null can only mean failure.
void* fp_malloc(size_t bytes) { return allocation_fails() ? nullptr : malloc(bytes ? bytes : 1); }

void* fp_calloc(size_t count, size_t size) {
    if (allocation_fails()) return nullptr;
    return count && size ? calloc(count, size) : calloc(1, 1);
}

void fp_fail_allocation_at(long n) {
    g_alloc_fail_at = n;
    g_alloc_calls = 0;
}

long fp_allocation_calls() { return g_alloc_calls; }

void fp_fail_write_at(long n) {
    g_write_fail_at = n;
    g_write_calls = 0;
}

long fp_write_calls() { return g_write_calls; }

// Asking advances the count, so call it once for each write.
bool fp_write_fails() {
    const long n = g_write_calls.fetch_add(1, std::memory_order_relaxed) + 1;
    const long at = g_write_fail_at.load(std::memory_order_relaxed);
    return at > 0 && n == at;
}

bool fp_write_all(FILE* f, const void* data, size_t bytes) {
    // Checked first, so an injected failure leaves the file untouched; empty writes are counted
    // too.
    if (fp_write_fails()) return false;
    return bytes == 0 || fwrite(data, 1, bytes, f) == bytes;
}
