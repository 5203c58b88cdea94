// Belief propagation and node settling of the first pipeline on hand-set link costs.
#include <gtest/gtest.h>

#include <deque>
#include <vector>

#include "cells/ls_bp.h"
#include "color_alloc.h"
#include "memcorewrapper.h"
#include "make_params.h"
#include "sets_v1_fixture.h"

namespace {

using setstest::box;

// A node tree whose link-cost matrices are the test's own (every cell `cost` unless set).
struct bp_tree {
    // The records point at one another, so their storage must not move while the tree grows. A
    // deque keeps its elements in place when one is added at the end, which a vector would not.
    setstest::nodes nodes;
    std::deque<std::vector<ls_node_info*>> kids;
    std::deque<ls_item_set> items;
    std::deque<ls_data_set> data;
    std::deque<ext_word_extract> extracts;
    std::deque<std::vector<float>> cells;
    std::deque<std::vector<float*>> row_tables;
    std::deque<std::vector<float**>> level_tables;
    std::deque<std::vector<int32_t>> sizes;
    std::deque<std::vector<ls_item_set*>> item_lists;
    std::deque<std::vector<ls_data_set*>> data_lists;
    ls_cell_matrix m{};

    // Parents must be added before their children and through this same method, since the child
    // list of a parent is looked up among the nodes added so far.
    ls_node_info* add(ls_node_info* parent) {
        ls_node_info* n = nodes.add(parent);
        kids.emplace_back();
        n->children = nullptr;
        if (parent) {
            std::vector<ls_node_info*>* list = nullptr;
            for (size_t k = 0; k < owners.size(); ++k)
                if (owners[k] == parent) list = &kids[k];
            list->push_back(n);
            // Adding a child can move the vector's contents, so the parent's pointer is taken
            // afresh after each one.
            parent->children = list->data();
            parent->child_count = uint16_t(list->size());
        }
        owners.push_back(n);
        // Refreshes the matrix after every node, so its node list is complete whenever a test
        // stops adding.
        nodes.into(&m);
        return n;
    }
    ls_item_set* item(ls_node_info* n, float rate, float score, ocr_rect area = box(0, 0, 99, 19)) {
        items.emplace_back();
        ls_item_set* s = &items.back();
        s->extract = extract(area, rate);
        s->score = score;
        s->node_info = n;
        // Each further set gets a new list that starts as a copy of the old one. The old list
        // stays in the deque, so a pointer to it taken earlier remains valid.
        if (n->item_sets) item_lists.emplace_back(n->item_sets, n->item_sets + n->item_set_count);
        else item_lists.emplace_back();
        item_lists.back().push_back(s);
        n->item_sets = item_lists.back().data();
        n->item_set_count = uint16_t(item_lists.back().size());
        return s;
    }
    // Works like item(), with a default place on the same rows but to the right, at x 200 instead
    // of 0, so that default items and data do not overlap.
    ls_data_set* datum(ls_node_info* n, float rate, float score, ocr_rect area = box(200, 0, 299, 19)) {
        data.emplace_back();
        ls_data_set* s = &data.back();
        s->extract = extract(area, rate);
        s->score = score;
        s->node_info = n;
        if (n->data_sets) data_lists.emplace_back(n->data_sets, n->data_sets + n->data_set_count);
        else data_lists.emplace_back();
        data_lists.back().push_back(s);
        n->data_sets = data_lists.back().data();
        n->data_set_count = uint16_t(data_lists.back().size());
        return s;
    }
    // Matrices for every level up to `levels` sized by the current set counts.
    void costs(ls_node_info* n, float cost, int levels = 2) {
        // Call this after the node and its ancestors have all their sets, because the sizes are
        // fixed here. The tables start out null with sizes of 0, and a level without an ancestor
        // stays that way.
        level_tables.emplace_back(size_t(levels), nullptr);
        sizes.emplace_back(size_t(2 * levels), 0);
        n->link_cost = level_tables.back().data();
        n->link_cost_rows = sizes.back().data();
        // One vector holds both sizes: the first half has the rows of each level, the second half
        // the columns.
        n->link_cost_columns = sizes.back().data() + levels;
        const ls_node_info* up = n->parent;
        for (int k = 0; k < levels && up; ++k, up = up->parent) {
            // The extra row and column stand for choosing no set. A leaf with two data sets under
            // a parent with one item set gets 2 rows of 3 columns, 6 cells in all.
            const int rows = up->item_set_count + 1, columns = n->item_set_count + n->data_set_count + 1;
            cells.emplace_back(size_t(rows * columns), cost);
            row_tables.emplace_back();
            // The cells lie in one block, and the row table points at the start of each row in it.
            // Both belong to the tree, so tests have no matrix to free.
            for (int r = 0; r < rows; ++r) row_tables.back().push_back(cells.back().data() + r * columns);
            n->link_cost[k] = row_tables.back().data();
            n->link_cost_rows[k] = rows;
            n->link_cost_columns[k] = columns;
        }
    }
    ls_node_def* def(ls_node_info* n) { return const_cast<ls_node_def*>(n->def); }

private:
    ext_word_extract* extract(ocr_rect area, float rate) {
        extracts.emplace_back();
        extracts.back().area = area;
        extracts.back().rate = rate;
        return &extracts.back();
    }
    // Runs parallel to kids: the node at index k has its child list at index k.
    std::vector<ls_node_info*> owners;
};

// Makes fresh parameters for each test, so one that changes a parameter does not affect the next.
class Bp : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(ls_make_params_v1(&params_), 0u); }
    void TearDown() override { ls_free_params_v1(&params_); }
    ls_params_v1 params_{};
};

