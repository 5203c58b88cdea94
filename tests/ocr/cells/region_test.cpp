// Tables of page regions: page coordinates, the filter, second-generation line numbers, the
// table list of the table export (nested tables, row order) and the image patches; drawn tables
// through the delivered table library where they give the case, else scripted answers.
#include <gtest/gtest.h>

#include <string.h>

#include <vector>

#include "cells_support.h"
#include "color_alloc.h"

namespace {

using namespace cellstest;

std::vector<int> box(const tbl_region_table& t) { return {t.x1, t.y1, t.x2, t.y2}; }

TEST(RegionTables, RegionIsWholeBytesAndResultsComeBackInPagePixels) {
    fake_table fake(FAKE_TABLECORE_FILE);
    std::vector<BYTE> page(15 * 50);
    lib_result r;
    lib_table t;
    // The scripted coordinates count from the start of the region. That start is the whole byte at
    // pixel 16, not the requested 20, so x 4 comes back as 4 + 16 = 20 and y 0 as 10.
    t.cells.push_back(lib_cell(4, 0, 50, 30));
    t.hlines.push_back(lib_line(0, 0, 60, 0));
    t.frames.push_back(lib_frame(0, 0, 60, 30));
    r.tables.push_back(t);
    fake.script(r.build(), 0, 0x81);
    tbl_patch_list patches{};
    int count = -1;
    tbl_region_table* tables = nullptr;
    // The corner past the page is pulled in: x 20..119 -> bytes 2..14, rows 10..49.
    ASSERT_EQ(kkcall_extract_table(page.data(), 120, 50, 300, OCR_POINT(20, 10), OCR_POINT(500, 400), &count, &tables,
                                   0, 16, 3, &patches, 1, 1),
              0);
    // The 13 bytes from 2 to 14 make 104 pixels, and rows 10 to 49 make 40. The library is handed
    // an image that is 128 larger in both directions, and that margin must not show up in the
    // results.
    EXPECT_EQ(fake.state().width, 104 + 128);
    EXPECT_EQ(fake.state().height, 40 + 128);
    ASSERT_EQ(count, 1);
    EXPECT_EQ(tables[0].kind, 1);
    EXPECT_EQ((std::vector<int>{tables[0].cells[0].x1, tables[0].cells[0].y1, tables[0].cells[0].x2,
                                tables[0].cells[0].y2}),
              (std::vector<int>{20, 10, 66, 40}));
    EXPECT_EQ(box(tables[0]), (std::vector<int>{16, 10, 76, 40}));
    EXPECT_EQ(tables[0].lines[0].x1, 16);
    ASSERT_EQ(patches.count, 1);
    // The patch offset of 16 pixels and 3 rows is added to the origin of the region: 16 / 8 = 2
    // bytes plus byte 2, and 3 rows plus row 10.
    EXPECT_EQ(patches.items[0].x_byte, 2 + 2);
    EXPECT_EQ(patches.items[0].y, 3 + 10);
    EXPECT_EQ(patches.items[0].bytes_per_row, 13);
    EXPECT_EQ(patches.items[0].rows, 40);
    EXPECT_EQ(patches.items[0].pixels[0], 0x81);
    kkcall_free_frame_array(count, tables);
    kkcall_free_patches(&patches);

    // A top-left corner beyond the clamped bottom-right: nothing, before any call.
    EXPECT_EQ(kkcall_extract_table(page.data(), 120, 50, 300, OCR_POINT(130, 10), OCR_POINT(500, 400), &count, &tables,
                                   0, 0, 0, nullptr, 1, 1),
              8);
    // The early return still has to reset the outputs, since tables holds the pointer that was
    // freed just above. The call count of 1 shows that the library was not asked a second time.
    EXPECT_EQ(count, 0);
    EXPECT_EQ(tables, nullptr);
    EXPECT_EQ(fake.state().calls, 1);
}

// Region (0, 0)-(500, 500) of a drawn page: area 251001. A grid drawn w wide has insides 12
// pixels narrower.
struct drawn_filter_case {
    int x, y, cols, w, h;
    int16_t kind;
    uint8_t state;
};

TEST(RegionTables, FilterDiscardsTablesOverTheRegionAndMarksSmallOnes) {
    delivered_table library;
    ASSERT_TRUE(library.loaded());
    // The limit for discarding lies between the shares of the first two cases, and the one for a
    // small table between those of the second and third. In the last case the two cells together
    // fill over 90 % of the region, but neither does so alone, so the table stays.
    const drawn_filter_case cases[] = {
        {25, 25, 1, 445, 445, 0, 15},  // one cell of 75 %
        {40, 40, 1, 424, 424, 1, 0},   // 67.6 %: neither
        {50, 50, 1, 250, 250, 2, 0},   // 22 %
        {0, 0, 2, 250, 500, 1, 0},     // side by side
    };
    for (const drawn_filter_case& c : cases) {
        drawn_page p(520, 505);
        p.grid(c.x, c.y, c.cols, 1, c.w, c.h);
        int count = 0;
        tbl_region_table* tables = nullptr;
        ASSERT_EQ(kkcall_extract_table(p.bits.data(), p.width, p.height, 300, OCR_POINT(0, 0), OCR_POINT(500, 500),
                                       &count, &tables, 1, 0, 0, nullptr, 1, 2),
                  0)
            << c.w;
        ASSERT_EQ(count, 1) << c.w;
        EXPECT_EQ(tables[0].kind, c.kind) << c.w;
        EXPECT_EQ(tables[0].state, c.state) << c.w;
        // A discarded table keeps its entry in the array and still counts. Only its cells are
        // gone, so callers have to look at state before they read them.
        EXPECT_EQ(tables[0].cell_count, c.state == 15 ? 0 : c.cols) << c.w;
        if (c.state == 15) {
            EXPECT_EQ(tables[0].cells, nullptr);
        }
        kkcall_free_frame_array(count, tables);
    }
}

// Cells inside cells, an empty table and a region without area: answers the drawn tables do
// not give, scripted. Region (0, 0)-(100, 100) of a 104-pixel page: area 10000.
struct filter_case {
    std::vector<std::vector<int>> cells;  // region pixels
    int16_t kind;
    uint8_t state;
};

TEST(RegionTables, FilterMeasuresNestedCellsByTheOneHoldingThem) {
    fake_table fake(FAKE_TABLECORE_FILE);
    std::vector<BYTE> page(13 * 101);
    // The outer cells measure 95 x 95 = 9025 and 81 x 81 = 6561 of the 10000. The small inner cell
    // does not save the first table, because the cell around it already fills the region.
    const filter_case cases[] = {
        {{{2, 2, 97, 97}, {10, 10, 20, 20}}, 0, 15},       // several, all inside one over 85 %
        {{{10, 10, 91, 91}, {20, 20, 30, 30}}, 1, 0},      // inside one of 65 %: a table
    };
    for (const filter_case& c : cases) {
        lib_result r;
        lib_table t;
        for (const auto& b : c.cells) t.cells.push_back(lib_cell(b[0], b[1], b[2], b[3]));
        t.frames.push_back(lib_frame(0, 0, 100, 100));
        r.tables.push_back(t);
        // An empty second table is removed by the filter.
        r.tables.emplace_back();
        r.tables.back().frames.push_back(lib_frame(0, 0, 10, 10));
        fake.script(r.build(), 0);
        int count = 0;
        tbl_region_table* tables = nullptr;
        ASSERT_EQ(kkcall_extract_table(page.data(), 104, 101, 300, OCR_POINT(0, 0), OCR_POINT(100, 100), &count,
                                       &tables, 1, 0, 0, nullptr, 1, 2),
                  0);
        // Two tables were scripted and one comes back: the table with a frame but no cells is
        // taken out of the array, unlike the discarded one, which stays with state 15.
        ASSERT_EQ(count, 1) << c.cells[0][2];
        EXPECT_EQ(tables[0].kind, c.kind) << c.cells[0][2];
        EXPECT_EQ(tables[0].state, c.state);
        if (c.state == 15) {
            EXPECT_EQ(tables[0].cells, nullptr);
        }
        kkcall_free_frame_array(count, tables);
    }
    // A region of no area is not filtered.
    lib_result r;
    lib_table t;
    t.cells.push_back(lib_cell(0, 0, 7, 0));
    t.frames.push_back(lib_frame(0, 0, 7, 0));
    r.tables.push_back(t);
    fake.script(r.build(), 0);
    int count = 0;
    tbl_region_table* tables = nullptr;
    // Both corners are at y 5, so the region has no height and no share of it can be worked out.
    // The filter is switched on, yet the table has to come back as an ordinary one.
    ASSERT_EQ(kkcall_extract_table(page.data(), 104, 101, 300, OCR_POINT(0, 5), OCR_POINT(100, 5), &count, &tables, 1,
                                   0, 0, nullptr, 1, 1),
              0);
    ASSERT_EQ(count, 1);
    EXPECT_EQ(tables[0].kind, 1);
    kkcall_free_frame_array(count, tables);
}

TEST(RegionTables, SecondGenerationTablesNumberTheirLinesOverTheRegion) {
    delivered_table library;
    ASSERT_TRUE(library.loaded());
    // Two ruled boxes of 250 x 150 side by side.
    drawn_page p(640, 200);
    p.grid(20, 20, 1, 1, 250, 150);
    p.grid(340, 20, 1, 1, 250, 150);
    int count = 0;
    tbl_region_table4* tables = nullptr;
    ASSERT_EQ(kkcall_extract_table4(p.bits.data(), p.width, p.height, 300, OCR_POINT(0, 0), OCR_POINT(639, 199),
                                    &count, &tables, 0, 0, 0, nullptr),
              0);
    ASSERT_EQ(count, 2);
    ASSERT_EQ(tables[0].cell_count, 1);
    ASSERT_EQ(tables[1].cell_count, 1);
    EXPECT_EQ(tables[0].line_count, 4);
    const tbl_cell4& a = tables[0].cells[0];
    const tbl_cell4& b = tables[1].cells[0];
    // Numbers start at 1, with the horizontal lines of a table ahead of its vertical ones: top 1,
    // bottom 2, left 3, right 4. The second table carries on instead of starting again, with its
    // top line at 6, so a number must not be used as an index into the lines of one table.
    EXPECT_EQ((std::vector<int>{a.left_line, a.top_line, a.right_line, a.bottom_line}),
              (std::vector<int>{3, 1, 4, 2}));
    EXPECT_EQ((std::vector<int>{b.left_line, b.top_line, b.right_line, b.bottom_line}),
              (std::vector<int>{8, 6, 9, 7}));
    // Tagged (an empty cell) and numbered; the free box is the cell's.
    EXPECT_EQ(a.attribute, 0);
    // Unlike the line numbers, rows and columns start again at 1 in each of the two tables.
    EXPECT_EQ((std::vector<int>{a.row, a.column, b.row, b.column}), (std::vector<int>{1, 1, 1, 1}));
    EXPECT_EQ(a.tags.free_box[2], a.x2);
    EXPECT_EQ(b.tags.free_box[2], b.x2);
    EXPECT_EQ((std::vector<int>{a.x1, a.y1, a.x2, a.y2}), (std::vector<int>{26, 25, 266, 166}));
    kkcall_free_frame_array4(count, tables);
}

TEST(RegionTables, TableListOrdersTheCellsOfADrawnGridByRows) {
    delivered_table library;
    ASSERT_TRUE(library.loaded());
    drawn_page p(560, 330);
    p.grid(20, 20, 2, 2, 250, 140);
    tbl_table_list list{};
    ASSERT_EQ(kkcall_extract_table_cells(p.bits.data(), p.width, p.height, p.width, 300, &list), 0);
    ASSERT_EQ(list.table_count, 1);
    const tbl_table_entry& e = list.tables[0];
    EXPECT_EQ(e.frame_count, 1);
    EXPECT_EQ(e.hline_count, 3);
    ASSERT_EQ(e.cell_count, 4);
    EXPECT_EQ(list.cell_total, 4);
    // The first cell starts 6 pixels right of the drawn corner and 5 below it, and the others
    // follow at steps of 250 and 140. Rows and columns count from 1, and the column starts again
    // in the second row.
    const int want[4][4] = {{26, 25, 1, 1}, {276, 25, 1, 2}, {26, 165, 2, 1}, {276, 165, 2, 2}};  // x1, y1, row, column
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ((std::vector<int>{e.cells[i].x1, e.cells[i].y1, e.cells[i].row, e.cells[i].column}),
                  (std::vector<int>(want[i], want[i] + 4)))
            << i;
    kkcall_free_table_list(list);
}

// A nested table: the drawn one is answered as lines of the outer grid, so it is scripted.
TEST(RegionTables, TableListMergesNestedTablesAndOrdersCellsByRows) {
    fake_table fake(FAKE_TABLECORE_FILE);
    std::vector<BYTE> page(30 * 120);
    lib_result r;
    lib_table outer;
    for (int y : {0, 50, 100}) outer.hlines.push_back(lib_line(0, y, 200, y));
    for (int x : {0, 100, 200}) outer.vlines.push_back(lib_line(x, 0, x, 100));
    outer.cells = {lib_cell(0, 0, 100, 50), lib_cell(100, 0, 200, 50), lib_cell(0, 50, 100, 100),
                   lib_cell(100, 50, 200, 100)};
    outer.frames.push_back(lib_frame(0, 0, 200, 100));
    lib_table inner;
    for (int y : {60, 90}) inner.hlines.push_back(lib_line(110, y, 190, y));
    for (int x : {110, 150, 190}) inner.vlines.push_back(lib_line(x, 60, x, 90));
    inner.cells = {lib_cell(110, 60, 150, 90), lib_cell(150, 60, 190, 90)};
    inner.frames.push_back(lib_frame(110, 60, 190, 90));
    // The nested table comes first and merges into the later one that holds it.
    r.tables = {inner, outer};
    fake.script(r.build(), 0);
    tbl_table_list list{};
    ASSERT_EQ(kkcall_extract_table_cells(page.data(), 240, 120, 240, 300, &list), 0);
    ASSERT_EQ(list.table_count, 1);
    const tbl_table_entry& e = list.tables[0];
    EXPECT_EQ(e.frame_count, 2);
    EXPECT_EQ(e.hline_count, 5);
    // The two tables have six cells, but the outer cell from (100, 50) to (200, 100) holds the
    // nested table and is dropped in its favour. Lines and frames are simply added up: 3 + 2
    // horizontal lines and 1 + 1 frames.
    ASSERT_EQ(e.cell_count, 5);
    EXPECT_EQ(list.cell_total, 5);
    // The nested cells start at y 60, below the 50 where the second outer row starts, so they form
    // a row 3 of their own with columns counted from 1 again.
    const int want[5][3] = {{0, 1, 1}, {100, 1, 2}, {0, 2, 1}, {110, 3, 1}, {150, 3, 2}};  // x1, row, column
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(e.cells[i].x1, want[i][0]) << i;
        EXPECT_EQ(e.cells[i].row, want[i][1]) << i;
        EXPECT_EQ(e.cells[i].column, want[i][2]) << i;
    }
    kkcall_free_table_list(list);
}

