#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "color_alloc.h"
#include "vda_matching.h"
#include "vda_page_double.h"

namespace {

using Matcher = ocr_status (*)(ocr_image_args*, const void*, ocr_point, ocr_point, ocr_doc_char* const*, int32_t,
                               const ext_data_label*, int32_t, int32_t, vda_correspond**, int32_t*);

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
    ocr_status match(Label label, ocr_point start, ocr_point end, int32_t f, ocr_rect* box, int32_t* count) {
        auto recs = vdatest::records(page.glyphs);
        auto ptrs = vdatest::pointers(recs);
        const ext_data_label l = label.get();
        vda_correspond* table = nullptr;
        *count = -1;
        *box = ocr_rect{};
        const ocr_status st =
            GetParam()(&image, options, start, end, ptrs.data(), int32_t(ptrs.size()), &l, 1, f, &table, count);
        if (*count > 0) *box = table[0].box;
        else EXPECT_EQ(table, nullptr);
        vda_freecorrespondtable(table, *count > 0 ? *count : 0);
        EXPECT_EQ(image.start, OCR_POINT(0, 0));
        EXPECT_EQ(image.end, OCR_POINT(299, 99));
        return st;
    }
    vdatest::Page page;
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
            EXPECT_TRUE(st == 0 || st == 0x10001u) << st;
            vda_freecorrespondtable(table, count);
            table = nullptr;
            count = 0;
            EXPECT_EQ(image.start, OCR_POINT(0, 0));
            EXPECT_EQ(image.end, OCR_POINT(299, 99));
        });
    EXPECT_GT(refused, 0);
}

INSTANTIATE_TEST_SUITE_P(BothMatchers, VdaMatching,
                         ::testing::Values(&matching_area_regular_expression, &ltc_matching_area_regular_expression));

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
