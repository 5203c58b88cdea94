// Item checks of the first pipeline: Essential and Prohibit strings on sets, and the two
// neighbour rules.
#include <gtest/gtest.h>

#include <string>

#include "ls_check_items.h"
#include "make_params.h"
#include "sets_v1_fixture.h"

namespace {

using setstest::box;

// Each test builds a small page of recognised characters in memory, wraps some of them in item or
// data sets, runs one check and compares what it leaves on the sets. The string checks answer in
// the flag bits: 8 for a required string that is missing, 4 for a prohibited one that is found.
// The neighbour rules answer by multiplying the score of sets on two linked nodes. The fixtures
// own the parameters, pages, extracts and nodes, because the sets only point into them and need
// them alive until the assertions are done.
class ItemChecks : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(ls_make_params_v1(&params_), 0u); }
    void TearDown() override { ls_free_params_v1(&params_); }
    // An extract over characters reading the codes, one per position, on one row.
    ext_word_extract* word(std::initializer_list<std::initializer_list<uint16_t>> codes, int x = 100) {
        std::vector<ocr_doc_char*> cs;
        // x advances before it is used, so with the default of 100 the characters stand at 112,
        // 124, 136 and so on, on the row at y 50.
        for (auto c : codes) cs.push_back(page_.glyph(x += 12, 50, c));
        return extracts_.make(cs);
    }
    ls_params_v1 params_{};
    setstest::page page_;
    setstest::extracts extracts_;
};

TEST_F(ItemChecks, EssentialItemFormStepsBackTheDataFormDoesNot) {
    struct essential_case {
        std::initializer_list<std::initializer_list<uint16_t>> chars;
        std::vector<std::string> group;
        // Both sets begin with start_flags; the two fields after it are the flags expected once
        // the item form and the data form have run.
        int16_t start_flags;
        int16_t item_flags, data_flags;
    } cases[] = {
        {{{'A'}, {'A'}, {'B'}}, {"AB"}, 0, 0, 8},            // the data form never retries the second A
        {{{'A'}, {'B'}}, {"XY", "AB"}, 0, 0, 0},             // one string of the group is enough
        {{{0x8260}, {'B'}}, {"AB"}, 0, 0, 0},                // one-byte A reads the full-width candidate
        {{{'C'}, {0x1, 'A'}, {'B'}}, {"AB"}, 0, 0, 0},       // a lower candidate counts
        {{{'A'}, {'C'}}, {"AB"}, 0, 8, 8},
        {{{'A'}, {'C'}}, {}, 0, 0, 0},                       // an empty group changes nothing
        {{{'A'}, {'C'}}, {"AB"}, 0x80, 0x80, 0x80},          // a flagged set keeps its flags
        {{{0x82A0}, {0x82A2}}, {"\x82\xA0\x82\xA2"}, 0, 0, 0},  // double-byte characters
    };
    for (const essential_case& c : cases) {
        // The checks take char pointers that are not const, so they get a copy of the strings. The
        // pointers lead into texts, which must not grow or move after they are taken.
        std::vector<std::string> texts = c.group;
        std::vector<char*> group;
        for (std::string& t : texts) group.push_back(&t[0]);
        ls_item_set item{};
        ls_data_set data{};
        // Both forms read the same extract, so a different result can only come from how they
        // search. On A A B with "AB" the first A fits and the second does not fit B; the item form
        // starts again at the second A and succeeds, while the data form ends with 8.
        item.extract = data.extract = word(c.chars);
        item.flags = data.flags = c.start_flags;
        ASSERT_EQ(ls_check_item_essential(&params_, nullptr, nullptr, &item, int32_t(group.size()), group.data()), 0u);
        ASSERT_EQ(ls_check_data_essential(&params_, nullptr, nullptr, &data, int32_t(group.size()), group.data()), 0u);
        // back() on an empty vector is undefined, hence the test for the case without strings.
        EXPECT_EQ(item.flags, c.item_flags) << (c.group.empty() ? "" : c.group.back());
        EXPECT_EQ(data.flags, c.data_flags) << (c.group.empty() ? "" : c.group.back());
    }
}

TEST_F(ItemChecks, ProhibitReadsTheLineWithinRankAndDistance) {
    struct prohibit_case {
        uint16_t b_distance;
        int b_rank;        // candidate rank of B on the character after the extract
        int16_t expected;
    } cases[] = {
        {0, 0, 4},
        {1499, 0, 4},
        {1500, 0, 0},  // a candidate at the distance limit is not compared
        {0, 4, 4},
        {0, 5, 0},     // ranks 0 to 4 only
    };
    for (const prohibit_case& c : cases) {
        // A new page for each case keeps the characters of earlier cases off the row that is read.
        setstest::page page;
        ocr_doc_char* a = page.glyph(100, 50, {'A'});
        // Six candidates make ranks 0 to 5 exist, so B can be put at rank 5, just past the last
        // one compared. The other ranks stay Q and cannot complete "AB".
        ocr_doc_char* b = page.glyph(112, 50, {'Q', 'Q', 'Q', 'Q', 'Q', 'Q'});
        b->candidates[c.b_rank] = ocr_candidate{'B', c.b_distance};
        ls_item_set set{};
        // The extract ends at A, so "AB" can be found only by reading on along the page row to the
        // next character.
        set.extract = extracts_.make({a});
        ASSERT_EQ(ls_check_item_prohibit(page.document(), &params_, nullptr, nullptr, &set, "AB"), 0u);
        EXPECT_EQ(set.flags, c.expected) << c.b_distance << " rank " << c.b_rank;
    }
}

