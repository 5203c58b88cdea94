// Characters claimed by two decided nodes of the second pipeline.
#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "color_alloc.h"
#include "convert_record.h"
#include "ls_char.h"
#include "memcorewrapper.h"

namespace {

ocr_rect box(int x1, int y1, int x2, int y2) { return ocr_rect{uint16_t(x1), uint16_t(y1), uint16_t(x2), uint16_t(y2)}; }

// Two decided nodes: A (an ITEM node) whose item candidate may list B as coexisting, and B.
class SharedChars : public ::testing::Test {
protected:
    // Wires the path from the conversion to the relation list: node, chosen set, keyword, group,
    // candidate, item, position attributes. A hangs on an item group and B on a data group,
    // matching their types 0 and 1. The live-block count is taken after the reset, so that
    // TearDown compares like with like.
    void SetUp() override {
        colortest::reset();
        live_ = colortest::live_blocks();
        a_.type = 0;
        b_.type = 1;
        item_.attributes.position = &relations_;
        group_a_.candidate.item = &item_;
        group_b_.candidate.data = &data_;
        ka_.item_group = &group_a_;
        kb_.data_group = &group_b_;
        set_a_.keyword = &ka_;
        set_b_.keyword = &kb_;
        for (auto [n, meta, set] : {std::tuple{&na_, &a_, &set_a_}, std::tuple{&nb_, &b_, &set_b_}}) {
            n->meta_node = meta;
            // Both nodes start out decided; a test that needs an undecided B clears this itself.
            n->state.decided = 1;
            n->state.chosen_set = set;
        }
        nodes_[0] = &na_;
        nodes_[1] = &nb_;
        conversion_.nodes = nodes_;
        conversion_.node_count = 2;
        // The relation names B by its meta node, not by its conversion node, so the two are
        // matched through meta_node.
        listed_[0] = &b_;
    }
    // Only A's keyword owns allocated characters. This also runs after a test that has already
    // released them, so the release has to accept an emptied keyword.
    void TearDown() override {
        ls_free_keyword_contents(&ka_);
        EXPECT_EQ(colortest::live_blocks(), live_);
    }
    // A's keyword: characters 10 wide at the left edges, values and marks 100 + position.
    void chars_of_a(std::initializer_list<int> lefts) {
        ka_.num = ka_.char_mark_count = int32_t(lefts.size());
        // Three parallel arrays, with index i describing the same character in each. Removing a
        // character has to shift all three alike.
        ka_.chars = static_cast<ls_keyword_char**>(ocr_mem_calloc(lefts.size(), sizeof(ls_keyword_char*), OCR_MEM_HERE));
        ka_.char_values = static_cast<int32_t*>(ocr_mem_calloc(lefts.size(), sizeof(int32_t), OCR_MEM_HERE));
        ka_.char_marks = static_cast<int32_t*>(ocr_mem_calloc(lefts.size(), sizeof(int32_t), OCR_MEM_HERE));
        int i = 0;
        for (int x : lefts) {
            ka_.chars[i] = static_cast<ls_keyword_char*>(ocr_mem_calloc(1, sizeof(ls_keyword_char), OCR_MEM_HERE));
            ka_.chars[i]->rect = box(x, 0, x + 10, 20);
            ka_.char_values[i] = ka_.char_marks[i] = 100 + i;
            ++i;
        }
        // Made wider and taller than the characters on purpose: a recomputed area then differs
        // visibly from this one.
        ka_.area = box(0, 0, 200, 40);
    }
    // Both fields are written in either case, so a list set up by an earlier round does not carry
    // over.
    void list_b(bool listed) {
        relations_.eliminate = listed ? listed_ : nullptr;
        relations_.eliminate_no = listed ? 1 : 0;
    }
    std::vector<int> lefts_of_a() const {
        std::vector<int> out;
        for (int32_t i = 0; i < ka_.num; ++i) out.push_back(ka_.chars[i]->rect.left);
        return out;
    }

