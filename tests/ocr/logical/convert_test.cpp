#include <gtest/gtest.h>

#include <vector>

#include "color_alloc.h"
#include "convert_record.h"
#include "logical_services.h"
#include "memcorewrapper.h"

using namespace colortest;

namespace {

// A keyword copy as the keyword steps make it: the record, its own character array and
// characters.
ocr_status g_copy_answer = 0;
int g_copies = 0;
ocr_status copy_double(const ls_keyword* source, ls_keyword* target) {
    if (g_copy_answer) return g_copy_answer;
    *target = *source;
    target->chars = static_cast<ls_keyword_char**>(ocr_mem_calloc(size_t(source->num), sizeof(void*), OCR_MEM_HERE));
    if (!target->chars) return *target = ls_keyword{}, 0x10001u;
    for (int32_t i = 0; i < source->num; ++i) {
        target->chars[i] = static_cast<ls_keyword_char*>(ocr_mem_calloc(1, sizeof(ls_keyword_char), OCR_MEM_HERE));
        if (!target->chars[i]) return ls_free_keyword_contents(target), 0x10001u;
        *target->chars[i] = *source->chars[i];
    }
    ++g_copies;
    return 0;
}

// root R (items, one string of two items) -> A (data, one string of one data entry) -> B
// (items, one string of one item); one class. Keyword sets: R 2, A 1, B 3, the class 2.
struct Definition {
    ls_meta_logical_item items[2]{};
    ls_meta_logical_data data[1]{};
    ls_meta_string strings[3]{};
    ls_meta_string* string_slots[3] = {&strings[0], &strings[1], &strings[2]};
    ls_meta_node nodes[3]{};
    ls_meta_node* node_slots[3] = {&nodes[0], &nodes[1], &nodes[2]};
    ls_meta_node* children[2] = {&nodes[1], &nodes[2]};
    ls_meta_class cls{};
    ls_meta_class* class_slots[1] = {&cls};
    ls_meta_logical_structure meta{};
    ocr_extended_param ext{2, 0, nullptr, &meta};

    ls_keyword_char chr{};
    ls_keyword_char* chr_slots[2] = {&chr, &chr};
    std::vector<ls_keyword> keywords = std::vector<ls_keyword>(8);
    std::vector<ls_keyword*> keyword_slots;
    ls_node_keywords sets[4]{};

