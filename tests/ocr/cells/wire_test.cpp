// The bridge as the seam tables of area segmentation and the table export see it.
#include <gtest/gtest.h>

#include <vector>

#include "cells_support.h"
#include "cells_wire.h"
#include "color_alloc.h"
#include "segment_areas.h"
#include "tablefigure_records.h"

namespace {

using namespace cellstest;

lib_result two_cells() {
    lib_result r;
    lib_table t;
    t.hlines = {lib_line(0, 0, 100, 0), lib_line(0, 40, 100, 40)};
    t.vlines = {lib_line(0, 0, 0, 40), lib_line(50, 0, 50, 40, 3), lib_line(100, 0, 100, 40)};
    t.cells = {lib_cell(0, 0, 50, 40), lib_cell(50, 0, 100, 40)};
    t.frames = {lib_frame(0, 0, 100, 40)};
    t.frames[0].origin = 1;
    r.tables.push_back(t);
    return r;
}

TEST(BridgeSeams, TableExportListHoldsRowsColumnsAndBothRuleLists) {
    fake_table fake(FAKE_TABLECORE_FILE);
    std::vector<BYTE> page(16 * 60);
    lib_result r = two_cells();
    fake.script(r.build(), 0);
    ocr_image_args request{};
    request.resolution_and_stride = 240u | (16u << 16);
    const long live = colortest::live_blocks();
    ocr_table_list list{};
    ASSERT_EQ(cells_extract_table_cells(&request, page.data(), 128, 128, 60, &list), 0);
    EXPECT_EQ(fake.state().dpi, 240);
    ASSERT_EQ(list.count, 1);
    const ocr_table_entry& e = list.tables[0];
    ASSERT_EQ(e.cell_count, 2);
    EXPECT_EQ((std::vector<int>{e.cells[1].box.left, e.cells[1].word1, e.cells[1].word2}),
              (std::vector<int>{50, 1, 2}));
    EXPECT_EQ(e.rule1_count, 2);
    ASSERT_EQ(e.rule2_count, 3);
    EXPECT_EQ(e.rules2[1].kind, 5);
    cells_free_table_list(list);
    EXPECT_EQ(colortest::live_blocks(), live);
    fake.script(nullptr, 9);
    EXPECT_EQ(cells_extract_table_cells(&request, page.data(), 128, 128, 60, &list), 9);
    EXPECT_EQ(list.tables, nullptr);
}

TEST(BridgeSeams, RegionTablesBecomeTableFrames) {
    fake_table fake(FAKE_TABLECORE_FILE);
    std::vector<BYTE> page(16 * 60);
    lib_result r = two_cells();
    HYOUITEM item{70, 70, 80, 80};
    r.tables[0].cells[0].items = &item;
    r.tables[0].cells[0].itemCount = 1;
    fake.script(r.build(), 0);
    const long live = colortest::live_blocks();
    int count = 0;
    ocr_table_frame* frames = nullptr;
    ASSERT_EQ(cells_segment_extract_table(page.data(), 128, 60, 300, OCR_POINT(8, 0), OCR_POINT(127, 59), &count,
                                          &frames, 0, 0, 0, nullptr, 1, 1),
              0);
    ASSERT_EQ(count, 1);
    const ocr_table_frame& f = frames[0];
    EXPECT_EQ((std::vector<int>{f.kind, f.x1, f.y1, f.x2, f.y2}), (std::vector<int>{1, 8, 0, 108, 40}));
    ASSERT_EQ(f.group_count, 2);
    EXPECT_EQ((std::vector<int>{f.groups[1].x1, f.groups[1].mark1, f.groups[1].mark2}), (std::vector<int>{58, 1, 1}));
    ASSERT_EQ(f.groups[0].rect_count, 1);
    EXPECT_EQ(f.groups[0].rects[0].left, 14);
    ASSERT_EQ(f.rule_count, 5);
    EXPECT_EQ(f.rules[3].kind, 5);
    ASSERT_EQ(f.cell_count, 1);
    EXPECT_EQ(f.cells[0].borders[3].right, 8);  // left side
    EXPECT_EQ(f.cells[0].word, 1u);
    cells_segment_free_frames(count, frames);
    EXPECT_EQ(colortest::live_blocks(), live);
}

}  // namespace
