/*
 * Implements the global and local heap calls on top of malloc, with a record kept for every live
 * block. A fixed block is named by its own data pointer and recorded in a shard chosen by that
 * address; a movable block is named by a made-up address in a reserved range, which leads to its
 * data. Each call first tests which of the two it was given, then works under that one lock. No
 * function holds two of these locks at once, so they need no locking order.
 */
#include "win32/memory.h"

#include <sys/mman.h>

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <unordered_map>
#include <vector>

#include "win32/errors.h"

namespace {

struct Block {
    void* data = nullptr;
    // The size the caller asked for, which may be 0 although one byte is then allocated.
    SIZE_T size = 0;
    UINT flags = 0;
    // Counted for movable blocks only; it stays 0 for fixed ones.
    UINT locks = 0;
};

// Movable handles are addresses inside a reserved, inaccessible range.
constexpr size_t kHandleRange = 16u << 20;
constexpr size_t kHandleStep = 16;

// The records of fixed blocks, spread over shards by address so that threads allocating at
// once rarely wait for each other (every page's buffers pass through here).
constexpr size_t kShards = 64;
struct Shard {
    std::mutex lock;
    std::unordered_map<uintptr_t, Block> fixed;  // pointer -> block
};

struct Heap {
    Shard shards[kShards];
    std::mutex lock;                                         // the movable blocks' records
    std::unordered_map<uintptr_t, Block> movable;            // handle -> block
    // Must change together with movable, under the same lock, or GlobalHandle would answer with a
    // stale handle.
    std::unordered_map<uintptr_t, uintptr_t> owner_of_data;  // movable data pointer -> handle
    uintptr_t range = 0;
    size_t next_slot = 0;
    std::vector<uintptr_t> free_slots;

