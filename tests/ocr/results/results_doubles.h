// Doubles of the engine core for the result modules: one thread record per thread, the
// process-wide state, and an allocator that can refuse and counts live blocks.
#pragma once

#include "globaldata.h"

namespace results_double {
extern bool thread_missing;
// Allocations granted before the next one is refused; -1 grants all.
extern long allow_allocations;
ocr_thread_data& thread();
long live_blocks();
// Fresh state: a new thread record (option flags 7, mask 0xffff), no pending result,
// every allocation granted.
void reset();
}  // namespace results_double
