/*
 * Checks character post-correction on small hand-built text lines: height thresholds and
 * upper/lower case choice, promotion of a code to first place in a candidate list, line fits, cell
 * widening, character classes, small kana and the language-path correction. A helper turns boxes
 * and candidate lists into a line plus work area; the functions under test change it in place, and
 * the tests read back first candidates, reference rows or fit values. The encoding mode is a
 * global shared by the tests, so those that depend on it set it before their first call and put it
 * back to 0 at the end.
 */
#include <gtest/gtest.h>

#include <vector>

#include "checkchar2.h"
#include "globaldata.h"
#include "line_records.h"
#include "memcorewrapper.h"
#include "ocr_regions.h"

using namespace ocrtest;

namespace {

struct ch {
    box b;
    std::vector<ocr_cand_entry> cands;
};

// One-line list of characters with their candidate lists (ten entries each).
struct checked_line {
    line_list list;
    std::vector<ocr_cand_entry> cands;
    // The line points into cands and work points at thread, so this object must outlive each call
    // that uses them and must not be copied: a copy's pointers would still lead to the original's
    // members.
    ocr_thread_data thread{};
    ocr_work_area work{};
    explicit checked_line(const std::vector<ch>& chars, uint32_t categories = 0xFFFF) {
        std::vector<box> boxes;
        for (const ch& c : chars) boxes.push_back(c.b);
        lines_from_boxes(list, {boxes});
        // Unfilled places hold code 0 with distance 0xFFFF, the empty entry. Character i owns
        // places 10i to 10i + 9, so a candidate list longer than ten would run into the next
        // character's places.
        cands.assign(chars.size() * OCR_CHAR_CANDIDATES, ocr_cand_entry{0, 0xFFFF});
        for (size_t i = 0; i < chars.size(); ++i)
            for (size_t k = 0; k < chars[i].cands.size(); ++k) cands[i * OCR_CHAR_CANDIDATES + k] = chars[i].cands[k];
        list[0].candidates = cands.data();
        thread.category_mask = categories;
        work.thread = &thread;
        for (int k = 0; k < list[0].count; ++k) {
            ocr_char_node& n = list[0].nodes[k];
            // The reference rows start as the character's own box, both ends inclusive: y = 20
            // with height 20 gives 20 to 39.
            n.ref_top = n.y;
            n.ref_bottom = int16_t(n.y + n.height - 1);
        }
    }
    uint16_t code(int k) const { return cands[size_t(k) * OCR_CHAR_CANDIDATES].code; }
    uint16_t distance(int k) const { return cands[size_t(k) * OCR_CHAR_CANDIDATES].distance; }
};

// A row of characters of the given codes and heights standing on y = 40.
std::vector<ch> standing(const std::vector<std::pair<uint16_t, int>>& codes) {
    std::vector<ch> out;
    int x = 0;
    for (auto [code, h] : codes) {
        // Box corners are inclusive, so height 20 covers rows 20 to 39. The second candidate at
        // 500 gives each list a runner-up behind the tested code.
        out.push_back({{x, 40 - h, x + 9, 39}, {{code, 400}, {0x41, 500}}});
        x += 12;
    }
    return out;
}

TEST(CharacterChecks, HeightThresholdAndCaseChoice) {
    ocr_globals.encoding_mode = OCR_ENCODING_SHIFT_JIS;
    const struct {
        const char* what;
        std::vector<std::pair<uint16_t, int>> chars;
        int threshold;
        uint16_t at2;  // code of the third character afterwards
    } cases[] = {
        {"all class 9: no decision", {{'b', 20}, {'d', 20}, {'h', 21}}, 0, 'h'},
        {"x-height letters and o", {{'a', 14}, {'e', 15}, {'o', 16}, {'n', 14}}, 16, 'o'},
        {"x-height letters and O", {{'a', 14}, {'e', 15}, {'O', 16}, {'n', 14}}, 16, 'o'},
        {"capitals, digits and O", {{'A', 20}, {'5', 21}, {'O', 20}, {'B', 21}}, 19, 'O'},
        {"capitals, digits and o", {{'A', 20}, {'5', 21}, {'o', 20}, {'B', 21}}, 19, 'O'},
        {"full-width o among capitals", {{'A', 20}, {'5', 21}, {0x828F, 20}}, 19, 0x826E},
    };
    for (const auto& c : cases) {
        checked_line l(standing(c.chars), 0xFFFF);
        ocr_line_fit fit{};
        // Starting from -1 proves the call writes the threshold even when it makes no decision,
        // where 0 is expected.
        int T = -1;
        ASSERT_EQ(checkchar2_height_threshold(&l.list[0], &fit, &T), 0) << c.what;
        EXPECT_EQ(T, c.threshold) << c.what;
        ASSERT_EQ(line_case_by_baseline(l.list.lines, &fit, nullptr, &l.work), 0);
        // The starting case does not matter, only the height: 16 against threshold 16 ends as o,
        // 20 against 19 as O. The full-width o turns into the full-width O, so the width is kept.
        EXPECT_EQ(l.code(2), c.at2) << c.what;
    }
    // A case not permitted by the category word stays.
    checked_line l(standing({{'A', 20}, {'5', 21}, {'o', 20}}), 0xFFFF & ~0x100u);
    // These are the heights that turned o into O in the table above; only the cleared bit 0x100
    // differs.
    ocr_line_fit fit{};
    line_case_by_baseline(l.list.lines, &fit, nullptr, &l.work);
    EXPECT_EQ(l.code(2), 'o');
    ocr_globals.encoding_mode = 0;
}

// Rule A gives the new head d1 * d1 / d2 from the two former leading distances: 400 * 400 / 500 =
// 320. A lone 400 gives 301, so the empty entry's 0xFFFF is not the divisor (that would give 2). A
// zero d2 gives 0xFFFF, unless d1 is zero too, which gives 0. Rule B repeats the former head's
// distance. Both give 0 on an empty list.
TEST(CharacterChecks, PromotionIntoFirstPlace) {
    const struct {
        std::vector<ocr_cand_entry> before;
        char rule;
        std::vector<ocr_cand_entry> after;
    } cases[] = {
        {{{'o', 400}, {'q', 500}}, 'A', {{'O', 320}, {'o', 400}, {'q', 500}}},
        {{{'o', 400}}, 'A', {{'O', 301}, {'o', 400}}},
        {{}, 'A', {{'O', 0}}},
        {{{'o', 400}, {'q', 0}}, 'A', {{'O', 0xFFFF}, {'o', 400}, {'q', 0}}},  // zero divisor
        {{{'o', 0}, {'q', 0}}, 'A', {{'O', 0}, {'o', 0}, {'q', 0}}},
        {{{'o', 400}, {'q', 500}}, 'B', {{'O', 400}, {'o', 400}, {'q', 500}}},
        {{}, 'B', {{'O', 0}}},
    };
    for (const auto& c : cases) {
        std::vector<ocr_cand_entry> list(OCR_CHAR_CANDIDATES, ocr_cand_entry{0, 0xFFFF});
        for (size_t i = 0; i < c.before.size(); ++i) list[i] = c.before[i];
        c.rule == 'A' ? checkchar2_promote_a(list.data(), 'O') : checkchar2_promote_b(list.data(), 'O');
        for (size_t i = 0; i < c.after.size(); ++i) {
            EXPECT_EQ(list[i].code, c.after[i].code) << i;
            EXPECT_EQ(list[i].distance, c.after[i].distance) << i << " " << c.rule;
        }
        // The place after the last expected entry must still be empty, so the shift moved entries
        // down by exactly one.
        EXPECT_EQ(list[c.after.size()].code, 0);
    }
    // A full list of ten loses its tenth entry.
    std::vector<ocr_cand_entry> full;
    for (int i = 0; i < OCR_CHAR_CANDIDATES; ++i) full.push_back({uint16_t('a' + i), uint16_t(100 + i)});
    checkchar2_promote_a(full.data(), 'Z');
    EXPECT_EQ(full[0].code, 'Z');
    // Integer division: 10000 / 101 = 99.
    EXPECT_EQ(full[0].distance, 100 * 100 / 101);
    EXPECT_EQ(full[9].code, 'a' + 8);
}

TEST(CharacterChecks, LineFitsAndCells) {
    ocr_globals.encoding_mode = OCR_ENCODING_SHIFT_JIS;
    // A level line gives no slope and, alone, no intercepts.
    checked_line level(standing({{'b', 20}, {'d', 20}, {'h', 20}, {'k', 20}}));
    // The odd starting values are markers: -7 must survive because the call leaves the intercept
    // alone, while 9 must be replaced by the class mode 0.
    ocr_line_fit fit{0, -7, -7, 0, 0, 9};
    ASSERT_EQ(checkchar2_fit_lines(level.list.lines, &fit, 1, 0), 0);
    EXPECT_EQ(fit.slope, 0.0f);
    EXPECT_EQ(fit.base_intercept, -7.0f);
    EXPECT_EQ(fit.base_valid, 0);
    EXPECT_EQ(fit.class_mode, 0);
    // A line rising by 1 in 12: slope, intercepts, both lines valid.
    std::vector<ch> rising;
    for (int k = 0; k < 5; ++k) rising.push_back({{12 * k, 20 - k, 12 * k + 9, 39 - k}, {{'b', 300}}});
    checked_line r(rising);
    ASSERT_EQ(checkchar2_fit_lines(r.list.lines, &fit, 1, 0), 0);
    // y grows downwards, so a rising line has a negative slope. With k = (x - 5) / 12, y = 40 - k
    // becomes 40 + 5/12 - x/12, which gives the base intercept; the tops lie 20 higher.
    EXPECT_NEAR(fit.slope, -1.0 / 12, 1e-6);
    EXPECT_EQ(fit.top_valid, 1);
    EXPECT_EQ(fit.base_valid, 1);
    EXPECT_NEAR(fit.base_intercept, 40 + 5.0 / 12, 1e-4);  // points at x = 12k + 5, y = 40 - k
    EXPECT_NEAR(fit.top_intercept, 20 + 5.0 / 12, 1e-4);
    // Cells of letter-like characters widen to the lines; clamped to the region.
    ocr_line_fit wide{0, 45, 10, 1, 1, 0};
    checked_line cells({{{0, 20, 9, 39}, {{'b', 100}}}, {{12, 20, 21, 39}, {{0x88EA, 100}}}});
    // The base line at 45 lies below a region of height 42, so the bottom stops at its last row,
    // 41. The final argument 0 limits widening to letter-like characters; the later call with 1
    // widens the kanji too.
    checkchar2_extend_char_cells(cells.list.lines, &wide, 42, 0);
    EXPECT_EQ(cells.list[0].nodes[0].ref_top, 10);
    EXPECT_EQ(cells.list[0].nodes[0].ref_bottom, 41);
    EXPECT_EQ(cells.list[0].nodes[1].ref_top, 20);  // a kanji is not letter-like
    checkchar2_extend_char_cells(cells.list.lines, &wide, 42, 1);
    EXPECT_EQ(cells.list[0].nodes[1].ref_top, 10);
    // GBK fits and thresholds refuse kana mode.
    ocr_globals.encoding_mode = OCR_ENCODING_GBK;
    EXPECT_EQ(checkchar2_fit_lines(r.list.lines, &fit, 1, 1), 14);
    // Here kana mode arrives through the fit's last field, not as an argument as in the call
    // above; both are refused with 14.
    ocr_line_fit kana{0, 0, 0, 0, 0, 1};
    int T = 0;
    EXPECT_EQ(checkchar2_height_threshold(&r.list[0], &kana, &T), 14);
    EXPECT_EQ(checkchar2_latin_class(0xA3EF), 17);  // GB2312 full-width o
    ocr_globals.encoding_mode = 0;
}

TEST(CharacterChecks, ClassesAndSmallKana) {
    ocr_globals.encoding_mode = OCR_ENCODING_SHIFT_JIS;
    // Each row has 255 in exactly one column, the answer of the table that does not cover the
    // code. Small hiragana 0x82C1 and small katakana 0x8362 share class 19.
    const struct {
        uint16_t code;
        int latin, kana;
    } classes[] = {{'o', 1, 255}, {'K', 1, 255}, {'O', 2, 255}, {0x828F, 17, 255}, {0x826E, 18, 255}, {'p', 8, 255},
                   {'l', 14, 255}, {0x82C1, 255, 19}, {0x82C2, 255, 20}, {0x8362, 255, 19}, {0xAF, 255, 3},
                   {0xB6DE, 255, 25}, {0xA6, 255, 9}, {0x82B1, 255, 30}, {0x41, 9, 255}};
    for (const auto& c : classes) {
        EXPECT_EQ(checkchar2_latin_class(c.code), c.latin) << std::hex << c.code;
        EXPECT_EQ(checkchar2_kana_class(c.code), c.kana) << std::hex << c.code;
    }
    EXPECT_EQ(checkchar2_size_class(0x8251, 5, 9), 9);
    EXPECT_EQ(checkchar2_size_class(0x88EA, 10, 14), 153);
    // Only the last argument differs from the call before, which pins the limit between 14 and 15
    // when the other is 10.
    EXPECT_EQ(checkchar2_size_class(0x88EA, 10, 15), 255);
    // Reference か (class 25) of measure 10 gives T = 8.6: a small っ lower in the line grows.
    for (uint32_t categories : {0xFFFFu, 0xFFFFu & ~0x30u}) {
        checked_line l({{{0, 10, 19, 29}, {{0x82A9, 100}}},     // か: bottom 29 - (10 + 10) = 9
                        {{22, 10, 41, 29}, {{0x82C1, 400}}},    // っ full height: 9 > 7.74
                        {{44, 22, 53, 29}, {{0x82C2, 400}}}},   // つ small: 29 - 26 = 3
                       categories);
        ocr_line_fit fit{};
        ASSERT_EQ(checkchar2_small_kana_by_height(l.list.lines, &fit, &l.work), 0);
        const bool permitted = categories & 0x30;
        EXPECT_EQ(l.code(1), permitted ? 0x82C2 : 0x82C1);
        // 301 is also what promotion rule A gives a lone entry of 400.
        EXPECT_EQ(l.distance(1), permitted ? 301 : 400);
        EXPECT_EQ(l.code(2), permitted ? 0x82C1 : 0x82C2);
    }
    ocr_globals.encoding_mode = 0;
}

}  // namespace

