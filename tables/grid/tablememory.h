// Large work blocks of the engine (the image information's planes, label images) are
// touched whole right after they are allocated. Asking the system for huge pages for them
// turns tens of thousands of page faults into a few dozen; the hint changes no content.
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <sys/mman.h>

inline void table_hint_large_block(void* block, size_t size) {
    const size_t kLarge = size_t(4) << 20;
    if (!block || size < kLarge) return;
    const uintptr_t page = 4096;
    const uintptr_t first = (reinterpret_cast<uintptr_t>(block) + page - 1) & ~(page - 1);
    const uintptr_t last = (reinterpret_cast<uintptr_t>(block) + size) & ~(page - 1);
    if (last > first) madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
}
