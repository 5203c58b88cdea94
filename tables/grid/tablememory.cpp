// The store of work blocks kept from call to call.
#include "tablememory.h"

#include <pthread.h>

#include "memcorewrapper.h"

namespace {

// At most this many blocks and bytes are kept.
constexpr int kSlots = 16;
constexpr size_t kKeptBytes = size_t(192) << 20;

struct Slot {
    void* block;
    size_t size;
    bool inUse;
};

class BlockStore {
public:
    BlockStore() = default;
    BlockStore(const BlockStore&) = delete;
    BlockStore& operator=(const BlockStore&) = delete;
    // At unload: made on first use, after the allocator's binding, so released before it.
    ~BlockStore() {
        for (Slot& s : slots_)
            if (s.block && !s.inUse) ocr_mem_free(s.block, OCR_MEM_HERE);
    }

    void* take(size_t size, bool* fresh) {
        pthread_mutex_lock(&lock_);
        // The smallest free block that fits without wasting more than a quarter.
        Slot* best = nullptr;
        for (Slot& s : slots_)
            if (s.block && !s.inUse && s.size >= size && s.size - size <= size / 4 &&
                (!best || s.size < best->size))
                best = &s;
        void* block = nullptr;
        if (best) {
            best->inUse = true;
            block = best->block;
        }
        pthread_mutex_unlock(&lock_);
        *fresh = !block;
        return block ? block : ocr_mem_malloc(size, OCR_MEM_HERE);
    }

    void give(void* block, size_t size) {
        void* evicted[kSlots];
        int evictedCount = 0;
        bool kept = false;
        pthread_mutex_lock(&lock_);
        for (Slot& s : slots_)
            if (s.block == block) {
                s.inUse = false;
                kept = true;
                break;
            }
        if (!kept) {
            // Room for it: free blocks that were kept for other sizes go first, the largest first.
            for (;;) {
                size_t bytes = 0;
                Slot* empty = nullptr;
                Slot* largestFree = nullptr;
                for (Slot& s : slots_) {
                    if (!s.block) {
                        if (!empty) empty = &s;
                        continue;
                    }
                    bytes += s.size;
                    if (!s.inUse && (!largestFree || s.size > largestFree->size)) largestFree = &s;
                }
                if (empty && bytes + size <= kKeptBytes) {
                    *empty = Slot{block, size, false};
                    kept = true;
                    break;
                }
                if (!largestFree) break;
                evicted[evictedCount++] = largestFree->block;
                *largestFree = Slot{nullptr, 0, false};
            }
        }
        pthread_mutex_unlock(&lock_);
        for (int i = 0; i < evictedCount; ++i) ocr_mem_free(evicted[i], OCR_MEM_HERE);
        if (!kept) ocr_mem_free(block, OCR_MEM_HERE);
    }

private:
    pthread_mutex_t lock_ = PTHREAD_MUTEX_INITIALIZER;
    Slot slots_[kSlots] = {};
};

BlockStore& store() {
    static BlockStore s;
    return s;
}

}  // namespace

namespace {
void* take_block(size_t size, bool* fresh) {
    *fresh = true;
    if (ocr_mem_bound()) return ocr_mem_malloc(size, OCR_MEM_HERE);
    return store().take(size, fresh);
}
}  // namespace

void* table_block_take(size_t size) {
    bool fresh = false;
    return take_block(size, &fresh);
}

void* table_block_take_hinted(size_t size) {
    bool fresh = false;
    void* block = take_block(size, &fresh);
    if (fresh) table_hint_large_block(block, size);
    return block;
}

void table_block_give(void* block, size_t size) {
    if (!block) return;
    if (ocr_mem_bound()) {
        ocr_mem_free(block, OCR_MEM_HERE);
        return;
    }
    store().give(block, size);
}
