// The version-1 keyword extraction over a colour page of the generated glyphs, read by the
// engine's own colour documents and recognition with the generated dictionary set, keyword
// files written into a fresh current folder: the blocks it appends, the padding, a second
// call, a reduced page and a given result.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "binarization_entries.h"
#include "dib_paint.h"
#include "engineparam.h"
#include "globaldata.h"
#include "keyword.src/wordmatching.h"
#include "memcorewrapper.h"
#include "recognizedocument.h"
#include "test_root.h"
#include "text_pages.h"

namespace {

using texttest::kGlyphH;
using texttest::kGlyphW;

// Kanji, hiragana and both width forms of digits, capitals and symbols, with the basic part.
constexpr uint32_t kCategories = 0x1 | 0x20 | 0x2 | 0x80 | 0x4 | 0x100 | 0x40 | 0x1000 | OCR_OPTION_BASIC_DICTIONARY;

// The keyword of the checks: AB, a number to its right (4/8 inch) or below (2/8 inch), a
// full-width colon as separator.
const char kKeywordFile[] = "1\nTOTAL\nR4\nD2\nnum10\nper10\n0\n1\nAB\n0\n1\n\x81\x46\n";

using readingtest::bind_binarization;

class KeywordExtractionReading : public ::testing::Test {
protected:
    void SetUp() override {
        reset_engine_params();
        ASSERT_EQ(texttest::install_dictionaries(), 0);
        bind_binarization(true);
        ASSERT_NE(getcwd(old_, sizeof old_), nullptr);
        ASSERT_EQ(chdir(root_.path().c_str()), 0);
        keywords(kKeywordFile);
    }
    void TearDown() override {
        release();
        bind_binarization(false);
        EXPECT_EQ(chdir(old_), 0);
        texttest::remove_dictionaries();
        reset_engine_params();
    }
    void keywords(const std::string& bytes) {
        FILE* f = fopen("mitsumori_keyword.txt", "wb");
        ASSERT_NE(f, nullptr);
        fwrite(bytes.data(), 1, bytes.size(), f);
        fclose(f);
    }
    // A line of generated glyphs painted black on the colour page, each pixel as a square of
    // the scale.
    void text(const std::string& line, int x, int y, int scale) {
        texttest::page glyphs(page_width_ / scale, page_height_ / scale);
        glyphs.text({line}, x / scale, y / scale);
        for (int j = 0; j < glyphs.height; ++j)
            for (int i = 0; i < glyphs.width; ++i)
                if (glyphs.black(i, j))
                    colortest::fill_rect(page_, scale * i, scale * j, scale * i + scale - 1, scale * j + scale - 1,
                                         colortest::kBlack);
    }
    // The label AB at (x, y); the amount 1,234 from x.
    void label(int x, int y, int scale = 1) { text("AB", x, y, scale); }
    void amount(int x, int y, int scale = 1) { text("1,234", x, y, scale); }
    ocr_status run(int resolution = 200) {
        ocr_bitmap_image* p = &image_;
        image_.first_word = 28;
        image_.bitmap = reinterpret_cast<const BYTE*>(page_.header());
        image_.resolution = resolution;
        image_.end_x = uint16_t(page_.width() - 1);
        image_.end_y = uint16_t(page_.height() - 1);
        return ocr_extract_keyword(&p, &options_, &result_);
    }
    void release() {
        if (result_) recognizedocument_free_layout_structure(result_, nullptr);
        result_ = nullptr;
    }
    std::vector<int> kinds(uint32_t from = 0) const {
        std::vector<int> out;
        for (uint32_t i = from; i < result_->block_count; ++i) out.push_back(result_->blocks[i]->kind);
        return out;
    }
    std::string text_of(uint32_t block) const {
        std::string out;
        const ocr_doc_block* b = result_->blocks[block];
        for (uint32_t e = 0; e < b->char_count; ++e) out += char(texttest::narrow(b->chars[e]->candidates[0].code));
        return out;
    }

