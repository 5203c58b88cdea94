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
    SIZE_T size = 0;
    UINT flags = 0;
    UINT locks = 0;
};

// Movable handles are addresses inside a reserved, inaccessible range.
constexpr size_t kHandleRange = 16u << 20;
constexpr size_t kHandleStep = 16;

struct Heap {
    std::mutex lock;
    std::unordered_map<uintptr_t, Block> fixed;    // pointer -> block
    std::unordered_map<uintptr_t, Block> movable;  // handle -> block
    std::unordered_map<uintptr_t, uintptr_t> owner_of_data;  // movable data pointer -> handle
    uintptr_t range = 0;
    size_t next_slot = 0;
    std::vector<uintptr_t> free_slots;

    Heap() {
        void* r = mmap(nullptr, kHandleRange, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        range = (r == MAP_FAILED) ? 0 : reinterpret_cast<uintptr_t>(r);
    }
    uintptr_t new_handle() {
        if (!free_slots.empty()) {
            uintptr_t h = free_slots.back();
            free_slots.pop_back();
            return h;
        }
        if (!range || (next_slot + 1) * kHandleStep >= kHandleRange) return 0;
        return range + (++next_slot) * kHandleStep + 4;
    }
};

Heap& heap() {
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
    std::lock_guard<std::mutex> g(h.lock);
    Block b{data, bytes, flags, 0};
    const uintptr_t key = reinterpret_cast<uintptr_t>(data);
    uintptr_t hv = 0;
    // The records are entered whole or not at all: when the table cannot grow, the block is
    // given back and the call fails as an exhausted heap does.
    try {
        if (flags & GMEM_MOVEABLE) {
            hv = h.new_handle();
            if (!hv) {
                std::free(data);
                SetLastError(ERROR_NOT_ENOUGH_MEMORY);
                return nullptr;
            }
            h.movable[hv] = b;
            h.owner_of_data[key] = hv;
            return reinterpret_cast<HGLOBAL>(hv);
        }
        h.fixed[key] = b;
        return reinterpret_cast<HGLOBAL>(data);
    } catch (const std::bad_alloc&) {
        if (hv) {
            h.movable.erase(hv);
            h.owner_of_data.erase(key);
        }
        std::free(data);
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
}

LPVOID GlobalLock(HGLOBAL mem) {
    Heap& h = heap();
    std::lock_guard<std::mutex> g(h.lock);
    uintptr_t k = reinterpret_cast<uintptr_t>(mem);
    auto m = h.movable.find(k);
    if (m != h.movable.end()) {
        if (m->second.locks < GMEM_LOCKCOUNT) ++m->second.locks;
        return m->second.data;
    }
    if (h.fixed.count(k)) return mem;
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
}

BOOL GlobalUnlock(HGLOBAL mem) {
    Heap& h = heap();
    std::lock_guard<std::mutex> g(h.lock);
    uintptr_t k = reinterpret_cast<uintptr_t>(mem);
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
    if (h.fixed.count(k)) return FALSE;
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
}

SIZE_T GlobalSize(HGLOBAL mem) {
    Heap& h = heap();
    std::lock_guard<std::mutex> g(h.lock);
    uintptr_t k = reinterpret_cast<uintptr_t>(mem);
    auto m = h.movable.find(k);
    if (m != h.movable.end()) return m->second.size;
    auto f = h.fixed.find(k);
    if (f != h.fixed.end()) return f->second.size;
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
}

UINT GlobalFlags(HGLOBAL mem) {
    Heap& h = heap();
    std::lock_guard<std::mutex> g(h.lock);
    uintptr_t k = reinterpret_cast<uintptr_t>(mem);
    auto m = h.movable.find(k);
    if (m != h.movable.end()) return m->second.locks & GMEM_LOCKCOUNT;
    if (h.fixed.count(k)) return 0;
    return GMEM_INVALID_HANDLE;
}

HGLOBAL GlobalHandle(LPCVOID p) {
    Heap& h = heap();
    std::lock_guard<std::mutex> g(h.lock);
    uintptr_t k = reinterpret_cast<uintptr_t>(p);
    auto o = h.owner_of_data.find(k);
    if (o != h.owner_of_data.end()) return reinterpret_cast<HGLOBAL>(o->second);
    if (h.fixed.count(k)) return const_cast<LPVOID>(p);
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
}

HGLOBAL GlobalReAlloc(HGLOBAL mem, SIZE_T bytes, UINT flags) {
    Heap& h = heap();
    std::lock_guard<std::mutex> g(h.lock);
    uintptr_t k = reinterpret_cast<uintptr_t>(mem);
    auto resize = [&](Block& b) -> bool {
        void* nd = std::realloc(b.data, bytes ? bytes : 1);
        if (!nd) return false;
        if ((flags & GMEM_ZEROINIT) && bytes > b.size) std::memset(static_cast<char*>(nd) + b.size, 0, bytes - b.size);
        b.data = nd;
        b.size = bytes;
        return true;
    };
    auto m = h.movable.find(k);
    if (m != h.movable.end()) {
        if (flags & GMEM_MODIFY) return mem;
        h.owner_of_data.erase(reinterpret_cast<uintptr_t>(m->second.data));
        bool ok = resize(m->second);
        h.owner_of_data[reinterpret_cast<uintptr_t>(m->second.data)] = k;
        if (!ok) {
            SetLastError(ERROR_NOT_ENOUGH_MEMORY);
            return nullptr;
        }
        return mem;
    }
    auto f = h.fixed.find(k);
    if (f != h.fixed.end()) {
        if (flags & GMEM_MODIFY) return mem;
        // A fixed block may move only when the caller allows it.
        if (!(flags & GMEM_MOVEABLE) && bytes > f->second.size) {
            SetLastError(ERROR_NOT_ENOUGH_MEMORY);
            return nullptr;
        }
        Block b = f->second;
        if (!resize(b)) {
            SetLastError(ERROR_NOT_ENOUGH_MEMORY);
            return nullptr;
        }
        h.fixed.erase(f);
        h.fixed[reinterpret_cast<uintptr_t>(b.data)] = b;
        return reinterpret_cast<HGLOBAL>(b.data);
    }
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
}

HGLOBAL GlobalFree(HGLOBAL mem) {
    if (!mem) return nullptr;
    void* data = nullptr;
    {
        Heap& h = heap();
        std::lock_guard<std::mutex> g(h.lock);
        uintptr_t k = reinterpret_cast<uintptr_t>(mem);
        auto m = h.movable.find(k);
        if (m != h.movable.end()) {
            data = m->second.data;
            h.owner_of_data.erase(reinterpret_cast<uintptr_t>(data));
            h.movable.erase(m);
            h.free_slots.push_back(k);
        } else {
            auto f = h.fixed.find(k);
            if (f == h.fixed.end()) {
                SetLastError(ERROR_INVALID_HANDLE);
                return mem;
            }
            data = f->second.data;
            h.fixed.erase(f);
        }
    }
    std::free(data);
    return nullptr;
}

HLOCAL LocalAlloc(UINT flags, SIZE_T bytes) { return GlobalAlloc(flags, bytes); }
HLOCAL LocalReAlloc(HLOCAL mem, SIZE_T bytes, UINT flags) { return GlobalReAlloc(mem, bytes, flags); }
LPVOID LocalLock(HLOCAL mem) { return GlobalLock(mem); }
BOOL LocalUnlock(HLOCAL mem) { return GlobalUnlock(mem); }
SIZE_T LocalSize(HLOCAL mem) { return GlobalSize(mem); }
HLOCAL LocalFree(HLOCAL mem) { return GlobalFree(mem); }

namespace plat {
size_t global_live_blocks() {
    Heap& h = heap();
    std::lock_guard<std::mutex> g(h.lock);
    return h.fixed.size() + h.movable.size();
}
}  // namespace plat