TEST_F(ItemChecks, ProhibitComparesAnExtractCharacterDownToItsRank) {
    ocr_doc_char* a = page_.glyph(100, 50, {'A'});
    ocr_doc_char* b = page_.glyph(112, 50, {'Q', 'B'});
    ls_data_set set{};
    set.extract = extracts_.make({a, b});  // b has value 0 there: rank 0 only
    ASSERT_EQ(ls_check_data_prohibit(page_.document(), &params_, nullptr, nullptr, &set, "AB"), 0u);
    EXPECT_EQ(set.flags, 0);
    // With value 1 the second character is compared at ranks 0 and 1, so its B now completes "AB".
    // The set can be used again without a reset because the first call left its flags at 0.
    extracts_.values.back()[1] = 1;
    ASSERT_EQ(ls_check_data_prohibit(page_.document(), &params_, nullptr, nullptr, &set, "AB"), 0u);
    EXPECT_EQ(set.flags, 4);
}

TEST_F(ItemChecks, AllRunsEveryNodeAndPassesOnALineOverflow) {
    setstest::nodes nodes;
    ls_node_info* n = nodes.add();
    std::string essential = "AB", prohibited = "AC";
    char* e_texts[] = {&essential[0]};
    char* p_texts[] = {&prohibited[0]};
    zuvoocr_keyword_text_group e_group{e_texts, 1}, p_group{p_texts, 1};
    zuvoocr_keyword_extra extra{&p_group, 1, &e_group, 1};
    zuvoocr_keyword_entry entry{};
    entry.extras = &extra;
    entry.extra_count = 1;
    // The definition is const for users of the node, so the test casts that away to attach its
    // strings. The entry and all it points to are locals and outlive the calls below.
    const_cast<ls_node_def*>(n->def)->entry = &entry;
    ls_item_set lacks{}, shows{};
    ls_data_set data{};
    lacks.extract = word({{'X'}, {'B'}}, 300);
    shows.extract = data.extract = word({{'A'}, {'B', 'C'}}, 100);
    // Value 1 lets the second character be read as B or as C. The extract therefore satisfies the
    // required "AB" and also contains the prohibited "AC", which gives 4 and not 8. The data set
    // shares the extract and gets the same answer.
    shows.extract->char_values[1] = 1;
    nodes.items(n, {&lacks, &shows});
    nodes.data(n, {&data});
    ls_cell_matrix m{};
    nodes.into(&m);
    ASSERT_EQ(ls_check_items_all(page_.document(), &params_, nullptr, &m), 0u);
    EXPECT_EQ(lacks.flags, 8);
    EXPECT_EQ(shows.flags, 4);
    EXPECT_EQ(data.flags, 4);

    // More than 2000 characters on the extract's row end the run with 1.
    for (int i = 0; i < 2001; ++i) page_.glyph(1000 + i * 11, 50, {'Z'});
    // Clears the 4 left by the first run, so this set enters the second run unflagged.
    shows.flags = 0;
    EXPECT_EQ(ls_check_items_all(page_.document(), &params_, nullptr, &m), 1u);
}

class NeighbourRules : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(ls_make_params_v1(&params_), 0u);
        n_ = nodes_.add();
        m_ = nodes_.add();
        // The link is recorded from n_ to m_ only, yet the cell rule is expected to change the
        // scores of both sides.
        nodes_.neighbours(n_, {m_});
        // The cell rule does nothing without a table, so one is declared here; the last part of
        // the cell test sets it back to 0.
        matrix_.table_count = 1;
        nodes_.into(&matrix_);
    }
    void TearDown() override { ls_free_params_v1(&params_); }
    ls_item_set* set_at(ls_matrix_cell* cell, ocr_rect area) {
        // A deque keeps its elements in place when it grows at the end. In a vector, the set
        // pointers already handed out and the cells pointers would dangle after a later call.
        sets_.emplace_back();
        ls_item_set& s = sets_.back();
        // The rules multiply the score, so starting at 1 makes the result equal to the factor.
        s.score = 1.0f;
        s.extract = extracts_.at(area);
        if (cell) {
            cells_.push_back(cell);
            s.cells = &cells_.back();
            s.cell_count = 1;
        }
        return &s;
    }
    ls_params_v1 params_{};
    setstest::nodes nodes_;
    setstest::extracts extracts_;
    ls_node_info* n_ = nullptr;
    ls_node_info* m_ = nullptr;
    ls_cell_matrix matrix_{};
    std::deque<ls_item_set> sets_;
    std::deque<ls_matrix_cell*> cells_;
};

