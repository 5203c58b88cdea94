// The engine allocator for colour and logical-structure tests: every ocr_mem_* call is
// counted, live blocks are tracked, and the k-th call from a chosen point can be refused.
// A test program links this in place of the engine's allocator.
#pragma once

#include <functional>

namespace colortest {

// Blocks allocated and not yet freed.
long live_blocks();
// Allocation calls (malloc, calloc, realloc, aligned) since the last reset.
long allocation_calls();
// Allocation calls refused so far (never reset): a run refused one when this grew.
long refused_calls();
// Refuses the k-th allocation call from now (0: the next one) and every one after it while
// `every_after` is set; a negative k grants all.
void fail_at(long k, bool every_after = false);
// Whether the call chosen by the last fail_at(k >= 0) came and was refused (a run that makes
// fewer calls was not refused at all).
bool was_refused();
// Grants everything again and zeroes the call count (live blocks are kept).
void reset();

// One memory sweep of an entry: for k = 0, 1, ... runs `setup` (unrefused), then `attempt`
// with its k-th allocation refused, then `cleanup`, which releases whatever setup and the
// run handed out; the live-block count must then be back where it started. Stops at the
// first run that makes no more than k allocations (it succeeded unrefused). Answers the
// number of refused runs, or -1 on a leak (the failing k in *leak_at when given).
long memory_sweep(const std::function<void()>& setup, const std::function<void()>& attempt,
                  const std::function<void()>& cleanup, long* leak_at = nullptr, long limit = 100000);

}  // namespace colortest
