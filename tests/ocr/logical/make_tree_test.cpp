// Logical trees from node information: nodes, candidates and character records.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "cells/cell_matrix.h"
#include "cells/set_records_v1.h"
#include "color_alloc.h"
#include "core/extraction_helpers.h"
#include "make_tree.h"
#include "node_info.h"
#include "test_root.h"
#include "tree_dump.h"
#include "word_extract.h"

namespace {

ocr_doc_char character(uint16_t code) {
    ocr_doc_char c{};
    c.candidates[0].code = code;
    return c;
}

// Two chosen items and one chosen datum on a root with one child.
struct page_sets {
    // The members point at each other (chars at a, kanji and b, the lists at the sets, the sets at
    // the extracts), so an instance must stay where it was built and must not be copied.
    ocr_doc_char a = character('A'), kanji = character(0x8A9F), b = character('B');
    // The null in the middle stands for a missing character. It must be skipped without ending the
    // text, so the expected result is A, the two-byte character and B.
    ocr_doc_char* chars[4] = {&a, nullptr, &kanji, &b};
    ext_word_extract item_extract{}, data_extract{}, empty_extract{};
    ext_keyword_item entry{};
    char item_text[8] = "\x8a\x9f" "X";
    ls_string_def def{};
    ocr_doc_area cell_record{};
    ls_matrix_cell cell{};
    ls_matrix_cell* booked[1] = {&cell};
    ls_item_set items[2] = {};
    ls_item_set* item_list[2] = {&items[0], &items[1]};
    ls_data_set data{};
    ls_data_set* data_list[1] = {&data};
    ls_node_def defs[2] = {};
    ls_node_info root{}, child{};
    ls_node_info* children[1] = {&child};
    ls_node_info* infos[2] = {&root, &child};
    ls_cell_matrix matrix{};

