/*
 * Checks how the conversion record of a form definition is built, extended and released. A small
 * hand-made definition and its keyword sets go into ls_make_convert_record, which gives back nodes
 * with levels, sets and pairs, plus the class sets; the append calls then add to one level and one
 * pair of that record. Keyword copies go through a replaceable step, so a test can count them,
 * make them fail, or remove the replacement and run the linked copy. The fixture compares the live
 * blocks before and after a test, so whatever is built has to be released first.
 */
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
// Counts finished copies; one that fails part way does not reach the increment.
int g_copies = 0;
ocr_status copy_double(const ls_keyword* source, ls_keyword* target) {
    // The forced answer comes back before target is touched, so a refused copy leaves it as the
    // caller set it up.
    if (g_copy_answer) return g_copy_answer;
    *target = *source;
    // The struct assignment above made target share the source's array. It is replaced at once by
    // a zeroed one with source->num slots, so that freeing the copy cannot touch the source's
    // characters.
    target->chars = static_cast<ls_keyword_char**>(ocr_mem_calloc(size_t(source->num), sizeof(void*), OCR_MEM_HERE));
    // With no array of its own, target is cleared completely; otherwise num would still claim
    // characters that do not exist.
    if (!target->chars) return *target = ls_keyword{}, 0x10001u;
    for (int32_t i = 0; i < source->num; ++i) {
        target->chars[i] = static_cast<ls_keyword_char*>(ocr_mem_calloc(1, sizeof(ls_keyword_char), OCR_MEM_HERE));
        // Slots after the failed one are still null from calloc, so the partly filled array holds
        // only characters that belong to target.
        if (!target->chars[i]) return ls_free_keyword_contents(target), 0x10001u;
        *target->chars[i] = *source->chars[i];
    }
    ++g_copies;
    return 0;
}

// root R (items, one string of two items) -> A (data, one string of one data entry) -> B
// (items, one string of one item); one class. Keyword sets: R 2, A 1, B 3, the class 2.
struct Definition {
    // The members below point at one another inside the same object. A copied or moved Definition
    // would still refer to the old one, so it has to stay where it was constructed.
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
    // Both slots lead to the same chr, and all eight keywords share this array. The definition's
    // characters are therefore members of this struct, not blocks that could be freed one by one.
    ls_keyword_char* chr_slots[2] = {&chr, &chr};
    std::vector<ls_keyword> keywords = std::vector<ls_keyword>(8);
    std::vector<ls_keyword*> keyword_slots;
    // The first three entries belong to the nodes in node-list order, the fourth to the class.
    ls_node_keywords sets[4]{};

