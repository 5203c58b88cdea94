// The extended exports on a fake grey classifier bound in place of the outside libraries.
#include <string.h>

#include "dib_builder.h"
#include "globaldata.h"
#include "ocr_gray_text.h"
#include "ocrapi_ex.h"
#include "text_fixture.h"

namespace texttest {
namespace {

// Everything is static because the engine holds plain function pointers. The `_seen` members keep
// the last call's input and aren't reset by SetUp, so they mean something only after a call in the
// same test.
struct fake_classifier {
    static inline int calls = 0;
    static inline int answer = 0;
    static inline std::vector<int> codes_seen;
    static inline std::vector<float> scores_seen;
    static inline int range_seen = -1;
    static inline std::vector<int32_t> rects_seen;  // grey then binary rectangle of the last call
    static inline std::vector<int> out_codes;
    static inline std::vector<float> out_scores;
    static inline std::string ranges;
    static int classify(const BYTE*, int32_t, int32_t, int32_t l, int32_t t, int32_t r, int32_t b, const BYTE*, int32_t,
                        int32_t, int32_t bl, int32_t bt, int32_t br, int32_t bb, const void*,
                        ocr_gray_range_record* rec) {
        ++calls;
        // Copied before the answer overwrites the same record, and before a failure returns, so
        // failing calls can be inspected too.
        codes_seen.assign(rec->codes, rec->codes + rec->count);
        scores_seen.assign(rec->scores, rec->scores + rec->count);
        range_seen = rec->range;
        rects_seen = {l, t, r, b, bl, bt, br, bb};
        // A failure leaves the record's codes, scores and count as they came in.
        if (answer) return answer;
        // Entries behind the new count aren't touched, which lets a test see what the caller does
        // with the rest.
        rec->count = static_cast<int32_t>(out_codes.size());
        for (size_t i = 0; i < out_codes.size(); ++i) {
            rec->codes[i] = out_codes[i];
            rec->scores[i] = out_scores[i];
        }
        return 0;
    }
    // Joins the six switches into one string, such as "100000", and replaces the previous one
    // instead of appending.
    static void set_range(int32_t a, int32_t b, int32_t c, int32_t d, int32_t e, int32_t f) {
        ranges = std::to_string(a) + std::to_string(b) + std::to_string(c) + std::to_string(d) + std::to_string(e) +
                 std::to_string(f);
    }
};
using FC = fake_classifier;

class Extended : public TextTest {
protected:
    void SetUp() override {
        TextTest::SetUp();
        FC::calls = 0;
        FC::answer = 0;
        FC::out_codes = {0x88a0, 0x889f};
        FC::out_scores = {0.01f, 2.5f};
        FC::ranges.clear();
        // Clears every entry first, so only the two fakes bound below can be reached.
        ocr_gray = {};
        ocr_gray.recogonechar_graybin1 = FC::classify;
        ocr_gray.set_range_JP = FC::set_range;
        gray.bitmap = reinterpret_cast<const BYTE*>(picture.header());
        // End coordinates are inclusive: 99 and 59 are the last column and row of the 100 x 60
        // picture.
        gray.end_x = 99;
        gray.end_y = 59;
    }
    void TearDown() override {
        // The bindings are global and would otherwise leave the fake in place for later tests.
        ocr_gray = {};
        TextTest::TearDown();
    }
    testdib::dib picture{testdib::dib_options{100, 60, 24}};
    ocr_bitmap_image gray{};
};

// Builds a record with rising codes and distances 10, 20, 30 and so on. `candidates` must not
// exceed the array's slots.
ocr_result_char record(uint16_t code, int certainty, ocr_rect box, int candidates = 3) {
    ocr_result_char c{};
    for (int i = 0; i < candidates; ++i) c.candidates[i] = {static_cast<uint16_t>(code + i), static_cast<uint16_t>(10 * (i + 1))};
    const int slots = int(sizeof c.candidates / sizeof c.candidates[0]);
    if (candidates + 1 < slots) c.candidates[candidates + 1] = {0x41, 5};  // behind the first zero code: not passed
    c.certainty = certainty;
    c.box = c.cut_box = box;
    return c;
}

// The range code is a sum: 0x1 adds 1, 0x80000 adds 2, and 0x2 or 0x1000 adds 60 once. So 0xffff
// gives 1 + 60 = 61 and 0x8ffff gives 63, while 0x30 adds nothing.
TEST(GrayRange, CategoryWordsGiveTheirRangeCodesAndSwitches) {
    struct {
        uint32_t word;
        int32_t range;
    } cases[] = {{0xffff, 61}, {0x8ffff, 63}, {0x0001, 1}, {0x0002, 60}, {0x80001, 3}, {0, 0}, {0x1000, 60}, {0x30, 0}};
    for (const auto& c : cases) EXPECT_EQ(ocr_gray_text_range_code(c.word), c.range) << std::hex << c.word;
    ocr_gray = {};
    ocr_gray.set_range_JP = FC::set_range;
    struct {
        uint32_t word;
        // The last word sets no switch but must still make the call, or the string would stay
        // "000001" from the row before.
        const char* switches;
    } ranges[] = {{0x1, "100000"}, {0x80000, "010000"}, {0x80, "001000"}, {0x100, "000100"}, {0x40, "000010"},
                  {0x800, "000001"}, {0x1208, "000000"}};
    for (const auto& r : ranges) {
        ocr_gray_text_set_range(r.word);
        EXPECT_EQ(FC::ranges, r.switches) << std::hex << r.word;
    }
    ocr_gray = {};
}

TEST_F(Extended, OnlyUncertainKanjiAreShownWithTheirLeadingCandidates) {
    // The records sit on both sides of each limit: certainty 799 is shown and 800 is not, code
    // 0x889f is shown and 0x889e is not, 0xeaa1 is shown and 0xeaa2 is not.
    ocr_result_char chars[] = {record(0x889f, 799, {10, 20, 29, 39}), record(0x889f, 800, {10, 20, 29, 39}),
                               record(0x889e, 100, {10, 20, 29, 39}), record(0xeaa1, 100, {10, 20, 29, 39}, 10),
                               record(0xeaa2, 100, {10, 20, 29, 39}), record(0x31, 0, {10, 20, 29, 39}),
                               record(0xfffe, 0, {}, 1)};
    ocr_result result{};
    result.chars = chars;
    result.char_count = 7;
    BYTE region[64 * 8] = {};
    ocr_recog_options_ex o{{0, 0x1001, 0, nullptr}, &gray, 1, 0};
    std::vector<int> counts;
    ocrapi_ex_reexamine(&o, &result, region, 8, 64, 8, 4, nullptr);
    EXPECT_EQ(FC::calls, 2);  // the first and the fourth record
    EXPECT_EQ(FC::ranges, "100000");
    EXPECT_EQ(FC::codes_seen.size(), 10u);  // the fourth: ten non-zero codes
    // The first: exactly its three codes with their distances as reals.
    EXPECT_EQ(chars[0].candidates[0].code, 0x88a0);
    // The product is about 0.5 and comes out as 1, so a small distance doesn't vanish to 0.
    EXPECT_EQ(chars[0].candidates[0].distance, 1);    // 0.01 x 50
    EXPECT_EQ(chars[0].candidates[1].distance, 125);  // 2.5 x 50
    EXPECT_EQ(chars[0].candidates[2].code, 0x88a1);   // behind the answer's count: kept
    EXPECT_EQ(chars[0].candidates[2].distance, 30);
    EXPECT_EQ(chars[0].certainty, 799);
    EXPECT_EQ(chars[1].candidates[0].code, 0x889f);
    EXPECT_EQ(chars[2].candidates[0].code, 0x889e);
    // Factor 1: the same coordinates in both images, the binary one from the region origin.
    EXPECT_EQ(FC::rects_seen, (std::vector<int32_t>{0, 0, 20, 20, 2, 16, 22, 36}));
    EXPECT_EQ(gray.start_x, 10);
    EXPECT_EQ(gray.end_y, 39);  // the last crop stays as the region
}

TEST_F(Extended, ThreeCandidatesPassExactlyThreeAndAReductionOfZeroCountsAsOne) {
    ocr_result_char c = record(0x889f, 0, {40, 20, 59, 39});
    ocr_result result{};
    result.chars = &c;
    result.char_count = 1;
    BYTE region[64 * 8] = {};
    struct {
        uint16_t factor;
        std::vector<int32_t> grey;
    } cases[] = {{0, {40, 20, 60, 40}}, {1, {40, 20, 60, 40}}, {2, {20, 10, 30, 20}}};
    for (const auto& k : cases) {
        SCOPED_TRACE(k.factor);
        // Built anew each round, since the previous answer has overwritten the candidates.
        c = record(0x889f, 0, {40, 20, 59, 39});
        ocr_recog_options_ex o{{0, 0, 0, nullptr}, &gray, k.factor, 0};
        ocrapi_ex_reexamine(&o, &result, region, 8, 64, 0, 0, nullptr);
        EXPECT_EQ(FC::codes_seen, (std::vector<int>{0x889f, 0x88a0, 0x88a1}));
        EXPECT_EQ(FC::scores_seen, (std::vector<float>{10, 20, 30}));
        EXPECT_EQ((std::vector<int32_t>{gray.start_x, gray.start_y, gray.end_x + 1, gray.end_y + 1}), k.grey);
    }
}

TEST_F(Extended, ARectangleOutsideTheGreyPageIsClippedAndAnEmptyOneOrAFailureKeepsTheCandidates) {
    BYTE bits[8 * 64] = {};
    struct {
        int32_t grey[4];
        int answer;
        int calls, status;
        int32_t cropped_width;
    } cases[] = {{{90, 50, 130, 70}, 0, 1, 0, 10}, {{100, 10, 120, 20}, 0, 0, 8, 0}, {{10, 10, 20, 20}, 5, 1, 8, 10}};
    const int32_t binary[4] = {0, 0, 8, 8};
    for (const auto& k : cases) {
        SCOPED_TRACE(k.grey[0]);
        FC::calls = 0;
        FC::answer = k.answer;
        ocr_result_char c = record(0x889f, 0, {});
        int32_t status = -1;
        ocr_gray_text_recognize_char(bits, 64, 8, binary, &gray, 1, k.grey, c.candidates, 3, &status, nullptr, nullptr);
        EXPECT_EQ(FC::calls, k.calls);
        EXPECT_EQ(status, k.status);
        EXPECT_EQ(c.candidates[0].code, k.status ? 0x889f : 0x88a0);
        if (k.calls) {
            // The crop starts at 0, so its right edge is also its width.
            EXPECT_EQ(FC::rects_seen[2], k.cropped_width);
        }
    }
}

TEST_F(Extended, WithoutAGreyPageTheTextIsTheClassicReadingAndTheClassifierIsNeverCalled) {
    page p(200, 60);
    p.text({"AKB"}, 2, 10);
    ocr_text_info classic{}, ext{};
    ASSERT_EQ(zuvo_ocr_text(p.whole(), options(0, kAll), &classic), 0u);
    std::vector<ocr_result_char> expected = fetch(classic);
    ocr_recog_options_ex o{options(0, kAll), nullptr, 1, 0};
    ASSERT_EQ(zuvo_ocr_text_ex(p.whole(), o, &ext), 0u);
    std::vector<ocr_result_char> got = fetch(ext);
    EXPECT_EQ(FC::calls, 0);
    // Compared with the classic reading first, so the fixed codes below can't hide a difference
    // between the two exports.
    ASSERT_EQ(codes(got, true), codes(expected, true));
    ASSERT_EQ(codes(got), (std::vector<uint16_t>{0x41, kKanji, 0x42, 0xfffe}));
    // With the page: the double reads every glyph with certainty 999, above the bar.
    ASSERT_GE(expected[1].certainty, 800);
    // Supplying the page alone changes nothing: A and B aren't kanji, and the kanji is too certain
    // to be shown again.
    o.gray = &gray;
    ASSERT_EQ(zuvo_ocr_text_ex(p.whole(), o, &ext), 0u);
    got = fetch(ext);
    ASSERT_EQ(got.size(), expected.size());
    EXPECT_EQ(FC::calls, 0);
    EXPECT_EQ(got[1].candidates[0].code, kKanji);
    EXPECT_EQ(got[0].candidates[0].code, 0x41);
}

TEST_F(Extended, TheCharacterExportAnswersTheClassifierStatusAndMarksTheRecord) {
    page p(64, 40);
    // The image region is exactly twice the grey region set below: 8 to 28 against 4 to 14, and 4
    // to 24 against 2 to 12, with exclusive ends.
    ocr_image_args image = p.args(8, 4, 27, 23);
    struct {
        int answer;
        ocr_status status;
        uint16_t first;
    } cases[] = {{0, 0, 0x88a0}, {3, 8, 0x889f}};
    for (const auto& k : cases) {
        FC::answer = k.answer;
        ocr_result_char c = record(0x889f, 5, {1, 1, 2, 2});
        gray.start_x = 4;
        gray.start_y = 2;
        gray.end_x = 13;
        gray.end_y = 11;
        ocr_recog_options_ex o{options(0, kAll), &gray, 2, 0};
        EXPECT_EQ(zuvo_ocr_char_ex(&image, &o, &c), k.status);
        EXPECT_EQ(c.candidates[0].code, k.first);
        // Certainty and boxes are written even when the classifier fails; only the candidates keep
        // their old values. The boxes come from the grey region, not from the record's own.
        EXPECT_EQ(c.certainty, 999);
        EXPECT_EQ(c.box.left, 4);
        EXPECT_EQ(c.cut_box.bottom, 11);
        EXPECT_EQ(FC::codes_seen.size(), 10u);  // all ten pairs, zero ones included
        // The binary rectangle stays in whole-image coordinates here, with no region origin taken
        // off.
        EXPECT_EQ(FC::rects_seen, (std::vector<int32_t>{0, 0, 10, 10, 8, 4, 28, 24}));
    }
    // Not loaded: nothing is called.
    ocr_gray = {};
    ocr_result_char c = record(0x889f, 5, {});
    ocr_recog_options_ex o{options(0, kAll), &gray, 1, 0};
    FC::calls = 0;
    // A status of its own, apart from the 8 of a failed classification, tells that no classifier
    // is bound.
    EXPECT_EQ(zuvo_ocr_char_ex(&image, &o, &c), 0x10003u);
    EXPECT_EQ(FC::calls, 0);
}

}  // namespace
}  // namespace texttest
