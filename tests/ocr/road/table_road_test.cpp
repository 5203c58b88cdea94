// Cell text of a ruled grid as a host asks for it: zuvo_ocr_table on a drawn 1-bit page with
// the real table library and the generated dictionaries, then the pending result fetched.
#include <gtest/gtest.h>

#include <stdio.h>

#include "road_support.h"

namespace roadtest {
namespace {

using table_fn = ocr_status(WINAPI*)(const ocr_image_args, const ocr_recog_options, ocr_text_info*);

// A 3-column, 4-row grid of 3-pixel rules at 300 dpi, its left edge at no byte boundary.
struct grid_page {
    canvas c{1100, 800};
    std::vector<int> xs{101, 341, 581, 821}, ys{101, 251, 401, 551, 701};
    grid_page() { c.grid(xs, ys, 3); }
    box cell(int r, int k) const { return {xs[size_t(k)], ys[size_t(r)], xs[size_t(k) + 1] + 2, ys[size_t(r) + 1] + 2}; }
};

class TableRoad : public testsupport::RootedTest {
protected:
    void SetUp() override {
        RootedTest::SetUp();
        ocr_.reset(new engine);
        ASSERT_EQ(ocr_->failure(), "");
        table_ = ocr_->entry<table_fn>("zuvo_ocr_table");
        result_ = ocr_->entry<zuvo_ocr_result_fn>("zuvo_ocr_result");
        ASSERT_TRUE(table_ && result_);
    }
    void TearDown() override {
        ocr_.reset();
        RootedTest::TearDown();
    }
    // The table call over the whole page; the pending characters fetched on success.
    ocr_status read(const canvas& c, std::vector<ocr_result_char>* chars) {
        int stride = 0;
        bits_ = c.rows(&stride);
        ocr_image_args a{};
        a.resolution_and_stride = OCR_IMAGE_WORD(300, stride);
        a.height = c.height();
        a.bits = bits_.data();
        a.start = OCR_POINT(0, 0);
        a.end = OCR_POINT(c.width() - 1, c.height() - 1);
        const ocr_recog_options options{0, kCategories, 0, nullptr};
        ocr_text_info info{};
        const ocr_status st = table_(a, options, &info);
        if (st) return st;
        chars->assign(info.char_count + 1u, ocr_result_char{});
        std::vector<ocr_result_line> lines(info.line_count + 1u);
        std::vector<ocr_result_box> boxes(info.box_count + 1u);
        ocr_result r{};
        r.chars = chars->data();
        r.char_count = info.char_count;
        r.lines = lines.data();
        r.line_count = info.line_count;
        r.boxes = boxes.data();
        r.box_count = info.box_count;
        EXPECT_EQ(result_(&r), 0u);
        chars->resize(r.char_count);
        return st;
    }
    std::unique_ptr<engine> ocr_;
    table_fn table_ = nullptr;
    zuvo_ocr_result_fn result_ = nullptr;
    std::vector<uint8_t> bits_;
};

// The drawn grid without text has no text: the rules beside and around each cell are no
// characters.
TEST_F(TableRoad, AnEmptyRuledGridAnswersNoText) {
    grid_page empty;
    std::vector<ocr_result_char> chars;
    EXPECT_EQ(read(empty.c, &chars), 0x30008u);
}

// Each cell reads its own digits, in page pixels, and nothing of its rules; every cell ends
// with an end of line and the text with the end mark.
TEST_F(TableRoad, EachCellReadsItsDigitsAndNothingOfItsRules) {
    grid_page p;
    const char* texts[4][3] = {{"12", "34", "56"}, {"78", "90", "13"}, {"24", "68", "57"}, {"91", "30", "42"}};
    std::vector<box> drawn;
    for (int r = 0; r < 4; ++r)
        for (int k = 0; k < 3; ++k) drawn.push_back(p.c.text(p.xs[size_t(k)] + 40 + 3 * r, p.ys[size_t(r)] + 50, texts[r][k]));
    std::vector<ocr_result_char> chars;
    ASSERT_EQ(read(p.c, &chars), 0u);
    ASSERT_FALSE(chars.empty());
    EXPECT_EQ(chars.back().candidates[0].code, 0xFFFE);
    std::string read_text[4][3];
    int ends = 0;
    for (const ocr_result_char& ch : chars) {
        const uint16_t code = ch.candidates[0].code;
        if (code == 11) ++ends;
        if (code == 11 || code == 0x20 || code == 0x8140 || code == 0xFFFE) continue;  // ends and spaces
        bool placed = false;
        for (int r = 0; r < 4; ++r)
            for (int k = 0; k < 3; ++k) {
                const box& d = drawn[size_t(3 * r + k)];
                if (ch.box.left >= d.x1 - 2 && ch.box.right <= d.x2 + 2 && ch.box.top >= d.y1 - 2 &&
                    ch.box.bottom <= d.y2 + 2) {
                    read_text[r][k] += char(code);
                    placed = true;
                }
            }
        EXPECT_TRUE(placed) << std::hex << code << " at " << str(ch.box);
    }
    for (int r = 0; r < 4; ++r)
        for (int k = 0; k < 3; ++k) EXPECT_EQ(read_text[r][k], texts[r][k]) << r << "," << k;
    EXPECT_EQ(ends, 11);  // the last cell ends with the end mark instead
}

}  // namespace
}  // namespace roadtest
