// The extract-word evaluation over a page read by the engine's own recognition with the
// generated dictionary set: the item search reads the page through the extract-word page
// recognition.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "dib_paint.h"
#include "document_builder.h"
#include "engineparam.h"
#include "extractwordevaluate.src/ewe_evaluate.h"
#include "form_defs.h"
#include "globaldata.h"
#include "text_pages.h"

namespace {

using formdefs::Answer;
using formdefs::Forms;

// Kanji, hiragana and both width forms of digits, capitals and symbols, with the basic part.
constexpr uint32_t kCategories = 0x1 | 0x20 | 0x2 | 0x80 | 0x4 | 0x100 | 0x40 | 0x1000 | OCR_OPTION_BASIC_DICTIONARY;

using formdefs::texts;

class EvaluationOverThePage : public ::testing::Test {
protected:
    void SetUp() override {
        reset_engine_params();
        ASSERT_EQ(texttest::install_dictionaries(), 0);
    }
    void TearDown() override {
        texttest::remove_dictionaries();
        reset_engine_params();
    }
};

// A 1-bit page showing the hiragana and C (no binarization needed), apart enough that the
// keyword reading does not join them; the item of that label is found in the new reading,
// and the document is left as it was given, so it can be evaluated again.
TEST_F(EvaluationOverThePage, ItemsAreFoundInTheNewReadingAndTheListComesBack) {
    testdib::dib page = colortest::small_page(400, 100, 1, 0);
    texttest::page drawn(400, 100);
    drawn.text({"HC"}, 10, 10, 12);
    int left = 400, right = -1;
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 400; ++x)
            if (drawn.black(x, y)) {
                colortest::fill_rect(page, x, y, x, y, 1);
                left = std::min(left, x), right = std::max(right, x);
            }
    const ocr_bitmap_image image{28, reinterpret_cast<const BYTE*>(page.header()), 400, 0, 0, 399, 99, nullptr, 0};
    const ocr_document_input input{&image, {0}, 0};
    ocr_document_params options{40, kCategories, 0, 0, 0, 0, 0, nullptr, 0, 7, nullptr};
    ocrtest::DocumentBuilder b(ocr_rect{0, 0, 399, 99});
    const std::string label = {char(texttest::kHiragana >> 8), char(texttest::kHiragana & 0xFF), 'C'};
    Forms f({{0, 10, {{0, 0, {{label.c_str()}}}}}}, {});
    Answer a;
    ocr_evaluate_param param{&options, 1, 0, 0};
    ls_logical_tree** trees = nullptr;
    ASSERT_EQ(zuvo_ocr_extract_word_evaluate(&input, &param, b.get(), f.v1(), a.get(), &trees), 0u);
    EXPECT_EQ(texts(trees, 0), std::vector<std::string>{label});
    ASSERT_EQ(trees[0]->node_count, 2u);
    const ls_char_info* info = trees[0]->nodes[0]->connected[0];
    EXPECT_EQ(int(info->left), left);
    EXPECT_EQ(int(info->right), right);
    EXPECT_EQ(b.get()->char_count, 0u) << "the reading's characters are released";
    EXPECT_EQ(b.get()->line_count, 0u) << "and so are the lines that listed them";
    zuvo_ocr_free_logical_tree(trees, 1);
    // The same document evaluated again gives the same item.
    trees = nullptr;
    ASSERT_EQ(zuvo_ocr_extract_word_evaluate(&input, &param, b.get(), f.v1(), a.get(), &trees), 0u);
    EXPECT_EQ(texts(trees, 0), std::vector<std::string>{label});
    EXPECT_EQ(b.get()->line_count, 0u);
    zuvo_ocr_free_logical_tree(trees, 1);
}

// The document's text image is read again for the items only where its region lies inside
// its rows and bytes: one reaching past them is refused as out of range, the document kept.
TEST_F(EvaluationOverThePage, ATextImageRegionPastItsPixelsIsRefused) {
    testdib::dib page = colortest::small_page(400, 100, 1, 0);
    const ocr_bitmap_image image{28, reinterpret_cast<const BYTE*>(page.header()), 400, 0, 0, 399, 99, nullptr, 0};
    const ocr_document_input input{&image, {0}, 0};
    ocr_document_params options{40, kCategories, 0, 0, 0, 0, 0, nullptr, 0, 7, nullptr};
    texttest::page text(400, 100);
    text.text({"HC"}, 10, 10, 12);
    ocr_text_image_param params{};
    params.magnification = 1;
    const std::string label = {char(texttest::kHiragana >> 8), char(texttest::kHiragana & 0xFF), 'C'};
    Forms f({{0, 10, {{0, 0, {{label.c_str()}}}}}}, {});
    Answer a;
    ocr_evaluate_param param{&options, 1, 0, 0};
    for (const ocr_point end : {OCR_POINT(399, 100), OCR_POINT(400 + 7 * 8, 99), OCR_POINT(399, 0xFFFF)}) {
        SCOPED_TRACE(testing::Message() << OCR_POINT_X(end) << "," << OCR_POINT_Y(end));
        ocrtest::DocumentBuilder b(ocr_rect{0, 0, 399, 99});
        ocr_image_args region = text.args(0, 0, OCR_POINT_X(end), OCR_POINT_Y(end));
        b.get()->subpixel_image = &region;
        b.get()->text_params = &params;
        ls_logical_tree** trees = nullptr;
        EXPECT_EQ(zuvo_ocr_extract_word_evaluate(&input, &param, b.get(), f.v1(), a.get(), &trees), 0x20009u);
        if (trees) zuvo_ocr_free_logical_tree(trees, 1);
        EXPECT_EQ(b.get()->char_count, 0u);
        EXPECT_EQ(b.get()->line_count, 0u);
        b.get()->subpixel_image = nullptr;
        b.get()->text_params = nullptr;
    }
}

}  // namespace