    int page_width_ = 400, page_height_ = 300;
    testsupport::TempRoot root_;
    char old_[4096]{};
    testdib::dib page_ = colortest::small_page(400, 300, 24, colortest::kWhite);
    ocr_bitmap_image image_{};
    ocr_document_params options_{40, kCategories, 0, 0, 0, 0, 0, nullptr, 0, 7, nullptr};
    ocr_document_structure* result_ = nullptr;
};

TEST_F(KeywordExtractionReading, LabelAndAmountBecomeAKeywordAndAValueBlockOfANewResult) {
    label(20, 20);
    amount(100, 20);
    ASSERT_EQ(run(), 0u);
    ASSERT_NE(result_, nullptr);
    ASSERT_NE(result_->root, nullptr);
    EXPECT_EQ(result_->area_count, 1u);
    EXPECT_EQ(kinds(), (std::vector<int>{8, 9}));
    EXPECT_EQ(text_of(0), "AB");
    EXPECT_EQ(text_of(1), "1,234");
    ASSERT_EQ(result_->root->block_count, 2u);
    EXPECT_EQ(result_->root->blocks[0], result_->blocks[0]);
    EXPECT_EQ(result_->blocks[1]->area, result_->root);
    EXPECT_EQ(result_->blocks[1]->rect.left, result_->blocks[1]->chars[0]->rect.left);
    EXPECT_GE(result_->blocks[1]->rect.left, 100);
    EXPECT_LT(result_->blocks[1]->rect.left, 100 + kGlyphW);
    EXPECT_EQ(result_->blocks[1]->chars[0]->block, result_->blocks[1]);
    // The page's characters were read straight into the result; none of them is in a block.
    EXPECT_EQ(result_->char_count, 7u);
    for (uint32_t i = 0; i < result_->char_count; ++i) EXPECT_EQ(result_->chars[i]->block, nullptr) << i;
}

TEST_F(KeywordExtractionReading, MissingKeywordFileLeavesTheCharactersAsTheyWere) {
    label(20, 20);
    amount(100, 20);
    ASSERT_EQ(run(), 0u);
    const uint32_t chars = result_->char_count, blocks = result_->block_count;
    ASSERT_EQ(unlink("mitsumori_keyword.txt"), 0);
    EXPECT_EQ(run(), 0x10000u);
    EXPECT_EQ(result_->char_count, chars);
    EXPECT_EQ(result_->block_count, blocks);
}

TEST_F(KeywordExtractionReading, KeywordsWithoutValueFlagsArePaddedToPairs) {
    amount(100, 20);  // no label at all
    ASSERT_EQ(run(), 0u);
    EXPECT_EQ(kinds(), (std::vector<int>{8, 9}));
    EXPECT_EQ(result_->blocks[0]->char_count, 0u);
    EXPECT_EQ(result_->blocks[1]->char_count, 0u);
    EXPECT_EQ(result_->root->block_count, 2u);
    release();
    page_ = colortest::small_page(400, 300, 24, colortest::kWhite);
    label(20, 20);
    amount(100, 20);
    label(20, 120);
    label(20, 220);
    ASSERT_EQ(run(), 0u);
    EXPECT_EQ(kinds(), (std::vector<int>{8, 8, 8, 9, 9, 9}));
    EXPECT_EQ(text_of(0), "AB");
    EXPECT_EQ(text_of(3), "1,234");
    EXPECT_EQ(result_->blocks[4]->char_count, 0u);
    EXPECT_EQ(result_->root->block_count, 6u);
}

TEST_F(KeywordExtractionReading, SecondCallReadsIntoATemporaryResultAndAppendsASecondSet) {
    label(20, 20);
    amount(100, 20);
    ASSERT_EQ(run(), 0u);
    ASSERT_EQ(result_->block_count, 2u);
    ocr_doc_block* first[2] = {result_->blocks[0], result_->blocks[1]};
    const uint32_t lines = result_->line_count;
    ASSERT_EQ(run(), 0u);
    EXPECT_EQ(kinds(), (std::vector<int>{8, 9, 8, 9}));
    EXPECT_EQ(result_->blocks[0], first[0]);
    EXPECT_EQ(result_->blocks[1], first[1]);
    EXPECT_EQ(text_of(3), "1,234");
    EXPECT_EQ(result_->root->block_count, 4u);
    // The second reading's cell-tag records joined the result's list, emptied.
    EXPECT_GT(result_->line_count, lines + 2);
    for (uint32_t i = lines + 2; i < result_->line_count; ++i) EXPECT_EQ(result_->lines[i]->char_count, 0u);
}

// A page of 301 dpi is read reduced by 2: the amount is found at its own boxes.
TEST_F(KeywordExtractionReading, PageOfHigherResolutionIsReadReduced) {
    page_width_ = 800, page_height_ = 300;
    page_ = colortest::small_page(800, 300, 24, colortest::kWhite);
    label(40, 40, 2);
    amount(200, 40, 2);
    ASSERT_EQ(run(301), 0u);
    EXPECT_EQ(kinds(), (std::vector<int>{8, 9}));
    EXPECT_EQ(text_of(0), "AB");
    EXPECT_EQ(text_of(1), "1,234");
    EXPECT_GE(result_->blocks[1]->rect.left, 200);
    EXPECT_LT(result_->blocks[1]->rect.left, 200 + 2 * kGlyphW);
}

TEST_F(KeywordExtractionReading, ResultWithoutCurrentAreaGetsOneAndAGivenOneIsKept) {
    label(20, 20);
    amount(100, 20);
    ocr_document_structure* given = static_cast<ocr_document_structure*>(ocr_mem_calloc(1, sizeof *given, OCR_MEM_HERE));
    result_ = given;
    ASSERT_EQ(run(), 0u);
    EXPECT_EQ(result_, given);
    ASSERT_NE(result_->root, nullptr);
    EXPECT_EQ(result_->root->block_count, 2u);
    EXPECT_EQ(text_of(1), "1,234");
}

}  // namespace