    long live_ = 0;
    ls_meta_node a_{}, b_{};
    ls_meta_node* listed_[1] = {};
    ls_attr_position relations_{};
    ls_meta_logical_item item_{};
    ls_meta_logical_data data_{};
    ls_keyword_group group_a_{}, group_b_{};
    ls_keyword ka_{}, kb_{};
    ls_set set_a_{}, set_b_{};
    ls_conv_node na_{}, nb_{};
    ls_conv_node* nodes_[2] = {};
    ls_conversion conversion_{};
};

TEST_F(SharedChars, CharactersInsideTheListedNodesAreaGo) {
    // Centres at x 5, 25, 45, 65; B's area from 45: the centre on its border stays.
    chars_of_a({0, 20, 40, 60});
    // Vertically every centre is at 10, inside 5 to 30, so x alone decides. Only the centre at 65
    // is strictly inside, and the character at 60 goes.
    kb_.area = box(45, 5, 100, 30);
    list_b(true);
    ASSERT_EQ(ls_char(nullptr, &conversion_), 0u);
    EXPECT_EQ(lefts_of_a(), (std::vector<int>{0, 20, 40}));
    EXPECT_EQ(ka_.char_mark_count, 3);
    // Values start at 100 by position, so 100, 101, 102 show that the surviving entries kept their
    // own values.
    EXPECT_EQ(std::vector<int32_t>(ka_.char_values, ka_.char_values + 3), (std::vector<int32_t>{100, 101, 102}));
    EXPECT_EQ(std::vector<int32_t>(ka_.char_marks, ka_.char_marks + 3), (std::vector<int32_t>{100, 101, 102}));
    EXPECT_EQ(ka_.area.left, 0);
    // The area is now the union of the remaining boxes: the last one spans 40 to 50, so right
    // falls from 200 to 50 and bottom from 40 to 20.
    EXPECT_EQ(ka_.area.right, 50);
    EXPECT_EQ(ka_.area.bottom, 20);
}

// Centres 25 and 45 both lie inside B, so removal would leave A with no characters. They are kept,
// and only the area shrinks to their union, 20 to 50 by 0 to 20.
TEST_F(SharedChars, AllInsideKeepsThemButFitsTheArea) {
    chars_of_a({20, 40});
    kb_.area = box(0, 0, 300, 100);
    list_b(true);
    ASSERT_EQ(ls_char(nullptr, &conversion_), 0u);
    EXPECT_EQ(lefts_of_a(), (std::vector<int>{20, 40}));
    EXPECT_EQ(ka_.area.left, 20);
    EXPECT_EQ(ka_.area.top, 0);
    EXPECT_EQ(ka_.area.right, 50);
    EXPECT_EQ(ka_.area.bottom, 20);
}

TEST_F(SharedChars, NothingChangesWithoutTheListOrTheDecision) {
    struct Case {
        const char* what;
        bool listed;
        int16_t b_decided;
        ocr_rect b_area;
    };
    // Each case breaks one condition and leaves the other two met, so each is shown to be needed
    // by itself.
    for (const Case& k : {Case{"not listed", false, 1, box(45, 5, 100, 30)},
                          Case{"B undecided", true, 0, box(45, 5, 100, 30)},
                          Case{"areas apart", true, 1, box(300, 300, 400, 400)}}) {
        chars_of_a({0, 20, 40, 60});
        list_b(k.listed);
        nb_.state.decided = k.b_decided;
        kb_.area = k.b_area;
        ASSERT_EQ(ls_char(nullptr, &conversion_), 0u);
        EXPECT_EQ(lefts_of_a(), (std::vector<int>{0, 20, 40, 60})) << k.what;
        // The oversized area is still there, so the keyword was not even fitted to its characters.
        EXPECT_EQ(ka_.area.right, 200) << k.what;
        // The next round allocates new arrays over these pointers; without this release the old
        // ones would leak and TearDown would fail.
        ls_free_keyword_contents(&ka_);
    }
}

TEST_F(SharedChars, EveryRefusedAllocationLeavesTheKeywordWhole) {
    kb_.area = box(45, 5, 100, 30);
    list_b(true);
    // The three steps handed to the sweep build the keyword, run ls_char and release the keyword
    // again.
    const long refused = colortest::memory_sweep([&] { chars_of_a({0, 20, 40, 60}); },
                                                 [&] {
                                                     const ocr_status s = ls_char(nullptr, &conversion_);
                                                     // A failed run has to report 0x10001 and still hold
                                                     // all four characters.
                                                     if (s) {
                                                         EXPECT_EQ(s, 0x10001u);
                                                         EXPECT_EQ(ka_.num, 4);
                                                     }
                                                     // Checked after success and failure alike: a pointer
                                                     // left twice in the array by a half-done shift would
                                                     // be freed twice by the release step.
                                                     std::set<ls_keyword_char*> distinct(ka_.chars, ka_.chars + ka_.num);
                                                     EXPECT_EQ(distinct.size(), size_t(ka_.num));
                                                 },
                                                 [&] { ls_free_keyword_contents(&ka_); });
    // Tied to the number of allocations ls_char makes for this input, so a change there changes
    // this figure.
    EXPECT_EQ(refused, 4);
}

}  // namespace
