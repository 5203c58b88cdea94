// Large work blocks of TableMain1 kept on the running thread from run to run.
#pragma once

#include <stddef.h>

// A run's page buffers and the labellers' work area are tens of megabytes each: having the
// system map, fault in and unmap them afresh on every run costs more than much of the run,
// and the mapping lock it takes is shared by every thread of the process. Each thread keeps
// one block per use instead, grown when a run needs more, and handed back to the library's
// store of work blocks (which frees what it cannot keep) when the thread ends or
// release_kept_blocks() is called. While the memory-control library is bound every block is
// allocated and released within its run, as its accounting expects.
enum class KeptBlock { LabelWork, Grey, Bitmap, PageA, PageB, LabelMap, Count };

// A block of at least `size` bytes, its contents undefined (an old run's data), or null
// when memory ran out (no block is then left behind for this use). A use whose block is
// already taken on this thread gets a block of its own.
void* kept_block_take(KeptBlock use, size_t size);
// Gives back a block of kept_block_take; null is accepted.
void kept_block_give(KeptBlock use, void* block);
// Hands the calling thread's kept blocks that are not taken back to the store.
void release_kept_blocks();