TEST(RegionTables, TableListStepsReleaseEverythingWhenMemoryRunsOut) {
    fake_table fake(FAKE_TABLECORE_FILE);
    std::vector<BYTE> page(30 * 120);
    lib_result r;
    lib_table outer;
    outer.hlines.push_back(lib_line(0, 50, 200, 50));
    outer.cells = {lib_cell(0, 0, 200, 50), lib_cell(0, 50, 200, 100), lib_cell(10, 60, 20, 70)};
    outer.frames.push_back(lib_frame(0, 0, 200, 100));
    lib_table inner = outer;
    inner.frames[0] = lib_frame(0, 0, 200, 100);
    r.tables = {outer, inner};
    tbl_table_list list{};
    long refused = 0;
    // The answer is scripted again as the first step of the sweep, so a run does not depend on
    // what an earlier one left in the fake library.
    const long swept = colortest::memory_sweep([&] { fake.script(r.build(), 0); },
                                               [&] {
                                                   const int rc = kkcall_extract_table_cells(page.data(), 240, 120,
                                                                                             240, 300, &list);
                                                   if (rc) {
                                                       ++refused;
                                                       EXPECT_EQ(rc, 1);
                                                       EXPECT_EQ(list.tables, nullptr);
                                                   }
                                               },
                                               [&] { kkcallsub_free_list(&list); });
    EXPECT_GT(swept, 5);
    // Equal counts mean that no refused allocation was swallowed: the call reported 1 and a null
    // table pointer for it, instead of returning a list with parts missing.
    EXPECT_EQ(refused, swept);
}

