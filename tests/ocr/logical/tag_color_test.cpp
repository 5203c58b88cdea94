// Colour cell tagging of table areas and the logical structure of colour forms, on
// documents made from grid literals.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "celltagging_color.h"
#include "color_alloc.h"
#include "doc_trees.h"
#include "grid_doc.h"
#include "recognizedocument.h"
#include "tag_engine.h"

namespace {

using colortest::box;

// Frame lines compare by id once the colour method has numbered them.
void number_lines(const colortest::grid_table& t) {
    // Numbering starts at 1 and runs on from the horizontal lines into the vertical ones, so no
    // two lines of one table share an id. A second table starts at 1 again.
    uint32_t id = 1;
    for (ocr_doc_rule* r : t.horizontal) r->id = id++;
    for (ocr_doc_rule* r : t.vertical) r->id = id++;
}

// Each call adds a new block that takes the whole rectangle of the area, while the character keeps
// its own small box.
void put_char(ocr_doc_area* cell, uint16_t code, ocr_rect r) {
    colortest::add_char(colortest::add_block(cell, 0, cell->rect), code, r);
}

// Both cells hold the same code, so the different kinds must come from where the character lies.
// In a, which ends at 299, the box 120 to 180 leaves about the same room at either side; in b,
// which starts at 299, the box starts 6 pixels from the left edge.
TEST(ColourCellTagging, KindsByTheThirdsRule) {
    colortest::grid_doc d = colortest::make_grid_doc();
    colortest::grid_table t = colortest::add_grid_area(d.page, {{0, 299, 600}, {0, 39}, "ab", ""});
    number_lines(t);
    put_char(t.cell('a'), 'L', box(120, 10, 180, 30));  // centred
    put_char(t.cell('b'), 'L', box(305, 10, 375, 30));  // in the left 80 pixels
    ASSERT_EQ(celltagging_color_tag_cells(1, &t.table, 0), 0);
    const ocr_cell_tag* item = t.cell('a')->extra;
    ASSERT_TRUE(item);
    EXPECT_EQ(item->kind, 3);
    EXPECT_EQ(item->name_count, 0);
    ASSERT_EQ(item->value_count, 1);
    EXPECT_EQ(item->values[0]->kind, 2);
    EXPECT_EQ(item->values[0]->cell, t.cell('a'));
    const ocr_cell_tag* value = t.cell('b')->extra;
    ASSERT_TRUE(value);
    EXPECT_EQ(value->kind, 1);
    ASSERT_EQ(value->name_count, 1);
    ASSERT_EQ(value->value_count, 1);
    // Cell b is cut behind its character: the value box runs from the cell's left edge 299 to the
    // character's right edge 375, the name box from 376 to 600. The two cover the cell without
    // overlapping.
    const ocr_rect name = value->names[0]->box, val = value->values[0]->box;
    EXPECT_EQ((std::vector<int>{name.left, name.top, name.right, name.bottom}), (std::vector<int>{376, 0, 600, 39}));
    EXPECT_EQ((std::vector<int>{val.left, val.top, val.right, val.bottom}), (std::vector<int>{299, 0, 375, 39}));
    EXPECT_EQ(value->values[0]->kind, 3);
    // The item area heads the value area to its right.
    EXPECT_EQ(value->row_headers[0], t.cell('a'));
    EXPECT_EQ(value->row_headers[1], nullptr);
    // The tags hang on the areas and are released first, because t.cells points at freed memory
    // once the page tree is gone.
    for (ocr_doc_area* a : t.cells) celltagging_color_free_tag(a, true);
    recognizedocument_free_area_tree(d.page, nullptr);
}

// Six item areas stacked above a value area of the same column.
struct stacked : ::testing::Test {
    colortest::grid_doc d = colortest::make_grid_doc();
    colortest::grid_table t;
    void SetUp() override {
        t = colortest::add_grid_area(d.page, {{0, 100}, {0, 20, 40, 60, 80, 100, 120, 140}, "a/b/c/d/e/f/v", ""});
        number_lines(t);
        // Each box leaves 30 pixels left and right and 5 above and below, so the character is
        // centred like that of an item. v gets no character.
        for (char c : std::string("abcdef")) {
            const ocr_rect r = t.cell(c)->rect;
            put_char(t.cell(c), uint16_t(c), box(30, r.top + 5, 70, r.top + 15));
        }
    }
    void TearDown() override {
        for (ocr_doc_area* a : t.cells) celltagging_color_free_tag(a, true);
        recognizedocument_free_area_tree(d.page, nullptr);
    }
};

// Going up from v meets f, e, d, c and b, which fill the five places; a, the farthest, is left
// out.
TEST_F(stacked, ColumnHeadersNearestFirstAndAtMostFive) {
    ASSERT_EQ(celltagging_color_tag_cells(1, &t.table, 0), 0);
    const ocr_cell_tag* v = t.cell('v')->extra;
    ASSERT_TRUE(v);
    EXPECT_EQ(v->kind, 0);
    std::string heads;
    for (ocr_doc_area* h : v->column_headers)
        if (h) heads += t.names[size_t(std::find(t.cells.begin(), t.cells.end(), h) - t.cells.begin())];
    EXPECT_EQ(heads, "fedcb");
    EXPECT_EQ(v->row_headers[0], nullptr);
}

TEST_F(stacked, AttributeBitOneGivesATagWithoutLinks) {
    // The value 2 is bit one alone. v has the same six items above it as in the test before, so
    // the empty header list comes from the attribute.
    t.cell('v')->attribute = 2;
    ASSERT_EQ(celltagging_color_tag_cells(1, &t.table, 0), 0);
    ASSERT_TRUE(t.cell('v')->extra);
    EXPECT_EQ(t.cell('v')->extra->column_headers[0], nullptr);
}

// ---- The logical structure of a colour form.

struct colour_form : ::testing::Test {
    // Members are initialised in this order, so the count is taken before make_grid_doc allocates
    // the page. Moved below d, it would include the page and the check in TearDown would fail.
    long live = colortest::live_blocks();
    colortest::grid_doc d = colortest::make_grid_doc();
    ocr_document_structure* doc = nullptr;
    ocr_logical_structure* result = nullptr;
    ocr_tag_options options{};

