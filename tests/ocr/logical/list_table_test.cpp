// Data location within list tables of the second pipeline: the header band of item strings,
// the data band below it, each item's columns, and the items standing below the list.
#include <gtest/gtest.h>

#include <memory>

#include "color_alloc.h"
#include "convert_record.h"
#include "fu_fixdatalocation.h"
#include "location_support.h"
#include "logical_builders.h"
#include "ls_convert.h"
#include "make_params.h"

namespace {

using namespace formtest;
using namespace loctest;

// A page with one ruled table, a form over it and everything down to the tree.
class ListTable : public ::testing::Test {
protected:
    // Only the form and its two top nodes are made here. A test then builds the rest in order:
    // table() and item(), next lists(), then keyword(), and convert() last, since each step uses
    // what the earlier ones made.
    void SetUp() override {
        colortest::reset();
        form_.reset(new form_v2);
        record_ = form_->node(nullptr, 0, 1, "record", 1);
        totals_ = form_->node(nullptr, 0, 2, "totals", 2);
    }
    // The tree and the conversion go first because they were built from the lists, the form and
    // the state. Some tests call this themselves between cases and gtest calls it once more at the
    // end, so it has to cope with members that are already empty.
    void TearDown() override {
        ls_free_logical_tree_contents(&tree_);
        free_conversion(conversion_);
        lists_.reset();
        form_.reset();
        matrix_.reset();
        page_.reset();
        ls_free_params_state(state_);
        state_ = nullptr;
    }
    void table(const colortest::grid_literal& grid) {
        page_.reset(new page);
        // The literal gives the column edges, the row edges and one letter per cell, with rows
        // parted by a slash. With edges 0, 100 and 0, 50 the first letter names the cell from 0 to
        // 100 by 0 to 50; a repeated letter makes one merged cell.
        grid_ = colortest::add_grid_area(page_->d.page, grid, &area_);
        matrix_.reset(new matrix(area_, 16));
    }
    // An ITEM node under parent with one DATA child; returns the item.
    ls_meta_node* item(ls_meta_node* parent, int32_t id) {
        ls_meta_node* n = form_->node(parent, 0, id);
        form_->string(n, {"I"});
        ls_meta_node* d = form_->node(n, 1, id + 100);
        // A data node's string has no item part and one data entry, the reverse of the item's
        // string above. keyword() depends on this when it reads data[0] or items[0] by node type.
        form_->string(d, {}, {{"x"}});
        return n;
    }
    // Call this after the last item(), since the lists are made from the form as it stands and
    // keyword() looks them up by the node's index.
    void lists() { lists_.reset(new keyword_lists(form_->get())); }
    // A keyword of the node in the named cell (null: none) with the area.
    ls_keyword* keyword(ls_meta_node* node, char cell, ocr_rect area, int32_t origin = 0) {
        const int32_t at = form_->index_of(node);
        ls_node_keywords* list = (*lists_)[at];
        ls_meta_string* s = node->strings[0];
        ls_keyword_group* g = node->type == 0 ? add_item_group(list, &s->items[0]) : add_data_group(list, &s->data[0]);
        ls_keyword* k = add_keyword(list, g, make_keyword(area, 2));
        k->origin = origin;
        if (cell) {
            k->area_count = 1;
            // The four arrays run in parallel up to area_count, so each needs its one entry. The
            // table group keeps the zero that the allocation gives it.
            k->area_matrices = alloc<ls_cell_matrix*>(1);
            k->area_matrices[0] = &matrix_->m;
            k->areas = alloc<const ocr_doc_block*>(1);
            k->areas[0] = area_;
            k->area_cells = alloc<ls_matrix_cell*>(1);
            k->area_cells[0] = matrix_->cell(grid_, cell);
            k->table_groups = alloc<int32_t>(1);
        }
        return k;
    }
    template <class T>
    static T* alloc(size_t n) {
        // The result is zeroed but not checked, so this must run before a refusal is armed.
        return static_cast<T*>(ocr_mem_calloc(n, sizeof(T), OCR_MEM_HERE));
    }
    // The conversion with every ITEM node that has a keyword decided on its first set (16),
    // then the tree.
    void convert(int16_t decided = 16) {
        // The state has to exist before the conversion is made from it and before the character
        // height is written through its pointer.
        ASSERT_EQ(ls_make_params_init(&state_), 0u);
        conversion_ = make_conversion(*form_, *lists_, state_);
        ASSERT_NE(conversion_, nullptr);
        *state_->char_height = 10;
        for (int32_t i = 0; i < conversion_->node_count; ++i) {
            ls_conv_node* n = conversion_->nodes[i];
            // Just ITEM nodes with at least one set are decided, and this must precede the
            // building of the tree. DATA nodes stay undecided, so a decision found on one later
            // comes from run().
            if (n->meta_node->type == 0 && n->levels[0]->set_count) {
                n->state.decided = decided;
                n->state.chosen_set = n->levels[0]->sets[0];
            }
        }
        ASSERT_EQ(ls_convert_build_tree(conversion_, &tree_), 0u);
    }
    // Tree nodes stand at the same index as the form's nodes, which is what makes this lookup
    // work.
    ls_logical_node* tree_node(const ls_meta_node* n) { return tree_.nodes[form_->index_of(n)]; }
    ocr_status run() { return fu_fixdatalocation2_table(&matrix_->m, &page_->d.doc, &tree_, conversion_); }

