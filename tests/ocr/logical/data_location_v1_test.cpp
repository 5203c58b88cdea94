// Data location of the first pipeline: over the sub-cell maps (records name their document
// cells; the decisions leave lone items to the growth passes, a roomy item links to its own
// cell as well, existing data records are overwritten), and within list tables read from the
// node information.
#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <vector>

#include "cells/set_records_v1.h"
#include "color_alloc.h"
#include "fu_fixdatalocation.h"
#include "location_support.h"
#include "logical_alloc.h"
#include "make_params.h"
#include "node_info.h"
#include "word_extract.h"

namespace {

using namespace loctest;

struct link {
    int32_t item[4], data[4];
    int32_t map_cell;
};

// The tree's records name the document cells they lie in, as in the first pipeline.
struct located : ruled_table {
    std::vector<link> links;
    using ruled_table::ruled_table;
    ls_char_info* record_in(ls_logical_node* n, char name, ocr_rect r) { return t.record(n, r, {g.cell(name)}); }
    ocr_status run(const fu_location_switches& sw = kFuLocationV1) {
        EXPECT_EQ(ls_set_subcell_map(&mx->m, &m.m, &t.t, p.d.page, &p.d.doc), 0u);
        const fu_location_params params{900, 0.0f, 10};
        const fu_link_watch watch{this, [](void* c, const int32_t* item, const int32_t* data, int32_t cell) {
                                      link l{{item[0], item[1], item[2], item[3]}, {data[0], data[1], data[2], data[3]},
                                             cell};
                                      static_cast<located*>(c)->links.push_back(l);
                                  }};
        return fu_fixdatalocation_map_with(&m.m, params, fu_form_view_v1(nullptr), sw, &t.t, &watch);
    }
};

void expect_grid(const int32_t* g, int r0, int c0, int r1, int c1) {
    EXPECT_EQ(g[0], r0);
    EXPECT_EQ(g[1], c0);
    EXPECT_EQ(g[2], r1);
    EXPECT_EQ(g[3], c1);
}

// The item in A has no candidate (B holds another item with its data); the first pipeline
// keeps it open through the decisions and its first growth pass takes B, where the second
// pipeline closes it.
TEST(DataLocationV1, AnItemWithoutACandidateIsGrownByTheFirstPasses) {
    const auto fill = [](located& l) {
        ls_logical_node* item = l.t.node(0, nullptr, 10);
        l.record_in(item, 'A', box(5, 5, 195, 60));
        ls_logical_node* data = l.t.node(1, item, 11);
        ls_logical_node* other = l.t.node(0, nullptr, 20);
        l.record_in(other, 'B', box(205, 5, 300, 60));
        l.record_in(l.t.node(1, other, 21), 'B', box(310, 5, 395, 60));
        return data;
    };
    located l({{0, 200, 400}, {0, 100}, "AB"});
    ls_logical_node* data = fill(l);
    ASSERT_EQ(l.run(), 0u);
    EXPECT_EQ(l.at(0, 0).cell_class, 0x010);
    EXPECT_EQ(l.at(0, 0).data_hint, 0);
    ASSERT_EQ(l.links.size(), 1u);
    expect_grid(l.links[0].item, 0, 0, 0, 0);
    expect_grid(l.links[0].data, 0, 1, 0, 1);
    ASSERT_EQ(data->connected_count, 1u);
    EXPECT_EQ(data->connected[0]->Area_flag, 1u);
    expect_box(data->connected[0], l.cell_box('B'));

    located v2({{0, 200, 400}, {0, 100}, "AB"});
    ls_logical_node* closed = fill(v2);
    ASSERT_EQ(v2.run(kFuLocationV2), 0u);
    EXPECT_EQ(v2.at(0, 0).cell_class, 0x200);
    EXPECT_TRUE(v2.links.empty());
    EXPECT_EQ(closed->connected_count, 0u);
}

TEST(DataLocationV1, ARoomyItemWithAChosenNeighbourGetsTwoLinks) {
    // A and B span both rows: the tall item cell takes its right neighbour; the room left in
    // A links it to its own cell as well, and that link's record is the last word.
    located l({{0, 100, 400, 600}, {0, 100, 200}, "CAB/DAB"});
    ls_logical_node* item = l.t.node(0, nullptr, 10);
    l.record_in(item, 'A', box(110, 10, 160, 40));
    ls_logical_node* data = l.t.node(1, item, 11);
    ASSERT_EQ(l.run(), 0u);
    EXPECT_EQ(l.at(0, 1).data_hint & 4, 4);
    EXPECT_EQ(l.at(0, 1).cell_class, 0x200);
    ASSERT_EQ(l.links.size(), 2u);
    expect_grid(l.links[0].item, 0, 1, 1, 1);
    expect_grid(l.links[0].data, 0, 2, 1, 2);
    expect_grid(l.links[1].item, 0, 1, 1, 2);  // after the union with B
    expect_grid(l.links[1].data, 0, 1, 1, 1);  // A alone
    ASSERT_EQ(data->connected_count, 1u);
    EXPECT_EQ(data->candidate_count, 1);
    expect_box(data->connected[0], l.cell_box('A'));
}

TEST(DataLocationV1, ExistingDataRecordsAreOverwrittenOnlyWhenTheItemLiesInItsCell) {
    struct item_case {
        const char* what;
        ocr_rect item;
        bool overwritten;
    };
    const item_case cases[] = {
        {"inside its cell", box(10, 10, 150, 60), true},
        {"reaching past its cell", box(10, 10, 205, 60), false},
    };
    for (const item_case& c : cases) {
        located l({{0, 200, 400}, {0, 100}, "AB"});
        ls_logical_node* item = l.t.node(0, nullptr, 10);
        l.record_in(item, 'A', c.item);
        ls_logical_node* data = l.t.node(1, item, 11);
        l.record_in(data, 'B', box(210, 10, 390, 60));
        ASSERT_EQ(l.run(), 0u) << c.what;
        ASSERT_EQ(l.links.size(), 1u) << c.what;
        expect_grid(l.links[0].data, 0, 1, 0, 1);
        ASSERT_EQ(data->connected_count, 1u) << c.what;
        EXPECT_EQ(data->candidate_count, 1) << c.what;  // no new candidate either way
        EXPECT_EQ(data->connected[0]->Area_flag, c.overwritten ? 1u : 0u) << c.what;
        expect_box(data->connected[0], c.overwritten ? l.cell_box('B') : box(210, 10, 390, 60));
    }
}

// Every refused allocation answers 0x10001, except the new record's owner list: without it
// the record stays and the step goes on.
TEST(DataLocationV1, RefusedMemoryAnswers10001) {
    ls_params_v1 params{};
    ASSERT_EQ(ls_make_params_v1(&params), 0u);
    colortest::reset();
    long refused = 0, ownerless = 0;
    for (long k = 0; k < 50; ++k) {
        located l({{0, 200, 600}, {0, 100, 200}, "AB/CD"});
        ls_logical_node* item = l.t.node(0, nullptr, 10);
        l.record_in(item, 'A', box(10, 10, 150, 60));
        ls_logical_node* data = l.t.node(1, item, 11);
        ASSERT_EQ(ls_set_subcell_map(&l.mx->m, &l.m.m, &l.t.t, l.p.d.page, &l.p.d.doc), 0u);
        colortest::fail_at(k);
        const ocr_status s = fu_fixdatalocation_map(&l.m.m, &params, nullptr, &l.t.t, nullptr);
        const bool was_refused = colortest::was_refused();
        colortest::fail_at(-1);
        ASSERT_EQ(data->connected_count, s == 0 ? 1u : 0u) << k;
        if (!was_refused) {
            EXPECT_EQ(s, 0u);
            EXPECT_EQ(data->connected[0]->parent_count, 1u);
            break;
        }
        ++refused;
        if (s == 0) {
            ++ownerless;
            EXPECT_EQ(data->connected[0]->parents, nullptr) << k;
            EXPECT_EQ(data->connected[0]->parent_count, 0u) << k;
            EXPECT_EQ(data->connected[0]->Area_flag, 1u) << k;
            continue;
        }
        EXPECT_EQ(s, 0x10001u) << k;
    }
    EXPECT_GE(refused, 3);
    EXPECT_EQ(ownerless, 1);
    ls_free_params_v1(&params);
}

// ---- List tables of the first pipeline.

// A table, node definitions in tree order, their node information in the matrix with the
// sets the test gives, and the tree built from it.
class ListTableV1 : public ::testing::Test {
protected:
    void SetUp() override {
        colortest::reset();
        ASSERT_EQ(ls_make_params_v1(&params_), 0u);
        ASSERT_EQ(ls_make_params_init(&state_), 0u);
        *state_->char_height = 10;
        defs_.reserve(32);
    }
    void TearDown() override {
        zuvo_ocr_free_logical_tree(trees_, trees_ ? 1 : 0);
        trees_ = nullptr;
        if (mx_) ls_free_nodeinfo_array(&params_, state_, &mx_->m);
        mx_.reset();
        page_.reset();
        ls_free_params_state(state_);
        state_ = nullptr;
        ls_free_params_v1(&params_);
        defs_.clear(), parents_.clear(), children_.clear(), items_.clear(), data_.clear(), extracts_.clear();
        cell_lists_.clear(), lines_.clear(), line_list_.clear();
    }
    void table(const colortest::grid_literal& grid) {
        page_.reset(new page);
        grid_ = colortest::add_grid_area(page_->d.page, grid, &area_);
        mx_.reset(new matrix(area_, 16));
    }
    int node(int parent, int32_t type, int32_t node_flag = 0) {
        defs_.emplace_back();
        ls_node_def& d = defs_.back();
        d.node_no = uint16_t(defs_.size() - 1);
        d.meta_node_id = uint16_t(100 + defs_.size());
        d.node_type = type;
        d.node_flag = node_flag;
        if (parent >= 0) parents_.push_back(uint16_t(parent)), children_.push_back(d.node_no);
        return int(d.node_no);
    }
    // An ITEM node with one DATA child; returns the item.
    int item(int parent) {
        const int n = node(parent, 0);
        node(n, 1);
        return n;
    }
    // Node records for every definition, then linked.
    void infos() {
        ASSERT_EQ(ls_make_nodeinfo_array(&params_, state_, &mx_->m, defs_.data(), uint16_t(defs_.size())), 0u);
    }
    ls_node_info* info(int n) { return mx_->m.node_infos[n]; }
    ext_word_extract* extract(ocr_rect area) {
        extracts_.emplace_back();
        ext_word_extract& x = extracts_.back();
        x.area = x.e_area = area;
        x.num = 1;
        x.rate = 1.0f;
        return &x;
    }
    ls_matrix_cell** cells(char cell) {
        cell_lists_.push_back({mx_->cell(grid_, cell)});
        return cell_lists_.back().data();
    }
    // A set of the node booked in the cell, listed as its only item or data set.
    template <class S>
    S* booked(std::deque<S>& store, S**& list, uint16_t& count, int n, char cell, ocr_rect area) {
        store.emplace_back();
        S& s = store.back();
        s.extract = extract(area);
        s.cells = cells(cell);
        s.cell_count = 1;
        s.node_info = info(n);
        s.node_index = int16_t(n);
        list = LS_ALLOC(S*, 1);
        list[0] = &s;
        count = 1;
        return &s;
    }
    // The node's chosen item set booked in the cell; the node settled with flags.
    void chosen_item(int n, char cell, ocr_rect area, uint16_t flags = 0x11) {
        booked(items_, info(n)->item_sets, info(n)->item_set_count, n, cell, area);
        ASSERT_EQ(ls_nodeinfo_add_item(info(n), 0), 0u);
        info(n)->flags = flags;
    }
    void data_set(int n, char cell, ocr_rect area) {
        booked(data_, info(n)->data_sets, info(n)->data_set_count, n, cell, area);
    }
    void build() {
        ASSERT_EQ(ls_link_nodeinfo(&params_, state_, &mx_->m, uint16_t(defs_.size()), uint16_t(parents_.size()),
                                   parents_.data(), children_.data()),
                  0u);
        trees_ = LS_ALLOC(ls_logical_tree*, 1);
        ASSERT_EQ(ls_make_tree_new_tree(&trees_[0], &mx_->m), 0u);
    }
    // A record node whose three items stand in the header cells A, B and C, with their DATA
    // children; the tree made.
    void header_of_three(const colortest::grid_literal& grid, int* items) {
        table(grid);
        const int record = node(-1, 0, 1);
        for (int i = 0; i < 3; ++i) items[i] = item(record);
        infos();
        const char header[3] = {'A', 'B', 'C'};
        for (int i = 0; i < 3; ++i) chosen_item(items[i], header[i], box(10 + 100 * i, 10, 90 + 100 * i, 40));
        build();
    }
    ocr_doc_line* line(int x1, int y1, int x2, int y2) {
        lines_.emplace_back();
        ocr_doc_line& l = lines_.back();
        l.block = area_;
        l.x1 = int16_t(x1), l.y1 = int16_t(y1), l.x2 = int16_t(x2), l.y2 = int16_t(y2);
        line_list_.push_back(&l);
        page_->d.doc.lines = line_list_.data();
        page_->d.doc.line_count = uint32_t(line_list_.size());
        return &l;
    }
    ls_logical_tree& tree() { return *trees_[0]; }
    ls_logical_node* tree_node(int n) {
        for (uint32_t i = 0; i < tree().node_count; ++i)
            if (tree().nodes[i]->Node_ID == n) return tree().nodes[i];
        return nullptr;
    }
    ocr_status run() {
        return fu_fixdatalocation_table(&mx_->m, &page_->d.doc, &tree(), nullptr, &params_, state_);
    }