    void SetUp() override {
        // A depth of -1 sets no limit on the headers taken. The joiner goes between the row part
        // and the column part of a name text.
        options.row_depth = options.column_depth = -1;
        options.joiner = '-';
    }
    // x empty, C a column heading, R a row heading, v a value with a label at its left.
    colortest::grid_table cross(ocr_doc_area* parent, int x0) {
        // Each cell is 100 by 30. C and R stand in the middle of theirs, which makes them items,
        // while the 7 begins 5 pixels from the left edge of v, so that v splits into a value part
        // and a name part.
        colortest::grid_table t =
            colortest::add_grid_area(parent, {{x0, x0 + 100, x0 + 200}, {0, 30, 60}, "xC/Rv", ""});
        number_lines(t);
        put_char(t.cell('C'), 'C', box(x0 + 130, 8, x0 + 170, 22));
        put_char(t.cell('R'), 'R', box(x0 + 30, 38, x0 + 70, 52));
        put_char(t.cell('v'), '7', box(x0 + 105, 40, x0 + 115, 50));
        return t;
    }
    // The structure ends its text with a 0xfffe record: the last character is a page mark.
    void build() {
        put_char(d.page, 'E', box(1900, 2900, 1910, 2910));
        doc = recognizedocument_build_structure(d.page, 1, nullptr);
        ASSERT_TRUE(doc);
    }
    // Three states are possible: a built structure, which takes the page with it when freed; a
    // page without a structure; or neither, as after the memory sweep, where both pointers are
    // null.
    void TearDown() override {
        if (doc)
            recognizedocument_free_layout_structure(doc, result);
        else if (d.page)
            recognizedocument_free_area_tree(d.page, nullptr);
        EXPECT_EQ(colortest::live_blocks(), live);
    }
    ocr_status run(uint32_t mode) { return tag_recognize_logical_structure(mode, &options, 0, nullptr, doc, &result); }
};

// Makes a null text differ from an empty one in a comparison; building a std::string from a null
// pointer would be undefined.
std::string text_of(const char* t) { return t ? std::string(t) : std::string("<null>"); }

TEST_F(colour_form, CharactersAndTagsOfOneTable) {
    colortest::grid_table t = cross(d.page, 0);
    build();
    ASSERT_EQ(run(1), 0u);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->first_group, nullptr);
    EXPECT_EQ(result->group_count, 0u);
    // The empty x gives a name alone, the items C and R give one value each, and v gives both a
    // name and a value: 2 names and 3 values.
    ASSERT_EQ(result->name_count, 2u);
    ASSERT_EQ(result->value_count, 3u);
    EXPECT_EQ(result->names[0]->cell, t.cell('x'));
    EXPECT_EQ(result->names[1]->cell, t.cell('v'));
    EXPECT_EQ(text_of(result->names[0]->text), "");
    EXPECT_EQ(text_of(result->names[1]->text), "R-C");
    EXPECT_EQ(result->values[0]->cell, t.cell('C'));
    EXPECT_EQ(text_of(result->values[0]->text), "C");
    EXPECT_EQ(text_of(result->values[1]->text), "R");
    EXPECT_EQ(result->values[2]->cell, t.cell('v'));
    EXPECT_EQ(text_of(result->values[2]->text), "7");
}

