// The colour line-segment extraction under the fake memory-control library: an allocation
// failure at each step leaves an empty result and nothing allocated.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "colortbl_region.h"
#include "fake_memcore.h"

extern "C" int fake_memcore_count();
extern "C" const FakeMemcoreCall* fake_memcore_call(int index);
extern "C" void fake_memcore_fail_nth(int n);

namespace {

struct Census {
    size_t live = 0;
    int allocations = 0;  // of a non-zero size, as the failure switch counts them
};

Census census(int from) {
    std::set<void*> live;
    Census c;
    const int n = fake_memcore_count();
    for (int i = 0; i < n; ++i) {
        const FakeMemcoreCall& call = *fake_memcore_call(i);
        const std::string e = call.entry;
        if (e == "malloc__" || e == "calloc__" || e == "realloc__") {
            if (i >= from && call.size * (e == "calloc__" ? call.count : 1) > 0) ++c.allocations;
            if (e == "realloc__" && call.result) live.erase(call.block);
            if (call.result) live.insert(call.result);
        } else if (e == "free__") {
            live.erase(call.block);
        }
    }
    c.live = live.size();
    return c;
}

colortbl::Region two_tables() {
    colortbl::Region r(520, 200);
    for (int y : {20, 170}) {
        r.fill(20, y, 200, y + 2, 50);
        r.fill(300, y, 500, y + 2, 50);
    }
    for (int x : {20, 198, 300, 498}) r.fill(x, 20, x + 2, 172, 50);
    return r;
}

}  // namespace

TEST(ColourExtractionMemory, EachFailedAllocationLeavesNoTableAndNothingAllocated) {
    colortbl::Region r = two_tables();
    const int start = fake_memcore_count();
    SEGHYOUALL all{};
    ASSERT_EQ(1, senbunfbmain(r.grey.data(), r.W, r.H, 5, 5, -0.3f, &all));
    ASSERT_EQ(2, all.count);
    free_seghyouall(&all);
    const Census whole = census(start);
    // six work areas, the reach arrays, two count arrays, six chaining lists; the result's
    // table array and four segment arrays
    ASSERT_EQ(6 + 1 + 2 + 6 + 1 + 4, whole.allocations);
    for (int n = 1; n <= whole.allocations; ++n) {
        const size_t before = census(0).live;
        SEGHYOUALL out{};
        out.count = 7;
        fake_memcore_fail_nth(n);
        const int rc = senbunfbmain(r.grey.data(), r.W, r.H, 5, 5, -0.3f, &out);
        fake_memcore_fail_nth(0);
        // the result is built last: a failure there still ends the steps as done
        EXPECT_EQ(n <= 15 ? 0 : 1, rc) << n;
        EXPECT_EQ(0, out.count) << n;
        EXPECT_EQ(nullptr, out.tables) << n;
        EXPECT_EQ(before, census(0).live) << n;
    }
}
