#include "layout_doubles.h"

#include <stdlib.h>

#include "memcorewrapper.h"

namespace layout_double {
bool thread_missing = false;
long allow_allocations = -1;
static long live = 0;
ocr_thread_data& thread() {
    static thread_local ocr_thread_data record{};
    return record;
}
long live_blocks() { return live; }
static bool grant() {
    if (allow_allocations == 0) return false;
    if (allow_allocations > 0) --allow_allocations;
    return true;
}
}  // namespace layout_double

ocr_thread_data* globaldata_get() { return layout_double::thread_missing ? nullptr : &layout_double::thread(); }

void* ocr_mem_malloc(size_t size, const char*, int) {
    if (!layout_double::grant()) return nullptr;
    void* p = malloc(size ? size : 1);
    if (p) ++layout_double::live;
    return p;
}

void* ocr_mem_calloc(size_t count, size_t size, const char*, int) {
    if (!layout_double::grant()) return nullptr;
    void* p = calloc(count ? count : 1, size ? size : 1);
    if (p) ++layout_double::live;
    return p;
}

void* ocr_mem_realloc(void* block, size_t size, const char*, int) {
    if (!layout_double::grant()) return nullptr;
    void* p = realloc(block, size ? size : 1);
    if (p && !block) ++layout_double::live;
    return p;
}

int ocr_mem_free(void* block, const char*, int) {
    if (block) --layout_double::live;
    free(block);
    return 0;
}

// The double counts every block like the memory-control library does: the layout code then
// keeps each block at exactly the size it asks for, as it does with that library bound.
int ocr_mem_bound() { return 1; }

size_t ocr_mem_msize(void*, const char*, int) { return 0; }
