/*
 * Checks the copying of attribute blocks and the building, editing, grafting and teaching of a
 * meta structure made of nodes and strings. Block supplies attributes, and the Meta fixture owns
 * one structure and compares the number of live allocations around each of its tests. Teaching
 * builds on that fixture: PageNode and Grid describe an item, a datum and the cells on a page,
 * from which a pair of nodes is added and its position limits are widened. A root must be made
 * first, because the helpers hang nodes without a given parent under it.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "attribute.h"
#include "color_alloc.h"
#include "memcorewrapper.h"
#include "meta_structure.h"

using namespace colortest;

namespace {

// Returns a zeroed three-byte buffer, room for one single-byte or double-byte character and its
// terminator, so s may have at most two bytes. The caller releases it with ocr_mem_free.
char* text3(const char* s) {
    char* d = static_cast<char*>(ocr_mem_calloc(3, 1, OCR_MEM_HERE));
    memcpy(d, s, strlen(s));
    return d;
}

// A full attribute block with a value in every sub-block and every kind of list.
struct Block {
    ls_attr_general general{};
    ls_attr_mode mode{};
    ls_attr_string string{};
    ls_attr_cell cell{};
    ls_attr_position position{};
    ls_attr_node node{};
    ls_attr_extra extra{};
    char* chars[2] = {};
    char* group_texts[2] = {};
    ls_attr_text_group group{};
    ls_attr_text_group* groups[1] = {&group};
    ls_meta_node* nodes[2] = {};
    ls_attribute block{};
    // Without lists, all list pointers stay null and the counts zero, which gives the tests an
    // empty variant of the same block. The attribute block points at the members of this object,
    // so a Block must not be copied or moved.
    explicit Block(bool lists) {
        general.resolution = 400;
        mode.f2 = 1;
        string.min_char_height = 10;
        cell.f9 = 9;
        position.min_dx = -500;
        node.max_str_no = 3;
        extra.f5 = 5;
        if (lists) {
            chars[0] = text3("|");
            chars[1] = text3("\x87\x56");
            general.chars = chars;
            general.char_count = 2;
            // Both sub-blocks name the same array here, and the destructor frees its texts once. A
            // deep copy has to give each sub-block its own.
            string.separators = chars;
            string.separator_count = 2;
            group_texts[0] = const_cast<char*>("AB");
            group_texts[1] = const_cast<char*>("CDE");
            group.texts = group_texts;
            group.count = 2;
            string.prohibit = groups;
            string.prohibit_count = 1;
            // Just a non-null address is wanted here; it is no real node and must not be followed.
            // The second entry stays null to show that a copy keeps the length and position of
            // entries.
            nodes[0] = reinterpret_cast<ls_meta_node*>(&general);
            position.forward = nodes;
            position.forward_no = 2;
        }
        block = {&general, &mode, &string, &cell, &position, &node, &extra};
    }
    // Only the two texts from text3 came from the allocator. The group texts are literals and the
    // arrays are members, so neither is freed. Without lists, both pointers are null.
    ~Block() {
        ocr_mem_free(chars[0], OCR_MEM_HERE);
        ocr_mem_free(chars[1], OCR_MEM_HERE);
    }
};

// Owns the structure under test. A test that releases meta itself has to set it to null, since
// TearDown releases whatever the pointer holds.
class Meta : public ::testing::Test {
protected:
    void SetUp() override {
        // The allocator is reset before the count is read, so a limit left by an earlier test
        // cannot disturb the baseline.
        reset();
        base = live_blocks();
    }
    void TearDown() override {
        ls_meta_free_structure(meta);
        reset();
        EXPECT_EQ(live_blocks(), base);
    }
    // Builds a bare node by hand, with no name and empty attributes, so tests can choose any id,
    // type and kind. Without a parent argument it uses meta->root, which must exist by then.
    ls_meta_node* add_node(int32_t id, int32_t type = 0, int32_t kind = 0, ls_meta_node* parent = nullptr) {
        auto* n = static_cast<ls_meta_node*>(ocr_mem_calloc(1, sizeof(ls_meta_node), OCR_MEM_HERE));
        n->Meta_Node_ID = id;
        n->type = type;
        n->kind = kind;
        n->parent = parent ? parent : meta->root;
        // A node is entered twice, in its parent's children and in the structure's flat list.
        // Removal and numbering work on the whole structure, so a node missing from either list
        // would falsify those tests. The parent is set first because this line reads it.
        ls_meta_append(reinterpret_cast<void***>(&n->parent->children), &n->parent->child_count, n);
        ls_meta_append(reinterpret_cast<void***>(&meta->nodes), &meta->node_count, n);
        return n;
    }
    // The text is added before the string is attached to the node. From then on the structure owns
    // the string, and the tests do not free it.
    ls_meta_string* add_string(ls_meta_node* node, const char* item) {
        auto* s = static_cast<ls_meta_string*>(ocr_mem_calloc(1, sizeof(ls_meta_string), OCR_MEM_HERE));
        s->owner = node;
        EXPECT_EQ(zuvo_ocr_meta_logical_structure_add_logical_item(s, item), 0u);
        EXPECT_EQ(zuvo_ocr_meta_logical_structure_add_string(meta, node, s), 0u);
        return s;
    }
    ls_meta_logical_structure* meta = nullptr;
    long base = 0;
};

TEST(Attribute, DeepCopyOutlivesItsSource) {
    reset();
    long base = live_blocks();
    ls_attribute copy{};
    {
        Block b(true);
        ASSERT_EQ(ls_copy_attribute(&b.block, &copy), 0u);
        // The source is changed and then destroyed at the end of this scope, so a copy that still
        // shared its text would show up in the checks below.
        b.chars[0][0] = 'X';
    }
    EXPECT_EQ(copy.general->resolution, 400);
    EXPECT_STREQ(copy.general->chars[0], "|");
    // Three bytes are compared so that the terminator after the double-byte character is checked
    // too.
    EXPECT_EQ(memcmp(copy.string->separators[1], "\x87\x56", 3), 0);
    EXPECT_STREQ(copy.string->prohibit[0]->texts[1], "CDE");
    EXPECT_EQ(copy.position->forward[1], nullptr);
    EXPECT_EQ(copy.position->min_dx, -500);
    EXPECT_EQ(copy.extra->f5, 5);
    ls_free_attribute(&copy);
    ls_free_attribute(&copy);  // a released block is empty
    EXPECT_EQ(copy.general, nullptr);

    Block empty(false);
    ASSERT_EQ(ls_copy_attribute(&empty.block, &copy), 0u);
    EXPECT_EQ(copy.general->chars, nullptr);
    EXPECT_EQ(copy.string->prohibit, nullptr);
    EXPECT_EQ(copy.string->units, nullptr);
    EXPECT_EQ(copy.position->forward, nullptr);
    // A sub-block without lists is still copied into memory of its own and not shared with the
    // source.
    EXPECT_NE(copy.mode, empty.block.mode);
    ls_free_attribute(&copy);
    EXPECT_EQ(ls_copy_attribute(&empty.block, nullptr), 0x10000u);
    // The block without lists took nothing from the allocator, so the count is back at the
    // baseline although that block is still alive.
    EXPECT_EQ(live_blocks(), base);

    // The source is made outside the sweep, so the refused allocations are those of the copy. A
    // copy broken off halfway must still be in a state that ls_free_attribute can release.
    Block full(true);
    long runs = memory_sweep([] {}, [&] { ls_copy_attribute(&full.block, &copy); },
                             [&] { ls_free_attribute(&copy); });
    EXPECT_GT(runs, 10);
}

TEST_F(Meta, RootNumberingAndIndependentBlocks) {
    Block b(true);
    ASSERT_EQ(zuvo_ocr_meta_logical_structure_make_root_node(&meta, &b.block), 0u);
    ASSERT_EQ(meta->node_count, 1);
    ls_meta_node* root = meta->root;
    EXPECT_EQ(meta->nodes[0], root);
    EXPECT_EQ(root->Meta_Node_ID, 0);
    EXPECT_STREQ(root->Meta_Node_char, "root");
    EXPECT_EQ(root->type, 0);
    EXPECT_EQ(root->parent, nullptr);
    // The root's attributes are separate from both the structure's defaults and the caller's
    // block. The edits further down depend on this.
    EXPECT_NE(root->attributes.general, meta->defaults.general);
    EXPECT_NE(root->attributes.general, &b.general);
    EXPECT_EQ(root->attributes.general->chars[0][0], '|');
    EXPECT_EQ(ls_meta_next_id(meta), 10);

    add_node(10);
    add_node(15);
    add_node(95, 0, 1);  // kind 1 is not numbered
    add_node(31, 1);     // nor a data node
    // Of the numbered ids 0, 10 and 15 the highest is 15, and the next multiple of ten is 20.
    // Counting 95 would have given 100, and counting 31 would have given 40.
    EXPECT_EQ(ls_meta_next_id(meta), 20);

    Block other(false);
    other.general.resolution = 200;
    ASSERT_EQ(zuvo_ocr_meta_logical_structure_edit_default_attribute(meta, &other.block), 0u);
    EXPECT_EQ(meta->defaults.general->resolution, 200);
    // New defaults do not reach back into nodes that already exist: the root keeps 400 while the
    // defaults read 200.
    EXPECT_EQ(root->attributes.general->resolution, 400);
    // This node came from add_node with empty attributes, so the edit has to create the sub-blocks
    // and not merely overwrite them.
    ASSERT_EQ(zuvo_ocr_meta_logical_structure_edit_node_attribute(meta->nodes[1], &other.block), 0u);
    EXPECT_EQ(meta->nodes[1]->attributes.general->resolution, 200);
}

TEST_F(Meta, StringsEntriesAndDeletion) {
    Block b(false);
    ASSERT_EQ(zuvo_ocr_meta_logical_structure_make_root_node(&meta, &b.block), 0u);
    ls_meta_node* item = add_node(10);
    ls_meta_node* data = add_node(11, 1, 0, item);
    ls_meta_string* si = add_string(item, "Total");
    ls_meta_string* sd = add_string(data, "x");
    EXPECT_EQ(si->items[0].owner, si);
    EXPECT_STREQ(si->items[0].text, "Total");
    EXPECT_EQ(si->items[0].attributes.general, nullptr);  // empty until edited
    BYTE category = 8;
    // The string and its category live on the stack, so the structure has to copy them. The
    // pointer comparison below checks that for the text.
    ls_meta_char_string star{const_cast<char*>("*"), &category, 1, nullptr, 0, 3, 4};
    ls_meta_string_set set{&star, 1};
    ASSERT_EQ(zuvo_ocr_meta_logical_structure_add_logical_data(sd, &set), 0u);
    ASSERT_EQ(sd->data_count, 1);
    EXPECT_STREQ(sd->data[0].candidates->strings[0].text, "*");
    EXPECT_NE(sd->data[0].candidates->strings[0].text, star.text);
    EXPECT_EQ(sd->data[0].candidates->strings[0].categories[0], 8);
    EXPECT_EQ(sd->data[0].candidates->strings[0].max_length, 4);
    EXPECT_EQ(sd->data[0].attributes.string, nullptr);
    ASSERT_EQ(zuvo_ocr_meta_logical_structure_edit_logical_data_attribute(&sd->data[0], &b.block), 0u);
    EXPECT_EQ(sd->data[0].attributes.string->min_char_height, 10);
    ASSERT_EQ(zuvo_ocr_meta_logical_structure_edit_logical_item_attribute(&si->items[0], &b.block), 0u);
    // Entries and strings carry separate attribute blocks, so each level is edited on its own.
    ASSERT_EQ(zuvo_ocr_meta_logical_structure_edit_string_attribute(si, &b.block), 0u);

    // A string the node lacks, or an unknown id: nothing changes.
    EXPECT_EQ(zuvo_ocr_meta_logical_structure_delete_string(meta, item, sd), 0u);
    EXPECT_EQ(item->string_count, 1);
    EXPECT_EQ(meta->string_count, 2);
    // An unknown id counts as success with nothing done. Asking to delete the root is different
    // and is refused with 0x10000 in a later test.
    EXPECT_EQ(zuvo_ocr_meta_logical_structure_partial_delete_node(meta, 77), 0u);
    EXPECT_EQ(meta->node_count, 3);

    // Deleting the item removes its data node and both strings.
    ASSERT_EQ(zuvo_ocr_meta_logical_structure_partial_delete_node(meta, 10), 0u);
    EXPECT_EQ(meta->node_count, 1);
    EXPECT_EQ(meta->string_count, 0);
    // When the last string goes, the list itself is released and the pointer becomes null, so an
    // empty list has no leftover array.
    EXPECT_EQ(meta->strings, nullptr);
    EXPECT_EQ(meta->root->child_count, 0);

    ls_meta_node* again = add_node(20);
    ls_meta_string* last = add_string(again, "A");
    ASSERT_EQ(zuvo_ocr_meta_logical_structure_delete_string(meta, again, last), 0u);
    EXPECT_EQ(meta->string_count, 0);
    EXPECT_EQ(again->strings, nullptr);
}

TEST_F(Meta, GraftRaisesIdsAndEmptiesTheSubStructure) {
    Block b(false);
    ASSERT_EQ(zuvo_ocr_meta_logical_structure_make_root_node(&meta, &b.block), 0u);
    ls_meta_node* first = add_node(10);
    add_string(first, "A");

    ls_meta_logical_structure* sub = nullptr;
    ASSERT_EQ(zuvo_ocr_meta_logical_structure_make_root_node(&sub, &b.block), 0u);
    // add_node and add_string work on meta, so the two pointers are swapped while the
    // sub-structure is filled and swapped back afterwards.
    std::swap(meta, sub);
    ls_meta_node* s10 = add_node(10);
    ls_meta_node* s11 = add_node(11, 1, 0, s10);
    ls_meta_node* s20 = add_node(20);
    add_string(s11, "B");
    add_string(meta->root, "R");  // goes with the sub root
    std::swap(meta, sub);

    // A refused graft must leave the sub-structure whole: its root and the nodes 10, 11 and 20 are
    // still there, and the next call can use them.
    EXPECT_EQ(zuvo_ocr_meta_logical_structure_add_subtree(meta, sub, 99), 0x10000u);
    EXPECT_EQ(sub->node_count, 4);
    ASSERT_EQ(zuvo_ocr_meta_logical_structure_add_subtree(meta, sub, 10), 0u);
    EXPECT_EQ(sub->root, nullptr);
    EXPECT_EQ(sub->node_count, 0);
    EXPECT_EQ(sub->string_count, 0);
    EXPECT_EQ(sub->nodes, nullptr);
    ASSERT_EQ(first->child_count, 2);
    EXPECT_EQ(first->children[0], s10);
    EXPECT_EQ(first->children[1], s20);
    EXPECT_EQ(s10->parent, first);
    // The target's highest numbered id is 10, so its next free one is 20, and the grafted ids rise
    // by that amount: 10, 11 and 20 become 30, 31 and 40. An item and its data node keep their
    // distance of one.
    EXPECT_EQ(s10->Meta_Node_ID, 30);
    EXPECT_EQ(s11->Meta_Node_ID, 31);
    EXPECT_EQ(s20->Meta_Node_ID, 40);
    // The target had its root and one node, and three of the four sub nodes join them. Of the
    // strings, "A" and "B" remain, while "R" is gone with the sub root.
    EXPECT_EQ(meta->node_count, 5);
    EXPECT_EQ(meta->string_count, 2);
    // The graft leaves an empty shell that still belongs to the caller, so freeing that one block
    // is enough.
    ocr_mem_free(sub, OCR_MEM_HERE);
}

TEST_F(Meta, NullsAndTheRootAreRefused) {
    Block b(false);
    EXPECT_EQ(zuvo_ocr_meta_logical_structure_make_root_node(nullptr, &b.block), 0x10000u);
    EXPECT_EQ(zuvo_ocr_meta_logical_structure_make_root_node(&meta, nullptr), 0x10000u);
    ASSERT_EQ(zuvo_ocr_meta_logical_structure_make_root_node(&meta, &b.block), 0u);
    // This string lives on the stack. The refused calls must not enter it anywhere, or TearDown
    // would release memory that the allocator did not hand out.
    ls_meta_string s{};
    EXPECT_EQ(zuvo_ocr_meta_logical_structure_add_subtree(meta, nullptr, 0), 0x10000u);
    EXPECT_EQ(zuvo_ocr_meta_logical_structure_add_string(meta, nullptr, &s), 0x10000u);
    EXPECT_EQ(zuvo_ocr_meta_logical_structure_add_string(meta, meta->root, nullptr), 0x10000u);
    EXPECT_EQ(zuvo_ocr_meta_logical_structure_delete_string(nullptr, meta->root, &s), 0x10000u);
    EXPECT_EQ(zuvo_ocr_meta_logical_structure_add_logical_item(&s, nullptr), 0x10000u);
    EXPECT_EQ(zuvo_ocr_meta_logical_structure_add_logical_data(nullptr, nullptr), 0x10000u);
    EXPECT_EQ(zuvo_ocr_meta_logical_structure_edit_default_attribute(nullptr, &b.block), 0x10000u);
    EXPECT_EQ(zuvo_ocr_meta_logical_structure_edit_node_attribute(meta->root, nullptr), 0x10000u);
    EXPECT_EQ(zuvo_ocr_meta_logical_structure_edit_string_attribute(nullptr, &b.block), 0x10000u);
    EXPECT_EQ(zuvo_ocr_meta_logical_structure_edit_logical_item_attribute(nullptr, &b.block), 0x10000u);
    EXPECT_EQ(zuvo_ocr_meta_logical_structure_edit_logical_data_attribute(nullptr, &b.block), 0x10000u);
    EXPECT_EQ(zuvo_ocr_meta_logical_structure_partial_delete_node(nullptr, 0), 0x10000u);
    // Id 0 is the root's own, and the structure cannot lose its root this way.
    EXPECT_EQ(zuvo_ocr_meta_logical_structure_partial_delete_node(meta, 0), 0x10000u);
    EXPECT_EQ(meta->node_count, 1);
}

TEST_F(Meta, RootUnderRefusedMemoryLeaksNothing) {
    Block b(true);
    // The status is ignored because what counts here is that every partly built structure can be
    // released. Setting meta to null lets the next round, and finally TearDown, start clean.
    long runs = memory_sweep([] {}, [&] { zuvo_ocr_meta_logical_structure_make_root_node(&meta, &b.block); },
                             [&] {
                                 ls_meta_free_structure(meta);
                                 meta = nullptr;
                             });
    EXPECT_GT(runs, 10);
}

// A node of a page's logical tree with one candidate of one record.
struct PageNode {
    // The members are chained by address from node to candidate to record, so a PageNode must stay
    // in place. It borrows its text and allocates nothing.
    ls_char_info record{};
    ls_char_info* records[1] = {&record};
    ls_candidate candidate{records, 1};
    ls_candidate* candidates[1] = {&candidate};
    ls_logical_node node{};
    PageNode(const char* text, int left, int top, int right, int bottom) {
        record.text = const_cast<char*>(text);
        record.left = uint16_t(left), record.top = uint16_t(top), record.right = uint16_t(right);
        record.bottom = uint16_t(bottom);
        node.candidates = candidates;
        node.candidate_count = 1;
    }
};

// A page area and a 2 x 2 grid of 100 x 50 cells sharing their frame lines; `extra` cells
// are appended as given.
struct Grid {
    // Three vertical and three horizontal lines serve four cells. v[1], for example, is the right
    // frame of column 0 and the left frame of column 1, so neighbouring cells are joined by
    // pointing at the same line.
    ocr_doc_rule v[3]{}, h[3]{};
    ocr_doc_area page{};
    ocr_doc_area cells[2][2]{};
    std::vector<ocr_doc_area*> areas;
    ocr_document_structure doc{};
    explicit Grid(bool with_cells = true) {
        page.rect = ocr_rect{0, 0, 999, 999};
        // The page area comes first and the cells follow row by row. Without cells it is the only
        // area.
        areas.push_back(&page);
        for (int r = 0; with_cells && r < 2; ++r)
            for (int c = 0; c < 2; ++c) {
                ocr_doc_area& a = cells[r][c];
                a.rect = ocr_rect{uint16_t(100 * c), uint16_t(50 * r), uint16_t(100 * c + 100), uint16_t(50 * r + 50)};
                // The frames are stored in the order left, top, right, bottom. The cell in row 1,
                // column 1 covers 100..200 by 50..100 and gets v[1], h[1], v[2] and h[2].
                a.frames[0] = &v[c], a.frames[1] = &h[r], a.frames[2] = &v[c + 1], a.frames[3] = &h[r + 1];
                areas.push_back(&a);
            }
        // The document borrows the vector's storage. A test that appends areas has to set the
        // pointer and the count again, because the vector may have moved.
        doc.areas = areas.data();
        doc.area_count = uint32_t(areas.size());
    }
};

class Teaching : public Meta {
protected:
    // Sets step limits of 0 to 5 as the structure's defaults. Teaching starts from them, so a test
    // sees widening as a departure from these numbers. Any structure from an earlier call has to
    // be released first.
    void make(int min_dx = 0) {
        Block b(false);
        b.position.min_column_step = b.position.min_row_step = 0;
        b.position.max_column_step = b.position.max_row_step = 5;
        b.position.min_dx = min_dx;
        ASSERT_EQ(zuvo_ocr_meta_logical_structure_make_root_node(&meta, &b.block), 0u);
    }
    // The three position blocks that teaching widens.
    std::vector<ls_attr_position*> limits() {
        // A pair is appended as item, then data, so the last node is the newest data node. The
        // same limits are kept at three levels, and all three have to be widened alike.
        ls_meta_node* data = meta->nodes[meta->node_count - 1];
        ls_meta_string* s = data->strings[0];
        return {data->attributes.position, s->attributes.position, s->data[0].attributes.position};
    }
};

TEST_F(Teaching, PairNamesStringsAndNumbering) {
    make();
    // This pair lies inside the grid's first cell, so the test looks at names, ids and strings
    // without any step between cells.
    Grid g;
    PageNode item("Total", 10, 10, 40, 30), data("9", 60, 10, 90, 30);
    ASSERT_EQ(zuvo_ocr_meta_logical_structure_partial_adding_tuple(&g.doc, meta, &item.node, &data.node, 0), 0u);
    ASSERT_EQ(meta->node_count, 3);
    ls_meta_node* in = meta->nodes[1];
    ls_meta_node* dn = meta->nodes[2];
    EXPECT_EQ(in->Meta_Node_ID, 10);
    EXPECT_EQ(dn->Meta_Node_ID, 11);
    EXPECT_STREQ(in->Meta_Node_char, "Total");
    EXPECT_STREQ(dn->Meta_Node_char, "Total(Data)");
    EXPECT_EQ(in->parent, meta->root);
    EXPECT_EQ(dn->parent, in);
    EXPECT_EQ(dn->type, 1);
    ASSERT_EQ(meta->string_count, 2);
    // The structure's list and the node's list hold the same string, not two copies.
    EXPECT_EQ(meta->strings[0], in->strings[0]);
    EXPECT_EQ(in->strings[0]->flags, 1u);
    EXPECT_STREQ(in->strings[0]->items[0].text, "Total");
    const ls_meta_char_string& star = dn->strings[0]->data[0].candidates->strings[0];
    EXPECT_STREQ(star.text, "*");
    ASSERT_EQ(star.category_count, 1);
    EXPECT_EQ(star.categories[0], 8);
    EXPECT_EQ(star.code_count, 0);
    // The new node has its own copy of the defaults, so widening its limits leaves those of the
    // structure alone.
    EXPECT_NE(in->attributes.position, meta->defaults.position);
    EXPECT_NE(in->strings[0]->items[0].attributes.position, nullptr);

    ASSERT_EQ(zuvo_ocr_meta_logical_structure_partial_adding_tuple(&g.doc, meta, &item.node, &data.node, 10), 0u);
    // The second pair hangs under node 10 but is numbered for the whole structure: the highest
    // item id is 10, so the item gets 20 and its data node 21.
    EXPECT_EQ(meta->nodes[3]->Meta_Node_ID, 20);
    EXPECT_EQ(meta->nodes[4]->Meta_Node_ID, 21);
    EXPECT_EQ(meta->nodes[3]->parent, in);

    // Nulls add nothing; an unknown parent is refused.
    EXPECT_EQ(zuvo_ocr_meta_logical_structure_partial_adding_tuple(&g.doc, nullptr, &item.node, &data.node, 0), 0u);
    EXPECT_EQ(zuvo_ocr_meta_logical_structure_partial_adding_tuple(&g.doc, meta, nullptr, &data.node, 0), 0u);
    EXPECT_EQ(zuvo_ocr_meta_logical_structure_partial_adding_tuple(&g.doc, meta, &item.node, &data.node, 55),
              0x10000u);
    PageNode bare("x", 0, 0, 1, 1);
    // The candidate pointer is still set; the count of zero alone makes the node unusable, and no
    // name or text can be taken from it.
    bare.node.candidate_count = 0;
    EXPECT_EQ(zuvo_ocr_meta_logical_structure_partial_adding_tuple(&g.doc, meta, &bare.node, &data.node, 0),
              0x10000u);
    // The refused calls must leave nothing behind: the root and two pairs make 5 nodes, and each
    // pair brings 2 strings.
    EXPECT_EQ(meta->node_count, 5);
    EXPECT_EQ(meta->string_count, 4);
}

TEST_F(Teaching, CellStepsWidenTheLimits) {
    struct Case {
        const char* what;
        int item[4], data[4];
        int min_col, min_row, max_col, max_row;
    } cases[] = {
        {"same cell", {10, 10, 40, 30}, {60, 10, 90, 30}, 0, 0, 5, 5},
        {"cell below", {10, 10, 40, 30}, {10, 60, 40, 90}, 0, 0, 5, 5},
        {"cell to the left", {110, 10, 140, 30}, {10, 10, 40, 30}, -1, 0, 5, 5},
        {"cell above", {10, 60, 40, 90}, {10, 10, 40, 30}, 0, -1, 5, 5},
        {"diagonal", {10, 10, 40, 30}, {110, 60, 140, 90}, 0, 0, 5, 5},
    };
    // These are the steps from the item's cell to the datum's cell, in the order of the cases.
    // Limits of 0 to 5 already contain steps 0 and 1, so just the cells to the left and above
    // change anything: a step of -1 lowers the minimum to -1 and leaves the maximum at 5.
    int32_t rows[] = {0, 1, 0, -1, 1}, cols[] = {0, 0, -1, 0, 1};
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
        const Case& c = cases[i];
        make();
        Grid g;
        PageNode item("A", c.item[0], c.item[1], c.item[2], c.item[3]);
        PageNode data("1", c.data[0], c.data[1], c.data[2], c.data[3]);
        ASSERT_EQ(zuvo_ocr_meta_logical_structure_partial_adding_tuple(&g.doc, meta, &item.node, &data.node, 0), 0u);
        for (ls_attr_position* p : limits()) {
            EXPECT_EQ(p->min_column_step, std::min(0, cols[i])) << c.what;
            EXPECT_EQ(p->max_column_step, std::max(5, cols[i])) << c.what;
            EXPECT_EQ(p->min_row_step, std::min(0, rows[i])) << c.what;
            EXPECT_EQ(p->max_row_step, std::max(5, rows[i])) << c.what;
        }
        // Each case needs untouched limits, so the structure is released and made anew. The null
        // also keeps TearDown from releasing it a second time.
        ls_meta_free_structure(meta);
        meta = nullptr;
    }
}

TEST_F(Teaching, CornerInsideTheItemCellGivesOneAndOne) {
    make();
    Grid g(false);
    ocr_doc_area item_cell{}, data_cell{};
    item_cell.rect = ocr_rect{20, 20, 100, 60};
    // The lower right corner of this cell, 50 by 40, lies inside the item's cell of 20..100 by
    // 20..60. The two cells share no frame lines, so the step cannot come from counting
    // neighbours.
    data_cell.rect = ocr_rect{0, 0, 50, 40};
    g.areas.push_back(&item_cell);
    g.areas.push_back(&data_cell);
    g.doc.areas = g.areas.data();
    g.doc.area_count = 3;
    PageNode item("A", 60, 45, 95, 58), data("1", 2, 2, 15, 15);
    ASSERT_EQ(zuvo_ocr_meta_logical_structure_partial_adding_tuple(&g.doc, meta, &item.node, &data.node, 0), 0u);
    for (ls_attr_position* p : limits()) {
        // A step of 1 lies within 0 to 5, so this first pass cannot tell it from no step at all.
        // The second pass below can.
        EXPECT_EQ(p->max_column_step, 5);
        EXPECT_EQ(p->min_row_step, 0);
    }
    // Widen once more from limits that exclude 1.
    Block b(false);
    // With both limits at 3, a step of 1 has to pull the minimum down to 1 and leave the maximum
    // at 3, which reveals its exact value. The new defaults apply to the pair added next, and
    // limits() then reads that pair.
    b.position.min_column_step = b.position.min_row_step = 3;
    b.position.max_column_step = b.position.max_row_step = 3;
    ASSERT_EQ(zuvo_ocr_meta_logical_structure_edit_default_attribute(meta, &b.block), 0u);
    ASSERT_EQ(zuvo_ocr_meta_logical_structure_partial_adding_tuple(&g.doc, meta, &item.node, &data.node, 0), 0u);
    for (ls_attr_position* p : limits()) {
        EXPECT_EQ(p->min_column_step, 1);
        EXPECT_EQ(p->min_row_step, 1);
        EXPECT_EQ(p->max_row_step, 3);
    }
}

TEST_F(Teaching, PageAreaOnlyWidensThePixelLimits) {
    make(-500);
    Grid g(false);
    PageNode item("A", 700, 100, 760, 130), data("1", 100, 90, 180, 140);
    ASSERT_EQ(zuvo_ocr_meta_logical_structure_partial_adding_tuple(&g.doc, meta, &item.node, &data.node, 0), 0u);
    for (ls_attr_position* p : limits()) {
        // The distances are measured from the item's left and top edges. The datum's left edge
        // gives 100 - 700 = -600, which passes the preset -500, its top gives 90 - 100 = -10 and
        // its bottom gives 140 - 100 = 40.
        EXPECT_EQ(p->min_dx, -600);
        EXPECT_EQ(p->max_dx, 0);  // 180 - 700 stays below 0
        EXPECT_EQ(p->min_dy, -10);
        EXPECT_EQ(p->max_dy, 40);
        // Without a cell around the two texts there is no step to count, so the step limits keep
        // their defaults.
        EXPECT_EQ(p->min_column_step, 0);
        EXPECT_EQ(p->max_row_step, 5);
    }
}

TEST_F(Teaching, RefusedMemoryLeaksNothing) {
    Grid g;
    // The datum lies in the cell below the item, so the sweep also runs through the search for the
    // step between cells.
    PageNode item("Total", 10, 10, 40, 30), data("9", 10, 60, 40, 90);
    long runs = memory_sweep([&] { make(); },
                             [&] { zuvo_ocr_meta_logical_structure_partial_adding_tuple(&g.doc, meta, &item.node,
                                                                                        &data.node, 0); },
                             [&] {
                                 // A pair that was broken off halfway is released together with
                                 // the structure, so whatever was already entered must be complete
                                 // enough to free.
                                 ls_meta_free_structure(meta);
                                 meta = nullptr;
                             });
    EXPECT_GT(runs, 10);
}

}  // namespace
