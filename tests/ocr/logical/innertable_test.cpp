// Nested and outer tables: the release of settled nodes whose data lost their links and the
// completion of one-sided nodes in the cell matrices and on the whole page.
#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "cells/cell_matrix.h"
#include "cells/ls_innertable.h"
#include "color_alloc.h"
#include "logical_alloc.h"
#include "make_params.h"
#include "word_extract.h"
#include "memcorewrapper.h"
#include "ls_make_set.h"
#include "set_form.h"
#include "sets_v1_fixture.h"
#include "table_tree.h"

namespace {

struct release_case {
    const char* name;
    uint16_t child_flags;
    float cost0, cost1;  // from the best item set (row 1) to the child's two data sets
    int16_t data0_flags;
    bool child_best;  // the child has a data set above its empty belief
    bool released;
};

TEST(OuterRelease, OpensSettledNodesWhoseDataAreLinkedElsewhere) {
    const release_case cases[] = {
        {"settled child, no link below 100 from the chosen item", 1, 150.0f, 100.0f, 0, false, true},
        {"settled child, one usable data set linked", 1, 99.0f, 500.0f, 0, false, false},
        {"settled child, the linked set is not usable", 1, 99.0f, 500.0f, 0x10, false, true},
        {"settled child with a best data set", 1, 500.0f, 500.0f, 0, true, false},
        {"open child, any data set linked", 0, 500.0f, 5.0f, 0x10, false, false},
        {"open child, none linked", 0, 500.0f, 100.0f, 0, false, true},
        {"child neither open nor settled", 2, 500.0f, 500.0f, 0, false, false},
    };
    for (const release_case& c : cases) {
        SCOPED_TRACE(c.name);
        table_tree t;
        ls_node_info* root = t.add(nullptr);
        root->flags = 1;
        ls_node_info* node = t.add(root);
        node->flags = 1;
        t.item(node, 0.3f);
        ls_item_set* best = t.item(node, 0.8f);
        ls_node_info* child = t.add(node);
        child->flags = c.child_flags;
        child->empty_belief = 0.5f;
        t.datum(child, c.child_best ? 0.9f : 0.2f, c.data0_flags);
        t.datum(child, 0.1f);
        // Row 0 (the other item set) links everything: only the chosen item's row counts.
        t.costs(child, {{1.0f, 1.0f}, {c.cost0, c.cost1}});
        node->bp_flag = 0;
        ASSERT_EQ(ls_outertable_release_nodes(&t.m), 0u);
        EXPECT_EQ(node->flags, c.released ? 0 : 1);
        EXPECT_EQ(node->bp_flag, c.released ? 1 : 0);
        EXPECT_FLOAT_EQ(best->certainty, c.released ? 0.0f : 0.8f);
        EXPECT_EQ(root->flags, 1);  // node 0 is never released
    }
}

TEST(OuterRelease, LeavesNodesWithoutOneDataChildAlone) {
    table_tree t;
    ls_node_info* root = t.add(nullptr);
    ls_node_info* node = t.add(root);
    node->flags = 1;
    t.item(node, 0.8f);
    ls_node_info* a = t.add(node);
    ls_node_info* b = t.add(node);
    t.datum(a, 0.2f);
    t.datum(b, 0.2f);
    t.costs(a, {{500.0f}});
    t.costs(b, {{500.0f}});
    ASSERT_EQ(ls_outertable_release_nodes(&t.m), 0u);
    EXPECT_EQ(node->flags, 1);
}

// A data-only node under a settled parent with chosen items.
struct data_node_fixture {
    table_tree t;
    ls_node_info* root;
    ls_node_info* parent;
    ls_node_info* node;
    ls_node_info* sibling;
    ls_data_set* low;
    ls_data_set* high;
    ls_item_set* chosen;
    explicit data_node_fixture(int32_t independent) {
        root = t.add(nullptr);
        parent = t.add(root);
        parent->flags = 1;
        chosen = t.item(parent, 0.9f);
        ls_nodeinfo_add_item(parent, 0);
        node = t.add(parent);
        t.nodes.defs[node->def->node_no].independent_flag = independent;
        node->flags = 1;
        node->message = 0.25f;
        low = t.datum(node, 0.4f);
        high = t.datum(node, 0.6f);
        t.datum(node, 0.95f, 0x4000);  // not usable
        sibling = t.add(parent);
        t.item(sibling, 0.7f, 0x10);  // not usable: the sibling stays without chosen items
    }
};

void expect_reset(const data_node_fixture& f) {
    EXPECT_EQ(f.node->flags, 0);
    EXPECT_FLOAT_EQ(f.node->empty_belief, 1.0f);
    EXPECT_FLOAT_EQ(f.node->message, 1.0f);
    for (uint16_t i = 0; i < f.node->data_set_count; ++i) {
        EXPECT_FLOAT_EQ(f.node->data_sets[i]->certainty, 0.0f);
        EXPECT_EQ(f.node->data_sets[i]->word2, 0);
    }
    EXPECT_EQ(f.node->data_count, 0);
}

TEST(LinkNodes, DependentDataNodeIsResetWhenASiblingHasChosenItems) {
    data_node_fixture f(2);
    ASSERT_EQ(ls_nodeinfo_add_item(f.sibling, 0), 0u);
    const int32_t order[] = {0};
    ASSERT_EQ(ls_innertable_link_nodes(&f.t.m, 1, order), 0u);
    expect_reset(f);
}

TEST(LinkNodes, DataNodesTakeTheirBestUsableSet) {
    for (int32_t independent : {0, 1, 2}) {
        SCOPED_TRACE(independent);
        data_node_fixture f(independent);
        const int32_t order[] = {0};
        ASSERT_EQ(ls_innertable_link_nodes(&f.t.m, 1, order), 0u);
        ASSERT_EQ(f.node->data_count, 1);
        EXPECT_EQ(f.node->data[0], f.high);
        EXPECT_EQ(f.node->origin, 1);
        EXPECT_EQ(f.node->flags, 1);
    }
}

TEST(LinkNodes, DataNodeResets) {
    struct reset_case {
        const char* name;
        int32_t independent;
        uint16_t parent_flags;
        uint16_t origin;
    } cases[] = {
        {"independent_flag 3", 3, 1, 0},
        {"parent not settled", 1, 0x10, 0},
        {"origin bit 1", 0, 1, 2},
        {"origin bit 4", 0, 1, 0x10},
    };
    for (const reset_case& c : cases) {
        SCOPED_TRACE(c.name);
        data_node_fixture f(c.independent);
        f.parent->flags = c.parent_flags;
        f.node->origin = c.origin;
        const int32_t order[] = {0};
        ASSERT_EQ(ls_innertable_link_nodes(&f.t.m, 1, order), 0u);
        expect_reset(f);
    }
}

TEST(LinkNodes, ItemOnlyNodes) {
    struct item_case {
        const char* name;
        uint16_t flags, origin;
        bool appended;
        uint16_t flags_after, origin_after;
    } cases[] = {
        {"open node takes its best usable item set", 0, 0, true, 1, 1},
        {"node without a best set is settled without one", 8, 0, false, 9, 1},
        {"settled node is left alone", 1, 0, false, 1, 0},
        {"settled node from another matrix is completed", 1, 2, true, 1, 1},
    };
    for (const item_case& c : cases) {
        SCOPED_TRACE(c.name);
        table_tree t;
        t.add(nullptr);
        ls_node_info* n = t.add(t.nodes.list[0]);
        t.item(n, 0.3f);
        ls_item_set* best = t.item(n, 0.7f);
        t.item(n, 0.9f, 0x200);
        n->flags = c.flags;
        n->origin = c.origin;
        const int32_t order[] = {0};
        ASSERT_EQ(ls_innertable_link_nodes(&t.m, 1, order), 0u);
        ASSERT_EQ(n->item_count, c.appended ? 1 : 0);
        if (c.appended) {
            EXPECT_EQ(n->items[0], best);
        }
        EXPECT_EQ(n->flags, c.flags_after);
        EXPECT_EQ(n->origin, c.origin_after);
    }
}

// The nodes the search settled hold their sets from its collection already: the completion
// settles them without listing a set twice.
TEST(LinkNodes, ASetChosenByTheSearchIsNotListedTwice) {
    data_node_fixture f(0);
    ASSERT_EQ(ls_nodeinfo_add_data(f.node, 1), 0u);
    ASSERT_EQ(f.node->data[0], f.high);
    ls_node_info* item = f.t.add(f.root);
    f.t.item(item, 0.3f);
    ls_item_set* best = f.t.item(item, 0.7f);
    ASSERT_EQ(ls_nodeinfo_add_item(item, 1), 0u);
    item->flags = 2;  // settled here, then in another matrix
    const int32_t order[] = {0};
    ASSERT_EQ(ls_innertable_link_nodes(&f.t.m, 1, order), 0u);
    ASSERT_EQ(f.node->data_count, 1);
    EXPECT_EQ(f.node->origin, 1);
    EXPECT_EQ(f.node->flags, 1);
    ASSERT_EQ(item->item_count, 1);
    EXPECT_EQ(item->items[0], best);
    EXPECT_EQ(item->flags, 3);
    EXPECT_EQ(item->origin, 1);
}

TEST(LinkNodes, FollowsTheOrderAndChecksIt) {
    table_tree a, b;
    a.add(nullptr);
    ls_node_info* na = a.add(a.nodes.list[0]);
    a.item(na, 0.7f);
    b.add(nullptr);
    ls_node_info* nb = b.add(b.nodes.list[0]);
    b.item(nb, 0.7f);
    ls_cell_matrix ms[2] = {a.m, b.m};
    const int32_t one[] = {1, 1};
    ASSERT_EQ(ls_innertable_link_nodes(ms, 2, one), 0u);
    // The repeat is taken once and the matrix the order leaves out follows.
    EXPECT_EQ(na->item_count, 1);
    EXPECT_EQ(nb->item_count, 1);
    const int32_t bad[] = {0, 2};
    EXPECT_EQ(ls_innertable_link_nodes(ms, 2, bad), 0x10000u);
}

TEST(ScoreNodes, CompletesOnlySettledNodesOnThePage) {
    table_tree t;
    ls_node_info* root = t.add(nullptr);
    ls_node_info* settled = t.add(root);
    settled->flags = 1;
    ls_item_set* best = t.item(settled, 0.6f);
    ls_node_info* open = t.add(root);
    t.item(open, 0.6f);
    ls_node_info* data_open = t.add(root);
    ls_data_set* kept = t.datum(data_open, 0.6f);
    ls_node_info* data_settled = t.add(root);
    data_settled->flags = 3;
    data_settled->origin = 2;  // no origin test on the page
    ls_data_set* chosen = t.datum(data_settled, 0.6f);
    ls_node_info* other = t.add(root);
    t.nodes.defs[other->def->node_no].independent_flag = 5;
    t.datum(other, 0.6f);
    ASSERT_EQ(ls_innertable_score_nodes(&t.m), 0u);
    ASSERT_EQ(settled->item_count, 1);
    EXPECT_EQ(settled->items[0], best);
    EXPECT_EQ(settled->origin, 4);
    EXPECT_EQ(open->item_count, 0);
    EXPECT_EQ(data_open->data_count, 0);
    EXPECT_FLOAT_EQ(kept->certainty, 0.6f);
    ASSERT_EQ(data_settled->data_count, 1);
    EXPECT_EQ(data_settled->data[0], chosen);
    EXPECT_EQ(data_settled->origin, 4);
    EXPECT_FLOAT_EQ(other->data_sets[0]->certainty, 0.0f);
    EXPECT_EQ(ls_innertable_score_nodes(nullptr), 0x10000u);
}

// ---- The procedures on their own steps, over a form of a root with items 1 and 3 under it
// and their data 2 and 4 under them, and what the word extraction found of it: nothing, or
// each item on the left of a row of its own and its datum on the right.

struct search_log {
    std::vector<std::string> calls;
    std::vector<std::vector<uint16_t>> flags_at_sets;  // the page's node flags when its sets are made
    std::string fail_step;
    ocr_status fail_status = 0;
    std::vector<int32_t> check_modes;
    std::vector<uint16_t> released_at_check;  // node 1's flags when the outer check runs
    bool settle_elsewhere = false;  // node 1 is settled in another matrix only when its table is processed
};
search_log* g_search_log = nullptr;

const char* step_name(ls_table_search_step step) {
    switch (step) {
        case LS_SEARCH_SETS_INNER: return "sets_inner";
        case LS_SEARCH_SETS_OUTER: return "sets_outer";
        case LS_SEARCH_CONNECT_INNER: return "connect_inner";
        case LS_SEARCH_CONNECT_OUTER: return "connect_outer";
        case LS_SEARCH_RATINGS_INNER: return "ratings_inner";
        case LS_SEARCH_RATINGS_OUTER: return "ratings_outer";
        case LS_SEARCH_SCAN_INNER: return "scan_inner";
        case LS_SEARCH_SCAN_OUTER: return "scan_outer";
        case LS_SEARCH_CHECK_INNER: return "check_inner";
        case LS_SEARCH_CHECK_OUTER: return "check_outer";
        case LS_SEARCH_COLLECT_CHARS: return "collect_chars";
        case LS_SEARCH_PROCESS_TABLE: return "process_table";
    }
    return "?";
}

// Logs every step with what it is handed; fails the one the test names.
ocr_status watch(ls_table_search_step step, ls_cell_matrix* m) {
    search_log& log = *g_search_log;
    const std::string name = step_name(step);
    log.calls.push_back(name);
    if (step == LS_SEARCH_SETS_OUTER) {
        std::vector<uint16_t> flags;
        for (uint16_t i = 0; i < m->node_count; ++i) flags.push_back(m->node_infos[i]->flags);
        log.flags_at_sets.push_back(flags);
    }
    if (step == LS_SEARCH_CHECK_INNER) log.check_modes.push_back(1);
    if (step == LS_SEARCH_CHECK_OUTER) {
        log.check_modes.push_back(4);
        if (m->node_count > 1) log.released_at_check.push_back(m->node_infos[1]->flags);
    }
    if (step == LS_SEARCH_PROCESS_TABLE && log.settle_elsewhere) m->node_infos[1]->flags = 3;
    return log.fail_step == name ? log.fail_status : 0u;
}

ocr_doc_area whole_page() {
    ocr_doc_area a{};
    a.rect = setstest::box(0, 0, 1000, 1000);
    return a;
}

class TableSearch : public ::testing::Test {
public:
    void SetUp() override {
        colortest::reset();
        live_ = colortest::live_blocks();
        g_search_log = &log_;
        ls_set_table_search_hook(watch);
        form_.reset(new setstest::set_form);
        const int root = form_->node();
        const int first = form_->node(root);
        form_->node(first);
        const int second = form_->node(root);
        form_->node(second);
        for (uint16_t k = 0; k < 5; ++k) form_->defs[k].node_type = k && k % 2 == 0 ? 1 : 0;
        parents_ = {0, 1, 0, 3};
        children_ = {1, 2, 3, 4};
    }
    void TearDown() override {
        release();
        form_.reset();
        ls_set_table_search_hook(nullptr);
        g_search_log = nullptr;
        EXPECT_EQ(colortest::live_blocks(), live_);
    }
    // What the word extraction found: each item "K<n>" at the left of row 40 n, each datum
    // "*" at the right of its row.
    void found_every_word() {
        for (int n = 1; n < 5; ++n) {
            const int row = 40 * n;
            if (n % 2)
                form_->item(n, "K" + std::to_string(n), {setstest::box(10, row, 90, row + 20)});
            else
                form_->datum(n, "*", {setstest::box(200, row, 290, row + 20)});
        }
    }
    // The node definitions and keyword sets as the driver hands them on (made once).
    void make_form() {
        if (made_) return;
        made_ = true;
        form_->make();
        node_defs_.defs = form_->defs.data();
        node_defs_.strings = form_->strings.data();
        node_defs_.conv_no = form_->conv.data();
        node_defs_.node_strings = form_->node_strings.data();
        node_defs_.node_count = 5;
        node_defs_.string_count = int32_t(form_->strings.size());
        node_defs_.link_count = 4;
        node_defs_.parents = parents_.data();
        node_defs_.children = children_.data();
    }
    // Table matrices, each of one table of one cell over the whole page.
    void tables(size_t count) {
        release_tables();
        tables_.assign(count, ls_cell_matrix{});
        for (ls_cell_matrix& m : tables_) {
            auto* cell = static_cast<ls_matrix_cell*>(ocr_mem_calloc(1, sizeof(ls_matrix_cell), OCR_MEM_HERE));
            m.table_cells = static_cast<ls_matrix_cell**>(ocr_mem_calloc(1, sizeof(ls_matrix_cell*), OCR_MEM_HERE));
            m.table_cell_counts = static_cast<int16_t*>(ocr_mem_calloc(1, sizeof(int16_t), OCR_MEM_HERE));
            ASSERT_TRUE(cell && m.table_cells && m.table_cell_counts);
            cell->placed = 1;
            cell->source_cell = &page_cell_;
            m.table_cells[0] = cell;
            m.table_cell_counts[0] = 1;
            m.table_count = 1;
        }
    }
    void release_tables() {
        for (ls_cell_matrix& m : tables_) {
            ls_free_nodeinfo_array(&form_->params, form_->state, &m);
            ls_free_cell_matrix(&m);
        }
        tables_.clear();
    }
    void release() {
        release_tables();
        ls_free_nodeinfo_array(&form_->params, form_->state, &outer_);
        ls_free_cell_matrix(&outer_);
        outer_ = ls_cell_matrix{};
    }
    ls_table_run run_of() {
        make_form();
        // The driver gives every matrix the form's string count.
        for (ls_cell_matrix& m : tables_) m.keyword_count = uint16_t(form_->strings.size());
        outer_.keyword_count = uint16_t(form_->strings.size());
        return ls_table_run{nullptr, &doc_, nullptr, &form_->params, form_->state,
                            tables_.empty() ? nullptr : tables_.data(), uint16_t(tables_.size()), &node_defs_, 5,
                            form_->sets.data(), nullptr};
    }
    ocr_status inner() {
        std::vector<int32_t> order;
        for (size_t k = tables_.size(); k-- > 0;) order.push_back(int32_t(k));
        return ls_innertable(run_of(), order.data());
    }
    ocr_status outer() { return ls_outertable(run_of(), &outer_); }
    // The release over node 1, settled, whose one data node's datum is linked to its item at
    // 100 only (no link below 100).
    ocr_status release_settled(table_tree& t, int32_t* changed) {
        ls_node_info* root = t.add(nullptr);
        ls_node_info* node = t.add(root);
        node->flags = 1;
        t.item(node, 0.8f);
        ls_node_info* child = t.add(node);
        t.datum(child, 0.2f);
        t.costs(child, {{100.0f}});
        const int32_t list[] = {1};
        return ls_outertable_release(&doc_, &form_->params, form_->state, &t.m, list, 1, changed);
    }
    // The page's sets were made with every node open.
    void expect_page_started_open() {
        ASSERT_EQ(log_.flags_at_sets.size(), 1u);
        EXPECT_EQ(log_.flags_at_sets[0], std::vector<uint16_t>(5, 0));
    }
    ls_node_def* def(int n) { return &form_->defs[size_t(n)]; }

