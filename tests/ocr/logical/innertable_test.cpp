// Nested and outer tables: the release of settled nodes whose data lost their links and the
// completion of one-sided nodes in the cell matrices and on the whole page.
#include <gtest/gtest.h>

#include <deque>
#include <vector>

#include "logical_alloc.h"
#include "ls_innertable.h"
#include "memcorewrapper.h"
#include "sets_v1_fixture.h"

namespace {

// Nodes of one matrix, children linked into their parents' lists, and level-0 link costs.
struct table_tree {
    setstest::nodes nodes;
    std::deque<std::vector<ls_node_info*>> kids;
    std::deque<ls_item_set> items;
    std::deque<ls_data_set> data;
    std::deque<std::vector<float>> cells;
    std::deque<std::vector<float*>> rows;
    std::deque<std::vector<float**>> levels;
    std::deque<std::vector<int32_t>> sizes;
    std::vector<ls_node_info*> owners;
    ls_cell_matrix m{};

    ~table_tree() {
        for (ls_node_info* n : nodes.list) {
            LS_FREE(n->items);
            LS_FREE(n->data);
        }
    }
    ls_node_info* add(ls_node_info* parent) {
        ls_node_info* n = nodes.add(parent);
        kids.emplace_back();
        n->empty_belief = 0.1f;
        if (parent)
            for (size_t k = 0; k < owners.size(); ++k)
                if (owners[k] == parent) {
                    kids[k].push_back(n);
                    parent->children = kids[k].data();
                    parent->child_count = uint16_t(kids[k].size());
                }
        owners.push_back(n);
        nodes.into(&m);
        return n;
    }
    ls_item_set* item(ls_node_info* n, float certainty, int16_t flags = 0) {
        items.emplace_back();
        items.back().certainty = certainty;
        items.back().flags = flags;
        std::vector<ls_item_set*> list(n->item_sets, n->item_sets + n->item_set_count);
        list.push_back(&items.back());
        nodes.items(n, list);
        return &items.back();
    }
    ls_data_set* datum(ls_node_info* n, float certainty, int16_t flags = 0) {
        data.emplace_back();
        data.back().certainty = certainty;
        data.back().flags = flags;
        data.back().word2 = 7;
        std::vector<ls_data_set*> list(n->data_sets, n->data_sets + n->data_set_count);
        list.push_back(&data.back());
        nodes.data(n, list);
        return &data.back();
    }
    // Level-0 costs of n against its parent's item sets: row r, column j = costs[r][j].
    void costs(ls_node_info* n, const std::vector<std::vector<float>>& table) {
        const int r = int(table.size()) + 1, c = int(table.empty() ? 0 : table[0].size()) + 1;
        cells.emplace_back(size_t(r * c), 1000000.0f);
        rows.emplace_back();
        for (int i = 0; i < r; ++i) rows.back().push_back(cells.back().data() + i * c);
        for (size_t i = 0; i < table.size(); ++i)
            for (size_t j = 0; j < table[i].size(); ++j) rows.back()[i][j] = table[i][j];
        levels.emplace_back(1, rows.back().data());
        sizes.emplace_back(std::vector<int32_t>{r, c});
        n->link_cost = levels.back().data();
        n->link_cost_rows = sizes.back().data();
        n->link_cost_columns = sizes.back().data() + 1;
    }
};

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
    EXPECT_EQ(na->item_count, 0);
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

}  // namespace