TEST_F(colour_form, ModeZeroLeavesTextsEmpty) {
    cross(d.page, 0);
    build();
    ASSERT_EQ(run(0), 0u);
    ASSERT_EQ(result->name_count, 2u);
    ASSERT_EQ(result->value_count, 3u);
    for (uint32_t i = 0; i < result->name_count; ++i) EXPECT_EQ(text_of(result->names[i]->text), "");
    for (uint32_t i = 0; i < result->value_count; ++i) EXPECT_EQ(text_of(result->values[i]->text), "");
}

TEST_F(colour_form, NoTablesGiveEmptyCounts) {
    put_char(d.page, 'A', box(10, 10, 20, 20));
    build();
    ASSERT_EQ(run(1), 0u);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->name_count, 0u);
    EXPECT_EQ(result->value_count, 0u);
    EXPECT_EQ(result->names, nullptr);
    EXPECT_EQ(result->values, nullptr);
}

TEST_F(colour_form, SameColourTablesAreNotTagged) {
    colortest::grid_table t = cross(d.page, 0);
    t.table->flags = 4;
    build();
    ASSERT_EQ(run(1), 0u);
    EXPECT_EQ(result->name_count + result->value_count, 0u);
    for (ocr_doc_area* a : t.cells) EXPECT_EQ(a->extra, nullptr);
}

TEST_F(colour_form, TwoTablesInTreeOrder) {
    colortest::grid_table first = cross(d.page, 0);
    colortest::grid_table second = cross(d.page, 400);
    build();
    ASSERT_EQ(run(1), 0u);
    // Each cross gives 2 names and 3 values, so the second table starts at names[2] and values[3].
    ASSERT_EQ(result->name_count, 4u);
    ASSERT_EQ(result->value_count, 6u);
    EXPECT_EQ(result->names[0]->cell, first.cell('x'));
    EXPECT_EQ(result->names[1]->cell, first.cell('v'));
    EXPECT_EQ(result->names[2]->cell, second.cell('x'));
    EXPECT_EQ(result->values[3]->cell, second.cell('C'));
    EXPECT_EQ(text_of(result->names[3]->text), "R-C");
}

