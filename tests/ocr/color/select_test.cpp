/*
 * Runs the component filter, the long-run removal and the shape-ambiguous code table on small
 * drawn pages. A test draws ink into a packed 1-bit image beside a flat grey plane, passes boxes
 * over that ink and probes the returned image bit by bit. Result buffers belong to the caller, who
 * frees them with ocr_mem_free. The two image tests end with a refused allocation, expecting
 * status 1, a null output and no live block.
 */
#include <gtest/gtest.h>

#include <vector>

#include "color_alloc.h"
#include "graytotextimg_select.h"
#include "memcorewrapper.h"

namespace {
using image = std::vector<uint8_t>;
// Ink goes to bits only, highest bit leftmost, in rows rounded up to whole bytes (40 pixels take
// 5). The grey plane stays at 200, so a drawn shape has no contrast until a test writes grey
// itself.
struct page {
    int w, h;
    size_t row;
    image bits, grey;
    page(int w_, int h_) : w(w_), h(h_), row((w_ + 7) / 8), bits(row * h_, 0), grey(size_t(w_) * h_, 200) {}
    void set(int x, int y) { bits[y * row + x / 8] |= uint8_t(0x80 >> (x % 8)); }
    void rect(int x1, int y1, int x2, int y2) {
        for (int y = y1; y <= y2; ++y)
            for (int x = x1; x <= x2; ++x) set(x, y);
    }
};
bool bit(const uint8_t* b, size_t row, int x, int y) { return b[y * row + x / 8] & (0x80 >> (x % 8)); }
// The odd values 9, 3 and 7 let the filter test see that a kept record is renumbered to 1 and its
// other fields cleared.
ocr_cc_rect box(int x1, int y1, int x2, int y2) { return ocr_cc_rect{9, uint16_t(x1), uint16_t(y1), uint16_t(x2), uint16_t(y2), 3, 7}; }
}  // namespace

TEST(TextSelection, FiltersBySizeCountAndContrast) {
    page p(40, 30);
    p.set(2, 2);  // 1 x 1
    // 15 x 15 box holding 100 black pixels, flat grey (contrast 0)
    int placed = 0;
    // Both loops test the count, so ink stops at 100: rows 10 to 15 are full (90 pixels) and row
    // 16 gets 10.
    for (int y = 10; y < 25 && placed < 100; ++y)
        for (int x = 10; x < 25 && placed < 100; ++x, ++placed) p.set(x, y);
    p.rect(30, 5, 33, 8);  // 4 x 4, 16 black, flat: removed
    const ocr_cc_rect in[] = {box(2, 2, 2, 2), box(10, 10, 24, 24), box(30, 5, 33, 8)};
    uint8_t* out = nullptr;
    ocr_cc_rect* kept = nullptr;
    uint16_t n = 0;
    ASSERT_EQ(graytotextimg_filter_components(p.grey.data(), p.bits.data(), p.w, p.h, in, 3, 20, 50, &out, &kept, &n, 0), 0);
    ASSERT_EQ(n, 1);
    EXPECT_EQ(kept[0].x1, 10);
    EXPECT_EQ(kept[0].label, 1);
    EXPECT_EQ(kept[0].attribute, 0);
    EXPECT_EQ(kept[0].work, 0);
    EXPECT_FALSE(bit(out, p.row, 2, 2));
    EXPECT_FALSE(bit(out, p.row, 31, 6));
    EXPECT_TRUE(bit(out, p.row, 12, 12));
    ocr_mem_free(out, OCR_MEM_HERE), ocr_mem_free(kept, OCR_MEM_HERE);

    // contrast above the limit keeps the small box; pre-clean drops lone pixels
    for (int y = 5; y <= 8; ++y) p.grey[y * p.w + 30] = 20;
    p.set(38, 28);
    ASSERT_EQ(graytotextimg_filter_components(p.grey.data(), p.bits.data(), p.w, p.h, in + 2, 1, 20, 50, &out, &kept, &n, 1), 0);
    EXPECT_EQ(n, 1);
    EXPECT_FALSE(bit(out, p.row, 38, 28));
    EXPECT_TRUE(bit(out, p.row, 31, 6));
    ocr_mem_free(out, OCR_MEM_HERE), ocr_mem_free(kept, OCR_MEM_HERE);

    colortest::fail_at(1);
    // Here out still holds the pointer freed above, so the null check proves that a failing call
    // clears it.
    EXPECT_EQ(graytotextimg_filter_components(p.grey.data(), p.bits.data(), p.w, p.h, in, 3, 20, 50, &out, &kept, &n, 0), 1);
    EXPECT_EQ(out, nullptr);
    colortest::reset();
    EXPECT_EQ(colortest::live_blocks(), 0);
}

