// Decided and open sets of the second pipeline become the nodes of the page's logical tree.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "color_alloc.h"
#include "convert_record.h"
#include "doc_trees.h"
#include "logical_builders.h"
#include "logical_tree.h"
#include "ls_convert.h"
#include "make_params.h"
#include "tree_dump.h"

namespace {

using namespace formtest;
using colortest::box;

// A form root > item (id 10, class 4 "kind") > data (id 11, no name, no class); the item
// node has three keywords, the data node two.
class ConvertTree : public ::testing::Test {
protected:
    void SetUp() override {
        colortest::reset();
        // Counted before the form, the lists and the conversion are made, so TearDown has to give
        // all of them back, not just the tree.
        live_ = colortest::live_blocks();
        form_.reset(new form_v2);
        item_ = form_->node(nullptr, 0, 10, "item");
        data_ = form_->node(item_, 1, 11);
        cls_ = form_->add_class(4, "kind", {{"C"}});
        item_->word5 = cls_;
        is_ = form_->string(item_, {"\x82\xa0\x82\xa2\x82\xa4" "A"});
        ds_ = form_->string(data_, {}, {{"x"}, {"y"}});
        // List indexes follow node order: 0 is the root, which gets no keywords, 1 the item node
        // and 2 the data node.
        lists_ = new keyword_lists(form_->get());
        ls_keyword_group* ig = add_item_group((*lists_)[1], &is_->items[0]);
        // The tops run 10, 50, 90, so a record's top tells which keyword it came from.
        for (int i = 0; i < 3; ++i) add_keyword((*lists_)[1], ig, make_keyword(box(10, 10 + 40 * i, 60, 30 + 40 * i), 2));
        // Taking the second data entry makes the expected entry number 1, which cannot be mistaken
        // for a zeroed field.
        ls_keyword_group* dg = add_data_group((*lists_)[2], &ds_->data[1]);
        for (int i = 0; i < 2; ++i) {
            ls_keyword* k = add_keyword((*lists_)[2], dg, make_keyword(box(100, 10 + 40 * i, 160, 30 + 40 * i), 3));
            // The area is wider than the character box: left 90 against 100, tops 5 and 45 against
            // 10 and 50. A record's left edge thus shows which of the two was used.
            k->area = box(90, 5 + 40 * i, 170, 35 + 40 * i);
        }
        conversion_ = make_conversion(*form_, *lists_, &state_);
        ASSERT_NE(conversion_, nullptr);
    }
    void TearDown() override {
        // The tree, the conversion and the lists go before the form they were made from.
        ls_free_logical_tree_contents(&tree_);
        free_conversion(conversion_);
        delete lists_;
        // SetUp linked the class by hand; the link is taken out before the form is destroyed.
        item_->word5 = nullptr;
        form_.reset();
        EXPECT_EQ(colortest::live_blocks(), live_);
    }
    ls_conv_node* node(int i) { return conversion_->nodes[i]; }
    // Level 0 holds one set per keyword, so k is the keyword's place in the order SetUp added
    // them.
    ls_set* set(int node_index, int k) { return node(node_index)->levels[0]->sets[k]; }

