#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "color_alloc.h"
#include "vda_matching.h"
#include "vda_page_double.h"

namespace {

using Matcher = ocr_status (*)(ocr_image_args*, const void*, ocr_point, ocr_point, ocr_doc_char* const*, int32_t,
                               const ext_data_label*, int32_t, vda_scale, vda_correspond**, int32_t*);

struct Label {
    std::string text;
    std::vector<BYTE> kinds;
    ext_data_label get() {
        ext_data_label l{};
        l.text = &text[0];
        l.categories = kinds.data();
        l.category_count = int32_t(kinds.size());
        l.min_length = 1;
        l.max_length = -1;
        return l;
    }
};

class VdaMatching : public ::testing::TestWithParam<Matcher> {
protected:
    void SetUp() override {
        vdatest::bind(&page);
        image.start = OCR_POINT(0, 0);
        image.end = OCR_POINT(299, 99);
        options[1] = 0xFFFF;
    }
    void TearDown() override { vdatest::unbind(); }
    // Matches the page's glyphs (as given characters) in the rectangle, returns the first
    // answer's box (all 0 when there is none) and the answer count.
    // The given characters are the page's glyphs unless `given` holds others; chars receives
    // the table's character count.
    ocr_status match(Label label, ocr_point start, ocr_point end, int32_t f, ocr_rect* box, int32_t* count,
                     int32_t* chars = nullptr) {
        auto recs = given.empty() ? vdatest::records(page.glyphs) : given;
        auto ptrs = vdatest::pointers(recs);
        const ext_data_label l = label.get();
        vda_correspond* table = nullptr;
        *count = -1;
        *box = ocr_rect{};
        const ocr_status st =
            GetParam()(&image, options, start, end, ptrs.data(), int32_t(ptrs.size()), &l, 1, f, &table, count);
        if (*count > 0) *box = table[0].box;
        else EXPECT_EQ(table, nullptr);
        if (chars) *chars = *count > 0 ? table[0].char_count : 0;
        vda_freecorrespondtable(table, *count > 0 ? *count : 0);
        EXPECT_EQ(image.start, OCR_POINT(0, 0));
        EXPECT_EQ(image.end, OCR_POINT(299, 99));
        return st;
    }
    vdatest::Page page;
    std::vector<ocr_doc_char> given;
    ocr_image_args image{};
    uint32_t options[4] = {};
};

TEST_P(VdaMatching, FindsTheWholeDatumOfThePattern) {
    page.glyphs = vdatest::row("12/34", 10);
    ocr_rect box;
    int32_t count;
    ASSERT_EQ(match({"*/*", {1}}, OCR_POINT(0, 0), OCR_POINT(150, 40), 1, &box, &count), 0u);
    ASSERT_GE(count, 1);
    EXPECT_EQ(box.left, 10);
    EXPECT_EQ(box.right, 100);
    EXPECT_GT(page.text_calls, 0);
    EXPECT_GT(page.last_code_count, 0);  // read restricted to the category
}

TEST_P(VdaMatching, AnyCharacterPatternIsNotMatched) {
    page.glyphs = vdatest::row("12", 10);
    ocr_rect box;
    int32_t count;
    EXPECT_EQ(match({"**", {8}}, OCR_POINT(0, 0), OCR_POINT(150, 40), 1, &box, &count), 0u);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(page.text_calls, 0);
    EXPECT_EQ(page.char_calls, 0);
}

TEST_P(VdaMatching, ScaledRectangleIsClippedToTheRegion) {
    page.glyphs = vdatest::row("12", 10);
    ocr_rect box;
    int32_t count;
    EXPECT_EQ(match({"*", {1}}, OCR_POINT(2, 1), OCR_POINT(200, 20), 2, &box, &count), 0u);
    EXPECT_EQ(page.last_start, OCR_POINT(4, 2));
    EXPECT_EQ(page.last_end, OCR_POINT(299, 41));  // 2 x 21 - 1 vertically
    ASSERT_GE(count, 1);
    EXPECT_EQ(box.left, 5);  // the answer's box divided by f
    EXPECT_EQ(box.right, 20);
}

TEST_P(VdaMatching, NothingReadGivesNoAnswer) {
    page.glyphs = vdatest::row("AB", 10);  // no digit to read restricted
    ocr_rect box;
    int32_t count;
    EXPECT_EQ(match({"*", {1}}, OCR_POINT(0, 0), OCR_POINT(150, 40), 1, &box, &count), 0u);
    EXPECT_EQ(count, 0);
}

TEST_P(VdaMatching, RecognitionFailureIsPassedOn) {
    page.glyphs = vdatest::row("12", 10);
    page.char_status = 0x10005;
    ocr_rect box;
    int32_t count;
    EXPECT_EQ(match({"*", {1}}, OCR_POINT(0, 0), OCR_POINT(150, 40), 1, &box, &count), 0x10005u);
    EXPECT_EQ(count, 0);
}

TEST_P(VdaMatching, MemorySweep) {
    page.glyphs = vdatest::row("12/34", 10);
    auto recs = vdatest::records(page.glyphs);
    auto ptrs = vdatest::pointers(recs);
    Label label{"*/*", {1}};
    const ext_data_label l = label.get();
    vda_correspond* table = nullptr;
    int32_t count = 0;
    ocr_status st = 0;
    const long refused = colortest::memory_sweep(
        [] {},
        [&] {
            st = GetParam()(&image, options, OCR_POINT(0, 0), OCR_POINT(150, 40), ptrs.data(), int32_t(ptrs.size()), &l,
                            1, 1, &table, &count);
        },
        [&] {
            // Every refused allocation is reported, the correspondence table's included.
            EXPECT_EQ(st, colortest::was_refused() ? 0x10001u : 0u);
            vda_freecorrespondtable(table, count);
            table = nullptr;
            count = 0;
            EXPECT_EQ(image.start, OCR_POINT(0, 0));
            EXPECT_EQ(image.end, OCR_POINT(299, 99));
        });
    EXPECT_GT(refused, 0);
}

// "12" and a glyph that reads freely as "I" at distance dr, and as "1" at dq when restricted to
// the digits. The lattice fits the pair within 700 or at dr / dq of 0.7 or more; the chains
// match at a similarity dr / dq of 0.7 or more, where the reference reading of the given "I"
// is itself.
TEST_P(VdaMatching, RestrictedReadingOfADifferentCharacter) {
    const bool lattice = GetParam() == &ltc_matching_area_regular_expression;
    struct Case { uint16_t dr, dq; bool fits_lattice, fits_chains; };
    const Case cases[] = {
        {400, 650, true, false},   // 650 within 700 for the lattice; 400 / 650 below 0.7
        {100, 700, true, false},
        {100, 701, false, false},
        {700, 1000, true, true},   // exactly 0.7
        {699, 1000, false, false},
        {800, 1100, true, true},
    };
    for (const Case& c : cases) {
        page = vdatest::Page{};
        page.glyphs = vdatest::row("12I", 10);
        page.glyphs[2].distance = c.dr;
        page.restricted = {{page.glyphs[2].box, {0x824F}, 0x31, c.dq}};  // the digit list begins with 0x824F
        ocr_rect box;
        int32_t count;
        ASSERT_EQ(match({"*", {1}}, OCR_POINT(0, 0), OCR_POINT(150, 40), 1, &box, &count), 0u);
        ASSERT_GE(count, 1);
        EXPECT_EQ(box.left, 10);
        EXPECT_EQ(box.right, (lattice ? c.fits_lattice : c.fits_chains) ? 60 : 40) << c.dr << " / " << c.dq;
    }
}

// The page's own reading of "12" is given with its boxes moved; the restricted reading finds
// the glyphs where they are. Within 5 horizontally and 3 vertically they repeat the given
// characters and add no lattice node.
class VdaLatticeMatching : public VdaMatching {};

TEST_P(VdaLatticeMatching, RestrictedCharactersRepeatingGivenOnes) {
    struct Case { int dx, dy; int32_t nodes; };
    for (Case c : {Case{0, 0, 2}, Case{5, 3, 2}, Case{-5, -3, 2}, Case{6, 0, 4}, Case{0, 4, 4}}) {
        page = vdatest::Page{};
        page.glyphs = vdatest::row("12", 10);
        given = vdatest::records(page.glyphs);
        for (ocr_doc_char& g : given) {
            g.rect.left = uint16_t(g.rect.left + c.dx), g.rect.right = uint16_t(g.rect.right + c.dx);
            g.rect.top = uint16_t(g.rect.top + c.dy), g.rect.bottom = uint16_t(g.rect.bottom + c.dy);
        }
        ocr_rect box;
        int32_t count, nodes;
        ASSERT_EQ(match({"*", {1}}, OCR_POINT(0, 0), OCR_POINT(150, 40), 1, &box, &count, &nodes), 0u);
        ASSERT_GE(count, 1);
        EXPECT_EQ(nodes, c.nodes) << c.dx << "," << c.dy;
    }
}

INSTANTIATE_TEST_SUITE_P(BothMatchers, VdaMatching,
                         ::testing::Values(&matching_area_regular_expression, &ltc_matching_area_regular_expression));
INSTANTIATE_TEST_SUITE_P(Lattice, VdaLatticeMatching, ::testing::Values(&ltc_matching_area_regular_expression));

TEST(VdaMatchingItem, RestrictFlagChoosesTheReading) {
    vdatest::Page page;
    page.glyphs = vdatest::row("XAB", 10);
    vdatest::bind(&page);
    ocr_image_args image{};
    image.end = OCR_POINT(299, 99);
    uint32_t options[4] = {};
    auto recs = vdatest::records(page.glyphs);
    auto ptrs = vdatest::pointers(recs);
    for (int32_t restricted : {0, 1}) {
        vda_correspond* table = nullptr;
        int32_t count = 0;
        ASSERT_EQ(matching_area_item(&image, options, OCR_POINT(0, 0), OCR_POINT(150, 40), ptrs.data(),
                                     int32_t(ptrs.size()), "AB", 1, &table, &count, restricted),
                  0u);
        EXPECT_EQ(page.last_code_count > 0, restricted != 0);
        ASSERT_GE(count, 1);
        EXPECT_EQ(table[0].box.left, 30);
        EXPECT_EQ(table[0].box.right, 60);
        vda_freecorrespondtable(table, count);
    }
    vda_correspond* table = nullptr;
    int32_t count = -1;
    EXPECT_EQ(matching_area_item(&image, options, OCR_POINT(0, 0), OCR_POINT(150, 40), ptrs.data(),
                                 int32_t(ptrs.size()), "", 1, &table, &count, 1),
              0u);
    EXPECT_EQ(count, 0);
    vdatest::unbind();
}

}  // namespace
