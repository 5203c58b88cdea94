// Second-generation segmentation with every allocation refused in turn: out of memory (or,
// where the failure costs nothing, the full result) and no block of the call left. The
// engine allocator goes to the fake memory-control library here, so this is a program of
// its own.
#include <gtest/gtest.h>
#include <stdio.h>
#include <unistd.h>

#include <stdio.h>
#include <stdlib.h>

#include <string>

#include "memcore_blocks.h"
#include "segment4_fixture.h"

namespace {

using seg4test::args_of;
using seg4test::result4;
using seg4test::Segment4;
using testsupport::bit_page;

// In this program the allocator binding is a static object of the program itself, gone
// before the engine's detach step runs from the finalisers; that step's frees would reach
// the heap with the fake library's blocks. The program ends once the tests have run.
class EndBeforeDetach : public ::testing::Environment {
    void TearDown() override {
        fflush(stdout);
        _exit(::testing::UnitTest::GetInstance()->Failed() ? 1 : 0);
    }
};
::testing::Environment* const kEnd = ::testing::AddGlobalTestEnvironment(new EndBeforeDetach);

TEST_F(Segment4, EveryRefusedAllocationGivesOutOfMemoryAndLeavesNothing) {
    bit_page p(600, 600);
    p.table(100, 100, 460, 400, 2, 3);
    script_grids(2, 170, 290, 2, 3);
    ocr_image_args a = args_of(p);
    int total = 0;
    {
        result4 out;
        ASSERT_EQ(segment4(&a, 0, 1, 0, &out.r, 10), 0u);
        ASSERT_EQ(out.count(1), 2);
    }
    const size_t before = memtest::live_blocks();
    {
        const int from = fake_memcore_count();
        result4 out;
        ASSERT_EQ(segment4(&a, 0, 1, 0, &out.r, 10), 0u);
        memtest::live_blocks(&total, from);
    }
    ASSERT_GT(total, 10);
    for (int n = 1; n <= total; ++n) {
        {
            result4 out;
            const int at = fake_memcore_count();
            fake_memcore_fail_nth(n);
            const ocr_status st = segment4(&a, 0, 1, 0, &out.r, 10);
            fake_memcore_fail_nth(0);
            if (getenv("SWEEP_TRACE")) {
                int k = 0;
                for (int i = at; i < fake_memcore_count(); ++i) {
                    const FakeMemcoreCall& c = *fake_memcore_call(i);
                    const std::string e = c.entry;
                    if (e == "malloc__" || e == "calloc__" || (e == "realloc__" && c.size > 0))
                        if (++k == n) printf("n %d st %x at %s:%d\n", n, st, c.source, c.line);
                }
            }
            // A refused shrinking of the labeller's table keeps the large one: the call succeeds.
            if (st == 0) {
                EXPECT_EQ(out.count(1), 2) << "allocation " << n;
            } else {
                EXPECT_TRUE(st == 0x10001u || st == 0x20001u) << "allocation " << n << ": " << std::hex << st;
                EXPECT_EQ(out.r.area_count, 0) << n;
            }
        }
        EXPECT_EQ(memtest::live_blocks(), before) << "allocation " << n;
    }
}

}  // namespace
