// Table groups of the second pipeline.
#include <gtest/gtest.h>

#include <vector>

#include "cells/cell_matrix.h"
#include "color_alloc.h"
#include "convert_record.h"
#include "keyword_records.h"
#include "ls_group_table2.h"

namespace {

// Matrices over boxes (left, top, right, bottom), one keyword per matrix in list 0 and one
// in the class list after the definition's single node.
class TableGroups : public ::testing::Test {
protected:
    void tables(std::initializer_list<std::vector<uint16_t>> boxes) {
        // Reordered to left, right, top, bottom, so that the two x edges and the two y edges each
        // lie side by side for the pointers below.
        for (const auto& b : boxes) edges_.push_back({b[0], b[2], b[1], b[3]});
        // Each vector gets its full size before the loop takes addresses into it; growing one
        // later could leave the matrices and keywords pointing at old memory.
        matrices_.assign(edges_.size(), ls_cell_matrix{});
        area_matrices_.resize(edges_.size());
        groups_.assign(edges_.size(), -1);
        keywords_.assign(edges_.size(), ls_keyword{});
        pointers_.clear();
        for (size_t i = 0; i < edges_.size(); ++i) {
            ls_cell_matrix& m = matrices_[i];
            m.x_edges = &edges_[i][0];
            m.y_edges = &edges_[i][2];
            m.x_edge_count = m.y_edge_count = 2;
            m.end_x = m.end_y = 1;
            area_matrices_[i] = &m;
            keywords_[i].area_count = 1;
            keywords_[i].area_matrices = &area_matrices_[i];
            keywords_[i].table_groups = &groups_[i];
            pointers_.push_back(&keywords_[i]);
        }
        lists_[0].keywords = pointers_.data();
        // The last box is left out here, so a test passes one box more than the tables it expects
        // to be grouped.
        lists_[0].keyword_count = int32_t(pointers_.size()) - 1;
        // The last keyword is a class keyword: never written.
        lists_[1].keywords = &pointers_.back();
        lists_[1].keyword_count = 1;
        meta_.node_count = 1;
        general_.resolution = 400;
        defaults_.general = &general_;
        defaults_.cell = &cell_;
        cell_.f1 = 1, cell_.f2 = 20, cell_.f3 = 5;
    }
    std::vector<int32_t> run(int32_t resolution) {
        // The size stays the same, so the keywords' pointers into groups_ remain valid; -1 shows
        // which entries the call left unwritten.
        groups_.assign(groups_.size(), -1);
        EXPECT_EQ(ls_group_table2_group_tables(&meta_, &defaults_, nullptr, lists_, matrices_.data(),
                                               uint16_t(matrices_.size()), resolution),
                  0u);
        return std::vector<int32_t>(groups_.begin(), groups_.end() - 1);
    }
    std::vector<std::vector<uint16_t>> edges_;
    std::vector<ls_cell_matrix> matrices_;
    std::vector<ls_cell_matrix*> area_matrices_;
    std::vector<int32_t> groups_;
    std::vector<ls_keyword> keywords_;
    std::vector<ls_keyword*> pointers_;
    ls_node_keywords lists_[2] = {};
    ls_meta_logical_structure meta_{};
    ls_attr_general general_{};
    ls_attr_cell cell_{};
    ls_attribute defaults_{};
};

TEST_F(TableGroups, ChainsOfSideBySideTablesShareOneGroup) {
    // A and C touch with a gap of 10, B and C too; A and B lie far apart. D overlaps E.
    tables({{0, 0, 100, 50}, {300, 2, 400, 52}, {110, 0, 290, 50}, {0, 200, 100, 250}, {50, 200, 150, 250},
            {0, 400, 10, 410}});
    // A ends at 100 and C starts at 110, C ends at 290 and B starts at 300, so C joins B to A
    // although B precedes it in the list. The overlapping D and E get numbers of their own, 1 and
    // 2.
    EXPECT_EQ(run(400), (std::vector<int32_t>{0, 0, 0, 1, 2}));
    EXPECT_EQ(groups_.back(), -1) << "class keywords are not visited";
    for (int32_t off : {0, 2}) {
        cell_.f1 = off;
        EXPECT_EQ(run(400), (std::vector<int32_t>{0, 1, 2, 3, 4})) << off;
    }
}

TEST_F(TableGroups, TolerancesScaleToThePageResolution) {
    // A gap of 15 pixels: within 20 at the form resolution, beyond 10 at half of it.
    tables({{0, 0, 100, 50}, {115, 0, 200, 50}, {0, 300, 10, 310}});
    struct Case {
        int32_t page, form;
        std::vector<int32_t> groups;
    };
    // The tolerance is 20 * page / form: 200 over 400 gives 10, less than the gap, and 800 over
    // 400 gives 40. A page resolution of 0 or -5 and a form resolution of 0 must group as equal
    // resolutions do.
    for (const Case& k : {Case{400, 400, {0, 0}}, Case{200, 400, {0, 1}}, Case{0, 400, {0, 0}}, Case{-5, 400, {0, 0}},
                          Case{200, 0, {0, 0}}, Case{800, 400, {0, 0}}}) {
        general_.resolution = k.form;
        EXPECT_EQ(run(k.page), k.groups) << k.page << " " << k.form;
    }
}

TEST_F(TableGroups, RefusedMemory) {
    tables({{0, 0, 100, 50}, {115, 0, 200, 50}});
    for (long k : {0L, 1L}) {
        // Refuses the first and then the second allocation of the call; either must end it with
        // the memory status.
        colortest::fail_at(k);
        EXPECT_EQ(ls_group_table2_group_tables(&meta_, &defaults_, nullptr, lists_, matrices_.data(), 2, 400),
                  0x10001u);
        colortest::reset();
    }
}

// One node with level-0 sets over keywords; bookings name sets of another node.
struct one_node {
    ls_meta_node meta{};
    ls_keyword keywords[3] = {};
    ls_set sets[3] = {};
    ls_set* set_list[3] = {};
    ls_set_level level{};
    ls_set_level* levels[1] = {};
    ls_conv_node node{};
    // The node, level, sets and keywords refer to each other by address inside this object, so it
    // must not be copied or moved; count may be at most 3.
    explicit one_node(int32_t type, int32_t count) {
        meta.type = type;
        for (int32_t i = 0; i < count; ++i) {
            sets[i].keyword = &keywords[i];
            set_list[i] = &sets[i];
        }
        level.sets = set_list;
        level.set_count = count;
        levels[0] = &level;
        node.levels = levels;
        node.level_count = 1;
        node.meta_node = &meta;
    }
};

TEST(SetDecision, Bp2DecidesAnOpenItemNodeWithOneFreeSet) {
    struct Case {
        const char* what;
        int32_t type, sets;
        int booked_by;       // set booked by a usable set of the other node, -1 none
        int unusable;        // set whose keyword is flagged, -1 none
        int16_t decided;     // before
        int16_t expected;
        int chosen;          // -1: none
    };
    // A set is chosen, and decided becomes 128, when exactly one is left: with set 0 of two
    // booked, set 1 is taken, while two free sets leave the node open.
    const Case cases[] = {
        {"one set", 0, 1, -1, -1, 0, 128, 0},
        {"two free sets", 0, 2, -1, -1, 0, 0, -1},
        {"one of two booked", 0, 2, 0, -1, 0, 128, 1},
        {"one of two flagged", 0, 2, -1, 1, 0, 128, 0},
        {"a DATA node", 1, 1, -1, -1, 0, 0, -1},
        {"decided already", 0, 1, -1, -1, 1, 1, -1},
    };
    for (const Case& k : cases) {
        one_node n(k.type, k.sets);
        one_node other(0, 1);
        other.node.state.decided = 1;  // not looked at again
        // The booking set's own keyword carries no flag, so the booking counts and the booked set
        // is no longer free.
        ls_set* booking[1] = {&other.sets[0]};
        if (k.booked_by >= 0) {
            n.sets[k.booked_by].state.item_bookings = booking;
            n.sets[k.booked_by].state.item_booking_count = 1;
        }
        if (k.unusable >= 0) n.keywords[k.unusable].flags = 1;
        n.node.state.decided = k.decided;
        ls_conv_node* nodes[2] = {&n.node, &other.node};
        ls_conversion c{};
        c.nodes = nodes;
        c.node_count = 2;
        EXPECT_EQ(ls_bp2(nullptr, &c), 0u);
        EXPECT_EQ(n.node.state.decided, k.expected) << k.what;
        EXPECT_EQ(n.node.state.chosen_set, k.chosen < 0 ? nullptr : &n.sets[k.chosen]) << k.what;
    }
}

TEST(SetDecision, PositionOffsets) {
    const ocr_rect page{100, 100, 900, 1100};  // centre (500, 600)
    const ocr_rect key{400, 700, 450, 720};
    struct Case {
        uint32_t code;
        uint16_t v, h;
    };
    // Vertically, codes 1 to 8 measure from the page top, 700 - 100 = 600, codes 16 to 128 from
    // the centre, 700 - 600 = 100, and codes 256 to 2048 from the bottom, 1100 - 720 = 380. The
    // nonzero horizontal offsets are 400 - 100 = 300 from the left, 500 - 400 = 100 from the
    // centre and 900 - 450 = 450 from the right. Code 3 has two bits set and gives zero for both.
    for (const Case& k : {Case{1, 600, 0}, Case{2, 600, 300}, Case{4, 600, 100}, Case{8, 600, 450}, Case{16, 100, 100},
                          Case{32, 100, 300}, Case{64, 100, 100}, Case{128, 100, 450}, Case{256, 380, 0},
                          Case{512, 380, 300}, Case{1024, 380, 100}, Case{2048, 380, 450}, Case{3, 0, 0}}) {
        // Started at 1, so an expected 0 must have been written by the call.
        uint16_t v = 1, h = 1;
        ls_group_table2_position_offsets(page, key, k.code, &v, &h);
        EXPECT_EQ(v, k.v) << k.code;
        EXPECT_EQ(h, k.h) << k.code;
    }
    // Left of the page box: the unsigned offset is about 65536.
    uint16_t v = 0, h = 0;
    // 90 - 100 = -10, which wraps to 65536 - 10 = 65526 in 16 bits.
    ls_group_table2_position_offsets(page, ocr_rect{90, 100, 95, 110}, 2, &v, &h);
    EXPECT_EQ(h, 65526);
}

}  // namespace
