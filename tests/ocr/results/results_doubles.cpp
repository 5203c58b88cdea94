/*
 * Stands in for the engine core, so that the result modules can run without it. The engine's
 * allocation calls end in make() and grant(), which hide a size header before each block, count
 * live blocks and refuse on demand. globaldata_get() hands out the calling thread's record, or
 * null when a test asks for a missing thread.
 */
#include "results_doubles.h"

#include <stdlib.h>
#include <string.h>

#include "memcorewrapper.h"

ocr_engine_globals ocr_globals;

// The recogniser's list-set release is not reached by the result modules; the layout
// objects are not linked.
struct ocr_object_list;
void segline_free_object_list(ocr_object_list*) {}

namespace results_double {
bool thread_missing = false;
long allow_allocations = -1;
static long live = 0;
ocr_thread_data& thread() {
    static thread_local ocr_thread_data record = [] {
        ocr_thread_data t{};
        t.option_flags = 7;
        t.category_mask = 0xffff;
        return t;
    }();
    return record;
}
long live_blocks() { return live; }
// Clears the pending result without freeing it, so its blocks must be released first. The live
// count is left alone, and a leak therefore stays visible.
void reset() {
    thread_missing = false;
    allow_allocations = -1;
    ocr_thread_data& t = thread();
    memset(&t, 0, sizeof t);
    t.option_flags = 7;
    t.category_mask = 0xffff;
}
// Once the countdown reaches 0, every further request is refused until a test sets it again.
static bool grant() {
    if (allow_allocations == 0) return false;
    if (allow_allocations > 0) --allow_allocations;
    return true;
}
// Each block keeps the size asked for in front of it (for msize).
constexpr size_t kHeader = 16;
static void* make(size_t size, bool zero) {
    if (!grant()) return nullptr;
    BYTE* p = static_cast<BYTE*>(zero ? calloc(1, size + kHeader) : malloc(size + kHeader));
    if (!p) return nullptr;
    memcpy(p, &size, sizeof size);
    ++live;
    return p + kHeader;
}
static BYTE* header(void* block) { return static_cast<BYTE*>(block) - kHeader; }
}  // namespace results_double

using namespace results_double;

ocr_thread_data* globaldata_get() { return thread_missing ? nullptr : &thread(); }

void* ocr_mem_malloc(size_t size, const char*, int) { return make(size, false); }
void* ocr_mem_calloc(size_t count, size_t size, const char*, int) { return make(count * size, true); }
void* ocr_mem_realloc(void* block, size_t size, const char*, int) {
    if (!block) return make(size, false);
    // A refusal leaves the old block valid and still counted. A successful move does not change
    // the count either, since one block replaces another.
    if (!grant()) return nullptr;
    BYTE* p = static_cast<BYTE*>(realloc(header(block), size + kHeader));
    if (!p) return nullptr;
    memcpy(p, &size, sizeof size);
    return p + kHeader;
}
int ocr_mem_free(void* block, const char*, int) {
    if (!block) return 0;
    --live;
    free(header(block));
    return 0;
}
size_t ocr_mem_msize(void* block, const char*, int) {
    size_t size = 0;
    if (block) memcpy(&size, header(block), sizeof size);
    return size;
}
