// Doubles of the core for the layout tests: the calling thread's record and the engine
// allocator, with a switch that refuses allocations.
#pragma once

#include <stddef.h>

#include "globaldata.h"
#include "segline.h"

namespace layout_double {
// The record globaldata_get answers, or null while thread_missing is set.
ocr_thread_data& thread();
extern bool thread_missing;
// Allocations still granted before every further one fails; negative: no limit.
extern long allow_allocations;
// Blocks allocated and not yet freed.
long live_blocks();
}  // namespace layout_double

// Objects from boxes, freed with the test.
struct box4 {
    int x1, y1, x2, y2;
};
struct object_pool {
    ocr_object_list all{};
    ~object_pool() { segline_free_object_list(&all); }
    ocr_layout_object* make(uint16_t kind, box4 b, uint16_t direction = 0, int16_t state = OCR_STATE_FREE) {
        ocr_layout_object* o = segline_new_object_with_box(kind, state, direction, uint16_t(b.x1), uint16_t(b.y1),
                                                           uint16_t(b.x2), uint16_t(b.y2));
        segline_list_append(&all, o);
        return o;
    }
    // Releases an object freed elsewhere from the pool's care.
    void forget(ocr_layout_object* o) { segline_list_remove(&all, o); }
};