TEST(RegionTables, LaterPatchesWinWhenPasted) {
    tbl_patch_list list{};
    const BYTE first[4] = {0x11, 0x11, 0x11, 0x11}, second[2] = {0x22, 0x22};
    // The sizes are bytes per row and rows, followed by the byte column and the row of the target.
    // This function answers 1 for success, while the extraction calls answer 0.
    ASSERT_EQ(kkcall_add_patch(&list, first, 2, 2, 0, 0), 1);
    ASSERT_EQ(kkcall_add_patch(&list, second, 1, 2, 1, 1), 1);
    BYTE bits[3 * 4] = {};
    ocr_image_args page{};
    // The resolution is in the low 16 bits and the bytes per row in the high 16, here 300 and 3.
    page.resolution_and_stride = 300u | (3u << 16);
    page.height = 4;
    page.bits = bits;
    ocr_image_args* copy = kkcall_paste_patches(&list, &page);
    ASSERT_NE(copy, nullptr);
    // In rows of 3 bytes the patches overlap only at row 1, byte 1, which is index 1 * 3 + 1 = 4.
    // It holds 0x22 from the patch added last.
    const BYTE want[12] = {0x11, 0x11, 0, 0x11, 0x22, 0, 0, 0x22, 0, 0, 0, 0};
    EXPECT_EQ(memcmp(copy->bits, want, sizeof want), 0);
    // The copy and its pixels are separate allocations that belong to the caller. The pixels go
    // first, because their pointer is read from the copy.
    ocr_mem_free(const_cast<BYTE*>(copy->bits), OCR_MEM_HERE);
    ocr_mem_free(copy, OCR_MEM_HERE);
    kkcall_free_patches(&list);
    EXPECT_EQ(list.count, 0);
    // With an empty list there is no copy but a null pointer, so a caller has to go on with its
    // own page and not take null for lack of memory alone.
    EXPECT_EQ(kkcall_paste_patches(&list, &page), nullptr);
}

}  // namespace