    Heap() {
        void* r = mmap(nullptr, kHandleRange, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        // If the reservation fails, range stays 0: movable allocations then fail, while fixed ones
        // still work.
        range = (r == MAP_FAILED) ? 0 : reinterpret_cast<uintptr_t>(r);
    }
    // Call with the heap lock held. Freed values are reused first, the latest one foremost;
    // otherwise the next slot is taken. The first handle is range + 1 * 16 + 4 = range + 20, and
    // slot 1048575 is the last that fits. Returns 0 when none is left.
    uintptr_t new_handle() {
        if (!free_slots.empty()) {
            uintptr_t h = free_slots.back();
            free_slots.pop_back();
            return h;
        }
        if (!range || (next_slot + 1) * kHandleStep >= kHandleRange) return 0;
        return range + (++next_slot) * kHandleStep + 4;
    }
    // Nothing the C library hands out lies in the reserved range, so a value there can only
    // be a movable block's handle.
    bool is_handle(uintptr_t k) const { return range && k >= range && k < range + kHandleRange; }
    // The multiplication comes before the shift, so this takes the top 6 bits of the 64-bit
    // product, giving 0 to 63. Address 0x10 goes to shard 39 and 0x20 to shard 15. The 58 is tied
    // to kShards: changing one means changing the other.
    Shard& shard_of(uintptr_t k) { return shards[(k >> 4) * 0x9E3779B97F4A7C15ull >> 58]; }
};

Heap& heap() {
    // Never deleted, so blocks can still be freed from static destructors at exit.
    static Heap* h = new Heap;
    return *h;
}

void* raw_alloc(SIZE_T bytes, bool zero) {
    // A zero-byte block still gets a distinct address.
    void* p = zero ? std::calloc(1, bytes ? bytes : 1) : std::malloc(bytes ? bytes : 1);
    return p;
}

}  // namespace

HGLOBAL GlobalAlloc(UINT flags, SIZE_T bytes) {
    void* data = raw_alloc(bytes, (flags & GMEM_ZEROINIT) != 0);
    if (!data) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    Heap& h = heap();
    Block b{data, bytes, flags, 0};
    const uintptr_t key = reinterpret_cast<uintptr_t>(data);
    uintptr_t hv = 0;
    // The records are entered whole or not at all: when the table cannot grow, the block is
    // given back and the call fails as an exhausted heap does.
    if (flags & GMEM_MOVEABLE) {
        std::lock_guard<std::mutex> g(h.lock);
        try {
            hv = h.new_handle();
            if (!hv) {
                std::free(data);
                SetLastError(ERROR_NOT_ENOUGH_MEMORY);
                return nullptr;
            }
            h.movable[hv] = b;
            h.owner_of_data[key] = hv;
            return reinterpret_cast<HGLOBAL>(hv);
        } catch (const std::bad_alloc&) {
            if (hv) {
                // Either insertion may have thrown, so both keys are erased; erasing an absent key
                // does nothing.
                h.movable.erase(hv);
                h.owner_of_data.erase(key);
                h.free_slots.push_back(hv);
            }
            std::free(data);
            SetLastError(ERROR_NOT_ENOUGH_MEMORY);
            return nullptr;
        }
    }
    Shard& s = h.shard_of(key);
    std::lock_guard<std::mutex> g(s.lock);
    try {
        s.fixed[key] = b;
        return reinterpret_cast<HGLOBAL>(data);
    } catch (const std::bad_alloc&) {
        std::free(data);
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
}

LPVOID GlobalLock(HGLOBAL mem) {
    Heap& h = heap();
    uintptr_t k = reinterpret_cast<uintptr_t>(mem);
    if (h.is_handle(k)) {
        std::lock_guard<std::mutex> g(h.lock);
        auto m = h.movable.find(k);
        if (m != h.movable.end()) {
            // The count stops at 255, the most that GMEM_LOCKCOUNT can report; locks beyond that
            // are not counted.
            if (m->second.locks < GMEM_LOCKCOUNT) ++m->second.locks;
            return m->second.data;
        }
    } else {
        Shard& s = h.shard_of(k);
        std::lock_guard<std::mutex> g(s.lock);
        if (s.fixed.count(k)) return mem;
    }
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
}

// TRUE means the block is still locked. After two locks, the first unlock gives TRUE, the second
// FALSE with NO_ERROR, and a third FALSE with ERROR_NOT_LOCKED, so callers need the last error to
// tell the FALSE results apart. A live fixed block gives FALSE and leaves the last error alone.
BOOL GlobalUnlock(HGLOBAL mem) {
    Heap& h = heap();
    uintptr_t k = reinterpret_cast<uintptr_t>(mem);
    if (h.is_handle(k)) {
        std::lock_guard<std::mutex> g(h.lock);
        auto m = h.movable.find(k);
        if (m != h.movable.end()) {
            if (m->second.locks == 0) {
                SetLastError(ERROR_NOT_LOCKED);
                return FALSE;
            }
            --m->second.locks;
            SetLastError(NO_ERROR);
            return m->second.locks != 0;
        }
    } else {
        Shard& s = h.shard_of(k);
        std::lock_guard<std::mutex> g(s.lock);
        if (s.fixed.count(k)) return FALSE;
    }
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
}

// A live zero-byte block also gives 0, but without touching the last error.
SIZE_T GlobalSize(HGLOBAL mem) {
    Heap& h = heap();
    uintptr_t k = reinterpret_cast<uintptr_t>(mem);
    if (h.is_handle(k)) {
        std::lock_guard<std::mutex> g(h.lock);
        auto m = h.movable.find(k);
        if (m != h.movable.end()) return m->second.size;
    } else {
        Shard& s = h.shard_of(k);
        std::lock_guard<std::mutex> g(s.lock);
        auto f = s.fixed.find(k);
        if (f != s.fixed.end()) return f->second.size;
    }
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
}

// Reports only the lock count; the flags given at allocation are not returned. Unlike its
// neighbours it sets no last error, since GMEM_INVALID_HANDLE lies outside the count's bits.
UINT GlobalFlags(HGLOBAL mem) {
    Heap& h = heap();
    uintptr_t k = reinterpret_cast<uintptr_t>(mem);
    if (h.is_handle(k)) {
        std::lock_guard<std::mutex> g(h.lock);
        auto m = h.movable.find(k);
        if (m != h.movable.end()) return m->second.locks & GMEM_LOCKCOUNT;
    } else {
        Shard& s = h.shard_of(k);
        std::lock_guard<std::mutex> g(s.lock);
        if (s.fixed.count(k)) return 0;
    }
    return GMEM_INVALID_HANDLE;
}

// Matches only the exact start of a block's data; a pointer into its middle is not found, nor is a
// movable handle itself.
HGLOBAL GlobalHandle(LPCVOID p) {
    Heap& h = heap();
    uintptr_t k = reinterpret_cast<uintptr_t>(p);
    {
        std::lock_guard<std::mutex> g(h.lock);
        auto o = h.owner_of_data.find(k);
        if (o != h.owner_of_data.end()) return reinterpret_cast<HGLOBAL>(o->second);
    }
    if (!h.is_handle(k)) {
        Shard& s = h.shard_of(k);
        std::lock_guard<std::mutex> g(s.lock);
        if (s.fixed.count(k)) return const_cast<LPVOID>(p);
    }
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
}

HGLOBAL GlobalReAlloc(HGLOBAL mem, SIZE_T bytes, UINT flags) {
    Heap& h = heap();
    uintptr_t k = reinterpret_cast<uintptr_t>(mem);
    auto resize = [&](Block& b) -> bool {
        void* nd = std::realloc(b.data, bytes ? bytes : 1);
        if (!nd) return false;
        // Clears only the added tail: growing from 10 to 16 bytes zeroes bytes 10 to 15. b.size
        // must still hold the old size here.
        if ((flags & GMEM_ZEROINIT) && bytes > b.size) std::memset(static_cast<char*>(nd) + b.size, 0, bytes - b.size);
        b.data = nd;
        b.size = bytes;
        return true;
    };
    if (h.is_handle(k)) {
        std::lock_guard<std::mutex> g(h.lock);
        auto m = h.movable.find(k);
        if (m != h.movable.end()) {
            if (flags & GMEM_MODIFY) return mem;
            h.owner_of_data.erase(reinterpret_cast<uintptr_t>(m->second.data));
            bool ok = resize(m->second);
            // Runs on failure too: realloc then leaves the old data in place, and its reverse
            // entry has to come back.
            h.owner_of_data[reinterpret_cast<uintptr_t>(m->second.data)] = k;
            if (!ok) {
                SetLastError(ERROR_NOT_ENOUGH_MEMORY);
                return nullptr;
            }
            return mem;
        }
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    Block b;
    {
        Shard& s = h.shard_of(k);
        std::lock_guard<std::mutex> g(s.lock);
        auto f = s.fixed.find(k);
        if (f == s.fixed.end()) {
            SetLastError(ERROR_INVALID_HANDLE);
            return nullptr;
        }
        if (flags & GMEM_MODIFY) return mem;
        // A fixed block may move only when the caller allows it.
        if (!(flags & GMEM_MOVEABLE) && bytes > f->second.size) {
            SetLastError(ERROR_NOT_ENOUGH_MEMORY);
            return nullptr;
        }
        b = f->second;
        if (!resize(b)) {
            SetLastError(ERROR_NOT_ENOUGH_MEMORY);
            return nullptr;
        }
        if (b.data == mem) {
            f->second = b;
            return mem;
        }
        // realloc has already released the old address, and another thread may be given it by
        // malloc. That thread needs this same shard to record it, so erasing before the lock is
        // dropped cannot remove its new record.
        s.fixed.erase(f);
    }
    // Moved: its record goes to the shard of its new address.
    const uintptr_t moved = reinterpret_cast<uintptr_t>(b.data);
    // The new address may fall in the same shard, so the first guard had to end before this one;
    // locking a std::mutex twice in one thread is undefined.
    Shard& to = h.shard_of(moved);
    std::lock_guard<std::mutex> g(to.lock);
    try {
        to.fixed[moved] = b;
    } catch (const std::bad_alloc&) {
        std::free(b.data);
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    return reinterpret_cast<HGLOBAL>(b.data);
}

// Frees the block whatever its lock count. The record goes before the memory does, since once
// freed the address can be handed out and recorded again by another thread. A movable handle's
// value is likewise reused by later allocations.
HGLOBAL GlobalFree(HGLOBAL mem) {
    if (!mem) return nullptr;
    void* data = nullptr;
    Heap& h = heap();
    uintptr_t k = reinterpret_cast<uintptr_t>(mem);
    if (h.is_handle(k)) {
        std::lock_guard<std::mutex> g(h.lock);
        auto m = h.movable.find(k);
        if (m == h.movable.end()) {
            SetLastError(ERROR_INVALID_HANDLE);
            return mem;
        }
        data = m->second.data;
        h.owner_of_data.erase(reinterpret_cast<uintptr_t>(data));
        h.movable.erase(m);
        h.free_slots.push_back(k);
    } else {
        Shard& s = h.shard_of(k);
        std::lock_guard<std::mutex> g(s.lock);
        auto f = s.fixed.find(k);
        if (f == s.fixed.end()) {
            SetLastError(ERROR_INVALID_HANDLE);
            return mem;
        }
        data = f->second.data;
        s.fixed.erase(f);
    }
    std::free(data);
    return nullptr;
}

// The LMEM flags have the same values as their GMEM counterparts, so they pass through unchanged,
// and local and global blocks share the same records.
HLOCAL LocalAlloc(UINT flags, SIZE_T bytes) { return GlobalAlloc(flags, bytes); }
HLOCAL LocalReAlloc(HLOCAL mem, SIZE_T bytes, UINT flags) { return GlobalReAlloc(mem, bytes, flags); }
LPVOID LocalLock(HLOCAL mem) { return GlobalLock(mem); }
BOOL LocalUnlock(HLOCAL mem) { return GlobalUnlock(mem); }
SIZE_T LocalSize(HLOCAL mem) { return GlobalSize(mem); }
HLOCAL LocalFree(HLOCAL mem) { return GlobalFree(mem); }

namespace plat {
// Takes the locks one after another, so the sum is exact only while no other thread allocates or
// frees.
size_t global_live_blocks() {
    Heap& h = heap();
    size_t n = 0;
    for (Shard& s : h.shards) {
        std::lock_guard<std::mutex> g(s.lock);
        n += s.fixed.size();
    }
    std::lock_guard<std::mutex> g(h.lock);
    return n + h.movable.size();
}
}  // namespace plat