    Definition() {
        strings[0].items = items, strings[0].item_count = 2;
        strings[1].data = data, strings[1].data_count = 1;
        strings[2].items = items, strings[2].item_count = 1;
        for (int i = 0; i < 3; ++i) {
            nodes[i].type = i == 1 ? 1 : 0;
            nodes[i].strings = &string_slots[i];
            nodes[i].string_count = 1;
        }
        nodes[0].children = &children[0], nodes[0].child_count = 1;
        nodes[1].parent = &nodes[0], nodes[1].children = &children[1], nodes[1].child_count = 1;
        nodes[2].parent = &nodes[1];
        meta.root = &nodes[0];
        meta.nodes = node_slots, meta.node_count = 3;
        meta.classes = class_slots, meta.class_count = 1;
        chr.certainty = 900;
        for (ls_keyword& k : keywords) k.chars = chr_slots, k.num = 2;
        for (ls_keyword& k : keywords) keyword_slots.push_back(&k);
        const int counts[4] = {2, 1, 3, 2};
        int at = 0;
        for (int s = 0; s < 4; ++s) {
            sets[s].keywords = &keyword_slots[at];
            sets[s].keyword_count = counts[s];
            at += counts[s];
        }
    }
};

class ConvertRecord : public ::testing::Test {
protected:
    void SetUp() override {
        reset();
        base = live_blocks();
        g_copy_answer = 0;
        g_copies = 0;
        ls_set_pipeline_steps(&steps);
    }
    void TearDown() override {
        release();
        ls_set_pipeline_steps(nullptr);
        EXPECT_EQ(live_blocks(), base);
    }
    void release() {
        ls_free_convert_all(record);
        ocr_mem_free(record, OCR_MEM_HERE);
        record = nullptr;
    }
    ls_pipeline_steps steps{copy_double, nullptr};
    Definition d;
    ls_state state{};
    ls_convert_record* record = nullptr;
    long base = 0;
};

TEST_F(ConvertRecord, SlotsPairEveryNodeWithItsAncestorsKeywords) {
    ASSERT_EQ(ls_make_convert_record(&d.ext, &state, &record, nullptr, d.sets), 0u);
    ASSERT_EQ(record->node_count, 3);
    EXPECT_EQ(record->state, &state);
    EXPECT_EQ(record->word5, 0);
    ls_convert_node *R = record->nodes[0], *A = record->nodes[1], *B = record->nodes[2];
    EXPECT_EQ(record->first, R);
    EXPECT_EQ(R->parent, nullptr);
    EXPECT_EQ(A->parent, R);
    EXPECT_EQ(B->parent, A);
    ASSERT_EQ(R->child_count, 1);
    EXPECT_EQ(R->children[0], A);
    ASSERT_NE(R->per_child, nullptr);
    EXPECT_EQ(R->per_child[0], nullptr);
    EXPECT_EQ(B->children, nullptr);
    EXPECT_EQ(A->node, &d.nodes[1]);
    EXPECT_EQ(A->keywords, &d.sets[1]);

    // item entries of R's strings (2), data entries of A's (1), item entries of B's (1); plus one
    EXPECT_EQ(R->slot_count, 3);
    EXPECT_EQ(A->slot_count, 2);
    EXPECT_EQ(B->slot_count, 2);
    // slot 0: one entry per keyword of the node's set, each with a private copy
    ls_convert_slot* r0 = R->slots[0];
    ASSERT_EQ(r0->keyword_count, 2);
    EXPECT_EQ(r0->group_count, 0);
    EXPECT_EQ(r0->node, R);
    EXPECT_EQ(r0->keywords[1]->slot, r0);
    EXPECT_EQ(r0->keywords[1]->keyword, &d.keywords[1]);
    ASSERT_NE(r0->keywords[1]->copy, nullptr);
    EXPECT_NE(r0->keywords[1]->copy, &d.keywords[1]);
    EXPECT_NE(r0->keywords[1]->copy->chars, d.keywords[1].chars);
    // R's ancestors lie beyond the root: empty slots
    for (int k = 1; k < 3; ++k) {
        EXPECT_EQ(R->slots[k]->keyword_count, 0);
        EXPECT_EQ(R->slots[k]->group_count, 0);
    }
    // A with R: its own keyword again, and one group per keyword entry of R's slot 0
    ls_convert_slot* a1 = A->slots[1];
    EXPECT_EQ(a1->keyword_count, 1);
    ASSERT_EQ(a1->group_count, 2);
    for (int g = 0; g < 2; ++g) {
        ls_convert_group* group = a1->groups[g];
        EXPECT_EQ(group->slot, a1);
        EXPECT_EQ(group->ancestor, r0->keywords[g]);
        ASSERT_EQ(group->entry_count, 1);
        EXPECT_EQ(group->entries[0]->group, group);
        EXPECT_EQ(group->entries[0]->own, A->slots[0]->keywords[0]);
        EXPECT_NE(group->entries[0]->copy, nullptr);
    }
    // B with A: three entries, one group of three
    EXPECT_EQ(B->slots[0]->keyword_count, 3);
    ASSERT_EQ(B->slots[1]->group_count, 1);
    EXPECT_EQ(B->slots[1]->groups[0]->entry_count, 3);
    EXPECT_EQ(B->slots[1]->groups[0]->ancestor, A->slots[0]->keywords[0]);
    // the class
    ls_convert_class* c = record->classes[0];
    EXPECT_EQ(c->cls, &d.cls);
    EXPECT_EQ(c->keywords, &d.sets[3]);
    ASSERT_EQ(c->entry_count, 2);
    EXPECT_EQ(c->entries[0].f1, 0);
    EXPECT_NE(c->entries[0].copy, nullptr);
    EXPECT_EQ(record->classes[1], nullptr);
    // 2 + 1 + (1 + 2) + 3 + (3 + 3) + 2 private copies
    EXPECT_EQ(g_copies, 17);
}

TEST_F(ConvertRecord, BrokenDefinitionsAndFailedCopiesAreRefused) {
    EXPECT_EQ(ls_make_convert_record(nullptr, &state, &record, nullptr, d.sets), 0x10000u);
    EXPECT_EQ(record, nullptr);
    ocr_extended_param v1{1, 0, nullptr, nullptr};
    EXPECT_EQ(ls_make_convert_record(&v1, &state, &record, nullptr, d.sets), 0x10000u);
    EXPECT_EQ(ls_make_convert_record(&d.ext, &state, &record, nullptr, nullptr), 0x10000u);

    // a child outside the node list
    ls_meta_node stranger{};
    d.children[1] = &stranger;
    EXPECT_EQ(ls_make_convert_record(&d.ext, &state, &record, nullptr, d.sets), 0x10000u);
    release();
    d.children[1] = &d.nodes[2];
    // a node listed before its parent
    std::swap(d.node_slots[1], d.node_slots[2]);
    EXPECT_EQ(ls_make_convert_record(&d.ext, &state, &record, nullptr, d.sets), 0x10000u);
    release();
    std::swap(d.node_slots[1], d.node_slots[2]);

    g_copy_answer = 0x30001u;
    EXPECT_EQ(ls_make_convert_record(&d.ext, &state, &record, nullptr, d.sets), 0x30001u);
    release();
    g_copy_answer = 0;

    long leak_at = -1;
    const long refused = memory_sweep(
        [] {}, [&] { ls_make_convert_record(&d.ext, &state, &record, nullptr, d.sets); }, [&] { release(); },
        &leak_at);
    EXPECT_GT(refused, 30) << leak_at;
}

}  // namespace
