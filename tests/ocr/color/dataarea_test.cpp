// Data-area recognition: the allowed codes from the definition, the reading of an area on the
// sub-pixel page image (on a copy, the ruled lines erased) with the scripted recogniser, the
// new text and its lines.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "color_alloc.h"
#include "engine_double.h"
#include "memcorewrapper.h"
#include "recognizedataarea.h"
#include "win32/strings.h"

using enginedouble::result_char;

namespace {

std::vector<uint16_t> codes_of(const ocr_collection& c) {
    const auto* p = static_cast<const uint16_t*>(c.buffer);
    return std::vector<uint16_t>(p, p + c.count);
}

std::vector<uint16_t> range(uint16_t a, uint16_t b) {
    std::vector<uint16_t> v;
    for (uint32_t c = a; c <= b; ++c) v.push_back(uint16_t(c));
    return v;
}

class DataArea : public ::testing::Test {
protected:
    void SetUp() override {
        enginedouble::reset();
        // The definition: data node 5 with one string of one group holding one label.
        label_.text = text_;
        label_.categories = categories_;
        group_.strings = &label_;
        group_.count = 1;
        string_.data = &group_;
        string_.data_count = 1;
        strings_[0] = &string_;
        entry_.node_type = 1;
        entry_.meta_node_id = 5;
        entry_.strings = strings_;
        entry_.string_count = 1;
        entries_[0] = &entry_;
        def_.nodes = entries_;
        def_.node_count = 1;
        // The tree: one data node with one record, the area (10, 10)-(29, 19).
        node_.Node_TYPE = 1;
        node_.Meta_Node_ID = 5;
        parents_[0] = &node_;
        record_.parents = parents_;
        record_.parent_count = 1;
        record_.left = 10, record_.top = 10, record_.right = 29, record_.bottom = 19;
        records_[0] = &record_;
        tree_.records = records_;
        tree_.record_count = 1;
        trees_[0] = &tree_;
        // The page at sub-pixel scale 2 (80 x 60 pixels, 10 bytes a row), white, with a
        // text block inside the area whose area is framed by a horizontal line at y 15
        // (rows 30 and 31 black).
        bits_.assign(10 * 60, 0x00);
        std::fill(bits_.begin() + 30 * 10, bits_.begin() + 32 * 10, BYTE(0xFF));
        subpixel_.resolution_and_stride = OCR_IMAGE_WORD(600, 10);
        subpixel_.height = 60;
        subpixel_.bits = bits_.data();
        params_.magnification = 2;
        line_.x1 = 0, line_.y1 = 15, line_.x2 = 39, line_.y2 = 15;
        cell_.frames[1] = &line_;
        block_.area = &cell_;
        block_.rect = ocr_rect{12, 12, 20, 18};
        blocks_[0] = &block_;
        doc_.blocks = blocks_;
        doc_.block_count = 1;
        doc_.subpixel_image = &subpixel_;
        doc_.text_params = &params_;
        std::memcpy(param_ + 4, &kCategories, 4);
        baseline_ = colortest::live_blocks();
    }
    void TearDown() override {
        for (uint32_t i = 0; i < record_.char_count; ++i) ocr_mem_free(record_.chars[i], OCR_MEM_HERE);
        ocr_mem_free(record_.chars, OCR_MEM_HERE);
        for (int32_t i = 0; i < record_.line_count; ++i) {
            ocr_mem_free(record_.lines[i]->chars, OCR_MEM_HERE);
            ocr_mem_free(record_.lines[i], OCR_MEM_HERE);
        }
        ocr_mem_free(record_.lines, OCR_MEM_HERE);
        ocr_mem_free(record_.KWD, OCR_MEM_HERE);
        EXPECT_EQ(colortest::live_blocks(), baseline_);
    }
    std::vector<uint16_t> allowed() {
        ocr_collection c;
        collections_create(&c, 2);
        recognizedataarea_allowed_codes_v1(&c, &record_, &def_);
        std::vector<uint16_t> v = codes_of(c);
        collections_destroy(&c);
        return v;
    }
    ocr_status read() { return zuvo_ocr_recognize_data_area(nullptr, param_, &doc_, trees_, 1, &def_); }
    void kwd(const char* text) {
        record_.KWD = static_cast<char*>(ocr_mem_calloc(strlen(text) + 1, 1, OCR_MEM_HERE));
        std::memcpy(record_.KWD, text, strlen(text));
    }