    ls_params_v1 params_{};
    ls_state* state_ = nullptr;
    std::unique_ptr<page> page_;
    ocr_doc_block* area_ = nullptr;
    colortest::grid_table grid_;
    std::unique_ptr<matrix> mx_;
    std::vector<ls_node_def> defs_;
    std::vector<uint16_t> parents_, children_;
    std::deque<ls_item_set> items_;
    std::deque<ls_data_set> data_;
    std::deque<ext_word_extract> extracts_;
    std::deque<std::vector<ls_matrix_cell*>> cell_lists_;
    std::deque<ocr_doc_line> lines_;
    std::vector<ocr_doc_line*> line_list_;
    ls_logical_tree** trees_ = nullptr;
};

TEST_F(ListTableV1, ASingleTallDataRowIsCutOnlyWhereNoTextLineRuns) {
    struct row_case {
        const char* what;
        bool narrow_line;  // a tall line in the middle of the row, alone on its pixel rows
        uint16_t bottom;
    };
    const row_case cases[] = {
        {"empty stretch below the first line", false, 295},
        {"one line through the stretch", true, 350},
    };
    for (const row_case& c : cases) {
        TearDown();
        SetUp();
        // One data row 300 pixels high under a header of three items (text height 10).
        int items[3] = {};
        header_of_three({{0, 100, 200, 300}, {0, 50, 350}, "ABC/DEF"}, items);
        line(10, 60, 290, 80);
        if (c.narrow_line) line(120, 85, 130, 295);
        line(10, 300, 290, 320);
        ASSERT_EQ(run(), 0u) << c.what;
        for (int i = 0; i < 3; ++i) {
            const ls_logical_node* d = tree_node(items[i] + 1);
            ASSERT_EQ(d->connected_count, 1u) << c.what;
            const ls_char_info* r = d->connected[0];
            EXPECT_EQ(r->Area_flag, 1u) << c.what;  // the cut keeps the record cell-based
            expect_box(r, box(100 * i, 50, 100 * (i + 1), c.bottom));
            ASSERT_EQ(r->parent_count, 1u);
            EXPECT_EQ(r->parents[0], d);
        }
    }
}

TEST_F(ListTableV1, ItemsBelowTheListTakeTheirDataAndTheRuledCellsOnTheirRight) {
    table({{0, 100, 200, 300}, {0, 50, 100, 150, 200, 250}, "ABC/DEF/GHI/TUV/WXY"});
    const int root = node(-1, 0);
    const int record = node(root, 0, 1);
    const int items[3] = {item(record), item(record), item(record)};
    const int totals = node(root, 0, 2);
    const int total = item(totals);
    const int other = item(totals);
    infos();
    const char header[3] = {'A', 'B', 'C'};
    for (int i = 0; i < 3; ++i) chosen_item(items[i], header[i], box(10 + 100 * i, 10, 90 + 100 * i, 40));
    chosen_item(total, 'T', box(10, 160, 90, 190), 1);
    chosen_item(other, 'W', box(10, 210, 90, 240), 1);
    data_set(total + 1, 'U', box(110, 160, 190, 190));
    build();
    ASSERT_EQ(run(), 0u);
    // The band stops above the total line.
    EXPECT_EQ(tree_node(items[0] + 1)->connected[0]->bottom, 150);
    // The total's data stands in its rows: widened over the ruled cells up to the band's end.
    const ls_logical_node* td = tree_node(total + 1);
    ASSERT_EQ(td->connected_count, 1u);
    EXPECT_EQ(td->connected[0]->Area_flag, 1u);
    expect_box(td->connected[0], box(100, 150, 300, 200));
    EXPECT_EQ(info(total + 1)->data_count, 0);  // the node information is not changed
    // The other item has no data: the ruled cells on its right.
    const ls_logical_node* od = tree_node(other + 1);
    ASSERT_EQ(od->connected_count, 1u);
    EXPECT_EQ(od->connected[0]->Area_flag, 1u);
    expect_box(od->connected[0], box(100, 200, 300, 250));
}

// Every refused allocation answers 0x10001, the line list of the gap cut's included.
TEST_F(ListTableV1, RefusedMemoryAnswers10001) {
    long refused = 0;
    for (long k = 0; k < 100; ++k) {
        TearDown();
        SetUp();
        int items[3] = {};
        header_of_three({{0, 100, 200, 300}, {0, 50, 100, 150, 200}, "ABC/DEF/GHI/JKL"}, items);
        line(10, 60, 290, 80);
        colortest::fail_at(k);
        const ocr_status s = run();
        const bool was_refused = colortest::was_refused();
        colortest::fail_at(-1);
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