TEST_F(Bp, RootWithoutUsableItemSetsLeavesEveryLeafEmpty) {
    bp_tree t;
    ls_node_info* root = t.add(nullptr);
    // The root has a set, but this flag makes it unusable, which must count the same as having
    // none.
    t.item(root, 1.0f, 1.0f)->flags = 0x80;
    ls_node_info* leaf = t.add(root);
    // With this flag the leaf is worked out with its parent alone. Without it a leaf directly
    // below the root makes the run return 0x10000, as TwoLevelLeafNeedsItsGrandparent checks.
    t.def(leaf)->clique_flag = 1;
    t.datum(leaf, 1.0f, 0.9f);
    t.datum(leaf, 1.0f, 0.4f);
    ls_node_info* mid = t.add(root);
    // A second way of being unusable, one level further down: the leaf below this node has neither
    // a usable parent set nor a usable grandparent set.
    t.item(mid, 1.0f, 1.0f)->flags = 2;
    ls_node_info* deep = t.add(mid);
    t.datum(deep, 1.0f, 0.8f);
    for (ls_node_info* n : {leaf, mid, deep}) t.costs(n, 1.0f);
    ASSERT_EQ(ls_bp_run(&params_, nullptr, &t.m, 0), 0u);
    for (ls_node_info* n : {leaf, deep}) {
        // All the belief goes to the empty choice and none to the data sets, whatever their scores
        // were.
        EXPECT_FLOAT_EQ(n->empty_belief, 1.0f);
        for (uint16_t k = 0; k < n->data_set_count; ++k) EXPECT_EQ(n->data_sets[k]->certainty, 0.0f);
    }
}