    static constexpr uint32_t kCategories = 0x1000Fu | 0x80000u;
    char text_[8] = "/";
    BYTE categories_[4] = {1, 4};
    ls_meta_char_string label_{nullptr, nullptr, 2, nullptr, 0, 0, 0};
    ls_meta_string_set group_{};
    zuvoocr_keyword_string string_{};
    zuvoocr_keyword_string* strings_[1] = {};
    zuvoocr_keyword_entry entry_{};
    zuvoocr_keyword_entry* entries_[1] = {};
    zuvoocr_keyword def_{};
    ls_logical_node node_{};
    ls_logical_node* parents_[1] = {};
    ls_char_info record_{};
    ls_char_info* records_[1] = {};
    ls_logical_tree tree_{};
    ls_logical_tree* trees_[1] = {};
    std::vector<BYTE> bits_;
    ocr_image_args subpixel_{};
    ocr_text_image_param params_{};
    ocr_doc_rule line_{};
    ocr_doc_area cell_{};
    ocr_doc_block block_{};
    ocr_doc_block* blocks_[1] = {};
    ocr_document_structure doc_{};
    BYTE param_[40] = {};
    long baseline_ = 0;
};

TEST_F(DataArea, CategoriesTextsAndCodesMakeTheAllowedSet) {
    std::vector<uint16_t> expected = range(0x30, 0x39);
    expected.push_back(0x2D);
    expected.push_back(0x2F);
    EXPECT_EQ(allowed(), expected);
    // "*" adds nothing; a listed code is added once.
    std::strcpy(text_, "*");
    uint16_t codes[2] = {0x35, 0x8250};
    label_.codes = codes;
    label_.code_count = 2;
    expected = range(0x30, 0x39);
    expected.push_back(0x2D);
    expected.push_back(0x8250);
    EXPECT_EQ(allowed(), expected);
    // A double-byte text character is one code.
    std::strcpy(text_, "\x82\x60x");
    label_.code_count = 0;
    categories_[0] = 3, label_.category_count = 1;
    EXPECT_EQ(allowed(), (std::vector<uint16_t>{0x2E, 0x2C, 0x8260, 'x'}));
}

TEST_F(DataArea, UnrestrictedReadings) {
    categories_[1] = 8;  // the wildcard data text
    EXPECT_TRUE(allowed().empty());
    categories_[1] = 7;
    EXPECT_TRUE(allowed().empty());
    categories_[1] = 4;
    enginedouble::no_limit_category = 1;
    EXPECT_TRUE(allowed().empty());
    enginedouble::no_limit_category = 0;
    label_.category_count = 0;  // texts alone do not restrict
    EXPECT_TRUE(allowed().empty());
    label_.category_count = 2;
    node_.Meta_Node_ID = 6;  // no data item of this node
    EXPECT_TRUE(allowed().empty());
}

TEST_F(DataArea, ReadingReplacesTheTextCharactersAndLines) {
    kwd("old");
    enginedouble::next.chars = {result_char('1', {20, 20, 25, 30}), result_char('2', {27, 20, 32, 30}),
                                result_char(10, {0, 0, 0, 0}), result_char('.', {34, 20, 36, 30}),
                                result_char('5', {38, 20, 43, 30}), result_char(0xFFFE, {0, 0, 0, 0})};
    ASSERT_EQ(read(), 0u);
    EXPECT_STREQ(record_.KWD, "12.5");
    ASSERT_EQ(record_.char_count, 6u);
    EXPECT_EQ(record_.chars[0]->rect.left, 20);  // text-image coordinates
    ASSERT_EQ(record_.line_count, 2);
    EXPECT_EQ(record_.lines[0]->char_count, 2u);
    EXPECT_EQ(record_.lines[1]->char_count, 2u);
    EXPECT_EQ(record_.lines[1]->x1, 34);
    EXPECT_EQ(record_.lines[1]->x2, 43);
    // The recogniser got the area of the sub-pixel image, restricted to the allowed codes.
    ASSERT_EQ(enginedouble::calls.size(), 1u);
    const enginedouble::call& c = enginedouble::calls[0];
    EXPECT_EQ(c.kind, 3);
    EXPECT_EQ(c.args.start, OCR_POINT(20, 20));
    EXPECT_EQ(c.args.end, OCR_POINT(59, 39));
    EXPECT_EQ(c.options.categories, 0x10000u);
    EXPECT_EQ(c.codes.size(), 12u);
}

// The versioned export reads version 1 areas by its record; an unknown version, or one
// without its definition, reads nothing.
TEST_F(DataArea, TheVersionedExportTakesTheVersionOfItsRecord) {
    kwd("old");
    enginedouble::next.chars = {result_char('7', {20, 20, 25, 30}), result_char(0xFFFE, {0, 0, 0, 0})};
    const auto words = [&](const ocr_extended_param* p) {
        return zuvo_ocr_extended_recognize_data_area(0, reinterpret_cast<uintptr_t>(param_),
                                                     reinterpret_cast<uintptr_t>(&doc_),
                                                     reinterpret_cast<uintptr_t>(trees_), 1, p);
    };
    const ocr_extended_param unknown{3, 0, &def_, nullptr}, bare{1, 0, nullptr, nullptr};
    EXPECT_EQ(words(&unknown), 0u);
    EXPECT_EQ(words(&bare), 0u);
    EXPECT_EQ(words(nullptr), 0u);
    EXPECT_STREQ(record_.KWD, "old");
    EXPECT_TRUE(enginedouble::calls.empty());
    const ocr_extended_param v1{1, 0, &def_, nullptr};
    ASSERT_EQ(words(&v1), 0u);
    EXPECT_STREQ(record_.KWD, "7");
}

TEST_F(DataArea, TheLinesAreErasedOnACopyAndThePageImageStays) {
    const std::vector<BYTE> before = bits_;
    enginedouble::next.chars = {result_char('7', {20, 20, 25, 30})};
    ASSERT_EQ(read(), 0u);
    ASSERT_EQ(read(), 0u);  // a second run reads the lines as they were
    EXPECT_EQ(bits_, before);
    // The line is erased from the area's left edge (x 20) to its end inside it (x 59), and
    // stays beside the area.
    ASSERT_EQ(enginedouble::calls.size(), 2u);
    for (const auto& c : enginedouble::calls) {
        for (int y = 30; y <= 31; ++y) {
            EXPECT_EQ(c.bits[size_t(y) * 10 + 2], 0xF0) << y;
            for (int b = 3; b <= 6; ++b) EXPECT_EQ(c.bits[size_t(y) * 10 + size_t(b)], 0x00) << y << "," << b;
            EXPECT_EQ(c.bits[size_t(y) * 10 + 7], 0x0F) << y;
        }
        EXPECT_EQ(c.bits[29 * 10 + 3], 0x00);
    }
}

TEST_F(DataArea, NothingReadKeepsTheOldText) {
    kwd("old");
    ASSERT_EQ(read(), 0u);  // no character
    EXPECT_STREQ(record_.KWD, "old");
    enginedouble::next.chars = {result_char('1', {0, 0, 1, 1})};
    enginedouble::next.status = 3;  // the reading fails
    ASSERT_EQ(read(), 0u);
    EXPECT_STREQ(record_.KWD, "old");
    // Only a line end: an empty text, the old one stays.
    enginedouble::next = enginedouble::script{};
    enginedouble::next.chars = {result_char(0xFFFE, {0, 0, 0, 0})};
    ASSERT_EQ(read(), 0u);
    EXPECT_STREQ(record_.KWD, "old");
    EXPECT_EQ(record_.line_count, 1);
    // An item record is not read.
    node_.Node_TYPE = 0;
    enginedouble::calls.clear();
    ASSERT_EQ(read(), 0u);
    EXPECT_TRUE(enginedouble::calls.empty());
}

TEST_F(DataArea, FailingErasureOrNoRuledLine) {
    kwd("old");
    enginedouble::next.chars = {result_char('1', {0, 0, 1, 1})};
    // A refused block of the line erasure (its first two blocks among them) leaves the area
    // unread and its text as it was. The first run refused nothing reads the area.
    long unread = 0;
    for (long k = 0;; ++k) {
        enginedouble::calls.clear();
        const std::string before = record_.KWD;
        colortest::fail_at(k);
        read();  // 0, or a memory failure reported
        const bool refused = colortest::was_refused();
        colortest::reset();
        if (!refused) break;
        if (!enginedouble::calls.empty()) continue;
        unread += k < 2;
        EXPECT_EQ(before, record_.KWD) << k;
    }
    EXPECT_EQ(unread, 2) << "the erasure's copy and marks";
    EXPECT_STREQ(record_.KWD, "1");
    // Without a ruled line there is nothing to erase.
    ocr_mem_free(record_.KWD, OCR_MEM_HERE);
    kwd("old");
    cell_.frames[1] = nullptr;
    ASSERT_EQ(read(), 0u);
    EXPECT_STREQ(record_.KWD, "1");
}

TEST_F(DataArea, CodeAtCountsDoubleByteCharactersOnce) {
    EXPECT_EQ(recognizedataarea_code_at("a\x82\xA0" "b", 0), 'a');
    EXPECT_EQ(recognizedataarea_code_at("a\x82\xA0" "b", 1), 0x82A0);
    EXPECT_EQ(recognizedataarea_code_at("a\x82\xA0" "b", 2), 'b');
    EXPECT_EQ(recognizedataarea_code_at("a\x82\xA0" "b", 3), 0);
    EXPECT_EQ(recognizedataarea_code_at("\xB1", 0), 0xB1);  // half-width kana: one byte
    EXPECT_EQ(recognizedataarea_code_at(nullptr, 0), 0);
    EXPECT_TRUE(IsDBCSLeadByte(0x81) && IsDBCSLeadByte(0x9F) && IsDBCSLeadByte(0xE0) && IsDBCSLeadByte(0xFC));
    EXPECT_FALSE(IsDBCSLeadByte(0x80) || IsDBCSLeadByte(0xA0) || IsDBCSLeadByte(0xDF) || IsDBCSLeadByte(0xFD));
}

}  // namespace