TEST_F(colour_form, ArgumentChecks) {
    cross(d.page, 0);
    build();
    EXPECT_EQ(tag_recognize_logical_structure(1, nullptr, 0, nullptr, doc, &result), 0x20002u);
    EXPECT_EQ(tag_recognize_logical_structure(1, &options, 0, nullptr, nullptr, &result), 0x20002u);
    // One wrong value at a time: order goes back to 0 before depth_origin is spoilt, because both
    // are refused with the same status.
    options.order = 2;
    EXPECT_EQ(run(1), 0x2000eu);
    options.order = 0;
    options.depth_origin = 3;
    EXPECT_EQ(run(1), 0x2000eu);
    ocr_document_structure empty{};
    options.depth_origin = 0;
    EXPECT_EQ(tag_recognize_logical_structure(1, &options, 0, nullptr, &empty, &result), 0x20003u);
    EXPECT_EQ(result, nullptr);
}

// A table of n areas (left out of the linking, so that only the limit is exercised).
void add_big_table(ocr_doc_area* page, int n) {
    ocr_doc_block* area = colortest::add_table_area(page, box(0, 200, 99, 299));
    ocr_doc_cell* table = colortest::add_area_table(area);
    for (int i = 0; i < n; ++i) colortest::add_table_cell(table, nullptr, nullptr, nullptr, nullptr)->attribute = 2;
}

TEST_F(colour_form, AreaLimitOfATable) {
    colortest::grid_table t = cross(d.page, 0);
    add_big_table(d.page, 5999);
    build();
    ASSERT_EQ(run(1), 0u);
    EXPECT_EQ(result->name_count, 2u + 5999u);
    // The fixture releases one document, so the first is freed here and its pointers are cleared
    // before the second is made.
    recognizedocument_free_layout_structure(doc, result);
    result = nullptr;
    doc = nullptr;
    d = colortest::make_grid_doc();
    t = cross(d.page, 0);
    add_big_table(d.page, 6000);
    build();
    EXPECT_EQ(run(1), 0x2000eu);
    EXPECT_EQ(result, nullptr);
    // The cells of the small table, which is within the limit, must hold no tags either: a refusal
    // leaves the whole document untagged.
    for (uint32_t i = 0; i < doc->area_count; ++i) EXPECT_EQ(doc->areas[i]->extra, nullptr);
}

TEST_F(colour_form, EveryFailureReleasesTheTags) {
    // The sweep makes its own page and would overwrite the pointer to the fixture's page, which
    // could then no longer be freed.
    recognizedocument_free_area_tree(d.page, nullptr);
    d.page = nullptr;
    long leak = -1;
    const long refused = colortest::memory_sweep(
        [&] {
            d = colortest::make_grid_doc();
            cross(d.page, 0);
            cross(d.page, 400);
            build();
        },
        [&] { run(1); },
        [&] {
            if (!result)
                for (uint32_t i = 0; i < doc->area_count; ++i) EXPECT_EQ(doc->areas[i]->extra, nullptr);
            recognizedocument_free_layout_structure(doc, result);
            doc = nullptr;
            result = nullptr;
        },
        &leak);
    // d still points at the page of the last round, which went with its structure. With doc null,
    // TearDown would free it a second time.
    d.page = nullptr;
    EXPECT_GT(refused, 0) << "leak at " << leak;
}

TEST_F(colour_form, ASecondCallTagsAnew) {
    cross(d.page, 0);
    build();
    ASSERT_EQ(run(1), 0u);
    ocr_logical_structure* first = result;
    result = nullptr;
    ASSERT_EQ(run(1), 0u);
    EXPECT_EQ(result->name_count, first->name_count);
    EXPECT_NE(result->names[1], first->names[1]);
    EXPECT_EQ(text_of(result->names[1]->text), "R-C");
    // With a null document the first logical structure goes alone; the document stays for
    // TearDown, which frees it with the second result.
    recognizedocument_free_layout_structure(nullptr, first);
}

}  // namespace