TEST_F(Bp, EqualDataSetsShareTheirUpwardValue) {
    bp_tree t;
    ls_node_info* root = t.add(nullptr);
    ls_item_set* top = t.item(root, 1.0f, 1.0f);
    ls_node_info* leaf = t.add(root);
    t.def(leaf)->clique_flag = 1;
    // The evidence is rate times score, so 1 x 0.5 here and 0.5 x 1 for the next set are equal
    // although neither factor is.
    ls_data_set* a = t.datum(leaf, 1.0f, 0.5f);
    ls_data_set* b = t.datum(leaf, 0.5f, 1.0f);
    t.costs(leaf, 1.0f);
    ASSERT_EQ(ls_bp_run(&params_, nullptr, &t.m, 0), 0u);
    // The two upward values and the prior of 0.2 checked below add up to 1: 0.4 + 0.4 + 0.2.
    EXPECT_FLOAT_EQ(a->bp_up, 0.4f);
    EXPECT_FLOAT_EQ(b->bp_up, 0.4f);
    // Evidence 0.5 each, empty message 0.5: a third each.
    EXPECT_NEAR(a->certainty, 1.0f / 3, 1e-6f);
    EXPECT_NEAR(leaf->empty_belief, 1.0f / 3, 1e-6f);
    EXPECT_FLOAT_EQ(leaf->prior, 0.2f);
    // The root's only set takes all: 0.4 + 0.4 + 2 x 0.2 over itself.
    EXPECT_FLOAT_EQ(top->certainty, 1.0f);
    EXPECT_FLOAT_EQ(root->empty_belief, 0.0f);
    // Halving every cost doubles the terms but not the normalised beliefs.
    bp_tree u;
    ls_node_info* r2 = u.add(nullptr);
    u.item(r2, 1.0f, 1.0f);
    ls_node_info* l2 = u.add(r2);
    u.def(l2)->clique_flag = 1;
    ls_data_set* a2 = u.datum(l2, 1.0f, 0.5f);
    u.datum(l2, 1.0f, 0.5f);
    // The costs must be set after both data sets, or the matrix would have too few columns for
    // them.
    u.costs(l2, 0.5f);
    ASSERT_EQ(ls_bp_run(&params_, nullptr, &u.m, 0), 0u);
    EXPECT_NEAR(a2->certainty, 1.0f / 3, 1e-6f);
}

TEST_F(Bp, TwoLevelLeafNeedsItsGrandparent) {
    bp_tree t;
    ls_node_info* root = t.add(nullptr);
    t.item(root, 1.0f, 1.0f);
    ls_node_info* leaf = t.add(root);
    t.datum(leaf, 1.0f, 1.0f);
    t.costs(leaf, 1.0f);
    // The leaf has a parent but nothing above it, and the missing second ancestor is reported as
    // 0x10000 instead of being passed over.
    EXPECT_EQ(ls_bp_run(&params_, nullptr, &t.m, 0), 0x10000u);
    // Under an item node it takes both ancestors' evidence.
    bp_tree u;
    ls_node_info* r = u.add(nullptr);
    u.item(r, 1.0f, 1.0f);
    ls_node_info* mid = u.add(r);
    u.item(mid, 1.0f, 0.5f);
    ls_node_info* deep = u.add(mid);
    ls_data_set* d = u.datum(deep, 1.0f, 1.0f);
    u.costs(mid, 1.0f);
    // The cost of 2 fills both of the leaf's matrices, towards its parent and its grandparent, and
    // so enters the product twice.
    u.costs(deep, 2.0f);
    ASSERT_EQ(ls_bp_run(&params_, nullptr, &u.m, 0), 0u);
    // mid: bp_down 0.5 from the root; d: 0.5 x 1 / (2 x 2); message 0: certainty 1.
    EXPECT_FLOAT_EQ(mid->item_sets[0]->bp_down, 0.5f);
    EXPECT_FLOAT_EQ(d->bp_down, 0.125f);
    EXPECT_FLOAT_EQ(d->certainty, 1.0f);
    EXPECT_FLOAT_EQ(deep->empty_belief, 0.0f);
    // With one ancestor level kept there is no grandparent matrix to read.
    params_.block5->f25 = 1;
    bp_tree w;
    ls_node_info* r1 = w.add(nullptr);
    w.item(r1, 1.0f, 1.0f);
    ls_node_info* m1 = w.add(r1);
    w.item(m1, 1.0f, 0.5f);
    ls_node_info* d1 = w.add(m1);
    w.datum(d1, 1.0f, 1.0f);
    // The tables are built with a single level, so there is no second entry to look at. The run
    // must return the error before it reads one.
    w.costs(m1, 1.0f, 1);
    w.costs(d1, 2.0f, 1);
    EXPECT_EQ(ls_bp_run(&params_, nullptr, &w.m, 0), 0x10000u);
}