    page_sets() {
        item_extract.area = {10, 10, 40, 20};
        item_extract.e_area = {11, 11, 39, 19};
        item_extract.chars = chars;
        item_extract.num = 4;
        // Here num x rate is 4 x 0.75 = 3, equal to the number of non-null characters.
        item_extract.rate = 0.75f;
        data_extract = item_extract;
        // The extended area is copied from the item and left at 11..39. A datum that starts at 50
        // therefore shows that data records take area and not e_area.
        data_extract.area = {50, 10, 90, 20};
        empty_extract = item_extract;
        empty_extract.rate = 0.2f;  // 0.8 + 0.01 rounds to 0
        entry.keyword = item_text;
        def.string_index = 3;
        cell.source_cell = &cell_record;
        for (ls_item_set& s : items) s.extract = &item_extract, s.keyword_entry = &entry, s.string_def = &def;
        items[0].alternative_no = 1;
        // The second item differs in its low rate and its booked cell. The record must lose its
        // text and ids through the rate and still carry the cell.
        items[1].extract = &empty_extract;
        items[1].cells = booked, items[1].cell_count = 1;
        data.extract = &data_extract;
        data.string_def = &def;
        strcpy(defs[0].name, "root");
        defs[0].node_flag = 2, defs[0].meta_node_id = 7, defs[1].node_no = 1, defs[1].node_type = 1;
        root.def = &defs[0], child.def = &defs[1];
        root.children = children, root.child_count = 1;
        child.parent = &root;
        // All sets hang on the child, so the root also covers the case of a node without
        // candidates.
        child.items = item_list, child.item_count = 2;
        child.data = data_list, child.data_count = 1;
        matrix.node_infos = infos, matrix.node_count = 2;
    }
};

TEST(MakeTree, NodesCandidatesAndRecordsFromNodeInformation) {
    colortest::reset();
    // The count is taken before the first tree allocation and compared after the release at the
    // end, so one forgotten block fails the test.
    const long live = colortest::live_blocks();
    page_sets p;
    ls_logical_tree** trees = nullptr;
    uint32_t count = 0;
    ASSERT_EQ(ls_make_tree_grow_trees(&trees, &count), 0u);
    ASSERT_EQ(ls_make_tree_new_tree(&trees[0], &p.matrix), 0u);
    ls_logical_tree* t = trees[0];
    ASSERT_EQ(t->node_count, 2u);
    const ls_logical_node* root = t->root;
    EXPECT_EQ(root->attribute, 2u);
    EXPECT_EQ(root->Meta_Node_ID, 7);
    EXPECT_STREQ(root->Meta_Node_char, "root");
    EXPECT_EQ(root->class_number, -1);
    EXPECT_EQ(root->candidate_count, 0) << "no chosen sets";
    ASSERT_EQ(root->child_count, 1);
    const ls_logical_node* child = root->children[0];
    EXPECT_EQ(child->parent, root);
    EXPECT_EQ(child->Meta_Node_char, nullptr) << "an empty name";
    EXPECT_EQ(child->Node_TYPE, 1u);
    ASSERT_EQ(child->candidate_count, 1);
    ASSERT_EQ(child->connected_count, 3u);
    EXPECT_EQ(t->record_count, 3u);
    const ls_char_info* item = child->connected[0];
    EXPECT_EQ(item->left, 11) << "an item record takes the extended area";
    // The literal is split because B is a hex digit and would otherwise be read as part of the
    // escape \x9f.
    EXPECT_STREQ(item->KWD, "A\x8a\x9f" "B") << "mixed widths in order, null entries skipped";
    EXPECT_EQ(item->char_count, 3u);
    EXPECT_STREQ(item->text, "\x8a\x9f" "X");
    EXPECT_EQ(item->text_length, 2);
    EXPECT_EQ(item->meta_st_no, 3);
    EXPECT_EQ(item->meta_id_no, 1);
    ASSERT_EQ(item->parent_count, 1u);
    EXPECT_EQ(item->parents[0], child);
    const ls_char_info* rounded = child->connected[1];
    EXPECT_EQ(rounded->KWD, nullptr) << "char_no rounds to 0";
    EXPECT_EQ(rounded->meta_st_no, -1);
    EXPECT_EQ(rounded->meta_id_no, -1);
    ASSERT_EQ(rounded->cell_count, 1u);
    // A record stores the address of the cell's source record as an integer, not the address of
    // the matrix cell itself.
    EXPECT_EQ(rounded->cells[0], reinterpret_cast<intptr_t>(&p.cell_record));
    const ls_char_info* datum = child->connected[2];
    EXPECT_EQ(datum->left, 50) << "the data record follows the items";
    EXPECT_EQ(datum->text, nullptr);

    // A node with records keeps them; one without gets a second matrix's.
    ls_char_info* const* before = child->connected;
    EXPECT_EQ(ls_make_tree_add_table(t, &p.matrix), 0u);
    EXPECT_EQ(child->connected, before);
    EXPECT_EQ(child->candidate_count, 1);
    EXPECT_EQ(ls_make_tree_add_table(nullptr, &p.matrix), 0x10000u);

    // A second candidate becomes the first and the node's records.
    ls_logical_node* node = t->nodes[1];
    // The node's own connected fields are passed as the output list, so the call replaces them
    // with the two new records. The old candidate moves to position 1 with its 3 records, and the
    // tree's total rises from 3 to 5.
    ASSERT_EQ(ls_make_tree_add_candidate(t, &node->candidates, &node->candidate_count, &node->connected,
                                         &node->connected_count, 2),
              0u);
    EXPECT_EQ(node->candidate_count, 2);
    EXPECT_EQ(node->candidates[0]->chars, node->connected);
    EXPECT_EQ(node->connected_count, 2u);
    EXPECT_EQ(node->candidates[1]->char_count, 3);
    EXPECT_EQ(node->connected[0]->meta_st_no, -1);
    EXPECT_EQ(t->record_count, 5u);
    const std::string golden = testsupport::from_program_folder(LOGICAL_GOLDEN_FOLDER) + "/two_nodes.txt";
    // With LS_UPDATE_GOLDEN set, the expected file is rewritten and nothing is compared, so such a
    // run says nothing about the tree. The dump is taken after the second candidate was added and
    // includes it.
    if (getenv("LS_UPDATE_GOLDEN"))
        testsupport::write_file(golden, colortest::dump_tree(*t));
    else
        EXPECT_EQ(colortest::dump_tree(*t), testsupport::read_file(golden));
    zuvo_ocr_free_logical_tree(trees, count);
    EXPECT_EQ(colortest::live_blocks(), live);
}

TEST(MakeTree, TextLengthsStopAtTheEnd) {
    struct length_case {
        const char* text;
        int32_t length;
    };
    // A lead byte and its follower count as one character, so "\x82\xa0" "A" gives 2. A lead byte
    // at the very end counts as one and must not pull the terminator in as its second half. The
    // last case shows that 0xa0 is taken as a lead byte too.
    const length_case cases[] = {{"", 0}, {"ABC", 3}, {"\x82\xa0" "A", 2}, {"A\x82", 2}, {"\xe0", 1}, {"\xa0\x41", 1}};
    for (const length_case& c : cases) EXPECT_EQ(ls_make_tree_text_length(c.text), c.length) << c.text;
    EXPECT_EQ(ls_make_tree_text_length(nullptr), 0);
}

TEST(MakeTree, EveryRefusedAllocationGivesMemoryExhausted) {
    // The input is built once outside the sweep, and the setup step is empty. Each round starts
    // from null trees and a zero count.
    page_sets p;
    ls_logical_tree** trees = nullptr;
    uint32_t count = 0;
    const long refused = colortest::memory_sweep(
        [] {},
        [&] {
            ocr_status s = ls_make_tree_grow_trees(&trees, &count);
            if (!s) s = ls_make_tree_new_tree(&trees[0], &p.matrix);
            if (s) {
                EXPECT_EQ(s, 0x10001u);
            }
        },
        [&] {
            // A refused allocation can leave a partly built tree, and the release has to cope with
            // it. Clearing both variables then lets the next round grow the list from nothing.
            zuvo_ocr_free_logical_tree(trees, count);
            trees = nullptr;
            count = 0;
        });
    EXPECT_GT(refused, 10);
}

}  // namespace
