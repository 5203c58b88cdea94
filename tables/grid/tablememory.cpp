// The store of work blocks kept from call to call.
#include "tablememory.h"

#include <pthread.h>

#include "memcorewrapper.h"

namespace {

// At most this many blocks are kept, and at least this many bytes may be: more when more
// was in use at once (several pages' tables found on threads of their own each need their
// blocks again for their next page), up to the ceiling.
constexpr int kSlots = 256;
constexpr size_t kKeptBytes = size_t(192) << 20;
constexpr size_t kKeptCeiling = size_t(3) << 29;

struct Slot {
    void* block;
    size_t size;
    bool inUse;
    uint64_t used;  // when it was last taken or given back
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
            best->used = ++clock_;
            block = best->block;
        }
        inUse_ += best ? best->size : size;
        if (inUse_ > peak_) peak_ = inUse_;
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
                s.used = ++clock_;
                inUse_ -= s.size < inUse_ ? s.size : inUse_;
                kept = true;
                break;
            }
        if (!kept) {
            inUse_ -= size < inUse_ ? size : inUse_;
            const size_t limit = peak_ > kKeptBytes ? (peak_ < kKeptCeiling ? peak_ : kKeptCeiling) : kKeptBytes;
            // Room for it: the free blocks used longest ago go first.
            for (;;) {
                size_t bytes = 0;
                Slot* empty = nullptr;
                Slot* oldestFree = nullptr;
                for (Slot& s : slots_) {
                    if (!s.block) {
                        if (!empty) empty = &s;
                        continue;
                    }
                    bytes += s.size;
                    if (!s.inUse && (!oldestFree || s.used < oldestFree->used)) oldestFree = &s;
                }
                if (empty && bytes + size <= limit) {
                    *empty = Slot{block, size, false, ++clock_};
                    kept = true;
                    break;
                }
                if (!oldestFree) break;
                evicted[evictedCount++] = oldestFree->block;
                *oldestFree = Slot{nullptr, 0, false, 0};
            }
        }
        pthread_mutex_unlock(&lock_);
        for (int i = 0; i < evictedCount; ++i) ocr_mem_free(evicted[i], OCR_MEM_HERE);
        if (!kept) ocr_mem_free(block, OCR_MEM_HERE);
    }

private:
    pthread_mutex_t lock_ = PTHREAD_MUTEX_INITIALIZER;
    Slot slots_[kSlots] = {};
    size_t inUse_ = 0;  // bytes of the blocks handed out and not yet given back
    size_t peak_ = 0;   // the most of them at once
    uint64_t clock_ = 0;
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
