// Item-less placement of the second pipeline and the expected position of a string.
#include <gtest/gtest.h>

#include <math.h>

#include <memory>

#include "attribute.h"
#include "cells/ls_itemless.h"
#include "color_alloc.h"
#include "convert_record.h"
#include "doc_trees.h"
#include "logical_builders.h"
#include "logical_tree.h"
#include "ls_convert.h"
#include "ls_itemless2.h"
#include "make_params.h"

namespace {

using namespace formtest;
using colortest::box;

// Checks where a string is expected on the page and how data and items without a usable keyword
// neighbour are placed there. The first tests call the position function directly. The others
// build a form, give its nodes keywords, convert both into a conversion and a logical tree, and
// run a placement pass over them. That order matters, because keywords need the lists and the
// passes need the conversion. The results are read from the state of each node and set, and the
// fixture ends by comparing the count of live memory blocks.
constexpr uint32_t pack(int x, int y) { return uint32_t(x) | uint32_t(y) << 16; }

TEST(ExpectedPosition, FlagsGiveThePointAndSpreads) {
    // The page 0..1030 shrinks to 30..1000: xm = ym = 515, quarter at 272, three quarters 757.
    struct position_case {
        uint32_t flags;
        int x, y;
        float spread;  // of (1000 - 30)^2
    };
    const float full = 970.0f * 970.0f;
    // With 0x1 and 0x8 the edge weighs five times the inner point: x is (515 + 5000) / 6 = 919 and
    // y is (272 + 150) / 6 = 70, in whole numbers. 0x2 and 0x800 together cancel out to the centre
    // but keep the quarter spread.
    const position_case cases[] = {
        {0, 515, 515, 1.0f},
        {0x1 | 0x8, (515 + 5 * 1000) / 6, (30 + 970 / 4 + 5 * 30) / 6, 0.25f},
        {0x2, 30, 30, 0.25f},
        {0x800, 1000, 1000, 0.25f},
        {0x2 | 0x800, 515, 515, 0.25f},
        {0x10, 515, 515, 1.0f},
        {0x100, 515, 30 + 3 * 970 / 4, 1.0f},
        {0x1000, 0, 0, 0.25f},
    };
    for (const position_case& c : cases) {
        // Starting at 1 shows that the 0x1000 case really writes its 0, 0.
        uint16_t x = 1, y = 1;
        float sx = 0, sy = 0;
        // Corners are passed as one number, with x in the low 16 bits and y in the high 16.
        EXPECT_EQ(ls_itemless_expected_position(pack(0, 0), pack(1030, 1030), &x, &y, &sx, &sy, c.flags), 0u);
        EXPECT_EQ(x, c.x) << std::hex << c.flags;
        EXPECT_EQ(y, c.y) << std::hex << c.flags;
        EXPECT_FLOAT_EQ(sx, full * c.spread) << std::hex << c.flags;
        EXPECT_FLOAT_EQ(sy, full * c.spread) << std::hex << c.flags;
    }
}

TEST(ExpectedPosition, NarrowPagesKeepTheirCentreAndSpreadsStayPositive) {
    uint16_t x = 0, y = 0;
    float sx = 0, sy = 0;
    // 40 wide: no shrink across, the centre stays at 120; a page of one row has spread 1.
    ls_itemless_expected_position(pack(100, 500), pack(140, 500), &x, &y, &sx, &sy, 0);
    EXPECT_EQ(x, 120);
    EXPECT_EQ(y, 500);
    // The spread is the squared width, 40 * 40. A page without height would give 0, and the
    // placement score divides by the spread, so 1 is the least value.
    EXPECT_FLOAT_EQ(sx, 1600.0f);
    EXPECT_FLOAT_EQ(sy, 1.0f);
    ls_itemless_expected_position(pack(0, 0), pack(0, 0), &x, &y, &sx, &sy, 0x2);
    EXPECT_EQ(x, 0);
    EXPECT_FLOAT_EQ(sx, 1.0f);
}

// A form root > item I (open) > DATA children placed by position; the page 0..1030.
class Itemless : public ::testing::Test {
protected:
    void SetUp() override {
        colortest::reset();
        // Counted before the form is built, so that everything made from here on must be released
        // again by TearDown.
        live_ = colortest::live_blocks();
        form_.reset(new form_v2);
        item_ = form_->node(nullptr, 0, 10);
        form_->string(item_, {"I"});
        ASSERT_EQ(ls_make_params_init(&state_), 0u);
        image_.end_x = image_.end_y = 1030;
        input_.image = &image_;
    }
    void TearDown() override {
        ls_free_logical_tree_contents(&tree_);
        // The conversion was made from the form, the lists and the state, so it is released before
        // them. The block count is compared last, when nothing of the test should remain.
        free_conversion(conversion_);
        lists_.reset();
        form_.reset();
        ls_free_params_state(state_);
        EXPECT_EQ(colortest::live_blocks(), live_);
    }
    // A DATA child placed by position (flag 1) whose string expects its data at `flags`.
    ls_meta_node* data_node(uint32_t flags, int32_t locate = 1, ls_meta_node* parent = nullptr) {
        ls_meta_node* d = form_->node(parent ? parent : item_, 1, 20 + int32_t(data_nodes_++));
        // f18 decides whether the node is placed by position; a test passes 0 to keep a node out
        // of the first pass.
        d->attributes.position->f18 = locate;
        ls_meta_string* s = form_->string(d, {}, {{"x"}});
        ls_copy_attribute(&form_->get()->defaults, &s->data[0].attributes);
        // f17 holds the flags for the expected position. It is set after the defaults are copied,
        // because the copy would overwrite it.
        s->data[0].attributes.position->f17 = int32_t(flags);
        return d;
    }
    // Call this after the nodes have been added and before keyword(), which reads through lists_.
    void lists() { lists_.reset(new keyword_lists(form_->get())); }
    ls_keyword* keyword(ls_meta_node* node, ocr_rect area, int num = 2) {
        ls_node_keywords* list = (*lists_)[form_->index_of(node)];
        ls_meta_string* s = node->strings[0];
        // Every call opens a new group, so the order of the calls for a node gives the index k
        // that set() takes: the second keyword of a node is its set 1.
        ls_keyword_group* g = node->type == 0 ? add_item_group(list, &s->items[0]) : add_data_group(list, &s->data[0]);
        return add_keyword(list, g, make_keyword(area, num));
    }
    void convert() {
        // A failed assertion here leaves only this helper, and the calling test goes on.
        conversion_ = make_conversion(*form_, *lists_, state_);
        ASSERT_NE(conversion_, nullptr);
        ASSERT_EQ(ls_convert_build_tree(conversion_, &tree_), 0u);
    }
    ls_conv_node* entry(const ls_meta_node* n) { return conversion_->nodes[form_->index_of(n)]; }
    ls_set* set(const ls_meta_node* n, int k) { return entry(n)->levels[0]->sets[k]; }

