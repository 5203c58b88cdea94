#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "extraction_seam.h"
#include "memcorewrapper.h"

namespace {

std::vector<std::string> g_calls;

ocr_status v1_verify(uintptr_t, uintptr_t, uintptr_t, void*, uintptr_t, uintptr_t, uintptr_t) {
    g_calls.push_back("verify v1");
    return 0;
}
ocr_status v2_verify(uintptr_t, uintptr_t, uintptr_t, void* def, uintptr_t, uintptr_t, uintptr_t) {
    g_calls.push_back(def ? "verify v2" : "verify v2 null");
    return 0;
}

ls_logical_node* new_node() {
    auto* n = static_cast<ls_logical_node*>(ocr_mem_calloc(1, sizeof(ls_logical_node), OCR_MEM_HERE));
    n->attribute = 0;
    return n;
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

ocr_status g_evaluation = 0;
// Three nodes: the first and the third use record a, the third twice; the second uses b.
ocr_status evaluate_three(const ocr_document_input*, const void*, ocr_document_structure*, void* def, void*,
                          ls_logical_tree** trees) {
    g_calls.push_back(def ? "evaluate" : "evaluate null");
    if (g_evaluation) return g_evaluation;
    auto* t = static_cast<ls_logical_tree*>(ocr_mem_calloc(1, sizeof(ls_logical_tree), OCR_MEM_HERE));
    t->nodes = static_cast<ls_logical_node**>(ocr_mem_calloc(3, sizeof(ls_logical_node*), OCR_MEM_HERE));
    t->node_count = 3;
    for (auto& n : std::vector<ls_logical_node**>{&t->nodes[0], &t->nodes[1], &t->nodes[2]}) *n = new_node();
    auto* a = static_cast<ls_char_info*>(ocr_mem_calloc(1, sizeof(ls_char_info), OCR_MEM_HERE));
    auto* b = static_cast<ls_char_info*>(ocr_mem_calloc(1, sizeof(ls_char_info), OCR_MEM_HERE));
    give_candidate(t->nodes[0], {a});
    give_candidate(t->nodes[1], {b});
    give_candidate(t->nodes[2], {a, a});
    trees[0] = t;
    return 0;
}

class Wrappers : public ::testing::Test {
protected:
    void SetUp() override {
        g_calls.clear();
        g_evaluation = 0;
        s_.verify_v1 = v1_verify;
        s_.verify_v2 = v2_verify;
        s_.evaluate_v1 = evaluate_three;
        s_.evaluate_v2 = evaluate_three;
        extraction_seam_set(&s_);
    }
    void TearDown() override { extraction_seam_set(nullptr); }
    // Every extended export with the parameter; the out words are written only by a body.
    std::vector<ocr_status> call_all(const ocr_extended_param& p) {
        ls_logical_tree** trees = reinterpret_cast<ls_logical_tree**>(0x5);
        uint32_t count = 77;
        std::vector<ocr_status> st;
        st.push_back(zuvo_ocr_extended_verify_data_area(0, 0, 0, &p, 0, 0, 0));
        st.push_back(zuvo_ocr_extended_extract_word_evaluate(nullptr, nullptr, nullptr, &p, nullptr, &trees));
        EXPECT_EQ(trees, reinterpret_cast<ls_logical_tree**>(0x5));
        EXPECT_EQ(count, 77u);
        return st;
    }
    extraction_services s_{};
    int definition_ = 0;
};

TEST_F(Wrappers, NullOrUnknownVersionDoesNothing) {
    for (const uint32_t version : {2u, 1u, 0u, 3u}) {
        g_calls.clear();
        ocr_extended_param p{version, 0, nullptr, nullptr};
        if (version == 0 || version == 3) p.definition_v1 = reinterpret_cast<zuvoocr_keyword*>(&definition_);
        for (const ocr_status st : call_all(p)) EXPECT_EQ(st, 0u) << "version " << version;
        EXPECT_TRUE(g_calls.empty()) << "version " << version;
    }
}

TEST_F(Wrappers, DispatchOnTheVersion) {
    ocr_extended_param v1{1, 0, reinterpret_cast<zuvoocr_keyword*>(&definition_), nullptr};
    EXPECT_EQ(zuvo_ocr_extended_verify_data_area(0, 0, 0, &v1, 0, 0, 0), 0u);
    ocr_extended_param v2{2, 0, nullptr, reinterpret_cast<ls_meta_logical_structure*>(&definition_)};
    EXPECT_EQ(zuvo_ocr_extended_verify_data_area(0, 0, 0, &v2, 0, 0, 0), 0u);
    EXPECT_EQ(g_calls, (std::vector<std::string>{"verify v1", "verify v2"}));
    extraction_seam_set(nullptr);  // bodies not linked: not available
    EXPECT_EQ(zuvo_ocr_extract_data(0, 0, 0, 0, 0, 0, 0), 0x10000u);
    EXPECT_EQ(zuvo_ocr_extended_verify_data_area(0, 0, 0, &v2, 0, 0, 0), 0x10000u);
}

TEST_F(Wrappers, ExtractWordLightAlwaysAnswersMinusOne) {
    EXPECT_EQ(zuvo_ocr_extract_word_light(0, 0, 0, 0), 0xFFFFFFFFu);
    EXPECT_EQ(zuvo_ocr_extract_word_light(1, 2, 3, 4), 0xFFFFFFFFu);
}

TEST_F(Wrappers, EvaluationGivesTheTreeACommonRoot) {
    ls_logical_tree** trees = nullptr;
    ASSERT_EQ(zuvo_ocr_extract_word_evaluate(nullptr, nullptr, nullptr,
                                             reinterpret_cast<zuvoocr_keyword*>(&definition_), nullptr, &trees),
              0u);
    ASSERT_NE(trees, nullptr);
    ls_logical_tree* t = trees[0];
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
    ls_char_info* a = t->records[0];
    EXPECT_EQ(a, t->nodes[0]->candidates[0]->chars[0]);
    ASSERT_EQ(a->parent_count, 3u);
    EXPECT_EQ(a->parents[0], t->nodes[0]);
    EXPECT_EQ(a->parents[1], t->nodes[2]);
    EXPECT_EQ(a->parents[2], t->nodes[2]);
    ASSERT_EQ(t->records[1]->parent_count, 1u);
    EXPECT_EQ(t->records[1]->parents[0], t->nodes[1]);
    zuvo_ocr_free_logical_tree(trees, 1);
}

TEST_F(Wrappers, EvaluationFailureIsReturnedUnchanged) {
    g_evaluation = 0x30005;
    ls_logical_tree** trees = nullptr;
    ocr_extended_param v2{2, 0, nullptr, reinterpret_cast<ls_meta_logical_structure*>(&definition_)};
    EXPECT_EQ(zuvo_ocr_extended_extract_word_evaluate(nullptr, nullptr, nullptr, &v2, nullptr, &trees), 0x30005u);
    ASSERT_NE(trees, nullptr);  // the array stays with the caller
    EXPECT_EQ(trees[0], nullptr);
    zuvo_ocr_free_logical_tree(trees, 1);
}

}  // namespace
