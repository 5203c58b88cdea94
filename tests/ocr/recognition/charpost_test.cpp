/*
 * Checks the correction of recognised character candidates by box shape, neighbouring characters
 * and the classes a reader may use. Most tests set the class mask and the previous code in the
 * fixture, build a candidate list, run one entry point and compare the whole list, the returned
 * index or code, and the context left for the next character. That context lives in the work area
 * and carries over between calls, so tests reset it where a row depends on it. The Shift-JIS tests
 * come first, then the Korean rules, a random run over three encodings, and the GBK variants.
 */
#include <gtest/gtest.h>

#include <random>
#include <set>
#include <vector>

#include "charpost.h"
#include "charpost_doubles.h"
#include "charpost_internal.h"
#include "charpost_tables.h"
#include "line_records.h"
#include "ocr_regions.h"

using namespace ocrtest;

namespace {

// A candidate as the tests write it; comparing and printing are defined for this type, so a failed
// list comparison shows its codes and scores in hex.
struct entry {
    uint16_t code, score;
};
using entries = std::vector<entry>;

// A list of `n` places: the entries given, then (0, 0xFFFF).
std::vector<ocr_cand_entry> list_of(const entries& e, size_t n) {
    // Entries beyond n places are dropped, so n is the true size of the buffer handed to the code
    // under test.
    std::vector<ocr_cand_entry> l(n, ocr_cand_entry{0, 0xFFFF});
    for (size_t i = 0; i < e.size() && i < n; ++i) l[i] = {e[i].code, e[i].score};
    return l;
}
entries entries_of(const std::vector<ocr_cand_entry>& l) {
    entries e;
    for (const auto& c : l) e.push_back({c.code, c.distance});
    return e;
}
bool operator==(const entry& a, const entry& b) { return a.code == b.code && a.score == b.score; }
// Switches the stream back to decimal, as the base would otherwise stick for what is printed next.
std::ostream& operator<<(std::ostream& o, const entry& e) {
    return o << std::hex << "(0x" << e.code << ", 0x" << e.score << ")" << std::dec;
}

constexpr uint32_t KANJI = CHARPOST_KANJI, NUM_F = CHARPOST_NUM_F, NUM_H = CHARPOST_NUM_H,
                   SYM_F = CHARPOST_SYM_F, SYM_H = CHARPOST_SYM_H, HIRA = CHARPOST_HIRA, UP_H = CHARPOST_UP_H,
                   LOW_H = CHARPOST_LOW_H, KANA_F = CHARPOST_KANA_F, KANA_H = CHARPOST_KANA_H;

// A black box given by its ratios to a 100 x 100 cell at the origin.
struct geometry {
    // w and h are sizes, not right and bottom edges; correct() turns them into inclusive corners.
    int x, y, w, h;  // hundredths of the cell
    int size;        // reference size: 100 gives a wide cell (S = 1), 200 a narrow one
};
constexpr geometry kWide{10, 10, 50, 80, 100};
// The same box as kWide; the reference size alone makes the cell count as narrow, so two rows that
// differ in these constants test the width stage.
constexpr geometry kNarrow{10, 10, 50, 80, 200};

// Owns the thread record and the work area, and makes both ways to the record, globaldata_get and
// work.thread, lead to the same object. Derived fixtures change the encoding after this SetUp.
struct charpost_test : testing::Test {
    ocr_thread_data thread{};
    ocr_work_area work{};
    void SetUp() override {
        ocr_globals.encoding_mode = OCR_ENCODING_SHIFT_JIS;
        charpost_double::thread = &thread;
        work.thread = &thread;
        // 0xFFFF means no known previous character. The GBK path keeps its own copy of the
        // context, so both are started.
        work.charpost_prev_code = 0xFFFF;
        work.charpost_gbk_prev_code = 0xFFFF;
        thread.category_mask = 0xFFFF;
    }
    // The record is a member of the fixture and dies with it; the global pointer must not outlive
    // it.
    void TearDown() override {
        charpost_double::thread = nullptr;
        ocr_globals.encoding_mode = 0;
    }
    // The category word and the restriction the driver derives from it.
    void allow(uint32_t mask, int direction = 1) {
        // The mask is needed twice: the correction looks at category_mask, while
        // charpost_set_class_flags derives the restriction from class_mask_copy. Setting one of
        // them leaves the restriction and the allowed classes out of step.
        thread.category_mask = mask;
        thread.class_mask_copy = mask;
        ASSERT_EQ(charpost_set_class_flags(direction), 1);
    }
    // Runs the single-character entry point in a 100 x 100 cell and returns its answer, an index
    // into the list or a code when no entry is valid. count may be smaller than the list, which
    // the GBK tests use.
    int correct(std::vector<ocr_cand_entry>& l, int count, geometry g, int direction = 1,
                const region* bitmap = nullptr) {
        // Corners are inclusive: x 10 and w 50 give columns 10 to 59.
        const int16_t black[4] = {int16_t(g.x), int16_t(g.y), int16_t(g.x + g.w - 1), int16_t(g.y + g.h - 1)};
        const int16_t cell[4] = {0, 0, 99, 99};
        return charpost_correct_candidates(black, cell, l.data(), direction, count, g.size,
                                           bitmap ? bitmap->data() : nullptr, bitmap ? bitmap->width : 0, &work);
    }
};

// ---- class flags and class restriction ----

TEST_F(charpost_test, class_flags_name_the_member_not_allowed_in_horizontal_lines) {
    struct row {
        uint32_t mask;
        int direction;
        uint32_t restriction;
    } rows[] = {
        {NUM_F, 1, NUM_H},
        {SYM_H, 1, SYM_F},
        {NUM_F, 2, 0},
        {NUM_F | NUM_H, 1, 0},
        {KANJI | NUM_H | CHARPOST_UP_F | CHARPOST_HIRA_H, 1, NUM_F | CHARPOST_UP_H | HIRA},
        {0xFFFF, 1, 0},
    };
    for (const row& r : rows) {
        // A junk value beforehand makes the rows expecting 0 prove that the word is written and
        // not merely left alone.
        thread.restriction_word = 0xDEAD;
        thread.class_mask_copy = r.mask;
        EXPECT_EQ(charpost_set_class_flags(r.direction), 1);
        EXPECT_EQ(thread.restriction_word, r.restriction) << std::hex << r.mask << " dir " << r.direction;
    }
    // Without a thread record the call answers 0 instead of writing.
    charpost_double::thread = nullptr;
    EXPECT_EQ(charpost_set_class_flags(1), 0);
}

// Converted entries keep their scores and places. Removed ones close the gap: 0x8149 with score 30
// moves from the third place to the second, and the freed tail reads (0, 0xFFFF). A voiced
// katakana becomes one 16-bit code holding two half-width bytes, 0xB6 for the base and 0xDE for
// the mark.
TEST_F(charpost_test, restriction_converts_or_removes_codes_of_the_class_member_not_allowed) {
    struct row {
        uint32_t mask;
        uint16_t option;
        entries in;
        entries out;
        int result;
    } rows[] = {
        // Only full-width digits: ASCII digits widen; a kanji head is left alone.
        {KANJI | NUM_F, 0, {{0x88A0, 10}, {0x31, 20}, {0x39, 30}, {0x8252, 40}},
         {{0x88A0, 10}, {0x8250, 20}, {0x8258, 30}, {0x8252, 40}}, 0},
        // Only ASCII digits: full-width digits narrow.
        {KANJI | NUM_H, 0, {{0x88A0, 10}, {0x8250, 20}, {0x8258, 30}, {0x32, 40}},
         {{0x88A0, 10}, {0x31, 20}, {0x39, 30}, {0x32, 40}}, 0},
        // Only half-width symbols: 0x8158 has no half-width form and leaves the list.
        {KANJI | SYM_H, 0, {{0x88A0, 10}, {0x8158, 20}, {0x8149, 30}},
         {{0x88A0, 10}, {0x21, 30}, {0, 0xFFFF}, {0, 0xFFFF}}, 0},
        // A list emptied that way heads 0xFFFD, or 0xFFFF with option bit 14.
        {SYM_H, 0, {{0x8158, 20}}, {{0xFFFD, 0xFFFF}, {0, 0xFFFF}, {0, 0xFFFF}, {0, 0xFFFF}}, 0xFFFD},
        {SYM_H, 0x4000, {{0x8158, 20}}, {{0xFFFF, 0xFFFF}, {0, 0xFFFF}, {0, 0xFFFF}, {0, 0xFFFF}}, 0xFFFF},
        // Half-width katakana only: katakana without a half-width form are removed, the
        // others narrow (voiced ones into voiced pairs).
        {KANJI | KANA_H, 0, {{0x88A0, 10}, {0x8395, 20}, {0x834B, 30}, {0x8392, 40}},
         {{0x88A0, 10}, {0xB6DE, 30}, {0xA6, 40}, {0, 0xFFFF}}, 0},
    };
    for (const row& r : rows) {
        allow(r.mask);
        // Option bit 14 matters just for the rows whose list ends up empty, where it picks the
        // code that heads the list.
        thread.option_flags = r.option;
        auto l = list_of(r.in, 4);
        EXPECT_EQ(correct(l, 4, kWide), r.result) << std::hex << r.mask;
        EXPECT_EQ(entries_of(l), r.out) << std::hex << r.mask;
        // allow() starts the two words disjoint, since a restriction names members missing from
        // the mask; the correction has to leave them so.
        EXPECT_EQ(thread.category_mask & thread.restriction_word, 0u);
    }
}

// The mask asks for full-width digits, yet 0x31 stays: direction 2 leaves the restriction word at
// 0.
TEST_F(charpost_test, vertical_lines_are_not_restricted) {
    allow(KANJI | NUM_F, 2);
    auto l = list_of({{0x88A0, 10}, {0x31, 20}}, 4);
    correct(l, 4, kWide, 2);
    EXPECT_EQ(l[1].code, 0x31);
}

// ---- head insertion and removal ----

TEST_F(charpost_test, a_new_head_gets_the_score_of_its_list) {
    // 0x31 in a wide cell with full-width digits allowed: the shape step widens it.
    thread.category_mask = NUM_F | NUM_H;
    struct row {
        int count;
        entries in;
        entries out;
    } rows[] = {
        {3, {{0x31, 400}}, {{0x8250, 301}, {0x31, 400}, {0, 0xFFFF}}},
        {2, {{0x31, 400}, {0x32, 500}}, {{0x8250, 301}, {0x31, 400}}},
        {3, {{0x31, 400}, {0x32, 800}}, {{0x8250, 200}, {0x31, 400}, {0x32, 800}}},
        {3, {{0x31, 400}, {0x32, 800}, {0x33, 900}}, {{0x8250, 200}, {0x31, 400}, {0x32, 800}}},
        {1, {{0x31, 400}}, {{0x8250, 0}}},
        // A zero divisor gives 0xFFFF, or 0 over a zero head; results stay in 16 bits.
        {3, {{0x31, 400}, {0x32, 0}}, {{0x8250, 0xFFFF}, {0x31, 400}, {0x32, 0}}},
        {3, {{0x31, 0}, {0x32, 0}}, {{0x8250, 0}, {0x31, 0}, {0x32, 0}}},
        {3, {{0x31, 60000}, {0x32, 1}}, {{0x8250, 0xFFFF}, {0x31, 60000}, {0x32, 1}}},
    };
    for (const row& r : rows) {
        // The previous call left its own result as context, and the digit rules look at the
        // preceding code.
        work.charpost_prev_code = 0xFFFF;
        auto l = list_of(r.in, size_t(r.count));
        EXPECT_EQ(correct(l, r.count, {10, 10, 50, 80, 100}), 0);
        EXPECT_EQ(entries_of(l), r.out) << "count " << r.count << " first score " << r.in[0].score;
    }
    // A list without used entries.
    auto l = list_of({}, 3);
    // Calls the insertion directly on an empty list, where no old score exists to derive the new
    // one from: the head gets 0.
    charpost_detail::insert_head(l.data(), 3, 0x8250);
    EXPECT_EQ(entries_of(l), (entries{{0x8250, 0}, {0, 0xFFFF}, {0, 0xFFFF}}));
}

// A full list gives up its last entry, 0x88A0 here, while a list with a free place keeps
// everything. If the head itself is 0xFFFF it is taken out and the rest move up, so the recognised
// 0x88A0 becomes the result.
TEST_F(charpost_test, an_unrecognised_shape_result_leaves_the_entries_or_drops_the_head) {
    // 0x8158 in a narrow cell with only half-width symbols allowed has no form: 0xFFFF.
    thread.category_mask = SYM_H | KANJI;
    struct row {
        int count;
        entries in;
        entries out;
    } rows[] = {
        {3, {{0x8158, 100}, {0x8159, 200}, {0x88A0, 300}}, {{0x8158, 100}, {0x8159, 200}, {0, 0xFFFF}}},
        {4, {{0x8158, 100}, {0x8159, 200}}, {{0x8158, 100}, {0x8159, 200}, {0, 0xFFFF}, {0, 0xFFFF}}},
        {3, {{0xFFFF, 0xFFFF}, {0x88A0, 300}}, {{0x88A0, 300}, {0, 0xFFFF}, {0, 0xFFFF}}},
    };
    for (const row& r : rows) {
        auto l = list_of(r.in, size_t(r.count));
        EXPECT_EQ(correct(l, r.count, kNarrow), 0);
        EXPECT_EQ(entries_of(l), r.out) << "count " << r.count;
    }
}

// The two outcomes differ: the returned index skips the placeholder 0xFFFE and names entry 1, but
// the context is taken from the head of the list, so the previous code becomes 0xFFFE.
TEST_F(charpost_test, the_result_is_the_first_valid_entry_and_the_context_follows) {
    thread.category_mask = KANJI;
    auto l = list_of({{0xFFFE, 10}, {0x88A0, 20}}, 3);
    EXPECT_EQ(correct(l, 3, kWide), 1);
    EXPECT_EQ(work.charpost_prev_code, 0xFFFE);

    l = list_of({{0x88A0, 20}}, 3);
    correct(l, 3, kWide);
    EXPECT_EQ(work.charpost_prev_code, 0x88A0);
    EXPECT_EQ(work.charpost_prev_copy, 0x88A0);
    // The score is carried along with the code, so the next character can weigh its predecessor.
    EXPECT_EQ(work.charpost_prev_score, 20);
    // Too small to classify: the context stays.
    l = list_of({{0xFFFD, 7}}, 3);
    correct(l, 3, kWide);
    EXPECT_EQ(work.charpost_prev_code, 0x88A0);
    // Unrecognised after unrecognised: stays as well.
    work.charpost_prev_code = 0xFFFF;
    // A value unlike the list's 9, so that the check below tells a kept context from one rewritten
    // with the same code.
    work.charpost_prev_score = 5;
    l = list_of({{0xFFFF, 9}}, 3);
    correct(l, 3, kWide);
    EXPECT_EQ(work.charpost_prev_score, 5);
}

// ---- packing ----

TEST_F(charpost_test, packing_drops_repeats_placeholders_and_the_tail) {
    auto l = list_of({{0x8250, 10}, {0x8250, 20}, {0xFFFE, 30}, {0x31, 40}, {0, 50}}, 5);
    EXPECT_EQ(charpost_pack_codes(l.data(), 5), 2);
    EXPECT_EQ(entries_of(l), (entries{{0x8250, 10}, {0x31, 40}, {0, 0xFFFF}, {0, 0xFFFF}, {0, 0xFFFF}}));

    // Code 0 ends the list even in the middle, so the 0x32 behind it is cut off although it is a
    // real code.
    l = list_of({{0x31, 1}, {0, 2}, {0x32, 3}}, 3);
    EXPECT_EQ(charpost_pack_candidates(l.data(), 3), 1);
    EXPECT_EQ(entries_of(l), (entries{{0x31, 1}, {0, 0xFFFF}, {0, 0xFFFF}}));

    // At most 70 entries are handled.
    std::vector<ocr_cand_entry> big(80);
    // The codes are distinct, so nothing is dropped as a repeat, and place 70 must still hold what
    // was put there.
    for (size_t i = 0; i < big.size(); ++i) big[i] = {uint16_t(0x100 + i), uint16_t(i)};
    EXPECT_EQ(charpost_pack_codes(big.data(), 80), 70);
    EXPECT_EQ(big[70].code, 0x100 + 70);
}

// ---- small helpers ----

TEST_F(charpost_test, helpers_answer_by_their_tables) {
    for (uint16_t c : {10, 11, 12, 0xFFFD, 0xFFFE, 0xFFFF}) EXPECT_TRUE(charpost_is_control_code(c)) << c;
    for (uint16_t c : {0, 9, 13, 0x20, 0xFFFC}) EXPECT_FALSE(charpost_is_control_code(c)) << c;

    // Corners are inclusive, so 0..29 by 0..59 is 30 by 60 in a cell of 100. Selector 1 passes on
    // the width 0.3 at limit 0.5, while 0 fails there on the height 0.6 and passes at 0.6, which
    // makes the limit inclusive. Selector 3 answers 0 even at limit 1.0.
    const int16_t black[4] = {0, 0, 29, 59}, cell[4] = {0, 0, 99, 99};  // W 0.3, H 0.6
    EXPECT_EQ(charpost_is_small_box(black, cell, 0, 0, 0.5f), 0);
    EXPECT_EQ(charpost_is_small_box(black, cell, 1, 0, 0.5f), 1);
    EXPECT_EQ(charpost_is_small_box(black, cell, 2, 0, 0.5f), 0);
    EXPECT_EQ(charpost_is_small_box(black, cell, 0, 0, 0.6f), 1);
    EXPECT_EQ(charpost_is_small_box(black, cell, 3, 0, 1.0f), 0);

    // The nodes are left unchained: the line's count bounds the walk over the array. With count 2
    // the third node, the tallest, must not be seen.
    std::vector<ocr_char_node> nodes(3, ocr_char_node{});
    nodes[0].height = 12, nodes[1].height = 30, nodes[2].height = 50;
    ocr_line_record line{};
    line.nodes = nodes.data();
    line.count = 2;
    EXPECT_EQ(charpost_line_max_height(&line), 30);
    line.count = 0;
    EXPECT_EQ(charpost_line_max_height(&line), 0);
    EXPECT_EQ(charpost_line_max_height(nullptr), 0);

    // 0xFFFF means the code has no form in the one width allowed; 0 means it may stay, as when
    // both widths are allowed. The last two lines sit on either side of the katakana limit, with
    // 0x8394 still accepted.
    EXPECT_EQ(charpost_reject_code(SYM_H, 0x8158), 0xFFFF);
    EXPECT_EQ(charpost_reject_code(SYM_H | SYM_F, 0x8158), 0);
    EXPECT_EQ(charpost_reject_code(SYM_H, 0x8400), 0xFFFF);
    EXPECT_EQ(charpost_reject_code(KANA_H, 0x8396), 0xFFFF);
    EXPECT_EQ(charpost_reject_code(KANA_H, 0x8395 - 1), 0);
}

// The category argument says which target forms are allowed. Widening answers 0 when the
// full-width class is missing, narrowing answers 0xFFFF for a code without a half-width form, and
// the restrict functions answer 0 when both widths are allowed, meaning no change. Digits shift by
// a fixed amount: 0x35 + 0x821F = 0x8254.
TEST_F(charpost_test, conversions_follow_the_code_tables) {
    // The half-width katakana rows follow JIS X 0201 to JIS X 0208.
    const auto full_of = [](uint16_t half) {
        // A code missing from the table gives 0, which fails the comparisons below instead of
        // passing unnoticed.
        for (const auto& p : charpost_kana_table)
            if (p.half == half) return p.full;
        return uint16_t(0);
    };
    EXPECT_EQ(full_of(0xA6), 0x8392);
    EXPECT_EQ(full_of(0xB1), 0x8341);
    EXPECT_EQ(full_of(0xDD), 0x8393);
    EXPECT_EQ(full_of(0xDE), 0x814A);
    EXPECT_EQ(full_of(0xDF), 0x814B);

    struct row {
        uint16_t (*fn)(uint16_t, uint32_t);
        uint16_t code;
        uint32_t category;
        uint16_t out;
    } rows[] = {
        {charpost_widen_code, 0x2E, SYM_F, 0x8144},
        {charpost_widen_code, 0x2E, SYM_H, 0},
        {charpost_widen_code, 0x35, NUM_F, 0x8254},
        {charpost_widen_code, 0x5A, CHARPOST_UP_F, 0x8279},
        {charpost_widen_code, 0x61, CHARPOST_LOW_F, 0x8281},
        {charpost_widen_code, 0xB1, KANA_F, 0x8341},
        {charpost_widen_code, 0xCADF, KANA_F, 0x8370},
        {charpost_narrow_code, 0x8144, SYM_H, 0x2E},
        {charpost_narrow_code, 0x818C, SYM_H, 0x27},
        {charpost_narrow_code, 0x8167, SYM_H, 0x22},
        {charpost_narrow_code, 0x8158, SYM_H, 0xFFFF},
        {charpost_narrow_code, 0x8370, KANA_H, 0xCADF},
        {charpost_narrow_code, 0x8341, KANA_H, 0xB1},
        {charpost_restrict_single, 0x31, NUM_F | NUM_H, 0},
        {charpost_restrict_single, 0x31, NUM_F, 0x8250},
        {charpost_restrict_double, 0x8250, NUM_F | NUM_H, 0},
        {charpost_restrict_double, 0x8250, NUM_H, 0x31},
    };
    for (const row& r : rows) EXPECT_EQ(r.fn(r.code, r.category), r.out) << std::hex << r.code;
}

// ---- shape rules ----

// A 20 x 20 cell whose black box (x 8..11, y 12..17) is a solid dot or a ring.
struct stroke_case {
    // The code the list starts with; the drawn strokes decide whether it stays.
    uint16_t code;
    bool ring;
    bool wide_box;  // black box 16 columns wide: more than 0.7 of the cell
    bool node;
    uint32_t category;
    uint16_t out;
};

// A solid dot gives the full stop 0x8144 and a ring 0x8142, whichever code was read first. The
// wide box is 16 of 20 columns, 0.8, so the strokes are not consulted and the code stays. In the
// last row the dot would become a full-width code that the mask does not allow.
TEST_F(charpost_test, dots_and_rings_are_told_by_their_column_runs) {
    const stroke_case rows[] = {
        {0x8142, false, false, false, SYM_F | SYM_H, 0x8144},
        {0x8144, true, false, false, SYM_F | SYM_H, 0x8142},
        {0x8144, false, false, false, SYM_F | SYM_H, 0x8144},
        {0x8142, false, true, false, SYM_F | SYM_H, 0x8142},
        {0x8142, false, false, true, SYM_F | SYM_H, 0x8144},
        // The line interface makes no change into a class not allowed.
        {0x8142, false, false, true, SYM_H, 0x8142},
    };
    for (const stroke_case& r : rows) {
        // The bitmap is wider than the 20-column cell, so the width passed on has to be the
        // bitmap's and not the cell's.
        region bits = blank_region(24, 20);
        const int x1 = r.wide_box ? 2 : 8, x2 = r.wide_box ? 17 : 11;
        // The ring is drawn as two bars: rows 14 and 15 stay white across the box, so a column has
        // two black runs where the dot has one.
        for (int y = 12; y <= 17; ++y)
            for (int x = x1; x <= x2; ++x)
                if (!r.ring || y < 14 || y > 15) bits.set(x, y);
        thread.category_mask = r.category;
        auto l = list_of({{r.code, 100}}, OCR_CHAR_CANDIDATES);
        uint16_t got;
        if (r.node) {
            ocr_char_node n{};
            // A node stores sizes where the array interface takes inclusive corners: 8..11 becomes
            // width 4 and 12..17 height 6. Both branches therefore describe the same box and must
            // agree.
            n.x = int16_t(x1), n.y = 12, n.width = int16_t(x2 - x1 + 1), n.height = 6;
            n.ref_left = 0, n.ref_top = 0, n.ref_right = 19, n.ref_bottom = 19;
            got = charpost_correct_node_by_shape(&n, l.data(), 1, 10, 20, bits.data(), bits.width, &work);
        } else {
            const int16_t black[4] = {int16_t(x1), 12, int16_t(x2), 17}, cell[4] = {0, 0, 19, 19};
            got = charpost_correct_by_shape(black, cell, l.data(), 1, 10, 20, bits.data(), bits.width, &work);
        }
        EXPECT_EQ(got, r.out) << std::hex << r.code << " ring " << r.ring << " node " << r.node;
    }
}

// The rows bracket the limits one hundredth apart. At offset 0 a height from 0.35 to 1.15 gives
// the large form 0x82C2; at offset 0.20 the band shrinks to 0.53 to 0.75. Outside the band the
// small form 0x82C1 is chosen.
TEST_F(charpost_test, small_tsu_is_told_by_a_band_of_height_over_offset) {
    thread.category_mask = HIRA;
    struct row {
        int y, h;  // hundredths of the cell
        uint16_t out;
    } rows[] = {
        {0, 34, 0x82C1}, {0, 35, 0x82C2}, {0, 115, 0x82C2}, {0, 116, 0x82C1},
        {20, 52, 0x82C1}, {20, 53, 0x82C2}, {20, 75, 0x82C2}, {20, 76, 0x82C1},
    };
    for (const row& r : rows)
        for (uint16_t code : {0x82C1, 0x82C2}) {
            auto l = list_of({{code, 100}}, 3);
            // The box may run past the cell's lower edge: a height of 116 in a cell of 100 is
            // needed to pass the upper limit.
            const int16_t black[4] = {10, int16_t(r.y), 60, int16_t(r.y + r.h - 1)}, cell[4] = {0, 0, 99, 99};
            EXPECT_EQ(charpost_correct_by_shape(black, cell, l.data(), 1, 3, 100, nullptr, 0, &work), r.out)
                << "Y " << r.y << " H " << r.h;
        }
}

// The parenthesis is third in the list, so later candidates are searched too. Its score has to
// stay below 1.5 times the head's: 149 against 100 passes, 150 does not. The answer must also be
// an allowed form, so a narrow cell with just full-width symbols keeps the brace, while a wide
// cell turns the parenthesis into 0x8169.
TEST_F(charpost_test, an_opening_brace_yields_to_a_close_parenthesis_candidate) {
    struct row {
        uint16_t alt_score;
        geometry g;
        uint32_t category;
        uint16_t out;
    } rows[] = {
        {149, kNarrow, SYM_H, 0x28},
        {149, kWide, SYM_F, 0x8169},
        {150, kNarrow, SYM_H, 0x7B},
        {149, kNarrow, SYM_F, 0x7B},
    };
    for (const row& r : rows) {
        thread.category_mask = r.category;
        auto l = list_of({{0x7B, 100}, {0x8158, 120}, {0x28, r.alt_score}}, 4);
        const int16_t black[4] = {int16_t(r.g.x), int16_t(r.g.y), int16_t(r.g.x + r.g.w - 1),
                                  int16_t(r.g.y + r.g.h - 1)};
        const int16_t cell[4] = {0, 0, 99, 99};
        EXPECT_EQ(charpost_correct_by_shape(black, cell, l.data(), 1, 4, r.g.size, nullptr, 0, &work), r.out)
            << r.alt_score << " size " << r.g.size;
    }
}

// One character in a 100 x 100 cell, corrected alone or as a node with a successor.
struct rule_case {
    // The head of the candidate list, given score 100.
    uint16_t code;
    // The code of the character before; 0xFFFF when there is none.
    uint16_t prev;
    uint32_t category;
    geometry g;
    int direction;
    // The code returned by the shape step, not an index into the list.
    uint16_t out;
    bool node = false;
    uint16_t next = 0;  // the successor's first code; 0: no successor
};

TEST_F(charpost_test, shape_rules_settle_look_alikes_by_box_context_and_class) {
    const uint32_t SYM = SYM_F | SYM_H;
    const rule_case rows[] = {
        // Comma and apostrophe by their place; a digit one after a digit.
        {0x2C, 0xFFFF, SYM, {10, 10, 20, 30, 100}, 1, 0x8166},
        {0x2C, 0xFFFF, SYM, {10, 60, 20, 30, 100}, 1, 0x8143},
        {0x8166, 0xFFFF, SYM, {10, 10, 20, 30, 200}, 1, 0x27},
        {0x6C, 0x31, NUM_F | NUM_H, {10, 10, 20, 80, 200}, 1, 0x31},
        {0x6C, 0x31, NUM_F | NUM_H, {10, 10, 20, 80, 100}, 1, 0x8250},
        // Long-vowel bar, kanji one, hyphen and minus.
        {0x2D, 0x8341, SYM, {10, 45, 80, 10, 100}, 1, 0x815B},
        {0x2D, 0x88A0, SYM | KANJI, {10, 45, 80, 10, 100}, 1, 0x88EA},
        {0x2D, 0xFFFF, SYM, {10, 45, 30, 10, 100}, 1, 0x815D},
        {0x2D, 0xFFFF, SYM, {10, 45, 50, 10, 100}, 1, 0x817C},
        {0x817C, 0xFFFF, SYM, {10, 45, 50, 10, 200}, 1, 0x2D},
        // Case by height.
        {0x43, 0xFFFF, LOW_H | UP_H, {10, 30, 50, 70, 200}, 1, 0x63},
        {0x63, 0xFFFF, LOW_H | UP_H, {10, 20, 50, 80, 200}, 1, 0x43},
        {0x63, 0xFFFF, LOW_H, {10, 20, 50, 80, 200}, 1, 0x63},
        // Small kana: half-width by height, full-width by size or position.
        {0xB1, 0xFFFF, KANA_H, {10, 50, 50, 50, 100}, 1, 0xA7},
        {0xA7, 0xFFFF, KANA_H, {10, 20, 50, 70, 100}, 1, 0xB1},
        {0x8362, 0xFFFF, KANA_F, {10, 10, 50, 80, 100}, 1, 0x8363},
        {0x8363, 0xFFFF, KANA_F, {10, 40, 50, 50, 100}, 1, 0x8362},
        {0x8341, 0xFFFF, KANA_F, {10, 30, 50, 60, 100}, 1, 0x8340},
        {0x8340, 0xFFFF, KANA_F, {10, 10, 50, 80, 100}, 1, 0x8341},
        // A voiced kana that is short is its small form, on lines only.
        {0x82C3, 0xFFFF, HIRA, {10, 40, 50, 50, 100}, 1, 0x82C1, true},
        {0x82C3, 0xFFFF, HIRA, {10, 40, 50, 50, 100}, 1, 0x82C3},
        // Look-alike kanji after katakana, and the context fix.
        {0x975B, 0x8341, KANA_F, kWide, 1, 0x835E},
        {0x966D, 0xFFFF, KANA_F, kWide, 1, 0x8367},
        {0x82D6, 0x8341, KANA_F, kWide, 1, 0x8377},
        {0x8377, 0x82A0, HIRA, kWide, 1, 0x82D6},
        {0x817B, 0x88A0, KANJI, kWide, 1, 0x8F5C},
        {0x9E48, 0xFFFF, KANJI, kWide, 1, 0x93FA, true, 0x88A0},
        {0x9E48, 0xFFFF, KANJI, kWide, 1, 0x9E48, true, 0x82AD},
        {0x81A0, 0xFFFF, KANJI | KANA_F, kWide, 1, 0x838D, true, 0x8341},
        {0x81A0, 0xFFFF, KANJI | KANA_F, kWide, 1, 0x8CFB, true, 0x88A0},
        // A voiced mark after no kana is a full stop.
        {0xDE, 0xFFFF, SYM, {10, 10, 20, 30, 200}, 1, 0x2E},
        // Vertical lines: by width and horizontal place.
        {0x8141, 0xFFFF, SYM, {10, 10, 30, 80, 100}, 2, 0x815F},
        {0x815F, 0xFFFF, SYM, {10, 10, 30, 30, 100}, 2, 0x8141},
        {0x81A1, 0xFFFF, SYM, {70, 10, 20, 30, 100}, 2, 0x2E24},
        {0x81A1, 0xFFFF, SYM, {30, 10, 20, 30, 100}, 2, 0x8145},
        {0x82C2, 0xFFFF, HIRA, {10, 10, 50, 80, 100}, 2, 0x82C1},
        {0x82C1, 0xFFFF, HIRA, {5, 10, 90, 80, 100}, 2, 0x82C2},
        // Width stage: narrow cells narrow, wide cells widen.
        {0x8149, 0xFFFF, SYM, {10, 10, 30, 80, 200}, 1, 0x21},
        {0x21, 0xFFFF, SYM, {10, 10, 30, 80, 100}, 1, 0x8149},
        {0x8149, 0xFFFF, SYM, {10, 10, 30, 80, 200}, 2, 0x8149},
    };
    // The shape step is called directly, so the mask goes straight into category_mask and no
    // restriction word is derived.
    for (const rule_case& r : rows) {
        thread.category_mask = r.category;
        work.charpost_prev_code = r.prev;
        // Two candidate lists lie one after the other, as for two nodes of a line; the rules find
        // the successor's first code OCR_CHAR_CANDIDATES entries further on.
        auto l = list_of({{r.code, 100}, {0, 0xFFFF}}, 2 * OCR_CHAR_CANDIDATES);
        l[OCR_CHAR_CANDIDATES] = {r.next, 100};
        uint16_t got;
        if (r.node) {
            ocr_char_node n[2] = {};
            n[0].x = int16_t(r.g.x), n[0].y = int16_t(r.g.y), n[0].width = int16_t(r.g.w);
            n[0].height = int16_t(r.g.h);
            n[0].ref_right = 99, n[0].ref_bottom = 99;
            // The chain tells whether a successor exists. Without the link the second list must
            // not be consulted.
            n[0].next = r.next ? &n[1] : nullptr;
            got = charpost_correct_node_by_shape(&n[0], l.data(), r.direction, 10, r.g.size, nullptr, 0, &work);
        } else {
            // The array interface knows no successor, so rules that depend on one are tested
            // through nodes.
            const int16_t black[4] = {int16_t(r.g.x), int16_t(r.g.y), int16_t(r.g.x + r.g.w - 1),
                                      int16_t(r.g.y + r.g.h - 1)};
            const int16_t cell[4] = {0, 0, 99, 99};
            got = charpost_correct_by_shape(black, cell, l.data(), r.direction, 10, r.g.size, nullptr, 0, &work);
        }
        EXPECT_EQ(got, r.out) << std::hex << "code 0x" << r.code << " prev 0x" << r.prev << " node " << r.node;
    }
}

// Hangul from 0xB0A1 to 0xC8FE and hanja from 0xCAA1 on are returned unchanged, even with a
// parenthesis close behind, while the same parenthesis replaces a brace. The letter o in a box 90
// of 100 high becomes a capital.
TEST_F(charpost_test, korean_rules_keep_hangul_and_hanja_and_mend_ascii) {
    ocr_globals.encoding_mode = OCR_ENCODING_EUC_KR;
    thread.category_mask = 0xFFFF;
    ocr_char_node nodes[2] = {};
    for (int i = 0; i < 2; ++i) {
        // The first box ends at column 59 and the second starts at 110, leaving a gap of 50
        // columns; the limits 60 and 30 used further down lie on either side of it.
        nodes[i].x = int16_t(i * 100 + 10), nodes[i].y = 10, nodes[i].width = 50, nodes[i].height = 90;
        nodes[i].ref_left = int16_t(i * 100), nodes[i].ref_right = int16_t(i * 100 + 99);
        nodes[i].ref_top = 0, nodes[i].ref_bottom = 99;
    }
    nodes[0].next = &nodes[1];
    struct row {
        entries in;
        uint16_t out;
    } rows[] = {
        {{{0xB0A1, 100}, {0x28, 110}}, 0xB0A1},
        {{{0xCAA1, 100}, {0x28, 110}}, 0xCAA1},
        {{{0xC8FE, 100}}, 0xC8FE},
        {{{0x7B, 100}, {0x28, 110}}, 0x28},
        {{{0x6F, 100}}, 0x4F},  // H 0.9: upper case
    };
    for (const row& r : rows) {
        auto l = list_of(r.in, 20);
        EXPECT_EQ(charpost_kr_correct_by_shape(&nodes[0], l.data(), 1, 10, 100, nullptr, 0, &work), r.out)
            << std::hex << r.in[0].code;
    }

    // The context: the shape result within a line, a space across a wide gap, 0xFFFF at its end.
    auto l = list_of({{0xB0A1, 77}}, 20);
    EXPECT_EQ(charpost_kr_correct_node_candidates(&nodes[0], l.data(), 1, 10, 100, nullptr, 0, 60, &work), 0);
    EXPECT_EQ(work.charpost_prev_code, 0xB0A1);
    EXPECT_EQ(work.charpost_prev_score, 77);
    // The gap of 50 exceeds the limit 30, so the next character sees a space as its predecessor,
    // with a fixed score of 1000 and no code in the copy.
    charpost_kr_correct_node_candidates(&nodes[0], l.data(), 1, 10, 100, nullptr, 0, 30, &work);
    EXPECT_EQ(work.charpost_prev_code, 0x20);
    EXPECT_EQ(work.charpost_prev_copy, 0xFFFF);
    EXPECT_EQ(work.charpost_prev_score, 1000);
    // The second node has its own candidates ten entries on and no successor, so the context is
    // cleared for the next line.
    charpost_kr_correct_node_candidates(&nodes[1], l.data() + 10, 1, 10, 100, nullptr, 0, 30, &work);
    EXPECT_EQ(work.charpost_prev_code, 0xFFFF);
    EXPECT_EQ(work.charpost_prev_copy, 0xFFFF);
}

// Any list, box and class mask: every interface keeps to its list, heads it with a code and
// answers an index of it or that code.
TEST_F(charpost_test, random_lists_stay_within_their_entries) {
    // A fixed seed makes a failing round repeatable.
    std::mt19937 rng(78);
    // The pool mixes ASCII, half-width, Shift-JIS, GB and Korean codes with 0 and the marks from
    // 0xFFFD up, so lists hold repeats, early ends and codes foreign to the mode in use.
    const uint16_t pool[] = {0, 0x21, 0x2D, 0x2E, 0x31, 0x6F, 0x7B, 0x28, 0xA1, 0xB1, 0xDE, 0xCADF, 0x8142, 0x8144,
                             0x8158, 0x8250, 0x82C2, 0x8341, 0x8395, 0x88A0, 0x9E48, 0x81A0, 0xA3AB, 0xA1A8,
                             0xB0A1, 0xFFFD, 0xFFFE, 0xFFFF};
    // Boxes lie within the bitmap's rows (the interfaces know no bitmap height); columns may
    // lie outside its width.
    region bits = blank_region(64, 80);
    // Sets two of five pixels in a row, so columns have many short runs.
    for (int y = 0; y < 80; ++y)
        for (int x = 0; x < 64; ++x)
            if ((x * 7 + y * 3) % 5 < 2) bits.set(x, y);
    const uint32_t modes[] = {OCR_ENCODING_SHIFT_JIS, OCR_ENCODING_GBK, OCR_ENCODING_EUC_KR};
    for (int round = 0; round < 3000; ++round) {
        ocr_globals.encoding_mode = modes[round % 3];
        const uint32_t mask = rng() & 0x1FFF;
        thread.category_mask = mask;
        thread.class_mask_copy = mask;
        thread.option_flags = uint16_t(rng());
        charpost_set_class_flags(int(rng() % 3));
        // The context is drawn at random too, since many rules branch on the preceding code.
        work.charpost_prev_code = pool[rng() % (sizeof pool / sizeof pool[0])];
        work.charpost_gbk_prev_code = work.charpost_prev_code;
        // Zero is included: the interfaces must then cope without reading a first entry.
        const int count = int(rng() % 24);
        const size_t places = size_t(OCR_LATTICE_CANDIDATES) + 2;
        std::vector<ocr_cand_entry> l(places);
        for (auto& e : l) e = {pool[rng() % (sizeof pool / sizeof pool[0])], uint16_t(rng())};
        // The two places behind the longest list are copied before the call, so a write past the
        // end shows up in the comparison below.
        const std::vector<ocr_cand_entry> guard(l.begin() + OCR_LATTICE_CANDIDATES, l.end());
        int16_t b[4], c[4];
        // Corners are drawn independently, so boxes and cells can be reversed, empty or partly
        // negative, and the reference size can be 0. The divisions by cell size have to survive
        // that.
        for (int k = 0; k < 4; ++k) b[k] = int16_t(int(rng() % 80) - 8), c[k] = int16_t(int(rng() % 80) - 8);
        const int direction = int(rng() % 3);
        const int size = int(rng() % 60);
        int span, got;
        switch (rng() % 3) {
        case 0:
            got = charpost_correct_candidates(b, c, l.data(), direction, count, size, bits.data(), bits.width, &work);
            // GBK looks at three times the count, up to the capacity of a lattice list, so the
            // answer may be an index beyond count. The other modes stay within count.
            span = ocr_globals.encoding_mode == OCR_ENCODING_GBK ? std::min(3 * count, OCR_LATTICE_CANDIDATES)
                                                                 : count;
            break;
        // Two draws out of three land here, so the node interfaces are run about twice as often as
        // the array one.
        default: {
            ocr_char_node n[2] = {};
            n[0].x = b[0], n[0].y = b[1], n[0].width = int16_t(b[2] - b[0]), n[0].height = int16_t(b[3] - b[1]);
            n[0].ref_left = c[0], n[0].ref_top = c[1], n[0].ref_right = c[2], n[0].ref_bottom = c[3];
            n[0].next = (rng() & 1) ? &n[1] : nullptr;
            got = ocr_globals.encoding_mode == OCR_ENCODING_EUC_KR
                      ? charpost_kr_correct_node_candidates(&n[0], l.data(), direction, count, size, bits.data(),
                                                            bits.width, 20, &work)
                      : charpost_correct_node_candidates(&n[0], l.data(), direction, count, size, bits.data(),
                                                         bits.width, &work);
            // The node interfaces work on a full candidate list, whatever count was passed.
            span = OCR_CHAR_CANDIDATES;
        }
        }
        EXPECT_TRUE(std::equal(guard.begin(), guard.end(), l.begin() + OCR_LATTICE_CANDIDATES,
                               [](const ocr_cand_entry& x, const ocr_cand_entry& y) {
                                   return x.code == y.code && x.distance == y.distance;
                               }));
        // An empty span has no head to check and nothing to pack.
        if (span == 0) continue;
        // The answer has two meanings: below span it is an index to a real code, otherwise it must
        // repeat the code now heading the list. The marks such as 0xFFFF are far above the largest
        // span, so the two do not collide.
        if (got >= 0 && got < span) {
            EXPECT_NE(l[size_t(got)].code, 0);
            EXPECT_NE(l[size_t(got)].code, 0xFFFE);
        } else {
            EXPECT_EQ(got, l[0].code) << round;
        }
        // Packing comes last because it rewrites the list that the checks above look at.
        // Afterwards a code may occur once only.
        const int kept = charpost_pack_codes(l.data(), span);
        std::set<uint16_t> codes;
        for (int i = 0; i < kept; ++i) EXPECT_TRUE(codes.insert(l[size_t(i)].code).second);
    }
}

// ---- GB2312 ----

struct charpost_gbk_test : charpost_test {
    void SetUp() override {
        charpost_test::SetUp();
        ocr_globals.encoding_mode = OCR_ENCODING_GBK;
    }
};

// The Shift-JIS path removes such a head and moves the rest up; here it stays and index 0 is
// returned. A count of 1 covers the three entries compared.
TEST_F(charpost_gbk_test, an_unrecognised_head_stays) {
    thread.category_mask = KANJI;
    auto l = list_of({{0xFFFF, 0xFFFF}, {0x31, 300}}, 3);
    EXPECT_EQ(correct(l, 1, kWide), 0);
    EXPECT_EQ(entries_of(l), (entries{{0xFFFF, 0xFFFF}, {0x31, 300}, {0, 0xFFFF}}));
}

// 0xA3A1 and 0xA1A8 narrow to ASCII, but 0x8158, which has no entry to narrow to, keeps its place
// instead of being removed as in Shift-JIS.
TEST_F(charpost_gbk_test, restriction_converts_without_removing) {
    allow(KANJI | SYM_H);
    auto l = list_of({{0xB0A1, 10}, {0xA3A1, 20}, {0xA1A8, 30}, {0x8158, 40}}, 12);
    EXPECT_EQ(correct(l, 4, kWide), 0);
    EXPECT_EQ(entries_of(l), entries_of(list_of({{0xB0A1, 10}, {0x21, 20}, {0x22, 30}, {0x8158, 40}}, 12)));

    // A list with nothing valid heads 0xFFFF whatever the option word says.
    thread.option_flags = 0;
    // With the option word at 0 the Shift-JIS path would head an emptied list with 0xFFFD.
    l = list_of({{0xFFFE, 10}}, 12);
    EXPECT_EQ(correct(l, 4, kWide), 0xFFFF);
    EXPECT_EQ(l[0].code, 0xFFFF);
}

// Count 10 reaches places 0 to 29 and count 23 places 0 to 68; for count 30 the product 90 is cut
// to 70, so the last place is 69.
TEST_F(charpost_gbk_test, the_single_character_list_is_examined_for_three_times_its_count) {
    struct row {
        int count;
        int last_examined;
    } rows[] = {{10, 29}, {30, 69}, {23, 68}};
    for (const row& r : rows) {
        allow(KANJI | NUM_F);
        std::vector<ocr_cand_entry> l(OCR_LATTICE_CANDIDATES + 2);
        // Filler codes run upwards from 0xB0A1 and stay in the hanzi range, which the digit
        // restriction does not touch.
        for (size_t i = 0; i < l.size(); ++i) l[i] = {uint16_t(0xB0A1 + i), uint16_t(i)};
        // One ASCII digit is put on the last examined place and one right behind it. The first
        // must widen to 0xA3B1 and the second must not, which pins the limit from both sides.
        l[size_t(r.last_examined)].code = 0x31;
        l[size_t(r.last_examined) + 1].code = 0x32;
        correct(l, r.count, kWide);
        EXPECT_EQ(l[size_t(r.last_examined)].code, 0xA3B1) << r.count;
        EXPECT_EQ(l[size_t(r.last_examined) + 1].code, 0x32) << r.count;
    }
}

// The freed places get score 3000 here instead of the 0xFFFF used in Shift-JIS, so code comparing
// scores must not assume one filler for both.
TEST_F(charpost_gbk_test, packing_leaves_score_3000) {
    auto l = list_of({{0xA3B1, 10}, {0xA3B1, 20}, {0xFFFE, 30}, {0x31, 40}}, 5);
    EXPECT_EQ(charpost_pack_codes(l.data(), 5), 2);
    EXPECT_EQ(entries_of(l), (entries{{0xA3B1, 10}, {0x31, 40}, {0, 3000}, {0, 3000}, {0, 3000}}));
}

// Both conditions are needed: kanji must be allowed and the character before must be a hanzi.
// After the full-width digit 0xA3B1, or without the kanji class, the plus stays.
TEST_F(charpost_gbk_test, a_vertical_plus_after_a_hanzi_becomes_ten) {
    struct row {
        uint32_t category;
        uint16_t prev;
        uint16_t out;
    } rows[] = {
        {KANJI | SYM_F, 0xB0A1, 0xCAAE},
        {SYM_F, 0xB0A1, 0xA3AB},
        {KANJI | SYM_F, 0xA3B1, 0xA3AB},
    };
    for (const row& r : rows) {
        thread.category_mask = r.category;
        work.charpost_gbk_prev_code = r.prev;
        auto l = list_of({{0xA3AB, 100}}, 3);
        correct(l, 1, kWide, 2);
        EXPECT_EQ(l[0].code, r.out) << std::hex << r.category;
        // The result becomes the context in the GBK field, while the Shift-JIS field keeps its
        // starting value.
        EXPECT_EQ(work.charpost_gbk_prev_code, r.out);
        EXPECT_EQ(work.charpost_prev_code, 0xFFFF);
    }
}

// Full-width letters, digits and 0x21 use row 0xA3, so 0x39 gives 0xA3B9, but 0x7E goes to 0xA1AB
// and needs an entry of its own. Half-width katakana has no conversion and answers 0 even with
// full-width katakana allowed.
TEST_F(charpost_gbk_test, symbols_and_letters_convert_by_the_gb2312_tables) {
    struct row {
        uint16_t (*fn)(uint16_t, uint32_t);
        uint16_t code;
        uint32_t category;
        uint16_t out;
    } rows[] = {
        {charpost_gbk_widen_code, 0x21, SYM_F, 0xA3A1},
        {charpost_gbk_widen_code, 0x7E, SYM_F, 0xA1AB},
        {charpost_gbk_widen_code, 0x39, NUM_F, 0xA3B9},
        {charpost_gbk_widen_code, 0x7A, CHARPOST_LOW_F, 0xA3FA},
        {charpost_gbk_widen_code, 0xB1, KANA_F, 0},
        {charpost_gbk_narrow_code, 0xA95C, SYM_H, 0x2D},
        {charpost_gbk_narrow_code, 0xA1E4, SYM_H, 0x27},
        {charpost_gbk_narrow_code, 0xA3C1, UP_H, 0x41},
        {charpost_gbk_restrict_double, 0xA3B0, NUM_H | NUM_F, 0},
        {charpost_gbk_restrict_double, 0xA3B0, NUM_H, 0x30},
    };
    for (const row& r : rows) EXPECT_EQ(r.fn(r.code, r.category), r.out) << std::hex << r.code;
    // A letter's case follows its height.
    thread.category_mask = LOW_H | UP_H | CHARPOST_LOW_F | CHARPOST_UP_F;
    // Height 0.8 turns a small letter into its capital and 0.7 does the reverse, so the limit lies
    // between them. Both cases are allowed in the mask; the width of the code does not change.
    EXPECT_EQ(charpost_gbk_case_by_height(0xA3E3, 0.8f, &work), 0xA3C3);
    EXPECT_EQ(charpost_gbk_case_by_height(0xA3C3, 0.7f, &work), 0xA3E3);
}

}  // namespace
