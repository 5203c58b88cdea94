// The engine allocator's blocks as the fake memory-control library recorded them, for the
// tests that fail allocations one by one and look at what is left.
#pragma once

#include <cstddef>
#include <cstring>
#include <unordered_set>

#include "fake_memcore.h"

extern "C" int fake_memcore_count();
extern "C" const FakeMemcoreCall* fake_memcore_call(int index);
extern "C" void fake_memcore_fail_nth(int n);
extern "C" void fake_memcore_hold(int on);

namespace memtest {

// The long sweeps go over their failure points in this many test cases, each taking every
// kSweepShards-th point from its own offset: every point is still failed once, and each test
// process stays well inside its time limit under the sanitizers on a loaded machine.
constexpr int kSweepShards = 4;

inline bool is_entry(const FakeMemcoreCall& c, const char* entry) { return std::strcmp(c.entry, entry) == 0; }

// Blocks alive now and, when asked, the allocations made since recorded call `from`. The
// record only grows, so the live blocks are carried from call to call and each record is
// read once: a sweep that fails each of hundreds of allocations in turn would otherwise read
// the whole record twice per run, which under the sanitizers is most of its time.
inline size_t live_blocks(int* allocations = nullptr, int from = 0) {
    static std::unordered_set<void*> live;
    static int read = 0;
    const int n = fake_memcore_count();
    for (; read < n; ++read) {
        const FakeMemcoreCall& c = *fake_memcore_call(read);
        if (is_entry(c, "malloc__") || is_entry(c, "calloc__")) {
            if (c.result) live.insert(c.result);
        } else if (is_entry(c, "realloc__")) {
            if (c.result) {
                live.erase(c.block);
                live.insert(c.result);
            }
        } else if (is_entry(c, "free__")) {
            live.erase(c.block);
        }
    }
    if (allocations) {
        int made = 0;
        for (int i = from < 0 ? 0 : from; i < n; ++i) {
            const FakeMemcoreCall& c = *fake_memcore_call(i);
            made += is_entry(c, "malloc__") || is_entry(c, "calloc__") || (is_entry(c, "realloc__") && c.size > 0);
        }
        *allocations = made;
    }
    return live.size();
}

}  // namespace memtest
