// The 1-bit form-table pipeline under the fake memory-control library: an allocation failure
// injected at each call in turn ends the run with 1, 8 or 10, leaves the result all zero and
// no engine block behind, and the pipeline hands no list over.
#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

#include "O9iptablecore.h"
#include "memcore_blocks.h"
#include "form_render.h"
#include "sheetcore/tablemain1.h"
#include "srctablemain/formpipelines.h"

namespace {

using memtest::live_blocks;

struct Seen {
    int calls = 0;
    int failures = 0;
    bool handedOver = false;
} seen;

int32_t watched(FORM_PIPELINE_ARGS, int32_t* labelMap, uint8_t* work, int32_t threePass) {
    const int32_t rc = sel_fr_hyou(imageA, imageB, labelCount, labels, rowPixels, inf, frames, iso, isoCount,
                                   examinedCount, tate, yoko, tateDir, yokoDir, tateCount, yokoCount, yokoBoxes,
                                   tateBoxes, yokoSpans, tateSpans, dpi, width, height, tables, tableCount, linesOnly,
                                   zero, labelMap, work, threePass);
    ++seen.calls;

    if (rc != 0) {
        ++seen.failures;
        if (*tables != nullptr || *tableCount != 0) seen.handedOver = true;
    }
    return rc;
}

using memtest::kSweepShards;

class PipelineMemory : public ::testing::TestWithParam<int> {};

TEST_P(PipelineMemory, EveryInjectedFailureEndsCleanly) {
    // Two tables: a grid of 2 x 3 cells with a dotted inner rule, specks in one cell and a
    // stroke through another, and a plain box.
    const int dpi = 200;
    formtest::FormCanvas c(900, 560);
    c.grid(60, 60, {200, 200}, {100, 100, 100}, 2);
    c.dashed_vrule(160, 66, 354, 2, 6, 6);
    c.specks(70, 70, 250, 150, 30, 5);
    for (int x = 262; x <= 458; ++x) c.fill(x, 258 - (x - 262) / 2, x, 260 - (x - 262) / 2, formtest::kInk);
    c.grid(600, 100, {200}, {150}, 2);
    const std::vector<uint8_t> page = c.bits1();
    form_pipelines_reset();
    tablemain1_reset_stages();
    form_pipelines().mono = watched;
    // A clean run gives the number of allocations to fail in turn.
    int allocations = 0;
    {
        std::vector<uint8_t> a = page, b = page;
        const int first = fake_memcore_count();
        HYOUALL out{};
        ASSERT_EQ(0, TableMain1(a.data(), b.data(), c.width(), c.height(), 0, dpi, &out, 1, nullptr, nullptr, 0, 0, 0,
                                0, 0, 0));
        EXPECT_EQ(2, out.tableCount);
        FreeHYOUALL(out);
        for (int i = first; i < fake_memcore_count(); ++i) {
            const FakeMemcoreCall& k = *fake_memcore_call(i);
            const std::string e = k.entry;
            allocations += (e == "malloc__" || e == "calloc__" || e == "realloc__") && k.size != 0 &&
                           (e != "calloc__" || k.count != 0);
        }
    }
    ASSERT_GT(allocations, 100);
    seen = Seen{};
    int failed = 0, swept = 0;
    for (int n = 1 + GetParam(); n <= allocations; n += kSweepShards) {
        ++swept;
        std::vector<uint8_t> a = page, b = page;
        const size_t before = live_blocks();
        HYOUALL out;
        memset(&out, 0x5A, sizeof out);
        fake_memcore_fail_nth(n);
        const int rc = TableMain1(a.data(), b.data(), c.width(), c.height(), 0, dpi, &out, 1, nullptr, nullptr, 0, 0,
                                  0, 0, 0, 0);
        fake_memcore_fail_nth(0);
        if (rc == 0) {
            // Item boxes are optional: a cell may come without them.
            FreeHYOUALL(out);
            EXPECT_EQ(before, live_blocks()) << n;
            continue;
        }
        ++failed;
        EXPECT_TRUE(rc == 1 || rc == 8 || rc == 10) << n << ": " << rc;
        // Failures before the result is touched leave it as it was passed.
        HYOUALL given;
        memset(&given, 0x5A, sizeof given);
        const HYOUALL zero{};
        EXPECT_TRUE(memcmp(&zero, &out, sizeof out) == 0 || memcmp(&given, &out, sizeof out) == 0) << n;
        EXPECT_EQ(before, live_blocks()) << n;
    }
    EXPECT_GT(failed, swept / 2);
    form_pipelines_reset();
    // failures inside the pipeline itself, not only before it (more than 20 over the shards)
    EXPECT_GT(seen.failures, 20 / kSweepShards);
    EXPECT_FALSE(seen.handedOver);
}

INSTANTIATE_TEST_SUITE_P(Shards, PipelineMemory, ::testing::Range(0, kSweepShards));

}  // namespace
