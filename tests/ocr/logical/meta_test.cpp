#include <gtest/gtest.h>

#include <string>

#include "attribute.h"
#include "color_alloc.h"
#include "memcorewrapper.h"
#include "meta_structure.h"

using namespace colortest;

namespace {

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
            string.separators = chars;
            string.separator_count = 2;
            group_texts[0] = const_cast<char*>("AB");
            group_texts[1] = const_cast<char*>("CDE");
            group.texts = group_texts;
            group.count = 2;
            string.prohibit = groups;
            string.prohibit_count = 1;
            nodes[0] = reinterpret_cast<ls_meta_node*>(&general);
            position.forward = nodes;
            position.forward_no = 2;
        }
        block = {&general, &mode, &string, &cell, &position, &node, &extra};
    }
    ~Block() {
        ocr_mem_free(chars[0], OCR_MEM_HERE);
        ocr_mem_free(chars[1], OCR_MEM_HERE);
    }
};

class Meta : public ::testing::Test {
protected:
    void SetUp() override {
        reset();
        base = live_blocks();
    }
    void TearDown() override {
        ls_meta_free_structure(meta);
        reset();
        EXPECT_EQ(live_blocks(), base);
    }
    ls_meta_node* add_node(int32_t id, int32_t type = 0, int32_t kind = 0, ls_meta_node* parent = nullptr) {
        auto* n = static_cast<ls_meta_node*>(ocr_mem_calloc(1, sizeof(ls_meta_node), OCR_MEM_HERE));
        n->Meta_Node_ID = id;
        n->type = type;
        n->kind = kind;
        n->parent = parent ? parent : meta->root;
        ls_meta_append(reinterpret_cast<void***>(&n->parent->children), &n->parent->child_count, n);
        ls_meta_append(reinterpret_cast<void***>(&meta->nodes), &meta->node_count, n);
        return n;
    }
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
        b.chars[0][0] = 'X';
    }
    EXPECT_EQ(copy.general->resolution, 400);
    EXPECT_STREQ(copy.general->chars[0], "|");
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
    EXPECT_NE(copy.mode, empty.block.mode);
    ls_free_attribute(&copy);
    EXPECT_EQ(ls_copy_attribute(&empty.block, nullptr), 0x10000u);
    EXPECT_EQ(live_blocks(), base);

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
    EXPECT_NE(root->attributes.general, meta->defaults.general);
    EXPECT_NE(root->attributes.general, &b.general);
    EXPECT_EQ(root->attributes.general->chars[0][0], '|');
    EXPECT_EQ(ls_meta_next_id(meta), 10);

    add_node(10);
    add_node(15);
    add_node(95, 0, 1);  // kind 1 is not numbered
    add_node(31, 1);     // nor a data node
    EXPECT_EQ(ls_meta_next_id(meta), 20);

    Block other(false);
    other.general.resolution = 200;
    ASSERT_EQ(zuvo_ocr_meta_logical_structure_edit_default_attribute(meta, &other.block), 0u);
    EXPECT_EQ(meta->defaults.general->resolution, 200);
    EXPECT_EQ(root->attributes.general->resolution, 400);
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
    ls_meta_char_string star{const_cast<char*>("*"), &category, 1, nullptr, 0, 3, 4};
    ls_meta_string_set set{&star, 1};
    ASSERT_EQ(zuvo_ocr_meta_logical_structure_add_logical_data(sd, &set), 0u);
    ASSERT_EQ(sd->data_count, 1);
    EXPECT_STREQ(sd->data[0].candidates->strings[0].text, "*");
    EXPECT_NE(sd->data[0].candidates->strings[0].text, star.text);
    EXPECT_EQ(sd->data[0].candidates->strings[0].categories[0], 8);
    EXPECT_EQ(sd->data[0].candidates->strings[0].word7, 4u);
    EXPECT_EQ(sd->data[0].attributes.string, nullptr);
    ASSERT_EQ(zuvo_ocr_meta_logical_structure_edit_logical_data_attribute(&sd->data[0], &b.block), 0u);
    EXPECT_EQ(sd->data[0].attributes.string->min_char_height, 10);
    ASSERT_EQ(zuvo_ocr_meta_logical_structure_edit_logical_item_attribute(&si->items[0], &b.block), 0u);
    ASSERT_EQ(zuvo_ocr_meta_logical_structure_edit_string_attribute(si, &b.block), 0u);

    // A string the node lacks, or an unknown id: nothing changes.
    EXPECT_EQ(zuvo_ocr_meta_logical_structure_delete_string(meta, item, sd), 0u);
    EXPECT_EQ(item->string_count, 1);
    EXPECT_EQ(meta->string_count, 2);
    EXPECT_EQ(zuvo_ocr_meta_logical_structure_partial_delete_node(meta, 77), 0u);
    EXPECT_EQ(meta->node_count, 3);

    // Deleting the item removes its data node and both strings.
    ASSERT_EQ(zuvo_ocr_meta_logical_structure_partial_delete_node(meta, 10), 0u);
    EXPECT_EQ(meta->node_count, 1);
    EXPECT_EQ(meta->string_count, 0);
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
    std::swap(meta, sub);
    ls_meta_node* s10 = add_node(10);
    ls_meta_node* s11 = add_node(11, 1, 0, s10);
    ls_meta_node* s20 = add_node(20);
    add_string(s11, "B");
    add_string(meta->root, "R");  // goes with the sub root
    std::swap(meta, sub);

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
    EXPECT_EQ(s10->Meta_Node_ID, 30);
    EXPECT_EQ(s11->Meta_Node_ID, 31);
    EXPECT_EQ(s20->Meta_Node_ID, 40);
    EXPECT_EQ(meta->node_count, 5);
    EXPECT_EQ(meta->string_count, 2);
    ocr_mem_free(sub, OCR_MEM_HERE);
}

TEST_F(Meta, NullsAndTheRootAreRefused) {
    Block b(false);
    EXPECT_EQ(zuvo_ocr_meta_logical_structure_make_root_node(nullptr, &b.block), 0x10000u);
    EXPECT_EQ(zuvo_ocr_meta_logical_structure_make_root_node(&meta, nullptr), 0x10000u);
    ASSERT_EQ(zuvo_ocr_meta_logical_structure_make_root_node(&meta, &b.block), 0u);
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
    EXPECT_EQ(zuvo_ocr_meta_logical_structure_partial_delete_node(meta, 0), 0x10000u);
    EXPECT_EQ(meta->node_count, 1);
}

TEST_F(Meta, RootUnderRefusedMemoryLeaksNothing) {
    Block b(true);
    long runs = memory_sweep([] {}, [&] { zuvo_ocr_meta_logical_structure_make_root_node(&meta, &b.block); },
                             [&] {
                                 ls_meta_free_structure(meta);
                                 meta = nullptr;
                             });
    EXPECT_GT(runs, 10);
}

}  // namespace
