// The verification and word-evaluation exports over their bodies: the version the record
// names, nothing for any other record, and the evaluated tree's common root.
#include <gtest/gtest.h>

#include <vector>

#include "extraction_helpers.h"
#include "extractword.src/ext_drivers.h"
#include "memcorewrapper.h"

namespace {

ls_logical_node* new_node() {
    return static_cast<ls_logical_node*>(ocr_mem_calloc(1, sizeof(ls_logical_node), OCR_MEM_HERE));
}

void give_candidate(ls_logical_node* n, std::vector<ls_char_info*> chars) {
    auto* c = static_cast<ls_candidate*>(ocr_mem_calloc(1, sizeof(ls_candidate), OCR_MEM_HERE));
    c->chars = static_cast<ls_char_info**>(ocr_mem_calloc(chars.size(), sizeof(ls_char_info*), OCR_MEM_HERE));
    for (size_t i = 0; i < chars.size(); ++i) c->chars[i] = chars[i];
    c->char_count = int32_t(chars.size());
    n->candidates = static_cast<ls_candidate**>(ocr_mem_calloc(1, sizeof(ls_candidate*), OCR_MEM_HERE));
    n->candidates[0] = c;
    n->candidate_count = 1;
}

struct ExtractionExports : ::testing::Test {
    zuvoocr_keyword definition{};
    ls_meta_logical_structure meta{};
    ocr_document_structure doc{};
};

TEST_F(ExtractionExports, NullOrUnknownVersionDoesNothing) {
    const ocr_extended_param records[] = {
        {2, 0, nullptr, nullptr}, {1, 0, nullptr, nullptr}, {0, 0, &definition, &meta}, {3, 0, &definition, &meta}};
    for (const ocr_extended_param& p : records) {
        ls_logical_tree** trees = reinterpret_cast<ls_logical_tree**>(0x5);
        EXPECT_EQ(zuvo_ocr_extended_verify_data_area(0, 0, 0, &p, 0, 0, 0), 0u) << p.version;
        EXPECT_EQ(zuvo_ocr_extended_extract_word_evaluate(nullptr, nullptr, nullptr, &p, nullptr, &trees), 0u)
            << p.version;
        EXPECT_EQ(trees, reinterpret_cast<ls_logical_tree**>(0x5));
    }
}

// Without a page the bodies answer their own check (0x20002, not 0 nor "not available"); an
// evaluation that fails leaves the caller the array, its tree slot empty.
TEST_F(ExtractionExports, TheRecordsVersionReachesItsBody) {
    // Verification converts a page without text image first, with the word extraction's own
    // conversion.
    const uintptr_t page = reinterpret_cast<uintptr_t>(&doc);
    const ocr_extended_param by_version[2] = {{1, 0, &definition, nullptr}, {2, 0, nullptr, &meta}};
    EXPECT_EQ(zuvo_ocr_verify_data_area(0, 0, page, &definition, 0, 0, 0), 0x20002u);
    for (const ocr_extended_param& p : by_version) {
        EXPECT_EQ(zuvo_ocr_extended_verify_data_area(0, 0, page, &p, 0, 0, 0), 0x20002u) << p.version;
        const ocr_evaluate_param param{nullptr, 0, 0, 0};
        ls_logical_tree** trees = nullptr;
        EXPECT_EQ(zuvo_ocr_extended_extract_word_evaluate(nullptr, &param, nullptr, &p, nullptr, &trees), 0x20002u)
            << p.version;
        ASSERT_NE(trees, nullptr);
        EXPECT_EQ(trees[0], nullptr);
        zuvo_ocr_free_logical_tree(trees, 1);
    }
    EXPECT_EQ(doc.subpixel_image, nullptr);
}

// Three nodes: the first and the third use record a, the third twice; the second uses b.
TEST_F(ExtractionExports, TheEvaluatedTreeGetsACommonRoot) {
    auto** trees = static_cast<ls_logical_tree**>(ocr_mem_calloc(1, sizeof(ls_logical_tree*), OCR_MEM_HERE));
    auto* t = static_cast<ls_logical_tree*>(ocr_mem_calloc(1, sizeof(ls_logical_tree), OCR_MEM_HERE));
    trees[0] = t;
    t->nodes = static_cast<ls_logical_node**>(ocr_mem_calloc(3, sizeof(ls_logical_node*), OCR_MEM_HERE));
    t->node_count = 3;
    for (uint32_t i = 0; i < 3; ++i) t->nodes[i] = new_node();
    auto* a = static_cast<ls_char_info*>(ocr_mem_calloc(1, sizeof(ls_char_info), OCR_MEM_HERE));
    auto* b = static_cast<ls_char_info*>(ocr_mem_calloc(1, sizeof(ls_char_info), OCR_MEM_HERE));
    give_candidate(t->nodes[0], {a});
    give_candidate(t->nodes[1], {b});
    give_candidate(t->nodes[2], {a, a});
    ASSERT_EQ(ewe_add_tree_root(t, new_node()), 0u);
    ASSERT_EQ(t->node_count, 4u);
    ls_logical_node* root = t->nodes[3];
    EXPECT_EQ(t->root, root);
    EXPECT_EQ(root->attribute, 0xFFFFFFFFu);
    EXPECT_EQ(root->Node_TYPE, 0xFFFFFFFFu);
    EXPECT_EQ(root->class_number, -1);
    ASSERT_EQ(root->child_count, 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(root->children[i], t->nodes[i]);
        EXPECT_EQ(t->nodes[i]->parent, root);
    }
    // Record a once (nodes 0, 2, 2: once per use), then b (node 1).
    ASSERT_EQ(t->record_count, 2u);
    EXPECT_EQ(t->records[0], a);
    ASSERT_EQ(a->parent_count, 3u);
    EXPECT_EQ(a->parents[0], t->nodes[0]);
    EXPECT_EQ(a->parents[1], t->nodes[2]);
    EXPECT_EQ(a->parents[2], t->nodes[2]);
    ASSERT_EQ(t->records[1]->parent_count, 1u);
    EXPECT_EQ(t->records[1]->parents[0], t->nodes[1]);
    zuvo_ocr_free_logical_tree(trees, 1);
}

}  // namespace
