// Large work blocks of the engine.
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <sys/mman.h>

// The image information's planes, the label images and the candidate planes are touched
// whole right after they are allocated. Asking the system for huge pages for them turns tens
// of thousands of page faults into a few dozen; the hint changes no content.
inline void table_hint_large_block(void* block, size_t size) {
    const size_t kLarge = size_t(4) << 20;
    if (!block || size < kLarge) return;
    const uintptr_t page = 4096;
    const uintptr_t first = (reinterpret_cast<uintptr_t>(block) + page - 1) & ~(page - 1);
    const uintptr_t last = (reinterpret_cast<uintptr_t>(block) + size) & ~(page - 1);
    if (last > first) madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
}

// Work blocks kept from call to call. A page's work blocks (some hundred megabytes for an
// A4 page at 300 dpi) cost more to have the system map and clear afresh than most stages
// take, so the blocks a call gives back are kept in a small process-wide store and handed
// to the next call that asks for a block of about their size. The store is shared by every
// caller and guarded by a lock; a block is held by one call at a time; blocks are allocated
// with the engine allocator and released when the library is unloaded, or at once when the
// store is full. It keeps up to 192 MB, or as much as was in use at once when that was more
// (pages found on several threads at once each take their blocks again), up to 1.5 GB, in at
// most 256 blocks (a call holds about a dozen at once, and sixteen calls may run together);
// to make room it lets go of the free blocks used longest ago. While the memory-control
// library is bound every block is allocated and released within its call, as its accounting
// expects.
//
// table_block_take: a block of at least `size` bytes, contents undefined (an old call's
// data), or null when memory ran out. table_block_give: gives it back with the size it was
// asked with; null is accepted.
void* table_block_take(size_t size);
void table_block_give(void* block, size_t size);
// As table_block_take, with table_hint_large_block for a block the store did not have: a kept
// block had the hint when it was new, and each hint takes the process's memory-map lock,
// which every thread's page faults wait for.
void* table_block_take_hinted(size_t size);
