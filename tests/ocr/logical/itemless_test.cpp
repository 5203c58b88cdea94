// Item-less passes of the first pipeline: open nodes take the set nearest to where the form
// expects them, unless places already taken weigh the score down; a chosen set settles its
// node only when it widens over the layout areas that hold it.
#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "cells/cell_matrix.h"
#include "cells/ls_itemless.h"
#include "cells/set_records_v1.h"
#include "color_alloc.h"
#include "form_v1.h"
#include "logical_alloc.h"
#include "make_params.h"
#include "make_tree.h"
#include "node_info.h"
#include "word_extract.h"

namespace {

// The casts are needed because brace initialization rejects a narrowing from int to uint16_t. A
// coordinate outside 0 to 65535 would wrap without an error.
ocr_rect box(int x0, int y0, int x1, int y1) { return ocr_rect{uint16_t(x0), uint16_t(y0), uint16_t(x1), uint16_t(y1)}; }

// Near the expected point of a node without position flags on a page of 1000 x 1000: the
// centre of the shrunk page (499, 499).
const ocr_rect kNearCentre = box(480, 490, 520, 510);

// A version-1 form, its keyword sets holding extracts at given places, the whole-page matrix
// with its node flags, the tree of the whole-page matrix, and the pass.
class ItemlessV1 : public ::testing::Test {
protected:
    // The page area goes into areas_ first, so it is present even when a test adds no layout area.
    // Its rectangle and the image both end at 999, which keeps page and image coordinates the
    // same.
    void SetUp() override {
        colortest::reset();
        ASSERT_EQ(ls_make_params_v1(&params_), 0u);
        ASSERT_EQ(ls_make_params_init(&state_), 0u);
        *state_->char_height = 20;
        image_.end_x = 999, image_.end_y = 999;
        input_.image = &image_;
        page_area_.rect = box(0, 0, 999, 999);
        areas_.push_back(&page_area_);
    }
    // Frees in order of dependence: the node records need the matrix, the parameters and the
    // state, and the node definitions need the form. It also copes with a test that stopped early,
    // where pass_, trees_ or the definitions may not exist yet.
    void TearDown() override {
        for (ls_cell_matrix* m : {pass_, &outer_}) {
            if (!m) continue;
            ls_free_nodeinfo_array(&params_, state_, m);
            ls_free_cell_matrix(m);
        }
        // The pass matrix is a heap block of its own, while outer_ is a member, so outer_ is set
        // back to zero instead of being freed.
        LS_FREE(pass_);
        pass_ = nullptr;
        outer_ = ls_cell_matrix{};
        zuvo_ocr_free_logical_tree(trees_, trees_ ? 1 : 0);
        trees_ = nullptr;
        // The definitions are released only after ls_read_nodeinfo has succeeded, which read_
        // records. The form they came from must still be the same one at this point.
        if (read_) ls_free_node_defs(form_.get(), &defs_);
        read_ = false;
        ls_free_params_state(state_);
        state_ = nullptr;
        ls_free_params_v1(&params_);
    }
    // A fresh start inside a test that runs several cases.
    void restart() {
        // The teardown has to come before the form is replaced, because releasing the node
        // definitions takes the form they were read from.
        TearDown();
        form_ = formtest::form_v1{};
        // SetUp appends the page area to areas_, so a list left over from the last case would hold
        // it twice. The other stores back pointers that the teardown has just dropped.
        nodes_.clear(), area_store_.clear(), areas_.clear(), extracts_.clear(), items_.clear(), data_.clear();
        labels_.clear(), sets_.clear(), taken_extracts_.clear(), taken_.clear();
        doc_ = ocr_document_structure{};
        SetUp();
    }