TEST_F(Bp, SettlingNeedsMoreThanTheThresholdAndNoStrongerCollision) {
    struct settle_case {
        const char* what;
        float certainty;
        float rival_down;  // bp_down of a colliding set of an unrelated node (0: none)
        bool settled;
    } cases[] = {
        {"at the threshold", 0.5f, 0, false},
        {"above it", 0.51f, 0, true},
        {"outvoted", 0.8f, 0.9f, false},
        {"rival weaker", 0.8f, 0.1f, true},
    };
    for (const settle_case& c : cases) {
        SCOPED_TRACE(c.what);
        bp_tree t;
        ls_node_info* root = t.add(nullptr);
        ls_node_info* n = t.add(root);
        ls_item_set* best = t.item(n, 1.0f, 1.0f);
        ls_item_set* other = t.item(n, 1.0f, 1.0f);
        best->certainty = c.certainty, best->bp_down = 0.5f;
        other->certainty = 0.1f;
        ls_node_info* stranger = t.add(root);
        ls_item_set* rival = t.item(stranger, 1.0f, 1.0f);
        // The rival's 0.9 is above both the certainty of 0.8 and the downward value of 0.5 of the
        // best set, and its 0.1 is below both.
        rival->bp_down = c.rival_down;
        ls_item_set* list[1] = {rival};
        // The collision is entered on the best set only. The list is a local array, which is
        // enough because it outlives the call.
        if (c.rival_down > 0) best->item_collisions = list, best->item_collision_count = 1;
        // Roots are node indexes, and the subtree of each is judged. Index 0 is the tree's root,
        // so this covers the rival's node as well.
        const int32_t roots[1] = {0};
        ASSERT_EQ(ls_bp_settle_inner(&params_, nullptr, &t.m, roots, 1, 0.5f, 0), 0u);
        EXPECT_EQ(n->flags & 1, c.settled ? 1 : 0);
        // Settling a node puts flag 2 on the sets it did not choose. When nothing settles they
        // must be left as they were.
        EXPECT_EQ(other->flags, c.settled ? 2 : 0);
        if (c.settled) {
            EXPECT_FLOAT_EQ(n->chosen_score, c.certainty);
            EXPECT_FLOAT_EQ(n->chosen_score2, 0.5f);
            // A weaker colliding set of an unrelated node is disabled.
            EXPECT_EQ(rival->flags, c.rival_down > 0 ? 1 : 0);
        }
    }
}

TEST_F(Bp, DataNodeYieldsToACertainerCollidingDataSet) {
    for (float rival : {0.6f, 0.95f}) {
        bp_tree t;
        ls_node_info* root = t.add(nullptr);
        ls_node_info* n = t.add(root);
        ls_data_set* best = t.datum(n, 1.0f, 1.0f);
        best->certainty = 0.9f;
        ls_node_info* other = t.add(root);
        ls_data_set* r = t.datum(other, 1.0f, 1.0f);
        // Data sets are compared by certainty: 0.6 gives way to the 0.9 of the best set, while
        // 0.95 keeps the node from settling.
        r->certainty = rival;
        ls_data_set* list[1] = {r};
        best->data_collisions = list, best->data_collision_count = 1;
        const int32_t roots[1] = {1};  // only n's subtree
        ASSERT_EQ(ls_bp_settle_inner(&params_, nullptr, &t.m, roots, 1, 0.5f, 0), 0u);
        EXPECT_EQ(n->flags, rival > 0.9f ? 0 : 1);
        // The rival's node has index 2, outside the listed subtree, so its set keeps its flags
        // even in the round it loses.
        EXPECT_EQ(r->flags, 0) << "outside the listed subtree";
    }
}

