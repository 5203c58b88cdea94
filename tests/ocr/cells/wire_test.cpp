// The bridge as the seam tables of area segmentation and the table export see it, on a table
// drawn for the delivered table library.
#include <gtest/gtest.h>

#include <vector>

#include "cells_support.h"
#include "cells_wire.h"
#include "color_alloc.h"
#include "segment_areas.h"
#include "tablefigure_records.h"

namespace {

using namespace cellstest;

// Two cells of 200 x 120 side by side, ruled 3 pixels wide from (40, 40), with a blob in the
// first; 300 dpi.
drawn_page two_cells() {
    drawn_page p(480, 200);
    p.grid(40, 40, 2, 1, 200, 120);
    p.fill(80, 80, 100, 110);
    return p;
}

std::vector<int> box(const ocr_rect& r) { return {r.left, r.top, r.right, r.bottom}; }

TEST(BridgeSeams, TableExportListHoldsRowsColumnsAndBothRuleLists) {
    delivered_table library;
    ASSERT_TRUE(library.loaded());
    drawn_page p = two_cells();
    ocr_image_args request{};
    request.resolution_and_stride = 300u | (uint32_t(p.stride) << 16);
    const long live = colortest::live_blocks();
    ocr_table_list list{};
    ASSERT_EQ(cells_extract_table_cells(&request, p.bits.data(), p.width, p.width, p.height, &list), 0);
    ASSERT_EQ(list.count, 1);
    const ocr_table_entry& e = list.tables[0];
    ASSERT_EQ(e.cell_count, 2);
    // Row and column of each cell; the insides within the drawn lines.
    EXPECT_EQ((std::vector<int>{e.cells[0].word1, e.cells[0].word2, e.cells[1].word1, e.cells[1].word2}),
              (std::vector<int>{1, 1, 1, 2}));
    EXPECT_EQ(box(e.cells[0].box), (std::vector<int>{46, 45, 236, 158}));
    EXPECT_EQ(box(e.cells[1].box), (std::vector<int>{246, 45, 436, 158}));
    // The two horizontal lines first, the three vertical ones second; the middle one is no
    // side of the frame.
    EXPECT_EQ(e.rule1_count, 2);
    ASSERT_EQ(e.rule2_count, 3);
    EXPECT_EQ((std::vector<int>{e.rules2[0].kind, e.rules2[1].kind, e.rules2[2].kind}), (std::vector<int>{6, 0, 6}));
    cells_free_table_list(list);
    EXPECT_EQ(colortest::live_blocks(), live);
}

// The request's resolution goes to the library, and a library failure comes back as it is.
TEST(BridgeSeams, TableExportPassesTheResolutionAndTheLibraryStatus) {
    fake_table fake(FAKE_TABLECORE_FILE);
    std::vector<BYTE> page(16 * 60);
    ocr_image_args request{};
    request.resolution_and_stride = 240u | (16u << 16);
    ocr_table_list list{};
    fake.script(nullptr, 9);
    EXPECT_EQ(cells_extract_table_cells(&request, page.data(), 128, 128, 60, &list), 9);
    EXPECT_EQ(fake.state().dpi, 240);
    EXPECT_EQ(list.tables, nullptr);
}

TEST(BridgeSeams, RegionTablesBecomeTableFrames) {
    delivered_table library;
    ASSERT_TRUE(library.loaded());
    drawn_page p = two_cells();
    const long live = colortest::live_blocks();
    int count = 0;
    ocr_table_frame* frames = nullptr;
    ASSERT_EQ(cells_segment_extract_table(p.bits.data(), p.width, p.height, 300, OCR_POINT(8, 0),
                                          OCR_POINT(p.width - 1, p.height - 1), &count, &frames, 0, 0, 0, nullptr, 1, 1),
              0);
    ASSERT_EQ(count, 1);
    const ocr_table_frame& f = frames[0];
    // In page pixels, around the drawn lines (x 40..442, y 40..162).
    EXPECT_EQ((std::vector<int>{f.kind, f.x1, f.y1, f.x2, f.y2}), (std::vector<int>{1, 38, 38, 444, 164}));
    // Each cell a group with its row and number as the marks, and its items inside it.
    ASSERT_EQ(f.group_count, 2);
    EXPECT_EQ((std::vector<int>{f.groups[0].x1, f.groups[0].y1, f.groups[0].x2, f.groups[0].y2, f.groups[0].mark1,
                                f.groups[0].mark2}),
              (std::vector<int>{46, 45, 236, 158, 1, 1}));
    EXPECT_EQ((std::vector<int>{f.groups[1].x1, f.groups[1].x2, f.groups[1].mark1, f.groups[1].mark2}),
              (std::vector<int>{246, 436, 1, 1}));
    int items = 0;
    for (int g = 0; g < f.group_count; ++g)
        for (int k = 0; k < f.groups[g].rect_count; ++k, ++items) {
            const auto& r = f.groups[g].rects[k];
            EXPECT_TRUE(r.left >= f.groups[g].x1 && r.right <= f.groups[g].x2 && r.top >= f.groups[g].y1 &&
                        r.bottom <= f.groups[g].y2)
                << g << " " << k;
        }
    EXPECT_GT(items, 0);
    // Both lists of lines, the middle vertical one not a side of the frame.
    ASSERT_EQ(f.rule_count, 5);
    EXPECT_EQ((std::vector<int>{f.rules[0].kind, f.rules[1].kind, f.rules[2].kind, f.rules[3].kind, f.rules[4].kind}),
              (std::vector<int>{6, 6, 6, 0, 6}));
    // The library's frame as the cell record: its top and left sides on the drawn lines.
    ASSERT_EQ(f.cell_count, 1);
    const auto& top = f.cells[0].borders[0];
    const auto& left = f.cells[0].borders[3];
    EXPECT_EQ((std::vector<int>{top.left, top.top, top.right, top.bottom}), (std::vector<int>{40, 40, 442, 40}));
    EXPECT_EQ((std::vector<int>{left.left, left.top, left.right, left.bottom}), (std::vector<int>{40, 40, 40, 162}));
    EXPECT_EQ(f.cells[0].word, 0u);
    cells_segment_free_frames(count, frames);
    EXPECT_EQ(colortest::live_blocks(), live);
}

}  // namespace
