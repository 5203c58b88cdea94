// Cell matrices of table areas: edges, merging, ownership, corners and boxes; the matrices
// of a document and the cell fill; the cell step distances over them.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "cell_matrix.h"
#include "color_alloc.h"
#include "doc_trees.h"
#include "grid_doc.h"
#include "logical/cell_step.h"
#include "logical/make_params.h"
#include "matrix_dump.h"
#include "memcorewrapper.h"
#include "recognizedocument.h"
#include "test_root.h"

using colortest::grid_literal;
using colortest::grid_table;

namespace {

// A page released with its whole tree.
struct page_doc {
    colortest::grid_doc d = colortest::make_grid_doc();
    // The tests hold plain pointers to areas, tables and lines of this tree, so they are valid
    // only while the page_doc lives. Declare it before the matrix built from it: destruction runs
    // in reverse order, and the matrix cells point back to their source cells.
    ~page_doc() { recognizedocument_free_area_tree(d.page, nullptr); }
    ocr_doc_block* area(ocr_rect r) { return colortest::add_table_area(d.page, r); }
};

// The matrix starts zeroed because the destructor also runs after a build that failed or built
// nothing, and when an ASSERT leaves the test early.
struct matrix {
    ls_cell_matrix m{};
    ~matrix() { ls_free_cell_matrix(&m); }
};

ocr_status build(const ocr_doc_block* area, ls_cell_matrix& m, int x_merge = 15, int y_merge = 15,
                 int32_t* not_built = nullptr) {
    // The flag starts at -1 so that a test can tell a written 0 or 1 from an untouched value.
    // Status 0 alone does not mean that a matrix exists: an area without edges gives status 0 with
    // the flag at 1.
    int32_t flag = -1;
    const ocr_status s = ls_cornertomatrix(area->cells, uint16_t(area->cell_count), &m, 2, x_merge, y_merge, &flag);
    if (not_built) *not_built = flag;
    return s;
}

// The dump against its golden file; LS_UPDATE_GOLDEN=1 rewrites the file instead.
void expect_golden(const std::string& name, const ls_cell_matrix& m) {
    const std::string path = testsupport::from_program_folder(CELLS_GOLDEN_FOLDER) + "/" + name + ".txt";
    const std::string dump = colortest::dump_matrix(m);
    // The variable only has to be set, whatever its value. Such a run returns before the
    // comparison, so it checks nothing and the rewritten files need to be read by hand.
    if (getenv("LS_UPDATE_GOLDEN")) {
        std::ofstream(path) << dump;
        return;
    }
    EXPECT_EQ(dump, testsupport::read_file(path)) << name;
}

// Gives null for a square that no cell covers. The indexes are not checked, so the matrix must
// have been built and the row and column must lie within its squares.
const ls_matrix_cell* owner(const ls_cell_matrix& m, int row, int column) {
    return m.subcell_grid[row][column]->cell;
}

// ---- The builder.

struct golden_case {
    const char* name;
    // The result comes back through the reference because ASSERT macros can only be used in
    // functions that return void.
    std::function<void(page_doc&, ls_cell_matrix&)> make;
};

// Vertical lines at x 100 (200 long) and 103 (100 long) between two cells.
void two_close_lines(page_doc& p, ls_cell_matrix& m, int merge) {
    ocr_doc_block* a = p.area(colortest::box(0, 0, 300, 200));
    ocr_doc_cell* t = colortest::add_area_table(a);
    ocr_doc_rule* top = colortest::add_table_line(t, 0, 0, 300, 0);
    ocr_doc_rule* bottom = colortest::add_table_line(t, 0, 200, 300, 200);
    ocr_doc_rule* left = colortest::add_table_line(t, 0, 0, 0, 200);
    ocr_doc_rule* long_line = colortest::add_table_line(t, 100, 0, 100, 200);
    ocr_doc_rule* short_line = colortest::add_table_line(t, 103, 0, 103, 100);
    ocr_doc_rule* right = colortest::add_table_line(t, 300, 0, 300, 200);
    // The four lines go in as left, top, right and bottom. The first cell ends at x 100 and the
    // second starts at 103, so the strip of 3 pixels between them belongs to neither unless the
    // two lines fuse.
    colortest::add_table_cell(t, left, top, long_line, bottom);
    colortest::add_table_cell(t, short_line, top, right, bottom);
    ASSERT_EQ(build(a, m, merge, merge), 0u);
}

const golden_case kGolden[] = {
    {"two_lines_fuse", [](page_doc& p, ls_cell_matrix& m) { two_close_lines(p, m, 15); }},
    {"merge_distance_zero", [](page_doc& p, ls_cell_matrix& m) { two_close_lines(p, m, 0); }},
    {"three_lines_fuse",
     [](page_doc& p, ls_cell_matrix& m) {
         ocr_doc_block* a = nullptr;
         // Neighbouring lines are 5 apart and the outer two of the three are 10 apart, both within
         // the default distance of 15. Cells B and C, 5 pixels wide each, lie entirely between the
         // fusing lines.
         colortest::add_grid_area(p.d.page, {{0, 100, 105, 110, 300}, {0, 200}, "ABCD"}, &a);
         ASSERT_EQ(build(a, m), 0u);
     }},
    {"left_and_top_line",
     [](page_doc& p, ls_cell_matrix& m) {
         // The line at x 100 is the right line of A and the top line of B.
         ocr_doc_block* a = p.area(colortest::box(0, 0, 300, 200));
         ocr_doc_cell* t = colortest::add_area_table(a);
         ocr_doc_rule* h0 = colortest::add_table_line(t, 0, 0, 300, 0);
         ocr_doc_rule* h1 = colortest::add_table_line(t, 0, 100, 300, 100);
         ocr_doc_rule* h2 = colortest::add_table_line(t, 0, 200, 300, 200);
         ocr_doc_rule* v0 = colortest::add_table_line(t, 0, 0, 0, 200);
         ocr_doc_rule* v1 = colortest::add_table_line(t, 100, 0, 100, 200);
         ocr_doc_rule* v2 = colortest::add_table_line(t, 300, 0, 300, 200);
         colortest::add_table_cell(t, v0, h0, v1, h1);
         colortest::add_table_cell(t, v0, v1, v2, h2);
         ASSERT_EQ(build(a, m), 0u);
     }},
    {"tables_of_4_and_6_cells",
     [](page_doc& p, ls_cell_matrix& m) {
         ocr_doc_block* a = nullptr;
         colortest::add_grid_area(p.d.page, {{0, 100, 200}, {0, 100, 200}, "AB/CD"}, &a);
         colortest::add_grid_table(a, {{300, 400, 500, 600}, {0, 100, 200}, "EFG/HIJ"});
         ASSERT_EQ(build(a, m), 0u);
         EXPECT_EQ(m.cell_count, 10);
         // Cell numbers run on over the tables of a matrix: A to D take 0 to 3 and E to J take 4
         // to 9, so the last cell of the second table has index 5 but number 9.
         EXPECT_EQ(m.table_cells[1][0].cell_no, 4);
         EXPECT_EQ(m.table_cells[1][5].cell_no, 9);
     }},
    {"one_x_edge",
     [](page_doc& p, ls_cell_matrix& m) {
         ocr_doc_block* a = p.area(colortest::box(0, 0, 300, 200));
         ocr_doc_cell* t = colortest::add_area_table(a);
         ocr_doc_rule* h0 = colortest::add_table_line(t, 0, 0, 300, 0);
         ocr_doc_rule* h1 = colortest::add_table_line(t, 0, 100, 300, 100);
         ocr_doc_rule* h2 = colortest::add_table_line(t, 0, 200, 300, 200);
         ocr_doc_rule* v0 = colortest::add_table_line(t, 0, 0, 0, 200);
         // Without right lines the only x edge is the one at 0, so there is no column between two
         // edges. The build still has to succeed, and the golden file records what it leaves.
         colortest::add_table_cell(t, v0, h0, nullptr, h1);
         colortest::add_table_cell(t, v0, h1, nullptr, h2);
         ASSERT_EQ(build(a, m), 0u);
     }},
};

class MatrixGolden : public ::testing::TestWithParam<golden_case> {};

TEST_P(MatrixGolden, DumpMatchesItsGoldenFile) {
    page_doc p;
    matrix m;
    GetParam().make(p, m.m);
    expect_golden(GetParam().name, m.m);
}

// The case name becomes part of the test name, where only letters, digits and underscores are
// allowed and no name may occur twice. It also names the golden file, so renaming a case means
// renaming its file.
INSTANTIATE_TEST_SUITE_P(Builder, MatrixGolden, ::testing::ValuesIn(kGolden),
                         [](const ::testing::TestParamInfo<golden_case>& i) { return std::string(i.param.name); });

TEST(CellMatrix, VersionOneMergesAtFifteenVersionTwoAtTheFormsValues) {
    page_doc p;
    ocr_doc_block* a = nullptr;
    // x edges 100/103 are 3 apart, y edges 100/110 are 10 apart.
    colortest::add_grid_area(p.d.page, {{0, 100, 103, 300}, {0, 100, 110, 300}, "ABC/DEF/GHI"}, &a);
    ls_params_v1 v1{};
    ASSERT_EQ(ls_make_params_v1(&v1), 0u);
    ls_attr_cell cell{};
    cell.f6 = 2, cell.f10 = 30;  // x does not fuse, y does
    ls_attribute v2{};
    v2.cell = &cell;
    int32_t not_built = -1;
    {
        matrix m;
        ASSERT_EQ(ls_cornertomatrix_v1(&v1, nullptr, a->cells, 1, &m.m, 0, &not_built), 0u);
        EXPECT_EQ(not_built, 0);
        // Both axes start with four edges. The gaps of 3 and 10 are within 15, so one pair fuses
        // on either axis and three edges remain.
        EXPECT_EQ(m.m.x_edge_count, 3);
        EXPECT_EQ(m.m.y_edge_count, 3);
    }
    {
        matrix m;
        ASSERT_EQ(ls_cornertomatrix_v2(&v2, nullptr, a->cells, 1, &m.m, 0, &not_built), 0u);
        // The x gap of 3 is over the limit of 2 and keeps its four edges, while the y gap of 10 is
        // under 30. Different limits per axis would expose a mix-up of the two fields.
        EXPECT_EQ(m.m.x_edge_count, 4);
        EXPECT_EQ(m.m.y_edge_count, 3);
    }
    ls_attribute empty{};
    matrix m;
    // Attributes without a cell form give no merge distances, so the call has to be refused with
    // an error status rather than with the not-built flag.
    EXPECT_EQ(ls_cornertomatrix_v2(&empty, nullptr, a->cells, 1, &m.m, 0, &not_built), 0x10000u);
    ls_free_params_v1(&v1);
}

TEST(CellMatrix, NestedCoveredAndExcludedTables) {
    page_doc p;
    ocr_doc_block* a = nullptr;
    grid_table outer = colortest::add_grid_area(p.d.page, {{0, 100, 300}, {0, 100, 300}, "AB/CD"}, &a);
    // N inside D; P and Q cover B completely; an excluded table with a table nested in it.
    colortest::add_grid_area(outer.cell('D'), {{150, 250}, {150, 250}, "N"});
    colortest::add_grid_area(outer.cell('B'), {{100, 200, 300}, {0, 100}, "PQ"});
    grid_table excluded = colortest::add_grid_table(a, {{400, 500}, {0, 100}, "E", nullptr, true});
    colortest::add_grid_area(excluded.cell('E'), {{420, 480}, {20, 80}, "X"});
    // Z: its left line is the last x edge of the matrix.
    ocr_doc_area* z =
        colortest::add_table_cell(outer.table, outer.vertical[2], outer.horizontal[0], outer.vertical[1],
                                  outer.horizontal[1]);
    ASSERT_NE(z, nullptr);
    matrix m;
    ASSERT_EQ(build(a, m.m), 0u);

    ASSERT_EQ(m.m.table_count, 3) << "outer, N, P/Q; nothing of the excluded table";
    EXPECT_EQ(m.m.cell_count, 5 + 1 + 2);
    // The outer table gives 0, 100 and 300, N adds 150 and 250, and P/Q adds 200. No two of them
    // are within 15, so none fuse and six remain.
    ASSERT_EQ(m.m.x_edge_count, 6);
    EXPECT_EQ(m.m.x_edges[5], 300) << "no edge of the excluded table";
    const ls_matrix_cell& D = m.m.table_cells[0][3];
    const ls_matrix_cell& B = m.m.table_cells[0][1];
    const ls_matrix_cell& Z = m.m.table_cells[0][4];
    const ls_matrix_cell* N = nullptr;
    // N is found by its cell count, as the only nested table with a single cell, so the test does
    // not depend on the order in which nested tables are stored.
    for (int t = 1; t < 3; ++t)
        if (m.m.table_cell_counts[t] == 1) N = &m.m.table_cells[t][0];
    ASSERT_NE(N, nullptr);
    EXPECT_EQ(N->placed, 1);
    // Spans are half open: the end index is the first row or column past the cell. The squares
    // belong to N and not to the surrounding D, which keeps the nested span in its inner fields.
    for (int r = N->start_y; r < N->end_y; ++r)
        for (int c = N->start_x; c < N->end_x; ++c) EXPECT_EQ(owner(m.m, r, c), N);
    EXPECT_EQ(D.placed, 1);
    EXPECT_EQ(D.inner_start_x, N->start_x);
    EXPECT_EQ(D.inner_start_y, N->start_y);
    EXPECT_EQ(D.inner_end_x, N->end_x);
    EXPECT_EQ(D.inner_end_y, N->end_y);
    // P and Q take both halves of B, from 100 to 200 and from 200 to 300, so no square is left for
    // it. An unplaced cell stays in the table with its span at zero, so placed must be checked
    // before the span is used.
    EXPECT_EQ(B.placed, 0);
    EXPECT_EQ(B.start_x | B.start_y | B.end_x | B.end_y, 0);
    // Z would start at x 300 and end at 100. No column begins at the last edge, so it cannot be
    // placed.
    EXPECT_EQ(Z.placed, 0);
    EXPECT_EQ(Z.start_x | Z.start_y | Z.end_x | Z.end_y, 0);
    expect_golden("nested_covered_excluded", m.m);
}

TEST(CellMatrix, LastUsedTableAndAreasWithoutEdges) {
    page_doc p;
    ocr_doc_block* a = nullptr;
    colortest::add_grid_area(p.d.page, {{0, 100}, {0, 100}, "A"}, &a);
    colortest::add_grid_table(a, {{200, 300}, {0, 100}, "B", nullptr, true});
    uint16_t n = 2;
    ls_last_used_table(a->cells, &n);
    EXPECT_EQ(n, 1);
    a->cells[0]->flags = OCR_CELL_FLAG_ENGINE;
    // The count goes in as the number of tables and comes back shortened to the last usable one,
    // so it has to be set to 2 again after the first call left 1 in it.
    n = 2;
    ls_last_used_table(a->cells, &n);
    EXPECT_EQ(n, 1) << "no table left: 1";
    matrix m;
    int32_t not_built = -1;
    EXPECT_EQ(build(a, m.m, 15, 15, &not_built), 0u);
    EXPECT_EQ(not_built, 1);
    EXPECT_EQ(m.m.x_edges, nullptr);
}

TEST(CellMatrix, MoreSubcellsThanTheCountHoldsGiveNoMatrix) {
    // 300 x and 300 y edges: 299 x 299 squares pass the 16-bit sub-cell count.
    page_doc p;
    ocr_doc_block* a = p.area(colortest::box(0, 0, 3000, 3000));
    ocr_doc_cell* t = colortest::add_area_table(a);
    std::vector<ocr_doc_rule*> v, h;
    for (int i = 0; i < 300; ++i) {
        v.push_back(colortest::add_table_line(t, i * 10, 0, i * 10, 2990));
        h.push_back(colortest::add_table_line(t, 0, i * 10, 2990, i * 10));
    }
    // One row of cells along the top and one column down the left side are enough to use all 300
    // lines of both directions. That takes 598 cells instead of one for each of the 89401 squares.
    for (int i = 0; i + 1 < 300; ++i) {
        colortest::add_table_cell(t, v[i], h[0], v[i + 1], h[1]);
        colortest::add_table_cell(t, v[0], h[i], v[1], h[i + 1]);
    }
    matrix m;
    int32_t not_built = -1;
    // The merge distance has to be 0 here: the lines are 10 apart, and the default of 15 would
    // fuse them and bring the square count down.
    EXPECT_EQ(build(a, m.m, 0, 0, &not_built), 0u);
    EXPECT_EQ(not_built, 1);
    EXPECT_EQ(m.m.subcells, nullptr);
}

// ---- Cell fill.

TEST(CellFill, UncoveredSquaresBecomeCellsWithoutBoundariesBetweenThem) {
    page_doc p;
    ocr_doc_block* a = nullptr;
    colortest::add_grid_area(p.d.page, {{0, 100, 200, 300}, {0, 100, 200}, "A.B/C.D"}, &a);
    matrix m;
    ASSERT_EQ(build(a, m.m), 0u);
    EXPECT_EQ(owner(m.m, 0, 1), nullptr);
    // A boundary between the two empty squares, as merging could have left it.
    m.m.corners[1][1].links |= LS_LINK_RIGHT;
    m.m.corners[1][2].links |= LS_LINK_LEFT;
    ASSERT_EQ(ls_cell_fill(&m.m), 0u);
    // The two empty squares become two cells of their own, not one cell of two rows. Their numbers
    // carry on after the four table cells, as 4 and 5, and table number -1 marks them as belonging
    // to no table.
    ASSERT_EQ(m.m.added_cell_count, 2);
    EXPECT_EQ(m.m.cell_count, 6);
    const ls_matrix_cell* up = owner(m.m, 0, 1);
    const ls_matrix_cell* down = owner(m.m, 1, 1);
    EXPECT_EQ(up, m.m.added_cells[0]);
    EXPECT_EQ(up->cell_no, 4);
    EXPECT_EQ(down->cell_no, 5);
    EXPECT_EQ(up->table_no, -1);
    EXPECT_EQ(up->mark_count, 0);
    EXPECT_EQ(down->start_x, 1);
    EXPECT_EQ(down->end_y, 2);
    EXPECT_EQ(m.m.corners[1][1].links & LS_LINK_RIGHT, 0);
    EXPECT_EQ(m.m.corners[1][2].links & LS_LINK_LEFT, 0);
    EXPECT_NE(m.m.corners[0][1].links & LS_LINK_DOWN, 0) << "the boundary to table cell A stays";
    EXPECT_NE(m.m.corners[1][2].links & LS_LINK_UP, 0) << "the boundary to table cell B stays";
    expect_golden("cell_fill_2x3", m.m);
    EXPECT_EQ(ls_cell_fill(nullptr), 0x10000u);
}

// ---- The matrices of a document.

struct made {
    ls_cell_matrix* matrices = nullptr;
    uint16_t count = 0;
    ~made() { release(); }
    // The matrices are stored by value in one array, so their contents are freed first and the
    // array after them. Resetting both fields lets the destructor run after an explicit release,
    // and lets the same object be filled again.
    void release() {
        for (uint16_t i = 0; i < count; ++i) ls_free_cell_matrix(&matrices[i]);
        ocr_mem_free(matrices, OCR_MEM_HERE);
        matrices = nullptr;
        count = 0;
    }
};

ocr_status make_v1(const ocr_document_structure* doc, made& out) {
    // The parameters only point to this block, so it is static and outlives the call. Nothing is
    // allocated for them here, which is why no ls_free_params_v1 follows.
    static ls_v1_block4 b4 = [] {
        ls_v1_block4 b{};
        b.f11 = 15;
        return b;
    }();
    ls_params_v1 params{};
    params.block4 = &b4;
    return ls_make_subcell_v1(doc, &params, nullptr, &out.matrices, &out.count, 3);
}

TEST(MakeSubcell, AreasWithoutTablesOrCharactersGiveNoMatrix) {
    page_doc p;
    colortest::add_block(p.d.page, 0, colortest::box(0, 0, 50, 50));
    made none;
    EXPECT_EQ(make_v1(&p.d.doc, none), 0u);
    EXPECT_EQ(none.count, 0);
    EXPECT_EQ(none.matrices, nullptr);
    colortest::add_grid_area(p.d.page, {{0, 100}, {0, 100}, "A", ""});
    EXPECT_EQ(make_v1(&p.d.doc, none), 0u);
    EXPECT_EQ(none.count, 0);
}

TEST(MakeSubcell, NestedAreaIsCoveredByItsOuterAreaUnlessThatHoldsNoCharacters) {
    // A is the only outer cell with characters in the first round, and in the second there is
    // none. Both rounds expect one matrix: the nested area gets its own only when the outer area
    // is passed over.
    for (const char* outer_chars : {"A", ""}) {
        page_doc p;
        grid_table outer = colortest::add_grid_area(p.d.page, {{0, 100, 300}, {0, 300}, "AB", outer_chars});
        ocr_doc_block* inner = nullptr;
        colortest::add_grid_area(outer.cell('B'), {{150, 250}, {100, 200}, "N"}, &inner);
        made out;
        ASSERT_EQ(make_v1(&p.d.doc, out), 0u);
        ASSERT_EQ(out.count, 1) << outer_chars;
        ls_cell_matrix& m = out.matrices[0];
        if (*outer_chars) {
            EXPECT_EQ(m.table_count, 2) << "the outer matrix holds the nested table";
            EXPECT_EQ(m.table_cells[0][0].source_cell, outer.cell('A'));
        } else {
            EXPECT_EQ(m.table_count, 1);
            EXPECT_EQ(m.table_cells[0][0].source_cell, inner->areas[0]);
        }
        EXPECT_EQ(m.node_count, 0) << "the driver sets it";
        // This is the last argument that make_v1 passes to ls_make_subcell_v1.
        EXPECT_EQ(m.table_cells[0][0].mark_count, 3);
    }
}

TEST(MakeSubcell, AreaWithoutYEdgeIsSkippedAndTheNextTakesItsSlot) {
    page_doc p;
    // Cells framed left and right only.
    ocr_doc_block* a = p.area(colortest::box(0, 0, 200, 100));
    ocr_doc_cell* t = colortest::add_area_table(a);
    ocr_doc_rule* v0 = colortest::add_table_line(t, 0, 0, 0, 100);
    ocr_doc_rule* v1 = colortest::add_table_line(t, 200, 0, 200, 100);
    // The cell needs characters, or the area would be passed over for having none and the missing
    // y edge would never be tested.
    colortest::add_cell_chars(colortest::add_table_cell(t, v0, nullptr, v1, nullptr));
    grid_table second = colortest::add_grid_area(p.d.page, {{0, 100}, {300, 400}, "A"});
    made out;
    ASSERT_EQ(make_v1(&p.d.doc, out), 0u);
    ASSERT_EQ(out.count, 1);
    EXPECT_EQ(out.matrices[0].table_cells[0][0].source_cell, second.cell('A'));
    for (uint16_t i = 0; i < out.count; ++i) EXPECT_EQ(ls_cell_fill(&out.matrices[i]), 0u);
}

TEST(MakeSubcell, EveryRefusedAllocationGivesMemoryExhaustedAndLeavesNothing) {
    page_doc p;
    // The dot leaves a square for the cell fill to allocate, D holds a nested table, and the
    // second area lets an allocation fail when one matrix is already finished.
    grid_table outer = colortest::add_grid_area(p.d.page, {{0, 100, 200, 300}, {0, 100, 200}, "A.B/CDD"});
    colortest::add_grid_area(outer.cell('D'), {{120, 180}, {120, 180}, "N"});
    colortest::add_grid_area(p.d.page, {{0, 100}, {400, 500}, "E"});
    made out;
    const long swept = colortest::memory_sweep(
        [] {},
        [&] {
            ocr_status s = make_v1(&p.d.doc, out);
            for (uint16_t i = 0; !s && i < out.count; ++i) s = ls_cell_fill(&out.matrices[i]);
            if (s) {
                EXPECT_EQ(s, 0x10001u);
            }
        },
        [&] { out.release(); });
    EXPECT_GT(swept, 20);
    // The version-2 entry shares the walk; one run with its parameters.
    ls_attr_cell cell{};
    cell.f6 = cell.f10 = 15;
    ls_attribute v2{};
    v2.cell = &cell;
    // The release in the sweep has reset out, so it can take new results. The nested table goes
    // into the matrix of its outer area, which leaves two matrices for three areas.
    EXPECT_EQ(ls_make_subcell_v2(&p.d.doc, &v2, nullptr, &out.matrices, &out.count, 1), 0u);
    EXPECT_EQ(out.count, 2);
}

// ---- Step distances.

TEST(CellSteps, AlongRowsColumnsAndOverNarrowCells) {
    page_doc p;
    // Row 0: A, B, C over three columns, D, E 5 pixels wide, F; row 1: G below A, H.
    grid_table g = colortest::add_grid_area(
        p.d.page, {{0, 100, 200, 300, 400, 500, 600, 605, 700}, {0, 100, 200}, "ABCCCDEF/GHHHHHHH"});
    matrix m;
    // A merge distance of 1 keeps the lines at 600 and 605 apart. With the default of 15 they
    // would fuse, and the narrow cell E would be gone.
    ASSERT_EQ(build(p.d.page->blocks[0], m.m, 1, 1), 0u);
    ASSERT_EQ(ls_cell_fill(&m.m), 0u);
    const auto cell = [&](char name) {
        // The position of a letter in names is also its index in the table, because the cells are
        // added in the order in which their letters first appear.
        const size_t i = g.names.find(name);
        return &m.m.table_cells[0][i];
    };
    struct step {
        char a, b;
        int along_rows, along_columns;
    };
    // A step is a move into the next cell, so B to D is 2 although C spans three columns. The
    // distance runs only to the right or downwards, and 0x7FFF means that the second cell is not
    // reached that way: A to B is 1 but B to A is 0x7FFF.
    const step steps[] = {
        {'A', 'B', 1, 0x7FFF}, {'B', 'D', 2, 0x7FFF}, {'A', 'G', 0x7FFF, 1}, {'G', 'A', 0x7FFF, 0x7FFF},
        {'A', 'A', 0, 0},      {'D', 'F', 2, 0x7FFF}, {'B', 'A', 0x7FFF, 0x7FFF}, {'C', 'H', 0x7FFF, 1},
    };
    for (const step& s : steps) {
        int16_t d = -1;
        EXPECT_EQ(ls_cell_step_distance_x(&m.m, cell(s.a), cell(s.b), &d), 0u);
        EXPECT_EQ(d, s.along_rows) << s.a << " to " << s.b;
        EXPECT_EQ(ls_cell_step_distance_y(&m.m, cell(s.a), cell(s.b), &d), 0u);
        EXPECT_EQ(d, s.along_columns) << s.a << " below " << s.b;
    }
    int16_t d = -1;
    // The last argument is a width limit. E is 5 pixels wide, so it is skipped at a limit of 10
    // and counts again at 4. A to D stays at 3 because the cells on that way are wider than the
    // limit.
    ls_cell_step_distance_x_wide(&m.m, cell('D'), cell('F'), &d, 10);
    EXPECT_EQ(d, 1) << "the 5-pixel cell adds no step";
    ls_cell_step_distance_x_wide(&m.m, cell('D'), cell('F'), &d, 4);
    EXPECT_EQ(d, 2);
    ls_cell_step_distance_x_wide(&m.m, cell('A'), cell('D'), &d, 10);
    EXPECT_EQ(d, 3);
}

}  // namespace
