// Output pages kept from run to run.
//
// A filter's output page is tens of megabytes. Handed back to the allocator after every run it
// is unmapped, and the next run's page is mapped and faulted in afresh, page by page, under
// the process's memory-map lock that every thread of the process waits for: with pages on
// many threads at once that costs more than the filter's own work. So the free entry gives
// large output blocks to a small store of the library's, and a run takes a block of about
// its page's size from there before it allocates one. The store never holds more blocks than
// were out at once (at most kOutputSlots, kOutputBytes in all) and releases them when the
// library is unloaded. A kept block's bytes are an old page's: the filters that take from the
// store write every byte of their output.
#pragma once

#include <stddef.h>

// A kept block of at least `size` bytes (and at most a quarter more), or null.
void* output_block_take(size_t size);
// Keeps `block` (`size` bytes, freed by `release`) for a later run, or releases it at once
// when it is small or the store has no room; null is accepted.
void output_block_give(void* block, size_t size, void (*release)(void*));
