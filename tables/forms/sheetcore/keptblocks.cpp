// The calling thread's kept work blocks.
#include "sheetcore/keptblocks.h"

#include "memcorewrapper.h"
#include "tablememory.h"

namespace {

struct Kept {
    void* block = nullptr;
    size_t size = 0;
    bool taken = false;
    bool fromStore = false;  // the store's blocks go back to it, never freed behind its back
};

class ThreadBlocks {
public:
    ThreadBlocks() = default;
    ThreadBlocks(const ThreadBlocks&) = delete;
    ThreadBlocks& operator=(const ThreadBlocks&) = delete;
    // A thread that ends hands its blocks to the library's store of work blocks, where the
    // next thread's first run finds them: hosts that run each page on a fresh thread keep them too.
    ~ThreadBlocks() { release(); }

    Kept& operator[](KeptBlock use) { return kept_[static_cast<int>(use)]; }

    void release() {
        // Blocks are only kept while no memory-control library is bound; one bound since
        // then does not own them, so they are left to the process's end.
        if (ocr_mem_bound()) return;
        // The store hands them out and takes them back: a block of it is never freed here.
        for (Kept& k : kept_)
            if (!k.taken) {
                table_block_give(k.block, k.size);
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
        // The first block may be one an ended thread left in the store; a growth allocates
        // its own rather than hand the store a block that would push out the grid engine's.
        const bool first = !k.block;
        if (k.fromStore)
            table_block_give(k.block, k.size);
        else
            ocr_mem_free(k.block, OCR_MEM_HERE);
        k = Kept{};
        const size_t bytes = size ? size : 1;
        k.block = first ? table_block_take(bytes) : ocr_mem_malloc(bytes, OCR_MEM_HERE);
        if (!k.block) return nullptr;
        k.size = bytes;
        k.fromStore = first;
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