namespace {
// The language-path post-correction: the class restriction ends at the first empty entry and
// the context keeps the code only.
TEST(CharacterChecks, LanguagePathCorrectionStopsAtTheFirstEmptyEntry) {
    ocr_globals.encoding_mode = OCR_ENCODING_SHIFT_JIS;
    ocr_thread_data thread{};
    thread.category_mask = 0xFFFF;
    thread.restriction_word = 0x0004;  // only the half-width capitals remain
    ocr_work_area work{};
    work.thread = &thread;
    // A marker value: it must still be there afterwards, as only the previous code is updated.
    work.charpost_prev_score = 777;
    ocr_char_node node{};
    node.width = 20;
    node.height = 20;
    std::vector<ocr_cand_entry> list(OCR_CHAR_CANDIDATES, ocr_cand_entry{0, 0xFFFF});
    list[0] = {0x8260, 300};
    list[1] = {0x8262, 400};
    // Places 2 and 3 stay empty, so this entry lies beyond the gap and must come through
    // unrestricted and unmoved.
    list[4] = {0x8261, 500};  // after an empty entry
    checkchar2_langpath_correct_node(&node, list.data(), 1, 10, 20, nullptr, 0, &work);
    // The shape step narrows the head to A, promoted by rule B (place 1's distance).
    EXPECT_EQ(list[0].code, 'A');
    EXPECT_EQ(list[0].distance, 300);
    // Restriction turns full-width A and C into their half-width forms; promotion then puts
    // another A in front. The shift moves C into the empty place 2 and ends there, so place 3
    // stays empty and place 4 keeps its full-width code.
    EXPECT_EQ(list[1].code, 'A');
    EXPECT_EQ(list[2].code, 'C');
    EXPECT_EQ(list[3].code, 0);
    EXPECT_EQ(list[4].code, 0x8261);
    EXPECT_EQ(work.charpost_prev_code, 'A');
    EXPECT_EQ(work.charpost_prev_score, 777);
    ocr_globals.encoding_mode = 0;
}
}  // namespace