TEST_F(Bp, ChainStepSettlesAnItemWithOneEmptyChildAndPassesItDown) {
    bp_tree t;
    ls_node_info* root = t.add(nullptr);
    ls_node_info* n = t.add(root);
    ls_item_set* it = t.item(n, 1.0f, 0.8f);
    // The child gets no data set, so there is nothing for it to choose and its empty belief is
    // full.
    ls_node_info* leaf = t.add(n);
    // Mode 1 compares with the empty belief (1.0 here): nothing settles on certainty.
    n->empty_belief = leaf->empty_belief = 1.0f;
    const int32_t roots[1] = {1};
    // The last argument selects the mode. With mode 1 the certainty, 0 at the start, cannot exceed
    // the empty belief of 1, so only the chain step can settle the node.
    ASSERT_EQ(ls_bp_settle_inner(&params_, nullptr, &t.m, roots, 1, 0.0f, 1), 0u);
    EXPECT_EQ(n->flags, 1);
    // The step raises the certainty from 0 to 1; the score of 0.8 is not what ends up there.
    EXPECT_FLOAT_EQ(it->certainty, 1.0f);
    EXPECT_FLOAT_EQ(n->chosen_score2, 1.0f);
    EXPECT_EQ(leaf->flags, 1) << "settlement passed to the subtree";
}

TEST_F(Bp, NeighbourStepTakesAnAlignedSet) {
    bp_tree t;
    ls_node_info* root = t.add(nullptr);
    ls_node_info* settled = t.add(root);
    // The settled set is the reference for the alignment: its left edge at 100 is compared with
    // 120 and 140 of the two candidates.
    ls_item_set* first = t.item(settled, 1.0f, 1.0f, box(100, 100, 199, 119));
    first->certainty = 0.7f;
    settled->flags = 1;
    ls_node_info* n = t.add(root);
    ls_item_set* near = t.item(n, 1.0f, 1.0f, box(120, 400, 219, 419));  // 20 right, 300 below
    ls_item_set* far = t.item(n, 1.0f, 1.0f, box(140, 700, 239, 719));   // 40 right
    n->empty_belief = 1.0f;
    t.nodes.neighbours(n, {});
    // Makes the settled node the only entry in this neighbour list of the node's definition, so
    // the reference can come from nowhere else.
    t.nodes.def_list(&t.def(n)->foreside_cllique_no, &t.def(n)->foreside_cllique, {settled});
    const int32_t roots[1] = {0};
    ASSERT_EQ(ls_bp_settle_inner(&params_, nullptr, &t.m, roots, 1, 0.0f, 2), 0u);
    // 1.2 is 0.5 more than the 0.7 of the settled set and clears the empty belief of 1, which lets
    // the node settle. The set 40 to the right gets nothing.
    EXPECT_FLOAT_EQ(near->certainty, 1.2f);
    EXPECT_EQ(far->certainty, 0.0f);
    EXPECT_EQ(n->flags & 1, 1);
}

TEST_F(Bp, MatchEdges) {
    struct edge_case {
        int b_left;
        // The item ends at x 100, so a left edge of 300 is a gap of 200, the widest that still
        // matches. At 301 the flag is 0.
        int32_t flag;
    } cases[] = {{300, 1}, {301, 0}, {150, 1}};
    for (const edge_case& c : cases) {
        bp_tree t;
        ls_node_info* n = t.add(nullptr);
        ls_item_set* a = t.item(n, 1.0f, 1.0f, box(0, 0, 100, 20));
        ls_data_set* b = t.datum(n, 1.0f, 1.0f, box(c.b_left, 0, c.b_left + 50, 20));
        // This set encloses the one being matched: with a left edge of 300 it spans 295 to 360
        // around 300 to 350. It is entered as a collision of the item.
        ls_data_set* cover = t.datum(n, 1.0f, 1.0f, box(c.b_left - 5, 0, c.b_left + 60, 20));
        ls_data_set* list[1] = {cover};
        a->data_collisions = list, a->data_collision_count = 1;
        // Starting at -1 shows that the call writes the flag in both outcomes, also when the
        // answer is 0.
        int32_t flag = -1;
        ASSERT_EQ(ls_bp_match_edges(a, b, &flag), 0u);
        EXPECT_EQ(flag, c.flag) << c.b_left;
    }
}

