// The calling thread's kept work blocks.
#include "sheetcore/keptblocks.h"

#include "memcorewrapper.h"

namespace {

struct Kept {
    void* block = nullptr;
    size_t size = 0;
    bool taken = false;
};

class ThreadBlocks {
public:
    ThreadBlocks() = default;
    ThreadBlocks(const ThreadBlocks&) = delete;
    ThreadBlocks& operator=(const ThreadBlocks&) = delete;
    ~ThreadBlocks() { release(); }

    Kept& operator[](KeptBlock use) { return kept_[static_cast<int>(use)]; }

    void release() {
        // Blocks are only kept while no memory-control library is bound; one bound since
        // then does not own them, so they are left to the process's end.
        if (ocr_mem_bound()) return;
        for (Kept& k : kept_)
            if (!k.taken) {
                ocr_mem_free(k.block, OCR_MEM_HERE);
                k = Kept{};
            }
    }

private:
    Kept kept_[static_cast<int>(KeptBlock::Count)];
};

thread_local ThreadBlocks blocks;

}  // namespace

void* kept_block_take(KeptBlock use, size_t size) {
    if (ocr_mem_bound()) return ocr_mem_malloc(size, OCR_MEM_HERE);
    Kept& k = blocks[use];
    if (k.taken) return ocr_mem_malloc(size, OCR_MEM_HERE);
    if (k.size < size || !k.block) {
        ocr_mem_free(k.block, OCR_MEM_HERE);
        k = Kept{};
        k.block = ocr_mem_malloc(size ? size : 1, OCR_MEM_HERE);
        if (!k.block) return nullptr;
        k.size = size;
    }
    k.taken = true;
    return k.block;
}

void kept_block_give(KeptBlock use, void* block) {
    if (!block) return;
    Kept& k = blocks[use];
    if (k.taken && block == k.block) {
        k.taken = false;
        return;
    }
    ocr_mem_free(block, OCR_MEM_HERE);
}

void release_kept_blocks() { blocks.release(); }
