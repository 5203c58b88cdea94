// The colour form-table pipeline under the fake memory-control library: an allocation
// failure injected at each call in turn ends the page with its code, releases every block
// (the accepted tables included) and hands no list over.
#include <gtest/gtest.h>

#include <string.h>

#include <set>
#include <string>
#include <vector>

#include "memcore_blocks.h"
#include "form_render.h"
#include "formsettings.h"
#include "srcselkkcall/s_freehyou.h"
#include "srctablemain/formpipelines.h"
#include "tablesettings.h"


namespace {

using memtest::live_blocks;

XYLABEL box(int n, int x1, int y1, int x2, int y2) {
    return XYLABEL{n, static_cast<uint16_t>(x1), static_cast<uint16_t>(y1), static_cast<uint16_t>(x2),
                   static_cast<uint16_t>(y2), 0};
}

using memtest::kSweepShards;

class ColourPipelineMemory : public ::testing::TestWithParam<int> {};

TEST_P(ColourPipelineMemory, EveryInjectedFailureReleasesEverything) {
    // Three tables at 150 dpi (working 75 dpi, R = 2): two grids and a box.
    const int W = 800, H = 480;
    formtest::FormCanvas c(W, H, 0xF5F5F5);
    c.grid(100, 100, {200, 200}, {100, 100}, 4, 0x969696);
    c.grid(600, 100, {150}, {120}, 4, 0x969696);
    c.grid(100, 360, {300}, {80}, 4, 0x969696);
    const std::vector<uint8_t> bits = c.bits1(0, 200);
    int stride = 0;
    const std::vector<uint8_t> grey = c.grey8(&stride);
    auto run = [&](SELHYOU** tables, int32_t* count, int linesOnly) {
        page_width = W;
        page_height = H;
        page_reduction = 2;
        use_page_reduction = 1;
        keep_diagonal_lines = 1;
        std::vector<uint8_t> a = bits, b = bits;
        std::vector<XYLABEL> labels = {XYLABEL{}, box(1, 50, 50, 251, 151), box(2, 300, 50, 376, 111),
                                       box(3, 50, 180, 201, 221)};
        int32_t n = 3;
        XYLABEL* L = labels.data();
        return sel_fr_hyou_wbcl(a.data(), b.data(), &n, &L, W / 2, nullptr, nullptr, nullptr, 0, 0, nullptr, nullptr,
                                nullptr, nullptr, 0, 0, nullptr, nullptr, nullptr, nullptr, 75, W / 2, H / 2, tables,
                                count, linesOnly, 0, const_cast<uint8_t*>(grey.data()), W, H);
    };
    for (int linesOnly : {0, 1}) {
        SCOPED_TRACE(linesOnly);
        int allocations = 0;
        {
            SELHYOU* tables = nullptr;
            int32_t count = 0;
            const int first = fake_memcore_count();
            ASSERT_EQ(0, run(&tables, &count, linesOnly));
            EXPECT_EQ(3, count);
            s_freehyou(tables, count);
            for (int i = first; i < fake_memcore_count(); ++i) {
                const std::string e = fake_memcore_call(i)->entry;
                allocations += e == "malloc__" || e == "calloc__" || e == "realloc__";
            }
        }
        ASSERT_GT(allocations, 30);
        int failed = 0;
        for (int k = 1 + GetParam(); k <= allocations; k += kSweepShards) {
            const size_t before = live_blocks();
            SELHYOU* tables = nullptr;
            int32_t count = 0;
            fake_memcore_fail_nth(k);
            const int rc = run(&tables, &count, linesOnly);
            fake_memcore_fail_nth(0);
            if (rc == 0) {
                s_freehyou(tables, count);  // a failed colour extraction is no failure
            } else {
                ++failed;
                // -1: the labeller inside noise deletion ran out of memory.
                EXPECT_TRUE(rc == 10 || rc == -1) << k << ": " << rc;
                EXPECT_EQ(nullptr, tables) << k;
                EXPECT_EQ(0, count) << k;
            }
            EXPECT_EQ(before, live_blocks()) << k;
        }
        EXPECT_GT(failed, 10 / kSweepShards);  // more than 10 over the shards
    }
}

INSTANTIATE_TEST_SUITE_P(Shards, ColourPipelineMemory, ::testing::Range(0, kSweepShards));

}  // namespace
