// Small-string merging with every allocation refused in turn (the merge's own and those of its
// readings): the merge answers out of memory and the list it leaves is releasable, with every
// node once and no block of the call left.
#include <gtest/gtest.h>

#include <vector>

#include "integ_small_strings.h"
#include "memcore_blocks.h"
#include "ocr_regions.h"
#include "test_root.h"
#include "text_pages.h"

namespace {

using ocrtest::box;
using ocrtest::line_list;
using namespace texttest;

class SmallStringsMemory : public ::testing::Test {
protected:
    testsupport::TempRoot root;
    void SetUp() override { ASSERT_EQ(install_basic_with(root.path(), {{0x69, dotted('A')}}), 0); }
    void TearDown() override { remove_dictionaries(); }
};

TEST_F(SmallStringsMemory, EveryRefusedAllocationLeavesTheListReleasable) {
    // Two dots over the first glyphs of two lines: both pairs read as "i".
    const int y = 4 + kDotH + kDotGap;
    page p(200, 2 * (y + kGlyphH) + 8);
    std::vector<std::vector<box>> lines;
    for (int row : {0, y + kGlyphH + 8}) {
        p.fill(10, row + 4, 10 + kDotW - 1, row + 4 + kDotH - 1);
        p.text({"ABC"}, 10, row + y);
        std::vector<box> glyphs;
        for (int k = 0; k < 3; ++k)
            glyphs.push_back({10 + k * (kGlyphW + 4), row + y, 10 + k * (kGlyphW + 4) + kGlyphW - 1, row + y + kGlyphH - 1});
        lines.push_back({{10, row + 4, 10 + kDotW - 1, row + 4 + kDotH - 1}});
        lines.push_back(glyphs);
    }
    const ocr_image_args image = p.whole();
    const ocr_recog_options options{0, 0x1ffff, 0, nullptr};
    auto nodes_of = [](line_list& l) {
        int n = 0;
        for (int i = 0; i < l.count; ++i) n += l[i].nodes ? l[i].count : 0;
        return n;
    };
    int total = 0;
    {
        // The first reading makes the thread's record, which stays.
        line_list l;
        ocrtest::lines_from_boxes(l, lines);
        ASSERT_EQ(integ_small_strings_merge(&l.lines, &l.count, 36, 42, 1, &image, &options), 0);
    }
    const size_t before = memtest::live_blocks();
    {
        line_list l;
        ocrtest::lines_from_boxes(l, lines);
        const int from = fake_memcore_count();
        ASSERT_EQ(integ_small_strings_merge(&l.lines, &l.count, 36, 42, 1, &image, &options), 0);
        memtest::live_blocks(&total, from);
        EXPECT_EQ(l.count, 2);
        EXPECT_EQ(nodes_of(l), 6);
    }
    EXPECT_EQ(memtest::live_blocks(), before);
    ASSERT_GT(total, 5);
    for (int n = 1; n <= total; ++n) {
        {
            line_list l;
            ocrtest::lines_from_boxes(l, lines);
            fake_memcore_fail_nth(n);
            const int st = integ_small_strings_merge(&l.lines, &l.count, 36, 42, 1, &image, &options);
            fake_memcore_fail_nth(0);
            // The merge's own allocations answer 1, a reading's its out-of-memory status; the
            // caller's records stay, holding what was merged before.
            EXPECT_TRUE(st == 1 || st == int(OCR_STATUS_NO_MEMORY)) << "allocation " << n << ": " << std::hex << st;
            EXPECT_EQ(l.count, 4) << "allocation " << n;
            const int nodes = nodes_of(l);
            EXPECT_TRUE(nodes == 6 || nodes == 7 || nodes == 8) << "allocation " << n << ": " << nodes;
        }
        EXPECT_EQ(memtest::live_blocks(), before) << "allocation " << n;
    }
}

}  // namespace
