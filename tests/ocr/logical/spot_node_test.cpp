// Spot nodes of the table procedures: matrix order, picks from the counters, weak nodes,
// alignment of children and the marks of large subtrees.
#include <gtest/gtest.h>

#include <deque>
#include <vector>

#include "cells/ls_group_table.h"
#include "cells/ls_spot_node.h"
#include "sets_v1_fixture.h"

namespace {

using setstest::box;

// A node tree in one matrix: add() links the child into its parent's child list.
struct tree {
    setstest::nodes nodes;
    // These are deques because growing one at the end leaves its existing elements in place.
    // Nodes, sets and lists are held by pointer, and a vector would move them.
    std::deque<std::vector<ls_node_info*>> kids;
    std::deque<ls_item_set> sets;
    std::deque<ext_word_extract> extracts;
    ls_cell_matrix m{};

    // The root is made directly and not through add(), so it has no entry in owner; its children
    // are kept in root_kids instead.
    tree() { nodes.add(); }
    ls_node_info* root() { return nodes.list[0]; }
    ls_node_info* add(ls_node_info* parent) {
        ls_node_info* n = nodes.add(parent);
        kids.emplace_back();
        child_lists.push_back(&kids.back());
        owner.push_back(n);
        // Finds the parent's list by its position in owner. The push may move the vector's
        // storage, so children and child_count are written again each time.
        for (size_t k = 0; k < owner.size(); ++k)
            if (owner[k] == parent) {
                child_lists[k]->push_back(n);
                parent->children = child_lists[k]->data();
                parent->child_count = uint16_t(child_lists[k]->size());
            }
        if (parent == root()) {
            root_kids.push_back(n);
            parent->children = root_kids.data();
            parent->child_count = uint16_t(root_kids.size());
        }
        // Repeated after every add, so that m matches the tree at whatever point a test stops
        // building.
        nodes.into(&m);
        return n;
    }
    // An intermediate node: it gets a leaf child.
    ls_node_info* middle(ls_node_info* parent) {
        ls_node_info* n = add(parent);
        add(n);
        return n;
    }
    // Appends one set to the node. The node's pointer array is rebuilt in a new list, the old
    // pointers first and the new one last, and set_lists keeps each list alive while a node points
    // into it.
    ls_item_set* item(ls_node_info* n, float certainty, ocr_rect area = box(0, 0, 9, 9)) {
        extracts.emplace_back();
        extracts.back().area = area;
        sets.emplace_back();
        sets.back().certainty = certainty;
        sets.back().extract = &extracts.back();
        set_lists.emplace_back();
        std::vector<ls_item_set*>& l = set_lists.back();
        for (uint16_t k = 0; k < n->item_set_count; ++k) l.push_back(n->item_sets[k]);
        l.push_back(&sets.back());
        n->item_sets = l.data();
        n->item_set_count = uint16_t(l.size());
        return &sets.back();
    }
    int32_t index(const ls_node_info* n) const { return n->def->node_no; }
    // The node info holds its definition as const; the tests need to change upper_item and
    // node_flag in it.
    ls_node_def* def(ls_node_info* n) { return const_cast<ls_node_def*>(n->def); }

private:
    std::deque<std::vector<ls_node_info*>*> child_lists;
    std::deque<ls_node_info*> owner;
    std::vector<ls_node_info*> root_kids;
    std::deque<std::vector<ls_item_set*>> set_lists;
};

// Matrices come out by falling cell count, and equal counts keep their index order: 12, 30, 30
// gives 1, 2, 0. Once only empty matrices remain, the places left over are filled with 0, so an
// index may appear twice.
TEST(SpotNode, MatrixOrderByCells) {
    struct order_case {
        std::vector<int16_t> cells;
        std::vector<int32_t> order;
    } cases[] = {
        {{12, 30, 30}, {1, 2, 0}},
        {{0, 0, 5}, {2, 0, 0}},  // no cells left: matrix 0 again
        {{0, 0}, {0, 0}},
    };
    for (const order_case& c : cases) {
        std::vector<ls_cell_matrix> ms(c.cells.size());
        for (size_t k = 0; k < ms.size(); ++k) ms[k].cell_count = c.cells[k];
        // Starts at -1, which is no valid index, so an entry that was not written would show.
        std::vector<int32_t> order(ms.size(), -1);
        ASSERT_EQ(ls_spot_node(ms.data(), uint16_t(ms.size()), order.data()), 0u);
        EXPECT_EQ(order, c.order);
    }
}

// The share is found as a percentage of total: 24 of 100 misses the limit and 25 of 100 meets it.
TEST(SpotNode, PickNeedsAShareOfTwentyFive) {
    struct pick_case {
        uint16_t found, total;
        int16_t upper;
        int32_t mode;
        bool picked;
    } cases[] = {
        {24, 100, 0, 1, false}, {25, 100, 0, 1, true}, {5, 5, 0, 1, true},
        {4, 4, 0, 1, false},    // mode 1 wants more than four
        {4, 4, 0, 2, true},     {0, 4, 0, 2, false},
        {0, 8, 8, 2, true},     // upper_item 8 at share 0
        {0, 8, 8, 1, false},
    };
    for (const pick_case& c : cases) {
        tree t;
        ls_node_info* a = t.add(t.root());
        t.def(a)->upper_item = c.upper;
        // Index 0 is the root and index 1 the node under test. Both get the same counters, yet at
        // most one pick is expected, so the root is not picked.
        std::vector<uint16_t> found{c.found, c.found}, total{c.total, c.total};
        int32_t list[4] = {}, count = 0;
        ASSERT_EQ(ls_spot_node_pick(nullptr, nullptr, &t.m, found.data(), total.data(), list, &count, c.mode), 0u);
        EXPECT_EQ(count, c.picked ? 1 : 0) << c.found << "/" << c.total << " mode " << c.mode;
        if (c.picked) {
            EXPECT_EQ(list[0], 1);
        }
    }
}

TEST(SpotNode, PickUnderAnEarlierPickIsPruned) {
    tree t;
    ls_node_info* below = t.add(t.root());  // index 1, moved under index 2 below
    ls_node_info* top = t.add(t.root());
    // Only the parent pointer moves, so here a parent has a higher index than its child. Pruning
    // therefore has to follow the parent link and cannot rely on index order.
    below->parent = top;
    t.def(below)->upper_item = 8;
    // top: share 100 (a candidate of mode 2 with total 4); below: upper_item 8.
    std::vector<uint16_t> found{0, 0, 4}, total{0, 0, 4};
    int32_t list[4] = {}, count = 0;
    ASSERT_EQ(ls_spot_node_pick(nullptr, nullptr, &t.m, found.data(), total.data(), list, &count, 2), 0u);
    ASSERT_EQ(count, 1);
    EXPECT_EQ(list[0], t.index(top));
}

TEST(SpotNode, SelectCountsFoundOverTheGroupAndTotalOfTheLast) {
    // Two matrices of one tree shape: a root child with four intermediate children.
    tree t[2];
    for (tree& x : t) {
        ls_node_info* a = x.middle(x.root());
        for (int k = 0; k < 4; ++k) x.middle(a);
    }
    // Each middle() adds a node and its leaf, so intermediate nodes have the odd indices: 1 is the
    // root child and 3 its first intermediate child.
    for (int k = 0; k < 2; ++k) t[0].item(t[0].nodes.list[size_t(2 * k + 1)], 1.0f);  // node 1 and its first child
    // The matrix records are copied, but their node arrays still belong to the trees in t, which
    // have to outlive ms.
    ls_cell_matrix ms[2] = {t[0].m, t[1].m};
    int32_t members[2] = {0, 1};
    ls_table_group group{members, 2};
    std::vector<int32_t> list(t[0].m.node_count);
    int32_t count = -1;
    // found 2 of total 5: share 40, picked in mode 1.
    ASSERT_EQ(ls_spot_node_select(nullptr, nullptr, ms, &group, list.data(), &count, 1), 0u);
    ASSERT_EQ(count, 1);
    EXPECT_EQ(list[0], 1);
    // Matrix 1 alone found nothing.
    ls_table_group second{members + 1, 1};
    ASSERT_EQ(ls_spot_node_select(nullptr, nullptr, ms, &second, list.data(), &count, 1), 0u);
    // count still held 1 from the call before, so the function has to reset it even when it picks
    // nothing.
    EXPECT_EQ(count, 0);
}

TEST(SpotNode, WeakBelowTwentySevenPercent) {
    for (int believed : {26, 27}) {
        tree t;
        ls_node_info* x = t.middle(t.root());
        // x counts as one of its own subtree, so with 99 more the total is 100 and believed is the
        // percentage itself.
        std::vector<ls_node_info*> mids{x};
        for (int k = 0; k < 99; ++k) mids.push_back(t.middle(x));
        for (int k = 0; k < believed; ++k) {
            mids[size_t(k)]->flags = 1;
            t.item(mids[size_t(k)], 0.9f);
        }
        // Flagged with no set above its empty belief: not counted at all.
        ls_node_info* extra = t.middle(x);
        // Its only certainty, 0.5, equals the empty belief and is not above it. Were it added to
        // the total, 27 of 101 would fall below 27 percent and the second case would fail.
        extra->flags = 8;
        extra->empty_belief = 0.5f;
        t.item(extra, 0.5f);
        int32_t members[1] = {0};
        ls_table_group group{members, 1};
        int32_t given[1] = {t.index(x)}, out[1] = {-1}, count = -1;
        ASSERT_EQ(ls_spot_node_weak(nullptr, nullptr, &t.m, &group, given, 1, out, &count), 0u);
        EXPECT_EQ(count, believed == 26 ? 1 : 0) << believed;
    }
}

// With three children each box has two others in its column, which is not enough; with four each
// has three.
TEST(SpotNode, ChildrenAlignedWhenMoreThanTwoShareAColumn) {
    for (int children : {3, 4}) {
        tree t;
        ls_node_info* x = t.add(t.root());
        for (int k = 0; k < children; ++k) {
            ls_node_info* c = t.add(x);
            c->flags = 1;
            // The more certain set decides the child's place. The boxes share x 100 to 200 and lie
            // in separate rows, 40 apart.
            t.item(c, 0.2f, box(100, 40 * k, 200, 40 * k + 20));
            t.item(c, 0.1f, box(500, 40 * k, 600, 40 * k + 20));  // not the best
        }
        int32_t members[1] = {0};
        ls_table_group group{members, 1};
        int32_t aligned = -1;
        ASSERT_EQ(ls_spot_node_aligned(nullptr, nullptr, &t.m, &group, t.index(x), &aligned), 0u);
        EXPECT_EQ(aligned, children == 4 ? 1 : 0) << children;
        // A weak node with a node_flag stays off the list when its children line up.
        t.def(x)->node_flag = 1;
        // x has no set of its own and its children are leaves, so it counts as weak; only the
        // alignment can keep it off the list.
        int32_t given[1] = {t.index(x)}, out[1] = {-1}, count = -1;
        ASSERT_EQ(ls_spot_node_weak(nullptr, nullptr, &t.m, &group, given, 1, out, &count), 0u);
        EXPECT_EQ(count, children == 4 ? 0 : 1);
    }
}

// Entries are removed in place: both 4s and the 2 go, 7 and 9 move to the front in their old
// order, and count is lowered to match.
TEST(SpotNode, RemoveListed) {
    int32_t list[5] = {4, 7, 4, 9, 2}, count = 5;
    const int32_t second[2] = {4, 2};
    ls_spot_node_remove_listed(list, &count, second, 2);
    ASSERT_EQ(count, 2);
    EXPECT_EQ(list[0], 7);
    EXPECT_EQ(list[1], 9);
}

TEST(SpotNode, MarksSubtreesOfLargeNodes) {
    // The root child counts too: four intermediate children make five nodes, which is enough,
    // while three make four. A node_flag of 2 prevents the mark even at five.
    struct mark_case {
        int middles;  // intermediate children of the root child
        int32_t node_flag;
        uint16_t marked;
    } cases[] = {{4, 0, 1}, {3, 0, 0}, {4, 2, 0}};
    for (const mark_case& c : cases) {
        tree t;
        ls_node_info* a = t.middle(t.root());
        for (int k = 0; k < c.middles; ++k) t.middle(a);
        ls_node_info* other = t.add(t.root());
        t.def(a)->node_flag = c.node_flag;
        // Prefilled with 7, so that a mark written as 0 can be told from one that was not touched.
        std::vector<uint16_t> marks(t.m.node_count, 7);
        ASSERT_EQ(ls_spot_node_mark_subtrees(nullptr, nullptr, &t.m, marks.data()), 0u);
        EXPECT_EQ(marks[0], 7);  // the root's mark is not written
        // Leaves below the root child take its mark as well, while the separate root child is
        // written as 0.
        for (uint16_t k = 1; k < t.m.node_count; ++k)
            EXPECT_EQ(marks[k], k == t.index(other) ? 0 : c.marked) << "node " << k << " case " << c.middles;
    }
}

}  // namespace