// Two matrices of one form (root, one item node with a data child) for the flag copies.
struct two_matrices {
    // The trees own the nodes and sets, and the matrices beside them are shallow copies that share
    // them. In both trees node 0 is the root, 1 the item and 2 its child.
    bp_tree t[2];
    ls_cell_matrix ms[2];
    ls_item_set* best[2];
    two_matrices(int top0, int top1) {
        const int tops[2] = {top0, top1};
        for (int k = 0; k < 2; ++k) {
            ls_node_info* root = t[k].add(nullptr);
            ls_node_info* item = t[k].add(root);
            // The two trees differ only in the height at which the item stands, 20 rows tall from
            // the given top. That decides which result counts as the upper one.
            best[k] = t[k].item(item, 1.0f, 1.0f, box(0, tops[k], 99, tops[k] + 19));
            best[k]->certainty = 0.9f;
            t[k].add(item);
        }
        // The copies are taken once both trees are complete, because a node added later would not
        // show up in them.
        ms[0] = t[0].m, ms[1] = t[1].m;
    }
    ls_node_info* node(int k, int n) { return ms[k].node_infos[n]; }
};

TEST_F(Bp, FlagCopyHandsASettledNodeToTheOtherMatrices) {
    two_matrices f(0, 0);
    f.node(1, 1)->flags = 1;
    f.node(1, 1)->chosen_score = 0.9f, f.node(1, 1)->chosen_score2 = 0.7f;
    ASSERT_EQ(ls_bp_reconcile_matrices(f.ms, 2, 1), 0u);
    // Flag 1 stays with the matrix that holds the result, and flag 2 tells the others that the
    // node is settled elsewhere. They also receive its score.
    EXPECT_EQ(f.node(0, 1)->flags, 2);
    EXPECT_FLOAT_EQ(f.node(0, 1)->chosen_score2, 0.7f);
    EXPECT_EQ(f.node(1, 1)->flags, 1);
}

TEST_F(Bp, FlagCopyKeepsTheWeightedStrongerResult) {
    struct copy_case {
        int top_m, top_x;  // the upper result counts 3000 times
        float score_m, score_x;
        uint16_t flags_m, flags_x;
        bool m_best = true;  // m's item set lies above its empty belief
    } cases[] = {
        {0, 100, 0.1f, 0.5f, 1, 2},    // m above: 0.1 x 3000 beats 0.5
        {100, 0, 0.1f, 0.5f, 2, 1},    // x above
        {100, 100, 0.5f, 0.5f, 1, 2},  // one row: m's top lies above x's bottom, so m weighs
        {100, 0, 0.5f, 0.1f, 1, 2, false},  // m without a best set: both weigh 1
    };
    for (const copy_case& c : cases) {
        // Matrix 0 is x and matrix 1 is m, so the tops go in as x first, the reverse of their
        // order in the table of cases.
        two_matrices f(c.top_x, c.top_m);
        // A certainty of 0 is not above the empty belief, which is 0 too, so m then has no best
        // set. Without one the upper place gives no weight, and 0.5 beats 0.1 directly.
        if (!c.m_best) f.best[1]->certainty = 0.0f;
        ls_node_info* x = f.node(0, 1);
        ls_node_info* m = f.node(1, 1);
        x->flags = 1, m->flags = 3;
        x->chosen_score2 = c.score_x, m->chosen_score2 = c.score_m;
        // Both have chosen items.
        ls_item_set** chosen_x = static_cast<ls_item_set**>(ocr_mem_calloc(1, sizeof(ls_item_set*), OCR_MEM_HERE));
        ls_item_set** chosen_m = static_cast<ls_item_set**>(ocr_mem_calloc(1, sizeof(ls_item_set*), OCR_MEM_HERE));
        chosen_x[0] = f.best[0], chosen_m[0] = f.best[1];
        x->items = chosen_x, x->item_count = 1;
        m->items = chosen_m, m->item_count = 1;
        ASSERT_EQ(ls_bp_reconcile_matrices(f.ms, 2, 1), 0u);
        EXPECT_EQ(m->flags, c.flags_m) << c.top_m << " " << c.top_x;
        EXPECT_EQ(x->flags, c.flags_x);
        // Whichever side wins, both nodes end with its score, so the two matrices agree
        // afterwards.
        const float kept = c.flags_m == 1 ? c.score_m : c.score_x;
        EXPECT_FLOAT_EQ(m->chosen_score2, kept);
        EXPECT_FLOAT_EQ(x->chosen_score2, kept);
        ocr_mem_free(x->items, OCR_MEM_HERE);
        ocr_mem_free(m->items, OCR_MEM_HERE);
    }
    // Settled elsewhere with no matrix where it is settled: 0x10000.
    two_matrices f(0, 0);
    // The flags say the node is settled in another matrix too, but the node there has flags 0, and
    // that contradiction is reported.
    f.node(1, 1)->flags = 3;
    EXPECT_EQ(ls_bp_reconcile_matrices(f.ms, 2, 1), 0x10000u);
}

