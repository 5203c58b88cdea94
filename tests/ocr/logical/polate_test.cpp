// Item interpolation (items found in part widen over the room of their missing characters and
// the cells it reaches) and area-data extension (wildcard data take the characters beside
// them) of the first pipeline.
#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "cells/set_records_v1.h"
#include "color_alloc.h"
#include "form_v1.h"
#include "location_support.h"
#include "logical_alloc.h"
#include "ls_polate.h"
#include "make_params.h"
#include "node_info.h"
#include "word_extract.h"

namespace {

using namespace loctest;

// One ruled table with a settled item node whose chosen item set has the given extract.
struct interpolated {
    page p;
    ocr_doc_block* area = nullptr;
    colortest::grid_table g;
    std::unique_ptr<matrix> mx;
    ls_node_def def{};
    ls_node_info info{};
    ls_item_set set{};
    ls_item_set* chosen[1] = {&set};
    ext_word_extract x{};
    std::vector<ocr_doc_char*> chars;
    std::vector<int32_t> marks;
    ls_node_info* infos[1] = {&info};

    explicit interpolated(const colortest::grid_literal& grid) {
        g = colortest::add_grid_area(p.d.page, grid, &area);
        mx.reset(new matrix(area, 1));
        info.def = &def;
        info.flags = 1;
        info.origin = 1;
        info.items = chosen;
        info.item_count = 1;
        set.extract = &x;
        set.node_info = &info;
        // The node information is the test's own: the matrix only borrows it.
        mx->m.node_infos = infos;
        mx->m.node_count = 1;
    }
    ~interpolated() {
        LS_FREE(set.cells);
        mx->m.node_infos = nullptr;
        mx->m.node_count = 0;
    }
    // The set booked in the named cells (an engine list: interpolation grows it).
    void book(std::initializer_list<char> names) {
        set.cells = LS_ALLOC(ls_matrix_cell*, names.size());
        for (char n : names) set.cells[set.cell_count++] = mx->cell(g, n);
    }
    // Page characters at these left edges (width 19, in a layout area) and the extract over
    // them: num positions, `found` of them matched, one mark per string part.
    void extract(std::initializer_list<int> lefts, int y, int32_t num, std::initializer_list<int32_t> part_marks) {
        for (int left : lefts) {
            p.add_char(box(left, y, left + 19, y + 30));
            p.chars.back()->block = area;
            chars.push_back(p.chars.back());
        }
        x.chars = chars.data();
        x.num = x.w_num = num;
        x.rate = float(chars.size()) / float(num);
        x.area = x.e_area = box(*lefts.begin(), y, *(lefts.end() - 1) + 20, y + 30);
        marks.assign(part_marks);
        x.marks_a = marks.data();
        x.mark_a_count = int32_t(marks.size());
    }
    ocr_status run() { return ls_polate_items(&p.d.doc, &mx->m, 1, nullptr); }
};

TEST(Interpolation, AnItemMissingItsLastPartGrowsIntoTheEmptyCellOnItsRight) {
    interpolated t({{100, 300, 500}, {0, 100}, "AB"});
    t.book({'A'});
    // "Total" read as its first three characters, ending 30 pixels before A's edge.
    t.extract({200, 225, 250}, 30, 5, {1, 0});
    ASSERT_EQ(t.run(), 0u);
    // Two missing characters of 19 plus the widest gap 6: 50 pixels to the right.
    EXPECT_EQ(t.x.area.left, 200);
    EXPECT_EQ(t.x.area.right, 320);
    ls_matrix_cell* a = t.mx->cell(t.g, 'A');
    ls_matrix_cell* b = t.mx->cell(t.g, 'B');
    ASSERT_EQ(t.set.cell_count, 2);
    EXPECT_EQ(t.set.cells[0], a);
    EXPECT_EQ(t.set.cells[1], b);
    EXPECT_EQ(b->merge_anchor, a);
    EXPECT_EQ(a->merge_anchor, nullptr);
}

TEST(Interpolation, OverlappingCharactersGiveNoRoomForMissingOnes) {
    struct target_case {
        const char* what;
        std::initializer_list<int> lefts;
        int right;
    };
    const target_case cases[] = {
        {"apart", {200, 225, 250}, 270 + 50},
        {"two overlapping", {200, 215, 250}, 270},
    };
    for (const target_case& c : cases) {
        interpolated t({{100, 300, 500}, {0, 100}, "AB"});
        t.extract(c.lefts, 30, 5, {1, 0});
        ocr_rect target{};
        ASSERT_EQ(ls_polate_target(&t.p.d.doc, &t.set, &target, 0), 0u) << c.what;
        EXPECT_EQ(target.left, 200) << c.what;
        EXPECT_EQ(target.right, c.right) << c.what;
    }
}

TEST(Interpolation, AHeadWideningWithoutAHeadCellAnswers10000) {
    // Booked in A (top right) and B (bottom left): no cell has both the first column and
    // the first row, and the widened head reaches past the table's left edge.
    interpolated t({{100, 300, 500}, {0, 100, 200}, ".A/BY"});
    t.book({'A', 'B'});
    t.extract({120, 145, 170}, 130, 5, {0, 1});
    EXPECT_EQ(t.run(), 0x10000u);
    EXPECT_EQ(t.x.area.left, 100);  // cut back to the last clean block
}

TEST(Interpolation, MoreThanAThousandCharactersAnswerOne) {
    interpolated t({{0, 2000}, {0, 100}, "A"});
    t.book({'A'});
    t.extract({0}, 10, 5, {1, 0});
    t.x.area = t.x.e_area = box(0, 0, 2000, 100);
    for (int i = 0; i < 1001; ++i) {
        t.p.add_char(box(i, 20, i + 1, 21));
        t.p.chars.back()->block = t.area;
    }
    ocr_rect target{};
    EXPECT_EQ(ls_polate_target(&t.p.d.doc, &t.set, &target, 0), 1u);
    EXPECT_EQ(t.run(), 1u);
}

// A hand-made matrix of 32 rows and 40 columns: column 0 is one tall cell (the set's), every
// other square a cell of its own. Growing right collects 32 cells a column, past 1000 at the
// 33rd column.
TEST(Interpolation, MoreThanAThousandCellsAnswerOne) {
    constexpr int kRows = 32, kColumns = 40;
    ocr_doc_area source{};
    std::vector<ls_matrix_cell> cells(size_t(kRows) * kColumns);
    std::vector<ls_subcell> squares(size_t(kRows) * kColumns);
    std::vector<ls_subcell*> square_list(squares.size());
    std::vector<ls_subcell**> rows(kRows);
    std::vector<uint16_t> x_edges(kColumns + 1), y_edges(kRows + 1);
    for (int c = 0; c <= kColumns; ++c) x_edges[size_t(c)] = uint16_t(10 * c);
    for (int r = 0; r <= kRows; ++r) y_edges[size_t(r)] = uint16_t(10 * r);
    for (int r = 0; r < kRows; ++r) {
        rows[size_t(r)] = &square_list[size_t(r) * kColumns];
        for (int c = 0; c < kColumns; ++c) {
            ls_matrix_cell& cell = cells[size_t(c == 0 ? 0 : r * kColumns + c)];
            cell.source_cell = &source;
            cell.placed = 1;
            cell.start_x = uint16_t(c), cell.end_x = uint16_t(c + 1);
            cell.start_y = uint16_t(c == 0 ? 0 : r), cell.end_y = uint16_t(c == 0 ? kRows : r + 1);
            squares[size_t(r) * kColumns + c].cell = &cell;
            square_list[size_t(r) * kColumns + c] = &squares[size_t(r) * kColumns + c];
        }
    }
    ls_cell_matrix m{};
    m.end_x = kColumns, m.end_y = kRows;
    m.x_edges = x_edges.data(), m.y_edges = y_edges.data();
    m.subcell_grid = rows.data();
    ls_matrix_cell* own[1] = {&cells[0]};
    ls_item_set set{};
    set.cells = own;
    set.cell_count = 1;
    std::vector<ls_matrix_cell*> found(kLsPolateLimit);
    int32_t count = -1;
    ocr_rect target = box(0, 0, 10 * kColumns, 10 * kRows);
    EXPECT_EQ(ls_polate_cells(&m, &target, &set, found.data(), &count, 0), 1u);
    // Short of the limit the same matrix gives its cells.
    target = box(0, 0, 10 * 20, 10 * kRows);
    ASSERT_EQ(ls_polate_cells(&m, &target, &set, found.data(), &count, 0), 0u);
    EXPECT_EQ(count, 32 * 19);
}

// ---- Area-data extension.

// An item node and its data node with one data record; page characters beside it.
struct extended {
    formtest::form_v1 form;
    tree t;
    std::deque<ocr_doc_char> chars;
    std::vector<ocr_doc_char*> listed;
    ocr_document_structure doc{};
    ls_logical_node* item = nullptr;
    ls_logical_node* data = nullptr;
    ls_char_info* record = nullptr;

