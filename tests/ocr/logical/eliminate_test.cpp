// Link elimination of the second pipeline on hand-made conversion records.
#include <gtest/gtest.h>

#include <deque>
#include <vector>

#include "convert_record.h"
#include "ls_eliminate.h"

namespace {

ocr_rect box(int x1, int y1, int x2, int y2) { return ocr_rect{uint16_t(x1), uint16_t(y1), uint16_t(x2), uint16_t(y2)}; }

// Records that outlive the calls: sets over keywords, pairs of one level, node entries.
struct records {
    std::deque<ls_keyword> keywords;
    std::deque<ls_set> sets;
    std::deque<ls_set_member> members;
    std::deque<std::vector<ls_set_member*>> member_lists;
    std::deque<ls_set_pair> pairs;
    std::vector<ls_set_pair*> pair_list;
    ls_set_level level{};
    ls_set_level* levels[1] = {&level};
    ls_conv_node node{};
    std::vector<ls_conv_node*> nodes{&node};
    ls_conversion conversion{};

    records() {
        node.levels = levels;
        node.level_count = 1;
        level.node = &node;
    }
    ls_set* set(ocr_rect area, int32_t no_area = 0) {
        keywords.emplace_back();
        keywords.back().area = area;
        keywords.back().no_area = no_area;
        sets.emplace_back();
        sets.back().keyword = &keywords.back();
        return &sets.back();
    }
    // A pair of the level with the ancestor set and one live member per own set.
    std::vector<ls_set_member*>& pair(ls_set* ancestor, std::initializer_list<ls_set*> own) {
        member_lists.emplace_back();
        for (ls_set* s : own) {
            members.emplace_back();
            members.back().own_set = s;
            members.back().booked = 1;
            member_lists.back().push_back(&members.back());
        }
        pairs.emplace_back();
        pairs.back().ancestor_set = ancestor;
        pairs.back().members = member_lists.back().data();
        pairs.back().member_count = int32_t(member_lists.back().size());
        pair_list.push_back(&pairs.back());
        level.pairs = pair_list.data();
        level.pair_count = int32_t(pair_list.size());
        return member_lists.back();
    }
    ls_conversion* get() {
        conversion.nodes = nodes.data();
        conversion.node_count = int32_t(nodes.size());
        return &conversion;
    }
};

TEST(Eliminate, ADataSetBetweenTheItemAndAFartherOneCutsTheFarthersLink) {
    records r;
    ls_set* a = r.set(box(0, 0, 10, 10));
    ls_set* t = r.set(box(20, 0, 30, 10));
    ls_set* s = r.set(box(40, 0, 50, 10));
    auto& m = r.pair(a, {s, t});
    ASSERT_EQ(ls_eliminate_nearer_own(nullptr, r.get()), 0u);
    EXPECT_EQ(m[0]->booked, 0) << "S lies behind T";
    EXPECT_EQ(m[1]->booked, 1);
}

TEST(Eliminate, AnAnchorBetweenTheSetAndAFartherAnchorCutsTheFarthersLink) {
    records r;
    ls_set* a = r.set(box(0, 0, 10, 10));
    ls_set* b = r.set(box(20, 0, 30, 10));
    ls_set* s = r.set(box(40, 0, 50, 10));
    auto& from_a = r.pair(a, {s});
    auto& from_b = r.pair(b, {s});
    ASSERT_EQ(ls_eliminate_nearer_anchor(nullptr, r.get()), 0u);
    EXPECT_EQ(from_a[0]->booked, 0);
    EXPECT_EQ(from_b[0]->booked, 1);
}

TEST(Eliminate, AcrossAreasOnlyForKeywordsOutsideEveryTable) {
    // One layout area covering the right half of the page.
    ocr_doc_block area{};
    area.rect = box(100, 0, 200, 100);
    ocr_doc_block* blocks[] = {&area};
    ocr_doc_area page{};
    page.blocks = blocks;
    page.block_count = 1;
    ocr_document_structure doc{};
    doc.root = &page;
    records r;
    ls_set* a = r.set(box(0, 0, 10, 10), 1);
    ls_set* out = r.set(box(150, 0, 160, 10), 1);
    ls_set* apart = r.set(box(20, 0, 30, 10), 1);
    ls_set* in_table = r.set(box(150, 0, 160, 10), 0);
    auto& m = r.pair(a, {out, apart, in_table});
    ASSERT_EQ(ls_eliminate_across_areas(&doc, r.get()), 0u);
    EXPECT_EQ(m[0]->booked, 0) << "the union box reaches into the area";
    EXPECT_EQ(m[1]->booked, 1);
    EXPECT_EQ(m[2]->booked, 1) << "a keyword inside a table is never touched";
    // Without layout areas nothing is cut.
    m[0]->booked = 1;
    page.block_count = 0;
    ASSERT_EQ(ls_eliminate_across_areas(&doc, r.get()), 0u);
    EXPECT_EQ(m[0]->booked, 1);
}

TEST(Eliminate, CutUnlessTheSeparatingNodeDescendsFromTheAncestorsNode) {
    for (bool descendant : {false, true}) {
        records r;  // r.node: the open node holding the pair
        ls_conv_node anchor{}, separating{}, elsewhere{};
        ls_set_level anchor_level{};
        anchor_level.node = &anchor;
        ls_set* a = r.set(box(0, 0, 10, 10));
        a->level = &anchor_level;
        ls_set* s = r.set(box(40, 0, 50, 10));
        ls_set* d = r.set(box(20, 0, 30, 10));  // in the gap between A and S
        anchor.state.decided = 1;
        anchor.state.chosen_set = a;
        separating.state.decided = 1;
        separating.state.chosen_set = d;
        separating.parent = descendant ? &anchor : &elsewhere;
        r.nodes = {&anchor, &r.node, &separating};
        auto& m = r.pair(a, {s});
        ASSERT_EQ(ls_eliminate_cut_links(r.get()), 0u);
        EXPECT_EQ(m[0]->booked, descendant ? 1 : 0) << descendant;
    }
}

}  // namespace
