#include <gtest/gtest.h>

#include <vector>

#include "keyword.src/keywordocr.h"
#include "vda_answers.h"
#include "vda_area.h"
#include "vda_lattice.h"
#include "vda_recognise.h"

namespace {

// Scripted single-box readings: per box left edge and first restricting code (0 for a free
// reading), the code and distance read, or a status.
struct Rule {
    uint16_t left;
    uint16_t first_code;
    uint16_t code;
    uint16_t distance;
    ocr_status status;
};
std::vector<Rule> g_rules;
int g_calls = 0;

ocr_status scripted_char4(const ocr_image_args, const ocr_recog_options options, const ocr_rect* box,
                          ocr_char_result* out, const uint16_t* codes, int32_t code_count) {
    ++g_calls;
    const uint16_t first = codes && code_count > 0 ? codes[0] : 0;
    // A code list replaces the category bits.
    if (first != 0 && (options.categories & 0xFFFFu)) return 0x10000;
    for (const Rule& r : g_rules)
        if (r.left == box->left && r.first_code == first) {
            if (r.status != 0) return r.status;
            out->count = 1;
            out->candidates[0] = ocr_candidate{r.code, r.distance};
            out->box = *box;
            return 0;
        }
    out->count = 1;
    out->candidates[0] = ocr_candidate{0x3F, 5000};
    out->box = *box;
    return 0;
}

// Text readings: a rectangle left of 100 is rejected; others read "A", a blank, "B".
ocr_status scripted_text3(const ocr_image_args image, const ocr_recog_options, ocr_text_info* info, const uint16_t*,
                          int32_t) {
    ++g_calls;
    if (OCR_POINT_X(image.start) < 100) return 0x10002;
    info->char_count = 3;
    info->line_count = 1;
    return 0;
}
int scripted_alloc(uint32_t capacity1, uint32_t, ocr_result* r) {
    r->chars = static_cast<ocr_result_char*>(ocr_mem_calloc(capacity1 & 0xFFFF, sizeof(ocr_result_char), OCR_MEM_HERE));
    r->char_count = capacity1 & 0xFFFF;
    return r->chars != nullptr;
}
ocr_status scripted_result(ocr_result* r) {
    const uint16_t codes[3] = {0x41, 0x20, 0x42};
    for (uint32_t i = 0; i < 3 && i < r->char_count; ++i) {
        r->chars[i].candidates[0] = ocr_candidate{codes[i], 100};
        r->chars[i].box = ocr_rect{uint16_t(100 + 20 * i), 0, uint16_t(110 + 20 * i), 10};
    }
    return 0;
}

const keyword_recognition_calls kCalls = {scripted_text3, scripted_char4, scripted_result, scripted_alloc};

class VdaRecognise : public ::testing::Test {
protected:
    void SetUp() override {
        keyword_set_recognition_calls(&kCalls);
        g_rules.clear();
        g_calls = 0;
        image.start = OCR_POINT(1, 2);
        image.end = OCR_POINT(300, 200);
        options[1] = 0xFFFF;
    }
    void TearDown() override { keyword_set_recognition_calls(nullptr); }
    void expect_region_kept() {
        EXPECT_EQ(image.start, OCR_POINT(1, 2));
        EXPECT_EQ(image.end, OCR_POINT(300, 200));
    }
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

TEST_F(VdaRecognise, LatticeFitRules) {
    ocr_doc_char k0 = glyph(10, 30);
    ocr_doc_char* k[1] = {&k0};
    // Free reading "A" at 800; restricted readings per position.
    g_rules = {{10, 0, 0x41, 800, 0},     {10, 0x31, 0x31, 650, 0},   {10, 0x32, 0x32, 1100, 0},
               {10, 0x33, 0x33, 2000, 0}, {10, 0x8260, 0x8260, 900, 0}};
    uint16_t c1 = 0x31, c2 = 0x32, c3 = 0x33, ca[2] = {0x8260, 0x42};
    uint16_t* codes[5] = {&c1, nullptr, &c2, &c3, ca};
    const int32_t counts[5] = {1, 0, 1, 1, 2};
    int32_t** t = nullptr;
    ASSERT_EQ(ltc_makecorrespond(&image, options, k, 1, codes, counts, 5, &s, &t), 0u);
    // 650 <= 700 fits; any character fits; 800 / 1100 >= 0.7 fits; 800 / 2000 does not; the
    // full-width form of the free reading equals the restricted one.
    EXPECT_EQ(t[0][0], 1);
    EXPECT_EQ(t[1][0], 1);
    EXPECT_EQ(t[2][0], 1);
    EXPECT_EQ(t[3][0], 0);
    EXPECT_EQ(t[4][0], 1);
    ltc_free_table(t, 5);
    expect_region_kept();

    // A separator read freely fits only positions without codes.
    g_rules = {{10, 0, 0xFFFD, 0, 0}};
    ASSERT_EQ(ltc_makecorrespond(&image, options, k, 1, codes, counts, 2, &s, &t), 0u);
    EXPECT_EQ(t[0][0], 0);
    EXPECT_EQ(t[1][0], 1);
    ltc_free_table(t, 2);

    g_rules = {{10, 0x31, 0, 0, 0x10005}};
    EXPECT_EQ(ltc_makecorrespond(&image, options, k, 1, codes, counts, 2, &s, &t), 0x10005u);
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
    // d0 is read in the given character's box restricted to "1"; d1 has no given character.
    g_rules = {{10, 0x31, 0x31, 700, 0}, {10, 0x32, 0x32, 1000, 0}, {60, 0, 0xFFFF, 0, 0}};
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

    g_rules = {{10, 0x31, 0, 0, 0x10003}};
    EXPECT_EQ(vda_make_d1dc(&image, options, d, 2, c, 1, codes, counts, 2, &s, &m), 0x10003u);
    EXPECT_EQ(m, nullptr);
    expect_region_kept();
}

TEST_F(VdaRecognise, TextReadingKeepsRealCharacters) {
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
}

}  // namespace