    // The data string as given (first text part), the item's node type.
    extended(const std::string& data_text, uint32_t item_type = 0, uint16_t data_meta = 11) {
        const int i = form.node(-1, int(item_type), "item", 10);
        form.string(i, {"Total"}, {});
        const int d = form.node(i, 1, "value", 11);
        form.string(d, {}, {{data_text}}, 0x20);
        item = t.node(item_type, nullptr, 10);
        data = t.node(1, item, data_meta);
        record = t.record(data, box(100, 50, 139, 70));
        record->char_count = 4;
        record->KWD = ls_strdup("1234");
        record->meta_st_no = 0;
        record->meta_id_no = 0;
    }
    void glyph(int left, int width, char code) {
        chars.emplace_back();
        ocr_doc_char& c = chars.back();
        c.block = reinterpret_cast<ocr_doc_block*>(&doc);  // in a layout area
        c.rect = box(left, 50, left + width, 70);
        c.candidates[0].code = uint8_t(code);
        listed.push_back(&c);
        doc.chars = listed.data();
        doc.char_count = uint32_t(listed.size());
    }
    ocr_status run(const ls_params_v1* params = nullptr) {
        ls_logical_tree* trees[1] = {&t.t};
        return ls_extend_areadata(trees, 1, form.get(), &doc, params, nullptr);
    }
};

TEST(AreaDataExtension, AWildcardAtTheEndTakesCharactersWithinTheGapLimit) {
    // Four characters of width 8 right of the record (x 100 to 139, 4 characters): the gap
    // limit is (39 + 4) / 4 x 1.5 = 15.
    struct gap_case {
        const char* what;
        int second_gap;
        const char* text;
        uint16_t right;
    };
    const gap_case cases[] = {
        {"gaps of 2", 2, "12345678", 179},
        {"a gap of 15 after the second", 15, "12345678", 192},
        {"a gap of 16 after the second", 16, "123456", 159},
    };
    for (const gap_case& c : cases) {
        extended e("1*");
        e.glyph(141, 8, '5');
        e.glyph(151, 8, '6');
        e.glyph(159 + c.second_gap, 8, '7');
        e.glyph(169 + c.second_gap, 8, '8');
        ASSERT_EQ(e.run(), 0u) << c.what;
        EXPECT_STREQ(e.record->KWD, c.text) << c.what;
        EXPECT_EQ(e.record->char_count, uint32_t(strlen(c.text))) << c.what;
        EXPECT_EQ(e.record->left, 100) << c.what;
        EXPECT_EQ(e.record->right, c.right) << c.what;
    }
}

TEST(AreaDataExtension, OnlyDataUnderAnItemExtendToTheLeft) {
    for (uint32_t parent_type : {0u, 1u}) {
        extended e("*1", parent_type);
        e.t.record(e.item, box(10, 50, 40, 70));  // the item's own text, left of the characters
        e.glyph(76, 9, '8');
        e.glyph(88, 9, '9');
        ASSERT_EQ(e.run(), 0u);
        EXPECT_STREQ(e.record->KWD, parent_type == 0 ? "891234" : "1234") << parent_type;
        EXPECT_EQ(e.record->left, parent_type == 0 ? 76 : 100) << parent_type;
    }
}

TEST(AreaDataExtension, ADataRecordWithoutADefinitionEntryAnswers10000) {
    extended e("1*", 0, 99);
    e.glyph(141, 8, '5');
    EXPECT_EQ(e.run(), 0x10000u);
    EXPECT_STREQ(e.record->KWD, "1234");
}

TEST(AreaDataExtension, RefusedMemoryLeavesTheRecordAsItWas) {
    extended e("1*");
    e.glyph(141, 8, '5');
    colortest::reset();
    long refused = 0;
    for (long k = 0; k < 20; ++k) {
        colortest::fail_at(k);
        const ocr_status s = e.run();
        colortest::fail_at(-1);
        if (s == 0) break;
        EXPECT_EQ(s, 0x10001u);
        EXPECT_STREQ(e.record->KWD, "1234");
        EXPECT_EQ(e.record->char_count, 4u);
        ++refused;
    }
    EXPECT_GE(refused, 2);
    EXPECT_STREQ(e.record->KWD, "12345");
}

}  // namespace
