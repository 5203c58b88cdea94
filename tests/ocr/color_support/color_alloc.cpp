/*
 * Wraps the C heap for the engine's memory functions, counting calls and live blocks and refusing
 * chosen allocations. Plain allocations pass through make, which asks grant first; a realloc of an
 * existing block asks grant itself. Aligned blocks are built on ocr_mem_malloc, so each costs one
 * call and one live block. The counters and the refusal point are unlocked globals shared by these
 * functions and the sweep, so the counts hold for one thread at a time.
 */
#include "color_alloc.h"

#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "memcorewrapper.h"

namespace colortest {
namespace {
long live = 0;
long calls = 0;
// Compared with the running value of calls, so it is an absolute number; -1 means that nothing is
// refused.
long refuse_at = -1;  // call number that is refused
bool refuse_after = false;
bool chosen_refused = false;  // the call chosen by fail_at came
long refused = 0;             // refused calls, never reset

// Numbers the call before deciding, so refused calls count too. After 5 calls, fail_at(2) sets
// refuse_at to 7: calls 5 and 6 pass and call 7 is refused.
bool grant() {
    const long n = calls++;
    if (refuse_at < 0) return true;
    const bool ok = n != refuse_at && !(refuse_after && n > refuse_at);
    if (!ok) ++refused;
    if (n == refuse_at) chosen_refused = true;
    return ok;
}

// Each block keeps the size asked for in front of it, for msize and realloc.
constexpr size_t kHeader = 16;
// A refused or failed allocation leaves live unchanged. The caller gets the address behind the
// header, so the heap must only see it again through raw.
void* make(size_t size, bool zero) {
    if (!grant()) return nullptr;
    uint8_t* p = static_cast<uint8_t*>(zero ? calloc(1, size + kHeader) : malloc(size + kHeader));
    if (!p) return nullptr;
    memcpy(p, &size, sizeof size);
    ++live;
    return p + kHeader;
}
uint8_t* raw(void* block) { return static_cast<uint8_t*>(block) - kHeader; }
}  // namespace

long live_blocks() { return live; }
long allocation_calls() { return calls; }
long refused_calls() { return refused; }
// Turns the relative k into an absolute call number. A negative k leaves chosen_refused alone, so
// was_refused still answers for the last chosen call after granting is restored.
void fail_at(long k, bool every_after) {
    refuse_at = k < 0 ? -1 : calls + k;
    refuse_after = every_after;
    if (k >= 0) chosen_refused = false;
}
bool was_refused() { return chosen_refused; }
// The refusal point has to go together with the count, since it was computed from the old value of
// calls.
void reset() {
    calls = 0;
    refuse_at = -1;
    refuse_after = false;
}

long memory_sweep(const std::function<void()>& setup, const std::function<void()>& attempt,
                  const std::function<void()>& cleanup, long* leak_at, long limit) {
    const long before = live;
    for (long k = 0; k < limit; ++k) {
        fail_at(-1);
        if (setup) setup();
        // Armed after setup, so k counts from the attempt's own first allocation.
        fail_at(k);
        const long start = calls;
        attempt();
        const long made = calls - start;
        // Granting is restored before cleanup, so a refusal the attempt never reached cannot hit
        // cleanup.
        fail_at(-1);
        if (cleanup) cleanup();
        if (live != before) {
            if (leak_at) *leak_at = k;
            return -1;
        }
        // The chosen call never came. An attempt that needs 3 allocations is refused for k = 0, 1
        // and 2; at k = 3 it makes 3 calls, and the sweep returns 3.
        if (made <= k) return k;
    }
    return limit;
}

}  // namespace colortest


void* ocr_mem_malloc(size_t size, const char*, int) { return colortest::make(size, false); }
void* ocr_mem_calloc(size_t count, size_t size, const char*, int) {
    // An overflowing product is turned down before make, so it is not counted as a call.
    if (size && count > SIZE_MAX / size) return nullptr;
    return colortest::make(count * size, true);
}
// The block keeps its place in the live count, as one block replaces another. When the call is
// refused or the heap fails, the old block stays valid and still belongs to the caller.
void* ocr_mem_realloc(void* block, size_t size, const char*, int) {
    if (!block) return colortest::make(size, false);
    if (size == 0 || !colortest::grant()) return nullptr;
    uint8_t* p = static_cast<uint8_t*>(realloc(colortest::raw(block), size + colortest::kHeader));
    if (!p) return nullptr;
    memcpy(p, &size, sizeof size);
    return p + colortest::kHeader;
}
int ocr_mem_free(void* block, const char*, int) {
    if (!block) return 0;
    --colortest::live;
    free(colortest::raw(block));
    return 0;
}
size_t ocr_mem_msize(void* block, const char*, int) {
    size_t size = 0;
    if (block) memcpy(&size, colortest::raw(block), sizeof size);
    return size;
}
// Aligned blocks: the raw block's address in the 8 bytes before the aligned one.
void* ocr_mem_aligned_malloc(size_t size, size_t alignment, const char* source, int line) {
    if (alignment != 16) return nullptr;
    uint8_t* p = static_cast<uint8_t*>(ocr_mem_malloc(size + 32, source, line));
    if (!p) return nullptr;
    // Rounds up to a multiple of 16 with at least 8 bytes in front for the saved pointer. An
    // address ending in 0x10 gives 0x20, and the pointer sits at 0x18. The shift is at most 23
    // bytes, which the 32 extra ones cover.
    uint8_t* aligned = reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(p) + 8 + 15) & ~uintptr_t(15));
    memcpy(aligned - 8, &p, sizeof p);
    return aligned;
}
void* ocr_mem_aligned_calloc(size_t count, size_t size, size_t alignment, const char* source, int line) {
    if (size && count > SIZE_MAX / size) return nullptr;
    void* p = ocr_mem_aligned_malloc(count * size, alignment, source, line);
    if (p) memset(p, 0, count * size);
    return p;
}
// Takes only blocks from the aligned functions: the 8 bytes in front must hold the address that
// ocr_mem_free expects.
void ocr_mem_aligned_free(void* block, const char* source, int line) {
    if (!block) return;
    void* p;
    memcpy(&p, static_cast<uint8_t*>(block) - 8, sizeof p);
    ocr_mem_free(p, source, line);
}
// No memory-control library: the blocks are this allocator's own.
int ocr_mem_bound() { return 0; }
int ocr_mem_init(const char*, int) { return 0; }
int ocr_mem_end(const char*, int) { return 0; }