    Definition() {
        strings[0].items = items, strings[0].item_count = 2;
        strings[1].data = data, strings[1].data_count = 1;
        // B's string borrows the items array of R's but counts just its first entry, which gives B
        // one level fewer than R.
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
        // All slots are pushed before the loop below takes addresses into keyword_slots; a later
        // push_back could reallocate the vector and leave the sets with dangling pointers.
        for (ls_keyword& k : keywords) keyword_slots.push_back(&k);
        const int counts[4] = {2, 1, 3, 2};
        int at = 0;
        for (int s = 0; s < 4; ++s) {
            // The sets cut the eight slots into neighbouring runs starting at 0, 2, 3 and 6, so A
            // has keyword 2 and the class has keywords 6 and 7.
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
        // The definition already exists here and still exists in TearDown, so its own memory does
        // not affect the comparison.
        base = live_blocks();
        g_copy_answer = 0;
        g_copies = 0;
        ls_set_pipeline_steps(&steps);
    }
    void TearDown() override {
        release();
        // steps is a member of this fixture, so the registered pointer to it is cleared before the
        // fixture goes away.
        ls_set_pipeline_steps(nullptr);
        EXPECT_EQ(live_blocks(), base);
    }
    void release() {
        // The contents go first, since the record block is needed to reach them. A test may
        // release by itself; TearDown then runs this again with a null record.
        ls_free_convert_all(record);
        ocr_mem_free(record, OCR_MEM_HERE);
        record = nullptr;
    }
    ls_pipeline_steps steps{copy_double, nullptr};
    Definition d;
    ls_state state{};
    ls_conversion* record = nullptr;
    long base = 0;
};

TEST_F(ConvertRecord, LevelsPairEveryNodeWithItsAncestorsKeywords) {
    ASSERT_EQ(ls_make_convert_record(&d.ext, &state, &record, nullptr, d.sets), 0u);
    ASSERT_EQ(record->node_count, 3);
    EXPECT_EQ(record->param_set, &state);
    ls_conv_node *R = record->nodes[0], *A = record->nodes[1], *B = record->nodes[2];
    EXPECT_EQ(record->root_node, R);
    EXPECT_EQ(R->parent, nullptr);
    EXPECT_EQ(A->parent, R);
    EXPECT_EQ(B->parent, A);
    ASSERT_EQ(R->child_count, 1);
    EXPECT_EQ(R->children[0], A);
    // The slot array exists for R's one child, but its entry starts out null.
    ASSERT_NE(R->state.child_slots, nullptr);
    EXPECT_EQ(R->state.child_slots[0], nullptr);
    EXPECT_EQ(B->children, nullptr);
    EXPECT_EQ(A->meta_node, &d.nodes[1]);
    EXPECT_EQ(A->keywords, &d.sets[1]);

    // item entries of R's strings (2), data entries of A's (1), item entries of B's (1); plus one
    EXPECT_EQ(R->level_count, 3);
    // One data entry plus one gives A two levels: itself and its parent. B also gets two, so it is
    // paired with A but not with R.
    EXPECT_EQ(A->level_count, 2);
    EXPECT_EQ(B->level_count, 2);
    // level 0: one set per keyword of the node's list, each with a private copy
    ls_set_level* r0 = R->levels[0];
    ASSERT_EQ(r0->set_count, 2);
    EXPECT_EQ(r0->pair_count, 0);
    EXPECT_EQ(r0->node, R);
    EXPECT_EQ(r0->sets[1]->level, r0);
    EXPECT_EQ(r0->sets[1]->source, &d.keywords[1]);
    ASSERT_NE(r0->sets[1]->keyword, nullptr);
    // source still points at the definition's keyword, while keyword is a separate record with
    // separate characters, so changing a set's keyword leaves the definition alone.
    EXPECT_NE(r0->sets[1]->keyword, &d.keywords[1]);
    EXPECT_NE(r0->sets[1]->keyword->chars, d.keywords[1].chars);
    // R's ancestors lie beyond the root: empty levels
    for (int k = 1; k < 3; ++k) {
        EXPECT_EQ(R->levels[k]->set_count, 0);
        EXPECT_EQ(R->levels[k]->pair_count, 0);
    }
    // A with R: its own keyword again, and one pair per level-0 set of R
    ls_set_level* a1 = A->levels[1];
    EXPECT_EQ(a1->set_count, 1);
    ASSERT_EQ(a1->pair_count, 2);
    for (int g = 0; g < 2; ++g) {
        ls_set_pair* pair = a1->pairs[g];
        EXPECT_EQ(pair->level, a1);
        EXPECT_EQ(pair->ancestor_set, r0->sets[g]);
        ASSERT_EQ(pair->member_count, 1);
        EXPECT_EQ(pair->members[0]->pair, pair);
        // own_set leads back to the node's level 0 set, not to the set stored in this level.
        EXPECT_EQ(pair->members[0]->own_set, A->levels[0]->sets[0]);
        EXPECT_NE(pair->members[0]->keyword, nullptr);
    }
    // B with A: three sets, one pair of three
    EXPECT_EQ(B->levels[0]->set_count, 3);
    ASSERT_EQ(B->levels[1]->pair_count, 1);
    EXPECT_EQ(B->levels[1]->pairs[0]->member_count, 3);
    EXPECT_EQ(B->levels[1]->pairs[0]->ancestor_set, A->levels[0]->sets[0]);
    // the class
    ASSERT_EQ(record->class_set_count, 1);
    ls_class_set* c = record->class_sets[0];
    EXPECT_EQ(c->cls, &d.cls);
    EXPECT_EQ(c->keywords, &d.sets[3]);
    ASSERT_EQ(c->member_count, 2);
    EXPECT_EQ(c->members[0]->word1, 0);
    EXPECT_NE(c->members[0]->keyword, nullptr);
    // 2 + 1 + (1 + 2) + 3 + (3 + 3) + 2 private copies
    EXPECT_EQ(g_copies, 17);

    // a second release finds nothing left
    ls_free_convert_all(record);
    EXPECT_EQ(record->nodes, nullptr);
    EXPECT_EQ(record->class_set_count, 0);
    EXPECT_EQ(record->param_set, nullptr);
}

TEST_F(ConvertRecord, BrokenDefinitionsAndFailedCopiesAreRefused) {
    EXPECT_EQ(ls_make_convert_record(nullptr, &state, &record, nullptr, d.sets), 0x10000u);
    EXPECT_EQ(record, nullptr);
    // Unlike d.ext, this block has 1 as its first field and no structure pointer.
    ocr_extended_param v1{1, 0, nullptr, nullptr};
    EXPECT_EQ(ls_make_convert_record(&v1, &state, &record, nullptr, d.sets), 0x10000u);
    EXPECT_EQ(ls_make_convert_record(&d.ext, &state, &record, nullptr, nullptr), 0x10000u);

    // a child outside the node list
    ls_meta_node stranger{};
    // children[1] is the slot A's child list points to, so A now names a child that node_slots
    // does not hold.
    d.children[1] = &stranger;
    EXPECT_EQ(ls_make_convert_record(&d.ext, &state, &record, nullptr, d.sets), 0x10000u);
    // Release also follows a refused build, so whatever was made up to the refusal is gone before
    // the next attempt.
    release();
    d.children[1] = &d.nodes[2];
    // a node listed before its parent
    std::swap(d.node_slots[1], d.node_slots[2]);
    // The list now reads R, B, A, while B's parent is still A.
    EXPECT_EQ(ls_make_convert_record(&d.ext, &state, &record, nullptr, d.sets), 0x10000u);
    release();
    std::swap(d.node_slots[1], d.node_slots[2]);

    g_copy_answer = 0x30001u;
    // The copy's own status comes out unchanged, not turned into one of the builder's codes.
    EXPECT_EQ(ls_make_convert_record(&d.ext, &state, &record, nullptr, d.sets), 0x30001u);
    release();
    g_copy_answer = 0;

    long leak_at = -1;
    const long refused = memory_sweep(
        [] {}, [&] { ls_make_convert_record(&d.ext, &state, &record, nullptr, d.sets); }, [&] { release(); },
        &leak_at);
    // The lower bound guards against a build that stops early and so asks for hardly any memory.
    EXPECT_GT(refused, 30) << leak_at;
}

TEST_F(ConvertRecord, AppendedSetsAndMembersCopyTheirTemplates) {
    ASSERT_EQ(ls_make_convert_record(&d.ext, &state, &record, nullptr, d.sets), 0u);
    ls_set_level* level = record->nodes[1]->levels[0];
    ls_set* templ = level->sets[0];
    ls_set* booked[2] = {record->nodes[0]->levels[0]->sets[0], record->nodes[0]->levels[0]->sets[1]};
    // This array is released together with the set, so it has to come from the same allocator as
    // the record. The sets it points to stay owned by R's level.
    templ->state.item_bookings = static_cast<ls_set**>(ocr_mem_calloc(2, sizeof(ls_set*), OCR_MEM_HERE));
    templ->state.item_bookings[0] = booked[0], templ->state.item_bookings[1] = booked[1];
    templ->state.item_booking_count = 2;
    templ->state.flags = 4, templ->state.score = 0.5f, templ->state.rank = 7;
    // A shallow copy that borrows the definition's characters. With num cut to 1, the appended
    // keyword can be told from the template's, which has 2.
    ls_keyword trimmed = d.keywords[7];
    trimmed.num = 1;

    ASSERT_EQ(ls_make_params_append_item(level, templ, &trimmed), 0u);
    ASSERT_EQ(level->set_count, 2);
    ls_set* added = level->sets[1];
    EXPECT_EQ(level->sets[0], templ);
    EXPECT_EQ(added->level, level);
    // The new set mixes two origins: source and state come from the template, the keyword from
    // trimmed.
    EXPECT_EQ(added->source, templ->source);
    EXPECT_EQ(added->keyword->num, 1);
    EXPECT_EQ(added->state.flags, 4u);
    EXPECT_EQ(added->state.score, 0.5f);
    EXPECT_EQ(added->state.rank, 7u);
    ASSERT_EQ(added->state.item_booking_count, 2);
    // The array is duplicated but its entries are the same pointers, so both sets refer to R's
    // sets while each has its own array to free.
    EXPECT_NE(added->state.item_bookings, templ->state.item_bookings);
    EXPECT_EQ(added->state.item_bookings[1], booked[1]);
    EXPECT_EQ(added->state.data_bookings, nullptr);

    ls_set_pair* pair = record->nodes[1]->levels[1]->pairs[0];
    ls_set_member* member = pair->members[0];
    member->cost = 0.1f, member->booked = 1, member->flags = 2, member->message = 3.0f;
    ASSERT_EQ(ls_make_params_append_keyword(pair, added, member), 0u);
    ASSERT_EQ(pair->member_count, 2);
    ls_set_member* m = pair->members[1];
    EXPECT_EQ(m->pair, pair);
    EXPECT_EQ(m->own_set, added);
    EXPECT_NE(m->keyword, member->keyword);
    // The keyword is copied from the template member, not from the added set: num is 2 here,
    // whereas added's keyword has 1.
    EXPECT_EQ(m->keyword->num, member->keyword->num);
    // Exact comparison works for 0.1f because the value is copied, not computed.
    EXPECT_EQ(m->cost, 0.1f);
    EXPECT_EQ(m->booked, 1);
    EXPECT_EQ(m->flags, 2u);
    EXPECT_EQ(m->message, 3.0f);

    // a failed copy or refused memory appends nothing and keeps nothing
    g_copy_answer = 0x30001u;
    EXPECT_EQ(ls_make_params_append_item(level, templ, &trimmed), 0x30001u);
    EXPECT_EQ(ls_make_params_append_keyword(pair, added, member), 0x30001u);
    g_copy_answer = 0;
    EXPECT_EQ(level->set_count, 2);
    EXPECT_EQ(pair->member_count, 2);
    EXPECT_EQ(ls_make_params_append_item(nullptr, templ, &trimmed), 0x10000u);
    EXPECT_EQ(ls_make_params_append_keyword(pair, added, nullptr), 0x10000u);
    // Takes the level back to two sets so that the sweep's runs start alike. A keyword's contents
    // and a set's state are freed before the blocks that hold them. After a failed append the loop
    // has nothing to do.
    auto drop_appended = [&] {
        while (level->set_count > 2) {
            ls_set* last = level->sets[--level->set_count];
            ls_free_keyword_contents(last->keyword);
            ocr_mem_free(last->keyword, OCR_MEM_HERE);
            ls_free_set_state(&last->state);
            ocr_mem_free(last, OCR_MEM_HERE);
        }
    };
    long leak_at = -1;
    EXPECT_GT(memory_sweep([] {}, [&] { ls_make_params_append_item(level, templ, &trimmed); }, drop_appended,
                           &leak_at),
              3)
        << leak_at;
}

// The same record and appends over the linked deep copy of the keyword records.
TEST_F(ConvertRecord, RecordAndAppendsOverTheLinkedKeywordCopy) {
    // Removes the fixture's copy step, so g_copies and g_copy_answer play no part in this test.
    ls_set_pipeline_steps(nullptr);
    long leak_at = -1;
    EXPECT_GT(memory_sweep(
                  [] {}, [&] { ls_make_convert_record(&d.ext, &state, &record, nullptr, d.sets); },
                  [&] { release(); }, &leak_at),
              30)
        << leak_at;
    ASSERT_EQ(ls_make_convert_record(&d.ext, &state, &record, nullptr, d.sets), 0u);
    ls_set_level* level = record->nodes[1]->levels[0];
    ls_set* templ = level->sets[0];
    EXPECT_NE(templ->keyword->chars, templ->source->chars) << "own characters";
    ls_keyword trimmed = d.keywords[7];
    trimmed.num = 1;
    ASSERT_EQ(ls_make_params_append_item(level, templ, &trimmed), 0u);
    ls_set* added = level->sets[level->set_count - 1];
    EXPECT_EQ(added->keyword->num, 1);
    // 900 was set on the shared chr, so finding it here shows that the copy carried the
    // character's contents over.
    EXPECT_EQ(added->keyword->chars[0]->certainty, 900u);
    ls_set_pair* pair = record->nodes[1]->levels[1]->pairs[0];
    ASSERT_EQ(ls_make_params_append_keyword(pair, added, pair->members[0]), 0u);
    EXPECT_NE(pair->members[pair->member_count - 1]->keyword->chars, pair->members[0]->keyword->chars);
}

}  // namespace
