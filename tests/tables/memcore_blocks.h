// The engine allocator's blocks as the fake memory-control library recorded them, for the
// tests that fail allocations one by one and look at what is left.
#pragma once

#include <cstddef>
#include <set>
#include <string>

#include "fake_memcore.h"

extern "C" int fake_memcore_count();
extern "C" const FakeMemcoreCall* fake_memcore_call(int index);
extern "C" void fake_memcore_fail_nth(int n);

namespace memtest {

// Blocks alive now and, when asked, the allocations made since recorded call `from`.
inline size_t live_blocks(int* allocations = nullptr, int from = 0) {
    std::set<void*> live;
    int made = 0;
    const int n = fake_memcore_count();
    for (int i = 0; i < n; ++i) {
        const FakeMemcoreCall& c = *fake_memcore_call(i);
        const std::string e = c.entry;
        const bool alloc = e == "malloc__" || e == "calloc__" || (e == "realloc__" && c.size > 0);
        if (alloc && i >= from) ++made;
        if (e == "malloc__" || e == "calloc__") {
            if (c.result) live.insert(c.result);
        } else if (e == "realloc__") {
            if (c.result) {
                live.erase(c.block);
                live.insert(c.result);
            }
        } else if (e == "free__") {
            live.erase(c.block);
        }
    }
    if (allocations) *allocations = made;
    return live.size();
}

}  // namespace memtest
