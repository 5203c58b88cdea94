// Cell tags, header links and row/column numbers of second-generation tables.
#include <gtest/gtest.h>

#include <vector>

#include "cells_support.h"
#include "color_alloc.h"

namespace {

using namespace cellstest;

constexpr int kWidth = 400, kHeight = 300, kStride = kWidth / 8;

struct page {
    std::vector<BYTE> bits = std::vector<BYTE>(size_t(kStride) * kHeight);
    void ink(int x1, int y1, int x2, int y2) {
        for (int y = y1; y <= y2; ++y)
            for (int x = x1; x <= x2; ++x) bits[size_t(y) * kStride + x / 8] |= BYTE(0x80 >> (x & 7));
    }
};

std::vector<int> free_box(const tbl_cell4& c) {
    return {c.tags.free_box[0], c.tags.free_box[1], c.tags.free_box[2], c.tags.free_box[3]};
}
std::vector<int> links(const int32_t (&l)[5]) { return {l[0], l[1], l[2], l[3], l[4]}; }

struct content_case {
    std::vector<int> cell;
    std::vector<std::vector<int>> ink;
    int given;  // attribute from table extraction
    int attribute;
    std::vector<int> free;
};

TEST(CellTagging, ContentDecidesTheKindAndTheFreePart) {
    const content_case cases[] = {
        {{0, 0, 99, 59}, {{5, 5, 94, 12}}, 0, 1, {0, 13, 99, 59}},          // across the top third
        {{100, 0, 199, 59}, {{180, 3, 195, 56}}, 0, 1, {100, 0, 179, 59}},  // down the right third
        {{200, 0, 299, 59}, {{230, 20, 270, 40}}, 0, 3, {200, 0, 299, 59}},  // text in the middle
        {{0, 100, 99, 159}, {{20, 120, 21, 121}, {60, 130, 62, 132}}, 0, 3, {0, 100, 99, 159}},  // specks only
        {{100, 100, 199, 159}, {}, 0, 0, {100, 100, 199, 159}},             // empty
        {{200, 100, 299, 159}, {{200, 100, 201, 159}}, 0, 0, {200, 100, 299, 159}},  // ink on the border
        {{300, 100, 399, 159}, {{310, 110, 390, 150}}, 1, 0, {300, 100, 399, 159}},  // not looked into
        {{0, 200, 99, 259}, {{10, 205, 20, 210}, {30, 240, 31, 241}}, 0, 1, {0, 211, 99, 259}},  // speck left out
    };
    page p;
    std::vector<tbl_cell4> cells;
    for (const content_case& c : cases) {
        for (const auto& b : c.ink) p.ink(b[0], b[1], b[2], b[3]);
        cells.push_back(cell4(c.cell[0], c.cell[1], c.cell[2], c.cell[3], 0, 0, 0, 0, c.given));
    }
    tbl_cell4 untouched = cell4(300, 200, 399, 259, 0, 0, 0, 0, 0);
    untouched.row = -1;
    untouched.tags.spare = 77;
    cells.push_back(untouched);
    tbl_region_table4 table = region_table(cells, {}, 0, 0, 399, 299);
    ASSERT_EQ(celltagging(p.bits.data(), kWidth, kHeight, 1, &table), 0);
    for (size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(table.cells[i].attribute, cases[i].attribute) << i;
        EXPECT_EQ(free_box(table.cells[i]), cases[i].free) << i;
    }
    EXPECT_EQ(table.cells[std::size(cases)].attribute, 0);
    EXPECT_EQ(table.cells[std::size(cases)].tags.spare, 77);
    tbl_region_table4* array = static_cast<tbl_region_table4*>(ocr_mem_calloc(1, sizeof table, OCR_MEM_HERE));
    *array = table;
    kkcall_free_frame_array4(1, array);
}

// Text cells carry a blob in their middle; cells without ink are data cells.
tbl_cell4 header(page& p, int x1, int y1, int x2, int y2, int left, int top, int right, int bottom) {
    p.ink(x1 + (x2 - x1) / 3, y1 + (y2 - y1) / 3, x2 - (x2 - x1) / 3, y2 - (y2 - y1) / 3);
    return cell4(x1, y1, x2, y2, left, top, right, bottom, 0);
}

TEST(CellTagging, HeadersAboveAndToTheLeftAreLinkedByCellNumber) {
    page p;
    // Table 0: six text headers stacked above a data cell (numbers 1..7).
    std::vector<tbl_cell4> first;
    for (int i = 0; i < 6; ++i) first.push_back(header(p, 0, 30 * i, 99, 30 * i + 29, 1, 10 + i, 2, 11 + i));
    first.push_back(cell4(0, 180, 99, 209, 1, 16, 2, 17, 0));
    // Table 1 (numbers from 9): three headers above a data cell, a row header left of it, and a
    // header over two data columns that only counts where both its sides continue below it.
    std::vector<tbl_cell4> second;
    for (int i = 0; i < 3; ++i) second.push_back(header(p, 200, 30 * i, 299, 30 * i + 29, 21, 30 + i, 22, 31 + i));
    second.push_back(cell4(200, 90, 299, 119, 21, 33, 22, 34, 0));        // 12
    second.push_back(header(p, 150, 90, 199, 119, 20, 33, 21, 34));       // 13: row header
    second.push_back(header(p, 300, 150, 399, 179, 40, 50, 42, 51));      // 14: wide header
    second.push_back(cell4(300, 180, 349, 209, 40, 51, 41, 52, 0));       // 15
    second.push_back(cell4(350, 180, 399, 209, 41, 51, 42, 52, 0));       // 16
    second.push_back(header(p, 300, 220, 399, 249, 60, 70, 62, 71));      // 17: wide, one side only
    second.push_back(cell4(300, 250, 349, 279, 60, 71, 61, 72, 0));       // 18
    second.push_back(cell4(0, 250, 49, 279, 0, 0, 0, 0, 0));              // 19: borderless
    second.push_back(cell4(50, 250, 99, 279, 0, 0, 0, 0, 0));             // 20: borderless
    tbl_region_table4* tables = static_cast<tbl_region_table4*>(ocr_mem_calloc(2, sizeof(tbl_region_table4), OCR_MEM_HERE));
    tables[0] = region_table(first, {}, 0, 0, 99, 209);
    tables[1] = region_table(second, {}, 150, 0, 399, 279);
    ASSERT_EQ(celltagging(p.bits.data(), kWidth, kHeight, 2, tables), 0);
    for (int i = 0; i < 6; ++i) EXPECT_EQ(tables[0].cells[i].attribute, 3) << i;
    EXPECT_EQ(links(tables[0].cells[6].tags.upper_headers), (std::vector<int>{6, 5, 4, 3, 2}));
    const tbl_cell4* c = tables[1].cells;
    EXPECT_EQ(links(c[3].tags.upper_headers), (std::vector<int>{11, 10, 9, 0, 0}));
    EXPECT_EQ(links(c[3].tags.left_headers), (std::vector<int>{13, 0, 0, 0, 0}));
    EXPECT_EQ(links(c[6].tags.upper_headers), (std::vector<int>{14, 0, 0, 0, 0}));
    EXPECT_EQ(links(c[7].tags.upper_headers), (std::vector<int>{14, 0, 0, 0, 0}));
    EXPECT_EQ(links(c[9].tags.upper_headers), (std::vector<int>{0, 0, 0, 0, 0}));
    for (int i : {10, 11}) {
        EXPECT_EQ(links(c[i].tags.left_headers), (std::vector<int>{0, 0, 0, 0, 0}));
        EXPECT_EQ(links(c[i].tags.upper_headers), (std::vector<int>{0, 0, 0, 0, 0}));
    }
    kkcall_free_frame_array4(2, tables);
}

TEST(CellTagging, TablesOfTooManyOrNoCellsAreRefused) {
    page p;
    std::vector<tbl_cell4> many(6000, cell4(0, 0, 9, 9, 0, 0, 0, 0, 1));
    struct refusal {
        int cells;
        int16_t excluded;  // first frame's word; -1 no frame
        int status;
    } cases[] = {{6000, -1, 14}, {5999, -1, 0}, {0, 0, 14}, {0, -1, 14}, {0, 1, 0}};
    for (const refusal& r : cases) {
        tbl_region_table4* t = static_cast<tbl_region_table4*>(ocr_mem_calloc(1, sizeof(tbl_region_table4), OCR_MEM_HERE));
        *t = region_table(std::vector<tbl_cell4>(many.begin(), many.begin() + r.cells), {}, 0, 0, 9, 9);
        if (r.excluded >= 0) {
            t->frames = static_cast<tbl_frame*>(ocr_mem_calloc(1, sizeof(tbl_frame), OCR_MEM_HERE));
            t->frames[0].excluded = r.excluded;
            t->frame_count = 1;
        }
        EXPECT_EQ(celltagging(p.bits.data(), kWidth, kHeight, 1, t), r.status) << r.cells << " " << r.excluded;
        kkcall_free_frame_array4(1, t);
    }
}

TEST(CellTagging, ACellOutsideThePageIsABadArgumentNotALackOfMemory) {
    // Beyond the right edge, below the bottom, and a box whose corners are swapped by an
    // inset past the page: the cut-out refuses the rectangle with the argument status.
    struct outside {
        std::vector<int> cell;
    } cases[] = {{{350, 10, 420, 60}}, {{10, 280, 90, 320}}, {{kWidth, 0, kWidth + 40, 40}}};
    for (const outside& o : cases) {
        page p;
        tbl_region_table4* t = static_cast<tbl_region_table4*>(ocr_mem_calloc(1, sizeof(tbl_region_table4), OCR_MEM_HERE));
        *t = region_table({cell4(0, 0, 99, 59, 0, 0, 0, 0, 0), cell4(o.cell[0], o.cell[1], o.cell[2], o.cell[3], 0, 0, 0, 0, 0)},
                          {}, 0, 0, 399, 299);
        EXPECT_EQ(celltagging(p.bits.data(), kWidth, kHeight, 1, t), 2) << o.cell[0] << "," << o.cell[1];
        EXPECT_EQ(t->cells[0].attribute, 0);  // found empty before the refusal
        kkcall_free_frame_array4(1, t);
    }
}

tbl_line hline(int x1, int x2, int y) { return tbl_line{uint16_t(x1), uint16_t(y), uint16_t(x2), uint16_t(y), 1, 1}; }
tbl_line vline(int x, int y1, int y2) { return tbl_line{uint16_t(x), uint16_t(y1), uint16_t(x), uint16_t(y2), 1, 1}; }

TEST(RowColumn, TablesOfARegionShareTheGridLines) {
    auto* tables = static_cast<tbl_region_table4*>(ocr_mem_calloc(2, sizeof(tbl_region_table4), OCR_MEM_HERE));
    // Left: two rows, the upper split in two columns. Right: one cell over both rows (cut by
    // the left table's middle line) and one below them that covers no grid square of its own.
    tables[0] = region_table({cell4(0, 0, 50, 50, 3, 1, 4, 2), cell4(50, 0, 100, 50, 4, 1, 5, 2),
                              cell4(0, 50, 100, 100, 3, 2, 5, 6)},
                             {hline(0, 100, 0), hline(0, 100, 50), vline(0, 0, 100), vline(50, 0, 50),
                              vline(100, 0, 100), hline(0, 100, 100)},
                             0, 0, 100, 100);
    tables[1] = region_table({cell4(200, 0, 300, 100, 8, 9, 10, 11), cell4(200, 101, 300, 101, 8, 11, 10, 0)},
                             {hline(200, 300, 0), hline(200, 300, 100), vline(200, 0, 100), vline(300, 0, 100)},
                             200, 0, 300, 100);
    ASSERT_EQ(rowcolumn_number_all(2, tables), 1);
    const tbl_cell4* a = tables[0].cells;
    const tbl_cell4* b = tables[1].cells;
    EXPECT_EQ((std::vector<int>{a[0].row, a[0].column, a[1].row, a[1].column, a[2].row, a[2].column}),
              (std::vector<int>{1, 1, 1, 2, 2, 1}));
    EXPECT_EQ((std::vector<int>{b[0].row, b[0].column}), (std::vector<int>{1, 1}));
    // Completed from the cell whose bottom line is its top line.
    EXPECT_EQ((std::vector<int>{b[1].row, b[1].column}), (std::vector<int>{2, 1}));
    kkcall_free_frame_array4(2, tables);
}

TEST(RowColumn, RunningOutOfMemoryAnswersZeroWithoutLeaks) {
    auto* tables = static_cast<tbl_region_table4*>(ocr_mem_calloc(1, sizeof(tbl_region_table4), OCR_MEM_HERE));
    tables[0] = region_table({cell4(0, 0, 50, 50, 1, 2, 3, 4)}, {hline(0, 50, 0), vline(0, 0, 50)}, 0, 0, 50, 50);
    int answers = 0;
    const long swept = colortest::memory_sweep(nullptr, [&] { answers += rowcolumn_number_all(1, tables) == 0; },
                                               nullptr);
    EXPECT_GT(swept, 0);
    EXPECT_EQ(answers, swept);
    kkcall_free_frame_array4(1, tables);
}

}  // namespace