// The page's nodes are given their chosen sets after the page's flag copy, their best usable
// sets. Where a page node that wins the copy has none, or is not settled on the page, the
// table's result stands and becomes the page node's; a page node with such a set wins.
TEST_F(Bp, PageFlagCopyClearsNoTableResultForAPageNodeWithoutOne) {
    struct page_case {
        const char* name;
        float page_certainty;  // of the page item's only set, above its empty belief 0 when > 0
        uint16_t page_child_flags;
        uint16_t item_flags, child_flags, page_item_flags, page_child_flags_after;
    } cases[] = {
        {"page item and child without a set", 0.0f, 3, 1, 1, 2, 2},
        {"page item with its best set, child not settled on the page", 0.9f, 2, 2, 1, 1, 2},
    };
    for (const page_case& c : cases) {
        SCOPED_TRACE(c.name);
        two_matrices f(0, 0);  // 0 the table, 1 the page
        // Makes node 2 a data node in both trees, so its result is kept in its data list and not
        // in its item list.
        for (int k = 0; k < 2; ++k) f.t[k].def(f.node(k, 2))->node_type = 1;
        ls_node_info* x = f.node(0, 1);
        ls_node_info* x_child = f.node(0, 2);
        ls_node_info* w = f.node(1, 1);
        ls_node_info* w_child = f.node(1, 2);
        x->flags = x_child->flags = 1;
        // The item has both bits on the page. The child has them in the first case only; in the
        // second it has just the bit for being settled elsewhere.
        w->flags = 3, w_child->flags = c.page_child_flags;
        x->chosen_score2 = w->chosen_score2 = 0.5f;  // the page took the table's scores: it wins
        // With 0 the page item has no best set and the table keeps its result: flags 1 for the
        // table and 2 for the page. With 0.9 the page item wins and the two are reversed, while
        // the child stays with the table.
        f.best[1]->certainty = c.page_certainty;
        x->item_count = 1, x->items = static_cast<ls_item_set**>(ocr_mem_calloc(1, sizeof(ls_item_set*), OCR_MEM_HERE));
        x->items[0] = f.best[0];
        // Only the list is allocated; the set itself is a local, so the code may free the list but
        // not what it points to.
        ls_data_set value{};
        x_child->data_count = 1;
        x_child->data = static_cast<ls_data_set**>(ocr_mem_calloc(1, sizeof(ls_data_set*), OCR_MEM_HERE));
        x_child->data[0] = &value;
        // The page is passed apart from the tables, whose count is therefore 1 although the array
        // holds two matrices.
        ASSERT_EQ(ls_copy_flag(f.ms, 1, &f.ms[1]), 0u);
        EXPECT_EQ(x->flags, c.item_flags);
        EXPECT_EQ(x_child->flags, c.child_flags);
        EXPECT_EQ(w->flags, c.page_item_flags);
        EXPECT_EQ(w_child->flags, c.page_child_flags_after);
        ASSERT_EQ(x->item_count, 1);
        // The table node keeps its chosen item even where the page wins and its flag becomes 2.
        EXPECT_EQ(x->items[0], f.best[0]);
        ASSERT_EQ(x_child->data_count, 1);
        EXPECT_FLOAT_EQ(w->chosen_score2, 0.5f);
        ocr_mem_free(x->items, OCR_MEM_HERE);
        ocr_mem_free(x_child->data, OCR_MEM_HERE);
    }
}

