#include <string.h>

#include "globaldata.h"
#include "text_fixture.h"

namespace texttest {
namespace {

using Chars = TextTest;

struct answer {
    ocr_char_result out{};
    std::vector<ocr_candidate> pairs;
    explicit answer(int wanted, size_t room = 0) : pairs(room ? room : size_t(wanted), {0x1234, 0x5678}) {
        out.count = int16_t(wanted);
        out.candidates = pairs.data();
    }
    uint16_t first() const { return pairs[0].code; }
};

TEST_F(Chars, TheCharacterOfABoxAndOfABlankRegion) {
    page p(120, 60);
    p.text({"AB"}, 10, 10);
    const ocr_rect b{uint16_t(10 + kGlyphW + 4), 10, uint16_t(10 + 2 * kGlyphW + 3), uint16_t(10 + kGlyphH - 1)};
    answer a(5);
    ASSERT_EQ(zuvo_ocr_char(p.whole(), options(0, kAll), &b, &a.out), 0u);
    EXPECT_EQ(a.out.count, 5);
    EXPECT_EQ(a.first(), 0x42);
    EXPECT_EQ(memcmp(&a.out.box, &b, sizeof b), 0);
    EXPECT_GE(a.out.certainty, 0);
    EXPECT_LE(a.out.certainty, 1000);
    // Without a box the black pixels of the region give it.
    answer c(3);
    ASSERT_EQ(zuvo_ocr_char(p.args(0, 0, 10 + kGlyphW + 1, 59), options(2, kAll), nullptr, &c.out), 0u);
    EXPECT_EQ(c.first(), 0x41);
    EXPECT_EQ(c.out.box.left, 10);
    EXPECT_EQ(c.out.box.bottom, 10 + kGlyphH - 1);
    // A blank region: an all-zero box, and the classifier still answers.
    page blank(64, 40);
    answer d(3);
    ASSERT_EQ(zuvo_ocr_char(blank.whole(), options(0, kAll), nullptr, &d.out), 0u);
    const ocr_rect zero{};
    EXPECT_EQ(memcmp(&d.out.box, &zero, sizeof zero), 0);
    EXPECT_NE(d.first(), 0x1234);
}

// The forms that keep the thread's option words read a given box as the plain forms do.
TEST_F(Chars, TheOptionKeepingFormsReadTheGivenBox) {
    page p(120, 60);
    p.text({"AB"}, 10, 10);
    const ocr_rect b{uint16_t(10 + kGlyphW + 4), 10, uint16_t(10 + 2 * kGlyphW + 3), uint16_t(10 + kGlyphH - 1)};
    answer a(3);
    ASSERT_EQ(zuvo_ocr_char_1(p.whole(), options(0, kAll), &b, &a.out), 0u);
    EXPECT_EQ(a.first(), 0x42);
    const uint16_t list[] = {0x42};
    answer c(3);
    ASSERT_EQ(zuvo_ocr_char3_1(p.whole(), options(0, kAll), &b, &c.out, list, 1), 0u);
    EXPECT_EQ(c.first(), 0x42);
}

TEST_F(Chars, AtMostSeventyCandidatesComeBack) {
    page p(64, 48);
    p.text({"A"}, 4, 4);
    answer a(100);
    ASSERT_EQ(zuvo_ocr_char(p.whole(), options(0, kAll), nullptr, &a.out), 0u);
    EXPECT_GE(a.out.count, 1);
    EXPECT_LE(a.out.count, 70);
    EXPECT_EQ(narrow(a.first()), 0x41);
    for (size_t i = 70; i < a.pairs.size(); ++i) EXPECT_EQ(a.pairs[i].code, 0x1234) << i;
}

TEST_F(Chars, PunctuationFamiliesAndTheListedFirstCandidate) {
    const uint16_t comma[] = {0x2c};
    const uint16_t quote[] = {0x8166};  // no class of the set
    struct {
        const char* drawn;
        uint32_t categories;
        const uint16_t* list;
        uint16_t first;
        uint16_t distance;  // 0: not checked
    } cases[] = {
        // The comma read, in whichever width, becomes the listed comma.
        {",", kAll, comma, 0x2c, 0},
        // The bar reads first as the full-width minus, which is not listed: it is dropped
        // and the hyphen behind it comes first.
        {"-", 0x40, comma, 0x2d, 0},
        // Only the kanji class is admitted; dropped, nothing is left.
        {"A", 0x1, quote, 0xffff, 10000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.drawn);
        page p(64, 48);
        p.text({c.drawn}, 4, 4);
        answer a(4);
        ASSERT_EQ(zuvo_ocr_char4(p.whole(), options(0, c.categories), nullptr, &a.out, c.list, 1), 0u);
        EXPECT_EQ(a.first(), c.first);
        if (c.distance) EXPECT_EQ(a.pairs[0].distance, c.distance);
        EXPECT_GE(a.out.count, 1);
    }
    // The plain form keeps the classifier's order (the list restricts it, the filter keeps it).
    page p(64, 48);
    p.text({","}, 4, 4);
    answer b(2);
    ASSERT_EQ(zuvo_ocr_char3(p.whole(), options(0, 0x100), nullptr, &b.out, comma, 1), 0u);
    EXPECT_EQ(b.first(), 0x2c);
}

TEST_F(Chars, TheKeepingFormsLeaveTheThreadsOptionWordsAsTheyWere) {
    page p(64, 40);
    p.text({"A"}, 4, 4);
    ocr_text_info info{};
    ASSERT_EQ(zuvo_ocr_text(p.whole(), options(1, kAll | (1u << 30)), &info), 0u);
    ocr_thread_data before = *globaldata_get();
    const uint16_t list[] = {0x41};
    answer a(2);
    ASSERT_EQ(zuvo_ocr_char3_1(p.whole(), options(0, 0x100 | (1u << 31)), nullptr, &a.out, list, 1), 0u);
    EXPECT_EQ(a.first(), 0x41);
    const ocr_thread_data& after = *globaldata_get();
    EXPECT_EQ(after.option_flags, before.option_flags);
    EXPECT_EQ(after.category_mask, before.category_mask);
    EXPECT_EQ(after.direction, before.direction);
    EXPECT_EQ(after.classifier_a, before.classifier_a);
    EXPECT_EQ(after.classifier_b, before.classifier_b);
    EXPECT_EQ(after.no_classifier, before.no_classifier);
    EXPECT_EQ(after.saved_categories, before.saved_categories);
    // The plain form leaves its own words.
    ASSERT_EQ(zuvo_ocr_char3(p.whole(), options(0, 0x100 | (1u << 31)), nullptr, &a.out, list, 1), 0u);
    EXPECT_NE(globaldata_get()->category_mask, before.category_mask);
}

TEST_F(Chars, ArgumentChecks) {
    page p(64, 40);
    answer a(2);
    const ocr_rect outside{10, 10, 70, 20};
    EXPECT_EQ(zuvo_ocr_char(p.whole(), options(0, kAll), nullptr, nullptr), 0x20002u);
    EXPECT_EQ(zuvo_ocr_char(p.whole(), options(0, kAll), &outside, &a.out), 0x20009u);
    EXPECT_EQ(zuvo_ocr_char(p.whole(), {0, kAll, 0, nullptr}, nullptr, &a.out), 0x2000bu);
    answer none(3);
    none.out.candidates = nullptr;
    EXPECT_EQ(zuvo_ocr_char(p.whole(), options(0, kAll), nullptr, &none.out), 0x20002u);
}

}  // namespace
}  // namespace texttest
