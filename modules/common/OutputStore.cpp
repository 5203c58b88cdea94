/*
 * Recycles large memory blocks through a fixed table of slots guarded by one mutex. A block comes
 * in with its size and release function and waits until a request of nearly its size takes it out,
 * which hands ownership to the taker. When the slots or the byte budget run out, a block of
 * another size gives way, or else the newcomer is released. Blocks below the size limit bypass the
 * table in both directions.
 */
#include "OutputStore.h"

#include <mutex>

#include "address_sanitizer.h"

// Under AddressSanitizer freed blocks go back at once, so that a use after free is still reported.
#define KEEP_FREED_BLOCKS (!PLAT_ADDRESS_SANITIZER)

namespace {

constexpr int kOutputSlots = 16;
constexpr size_t kOutputBytes = size_t(512) << 20;
// Smaller blocks the allocator reuses in its own heaps.
constexpr size_t kSmallest = size_t(4) << 20;

struct Slot {
    void* block;
    size_t size;
    void (*release)(void*);
};

class OutputStore {
public:
    OutputStore() = default;
    OutputStore(const OutputStore&) = delete;
    OutputStore& operator=(const OutputStore&) = delete;
    ~OutputStore() {
        for (Slot& s : slots_)
            if (s.block) s.release(s.block);
    }

    void* take(size_t size) {
        std::lock_guard<std::mutex> hold(lock_);
        Slot* best = nullptr;
        // Best fit, with the waste limited to a quarter of the request: 40 MiB accepts a block of
        // up to 50 MiB. Testing s.size >= size first keeps the unsigned subtraction from wrapping.
        for (Slot& s : slots_)
            if (s.block && s.size >= size && s.size - size <= size / 4 && (!best || s.size < best->size)) best = &s;
        if (!best) return nullptr;
        void* block = best->block;
        *best = Slot{};
        return block;
    }

    // Takes ownership of `block` in every case. The first pass may evict one block of a different
    // size and the second tries again; if there is still no room, the new block is released as
    // well.
    void give(void* block, size_t size, void (*release)(void*)) {
        Slot evicted{};
        bool kept = false;
        {
            std::lock_guard<std::mutex> hold(lock_);
            // Room for it; else a block kept for another page size makes room.
            for (int pass = 0; pass < 2 && !kept; ++pass) {
                size_t bytes = 0;
                Slot* empty = nullptr;
                Slot* otherSize = nullptr;
                for (Slot& s : slots_) {
                    if (!s.block) {
                        if (!empty) empty = &s;
                        continue;
                    }
                    bytes += s.size;
                    if (s.size != size && !otherSize) otherSize = &s;
                }
                if (empty && bytes + size <= kOutputBytes) {
                    *empty = Slot{block, size, release};
                    kept = true;
                } else if (pass == 0 && otherSize) {
                    evicted = *otherSize;
                    *otherSize = Slot{};
                } else {
                    break;
                }
            }
        }
        // Releasing is left until the lock is gone, so other threads do not wait while a large
        // block is freed.
        if (evicted.block) evicted.release(evicted.block);
        if (!kept) release(block);
    }

private:
    std::mutex lock_;
    Slot slots_[kOutputSlots] = {};
};

OutputStore& store() {
    static OutputStore s;
    return s;
}

}  // namespace

// Null is an ordinary answer, and the caller then allocates for itself.
void* output_block_take(size_t size) {
    if (!KEEP_FREED_BLOCKS || size < kSmallest) return nullptr;
    return store().take(size);
}

// `size` later decides which requests the block serves, so it must not exceed the block's real
// size.
void output_block_give(void* block, size_t size, void (*release)(void*)) {
    if (!block) return;
    if (!KEEP_FREED_BLOCKS || size < kSmallest) {
        release(block);
        return;
    }
    store().give(block, size, release);
}
