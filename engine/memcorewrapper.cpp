#include "memcorewrapper.h"

#include <malloc.h>
#include <pthread.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "address_sanitizer.h"
#include "win32/module.h"

// Under AddressSanitizer freed blocks go back at once, so that a use after free is still reported.
#define KEEP_FREED_BLOCKS (!PLAT_ADDRESS_SANITIZER)

namespace {

// The binding of the memory-control library: all seven entries or none.
class MemcoreWrapper {
public:
    MemcoreWrapper();
    virtual ~MemcoreWrapper();
    MemcoreWrapper(const MemcoreWrapper&) = delete;
    MemcoreWrapper& operator=(const MemcoreWrapper&) = delete;

    bool bound() const { return module_ != nullptr; }

    memcore_mm_init_fn mm_init = nullptr;
    memcore_mm_end_fn mm_end = nullptr;
    memcore_malloc_fn malloc__ = nullptr;
    memcore_calloc_fn calloc__ = nullptr;
    memcore_realloc_fn realloc__ = nullptr;
    memcore_free_fn free__ = nullptr;
    memcore_msize_fn msize__ = nullptr;

private:
    void clear();
    HMODULE module_ = nullptr;
};

template <class Fn>
bool bind(HMODULE module, const char* name, Fn* out) {
    *out = plat::proc_cast<Fn>(GetProcAddress(module, name));
    return *out != nullptr;
}

MemcoreWrapper::MemcoreWrapper() {
    HMODULE module = LoadLibraryA(MEMCORE_LIBRARY_NAME);
    if (!module) return;  // optional: the heap serves
    bool all = bind(module, "mm_init", &mm_init);
    all = bind(module, "mm_end", &mm_end) && all;
    all = bind(module, "malloc__", &malloc__) && all;
    all = bind(module, "calloc__", &calloc__) && all;
    all = bind(module, "realloc__", &realloc__) && all;
    all = bind(module, "free__", &free__) && all;
    all = bind(module, "msize__", &msize__) && all;
    if (!all) {
        clear();
        FreeLibrary(module);
        return;
    }
    module_ = module;
}

MemcoreWrapper::~MemcoreWrapper() {
    HMODULE module = module_;
    module_ = nullptr;
    clear();
    if (module) FreeLibrary(module);
}

void MemcoreWrapper::clear() {
    mm_init = nullptr;
    mm_end = nullptr;
    malloc__ = nullptr;
    calloc__ = nullptr;
    realloc__ = nullptr;
    free__ = nullptr;
    msize__ = nullptr;
}

// Made before any other static object of the library, so that nothing is allocated by one
// allocator and released by the other.
MemcoreWrapper memcore __attribute__((init_priority(101)));

// Large heap blocks kept from free to allocation. A page's work blocks of some megabytes
// each, given back to the run-time heap, land on a thread's heap that glibc unmaps as soon
// as it is empty and maps afresh for the next one: four calls under the process's
// memory-map lock, which every thread's page faults wait for, and every page of the block
// faulted in and cleared again. The store keeps them for the next block of about their size
// instead: no more blocks than were free at once, at most kSlots and kBytes in all; they are
// released when the library is unloaded.
class LargeBlocks {
public:
    static constexpr size_t kSmallest = size_t(1) << 20;
    LargeBlocks() = default;
    LargeBlocks(const LargeBlocks&) = delete;
    LargeBlocks& operator=(const LargeBlocks&) = delete;
    ~LargeBlocks() {
        pthread_mutex_lock(&lock_);
        closed_ = true;
        for (Slot& s : slots_)
            if (s.raw) free(s.raw);
        pthread_mutex_unlock(&lock_);
    }

    // A kept block of at least `bytes` (and at most a quarter more), or null.
    void* take(size_t bytes) {
        if (!KEEP_FREED_BLOCKS || bytes < kSmallest) return nullptr;
        pthread_mutex_lock(&lock_);
        Slot* best = nullptr;
        for (Slot& s : slots_)
            if (s.raw && s.size >= bytes && s.size - bytes <= bytes / 4 && (!best || s.size < best->size)) best = &s;
        void* raw = nullptr;
        if (best) {
            raw = best->raw;
            held_ -= best->size;
            *best = Slot{};
        }
        pthread_mutex_unlock(&lock_);
        return raw;
    }