    long live_ = 0;
    std::unique_ptr<form_v2> form_;
    std::unique_ptr<keyword_lists> lists_;
    ls_meta_node* item_ = nullptr;
    int data_nodes_ = 0;
    ls_state* state_ = nullptr;
    ocr_bitmap_image image_{};
    ocr_document_input input_{};
    ls_conversion* conversion_ = nullptr;
    ls_logical_tree tree_{};
};

TEST_F(Itemless, TheNearestFreeCandidatePassesOverTakenPlaces) {
    ls_meta_node* a = data_node(0);
    ls_meta_node* b = data_node(0);
    lists();
    // The box has its centre at 515, 515, exactly the point expected with flags 0.
    keyword(a, box(500, 500, 530, 530));  // on the centre
    keyword(b, box(510, 510, 540, 540));  // nearer than b's second, but over a's place
    keyword(b, box(600, 600, 630, 630));
    keyword(b, box(900, 900, 930, 930));
    convert();
    ASSERT_EQ(ls_itemless2_first_pass(&input_, conversion_, &tree_, state_), 0u);
    EXPECT_EQ(entry(a)->state.decided, 32);
    EXPECT_EQ(entry(a)->state.chosen_set, set(a, 0));
    EXPECT_EQ(entry(b)->state.decided, 32);
    EXPECT_EQ(entry(b)->state.chosen_set, set(b, 1));
    // A taken place does not lower the belief. Set 0 still scores better, with its centre 10 from
    // the expected point against 100 for set 1, and is passed over only because it overlaps a's
    // box.
    EXPECT_GT(set(b, 0)->state.belief, set(b, 1)->state.belief);
    const ls_logical_node* tb = tree_.nodes[form_->index_of(b)];
    ASSERT_EQ(tb->candidate_count, 4);  // the choice in front of the three open ones
    EXPECT_EQ(tb->connected, tb->candidates[0]->chars);
    // 600 is the left edge of b's second keyword, so the tree shows the set that was chosen and
    // not the one with the best belief.
    EXPECT_EQ(tb->connected[0]->left, 600);
    EXPECT_EQ(entry(item_)->state.decided, 0);  // the item has no candidate
}

TEST_F(Itemless, TheFirstPassTakesOnlyOpenDataUnderAnOpenParentPlacedByPosition) {
    ls_meta_node* placed = data_node(0);
    ls_meta_node* not_by_position = data_node(0, 0);
    ls_meta_node* decided_parent = form_->node(nullptr, 0, 30);
    form_->string(decided_parent, {"P"});
    ls_meta_node* under_decided = data_node(0, 1, decided_parent);
    lists();
    keyword(placed, box(100, 100, 130, 130));
    keyword(not_by_position, box(200, 200, 230, 230));
    keyword(under_decided, box(300, 300, 330, 330));
    // Gives the parent a set, which is needed below to mark it as decided.
    keyword(decided_parent, box(700, 700, 730, 730));
    convert();
    // The decision is entered by hand after the conversion, since the node states do not exist
    // before it. The child below has a free candidate and is placed by position, so the decided
    // parent is what keeps it open.
    entry(decided_parent)->state.decided = 1;
    entry(decided_parent)->state.chosen_set = set(decided_parent, 0);
    ASSERT_EQ(ls_itemless2_first_pass(&input_, conversion_, &tree_, state_), 0u);
    EXPECT_EQ(entry(placed)->state.decided, 32);
    EXPECT_EQ(entry(not_by_position)->state.decided, 0);
    EXPECT_EQ(entry(under_decided)->state.decided, 0);

    // The second pass: ITEM nodes without children only.
    ls_meta_node* lone = item_;  // has children: never placed
    ASSERT_EQ(ls_itemless2_second_pass(&input_, conversion_, &tree_, state_), 0u);
    EXPECT_EQ(entry(lone)->state.decided, 0);
}

TEST_F(Itemless, TheSecondPassPlacesChildlessItemsAndSizeCorrects) {
    ls_meta_node* lone = form_->node(nullptr, 0, 40);
    ls_meta_string* s = form_->string(lone, {"L"});
    ls_copy_attribute(&form_->get()->defaults, &s->items[0].attributes);
    s->items[0].attributes.position->f17 = 0x2;  // top left: (30, 30)
    lists();
    // Characters of zero width: no size correction; wide characters: 0.9.
    ocr_doc_char thin[2] = {};
    thin[0].rect = box(100, 100, 100, 120), thin[1].rect = box(110, 100, 110, 120);
    // The group is filled directly because keyword() makes its own characters from an area, and
    // here their exact boxes matter.
    ls_node_keywords* list = (*lists_)[form_->index_of(lone)];
    ls_keyword_group* g = add_item_group(list, &s->items[0]);
    add_keyword(list, g, make_keyword({&thin[0], &thin[1]}));
    keyword(lone, box(100, 300, 400, 320), 2);
    convert();
    *state_->char_height = 20;
    ASSERT_EQ(ls_itemless2_second_pass(&input_, conversion_, &tree_, state_), 0u);
    EXPECT_EQ(entry(lone)->state.decided, 64);
    EXPECT_EQ(entry(lone)->state.chosen_set, set(lone, 0));
    // Zero-width characters: the plain distance score, centre (105, 110).
    const double sx = 970.0 * 970.0 / 4, sy = sx;
    // The squared distances 80 * 80 and 75 * 75 add up to 12025. Divided by 21 * 235225 that is
    // about 0.00243, and the belief is its reciprocal, about 411.
    const double plain = (30.0 - 110) * (30 - 110) / (21 * sy) + (30.0 - 105) * (30 - 105) / (21 * sx);
    EXPECT_NEAR(set(lone, 0)->state.belief, 1.0 / plain, 1e-3 / plain);
    // Here the distances are 280 and 220, so even with the factor 0.9 the belief is only about 43,
    // and set 0 wins.
    const double wide = ((30.0 - 310) * (30 - 310) / (21 * sy) + (30.0 - 250) * (30 - 250) / (21 * sx)) * 0.9;
    EXPECT_NEAR(set(lone, 1)->state.belief, 1.0 / wide, 1e-3 / wide);

    // Starting at -1 tells a written 0 from a value left untouched.
    int32_t w = -1, h = -1, area = -1;
    EXPECT_EQ(ls_itemless2_mean_char_size(set(lone, 0)->keyword, &w, &h, &area), 0u);
    EXPECT_EQ(w, 0);
    EXPECT_EQ(area, 0);
    EXPECT_EQ(ls_itemless2_mean_char_size(set(lone, 1)->keyword, &w, &h, &area), 0u);
    // 299 / 2 is cut to 149. The area is averaged on its own, (2980 + 3000) / 2 = 2990, and is not
    // the product of the mean width and height, which would be 2980.
    EXPECT_EQ(w, 149);  // widths 149 and 150
    EXPECT_EQ(h, 20);
    EXPECT_EQ(area, 2990);
}

TEST_F(Itemless, RefusedMemoryAnswers10001AndLeaksNothing) {
    ls_meta_node* a = data_node(0);
    ls_meta_node* b = data_node(0x8);
    lists();
    keyword(a, box(500, 500, 530, 530));
    // The two boxes lie far apart, so neither node blocks the other and the pass has two
    // placements to make.
    keyword(b, box(900, 40, 930, 70));
    long leak = -1;
    const long runs = colortest::memory_sweep(
        [&] { convert(); },
        [&] {
            const ocr_status s = ls_itemless2_first_pass(&input_, conversion_, &tree_, state_);
            // A round may succeed or report the refused memory; any other status is an error.
            EXPECT_TRUE(s == 0 || s == 0x10001u) << s;
        },
        [&] {
            // Refusals are switched off before the cleanup. The tree is then set back to empty, so
            // the next round and TearDown do not meet pointers that were already freed.
            colortest::fail_at(-1);
            ls_free_logical_tree_contents(&tree_);
            tree_ = ls_logical_tree{};
            free_conversion(conversion_);
        },
        &leak);
    // More than two rounds are required, so that refusals reach past the first allocations of the
    // pass.
    EXPECT_GT(runs, 2) << "leak at " << leak;
}

}  // namespace
