// TableMain2 under allocation failures: every failure ends the call with a failure code, frees all it
// took (the caller's grid too) and leaves the tables appended before untouched.
#include <gtest/gtest.h>

#include <string.h>

#include <set>
#include <string>
#include <vector>

#include "O9iptablecore.h"
#include "memcore_blocks.h"
#include "form_render.h"
#include "memcorewrapper.h"


namespace {

using memtest::live_blocks;

using memtest::kSweepShards;

class TableMain2Memory : public ::testing::TestWithParam<int> {};

TEST_P(TableMain2Memory, EveryFailureFailsFreesAllAndKeepsEarlierTables) {
    // A 3 x 3 table, its region's 1-bit image with the 64-pixel frame, at 200 dpi.
    formtest::FormCanvas c(300, 240);
    c.grid(40, 40, {70, 70, 70}, {50, 50, 50}, 2);
    const int x1 = 20, y1 = 20, x2 = 279, y2 = 219;
    const int W = 8 * (x2 / 8 - x1 / 8 + 1) + 128, H = y2 - y1 + 129, rb = (W + 7) / 8;
    std::vector<uint8_t> bits(static_cast<size_t>(rb) * H, 0);
    const std::vector<uint8_t> page = c.bits1();
    const int prb = (c.width() + 7) / 8;
    for (int y = y1; y <= y2; ++y)
        for (int x = x1; x <= x2; ++x)
            if ((page[static_cast<size_t>(y) * prb + x / 8] >> (7 - x % 8)) & 1) {
                const int X = 64 + x1 % 8 + x - x1, Y = 64 + y - y1;
                bits[static_cast<size_t>(Y) * rb + X / 8] |= static_cast<uint8_t>(0x80 >> (X % 8));
            }
    const int c1 = (y1 << 16) | x1, c2 = (y2 << 16) | x2;
    const auto run = [&](HYOUALL* all, GRIDINFO* grid) {
        return TableMain2(bits.data(), bits.data(), W, H, W, 200, all, 1, nullptr, nullptr, 0, 0, 0, 0, 3, grid,
                          nullptr, c1, c2, 0, 0);
    };
    HYOUALL all{};
    GRIDINFO grid{};
    int total = 0;
    {
        const int from = fake_memcore_count();
        ASSERT_EQ(0, run(&all, &grid));
        ASSERT_EQ(1, all.tableCount);
        EXPECT_EQ(9, all.cellTotal);
        live_blocks(&total, from);
        FreeGrid(&grid);
    }
    ASSERT_GT(total, 10);
    const HYOUALL before = all;
    const HYOU first = all.tables[0];
    const int step = total > 200 ? total / 100 : 1;
    for (int n = 1 + GetParam() * step; n <= total; n += kSweepShards * step) {
        const size_t live = live_blocks();
        fake_memcore_fail_nth(n);
        const int rc = run(&all, &grid);
        fake_memcore_fail_nth(0);
        // 1, or the image information's own codes for a failure inside its gradient (2) and
        // binarization (14) steps.
        EXPECT_TRUE(rc == 1 || rc == 2 || rc == 14) << "allocation " << n << ": " << rc;
        EXPECT_EQ(live, live_blocks()) << n;
        EXPECT_EQ(before.tableCount, all.tableCount) << n;
        EXPECT_EQ(before.cellTotal, all.cellTotal) << n;
        EXPECT_EQ(before.hlineTotal, all.hlineTotal) << n;
        EXPECT_EQ(0, memcmp(&first, &all.tables[0], sizeof first)) << n;
        EXPECT_EQ(nullptr, grid.rows) << n;
        EXPECT_EQ(0, grid.ncells) << n;
    }
    FreeHYOUALL(all);
}

INSTANTIATE_TEST_SUITE_P(Shards, TableMain2Memory, ::testing::Range(0, kSweepShards));

}  // namespace
