// The allocation and write seams of the library.
#include <stdlib.h>

#include "fpcore.h"

namespace {

long g_alloc_fail_at = 0, g_alloc_calls = 0;
long g_write_fail_at = 0, g_write_calls = 0;

bool allocation_fails() {
    ++g_alloc_calls;
    return g_alloc_fail_at > 0 && g_alloc_calls == g_alloc_fail_at;
}

}  // namespace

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

bool fp_write_fails() {
    ++g_write_calls;
    return g_write_fail_at > 0 && g_write_calls == g_write_fail_at;
}

bool fp_write_all(FILE* f, const void* data, size_t bytes) {
    if (fp_write_fails()) return false;
    return bytes == 0 || fwrite(data, 1, bytes, f) == bytes;
}