    // A node with one string: an item text or a data text, found at the places.
    int node(int parent, int type, std::vector<ocr_rect> places, int32_t weight = 1000, float rate = 1.0f) {
        const int n = form_.node(parent, type, "n", uint16_t(10 + nodes_.size()));
        form_.entry(n)->independent_flag = 1;
        if (type == 0)
            form_.string(n, {"Total"}, {}, 0, weight);
        else
            form_.string(n, {}, {{"x"}}, 0, weight);
        // The push order has to follow the order of creation in the form, because prepare pairs
        // nodes_[k] with outer_.node_infos[k] and with the keyword set at k.
        nodes_.push_back({type, std::move(places), rate});
        return n;
    }
    // Call this before prepare, which copies the address and length of areas_ into the document. A
    // later push could move the vector and would not be counted. The deque keeps earlier
    // rectangles at their addresses as it grows.
    void layout_area(ocr_rect r) {
        area_store_.emplace_back();
        area_store_.back().rect = r;
        areas_.push_back(&area_store_.back());
    }
    // The definition read, the keyword sets filled, the whole-page matrix linked (flags per
    // node as given) and the tree made from it.
    void prepare(std::vector<uint16_t> outer_flags = {}) {
        // The node count, link count and parent and child tables used further down all come from
        // this read, so it has to be the first step.
        ASSERT_EQ(ls_read_nodeinfo(form_.get(), &defs_), 0u);
        read_ = true;
        // The extract lists are completed in this loop before the next one takes their data
        // pointers. Growing a list after that could leave an entry pointing at freed storage.
        for (node_plan& p : nodes_) {
            extracts_.emplace_back();
            for (const ocr_rect& r : p.places) {
                ext_word_extract x{};
                x.area = x.e_area = r;
                x.num = x.w_num = 1;
                x.rate = p.rate;
                extracts_.back().push_back(x);
            }
        }
        // One keyword set is made per node, in node order. A node without places still gets its
        // entry, with an extract count of 0, so it has a text to look for but offers no candidate.
        for (size_t k = 0; k < nodes_.size(); ++k) {
            ext_keyword_set s{};
            std::vector<ext_word_extract>& x = extracts_[k];
            if (nodes_[k].type == 0) {
                items_.emplace_back(1);
                // The entry wants a writable char pointer, but this is a string literal, so
                // nothing may write through it or free it.
                items_.back()[0].keyword = const_cast<char*>("Total");
                items_.back()[0].extract_infos = x.data();
                items_.back()[0].extract_info_count = int32_t(x.size());
                s.items = items_.back().data();
                s.item_count = 1;
            } else {
                labels_.emplace_back();
                labels_.back().text = const_cast<char*>("x");
                data_.emplace_back(1);
                data_.back()[0].labels = &labels_.back();
                data_.back()[0].label_count = 1;
                data_.back()[0].extract_infos = x.data();
                data_.back()[0].extract_info_count = int32_t(x.size());
                s.data = data_.back().data();
                s.data_count = 1;
            }
            sets_.push_back(s);
        }
        ASSERT_EQ(ls_make_nodeinfo_array(&params_, state_, &outer_, defs_.defs, defs_.node_count), 0u);
        // Flags are stored between making the records and linking them, so the link step sees the
        // values of the case and not the defaults.
        for (size_t k = 0; k < outer_flags.size(); ++k) outer_.node_infos[k]->flags = outer_flags[k];
        ASSERT_EQ(ls_link_nodeinfo(&params_, state_, &outer_, defs_.node_count, defs_.link_count, defs_.parents,
                                   defs_.children),
                  0u);
        doc_.areas = areas_.data();
        doc_.area_count = uint32_t(areas_.size());
        doc_.root = &page_area_;
    }
    // The node's outer record settled on an item set of its own at the area.
    void settled_item(int n, ocr_rect area) {
        taken_extracts_.emplace_back();
        ext_word_extract& x = taken_extracts_.back();
        x.area = x.e_area = area;
        x.num = 1;
        x.rate = 1.0f;
        taken_.emplace_back();
        ls_item_set& s = taken_.back();
        s.extract = &x;
        ls_node_info* r = outer_.node_infos[n];
        // The list comes from LS_ALLOC because it becomes part of the node record, while the set
        // and extract it leads to stay in the fixture's deques. Needs prepare to have run, since
        // that creates the record.
        r->item_sets = LS_ALLOC(ls_item_set*, 1);
        r->item_sets[0] = &s;
        r->item_set_count = 1;
        // Index 0 refers to the item_sets list filled just above. This moves the set from the
        // candidates to the chosen items, and the flag set next marks the node as settled.
        ASSERT_EQ(ls_nodeinfo_add_item(r, 0), 0u);
        r->flags = 1;
    }
    // The tree sits in an array of one because the free function takes an array and a count. It is
    // built from outer_, so records settled by a test must be in place before the first call.
    void tree() {
        trees_ = LS_ALLOC(ls_logical_tree*, 1);
        ASSERT_EQ(ls_make_tree_new_tree(&trees_[0], &outer_), 0u);
    }
    // Runs one of the two passes with no table matrices. The tree is made on demand, and a test
    // that counts allocations makes it beforehand. The step delivers its matrix through pass_,
    // which info reads afterwards.
    ocr_status pass(bool first) {
        if (!trees_) tree();
        const auto step = first ? ls_itemless_first_pass : ls_itemless_second_pass;
        return step(&input_, &doc_, form_.get(), trees_[0], &params_, state_, &pass_, &outer_, nullptr, 0, &defs_,
                    defs_.node_count, defs_.string_count, sets_.data(), nullptr, 0);
    }
    ls_node_info* info(int n) { return pass_->node_infos[n]; }
    // Looks the node up by its ID, because the position in the tree is not assumed to equal the
    // form index. Gives null when the tree has no such node.
    ls_logical_node* tree_node(int n) {
        for (uint32_t i = 0; i < trees_[0]->node_count; ++i)
            if (trees_[0]->nodes[i]->Node_ID == n) return trees_[0]->nodes[i];
        return nullptr;
    }

