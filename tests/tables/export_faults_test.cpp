// The table exports as a host meets them when memory runs out: operator new and the engine
// allocator fail at each of their calls in one run in turn. Every run answers the engine's
// out-of-memory code (or the stage code the engine documents for a failure there) or
// succeeds with the clean result; no exception leaves the export, no block of either
// allocator is left, and a later run without failures gives the clean result again.
#include <gtest/gtest.h>

#include <string.h>

#include <vector>

#include "O9iptablecore.h"
#include "failing_new.h"
#include "form_render.h"
#include "memcore_blocks.h"
#include "test_root.h"
#include "win32/module.h"
#include "win32/paths.h"

namespace {

using memtest::kSweepShards;
using memtest::live_blocks;

// A 3 x 3 grid with a dotted rule beside it as TableMain2's caller hands it: the region's
// 1-bit image with its 64-pixel frame, at 200 dpi.
struct GridRegion {
    std::vector<uint8_t> bits;
    int W = 0, H = 0, c1 = 0, c2 = 0;
    GridRegion() {
        formtest::FormCanvas c(300, 240);
        c.grid(40, 40, {70, 70, 70}, {50, 50, 50}, 2);
        c.dashed_hrule(40, 250, 210, 2, 3, 3);
        const int x1 = 20, y1 = 20, x2 = 279, y2 = 219;
        W = 8 * (x2 / 8 - x1 / 8 + 1) + 128;
        H = y2 - y1 + 129;
        const int rb = (W + 7) / 8, prb = (c.width() + 7) / 8;
        bits.assign(static_cast<size_t>(rb) * H, 0);
        const std::vector<uint8_t> page = c.bits1();
        for (int y = y1; y <= y2; ++y)
            for (int x = x1; x <= x2; ++x)
                if ((page[static_cast<size_t>(y) * prb + x / 8] >> (7 - x % 8)) & 1) {
                    const int X = 64 + x1 % 8 + x - x1, Y = 64 + y - y1;
                    bits[static_cast<size_t>(Y) * rb + X / 8] |= static_cast<uint8_t>(0x80 >> (X % 8));
                }
        c1 = (y1 << 16) | x1;
        c2 = (y2 << 16) | x2;
    }
    int run(HYOUALL* all, GRIDINFO* grid) {
        return TableMain2(bits.data(), bits.data(), W, H, W, 200, all, 1, nullptr, nullptr, 0, 0, 0, 0, 3, grid,
                          nullptr, c1, c2, 0, 0);
    }
};

// One export call with operator new armed to fail at n (0: counting only). An exception
// leaving the export fails the test and counts as code -1.
template <class Call>
int armed_call(long n, Call call, long* counted = nullptr) {
    int rc = -1;
    failing_new::arm(n);
    try {
        rc = call();
    } catch (...) {
        ADD_FAILURE() << "an exception left the export at allocation " << n;
    }
    const long c = failing_new::disarm();
    if (counted) *counted = c;
    return rc;
}

// The threads library TableMain2 loads for each call, held for the whole sweep: the loader
// then only counts references, and no record of a module loaded afresh comes and goes.
class TableMain2Faults : public ::testing::TestWithParam<int> {
protected:
    void SetUp() override {
        threads_ = LoadLibraryA(plat::unmap_path(testsupport::program_folder() + "/pthread.so").c_str());
        ASSERT_NE(nullptr, threads_);
    }
    void TearDown() override {
        if (threads_) FreeLibrary(threads_);
    }
    HMODULE threads_ = nullptr;
};

TEST_P(TableMain2Faults, EachFailingAllocationAnswersOneOrTheCleanTableAndLeavesNothing) {
    GridRegion g;
    long newCalls = 0;
    int engineCalls = 0;
    {
        HYOUALL all{};
        GRIDINFO grid{};
        ASSERT_EQ(0, g.run(&all, &grid));  // first use: the engine's lasting state is made here
        FreeGrid(&grid);
        FreeHYOUALL(all);
        all = HYOUALL{};
        live_blocks();
        const int from = fake_memcore_count();
        ASSERT_EQ(0, armed_call(0, [&] { return g.run(&all, &grid); }, &newCalls));
        ASSERT_EQ(1, all.tableCount);
        ASSERT_EQ(9, all.cellTotal);
        FreeGrid(&grid);
        FreeHYOUALL(all);
        live_blocks(&engineCalls, from);
    }
    ASSERT_GT(newCalls, 50);
    // Operator new's calls are failed first, then the engine allocator's.
    const long total = newCalls + engineCalls;
    int failures = 0;
    for (long n = 1 + GetParam(); n <= total; n += kSweepShards) {
        const size_t engineBlocks = live_blocks();
        const long blocks = failing_new::live();
        HYOUALL all{};
        GRIDINFO grid{};
        if (n > newCalls) fake_memcore_fail_nth(static_cast<int>(n - newCalls));
        const int rc = armed_call(n <= newCalls ? n : 0, [&] { return g.run(&all, &grid); });
        fake_memcore_fail_nth(0);
        if (rc == 0) {
            // A failure the engine got round (or none at all) still gives the whole table.
            EXPECT_EQ(1, all.tableCount) << n;
            EXPECT_EQ(9, all.cellTotal) << n;
            FreeGrid(&grid);
            FreeHYOUALL(all);
        } else {
            ++failures;
            // 1, or the image information's own codes for its gradient (2) and binarization (14).
            EXPECT_TRUE(rc == 1 || rc == 2 || rc == 14) << "allocation " << n << ": " << rc;
            EXPECT_EQ(0, all.tableCount) << n;
            EXPECT_EQ(nullptr, grid.rows) << n;
        }
        EXPECT_EQ(engineBlocks, live_blocks()) << n;
        EXPECT_EQ(blocks, failing_new::live()) << n;
    }
    EXPECT_GT(failures, 0);
    HYOUALL all{};
    ASSERT_EQ(0, g.run(&all, nullptr));
    EXPECT_EQ(1, all.tableCount);
    EXPECT_EQ(9, all.cellTotal);
    FreeHYOUALL(all);
}

INSTANTIATE_TEST_SUITE_P(Shards, TableMain2Faults, ::testing::Range(0, kSweepShards));

class TableMainFaults : public ::testing::TestWithParam<int> {};

TEST_P(TableMainFaults, EachFailingAllocationAnswersItsCodeOrTheCleanTablesAndLeavesNothing) {
    // Two tables on a 1-bit page at 200 dpi, one with a dashed inner rule and specks.
    formtest::FormCanvas c(900, 560);
    c.grid(60, 60, {200, 200}, {100, 100, 100}, 2);
    c.dashed_vrule(160, 66, 354, 2, 6, 6);
    c.specks(70, 70, 250, 150, 30, 5);
    c.grid(600, 100, {200}, {150}, 2);
    const std::vector<uint8_t> page = c.bits1();
    // The caller's two page buffers, filled afresh before each run (outside the armed window).
    std::vector<uint8_t> a, b;
    const auto fresh = [&] { a = page, b = page; };
    const auto run = [&](HYOUALL* out) {
        return TableMain(a.data(), b.data(), c.width(), c.height(), 0, 200, out, 1, nullptr, nullptr, 0, 0, 0, 0, 0);
    };
    // The first engine allocates through the engine allocator only: both allocators are
    // failed in turn, operator new's calls first.
    long newCalls = 0;
    int engineCalls = 0, clean = 0;
    {
        HYOUALL out{};
        fresh();
        ASSERT_EQ(0, run(&out));
        FreeHYOUALL(out);
        out = HYOUALL{};
        fresh();
        const int from = fake_memcore_count();
        ASSERT_EQ(0, armed_call(0, [&] { return run(&out); }, &newCalls));
        live_blocks(&engineCalls, from);
        ASSERT_EQ(2, out.tableCount);
        clean = out.cellTotal;
        FreeHYOUALL(out);
    }
    ASSERT_GT(engineCalls, 100);
    const long total = newCalls + engineCalls;
    int failures = 0;
    for (long n = 1 + GetParam(); n <= total; n += kSweepShards) {
        fresh();
        const size_t engineBlocks = live_blocks();
        const long blocks = failing_new::live();
        HYOUALL out{};
        if (n > newCalls) fake_memcore_fail_nth(static_cast<int>(n - newCalls));
        const int rc = armed_call(n <= newCalls ? n : 0, [&] { return run(&out); });
        fake_memcore_fail_nth(0);
        if (rc == 0) {
            // Item boxes are optional: a cell may come without them.
            EXPECT_EQ(2, out.tableCount) << n;
            FreeHYOUALL(out);
        } else {
            ++failures;
            // 1, 8 for a failure inside a labelling and 10 for the working image, as the first
            // engine documents.
            EXPECT_TRUE(rc == 1 || rc == 8 || rc == 10) << "allocation " << n << ": " << rc;
            const HYOUALL zero{};
            EXPECT_EQ(0, memcmp(&zero, &out, sizeof out)) << n;
        }
        EXPECT_EQ(engineBlocks, live_blocks()) << n;
        EXPECT_EQ(blocks, failing_new::live()) << n;
    }
    EXPECT_GT(failures, 0);
    HYOUALL out{};
    fresh();
    ASSERT_EQ(0, run(&out));
    EXPECT_EQ(2, out.tableCount);
    EXPECT_EQ(clean, out.cellTotal);
    FreeHYOUALL(out);
}

INSTANTIATE_TEST_SUITE_P(Shards, TableMainFaults, ::testing::Range(0, kSweepShards));

}  // namespace
