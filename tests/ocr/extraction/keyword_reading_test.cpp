// The keyword character reading and the data-area re-reading over the engine's own
// recognition: pages of the generated glyphs read with the generated dictionary set.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engineparam.h"
#include "keyword_targets.h"
#include "keywordocr.h"
#include "memcorewrapper.h"
#include "text_pages.h"
#include "verifydataarea.src/vda_area.h"
#include "verifydataarea.src/vda_recognise.h"

namespace {

using texttest::kGlyphH;
using texttest::kGlyphW;

// Kanji, hiragana and both width forms of digits, capitals and symbols, with the basic part.
constexpr uint32_t kCategories = 0x1 | 0x20 | 0x2 | 0x80 | 0x4 | 0x100 | 0x40 | 0x1000 | OCR_OPTION_BASIC_DICTIONARY;

// Document options: size, categories, option byte, reading mode, and the rest.
struct options_block {
    uint32_t words[10] = {40, kCategories, 0, 0, 0, 0, 0, 0, 15, 0};
};

using exttest::release_target;

// The first codes of the records, half-width, left to right within each line (top first).
std::string text_of(const ocr_document_structure& t) {
    std::vector<const ocr_doc_char*> chars(t.chars, t.chars + t.char_count);
    std::sort(chars.begin(), chars.end(), [](const ocr_doc_char* a, const ocr_doc_char* b) {
        const int ya = a->rect.top / 100, yb = b->rect.top / 100;
        return ya != yb ? ya < yb : a->rect.left < b->rect.left;
    });
    std::string s;
    for (const ocr_doc_char* c : chars) s += char(texttest::narrow(c->candidates[0].code));
    return s;
}

class KeywordReading : public ::testing::Test {
protected:
    void SetUp() override {
        reset_engine_params();
        ASSERT_EQ(texttest::install_dictionaries(), 0);
    }
    void TearDown() override {
        ocr_result none{};
        zuvo_ocr_result(&none);
        texttest::remove_dictionaries();
        reset_engine_params();
    }
};

// Groups of glyphs are read as text, each glyph a record in page pixels with its cell-tag
// record.
TEST_F(KeywordReading, GroupsOfGlyphsAreReadByTheEngine) {
    texttest::page page(400, 260);
    page.text({"AB12"}, 20, 20);
    page.text({"C"}, 20, 160);
    const ocr_text_image_param param{1, 0, 1.0, -0.1};
    options_block o;
    ocr_image_args image = page.whole();
    ocr_document_structure target{};
    ASSERT_EQ(ocrcharacter(&image, o.words, &param, &target, 1, nullptr, 0, 0), 0u);
    EXPECT_EQ(text_of(target), "AB12C");
    ASSERT_EQ(target.line_count, 2u);
    for (uint32_t i = 0; i < target.char_count; ++i) {
        const ocr_doc_char* c = target.chars[i];
        EXPECT_LE(c->rect.right - c->rect.left + 1, kGlyphW + 2);
        EXPECT_LE(c->rect.bottom - c->rect.top + 1, kGlyphH + 2);
        EXPECT_NE(c->line, nullptr);
    }
    release_target(target);
}

// Near labels read a lone glyph as one character; a code list joins the categories, so with
// the kanji class alone the listed code is the answer.
TEST_F(KeywordReading, NearLabelsReadALoneGlyphWithTheListedCodes) {
    texttest::page page(200, 100);
    page.text({"B"}, 40, 30);
    const ocr_text_image_param param{1, 0, 1.0, -0.1};
    const uint16_t only[] = {0x43};
    for (const bool listed : {false, true}) {
        SCOPED_TRACE(listed);
        options_block o;
        if (listed) o.words[1] = 0x1 | OCR_OPTION_BASIC_DICTIONARY;
        ocr_image_args image = page.whole();
        ocr_document_structure target{};
        ASSERT_EQ(ocrcharacter(&image, o.words, &param, &target, 1, listed ? only : nullptr, listed ? 1 : 0, 1), 0u);
        ASSERT_EQ(target.char_count, 1u);
        EXPECT_EQ(target.chars[0]->candidates[0].code, listed ? 0x43 : 0x42);
        ASSERT_EQ(target.line_count, 1u);
        EXPECT_EQ(target.lines[0]->chars[0], target.chars[0]);
        release_target(target);
    }
}

// Boxes too small for a keyword character are not read but keep their cell-tag record; the
// records' boxes go from the magnified text image to the page.
TEST_F(KeywordReading, SizeThresholdAndPageBoxes) {
    texttest::page page(400, 200);
    page.fill(20, 20, 41, 41);     // 22 x 22: skipped (t = 22 at 300 dpi)
    page.glyph('A', 201, 51);      // odd edges for the box conversion
    const ocr_text_image_param param{2, 0, 1.0, -0.1};
    options_block o;
    ocr_image_args image = page.whole();
    const ocr_image_args before = image;
    ocr_document_structure target{};
    ASSERT_EQ(ocrcharacter(&image, o.words, &param, &target, 2, nullptr, 0, 0), 0u);
    EXPECT_EQ(image.start, before.start);
    EXPECT_EQ(image.end, before.end);
    ASSERT_EQ(target.char_count, 1u);
    const ocr_doc_char* a = target.chars[0];
    EXPECT_EQ(texttest::narrow(a->candidates[0].code), 'A');
    EXPECT_EQ(a->block, nullptr);
    ASSERT_EQ(target.line_count, 2u);
    const ocr_doc_line* skipped = target.lines[0]->char_count ? target.lines[1] : target.lines[0];
    const ocr_doc_line* read = target.lines[0]->char_count ? target.lines[0] : target.lines[1];
    EXPECT_EQ(skipped->char_count, 0u);
    EXPECT_EQ(skipped->x2 - skipped->x1, 21);
    ASSERT_EQ(read->char_count, 1u);
    EXPECT_EQ(read->chars[0], a);
    EXPECT_EQ(a->line, read);
    // The glyph's box in text-image pixels (odd left edge), halved and doubled outwards.
    EXPECT_EQ(read->x1 % 2, 1);
    EXPECT_EQ(a->rect.left, read->x1 / 2 * 2);
    EXPECT_EQ(a->rect.top, read->y1 / 2 * 2);
    EXPECT_EQ(a->rect.right, (read->x2 + 1) / 2 * 2);
    EXPECT_EQ(a->rect.bottom, (read->y2 + 1) / 2 * 2);
    release_target(target);
}

// The data-area re-reading of one character and of a region.
TEST_F(KeywordReading, DataAreaRereadingUsesTheEngine) {
    texttest::page page(300, 100);
    page.text({"A1"}, 20, 20);
    options_block o;
    ocr_image_args image = page.whole();
    const ocr_image_args before = image;
    const ocr_rect second{uint16_t(20 + kGlyphW + 4), 20, uint16_t(20 + 2 * kGlyphW + 3), uint16_t(20 + kGlyphH - 1)};
    ocr_doc_char one{};
    ASSERT_EQ(vda_ocr_char3(&image, &second, o.words, &one, nullptr, 0), 0u);
    EXPECT_EQ(texttest::narrow(one.candidates[0].code), '1');
    EXPECT_EQ(image.start, before.start);
    EXPECT_EQ(image.end, before.end);

    const ocr_rect all{10, 10, 200, 70};
    ocr_doc_char** chars = nullptr;
    int32_t count = 0;
    ASSERT_EQ(vda_ocr_text3(&image, &all, o.words, &chars, &count, nullptr, 0), 0u);
    ASSERT_EQ(count, 2);
    EXPECT_EQ(texttest::narrow(chars[0]->candidates[0].code), 'A');
    EXPECT_EQ(texttest::narrow(chars[1]->candidates[0].code), '1');
    vda_freechars(chars, count);
}

// The similarity matrix of the chain matcher from the engine's readings: a position whose
// code the glyph is scores 1, one whose code it is not scores the distance ratio of the
// unrestricted reading to the restricted one, below 1.
TEST_F(KeywordReading, SimilarityMatrixFromTheEnginesReadings) {
    texttest::page page(300, 100);
    page.text({"A1"}, 20, 20);
    options_block o;
    ocr_image_args image = page.whole();
    const ocr_rect all{10, 10, 200, 70};
    ocr_doc_char** chars = nullptr;
    int32_t count = 0;
    ASSERT_EQ(vda_ocr_text3(&image, &all, o.words, &chars, &count, nullptr, 0), 0u);
    ASSERT_EQ(count, 2);
    uint16_t a[] = {0x41}, one[] = {0x31};
    uint16_t* codes[] = {a, one};
    const int32_t code_counts[] = {1, 1};
    double** m = nullptr;
    ASSERT_EQ(vda_make_d1dc(&image, o.words, chars, count, chars, count, codes, code_counts, 2, &all, &m), 0u);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m[0][0], 1.0);
    EXPECT_EQ(m[1][1], 1.0);
    EXPECT_GT(m[0][1], 0.0);
    EXPECT_LT(m[0][1], 1.0);
    EXPECT_GE(m[1][0], 0.0);
    EXPECT_LT(m[1][0], 1.0);
    vda_free_matrix(m, 2);
    vda_freechars(chars, count);
}

}  // namespace