TEST(TextSelection, LongRunsGoDashedLinesStay) {
    page p(140, 40);
    p.rect(10, 10, 129, 10);  // two rules 2 pixels apart
    p.rect(10, 13, 129, 13);
    // a dashed line, 6-pixel dashes, 2-pixel gaps, given as one box
    for (int x = 10; x < 130; x += 8) p.rect(x, 25, x + 5, 25);
    // a rule with one 1-pixel gap is one run
    p.rect(10, 32, 69, 32);
    p.rect(71, 32, 129, 32);
    // It touches the rule at row 32, but the rule's box is one row high, so removal must stop
    // there.
    p.rect(60, 33, 61, 34);  // a mark under it, owned by a smaller box
    const ocr_cc_rect in[] = {box(10, 10, 129, 10), box(10, 13, 129, 13), box(10, 25, 129, 25),
                              box(10, 32, 129, 32), box(60, 33, 61, 34)};
    uint8_t* out = nullptr;
    ASSERT_EQ(graytotextimg_remove_long_runs(p.bits.data(), p.w, p.h, in, 5, 4.0, 4.0, &out), 0);
    for (int x = 10; x < 130; ++x) {
        EXPECT_FALSE(bit(out, p.row, x, 10)) << x;
        EXPECT_FALSE(bit(out, p.row, x, 13)) << x;
        EXPECT_FALSE(bit(out, p.row, x, 32)) << x;
        // Dashes repeat every 8 pixels: x = 15 gives 5 and is ink, x = 16 gives 6 and is gap.
        EXPECT_EQ(bit(out, p.row, x, 25), (x - 10) % 8 < 6) << x;
    }
    EXPECT_TRUE(bit(out, p.row, 60, 33));
    ocr_mem_free(out, OCR_MEM_HERE);

    // no boxes: a copy of the image
    ASSERT_EQ(graytotextimg_remove_long_runs(p.bits.data(), p.w, p.h, nullptr, 0, 4.0, 4.0, &out), 0);
    EXPECT_EQ(image(out, out + p.bits.size()), p.bits);
    ocr_mem_free(out, OCR_MEM_HERE);
    colortest::fail_at(1);
    EXPECT_EQ(graytotextimg_remove_long_runs(p.bits.data(), p.w, p.h, in, 5, 4.0, 4.0, &out), 1);
    EXPECT_EQ(out, nullptr);
    colortest::reset();
    EXPECT_EQ(colortest::live_blocks(), 0);
}

TEST(TextSelection, ShapeAmbiguousCodeTable) {
    const uint16_t* t = graytotextimg_shape_ambiguous_codes();
    for (int i = 1; i < GRAYTOTEXTIMG_SHAPE_AMBIGUOUS_CODES; ++i) ASSERT_LT(t[i - 1], t[i]);
    EXPECT_EQ(t[0], 0x0021);
    EXPECT_EQ(t[GRAYTOTEXTIMG_SHAPE_AMBIGUOUS_CODES - 1], 0xCCDF);
    for (uint16_t c : {0x8CFB, 0x0031, 0x8141, 0xC4DE, 0x88C8}) EXPECT_TRUE(graytotextimg_is_shape_ambiguous(c)) << c;
    // 0x0032 and 0x88C9 directly follow listed codes, and 0xFFFF lies past the last entry.
    for (uint16_t c : {0x82A0, 0x0032, 0x0061, 0x88C9, 0xFFFF}) EXPECT_FALSE(graytotextimg_is_shape_ambiguous(c)) << c;
}
