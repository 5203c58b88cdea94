// Page orientation as a host asks for it: lines of the dictionaries' glyphs drawn upright and
// turned by quarters, each sample read by the engine's own text recognition in the four turns.
#include <gtest/gtest.h>

#include <string.h>

#include <memory>
#include <vector>

#include "road_support.h"

namespace roadtest {
namespace {

using direction_fn = ocr_status(WINAPI*)(const ocr_image_args, int32_t*);

// 1-bit rows (1 black, top row first) of a page, turned by quarters clockwise.
struct bit_rows {
    int width = 0, height = 0, stride = 0;
    std::vector<uint8_t> bits;
    bool at(int x, int y) const { return (bits[size_t(y) * stride + x / 8] >> (7 - x % 8)) & 1; }
    void set(int x, int y) { bits[size_t(y) * stride + x / 8] |= uint8_t(0x80 >> (x % 8)); }
    static bit_rows blank(int w, int h) {
        bit_rows r;
        r.width = w, r.height = h, r.stride = (w + 31) / 32 * 4;
        r.bits.assign(size_t(r.stride) * h, 0);
        return r;
    }
    bit_rows turned_clockwise() const {
        bit_rows t = blank(height, width);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                if (at(x, y)) t.set(height - 1 - y, x);
        return t;
    }
    ocr_image_args args(int dpi) const {
        return {OCR_IMAGE_WORD(dpi, stride), height, bits.data(), OCR_POINT(0, 0),
                OCR_POINT(stride * 8 - 1, height - 1), nullptr, 0};
    }
};

bit_rows text_page() {
    canvas c(1200, 900);
    const char* lines[] = {"ABCD1234", "5678DCBA", "90AB12CD", "3456BADC", "7890ABCD", "DCBA4321"};
    for (int k = 0; k < 6; ++k) c.text(120, 120 + k * 110, lines[k]);
    bit_rows r;
    r.width = c.width(), r.height = c.height();
    r.bits = c.rows(&r.stride);
    return r;
}

class OrientationRoad : public testsupport::RootedTest {
protected:
    void SetUp() override {
        RootedTest::SetUp();
        ocr_.reset(new engine);
        ASSERT_EQ(ocr_->failure(), "");
        direction_ = ocr_->entry<direction_fn>("zuvo_ocr_doc_direction");
        ASSERT_NE(direction_, nullptr);
    }
    void TearDown() override {
        ocr_.reset();
        RootedTest::TearDown();
    }
    std::unique_ptr<engine> ocr_;
    direction_fn direction_ = nullptr;
};

// Upright text answers 0; turned a quarter clockwise it reads best turned back three quarters
// and answers 1, upside down 2, and a quarter anticlockwise 3.
TEST_F(OrientationRoad, EachQuarterTurnOfATextPageGivesItsCode) {
    bit_rows page = text_page();
    for (int32_t expected : {0, 1, 2, 3}) {
        SCOPED_TRACE(expected);
        int32_t code = -1;
        ASSERT_EQ(direction_(page.args(300), &code), 0u);
        EXPECT_EQ(code, expected);
        page = page.turned_clockwise();
    }
}

// A page without ink is refused by the labeller before anything is read.
TEST_F(OrientationRoad, ABlankPageAnswersTheLabellersEightWithCodeZero) {
    const bit_rows blank = bit_rows::blank(800, 600);
    int32_t code = 5;
    EXPECT_EQ(direction_(blank.args(300), &code), 8u);
    EXPECT_EQ(code, 0);
}

}  // namespace
}  // namespace roadtest
