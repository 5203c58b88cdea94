// The per-thread pool of the texture steps: every block is registered in a page of slots so
// that whatever a failing step leaves behind is freed when the figure export empties the pool.
#include <string.h>

#include "globaldata.h"
#include "memcorewrapper.h"
#include "texture.h"

namespace {

// Both helpers return a reference to the thread's own field, so assigning through them relinks the
// list itself.
texture_pool_page*& first_of(ocr_thread_data* t) { return reinterpret_cast<texture_pool_page*&>(t->texture_head); }
texture_pool_page*& last_of(ocr_thread_data* t) { return reinterpret_cast<texture_pool_page*&>(t->texture_tail); }

}  // namespace

void texture_memory_reset() {
    // Clears the two pointers and frees nothing: pages still linked here can no longer be reached,
    // unlike in texture_memory_free_all.
    if (ocr_thread_data* t = globaldata_get()) t->texture_head = t->texture_tail = nullptr;
}

texture_pool_page* texture_memory_first_page() {
    ocr_thread_data* t = globaldata_get();
    return t ? first_of(t) : nullptr;
}

texture_pool_page* texture_memory_last_page() {
    ocr_thread_data* t = globaldata_get();
    return t ? last_of(t) : nullptr;
}

void* texture_memory_alloc(size_t count, size_t size) {
    // Refuses a product that would wrap round size_t.
    if (size && count > SIZE_MAX / size) return nullptr;
    void* block = ocr_mem_calloc(count ? count : 1, size ? size : 1, OCR_MEM_HERE);
    if (!block) return nullptr;
    ocr_thread_data* t = globaldata_get();
    if (!t) {
        ocr_mem_free(block, OCR_MEM_HERE);
        return nullptr;
    }
    // The first page with room takes the block, so slots emptied by earlier frees are used again.
    // A null slot means free, and count must match the filled slots, since it decides whether a
    // page is searched.
    for (texture_pool_page* p = first_of(t); p; p = p->next) {
        if (p->count >= uint32_t(kTexturePoolSlots)) continue;
        for (void*& slot : p->slots)
            if (!slot) {
                slot = block;
                ++p->count;
                return block;
            }
    }
    // All pages are full. The zeroed new page starts with free slots and is linked at the tail.
    auto* page = static_cast<texture_pool_page*>(ocr_mem_calloc(1, sizeof(texture_pool_page), OCR_MEM_HERE));
    if (!page) {
        ocr_mem_free(block, OCR_MEM_HERE);
        return nullptr;
    }
    page->previous = last_of(t);
    if (page->previous)
        page->previous->next = page;
    else
        first_of(t) = page;
    last_of(t) = page;
    page->slots[0] = block;
    page->count = 1;
    return block;
}

void texture_memory_free(void* block) {
    if (!block) return;
    ocr_thread_data* t = globaldata_get();
    for (texture_pool_page* p = t ? first_of(t) : nullptr; p; p = p->next) {
        for (void*& slot : p->slots) {
            if (slot != block) continue;
            slot = nullptr;
            // A page is unlinked as soon as its last block goes, so a linked page holds at least
            // one. Returning right after the free keeps the loop from reading p->next of a
            // released page.
            if (--p->count == 0) {
                if (p->previous)
                    p->previous->next = p->next;
                else
                    first_of(t) = p->next;
                if (p->next)
                    p->next->previous = p->previous;
                else
                    last_of(t) = p->previous;
                ocr_mem_free(p, OCR_MEM_HERE);
            }
            ocr_mem_free(block, OCR_MEM_HERE);
            return;
        }
    }
    // The block is not registered in this thread's pool, so it goes straight back to the engine
    // allocator.
    ocr_mem_free(block, OCR_MEM_HERE);
}

void texture_memory_free_all() {
    ocr_thread_data* t = globaldata_get();
    if (!t) return;
    for (texture_pool_page* p = first_of(t); p;) {
        // The link must be read before the page holding it is freed.
        texture_pool_page* next = p->next;
        for (void* slot : p->slots)
            if (slot) ocr_mem_free(slot, OCR_MEM_HERE);
        ocr_mem_free(p, OCR_MEM_HERE);
        p = next;
    }
    t->texture_head = t->texture_tail = nullptr;
}
