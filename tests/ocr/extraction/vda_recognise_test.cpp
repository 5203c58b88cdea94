#include <gtest/gtest.h>

#include <vector>

#include "vda_answers.h"
#include "vda_area.h"
#include "ltc_lattice.h"
#include "vda_page_double.h"
#include "vda_recognise.h"

namespace {

class VdaRecognise : public ::testing::Test {
protected:
    void SetUp() override {
        vdatest::bind(&page);
        image.start = OCR_POINT(1, 2);
        image.end = OCR_POINT(300, 200);
        options[1] = 0xFFFF;
    }
    void TearDown() override { vdatest::unbind(); }
    void expect_region_kept() {
        EXPECT_EQ(image.start, OCR_POINT(1, 2));
        EXPECT_EQ(image.end, OCR_POINT(300, 200));
    }
    vdatest::Page page;
    ocr_image_args image{};
    uint32_t options[4] = {};
    const ocr_rect s{0, 0, 200, 100};
};

ocr_doc_char glyph(uint16_t left, uint16_t right) {
    ocr_doc_char c{};
    c.rect = {left, 10, right, 30};
    c.rect2 = {left, 5, right, 35};
    return c;
}

// The glyph the page shows under glyph(left, right).
ocr_rect page_box(uint16_t left, uint16_t right) { return ocr_rect{left, 10, right, 30}; }

TEST_F(VdaRecognise, LatticeFitRules) {
    ocr_doc_char k0 = glyph(10, 30);
    ocr_doc_char* k[1] = {&k0};
    const ocr_rect b = page_box(10, 30);
    uint16_t one = 0x31;
    uint16_t* codes[1] = {&one};
    const int32_t counts[1] = {1};
    // Free reading (code, distance) and restricted reading of the position "1".
    struct Case { uint16_t free_code, dr, q_code, dq; int32_t fits; };
    const Case cases[] = {
        {0x41, 800, 0x31, 650, 1},     // differs from the free reading, within 700
        {0x41, 100, 0x31, 700, 1},     // 700 is within
        {0x41, 100, 0x31, 701, 0},     // 100 / 701 below 0.7
        {0x41, 700, 0x31, 1000, 1},    // exactly 0.7
        {0x41, 699, 0x31, 1000, 0},
        {0x41, 500, 0x31, 0, 1},       // a perfect restricted reading beats an imperfect free one
        {0x41, 0, 0x31, 0, 0},         // both perfect: the free reading holds
        {0x31, 5000, 0x8250, 9000, 1}, // the same character in the other width
    };
    for (const Case& c : cases) {
        page.glyphs = {{c.free_code, b, c.dr}};
        page.restricted = {{b, {0x31}, c.q_code, c.dq}};
        int32_t** t = nullptr;
        ASSERT_EQ(ltc_makecorrespond(&image, options, k, 1, codes, counts, 1, &s, &t), 0u);
        EXPECT_EQ(t[0][0], c.fits) << c.dr << " " << c.dq;
        ltc_free_table(t, 1);
    }
    expect_region_kept();

    // Positions of several codes are read restricted to their whole list; positions without
    // codes take any character.
    uint16_t ca[2] = {0x8260, 0x42}, c2 = 0x32;
    uint16_t* mixed[3] = {ca, nullptr, &c2};
    const int32_t mixed_counts[3] = {2, 0, 1};
    page.glyphs = {{0x41, b, 800}};
    page.restricted = {{b, {0x8260, 0x42}, 0x8260, 900}, {b, {0x32}, 0x32, 2000}};
    int32_t** t = nullptr;
    ASSERT_EQ(ltc_makecorrespond(&image, options, k, 1, mixed, mixed_counts, 3, &s, &t), 0u);
    EXPECT_EQ(t[0][0], 1);
    EXPECT_EQ(t[1][0], 1);
    EXPECT_EQ(t[2][0], 0);
    ltc_free_table(t, 3);

    // A separator read freely fits only positions without codes.
    page.glyphs = {{0xFFFD, b, 0}};
    ASSERT_EQ(ltc_makecorrespond(&image, options, k, 1, mixed, mixed_counts, 3, &s, &t), 0u);
    EXPECT_EQ(t[0][0], 0);
    EXPECT_EQ(t[1][0], 1);
    EXPECT_EQ(t[2][0], 0);
    ltc_free_table(t, 3);

    page.char_status = 0x10005;
    EXPECT_EQ(ltc_makecorrespond(&image, options, k, 1, codes, counts, 1, &s, &t), 0x10005u);
    EXPECT_EQ(t, nullptr);
    expect_region_kept();
}

TEST_F(VdaRecognise, SimilarityMatrix) {
    ocr_doc_char given = glyph(10, 30);
    given.candidates[0].code = 0x31;
    given.block = reinterpret_cast<ocr_doc_block*>(uintptr_t(16));
    ocr_doc_char d0 = glyph(10, 30), d1 = glyph(60, 80);
    ocr_doc_char* c[1] = {&given};
    ocr_doc_char* d[2] = {&d0, &d1};
    // d0 is read in the given character's box restricted to "1" (the reference) and to the
    // position's "2"; d1 has no given character and reads freely as a separator.
    const ocr_rect b0 = page_box(10, 30), b1 = page_box(60, 80);
    page.glyphs = {{0x41, b0, 800}, {0xFFFF, b1, 0}};
    page.restricted = {{b0, {0x31}, 0x31, 700}, {b0, {0x32}, 0x32, 1000}};
    uint16_t c2 = 0x32;
    uint16_t* codes[2] = {&c2, nullptr};
    const int32_t counts[2] = {1, 0};
    double** m = nullptr;
    ASSERT_EQ(vda_make_d1dc(&image, options, d, 2, c, 1, codes, counts, 2, &s, &m), 0u);
    EXPECT_EQ(m[0][0], 0.7);
    EXPECT_EQ(m[1][0], 1.0);
    EXPECT_EQ(m[0][1], 0.0);
    EXPECT_EQ(m[1][1], 1.0);
    expect_region_kept();
    int32_t **lp, **lc, **len;
    ASSERT_EQ(vda_d1dc_e3(m, 2, 2, &lp, &lc, &len), 0u);
    EXPECT_EQ(len[0][0], 1);  // exactly 0.7 is a match
    EXPECT_EQ(len[1][1], 2);
    for (int32_t** x : {lp, lc, len}) vda_free_columns(x, 2);
    vda_free_matrix(m, 2);

    // A restricted reading of distance 0 gives the reference's distance itself.
    page.restricted = {{b0, {0x31}, 0x31, 450}, {b0, {0x32}, 0x32, 0}};
    ASSERT_EQ(vda_make_d1dc(&image, options, d, 1, c, 1, codes, counts, 2, &s, &m), 0u);
    EXPECT_EQ(m[0][0], 450.0);
    vda_free_matrix(m, 2);

    page.char_status = 0x10003;
    EXPECT_EQ(vda_make_d1dc(&image, options, d, 2, c, 1, codes, counts, 2, &s, &m), 0x10003u);
    EXPECT_EQ(m, nullptr);
    expect_region_kept();
}

TEST_F(VdaRecognise, TextReadingKeepsRealCharacters) {
    page.glyphs = vdatest::row("A B", 100);
    ocr_doc_char** chars = nullptr;
    int32_t n = -1;
    const ocr_rect rejected{10, 10, 50, 30};
    ASSERT_EQ(vda_ocr_text3(&image, &rejected, options, &chars, &n, nullptr, 0), 0u);
    EXPECT_EQ(n, 0);
    EXPECT_NE(chars, nullptr);
    vda_freechars(chars, n);
    expect_region_kept();

    const ocr_rect read{100, 0, 200, 30};
    ASSERT_EQ(vda_ocr_text3(&image, &read, options, &chars, &n, nullptr, 0), 0u);
    ASSERT_EQ(n, 2);
    EXPECT_EQ(chars[0]->candidates[0].code, 0x41);
    EXPECT_EQ(chars[1]->rect.left, 140);
    EXPECT_EQ(chars[1]->block, nullptr);
    vda_freechars(chars, n);
    expect_region_kept();

    // Restricted, a rule reads a glyph as another code of the list; the rest of the list's
    // glyphs read as themselves, others not at all.
    page.glyphs = vdatest::row("I2X", 100);
    page.restricted = {{page.glyphs[0].box, {0x31}, 0x31, 650}};
    const uint16_t digits[3] = {0x31, 0x32, 0x33};
    ASSERT_EQ(vda_ocr_text3(&image, &read, options, &chars, &n, digits, 3), 0u);
    ASSERT_EQ(n, 2);
    EXPECT_EQ(chars[0]->candidates[0].code, 0x31);
    EXPECT_EQ(chars[0]->candidates[0].distance, 650);
    EXPECT_EQ(chars[1]->candidates[0].code, 0x32);
    EXPECT_EQ(page.last_code_count, 3);
    vda_freechars(chars, n);
}

}  // namespace