TEST_F(NeighbourRules, CellsInLineMultiplyBothScores) {
    auto cell = [](int x0, int y0, int x1, int y1) {
        ls_matrix_cell c{};
        c.start_x = uint16_t(x0), c.start_y = uint16_t(y0), c.end_x = uint16_t(x1), c.end_y = uint16_t(y1);
        return c;
    };
    struct cells_case {
        ls_matrix_cell a, b;
        // 0 stands for no multiplication, and the loop turns it into an expected score of 1.
        // Sharing a corner's column and row gives 10, and touching along a full common edge gives
        // 3. In the last case the cells touch at column 2, but rows 0 to 1 and 0 to 2 differ, so
        // nothing is applied.
        float factor;
    } cases[] = {
        {cell(0, 0, 2, 1), cell(0, 0, 2, 1), 10.0f},  // identical first cells
        {cell(0, 0, 2, 1), cell(0, 3, 1, 4), 0.0f},   // same start column, no row edge shared
        {cell(0, 0, 2, 1), cell(1, 5, 2, 6), 0.0f},
        {cell(0, 0, 2, 2), cell(3, 2, 5, 2), 0.0f},
        {cell(0, 0, 2, 1), cell(1, 3, 2, 1), 10.0f},  // same end column and end row
        {cell(0, 0, 2, 1), cell(2, 0, 4, 1), 3.0f},   // side by side on the same rows
        {cell(0, 0, 2, 1), cell(0, 1, 2, 3), 3.0f},   // one above the other on the same columns
        {cell(0, 0, 2, 1), cell(2, 0, 4, 2), 0.0f},
    };
    for (const cells_case& c : cases) {
        ls_matrix_cell a = c.a, b = c.b;
        // Both areas are equal in every case, so only the cells can make a difference.
        ls_item_set* i = set_at(&a, box(0, 0, 10, 10));
        ls_item_set* j = set_at(&b, box(0, 0, 10, 10));
        nodes_.items(n_, {i});
        nodes_.items(m_, {j});
        ASSERT_EQ(ls_check_items_neighbour_cells(&matrix_), 0u);
        const float f = c.factor == 0.0f ? 1.0f : c.factor;
        EXPECT_FLOAT_EQ(i->score, f) << c.b.start_x << "," << c.b.start_y;
        EXPECT_FLOAT_EQ(j->score, f);
    }
    // No tables: nothing.
    ls_matrix_cell a = cell(0, 0, 1, 1);
    // Both sets share one cell, which would give 10 if there were a table.
    ls_item_set* i = set_at(&a, box(0, 0, 10, 10));
    ls_item_set* j = set_at(&a, box(0, 0, 10, 10));
    nodes_.items(n_, {i});
    nodes_.items(m_, {j});
    matrix_.table_count = 0;
    ASSERT_EQ(ls_check_items_neighbour_cells(&matrix_), 0u);
    EXPECT_FLOAT_EQ(i->score, 1.0f);
}

TEST_F(NeighbourRules, DistanceFactorOncePerNeighbourRecordFromTheNearestUsableSet) {
    struct distance_case {
        std::vector<ocr_rect> neighbour_sets;
        std::vector<int16_t> flags;
        // The factor is 12100 / h, held between 0.5 and 10, where h is the squared gap and a
        // vertical gap counts 48 times. A gap of 10 to the side gives 121, cut to 10; a gap of 50
        // gives 4.84; a gap of 300 gives about 0.13, raised to 0.5.
        float factor;
    } cases[] = {
        {{box(110, 0, 150, 20)}, {0}, 10.0f},                       // 10 to the side: h = 100
        {{box(150, 0, 190, 20), box(110, 0, 150, 20)}, {0, 0}, 10.0f},  // once, not per set
        {{box(150, 0, 190, 20)}, {0}, 12100.0f / 2500.0f},           // h = 2500
        {{box(400, 0, 420, 20)}, {0}, 0.5f},                          // far: at least 0.5
        {{box(100, 30, 120, 50)}, {0}, 12100.0f / (48.0f * 100.0f)},  // 10 below: 48 x 100
        {{box(0, 0, 100, 20), box(150, 0, 190, 20)}, {0, 0}, 12100.0f / 2500.0f},  // overlap is no distance
        {{box(110, 0, 150, 20), box(150, 0, 190, 20)}, {0x80, 0}, 12100.0f / 2500.0f},  // flagged sets left out
    };
    for (const distance_case& c : cases) {
        ls_item_set* i = set_at(nullptr, box(0, 0, 100, 20));
        std::vector<ls_item_set*> js;
        for (size_t k = 0; k < c.neighbour_sets.size(); ++k) {
            js.push_back(set_at(nullptr, c.neighbour_sets[k]));
            // A flagged neighbour is passed over even when it is nearest: in the last case the set
            // 10 away is ignored and the one 50 away gives 4.84.
            js.back()->flags = c.flags[k];
        }
        nodes_.items(n_, {i});
        nodes_.items(m_, js);
        ASSERT_EQ(ls_check_items_neighbour_distance(&params_, nullptr, &matrix_), 0u);
        EXPECT_FLOAT_EQ(i->score, c.factor) << c.neighbour_sets[0].left;
    }
}

}  // namespace