    // Keeps or frees the run-time heap block `raw`.
    void give(void* raw) {
        const size_t size = malloc_usable_size(raw);
        void* evicted = nullptr;
        bool kept = false;
        if (KEEP_FREED_BLOCKS && size >= kSmallest) {
            pthread_mutex_lock(&lock_);
            if (!closed_) {
                Slot* empty = nullptr;
                Slot* largest = nullptr;
                for (Slot& s : slots_) {
                    if (!s.raw) {
                        if (!empty) empty = &s;
                    } else if (!largest || s.size > largest->size) {
                        largest = &s;
                    }
                }
                // No room: the largest kept block makes room for a smaller one.
                if ((!empty || held_ + size > kBytes) && largest && largest->size > size) {
                    evicted = largest->raw;
                    held_ -= largest->size;
                    *largest = Slot{};
                    if (!empty) empty = largest;
                }
                if (empty && held_ + size <= kBytes) {
                    *empty = Slot{raw, size};
                    held_ += size;
                    kept = true;
                }
            }
            pthread_mutex_unlock(&lock_);
        }
        if (evicted) free(evicted);
        if (!kept) free(raw);
    }

private:
    static constexpr int kSlots = 32;
    static constexpr size_t kBytes = size_t(256) << 20;
    struct Slot {
        void* raw;
        size_t size;
    };
    pthread_mutex_t lock_ = PTHREAD_MUTEX_INITIALIZER;
    Slot slots_[kSlots] = {};
    size_t held_ = 0;
    bool closed_ = false;
};

// Made right after the binding, released after every other static object of the library
// has given its blocks back.
LargeBlocks large_blocks __attribute__((init_priority(101)));

// Heap blocks carry the size asked for in front of them: the run-time block size answers
// that size, and the allocator's own rounding (whose slack is uninitialised) stays hidden.
// 16 bytes keep the run-time heap's alignment.
constexpr size_t kHeapHeader = 16;

void* heap_alloc(size_t size, bool zeroed) {
    if (size > SIZE_MAX - kHeapHeader) return nullptr;
    void* raw = large_blocks.take(size + kHeapHeader);
    if (raw) {
        if (zeroed) memset(static_cast<char*>(raw) + kHeapHeader, 0, size);
    } else {
        raw = zeroed ? calloc(1, size + kHeapHeader) : malloc(size + kHeapHeader);
    }
    if (!raw) return nullptr;
    memcpy(raw, &size, sizeof size);
    return static_cast<char*>(raw) + kHeapHeader;
}

void* heap_raw(void* block) { return static_cast<char*>(block) - kHeapHeader; }

size_t heap_size(void* block) {
    size_t size;
    memcpy(&size, heap_raw(block), sizeof size);
    return size;
}

bool product(size_t count, size_t size, size_t* out) {
    if (size != 0 && count > SIZE_MAX / size) return false;
    *out = count * size;
    return true;
}

// Aligned blocks: 24 bytes more than asked for; the first multiple of 16 at least 8 bytes
// in, with the raw address in the 8 bytes before it.
constexpr size_t kAlignment = 16;
constexpr size_t kAlignedExtra = 24;

void* aligned_alloc_raw(size_t bytes, bool zeroed, const char* source, int line) {
    if (bytes > SIZE_MAX - kAlignedExtra) return nullptr;
    void* raw = memcore.bound() ? memcore.malloc__(bytes + kAlignedExtra, source, line) : malloc(bytes + kAlignedExtra);
    if (!raw) return nullptr;
    uintptr_t at = (reinterpret_cast<uintptr_t>(raw) + sizeof(void*) + kAlignment - 1) & ~(uintptr_t)(kAlignment - 1);
    char* aligned = reinterpret_cast<char*>(at);
    memcpy(aligned - sizeof(void*), &raw, sizeof raw);
    if (zeroed) memset(aligned, 0, bytes);
    return aligned;
}

}  // namespace

void* ocr_mem_malloc(size_t size, const char* source, int line) {
    if (memcore.bound()) return memcore.malloc__(size, source, line);
    return heap_alloc(size, false);
}

void* ocr_mem_calloc(size_t count, size_t size, const char* source, int line) {
    if (memcore.bound()) return memcore.calloc__(count, size, source, line);
    size_t bytes;
    if (!product(count, size, &bytes)) return nullptr;
    return heap_alloc(bytes, true);
}

void* ocr_mem_realloc(void* block, size_t size, const char* source, int line) {
    if (memcore.bound()) return memcore.realloc__(block, size, source, line);
    if (size == 0) return nullptr;
    void* grown = heap_alloc(size, true);
    if (!grown || !block) return grown;
    size_t old = heap_size(block);
    if (old != 0) memcpy(grown, block, old < size ? old : size);
    large_blocks.give(heap_raw(block));
    return grown;
}

int ocr_mem_free(void* block, const char* source, int line) {
    if (memcore.bound()) return memcore.free__(block, source, line);
    if (block) large_blocks.give(heap_raw(block));
    return 0;
}

size_t ocr_mem_msize(void* block, const char* source, int line) {
    if (memcore.bound()) return memcore.msize__(block, source, line);
    return block ? heap_size(block) : 0;
}

void* ocr_mem_aligned_malloc(size_t size, size_t alignment, const char* source, int line) {
    if (alignment != kAlignment) return nullptr;
    return aligned_alloc_raw(size, false, source, line);
}

void* ocr_mem_aligned_calloc(size_t count, size_t size, size_t alignment, const char* source, int line) {
    size_t bytes;
    if (alignment != kAlignment || !product(count, size, &bytes)) return nullptr;
    return aligned_alloc_raw(bytes, true, source, line);
}

void ocr_mem_aligned_free(void* block, const char* source, int line) {
    if (!block) return;
    void* raw;
    memcpy(&raw, static_cast<char*>(block) - sizeof(void*), sizeof raw);
    if (memcore.bound())
        memcore.free__(raw, source, line);
    else
        free(raw);
}

int ocr_mem_bound() { return memcore.bound() ? 1 : 0; }

int ocr_mem_init(const char* source, int line) { return memcore.bound() ? memcore.mm_init(source, line) : 0; }

int ocr_mem_end(const char*, int) { return memcore.bound() ? memcore.mm_end() : 0; }
