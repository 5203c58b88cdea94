/*
 * Checks that logical trees are released completely and copied deeply. make_tree builds a small
 * tree whose nodes, records, candidates, characters and lines point at one another, and the tests
 * free it, copy it or damage one reference first. A copy has to turn each link into the matching
 * element of its own arrays, so a link to something outside the tree makes the copy fail. The
 * fixture compares the number of live blocks before and after each test, so a block that is lost
 * on the way fails the test.
 */
#include <gtest/gtest.h>

#include "color_alloc.h"
#include "logical_tree.h"
#include "memcorewrapper.h"

using namespace colortest;

namespace {

template <class T>
T* zalloc(size_t n = 1) {
    // Zeroed memory makes each pointer and count that make_tree leaves unset null or 0. The block
    // must come from ocr_mem, because the release functions give it back there.
    return static_cast<T*>(ocr_mem_calloc(n, sizeof(T), OCR_MEM_HERE));
}
char* str(const char* s) {
    char* d = zalloc<char>(strlen(s) + 1);
    memcpy(d, s, strlen(s) + 1);
    return d;
}

// A builder's tree: root (ITEM) with an item child holding one candidate of two records and
// a data grandchild with one record; the item node is connected to its candidate. Every
// record has a character entry, a cell number and its parent node; the first a line.
ls_logical_tree* make_tree() {
    ls_logical_tree* t = zalloc<ls_logical_tree>();
    t->word = 7;
    t->node_count = 3;
    t->nodes = zalloc<ls_logical_node*>(3);
    for (int i = 0; i < 3; ++i) {
        ls_logical_node* n = t->nodes[i] = zalloc<ls_logical_node>();
        n->Node_ID = i;
        n->Meta_Node_ID = 10 * i;
        n->Node_TYPE = i == 2 ? 1 : 0;
        n->attribute = 0xFFFF;
        n->class_number = -1;
        n->Meta_Node_char = str(i == 0 ? "root" : "node");
    }
    t->root = t->nodes[0];
    t->nodes[1]->parent = t->nodes[0];
    t->nodes[2]->parent = t->nodes[1];
    for (int i = 0; i < 2; ++i) {
        t->nodes[i]->children = zalloc<ls_logical_node*>(1);
        t->nodes[i]->children[0] = t->nodes[i + 1];
        t->nodes[i]->child_count = 1;
    }
    t->nodes[1]->class_number = 2;
    t->nodes[1]->class_name = str("cls");
    t->record_count = 3;
    t->records = zalloc<ls_char_info*>(3);
    for (int i = 0; i < 3; ++i) {
        ls_char_info* r = t->records[i] = zalloc<ls_char_info>();
        r->Area_flag = 1;
        r->left = uint16_t(10 * i), r->top = 5, r->right = uint16_t(10 * i + 8), r->bottom = 20;
        r->KWD = str("AB");
        r->text = str("AB");
        r->text_length = 2;
        r->chars = zalloc<ocr_doc_char*>(2);  // second entry null
        r->chars[0] = zalloc<ocr_doc_char>();
        r->chars[0]->certainty = 900;
        r->chars[0]->block = reinterpret_cast<ocr_doc_block*>(r);  // not carried over
        r->char_count = 2;
        r->cells = zalloc<intptr_t>(1);
        r->cells[0] = 4;
        r->cell_count = 1;
        r->parents = zalloc<ls_logical_node*>(1);
        // Records 0 and 1 belong to node 1, record 2 to node 2; the candidates further down are
        // filled to match.
        r->parents[0] = t->nodes[i < 2 ? 1 : 2];
        r->parent_count = 1;
        r->meta_st_no = i;
        r->meta_id_no = -1;
    }
    ls_char_info* first = t->records[0];
    first->lines = zalloc<ocr_doc_line*>(1);
    first->lines[0] = zalloc<ocr_doc_line>();
    first->lines[0]->x2 = 30;
    first->lines[0]->chars = zalloc<ocr_doc_char*>(1);
    // The line points at the record's own character and not at a second one, so a release has to
    // free that block once although two arrays lead to it.
    first->lines[0]->chars[0] = first->chars[0];
    first->lines[0]->char_count = 1;
    first->line_count = 1;
    first->chars[0]->line = first->lines[0];
    for (int i = 1; i < 3; ++i) {
        ls_logical_node* n = t->nodes[i];
        n->candidates = zalloc<ls_candidate*>(1);
        n->candidates[0] = zalloc<ls_candidate>();
        int count = i == 1 ? 2 : 1;
        n->candidates[0]->chars = zalloc<ls_char_info*>(count);
        // Node 1 gets records 0 and 1 through k, node 2 gets record 2.
        for (int k = 0; k < count; ++k) n->candidates[0]->chars[k] = t->records[i == 1 ? k : 2];
        n->candidates[0]->char_count = count;
        n->candidate_count = 1;
    }
    // The node borrows its candidate's array here. It is one block with two pointers to it, so
    // freeing both would free it twice.
    t->nodes[1]->connected = t->nodes[1]->candidates[0]->chars;
    t->nodes[1]->connected_count = 2;
    return t;
}

void free_one(ls_logical_tree* t) {
    // The release function also frees the array that holds the trees, so even a single tree needs
    // an array from the same allocator.
    ls_logical_tree** array = zalloc<ls_logical_tree*>(1);
    array[0] = t;
    zuvo_ocr_free_logical_tree(array, 1);
}

class LogicalTree : public ::testing::Test {
protected:
    void SetUp() override {
        // The reset comes before the base count is read, and the release test relies on
        // allocation_calls() starting at 0.
        reset();
        base = live_blocks();
    }
    void TearDown() override {
        reset();
        EXPECT_EQ(live_blocks(), base);
    }
    long base = 0;
};

TEST_F(LogicalTree, ReleaseTakesNullArraysEmptyCountsAndNullSlots) {
    zuvo_ocr_free_logical_tree(nullptr, 5);
    EXPECT_EQ(allocation_calls(), 0);

    ls_logical_tree** array = zalloc<ls_logical_tree*>(2);
    ls_logical_tree* kept = array[0] = make_tree();
    zuvo_ocr_free_logical_tree(array, 0);  // only the array goes
    EXPECT_GT(live_blocks(), base);
    // With a count of 0 the tree stayed whole, so it is freed by hand: first its contents, then
    // the tree block itself, which the contents call leaves alone.
    ls_free_logical_tree_contents(kept);
    ocr_mem_free(kept, OCR_MEM_HERE);

    array = zalloc<ls_logical_tree*>(3);
    array[1] = make_tree();  // slots 0 and 2 null
    zuvo_ocr_free_logical_tree(array, 3);
    ls_free_logical_tree_contents(nullptr);
}

TEST_F(LogicalTree, CopyKeepsStructureByIndexAndDropsCellNumbers) {
    ls_logical_tree* src = make_tree();
    ls_logical_tree* copy = ls_copy_logical_tree(src);
    ASSERT_NE(copy, nullptr);
    ASSERT_EQ(copy->node_count, 3u);
    ASSERT_EQ(copy->record_count, 3u);
    EXPECT_EQ(copy->root, copy->nodes[0]);
    EXPECT_EQ(copy->word, 7u);
    for (uint32_t i = 0; i < 3; ++i) {
        ls_logical_node* n = copy->nodes[i];
        EXPECT_NE(n, src->nodes[i]);
        EXPECT_EQ(n->Node_ID, src->nodes[i]->Node_ID);
        EXPECT_EQ(n->Meta_Node_ID, src->nodes[i]->Meta_Node_ID);
        EXPECT_EQ(n->Node_TYPE, src->nodes[i]->Node_TYPE);
        EXPECT_STREQ(n->Meta_Node_char, src->nodes[i]->Meta_Node_char);
        EXPECT_NE(n->Meta_Node_char, src->nodes[i]->Meta_Node_char);
        // The nodes form a chain, so the parent of copied node i is copied node i - 1, and node 0
        // has none.
        EXPECT_EQ(n->parent, i ? copy->nodes[i - 1] : nullptr);
        if (i < 2) {
            EXPECT_EQ(n->children[0], copy->nodes[i + 1]);
        }
        ls_char_info* r = copy->records[i];
        EXPECT_EQ(r->cells, nullptr);
        EXPECT_EQ(r->cell_count, 0u);
        EXPECT_STREQ(r->text, "AB");
        EXPECT_EQ(r->meta_st_no, int32_t(i));
        EXPECT_EQ(r->parents[0], copy->nodes[i < 2 ? 1 : 2]);
        ASSERT_EQ(r->char_count, 2u);
        EXPECT_EQ(r->chars[0]->certainty, 900u);
        EXPECT_EQ(r->chars[0]->block, nullptr);
        EXPECT_EQ(r->chars[1], nullptr);
    }
    EXPECT_STREQ(copy->nodes[1]->class_name, "cls");
    EXPECT_EQ(copy->nodes[1]->candidates[0]->chars[1], copy->records[1]);
    // The sharing has to survive the copy: connected must be the very array of the copied
    // candidate, not a second array with equal entries.
    EXPECT_EQ(copy->nodes[1]->connected, copy->nodes[1]->candidates[0]->chars);
    EXPECT_EQ(copy->nodes[1]->connected_count, 2u);
    EXPECT_EQ(copy->nodes[2]->connected, nullptr);
    ocr_doc_line* line = copy->records[0]->lines[0];
    EXPECT_EQ(line->x2, 30);
    // Line and character must point at each other inside the copy; a link back into the source
    // would dangle once the source is freed.
    EXPECT_EQ(line->chars[0], copy->records[0]->chars[0]);
    EXPECT_EQ(copy->records[0]->chars[0]->line, line);

    free_one(src);  // the copy outlives its source
    EXPECT_STREQ(copy->nodes[0]->Meta_Node_char, "root");
    free_one(copy);
}

TEST_F(LogicalTree, CopyOfForeignReferencesIsNull) {
    struct Case {
        const char* what;
        // Puts one reference to an object that is in neither the node array nor the record array
        // of the tree, so that no index can be found for it.
        void (*spoil)(ls_logical_tree*, ls_logical_node*, ls_char_info*);
    } cases[] = {
        {"root outside", [](ls_logical_tree* t, ls_logical_node* n, ls_char_info*) { t->root = n; }},
        {"candidate record outside",
         [](ls_logical_tree* t, ls_logical_node*, ls_char_info* r) { t->nodes[2]->candidates[0]->chars[0] = r; }},
        {"parent outside", [](ls_logical_tree* t, ls_logical_node* n, ls_char_info*) { t->nodes[2]->parent = n; }},
    };
    for (const Case& c : cases) {
        ls_logical_tree* t = make_tree();
        ls_logical_node stray{};
        ls_char_info record{};
        c.spoil(t, &stray, &record);
        // Counted after the tree is built, so a partly made copy that is left behind shows as a
        // difference.
        long before = live_blocks();
        EXPECT_EQ(ls_copy_logical_tree(t), nullptr) << c.what;
        EXPECT_EQ(live_blocks(), before) << c.what;
        // The stray node and record live on the stack and must not reach the release. All three
        // references are restored, whichever one the case changed.
        t->root = t->nodes[0];
        t->nodes[2]->candidates[0]->chars[0] = t->records[2];
        t->nodes[2]->parent = t->nodes[1];
        free_one(t);
    }
}

TEST_F(LogicalTree, CopyUnderRefusedMemoryLeaksNothing) {
    ls_logical_tree* src = nullptr;
    ls_logical_tree* copy = nullptr;
    long runs = memory_sweep([&] { src = make_tree(); }, [&] { copy = ls_copy_logical_tree(src); },
                             [&] {
                                 // The source is freed in each round, whether or not the copy came
                                 // about, since the setup step makes a new one.
                                 free_one(src);
                                 if (copy) free_one(copy);
                                 copy = nullptr;
                             });
    EXPECT_GT(runs, 20);
}

}  // namespace
