// Node information of the version-1 pipeline: records per matrix, link costs, chosen sets,
// subtrees and best sets, and what the cell-area and refinement steps read of them; the
// weights new sets take.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "cells/cell_matrix.h"
#include "cells/set_records_v1.h"
#include "color_alloc.h"
#include "logical_services.h"
#include "make_params.h"
#include "memcorewrapper.h"
#include "node_info.h"
#include "table_tree.h"
#include "extraction_helpers.h"
#include "word_extract.h"

namespace {

// p.block5 points at b5 inside the same object, so a copied params would still point at the b5 of
// the source. The tests build it in place and pass &p.p. f25 sets how many link-cost levels
// linking makes.
struct params {
    ls_v1_block5 b5{};
    ls_params_v1 p{};
    explicit params(int levels) {
        b5.f25 = levels;
        p.block5 = &b5;
    }
};

// Copies the matrix of one level into nested vectors so that a test can compare shape and values
// with a single ==. The size comes from the row and column counts in the record, so a wrong count
// shows up as a mismatch too.
std::vector<std::vector<float>> rows_of(const ls_node_info* n, int level) {
    std::vector<std::vector<float>> out;
    for (int r = 0; r < n->link_cost_rows[level]; ++r)
        out.emplace_back(n->link_cost[level][r], n->link_cost[level][r] + n->link_cost_columns[level]);
    return out;
}

// The second record passed owns the new matrix, and the last argument picks its level. Level 0
// also enters that record as a child of the first, which is why the call at level 1 with the roles
// swapped leaves node without children.
TEST(NodeInfo, LinkCostMatrices) {
    colortest::reset();
    const long live = colortest::live_blocks();
    params p(2);
    ls_node_def defs[2] = {};
    ls_cell_matrix m{};
    ASSERT_EQ(ls_make_nodeinfo_array(&p.p, nullptr, &m, defs, 2), 0u);
    ls_node_info* up = m.node_infos[0];
    ls_node_info* node = m.node_infos[1];
    EXPECT_EQ(node->bp_flag, 1);
    EXPECT_EQ(node->def, &defs[1]);
    ASSERT_EQ(ls_make_link_cost(up, node, 1, 2, 0), 0u);
    // The comparison below is exact, so this must be the float nearest to two thirds and not a
    // rounded decimal.
    const float k = 2.0f / 3.0f;
    // Counts 1 and 2 give a matrix of 2 rows and 3 columns, one more each way than the counts. The
    // extra column holds 2.5, the extra row 7.5, and the corner where they meet holds k.
    EXPECT_EQ(rows_of(node, 0), (std::vector<std::vector<float>>{{1e6f, 1e6f, 2.5f}, {7.5f, 7.5f, k}}));
    ASSERT_EQ(up->child_count, 1);
    EXPECT_EQ(up->children[0], node);
    // With both counts 0 just the corner is left, a matrix of one row and one column.
    ASSERT_EQ(ls_make_link_cost(node, up, 0, 0, 1), 0u);
    EXPECT_EQ(rows_of(up, 1), (std::vector<std::vector<float>>{{k}}));
    EXPECT_EQ(node->child_count, 0) << "only level 0 links a child";
    ls_free_nodeinfo_array(&p.p, nullptr, &m);
    // The first call leaves node_infos null, and a repeated release must accept that state.
    ls_free_nodeinfo_array(&p.p, nullptr, &m);
    EXPECT_EQ(m.node_infos, nullptr);
    EXPECT_EQ(colortest::live_blocks(), live);
}

// The links form a chain of records 0, 1 and 2, so record 2 has both a parent and a grandparent.
// With one level allowed it gets the matrix towards its parent; with two it also gets the one at
// level 1.
TEST(NodeInfo, LinkingMakesTheLevelsItsParameterAllows) {
    colortest::reset();
    const long live = colortest::live_blocks();
    ls_node_def defs[3] = {};
    const uint16_t parents[] = {0, 1}, children[] = {1, 2};
    for (int levels : {1, 2}) {
        params p(levels);
        ls_cell_matrix m{};
        ASSERT_EQ(ls_make_nodeinfo_array(&p.p, nullptr, &m, defs, 3), 0u);
        ASSERT_EQ(ls_link_nodeinfo(&p.p, nullptr, &m, 3, 2, parents, children), 0u);
        ls_node_info* leaf = m.node_infos[2];
        EXPECT_EQ(leaf->parent, m.node_infos[1]);
        ASSERT_NE(leaf->link_cost[0], nullptr);
        EXPECT_EQ(rows_of(leaf, 0), (std::vector<std::vector<float>>{{2.0f / 3.0f}})) << "no sets: the corner";
        if (levels == 1)
            EXPECT_EQ(m.node_infos[1]->link_cost_rows[0], 1);
        else
            EXPECT_NE(leaf->link_cost[1], nullptr) << "the grandparent level";
        // Index 7 lies outside the three records 0 to 2, so linking is refused. The release that
        // follows must still free what the earlier successful linking attached, or the live count
        // at the end differs.
        const uint16_t bad[] = {0, 7};
        EXPECT_EQ(ls_link_nodeinfo(&p.p, nullptr, &m, 3, 2, parents, bad), 0x10000u);
        ls_free_nodeinfo_array(&p.p, nullptr, &m);
    }
    EXPECT_EQ(colortest::live_blocks(), live);
}

TEST(NodeInfo, ChosenSetsSubtreesAndBestSets) {
    colortest::reset();
    const long live = colortest::live_blocks();
    ls_item_set sets[3] = {};
    // The two sets with 0.7 tie for best, and the one with 0.5 equals the first empty_belief
    // tried, so both the tie rule and the strict comparison come into play.
    sets[0].certainty = 0.5f, sets[1].certainty = 0.7f, sets[2].certainty = 0.7f;
    ls_item_set* list[] = {&sets[0], &sets[1], &sets[2]};
    ls_node_info n{};
    n.item_sets = list;
    n.item_set_count = 3;
    n.empty_belief = 0.5f;
    ls_item_set* best = nullptr;
    EXPECT_EQ(ls_nodeinfo_best_item_set(&n, &best), 0u);
    EXPECT_EQ(best, &sets[1]) << "the first of equal values";
    n.empty_belief = 0.7f;
    ls_nodeinfo_best_item_set(&n, &best);
    EXPECT_EQ(best, nullptr) << "a certainty equal to empty_belief does not count";
    // empty_belief 0 would let all three certainties through, so the null result comes from flag 8
    // alone.
    n.empty_belief = 0, n.flags = 8;
    ls_nodeinfo_best_item_set(&n, &best);
    EXPECT_EQ(best, nullptr);
    ls_data_set some{};
    // Starts out non-null so that the null checked below must have been written by the call. The
    // record has no data sets, and flag 8 is still set.
    ls_data_set* data = &some;
    ls_nodeinfo_best_data_set(&n, &data);
    EXPECT_EQ(data, nullptr);

    // The argument is an index into item_sets, and choices are kept in the order they were added:
    // set 2 goes to items[0] and set 0 to items[1].
    EXPECT_EQ(ls_nodeinfo_add_item(&n, 2), 0u);
    EXPECT_EQ(ls_nodeinfo_add_item(&n, 0), 0u);
    ASSERT_EQ(n.item_count, 2);
    EXPECT_EQ(n.items[1], &sets[0]);
    // Three sets have the indices 0 to 2, so 3 is the first one refused.
    EXPECT_EQ(ls_nodeinfo_add_item(&n, 3), 0x10000u);
    // The record is a local that no array release covers, so the list grown by
    // ls_nodeinfo_add_item has to be freed by hand for the live count to balance.
    ocr_mem_free(n.items, OCR_MEM_HERE);

    // A chain of 1001 records fills the 1000 places.
    std::vector<ls_node_info> chain(1001);
    // Each element serves as the one-entry children array of a record. Both vectors get their full
    // size up front because a reallocation would leave the stored addresses dangling.
    std::vector<ls_node_info*> next(1001);
    for (size_t i = 0; i + 1 < chain.size(); ++i) {
        next[i] = &chain[i + 1];
        chain[i].children = &next[i];
        chain[i].child_count = 1;
    }
    std::vector<ls_node_info*> out(1000);
    int32_t counter = 0;
    // The start record counts as part of its own subtree: 998, 999 and 1000 make 3.
    EXPECT_EQ(ls_collect_subtree(out.data(), &chain[998], &counter), 0u);
    EXPECT_EQ(counter, 3);
    counter = 0;
    // From record 0 the chain needs 1001 places. The call fills 1000, stops with an error before
    // writing past out, and leaves the counter at the number stored. Parents come before their
    // children, so the last place holds record 999.
    EXPECT_EQ(ls_collect_subtree(out.data(), &chain[0], &counter), 0x10000u);
    EXPECT_EQ(counter, 1000);
    EXPECT_EQ(out[999], &chain[999]);
    EXPECT_EQ(colortest::live_blocks(), live);
}

// After a search the settled nodes below the listed ones take their best usable set on their
// side; open nodes, nodes elsewhere, nodes barred from a best set and nodes that chose
// before keep what they have.
struct collect_fixture {
    table_tree t;
    ls_node_info *root, *listed, *label, *value, *weak, *open, *barred, *before, *twice, *elsewhere;
    ls_item_set *label_best, *before_own;
    ls_data_set* value_best;
    collect_fixture() {
        // The tests address nodes by the order of these add calls: root is 0, listed is 1 and
        // elsewhere is 9. A node added in between shifts the indices the tests pass.
        root = t.add(nullptr);
        listed = t.add(root);
        label = t.add(listed);
        t.item(label, 0.3f);
        label_best = t.item(label, 0.6f);
        t.item(label, 0.9f, 1);  // ruled out by a collision
        value = t.add(label);
        t.datum(value, 0.5f);
        value_best = t.datum(value, 0.7f);
        weak = t.add(listed);
        t.item(weak, 0.1f);  // not above the empty belief
        open = t.add(listed);
        t.item(open, 0.8f);
        barred = t.add(listed);
        t.item(barred, 0.8f);
        before = t.add(listed);
        // Weaker than the 0.8 added next, so a collection that wrongly chose again would be
        // noticed.
        before_own = t.item(before, 0.2f);
        t.item(before, 0.8f);
        twice = t.add(listed);  // settled here and in another matrix
        t.item(twice, 0.8f);
        elsewhere = t.add(root);
        t.item(elsewhere, 0.8f);
        // Bit 1 marks a node as settled. open is left out on purpose and keeps flags 0, so its set
        // of 0.8 must not be taken.
        for (ls_node_info* n : {listed, label, value, weak, before, elsewhere}) n->flags = 1;
        // 9 is 1 + 8, settled but barred by the same bit that suppresses a best set in
        // ls_nodeinfo_best_item_set. 3 is 1 + 2, which still counts as settled.
        barred->flags = 9, twice->flags = 3;
        EXPECT_EQ(ls_nodeinfo_add_item(before, 0), 0u);
    }
};

TEST(NodeInfo, CollectionGivesTheSettledNodesBelowTheListedTheirBestUsableSet) {
    colortest::reset();
    const long live = colortest::live_blocks();
    {
        collect_fixture f;
        const int32_t nodes[] = {1};
        for (int pass = 0; pass < 2; ++pass) {  // a second collection adds nothing
            ASSERT_EQ(ls_nodeinfo_collect_chars(&f.t.m, nodes, 1), 0u);
            ASSERT_EQ(f.label->item_count, 1);
            EXPECT_EQ(f.label->items[0], f.label_best);
            EXPECT_EQ(f.label->data_count, 0);
            ASSERT_EQ(f.value->data_count, 1);
            EXPECT_EQ(f.value->data[0], f.value_best);
            EXPECT_EQ(f.value->item_count, 0);
            EXPECT_EQ(f.twice->item_count, 1);
            ASSERT_EQ(f.before->item_count, 1);
            EXPECT_EQ(f.before->items[0], f.before_own);
            // Each of these stays empty for its own reason: listed has no sets, weak has none
            // above the empty belief, open is not settled, barred carries flag 8, and elsewhere is
            // not below the listed node.
            for (ls_node_info* n : {f.listed, f.weak, f.open, f.barred, f.elsewhere})
                EXPECT_EQ(n->item_count + n->data_count, 0) << n->def->node_no;
        }
        EXPECT_EQ(f.label->flags, 1);
        EXPECT_EQ(f.label->origin, 0);
        // A missing matrix is refused, and so is a missing node list with a count of 1. With a
        // count of 0 the list is not needed and null passes.
        EXPECT_EQ(ls_nodeinfo_collect_chars(nullptr, nodes, 1), 0x10000u);
        EXPECT_EQ(ls_nodeinfo_collect_chars(&f.t.m, nullptr, 1), 0x10000u);
        EXPECT_EQ(ls_nodeinfo_collect_chars(&f.t.m, nullptr, 0), 0u);
    }
    long leak = -1;
    // Held by pointer so that the sweep can build a fresh tree before the call and destroy it
    // afterwards; choices left from an earlier run would otherwise make the collection skip nodes.
    std::unique_ptr<collect_fixture> f;
    const int32_t nodes[] = {1, 9};
    const long refused = colortest::memory_sweep(
        [&] { f.reset(new collect_fixture); },
        [&] {
            // Taken right before the call, so the expected status depends only on refusals that
            // happen inside the collection and not on earlier ones.
            const long refused_before = colortest::refused_calls();
            const ocr_status st = ls_nodeinfo_collect_chars(&f->t.m, nodes, 2);
            EXPECT_EQ(st, colortest::refused_calls() > refused_before ? 0x10001u : 0u);
        },
        [&] { f.reset(); }, &leak);
    // Guards against an empty sweep: the status check proves nothing about failures unless
    // allocations were really refused.
    EXPECT_GT(refused, 1);
    EXPECT_EQ(leak, -1);
    EXPECT_EQ(colortest::live_blocks(), live);
}

TEST(NodeInfo, EveryRefusedAllocationGivesMemoryExhausted) {
    params p(2);
    ls_node_def defs[3] = {};
    const uint16_t parents[] = {0, 1}, children[] = {1, 2};
    // Lives outside the lambdas, so one matrix goes through all runs. The release must cope with a
    // half-built array and leave the matrix fit to be filled again.
    ls_cell_matrix m{};
    const long refused = colortest::memory_sweep(
        [] {},
        [&] {
            ocr_status s = ls_make_nodeinfo_array(&p.p, nullptr, &m, defs, 3);
            if (!s) s = ls_link_nodeinfo(&p.p, nullptr, &m, 3, 2, parents, children);
            if (s) {
                EXPECT_EQ(s, 0x10001u);
            }
        },
        [&] { ls_free_nodeinfo_array(&p.p, nullptr, &m); });
    EXPECT_GT(refused, 10);
}

TEST(SetRecords, WeightAndRatioOfANewSet) {
    ls_string_def d{};
    // Weights are given in thousandths: 250 becomes 0.25. A weight of 0 and a missing definition
    // both mean the full weight 1.
    d.weight = 250;
    EXPECT_FLOAT_EQ(ls_set_weight_of(&d), 0.25f);
    d.weight = 0;
    EXPECT_FLOAT_EQ(ls_set_weight_of(&d), 1.0f);
    EXPECT_FLOAT_EQ(ls_set_weight_of(nullptr), 1.0f);
    // A ratio of 0 stands for unset and reads as 100; other values, such as 40, are passed
    // through.
    d.ratio = 0;
    EXPECT_EQ(ls_set_ratio_of(&d), 100);
    d.ratio = 40;
    EXPECT_EQ(ls_set_ratio_of(&d), 40);
    ext_word_extract e{};
    // The expected count is num times rate plus 0.01, cut to a whole number. 3 * 0.333334 gives
    // just over 1, 3 * 0.33 reaches 1 only through the added 0.01, and 3 * 0.3 + 0.01 = 0.91 falls
    // to 0.
    e.num = 3, e.rate = 0.333334f;
    EXPECT_EQ(ext_expected_chars(&e), 1);
    e.rate = 0.33f;
    EXPECT_EQ(ext_expected_chars(&e), 1) << "0.99 + 0.01";
    e.rate = 0.3f;
    EXPECT_EQ(ext_expected_chars(&e), 0);
}

// The version-2 pass and the version-1 driver call word extraction's conversion and searches
// themselves: missing arguments are refused by the real bodies.
TEST(WordExtraction, TheRealConversionsAndSearchesRefuseMissingArguments) {
    // The outputs start as null and zero and must still be so after the refusal, so a caller that
    // releases them on error has nothing to trip over.
    ext_ex_keyword_set* sets = nullptr;
    int32_t nodes = 0, classes = 0;
    EXPECT_EQ(ext_set_zuvoocr_keyword_from_meta(nullptr, &sets, &nodes, &classes, 0), 0x10000u);
    EXPECT_EQ(sets, nullptr);
    EXPECT_EQ(nodes + classes, 0);
    ext_keyword_set* v1 = nullptr;
    EXPECT_EQ(ext_set_zuvoocr_keyword_v1(nullptr, &v1, &nodes, &classes), 0x10000u);
    EXPECT_EQ(v1, nullptr);
    // The searches refuse with 0x20002, unlike the conversions above, which answer 0x10000.
    EXPECT_EQ(extract_items_all(nullptr, nullptr, nullptr, nullptr, 0, 0), 0x20002u);
    EXPECT_EQ(extract_data_for_item(nullptr, nullptr, nullptr, nullptr, 1, nullptr, 0, nullptr, 0, 0), 0x20002u);
}

}  // namespace

