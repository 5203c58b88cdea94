// Data-area recognition: the allowed codes from the definition, the reading of an area on the
// sub-pixel page image (on a copy, the ruled lines erased) with the engine's own recognition
// (drawn generated glyphs read with the generated dictionary set), the new text and its lines.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "color_alloc.h"
#include "engineparam.h"
#include "globaldata.h"
#include "line_reading.h"
#include "memcorewrapper.h"
#include "recognizedataarea.h"
#include "text_pages.h"
#include "win32/strings.h"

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
        reset_engine_params();
        ASSERT_EQ(texttest::install_dictionaries(), 0);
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
        ocr_set_line_reader_hook(nullptr);
        globaldata_end_thread();  // the reading made this thread's engine work record
        for (uint32_t i = 0; i < record_.char_count; ++i) ocr_mem_free(record_.chars[i], OCR_MEM_HERE);
        ocr_mem_free(record_.chars, OCR_MEM_HERE);
        for (int32_t i = 0; i < record_.line_count; ++i) {
            ocr_mem_free(record_.lines[i]->chars, OCR_MEM_HERE);
            ocr_mem_free(record_.lines[i], OCR_MEM_HERE);
        }
        ocr_mem_free(record_.lines, OCR_MEM_HERE);
        ocr_mem_free(record_.KWD, OCR_MEM_HERE);
        EXPECT_EQ(colortest::live_blocks(), baseline_);
        texttest::remove_dictionaries();
        reset_engine_params();
    }
    // The sub-pixel page image becomes a drawn one at scale 2: lines of generated glyphs at
    // (24, 24) of the image, the record's area (10, 10)-(109, 59) of the page round them.
    void draw(const std::vector<std::string>& lines) {
        drawn_.text(lines, 24, 24);
        subpixel_ = drawn_.whole();
        record_.left = 10, record_.top = 10, record_.right = 109, record_.bottom = 59;
        block_.rect = ocr_rect{12, 12, 100, 50};
        line_.x1 = 0, line_.y1 = 57, line_.x2 = 129, line_.y2 = 57;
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
    static constexpr uint32_t kAllCategories = 0x1 | 0x20 | 0x2 | 0x80 | 0x4 | 0x100 | 0x40 | 0x1000 | 0x10000u;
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
    texttest::page drawn_{260, 140};
};

// A line reader's answer replaced by a failure while set.
bool g_fail_reading = false;
void failing_reader(ocr_line_reader, int* answer, int* status) {
    if (!g_fail_reading) return;
    *answer = 0;
    *status = 5;
}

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
    engine_param_store(engine_param_slot("RecognizeDataAreaNoLimitCategory"), "true");
    EXPECT_TRUE(allowed().empty());
    reset_engine_params();
    label_.category_count = 0;  // texts alone do not restrict
    EXPECT_TRUE(allowed().empty());
    label_.category_count = 2;
    node_.Meta_Node_ID = 6;  // no data item of this node
    EXPECT_TRUE(allowed().empty());
}

TEST_F(DataArea, ReadingReplacesTheTextCharactersAndLines) {
    kwd("old");
    draw({"12", "34"});
    ASSERT_EQ(read(), 0u);
    EXPECT_STREQ(record_.KWD, "1234");
    ASSERT_EQ(record_.char_count, 6u);  // with the line end and the end of the text
    EXPECT_EQ(record_.chars[2]->candidates[0].code, 10u);
    EXPECT_EQ(record_.chars[5]->candidates[0].code, 0xFFFEu);
    // Text-image coordinates: the glyphs' place in the sub-pixel image.
    EXPECT_NEAR(record_.chars[1]->rect.left, 24 + texttest::kGlyphW + 4, 1);
    EXPECT_NEAR(record_.chars[1]->rect.top, 24, 1);
    ASSERT_EQ(record_.line_count, 2);
    EXPECT_EQ(record_.lines[0]->char_count, 2u);
    EXPECT_EQ(record_.lines[1]->char_count, 2u);
    // The second line's box holds its two characters and stays below the first line.
    EXPECT_LE(record_.lines[1]->x1, record_.chars[3]->rect.left);
    EXPECT_GE(record_.lines[1]->x2, record_.chars[4]->rect.right);
    EXPECT_LT(record_.lines[1]->x2, record_.chars[4]->rect.right + 10);
    EXPECT_GT(record_.lines[1]->y1, record_.chars[0]->rect.bottom);
}

