// Counts the blocks of the C heap (malloc, calloc, realloc, the aligned forms, free) alive in
// the process: the fault sweeps compare the count before and after one call of an export, so
// that a block a library took with calloc and lost on a failure path is seen without the
// sanitizers. The count covers every module of the process.
//
// Linked only into the programs of those sweeps. In a sanitizer build the sanitizer owns the
// heap and counts nothing here: its leak check stands in.
#pragma once

namespace heap_count {

// True when this build counts (no sanitizer replaces the heap).
bool available();
// Blocks of the C heap alive now; 0 when not available.
long live();

}  // namespace heap_count
