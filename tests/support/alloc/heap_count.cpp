#include "heap_count.h"

#include <errno.h>
#include <stddef.h>

#include <atomic>

#include "address_sanitizer.h"

#if !PLAT_ADDRESS_SANITIZER

// glibc's own allocator under its internal names: the definitions below replace the public
// ones for the whole process (a supported replacement) and only count.
extern "C" {
void* __libc_malloc(size_t);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
void* __libc_memalign(size_t, size_t);
void* __libc_valloc(size_t);
void* __libc_pvalloc(size_t);
void __libc_free(void*);
}

namespace {

std::atomic<long> blocks{0};

void* counted(void* p) {
    if (p) blocks.fetch_add(1, std::memory_order_relaxed);
    return p;
}

}  // namespace

extern "C" {

void* malloc(size_t size) { return counted(__libc_malloc(size)); }

void* calloc(size_t count, size_t size) { return counted(__libc_calloc(count, size)); }

void* realloc(void* p, size_t size) {
    if (!p) return counted(__libc_realloc(nullptr, size));
    void* q = __libc_realloc(p, size);
    // A size of zero frees the block and answers null; a failed growth keeps it.
    if (!q && size == 0) blocks.fetch_sub(1, std::memory_order_relaxed);
    return q;
}

void free(void* p) {
    if (!p) return;
    blocks.fetch_sub(1, std::memory_order_relaxed);
    __libc_free(p);
}

void* memalign(size_t alignment, size_t size) { return counted(__libc_memalign(alignment, size)); }

void* aligned_alloc(size_t alignment, size_t size) { return counted(__libc_memalign(alignment, size)); }

int posix_memalign(void** out, size_t alignment, size_t size) {
    if (alignment < sizeof(void*) || (alignment & (alignment - 1)) != 0) return EINVAL;
    void* p = counted(__libc_memalign(alignment, size));
    if (!p) return ENOMEM;
    *out = p;
    return 0;
}

void* valloc(size_t size) { return counted(__libc_valloc(size)); }

void* pvalloc(size_t size) { return counted(__libc_pvalloc(size)); }

}  // extern "C"

namespace heap_count {

bool available() { return true; }
long live() { return blocks.load(); }

}  // namespace heap_count

#else

namespace heap_count {

bool available() { return false; }
long live() { return 0; }

}  // namespace heap_count

#endif
