/*
 * Checks how a character box is normalised into the feature grid and how the feature values are
 * taken from that grid. A packed 1-bit image is drawn in memory and passed as a view, the
 * normaliser fills the grid, and the result is compared cell by cell or as a whole struct. The
 * feature tests skip that step and write the cells directly from index 2 on, because the shape
 * lies behind a margin of two cells.
 */
#include <gtest/gtest.h>

#include <string.h>

#include <vector>

#include "feat2.h"

namespace {

// A 1-bit image with a pattern of black pixels.
struct bit_image {
    int width, height, bpl;
    std::vector<uint8_t> bits;
    bit_image(int w, int h) : width(w), height(h), bpl((w + 7) / 8), bits(size_t(bpl) * h, 0) {}
    // Pixels are packed from the high bit down: x = 10 goes to byte 1 with mask 0x20.
    void set(int x, int y) { bits[size_t(y) * bpl + x / 8] |= uint8_t(0x80 >> (x % 8)); }
    bool get(int x, int y) const { return (bits[size_t(y) * bpl + x / 8] >> (7 - x % 8)) & 1; }
    // The view borrows the vector's storage, so the image must outlive it.
    ocr_bit_image view() const { return {bits.data(), bpl}; }
};

bit_image checkered(int w, int h) {
    bit_image im(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if ((x / 3 + y / 2) % 2 == 0) im.set(x, y);
    return im;
}

TEST(Normalisation, ALargerSideOf40WithReference30IsCopied) {
    const bit_image im = checkered(40, 25);
    const ocr_bit_image v = im.view();
    ocr_char_grid g;
    int cls = 0;
    // Corners are inclusive: 0 to 39 is 40 columns.
    ASSERT_EQ(feat2_normalize(&v, 0, 0, 39, 24, &g, 30, 0, &cls), 0);
    EXPECT_EQ(g.width, 40);
    EXPECT_EQ(g.height, 25);
    for (int y = 0; y < 25; ++y)
        for (int x = 0; x < 40; ++x) ASSERT_EQ(g.cells[y + 2][x + 2], im.get(x, y)) << x << "," << y;
    EXPECT_EQ(cls, OCR_SIZE_NORMAL);
}

TEST(Normalisation, ATenByTenBoxWithReference12IsEnlargedByFour) {
    const bit_image im = checkered(10, 10);
    const ocr_bit_image v = im.view();
    // Only direct is zeroed, so the whole-struct comparison also needs feat2_normalize to write
    // the cells outside the shape.
    ocr_char_grid direct{}, viaNormalise;
    int factor = 0, window = 0, cls = 0;
    // This call takes a width and height of 10, where feat2_normalize takes the last column and
    // row, 9.
    ASSERT_EQ(feat2_normalize_enlarge(&v, 0, 0, 10, 10, 10, false, &direct, &factor, &window), 0);
    EXPECT_EQ(factor, 4);
    EXPECT_EQ(window, 5);
    ASSERT_EQ(feat2_normalize(&v, 0, 0, 9, 9, &viaNormalise, 12, 0, &cls), 0);
    EXPECT_EQ(memcmp(&direct, &viaNormalise, sizeof direct), 0);
    EXPECT_GE(viaNormalise.width, 39);
    EXPECT_LE(viaNormalise.width, 48);
}

TEST(Normalisation, AHundredByTwentyBoxTakesTheCommonFactor) {
    const bit_image im = checkered(100, 20);
    const ocr_bit_image v = im.view();
    ocr_char_grid g, common{};
    int cls = 0;
    ASSERT_EQ(feat2_normalize(&v, 0, 0, 99, 19, &g, 40, 0, &cls), 0);
    feat2_normalize_scale(&v, 0, 0, 100, 20, 100, false, &common);
    EXPECT_EQ(memcmp(&g, &common, sizeof g), 0);
    EXPECT_EQ(g.width, 48);
    EXPECT_LT(g.height, 12);  // the rows keep the aspect
    EXPECT_EQ(cls, OCR_SIZE_LARGE);
}

TEST(Normalisation, AReversedBoxIsRefused) {
    const bit_image im = checkered(8, 8);
    const ocr_bit_image v = im.view();
    ocr_char_grid g;
    int cls = 0;
    // The last column, 4, lies left of the first, 5; the grid must still come back with width 0.
    EXPECT_EQ(feat2_normalize(&v, 5, 0, 4, 7, &g, 40, 0, &cls), -1);
    EXPECT_EQ(g.width, 0);
}

TEST(Feature, OnePixel) {
    ocr_char_grid g{};
    g.width = g.height = 1;
    g.cells[2][2] = 1;
    int8_t values[288];
    ocr_feature_vector f{0, values};
    ocr_feature_stats st{};
    ASSERT_EQ(feat2_extract(&g, &f, &st), 0);
    EXPECT_EQ(st.black, 1);
    // A lone pixel has four open sides, hence a contour of 4.
    EXPECT_EQ(st.contour, 4);
    EXPECT_EQ(st.stroke, 1);
    EXPECT_EQ(f.dimension, 288);
}

TEST(Feature, EmptyGridAndValueBounds) {
    ocr_char_grid g{};
    g.width = g.height = 10;
    int8_t values[288];
    ocr_feature_vector f{0, values};
    EXPECT_EQ(feat2_extract(&g, &f), -2);
    // A shape reaching the last column (a run still open there) and every value within 0..57.
    for (int y = 2; y < 50; ++y)
        for (int x = 2; x < 50; ++x) g.cells[y][x] = ((x + y) % 7 < 3) || x == 49;
    g.width = g.height = 48;
    ASSERT_EQ(feat2_extract(&g, &f), 0);
    int nonzero = 0;
    for (int8_t v : values) {
        EXPECT_GE(v, 0);
        EXPECT_LE(v, 57);
        nonzero += v != 0;
    }
    EXPECT_GT(nonzero, 100);
}

TEST(Feature, CellBytes) {
    // q = 8v / X for the edge directions and 12v / X for the diagonal ones.
    const struct {
        uint32_t v, x;
        bool diagonal;
        uint8_t expected;
    } cases[] = {{0, 5, false, 0},   {1, 8, false, 4},    {2, 8, false, 6},        {100, 8, false, 40},
                 {25, 1, false, 57}, {16, 1, true, 55},   {17, 1, true, 57},       {1, 12, true, 4},
                 {201, 8, false, 57}, {100000, 1, false, 57}, {4000000, 1, true, 57}};
    // Both scales meet at q = 1: 8 x 1 / 8 and 12 x 1 / 12 give byte 4. Near the ceiling, 12 x 16
    // = 192 gives 55, while 8 x 25 = 200 already gives 57, where larger quotients stay.
    for (const auto& c : cases) EXPECT_EQ(feat2_cell_byte(c.v, c.x, c.diagonal), c.expected) << c.v << "/" << c.x;
}

}  // namespace