    // What a test asks for, kept until prepare turns it into extracts. An empty list of places
    // means that the node gets no candidates.
    struct node_plan {
        int type;
        std::vector<ocr_rect> places;
        float rate;
    };
    formtest::form_v1 form_;
    std::vector<node_plan> nodes_;
    ls_node_defs defs_{};
    bool read_ = false;
    ls_params_v1 params_{};
    ls_state* state_ = nullptr;
    ocr_bitmap_image image_{};
    ocr_document_input input_{};
    ocr_document_structure doc_{};
    ocr_doc_area page_area_{};
    // These stores are deques because other structures hold pointers to their elements, and
    // appending to a deque leaves existing elements where they are.
    std::deque<ocr_doc_area> area_store_;
    std::vector<ocr_doc_area*> areas_;
    std::deque<std::vector<ext_word_extract>> extracts_;
    std::deque<std::vector<ext_item_entry>> items_;
    std::deque<std::vector<ext_data_entry>> data_;
    std::deque<ext_data_label> labels_;
    std::vector<ext_keyword_set> sets_;
    std::deque<ext_word_extract> taken_extracts_;
    std::deque<ls_item_set> taken_;
    ls_cell_matrix outer_{};
    ls_cell_matrix* pass_ = nullptr;
    ls_logical_tree** trees_ = nullptr;
};

// The candidate's centre (500, 500) is one pixel from the expected point in each direction, so
// distance cannot be the reason for a refusal. Weight 10 per mille is 0.01, and a hundredth in
// either weight or rate is enough to keep the set out.
TEST_F(ItemlessV1, ACandidateOfNoWeightOrRateScoresTooHighToBeAccepted) {
    struct score_case {
        const char* what;
        int32_t weight;  // per mille
        float rate;
        bool accepted;
    };
    const score_case cases[] = {
        {"weight and rate 1", 1000, 1.0f, true},
        {"weight 0.01", 10, 1.0f, false},
        {"rate 0.01", 1000, 0.01f, false},
    };
    for (const score_case& c : cases) {
        restart();
        const int root = node(-1, 0, {});
        const int data = node(root, 1, {kNearCentre}, c.weight, c.rate);
        prepare();
        ASSERT_EQ(pass(true), 0u) << c.what;
        // data_set_count counts the candidates found and data_count the chosen ones. Checking the
        // first shows that a refused set was really offered and then turned down by its score.
        ASSERT_EQ(info(data)->data_set_count, 1) << c.what;
        EXPECT_EQ(info(data)->data_sets[0]->flags, 0) << c.what;  // a usable candidate
        EXPECT_EQ(info(data)->data_count, c.accepted ? 1 : 0) << c.what;
    }
}

TEST_F(ItemlessV1, APlaceTakenByASettledNodeIsNeverAccepted) {
    for (uint16_t taken : {0, 1}) {
        restart();
        const int root = node(-1, 0, {});
        const int data = node(root, 1, {kNearCentre});
        const int other = node(root, 0, {});
        prepare();
        // The other node's item reaches 5 pixels into the candidate.
        settled_item(other, box(515, 490, 560, 510));
        // The item stays in the record and only the flag is cleared, so the two cases differ in
        // nothing but the settled state.
        if (!taken) outer_.node_infos[other]->flags = 0;
        ASSERT_EQ(pass(true), 0u);
        EXPECT_EQ(info(data)->data_count, taken ? 0 : 1) << taken;
        double factor = 0;
        ASSERT_EQ(ls_itemless_penalty(kNearCentre, &outer_, nullptr, 0, pass_, &factor), 0u);
        // In the open case the pass has itself chosen this very place, yet the factor stays 1.
        // Without a layout area the choice did not settle the node, and unsettled choices carry no
        // penalty.
        EXPECT_EQ(factor, taken ? 10000000.0 : 1.0);
    }
}

// Calls the penalty directly on hand-made matrices of one node each. The taken place is 100 to 200
// on both axes, and the overlapping cases ask for 150 to 250.
TEST(ItemlessPenalty, SettledPlacesOfThePageTablesAndThePassMultiply) {
    ls_item_set item{};
    ls_data_set datum{};
    ext_word_extract x{};
    x.area = box(100, 100, 200, 200);
    item.extract = datum.extract = &x;
    ls_item_set* items[1] = {&item};
    ls_data_set* data[1] = {&datum};
    ls_node_info page_node{}, table_node{}, pass_node{};
    ls_node_info* page_list[1] = {&page_node};
    ls_node_info* table_list[1] = {&table_node};
    ls_node_info* pass_list[1] = {&pass_node};
    ls_cell_matrix page{}, table{}, pass{};
    page.node_infos = page_list, table.node_infos = table_list, pass.node_infos = pass_list;
    page.node_count = table.node_count = pass.node_count = 1;
    struct penalty_case {
        const char* what;
        uint16_t page_flags, table_flags, pass_flags;
        bool page_items;  // the page node's chosen sets are items, else data
        ocr_rect area;
        double factor;
    };
    // Page flag 1 makes the page's own sets count, and flag 2 hands the question to the table, so
    // the page's data is not counted a second time. With page flag 0 the table is ignored even if
    // it is settled. A settled pass adds 1e4, so table and pass together give 1e7 * 1e4 = 1e11.
    // Sharing just the edge x = 200 is no overlap.
    const penalty_case cases[] = {
        {"settled on the page", 1, 0, 0, true, box(150, 150, 250, 250), 1e7},
        {"settled on the page by data", 1, 0, 0, false, box(150, 150, 250, 250), 1e7},
        {"settled in a table", 2, 1, 0, false, box(150, 150, 250, 250), 1e7},
        {"settled by the pass", 0, 0, 1, false, box(150, 150, 250, 250), 1e4},
        {"every kind", 2, 1, 1, false, box(150, 150, 250, 250), 1e11},
        {"open everywhere", 0, 1, 1, true, box(150, 150, 250, 250), 1e4},
        {"touching only", 1, 1, 1, true, box(200, 100, 300, 200), 1},
    };
    for (const penalty_case& c : cases) {
        // The records are cleared per case because a case fills either items or data, and the
        // other list would otherwise survive from the case before.
        page_node = ls_node_info{};
        table_node = ls_node_info{};
        pass_node = ls_node_info{};
        page_node.flags = c.page_flags, table_node.flags = c.table_flags, pass_node.flags = c.pass_flags;
        if (c.page_items)
            page_node.items = items, page_node.item_count = 1;
        else
            page_node.data = data, page_node.data_count = 1;
        table_node.data = data, table_node.data_count = 1;
        pass_node.data = data, pass_node.data_count = 1;
        pass_node.items = items, pass_node.item_count = 1;  // only its data count
        double factor = 0;
        ASSERT_EQ(ls_itemless_penalty(c.area, &page, &table, 1, &pass, &factor), 0u);
        EXPECT_DOUBLE_EQ(factor, c.factor) << c.what;
    }
}

// With a layout area of 400 to 600 around it, the 40 x 20 candidate grows to the whole area and
// the node is settled with origin 8. Without one the set is still chosen, but it keeps its own
// rectangle and the node stays open.
TEST_F(ItemlessV1, AChosenSetSettlesItsNodeOnlyInsideALayoutArea) {
    for (bool in_area : {false, true}) {
        restart();
        if (in_area) layout_area(box(400, 400, 600, 600));
        const int root = node(-1, 0, {});
        const int data = node(root, 1, {kNearCentre});
        prepare();
        ASSERT_EQ(pass(true), 0u) << in_area;
        ls_node_info* n = info(data);
        ASSERT_EQ(n->data_count, 1) << in_area;
        const ls_data_set* s = n->data[0];
        EXPECT_EQ(n->flags, in_area ? 1 : 0) << in_area;
        EXPECT_EQ(n->origin, in_area ? 8 : 0) << in_area;
        EXPECT_EQ(s->widened, in_area ? 1 : 0) << in_area;
        const ocr_rect a = s->extract->area;
        const ocr_rect expected = in_area ? box(400, 400, 600, 600) : kNearCentre;
        EXPECT_EQ(a.left, expected.left);
        EXPECT_EQ(a.top, expected.top);
        EXPECT_EQ(a.right, expected.right);
        EXPECT_EQ(a.bottom, expected.bottom);
        // Added to the tree, the record of a settled node is cell-based.
        ASSERT_EQ(ls_make_tree_add_table(trees_[0], pass_), 0u);
        const ls_logical_node* t = tree_node(data);
        // The count must be checked first, since the lines below index the first connected record.
        ASSERT_EQ(t->connected_count, 1u);
        EXPECT_EQ(t->connected[0]->Area_flag, in_area ? 1u : 0u) << in_area;
        EXPECT_EQ(t->connected[0]->left, expected.left);
    }
}

// The second place has its centre at (440, 430), about 91 pixels from the expected point, so it is
// a real alternative. With no layout area the node stays open after the first choice, which would
// let a later round add the other set.
TEST_F(ItemlessV1, ANodeTakesOneSetOverAllRoundsOfTheFirstPass) {
    const int root = node(-1, 0, {});
    const int data = node(root, 1, {kNearCentre, box(420, 420, 460, 440)});
    prepare();
    ASSERT_EQ(pass(true), 0u);
    EXPECT_EQ(info(data)->data_set_count, 2);
    EXPECT_EQ(info(data)->data_count, 1);  // not settled, yet not taken up again
    EXPECT_EQ(info(data)->flags, 0);
}

// The same place is accepted for a data node below a root in the other tests, so the missing
// parent is what makes the difference here.
TEST_F(ItemlessV1, ADataNodeWithoutAParentIsLeftAlone) {
    const int data = node(-1, 1, {kNearCentre});
    prepare();
    ASSERT_EQ(pass(true), 0u);
    EXPECT_EQ(info(data)->data_count, 0);
}

// The root gets a place of its own, so its empty result comes from having a child and not from a
// lack of candidates. The childless item widens to the layout area and is settled just as data is
// in the first pass.
TEST_F(ItemlessV1, TheSecondPassPlacesChildlessItems) {
    layout_area(box(400, 400, 600, 600));
    const int root = node(-1, 0, {box(100, 100, 140, 120)});
    const int item = node(root, 0, {kNearCentre});
    prepare();
    ASSERT_EQ(pass(false), 0u);
    EXPECT_EQ(info(root)->item_count, 0);  // it has a child
    ASSERT_EQ(info(item)->item_count, 1);
    EXPECT_EQ(info(item)->flags, 1);
    EXPECT_EQ(info(item)->origin, 8);
    ASSERT_EQ(ls_make_tree_add_table(trees_[0], pass_), 0u);
    const ls_logical_node* t = tree_node(item);
    ASSERT_EQ(t->connected_count, 1u);
    EXPECT_EQ(t->connected[0]->Area_flag, 1u);
}

// Refuses allocation k of the pass for k = 0, 1, 2 and so on until a run gets through. The tree is
// built before the baseline is taken, so its blocks belong to the live count and its allocations
// are not among those refused.
TEST_F(ItemlessV1, RefusedMemoryAnswers10001AndLeaksNothing) {
    layout_area(box(400, 400, 600, 600));
    const int root = node(-1, 0, {});
    node(root, 1, {kNearCentre});
    prepare();
    tree();
    const long live = colortest::live_blocks();
    long refused = 0;
    for (long k = 0; k < 200; ++k) {
        colortest::fail_at(k);
        const ocr_status s = pass(true);
        // Refusals are switched off before the cleanup, which must cope with whatever the
        // interrupted pass left in pass_. Afterwards the live count has to be back at the
        // baseline.
        colortest::fail_at(-1);
        ls_free_nodeinfo_array(&params_, state_, pass_);
        ls_free_cell_matrix(pass_);
        LS_FREE(pass_);
        pass_ = nullptr;
        EXPECT_EQ(colortest::live_blocks(), live) << k;
        if (s == 0) break;
        EXPECT_EQ(s, 0x10001u) << k;
        ++refused;
    }
    // Keeps the test from passing without having exercised anything, as it would if the first run
    // already succeeded.
    EXPECT_GE(refused, 5);
}

}  // namespace