TEST_F(Bp, OverlappingSettledNodesKeepTheStrongerOne) {
    bp_tree t;
    ls_node_info* root = t.add(nullptr);
    ls_node_info* a = t.add(root);
    ls_node_info* b = t.add(root);
    t.add(b);
    t.item(a, 1.0f, 1.0f, box(0, 0, 99, 19))->certainty = 0.9f;
    // Spans 50 to 149 and so shares x 50 to 99 with the first node's set. The certainties are
    // equal, which leaves the settled scores of 0.3 and 0.6 to decide.
    t.item(b, 1.0f, 1.0f, box(50, 0, 149, 19))->certainty = 0.9f;
    a->flags = b->flags = 1;
    a->chosen_score2 = 0.3f, b->chosen_score2 = 0.6f;
    ls_cell_matrix m = t.m;
    ASSERT_EQ(ls_bp_reconcile_matrices(&m, 1, 0), 0u);
    // The loser goes back to unsettled, not to 2, because its place was taken by a different node
    // and not by the same node elsewhere.
    EXPECT_EQ(a->flags, 0);
    EXPECT_EQ(b->flags, 1);
}

TEST_F(Bp, SnapshotRestoresTheNodeWordsOfTheListedSubtree) {
    bp_tree t;
    ls_node_info* root = t.add(nullptr);
    ls_node_info* n = t.add(root);
    ls_item_set* s = t.item(n, 1.0f, 0.6f);
    ls_node_info* leaf = t.add(n);
    ls_data_set* d = t.datum(leaf, 1.0f, 0.3f);
    n->origin = 4, n->chosen_score = 0.25f;
    // One entry for each node of the matrix, not only for the listed ones, since the save covers
    // the whole matrix and the list is given at the restore.
    std::vector<ls_flag_snapshot> snap(t.m.node_count);
    ASSERT_EQ(ls_push_flag_save(&t.m, snap.data()), 0u);
    // Changes the words a settling pass would change, on the node and on both kinds of set, so
    // that each has something to be restored.
    n->flags = 1, n->origin = 2, n->chosen_score = 0.9f;
    s->flags = 2, s->score = 6.0f, s->certainty = 0.8f;
    d->flags = 1, d->score = 3.0f, d->bp_up = 0.4f;
    // The root is saved like the others but left out of the list below, so this change must
    // survive the restore.
    root->flags = 1;
    const int32_t listed[1] = {1};
    ASSERT_EQ(ls_push_flag_restore(&t.m, listed, 1, snap.data()), 0u);
    EXPECT_EQ(n->flags, 0);
    EXPECT_EQ(n->origin, 4);
    EXPECT_FLOAT_EQ(n->chosen_score, 0.25f);
    // The restore sets this mark itself; the test never did. The other values checked here are
    // those from before the save.
    EXPECT_EQ(n->bp_flag, 1);
    EXPECT_EQ(s->flags, 0);
    EXPECT_FLOAT_EQ(s->score, 0.6f);
    EXPECT_EQ(s->certainty, 0.0f);
    EXPECT_EQ(d->flags, 0);
    EXPECT_FLOAT_EQ(d->score, 0.3f);
    EXPECT_EQ(d->bp_up, 0.0f);
    EXPECT_EQ(root->flags, 1) << "not listed";
    // The entries own memory from the save, and restoring does not release it, so each successful
    // save needs this call.
    ls_push_flag_free(snap.data(), int32_t(snap.size()));
    // A refused allocation keeps nothing.
    const long refused = colortest::memory_sweep([] {}, [&] {
        const ocr_status st = ls_push_flag_save(&t.m, snap.data());
        if (st == 0) ls_push_flag_free(snap.data(), int32_t(snap.size()));
        else EXPECT_EQ(st, 0x10001u);
    }, [] {});
    // Makes sure that at least one allocation really was refused, as the sweep would otherwise
    // prove nothing.
    EXPECT_GT(refused, 0);
}

}  // namespace