    long live_ = 0;
    std::unique_ptr<form_v2> form_;
    ls_meta_node *item_ = nullptr, *data_ = nullptr;
    ls_meta_class* cls_ = nullptr;
    ls_meta_string *is_ = nullptr, *ds_ = nullptr;
    keyword_lists* lists_ = nullptr;
    ls_state state_{};
    ls_conversion* conversion_ = nullptr;
    ls_logical_tree tree_{};
};

TEST_F(ConvertTree, DecidedNodeWithFlaggedOthersHasOneCandidateOpenNodeOnePerUsableSet) {
    node(1)->state.decided = 1;
    node(1)->state.chosen_set = set(1, 1);
    set(1, 0)->keyword->flags = 0x80;
    set(1, 2)->keyword->flags = 0x81;
    set(2, 0)->keyword->flags = 0x4;  // only 0x80 keeps a set out
    ASSERT_EQ(ls_convert_build_tree(conversion_, &tree_), 0u);
    ASSERT_EQ(tree_.node_count, 3u);
    EXPECT_EQ(tree_.root, tree_.nodes[0]);
    const ls_logical_node* item = tree_.nodes[1];
    // Of the three item sets, the first and third are kept out by bit 0x80, which 0x81 also
    // contains. That leaves the chosen one.
    ASSERT_EQ(item->candidate_count, 1);
    ASSERT_EQ(item->candidates[0]->char_count, 1);
    // connected is the first candidate's own array, not a copy, so it must not be freed separately
    // or used after that candidate is gone.
    EXPECT_EQ(item->connected, item->candidates[0]->chars);
    EXPECT_EQ(item->connected_count, 1u);
    EXPECT_EQ(item->connected[0]->top, 50);  // the chosen set's keyword

    const ls_logical_node* data = tree_.nodes[2];
    EXPECT_EQ(data->candidate_count, 2);
    EXPECT_EQ(data->connected, nullptr);
    EXPECT_EQ(data->connected_count, 0u);
    // One record per candidate: 1 for the item node and 2 for the data node.
    EXPECT_EQ(tree_.record_count, 3u);
    EXPECT_EQ(tree_.nodes[0]->candidate_count, 0);  // the root has no sets
}

TEST_F(ConvertTree, NodesTakeTheDefinitionAndRecordsTheKeyword) {
    node(2)->state.decided = 1;
    node(2)->state.chosen_set = set(2, 0);
    set(2, 0)->keyword->origin = 1;
    set(2, 1)->keyword->origin = 2;
    set(2, 0)->keyword->flags = 0x4000;
    ASSERT_EQ(ls_convert_build_tree(conversion_, &tree_), 0u);
    const ls_logical_node* item = tree_.nodes[1];
    const ls_logical_node* data = tree_.nodes[2];
    EXPECT_EQ(item->Meta_Node_ID, 10);
    EXPECT_STREQ(item->Meta_Node_char, "item");
    // Equal text at a different address: the tree has its own copy of the name and does not lean
    // on the definition's string.
    EXPECT_NE(item->Meta_Node_char, item_->Meta_Node_char);
    EXPECT_EQ(item->class_number, 4);
    EXPECT_STREQ(item->class_name, "kind");
    EXPECT_EQ(item->parent, tree_.nodes[0]);
    ASSERT_EQ(item->child_count, 1);
    EXPECT_EQ(item->children[0], data);
    EXPECT_EQ(data->Meta_Node_char, nullptr);
    // A node without a class gets -1 and a null name, so 0 is not the mark for "no class".
    EXPECT_EQ(data->class_number, -1);
    EXPECT_EQ(data->class_name, nullptr);
    EXPECT_EQ(data->Node_TYPE, 1u);
    // Node_ID matches the place in the node list; the definition's id for this node is 11.
    EXPECT_EQ(data->Node_ID, 2);

    // An item record: the keyword's character box, the item text (three double-byte
    // characters and a letter: length 4).
    const ls_char_info* ir = item->candidates[0]->chars[0];
    EXPECT_EQ(ir->Area_flag, 0u);
    EXPECT_EQ(ir->top, 10);
    EXPECT_STREQ(ir->text, "\x82\xa0\x82\xa2\x82\xa4" "A");
    EXPECT_EQ(ir->text_length, 4);
    // char_count is the keyword's own 2 characters and has nothing to do with the text length of
    // 4.
    EXPECT_EQ(ir->char_count, 2u);
    EXPECT_STREQ(ir->KWD, "AA");
    ASSERT_EQ(ir->parent_count, 1u);
    EXPECT_EQ(ir->parents[0], item);
    EXPECT_EQ(ir->meta_st_no, 0);
    EXPECT_EQ(ir->meta_id_no, 0);

    // Data records: the keyword's area, its character box when made from a caller area.
    const ls_char_info* chosen = data->connected[0];
    // Area_flag repeats the keyword's origin here. Origin 1 takes the area, with left 90; origin 2
    // below takes the character box, with left 100.
    EXPECT_EQ(chosen->Area_flag, 1u);
    EXPECT_EQ(chosen->left, 90);
    EXPECT_EQ(chosen->keyword_flags, 0x4000);
    EXPECT_EQ(chosen->text, nullptr);
    EXPECT_EQ(chosen->text_length, 0);
    EXPECT_EQ(chosen->meta_id_no, 1);  // the second data entry of the string
    ASSERT_EQ(data->candidate_count, 2);
    // The chosen set comes first, and the other usable set follows as a further candidate.
    const ls_char_info* caller = data->candidates[1]->chars[0];
    EXPECT_EQ(caller->Area_flag, 2u);
    EXPECT_EQ(caller->left, 100);
}

TEST_F(ConvertTree, KeywordCellsAreCopiedAndAnUnknownNodeTypeIsRefused) {
    // Made-up addresses are enough, because the cells keep the pointer values as integers and the
    // areas themselves are not read.
    const ocr_doc_block* areas[2] = {reinterpret_cast<const ocr_doc_block*>(0x10),
                                     reinterpret_cast<const ocr_doc_block*>(0x20)};
    ls_keyword* k = set(2, 0)->keyword;
    k->areas = areas;
    k->area_count = 2;
    ASSERT_EQ(ls_convert_build_tree(conversion_, &tree_), 0u);
    const ls_char_info* r = tree_.nodes[2]->candidates[0]->chars[0];
    ASSERT_EQ(r->cell_count, 2u);
    EXPECT_EQ(r->cells[1], intptr_t(0x20));
    // areas lives on this test's stack, so the keyword must let go of it before the fixture tears
    // down.
    k->areas = nullptr;
    k->area_count = 0;

    ls_logical_node odd{};
    // The form's nodes use types 0 and 1; 2 is neither.
    odd.Node_TYPE = 2;
    ls_candidate c{};
    EXPECT_EQ(ls_convert_fill_char_info(set(2, 0), 1, &c, &odd, &tree_), 0x10000u);
    EXPECT_EQ(ls_convert_fill_char_info(nullptr, 1, &c, tree_.nodes[2], &tree_), 0x10000u);
    EXPECT_EQ(ls_convert_build_tree(nullptr, &tree_), 0x10000u);
    EXPECT_EQ(ls_convert_refresh_tree(conversion_, nullptr), 0x10000u);
    EXPECT_EQ(ls_convert_prepend_candidate(set(2, 0), nullptr, &tree_), 0x10000u);
}

TEST_F(ConvertTree, PrependKeepsTheEarlierCandidates) {
    ASSERT_EQ(ls_convert_build_tree(conversion_, &tree_), 0u);
    ls_logical_node* data = tree_.nodes[2];
    ls_candidate* before = data->candidates[0];
    // Set 1 already has a candidate from the build. Prepending does not look for duplicates, so
    // the count goes from 2 to 3.
    ASSERT_EQ(ls_convert_prepend_candidate(set(2, 1), data, &tree_), 0u);
    ASSERT_EQ(data->candidate_count, 3);
    EXPECT_EQ(data->candidates[1], before);
    // The node was open and had no connected records; prepending makes the new candidate the
    // connected one even without a decision.
    EXPECT_EQ(data->connected, data->candidates[0]->chars);
    EXPECT_EQ(data->connected[0]->top, 45);
    // The build made 3 + 2 records, and the prepended candidate adds one.
    EXPECT_EQ(tree_.record_count, 6u);
}

TEST_F(ConvertTree, RefreshRebuildsOnlyMarkedNodes) {
    ASSERT_EQ(ls_convert_build_tree(conversion_, &tree_), 0u);
    const std::string before = colortest::dump_tree(tree_);
    // No node is marked yet, so this refresh must change nothing that the dump shows.
    ASSERT_EQ(ls_convert_refresh_tree(conversion_, &tree_), 0u);
    EXPECT_EQ(colortest::dump_tree(tree_), before);

    // 8 and not 1: another nonzero value counts as decided too.
    node(2)->state.decided = 8;
    node(2)->state.chosen_set = set(2, 1);
    tree_.nodes[2]->rerecognize = 1;
    ASSERT_EQ(ls_convert_refresh_tree(conversion_, &tree_), 0u);
    const ls_logical_node* data = tree_.nodes[2];
    // Refresh clears the mark once the node is rebuilt, so a further refresh would leave it alone.
    EXPECT_EQ(data->rerecognize, 0u);
    ASSERT_EQ(data->candidate_count, 2);
    EXPECT_EQ(data->connected[0]->left, 90);
    // The chosen set 1 is now in front: 5 + 40 x 1 = 45. Set 0 is still usable and stays as the
    // second candidate.
    EXPECT_EQ(data->connected[0]->top, 45);
    EXPECT_EQ(tree_.nodes[1]->candidate_count, 3);  // unmarked: untouched
    EXPECT_EQ(tree_.record_count, 5u);  // the data node's two old records went, two new came
    // Dropped records must not leave null gaps among the first record_count entries.
    for (uint32_t i = 0; i < tree_.record_count; ++i) EXPECT_NE(tree_.records[i], nullptr);
}

TEST_F(ConvertTree, RefusedMemoryAnswers10001AndLeaksNothing) {
    // A decided item node and an open data node take the sweep through both ways of making
    // candidates.
    node(1)->state.decided = 1;
    node(1)->state.chosen_set = set(1, 0);
    long leak = -1;
    const long runs = colortest::memory_sweep(
        [] {},
        [&] {
            const ocr_status s = ls_convert_build_tree(conversion_, &tree_);
            EXPECT_TRUE(s == 0 || s == 0x10001u) << s;
            // Refresh and prepend need a complete tree, so they follow only a successful build.
            // Without the mark, refresh would have nothing to rebuild.
            if (s == 0) {
                tree_.nodes[2]->rerecognize = 1;
                const ocr_status r = ls_convert_refresh_tree(conversion_, &tree_);
                EXPECT_TRUE(r == 0 || r == 0x10001u) << r;
                // This runs even when refresh ran out of memory, so a node left by a failed
                // refresh must still accept a new candidate.
                const ocr_status p = ls_convert_prepend_candidate(set(2, 0), tree_.nodes[2], &tree_);
                EXPECT_TRUE(p == 0 || p == 0x10001u) << p;
            }
        },
        [&] {
            colortest::fail_at(-1);
            ls_free_logical_tree_contents(&tree_);
            // The conversion is kept across runs; only the tree is zeroed, so the next build
            // starts from an empty one.
            tree_ = ls_logical_tree{};
        },
        &leak);
    EXPECT_GT(runs, 10) << "leak at " << leak;
}

}  // namespace