#include "form_v1.h"

namespace {

TEST(NodeDefinitions, ReadFromAVersion1Form) {
    colortest::reset();
    const long live = colortest::live_blocks();
    formtest::form_v1 f;
    const int root = f.node(-1, 0, "root", 9);
    const int item = f.node(root, 0, "item");
    const int data = f.node(item, 1, std::string(300, 'n'));
    // A string without alternatives still counts towards string_count but adds nothing to the
    // lists of its node.
    f.string(root, 0, 0);
    f.string(item, 2, 5, 1, 250).max_char_no = 12;
    f.string(item, 1, 0);
    f.string(data, 4, 3);
    f.foreside(data, {f.entry(item), f.entry(root)});
    ls_node_defs o{};
    ASSERT_EQ(ls_read_nodeinfo(f.get(), &o), 0u);
    ASSERT_EQ(o.node_count, 3);
    ASSERT_EQ(o.link_count, 2);
    // Entry i of parents and children together form one link, here 0 to 1 and 1 to 2. Every node
    // but the root has one, so three nodes give two links.
    EXPECT_EQ(std::vector<uint16_t>(o.parents, o.parents + 2), (std::vector<uint16_t>{0, 1}));
    EXPECT_EQ(std::vector<uint16_t>(o.children, o.children + 2), (std::vector<uint16_t>{1, 2}));
    EXPECT_EQ(std::vector<uint16_t>(o.conv_no, o.conv_no + 3), (std::vector<uint16_t>{0, 1, 2}));
    EXPECT_EQ(o.defs[0].meta_node_id, 9);
    EXPECT_STREQ(o.defs[1].name, "item");
    EXPECT_EQ(std::string(o.defs[2].name), std::string(255, 'n')) << "cut to 255 bytes";
    EXPECT_EQ(o.defs[2].node_no, 2);
    EXPECT_EQ(o.defs[2].entry, f.entry(data));
    ASSERT_EQ(o.defs[2].foreside_cllique_no, 2);
    // The form refers to neighbours by entry; reading turns these into pointers to the definitions
    // in the same array and keeps their order.
    EXPECT_EQ(o.defs[2].foreside_cllique[0], &o.defs[1]);
    EXPECT_EQ(o.defs[2].foreside_cllique[1], &o.defs[0]);
    EXPECT_EQ(o.defs[2].backside_cllique, nullptr);
    // The strings of all nodes share one list in node order: root has 0, item has 1 and 2, data
    // has 3. string_index counts within the node, so the second string of item has index 1.
    ASSERT_EQ(o.string_count, 4);
    EXPECT_EQ(o.strings[1].node_index, 1);
    EXPECT_EQ(o.strings[2].string_index, 1);
    EXPECT_EQ(o.strings[1].max_char_no, 12);
    EXPECT_EQ(o.strings[1].weight, 250);
    EXPECT_EQ(o.strings[1].string_flags, 1u);
    // An ITEM node lists its strings once per item alternative, a DATA node per data one.
    const ls_node_strings& is = o.node_strings[1];
    // String 0 has two item alternatives and string 1 has one, which gives 0, 0, 1. The five data
    // alternatives of string 0 are ignored because the node is an ITEM node.
    EXPECT_EQ(std::vector<uint16_t>(is.item_strings, is.item_strings + is.item_string_count),
              (std::vector<uint16_t>{0, 0, 1}));
    EXPECT_EQ(is.data_string_count, 0);
    EXPECT_NE(is.data_strings, nullptr) << "an empty list is still allocated";
    const ls_node_strings& ds = o.node_strings[2];
    // The other way round for a DATA node: its three data alternatives are listed and its four
    // item alternatives are not.
    EXPECT_EQ(std::vector<uint16_t>(ds.data_strings, ds.data_strings + ds.data_string_count),
              (std::vector<uint16_t>{0, 0, 0}));
    EXPECT_EQ(o.node_strings[0].item_string_count, 0);
    EXPECT_NE(o.node_strings[0].item_strings, nullptr);
    ls_free_node_defs(f.get(), &o);
    EXPECT_EQ(o.defs, nullptr);
    ls_free_node_defs(f.get(), &o);
    EXPECT_EQ(colortest::live_blocks(), live);
}

TEST(NodeDefinitions, OneNodeAndInconsistentForms) {
    colortest::reset();
    const long live = colortest::live_blocks();
    {
        formtest::form_v1 f;
        f.node(-1, 0, "");
        ls_node_defs o{};
        ASSERT_EQ(ls_read_nodeinfo(f.get(), &o), 0u);
        EXPECT_EQ(o.link_count, 0);
        EXPECT_EQ(o.defs[0].entry->parent, nullptr);
        ls_free_node_defs(f.get(), &o);
    }
    // An entry that belongs to no form, used once as a parent and once as a foreside neighbour.
    // Neither can be turned into a node index, so both reads must fail.
    zuvoocr_keyword_entry stranger{};
    for (int c = 0; c < 2; ++c) {
        formtest::form_v1 f;
        const int root = f.node(-1, 0, "r");
        const int child = f.node(root, 1, "c");
        f.string(child, 0, 2);
        if (c == 0)
            f.entry(child)->parent = &stranger;  // names no entry
        else
            f.foreside(child, {&stranger});
        ls_node_defs o{};
        EXPECT_EQ(ls_read_nodeinfo(f.get(), &o), 0x10000u) << c;
        // The test does not call ls_free_node_defs after the refusal, so the read itself must
        // release what it built and clear the pointers; the live count at the end confirms it.
        EXPECT_EQ(o.defs, nullptr);
        EXPECT_EQ(o.node_strings, nullptr);
        EXPECT_EQ(o.parents, nullptr);
    }
    ls_node_defs o{};
    EXPECT_EQ(ls_read_nodeinfo(nullptr, &o), 0x10000u);
    EXPECT_EQ(colortest::live_blocks(), live);
}

TEST(NodeDefinitions, EveryRefusedAllocationReleasesThePart) {
    formtest::form_v1 f;
    const int root = f.node(-1, 0, "r");
    const int item = f.node(root, 0, "i");
    const int data = f.node(item, 1, "d");
    f.string(item, 2, 0);
    f.string(data, 0, 1);
    f.foreside(data, {f.entry(item)});
    // Shared by all runs of the sweep. A failed read must leave it empty, because the release step
    // runs after failures as well as successes.
    ls_node_defs o{};
    long leak = -1;
    const long refused = colortest::memory_sweep(
        [] {},
        [&] {
            const ocr_status s = ls_read_nodeinfo(f.get(), &o);
            if (s) {
                EXPECT_EQ(s, 0x10001u);
                EXPECT_EQ(o.defs, nullptr);
            }
        },
        [&] { ls_free_node_defs(f.get(), &o); }, &leak);
    EXPECT_GT(refused, 8) << leak;
}

}  // namespace