    long live_ = 0;
    search_log log_;
    std::unique_ptr<setstest::set_form> form_;
    bool made_ = false;
    std::vector<uint16_t> parents_, children_;
    ls_node_defs node_defs_{};
    ocr_doc_area page_cell_ = whole_page();
    std::vector<ls_cell_matrix> tables_;
    ls_cell_matrix outer_{};
    ocr_document_structure doc_{};
};

TEST_F(TableSearch, APageWithoutTablesStartsEveryNodeOpen) {
    ASSERT_EQ(outer(), 0u);
    expect_page_started_open();
    EXPECT_EQ(log_.calls.front(), "sets_outer");
    EXPECT_EQ(log_.check_modes.empty(), false);
    for (int32_t mode : log_.check_modes) EXPECT_EQ(mode, 4);
}

TEST_F(TableSearch, ThePageStartsFromTheFirstTablesResults) {
    tables(1);
    ASSERT_EQ(ls_make_nodeinfo_array(&form_->params, form_->state, &tables_[0], form_->defs.data(), 5), 0u);
    const uint16_t table_flags[5] = {0, 1, 2, 5, 0};
    for (uint16_t i = 0; i < 5; ++i) {
        tables_[0].node_infos[i]->flags = table_flags[i];
        tables_[0].node_infos[i]->chosen_score = 0.25f * i;
        tables_[0].node_infos[i]->chosen_score2 = 0.5f * i;
    }
    log_.fail_step = "connect_outer";  // stop right after the sets
    log_.fail_status = 0x20000u;
    ASSERT_EQ(outer(), 0x20000u);
    ASSERT_EQ(log_.flags_at_sets.size(), 1u);
    EXPECT_EQ(log_.flags_at_sets[0], (std::vector<uint16_t>{0, 2, 2, 0, 0}));
    EXPECT_FLOAT_EQ(outer_.node_infos[0]->chosen_score, 0.0f);
    EXPECT_FLOAT_EQ(outer_.node_infos[1]->chosen_score, 0.25f);
    EXPECT_FLOAT_EQ(outer_.node_infos[2]->chosen_score2, 1.0f);
    EXPECT_FLOAT_EQ(outer_.node_infos[3]->chosen_score, 0.0f);
}

TEST_F(TableSearch, TheOuterMarksRuleOutSetsOfNodesSettledInATable) {
    found_every_word();
    tables(1);
    ASSERT_EQ(ls_make_nodeinfo_array(&form_->params, form_->state, &tables_[0], form_->defs.data(), 5), 0u);
    tables_[0].node_infos[1]->flags = 8;  // no best set in the table
    tables_[0].node_infos[3]->flags = 1;
    tables_[0].node_infos[3]->origin = 2;
    def(2)->node_flag = 1;                // node 2's own table node, settled elsewhere below
    tables_[0].node_infos[2]->flags = 1;  // the page takes flags 2 for it
    log_.fail_step = "scan_outer";
    log_.fail_status = 0x20000u;
    ASSERT_EQ(outer(), 0x20000u);
    for (uint16_t i = 1; i < 5; ++i) {
        const ls_node_info* n = outer_.node_infos[i];
        ASSERT_EQ(n->item_set_count + n->data_set_count, 1) << i;
        const int16_t f = n->item_set_count ? n->item_sets[0]->flags : n->data_sets[0]->flags;
        EXPECT_EQ(f & 0x4000, i == 4 ? 0 : 0x4000) << i;
    }
}

TEST_F(TableSearch, TheReleaseRunsBeforeTheTableCheck) {
    table_tree t;
    int32_t changed = 7;
    ASSERT_EQ(release_settled(t, &changed), 0u);
    EXPECT_EQ(changed, 0);
    EXPECT_EQ(log_.check_modes, std::vector<int32_t>{4});
    EXPECT_EQ(log_.released_at_check, std::vector<uint16_t>{0});
}

TEST_F(TableSearch, TwoTablesRunInTheGivenOrderThroughEveryStep) {
    tables(2);
    def(1)->upper_item = def(3)->upper_item = 8;  // the mode-2 spot nodes
    ASSERT_EQ(inner(), 0u);
    const std::vector<std::string> head{"sets_inner",    "sets_inner", "connect_inner", "ratings_inner",
                                        "scan_inner",    "connect_inner", "ratings_inner", "scan_inner"};
    ASSERT_GE(log_.calls.size(), head.size());
    EXPECT_EQ(std::vector<std::string>(log_.calls.begin(), log_.calls.begin() + 8), head);
    EXPECT_EQ(log_.calls.back(), "process_table");
    for (int32_t mode : log_.check_modes) EXPECT_EQ(mode, 1);
    for (const ls_cell_matrix& m : tables_) EXPECT_EQ(m.node_count, 5);
}

// Matrices without cells make the table order repeat matrix 0: each matrix still gets its
// sets and its completion once.
TEST_F(TableSearch, ARepeatedMatrixInTheOrderIsTakenOnce) {
    found_every_word();
    tables(2);
    const int32_t order[] = {0, 0};
    ASSERT_EQ(ls_innertable(run_of(), order), 0u);
    size_t sets = 0;
    for (const std::string& c : log_.calls) sets += c == "sets_inner";
    EXPECT_EQ(sets, 2u);
    for (const ls_cell_matrix& m : tables_) EXPECT_EQ(m.node_count, 5);
    for (ls_cell_matrix& m : tables_) {  // settled data nodes with a certain set
        ls_node_info* n = m.node_infos[2];
        ASSERT_EQ(n->data_set_count, 1);
        n->flags = 1;
        n->origin = 0;
        n->empty_belief = 0.1f;
        n->data_sets[0]->certainty = 0.9f;
        n->data_sets[0]->flags = 0;
        LS_FREE(n->data);  // what the search chose goes: the completion chooses again
        n->data_count = 0;
    }
    ASSERT_EQ(ls_innertable_link_nodes(tables_.data(), 2, order), 0u);
    for (const ls_cell_matrix& m : tables_) EXPECT_EQ(m.node_infos[2]->data_count, 1);
}

// Every step's status ends the procedures, those of the search steps included.
TEST_F(TableSearch, EveryStepsStatusIsPassedOn) {
    const char* inner_steps[] = {"sets_inner", "connect_inner", "ratings_inner", "scan_inner",
                                 "check_inner", "collect_chars", "process_table"};
    for (const char* step : inner_steps) {
        SCOPED_TRACE(step);
        tables(1);
        log_.calls.clear();
        log_.fail_step = step;
        log_.fail_status = 0x20005u;
        EXPECT_EQ(inner(), 0x20005u);
        EXPECT_EQ(log_.calls.back(), step);
        release();
    }
    const char* outer_steps[] = {"sets_outer", "connect_outer", "ratings_outer", "scan_outer", "check_outer"};
    for (const char* step : outer_steps) {
        SCOPED_TRACE(step);
        log_.calls.clear();
        log_.fail_step = step;
        log_.fail_status = 0x20006u;
        EXPECT_EQ(outer(), 0x20006u);
        EXPECT_EQ(log_.calls.back(), step);
        release();
    }
}

// The statuses of the propagation and of the flag copy end the procedures too: with one
// ancestor level kept the data nodes' two-level form has no grandparent matrix; a node the
// table processing leaves settled in another matrix only cannot be reconciled.
TEST_F(TableSearch, PropagationAndFlagCopyStatusesArePassedOn) {
    found_every_word();
    make_form();  // the form's own node records keep the levels they were made with
    const auto levels = form_->params.block5->f25;
    form_->params.block5->f25 = 1;
    tables(1);
    EXPECT_EQ(inner(), 0x10000u);
    EXPECT_EQ(std::count(log_.calls.begin(), log_.calls.end(), "process_table"), 0);
    EXPECT_EQ(outer(), 0x10000u);
    release();
    form_->params.block5->f25 = 2;
    log_.calls.clear();
    log_.settle_elsewhere = true;
    tables(1);
    EXPECT_EQ(inner(), 0x10000u);
    EXPECT_EQ(log_.calls.back(), "process_table");
    release();
    form_->params.block5->f25 = levels;
}

// Under the failing allocator every refused allocation of both procedures gives 0x10001
// (none is taken for a recognised page) and nothing is left behind.
void sweep_both(TableSearch& t) {
    t.make_form();
    for (size_t tables : {1u, 2u}) {
        SCOPED_TRACE(tables);
        long leak = -1;
        const long refused = colortest::memory_sweep(
            [&] { t.tables(tables); },
            [&] {
                const long refused_before = colortest::refused_calls();
                ocr_status st = t.inner();
                if (!st) st = t.outer();
                EXPECT_EQ(st, colortest::refused_calls() > refused_before ? 0x10001u : 0u);
            },
            [&] { t.release(); }, &leak);
        EXPECT_GT(refused, 10);
        EXPECT_EQ(leak, -1);
    }
}

TEST_F(TableSearch, EveryRefusedAllocationGivesMemoryExhausted) { sweep_both(*this); }

// The same procedures where the word extraction found every word of the form.
class LinkedTableSearch : public TableSearch {
protected:
    void SetUp() override {
        TableSearch::SetUp();
        found_every_word();
    }
};

TEST_F(LinkedTableSearch, TablesAndThePageRunThroughTheLinkedSteps) {
    tables(2);
    def(1)->upper_item = def(3)->upper_item = 8;
    ASSERT_EQ(inner(), 0u);
    EXPECT_EQ(log_.calls.back(), "process_table");
    // Both matrices hold the same sets, each a group of its own searched in the given order
    // (1, then 0): matrix 0 ends with both items settled, matrix 1 takes them as settled
    // elsewhere, and the collection gives them their sets in both.
    for (uint16_t i : {1, 3}) {
        SCOPED_TRACE(i);
        EXPECT_EQ(tables_[0].node_infos[i]->flags, 1);
        EXPECT_EQ(tables_[1].node_infos[i]->flags, 2);
        for (const ls_cell_matrix& m : tables_) {
            const ls_node_info* n = m.node_infos[i];
            ASSERT_EQ(n->item_count, 1);
            EXPECT_EQ(n->items[0], n->item_sets[0]);
        }
    }
    ASSERT_EQ(outer(), 0u);
    // Each datum lies below and right of its item on the page: the gap cost of the whole page.
    for (int data : {2, 4}) {
        const ls_node_info* n = outer_.node_infos[data];
        const float d = n->parent->item_sets[0]->score * n->data_sets[0]->score * 10000.0f;
        const float expected = ((190.0f / (48.0f / 9.0f)) * (190.0f / (48.0f / 9.0f)) + 400.0f) / d;
        EXPECT_NEAR(n->link_cost[0][0][0], expected, 1e-5f * expected) << data;
    }
}

TEST_F(LinkedTableSearch, APageWithoutTablesStartsEveryNodeOpen) {
    ASSERT_EQ(outer(), 0u);
    expect_page_started_open();
}

TEST_F(LinkedTableSearch, TheReleaseOpensANodeWhoseDataAreLinkedElsewhere) {
    table_tree t;
    int32_t changed = 7;
    ASSERT_EQ(release_settled(t, &changed), 0u);
    const ls_node_info* node = t.nodes.list[1];
    EXPECT_EQ(node->flags, 0);
    EXPECT_EQ(node->bp_flag, 1);
    EXPECT_EQ(changed, 0);
}

TEST_F(LinkedTableSearch, EveryRefusedAllocationGivesMemoryExhausted) { sweep_both(*this); }

}  // namespace