// The reading is restricted to the codes the definition allows: a capital among the digits is
// not read as itself, unless the engine parameter lifts the restriction.
TEST_F(DataArea, TheAllowedCodesRestrictTheReading) {
    kwd("old");
    draw({"1A2"});
    ASSERT_EQ(read(), 0u);
    ASSERT_NE(record_.KWD, nullptr);
    EXPECT_EQ(std::string(record_.KWD).find('A'), std::string::npos) << record_.KWD;
    engine_param_store(engine_param_slot("RecognizeDataAreaNoLimitCategory"), "true");
    std::memcpy(param_ + 4, &kAllCategories, 4);
    ASSERT_EQ(read(), 0u);
    EXPECT_STREQ(record_.KWD, "1A2");
}

// The versioned export reads version 1 areas by its record; an unknown version, or one
// without its definition, reads nothing.
TEST_F(DataArea, TheVersionedExportTakesTheVersionOfItsRecord) {
    kwd("old");
    draw({"7"});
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
    const ocr_extended_param v1{1, 0, &def_, nullptr};
    ASSERT_EQ(words(&v1), 0u);
    EXPECT_STREQ(record_.KWD, "7");
}

// The lines are erased from the area's rows only (the reading's copy), and the page image
// stays: a second run reads the lines as they were.
TEST_F(DataArea, TheLinesAreErasedOnACopyAndThePageImageStays) {
    // The erasure over the rows of the fixture's page: the line at y 15 from the area's left
    // edge (x 20 at scale 2) to its end inside it (x 59), beside the area it stays.
    std::vector<BYTE> rows = bits_;
    ocr_image_args copy = subpixel_;
    copy.bits = rows.data();
    ocr_collection rules;
    collections_create(&rules, sizeof(ocr_doc_rule*));
    ocr_doc_rule* rule = &line_;
    ASSERT_EQ(collections_insert(&rules, 0, &rule), 1);
    ASSERT_EQ(recognizedataarea_erase_rules(&copy, OCR_POINT(10, 10), OCR_POINT(29, 19), &rules, 0, 0, 2), 1);
    collections_destroy(&rules);
    for (int y = 30; y <= 31; ++y) {
        EXPECT_EQ(rows[size_t(y) * 10 + 2], 0xF0) << y;
        for (int b = 3; b <= 6; ++b) EXPECT_EQ(rows[size_t(y) * 10 + size_t(b)], 0x00) << y << "," << b;
        EXPECT_EQ(rows[size_t(y) * 10 + 7], 0x0F) << y;
    }
    EXPECT_EQ(rows[29 * 10 + 3], 0x00);

    // The whole reading, with a ruled line crossing the area below the text.
    draw({"12"});
    drawn_.fill(0, 114, 259, 115);
    const std::vector<uint8_t> before = drawn_.bits;
    ASSERT_EQ(read(), 0u);
    EXPECT_STREQ(record_.KWD, "12");
    ASSERT_EQ(read(), 0u);
    EXPECT_STREQ(record_.KWD, "12");
    EXPECT_EQ(drawn_.bits, before);
}

TEST_F(DataArea, NothingReadKeepsTheOldText) {
    kwd("old");
    // No character on the page.
    draw({});
    ASSERT_EQ(read(), 0u);
    EXPECT_STREQ(record_.KWD, "old");
    // The reading fails.
    draw({"1"});
    ocr_set_line_reader_hook(failing_reader);
    g_fail_reading = true;
    ASSERT_EQ(read(), 0u);
    g_fail_reading = false;
    ocr_set_line_reader_hook(nullptr);
    EXPECT_STREQ(record_.KWD, "old");
    EXPECT_EQ(record_.char_count, 0u);
    // An item record is not read.
    node_.Node_TYPE = 0;
    ASSERT_EQ(read(), 0u);
    EXPECT_STREQ(record_.KWD, "old");
    node_.Node_TYPE = 1;
    ASSERT_EQ(read(), 0u);
    EXPECT_STREQ(record_.KWD, "1");
}

TEST_F(DataArea, FailingErasureOrNoRuledLine) {
    kwd("old");
    draw({"1"});
    line_.x1 = 0, line_.y1 = 30, line_.x2 = 129, line_.y2 = 30;  // through the glyph's middle: erased
    // A refused block of the line erasure (its copy and marks are the first two blocks) leaves
    // the area unread and its text as it was; any other refusal reads the area or leaves the
    // text as it was.
    long refusals = 0;
    for (long k = 0;; ++k) {
        ocr_mem_free(record_.KWD, OCR_MEM_HERE);
        record_.KWD = nullptr;
        kwd("old");
        colortest::fail_at(k);
        read();  // 0, or a memory failure reported
        const bool refused = colortest::was_refused();
        colortest::reset();
        globaldata_end_thread();
        if (!refused) break;
        ++refusals;
        if (k < 2) {
            EXPECT_STREQ("old", record_.KWD) << k;
        }
        const std::string text = record_.KWD;
        EXPECT_TRUE(text == "old" || text == "1" || text.empty()) << k << " " << text;
    }
    EXPECT_GT(refusals, 2);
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