namespace {

// What the cell-area step and the data-area refinement read of the records of a form: the
// value (meta 11, under the label) has one chosen item set and one chosen data set found
// for its second text alternative, a node in front of it and one behind it.
TEST(NodeInfoViews, RecordsAreReadAsTheVersion1StepsNeedThem) {
    colortest::reset();
    const long live = colortest::live_blocks();
    formtest::form_v1 f;
    const int root = f.node(-1, 0, "form");
    const int label = f.node(root, 0, "label", 10);
    f.string(label, {"No"}, {});
    const int value = f.node(label, 1, "value", 11);
    // This string has no item alternatives and two data alternatives. The second consists of two
    // parts, so its first and last text differ and can be told apart in the refine view.
    f.string(value, {}, {{"x"}, {"*a", "b*"}});
    const int front = f.node(label, 1, "front", 12);
    const int back = f.node(label, 1, "back", 13);
    f.foreside(value, {f.entry(front)});
    zuvoocr_keyword* form = f.get();
    // The entry borrows this local array, so it has to stay alive while the form is being read.
    zuvoocr_keyword_entry* behind[1] = {f.entry(back)};
    f.entry(value)->backside = behind, f.entry(value)->backside_count = 1;
    ls_node_defs defs{};
    ASSERT_EQ(ls_read_nodeinfo(form, &defs), 0u);
    params p(2);
    ls_cell_matrix m{};
    ASSERT_EQ(ls_make_nodeinfo_array(&p.p, nullptr, &m, defs.defs, defs.node_count), 0u);
    // Five records, 0 to 4, in the order the nodes were added: form, label, value, front, back.
    // The index checks at the end rely on this count.
    m.node_count = defs.node_count;
    ASSERT_EQ(ls_link_nodeinfo(&p.p, nullptr, &m, defs.node_count, defs.link_count, defs.parents, defs.children),
              0u);

    ocr_doc_char c{};
    ocr_doc_char* chars[1] = {&c};
    ext_word_extract item_place{}, data_place{};
    item_place.area = ocr_rect{1, 2, 3, 4};
    data_place.area = ocr_rect{5, 6, 7, 8};
    data_place.chars = chars, data_place.num = 1;
    ls_matrix_cell cell{};
    ls_matrix_cell* cells[1] = {&cell};
    ls_item_set is{};
    is.extract = &item_place, is.cells = cells, is.cell_count = 1;
    ls_data_set ds{};
    // strings[1] is the string of value, since the one of label comes first and the root has none.
    // alternative_no counts from 0, so 1 selects the parts "*a" and "b*".
    ds.extract = &data_place, ds.string_def = &defs.strings[1], ds.alternative_no = 1;
    ls_node_info* r = m.node_infos[2];
    // The two arrays come from the project allocator because ls_free_nodeinfo_array is left to
    // release them with the record. The sets they point to are locals of this test.
    r->item_sets = static_cast<ls_item_set**>(ocr_mem_calloc(1, sizeof(void*), OCR_MEM_HERE));
    r->data_sets = static_cast<ls_data_set**>(ocr_mem_calloc(1, sizeof(void*), OCR_MEM_HERE));
    r->item_sets[0] = &is, r->item_set_count = 1;
    r->data_sets[0] = &ds, r->data_set_count = 1;
    ASSERT_EQ(ls_nodeinfo_add_item(r, 0), 0u);
    ASSERT_EQ(ls_nodeinfo_add_data(r, 0), 0u);
    // Both views report this value as their kind.
    r->origin = 4;

    ls_cell_area_view cv{};
    ASSERT_EQ(ls_nodeinfo_cell_view(&m, 2, &cv), 0u);
    // The id 11 is the meta id of the node and not its index 2. The one cell comes from the chosen
    // item set, as the data set has none.
    EXPECT_EQ((std::vector<int32_t>{cv.has_sets, cv.kind, cv.definition_id, cv.single_cell, cv.set_cell_count}),
              (std::vector<int32_t>{1, 4, 11, 0, 1}));
    EXPECT_EQ(cv.set_cells[0], &cell);
    ls_refine_record_view rv{};
    ASSERT_EQ(ls_nodeinfo_refine_view(&m, 2, &rv), 0u);
    // The partner is the index of the parent, label at 1. Two sets are one item set plus one data
    // set, and two linked nodes are one in front plus one behind.
    EXPECT_EQ((std::vector<int32_t>{rv.has_sets, rv.kind, rv.definition_id, rv.partner, rv.set_count, rv.linked_count}),
              (std::vector<int32_t>{1, 4, 11, 1, 2, 2}));
    // The item set first, then the data set with the parts of its text alternative.
    ls_refine_set_view sv{};
    ASSERT_EQ(ls_nodeinfo_refine_set(&m, 2, 0, &sv), 0u);
    EXPECT_EQ((std::vector<int>{sv.area.left, sv.area.bottom}), (std::vector<int>{1, 4}));
    // The item place has no characters and the set has no string definition, so the text fields
    // are null and a reader must check before using them.
    EXPECT_EQ(sv.keyword, nullptr);
    EXPECT_EQ(sv.first_text, nullptr);
    ASSERT_EQ(ls_nodeinfo_refine_set(&m, 2, 1, &sv), 0u);
    EXPECT_EQ((std::vector<int>{sv.area.left, sv.area.bottom}), (std::vector<int>{5, 8}));
    // The view hands out the array of the data place itself, not a copy, so it is valid only as
    // long as that place is.
    EXPECT_EQ(sv.keyword, chars);
    EXPECT_EQ(sv.keyword_count, 1);
    EXPECT_STREQ(sv.first_text, "*a");
    EXPECT_STREQ(sv.last_text, "b*");
    EXPECT_EQ(ls_nodeinfo_refine_set(&m, 2, 2, &sv), 0x10000u);
    // The node in front, then the one behind.
    int32_t linked = -1;
    ASSERT_EQ(ls_nodeinfo_refine_linked(&m, 2, 0, &linked), 0u);
    EXPECT_EQ(linked, 3);
    ASSERT_EQ(ls_nodeinfo_refine_linked(&m, 2, 1, &linked), 0u);
    EXPECT_EQ(linked, 4);
    EXPECT_EQ(ls_nodeinfo_refine_linked(&m, 2, 2, &linked), 0x10000u);
    // The root has no partner and no sets; no record past the last.
    ASSERT_EQ(ls_nodeinfo_refine_view(&m, 0, &rv), 0u);
    // A record without a parent gives -1 as partner, so the value must be checked before it is
    // used as an index.
    EXPECT_EQ((std::vector<int32_t>{rv.has_sets, rv.partner, rv.set_count}), (std::vector<int32_t>{0, -1, 0}));
    EXPECT_EQ(ls_nodeinfo_cell_view(&m, 5, &cv), 0x10000u);
    EXPECT_EQ(ls_nodeinfo_refine_view(&m, -1, &rv), 0x10000u);

    // The records point into defs.defs, so they are released before the definitions.
    ls_free_nodeinfo_array(&p.p, nullptr, &m);
    ls_free_node_defs(form, &defs);
    EXPECT_EQ(colortest::live_blocks(), live);
}

}  // namespace