    std::unique_ptr<page> page_;
    ocr_doc_block* area_ = nullptr;
    colortest::grid_table grid_;
    std::unique_ptr<matrix> matrix_;
    std::unique_ptr<form_v2> form_;
    std::unique_ptr<keyword_lists> lists_;
    ls_meta_node *record_ = nullptr, *totals_ = nullptr;
    ls_state* state_ = nullptr;
    ls_conversion* conversion_ = nullptr;
    ls_logical_tree tree_{};
};

TEST_F(ListTable, EachItemsDataTakesItsColumnOfTheDataBand) {
    table({{0, 100, 200, 300}, {0, 50, 100, 150, 200}, "ABC/DEF/GHI/JKL"});
    ls_meta_node* items[3] = {item(record_, 10), item(record_, 20), item(record_, 30)};
    lists();
    const char cells[3] = {'A', 'B', 'C'};
    for (int i = 0; i < 3; ++i) keyword(items[i], cells[i], box(10 + 100 * i, 10, 90 + 100 * i, 40));
    // A data string made from a caller area lying on the second column.
    keyword(items[1]->children[0], 'E', box(105, 55, 195, 195), 2);
    convert();
    ASSERT_EQ(run(), 0u);
    // Columns 0 and 2 run from the header's lower edge at 50 down to the table's end at 200,
    // between their ruled lines. The middle item has a data string of its own, so it keeps that
    // rectangle instead of the full column 100 to 200, and its record is flagged 2 rather than 1.
    const ocr_rect expected[3] = {box(0, 50, 100, 200), box(105, 55, 195, 195), box(200, 50, 300, 200)};
    for (int i = 0; i < 3; ++i) {
        const ls_logical_node* d = tree_node(items[i]->children[0]);
        ASSERT_EQ(d->connected_count, 1u) << i;
        const ls_char_info* r = d->connected[0];
        EXPECT_EQ(r->Area_flag, i == 1 ? 2u : 1u) << i;
        EXPECT_EQ(rect_of(r).left, expected[i].left) << i;
        EXPECT_EQ(rect_of(r).top, expected[i].top) << i;
        EXPECT_EQ(rect_of(r).right, expected[i].right) << i;
        EXPECT_EQ(rect_of(r).bottom, expected[i].bottom) << i;
        ASSERT_EQ(r->parent_count, 1u);
        EXPECT_EQ(r->parents[0], d);
    }
}

TEST_F(ListTable, NoBandWithoutARecordNodeOrBelowTheHeader) {
    struct band_case {
        const char* what;
        int32_t record_kind;
        const char* grid;
        char a, b, c;
    };
    // In DEF/ABC the letters A to C name the cells of the last row, so no row is left below the
    // header. In the last case the 0 gives the third item no keyword, and convert() then leaves it
    // undecided.
    const band_case cases[] = {
        {"header at the table's end", 1, "DEF/ABC", 'A', 'B', 'C'},
        {"no record node", 0, "ABC/DEF", 'A', 'B', 'C'},
        {"two items rising by less than the step", 1, "ABC/DEF", 'A', 'B', 0},
    };
    for (const band_case& c : cases) {
        // gtest has already run SetUp once, so every case first drops the previous state and
        // builds its own; the last one is released by the fixture.
        TearDown();
        SetUp();
        table({{0, 100, 200, 300}, {0, 50, 100}, c.grid});
        record_->kind = c.record_kind;
        ls_meta_node* items[3] = {item(record_, 10), item(record_, 20), item(record_, 30)};
        lists();
        const char cells[3] = {c.a, c.b, c.c};
        for (int i = 0; i < 3; ++i)
            if (cells[i]) keyword(items[i], cells[i], box(10 + 100 * i, 10, 90 + 100 * i, 40));
        convert();
        ASSERT_EQ(run(), 0u) << c.what;
        // Finding no band is a normal outcome: the status is 0 and the data nodes just stay
        // without records.
        for (ls_meta_node* n : items) EXPECT_EQ(tree_node(n->children[0])->connected_count, 0u) << c.what;
    }
}

TEST_F(ListTable, TwoItemsStartingAtTheLeftEdgeAttachNothing) {
    // Both items in one header cell, the first one's string left of the table: the boundary
    // between them is the table's left edge.
    table({{100, 200, 300}, {0, 50, 100, 150}, "PP/DE/FG"});
    ls_meta_node* a = item(record_, 10);
    ls_meta_node* b = item(record_, 20);
    ls_meta_node* c = item(record_, 30);
    lists();
    // This string ends at 90 and the next starts at 110, so the middle of the gap is 100, the
    // table's left edge. That leaves the first item no width, and then none of the three items
    // gets a record.
    keyword(a, 'P', box(10, 10, 90, 40));
    keyword(b, 'P', box(110, 10, 190, 40));
    keyword(c, 'P', box(210, 10, 290, 40));
    convert();
    EXPECT_EQ(run(), 0u);
    for (ls_meta_node* n : {a, b, c}) EXPECT_EQ(tree_node(n->children[0])->connected_count, 0u);
}

TEST_F(ListTable, ItemsBelowTheListTakeTheStringOnTheirRightOrTheRuledCells) {
    table({{0, 100, 200, 300}, {0, 50, 100, 150, 200, 250}, "ABC/DEF/GHI/TUV/WXY"});
    ls_meta_node* items[3] = {item(record_, 10), item(record_, 20), item(record_, 30)};
    ls_meta_node* total = item(totals_, 40);
    ls_meta_node* other = item(totals_, 50);
    lists();
    const char cells[3] = {'A', 'B', 'C'};
    for (int i = 0; i < 3; ++i) keyword(items[i], cells[i], box(10 + 100 * i, 10, 90 + 100 * i, 40));
    keyword(total, 'T', box(10, 160, 90, 190));
    keyword(total->children[0], 'U', box(110, 160, 190, 190));
    // Unlike the total, this item has no data string, so its data must come from the ruled cells
    // to its right, X and Y: 100 to 300 by 200 to 250.
    keyword(other, 'W', box(10, 210, 90, 240));
    convert();
    // The items below the list carry their strings as records.
    ASSERT_EQ(run(), 0u);
    // The band stops above the total line.
    const ls_char_info* column = tree_node(items[0]->children[0])->connected[0];
    // 150 is the upper edge of the row holding T; without that stop the column would run on to the
    // table's end at 250.
    EXPECT_EQ(column->bottom, 150);

    ls_conv_node* total_data = conversion_->nodes[form_->index_of(total->children[0])];
    const ls_logical_node* td = tree_node(total->children[0]);
    ASSERT_EQ(td->connected_count, 1u);
    // Flag 0 goes with the string's own record, whose corner 110, 160 is that of the keyword
    // placed in U. The item without a string gets flag 1 below, for an area made from cells.
    EXPECT_EQ(td->connected[0]->Area_flag, 0u);
    EXPECT_EQ(td->connected[0]->left, 110);
    EXPECT_EQ(td->connected[0]->top, 160);
    // convert() decided ITEM nodes only, so the chosen set and the decision on this data node were
    // made by run().
    EXPECT_EQ(total_data->state.chosen_set, total_data->levels[0]->sets[0]);
    EXPECT_NE(total_data->state.decided, 0);

    const ls_logical_node* od = tree_node(other->children[0]);
    ASSERT_EQ(od->connected_count, 1u);
    EXPECT_EQ(od->connected[0]->Area_flag, 1u);
    EXPECT_EQ(od->connected[0]->left, 100);
    EXPECT_EQ(od->connected[0]->top, 200);
    EXPECT_EQ(od->connected[0]->right, 300);
    EXPECT_EQ(od->connected[0]->bottom, 250);
}

// Every refused allocation answers 0x10001, the line list of the gap cut's included.
TEST_F(ListTable, RefusedMemoryAnswers10001) {
    long refused = 0;
    // Each round rebuilds everything, because a run leaves records in the tree, and then refuses a
    // later allocation than the round before. The bound of 100 ends the loop even if no run gets
    // through.
    for (long k = 0; k < 100; ++k) {
        TearDown();
        conversion_ = nullptr;
        tree_ = ls_logical_tree{};
        SetUp();
        table({{0, 100, 200, 300}, {0, 50, 100, 150, 200}, "ABC/DEF/GHI/JKL"});
        ls_meta_node* items[3] = {item(record_, 10), item(record_, 20), item(record_, 30)};
        lists();
        const char cells[3] = {'A', 'B', 'C'};
        for (int i = 0; i < 3; ++i) keyword(items[i], cells[i], box(10 + 100 * i, 10, 90 + 100 * i, 40));
        convert();
        ocr_doc_line line{};
        line.block = area_;
        // The line lies below the header and crosses all three columns, so the gap cut has a line
        // to collect.
        line.x1 = 10, line.y1 = 60, line.x2 = 290, line.y2 = 80;
        ocr_doc_line* lines[1] = {&line};
        page_->d.doc.lines = lines;
        page_->d.doc.line_count = 1;
        // Armed only now, so that the allocations of the setup are not counted. It is disarmed
        // right after the run, since the helpers of the next round do not check their allocations.
        colortest::fail_at(k);
        const ocr_status s = run();
        const bool was_refused = colortest::was_refused();
        colortest::fail_at(-1);
        // The line and its array live for one round only, while the page lasts until the next
        // TearDown, so the page must let go of them first.
        page_->d.doc.lines = nullptr;
        page_->d.doc.line_count = 0;
        // No refusal means the run ended before reaching allocation k, so each earlier one has had
        // its turn and the loop is done.
        if (!was_refused) {
            EXPECT_EQ(s, 0u);
            break;
        }
        EXPECT_EQ(s, 0x10001u) << k;
        ++refused;
    }
    EXPECT_GE(refused, 5);
}

}  // namespace
