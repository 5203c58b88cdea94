/*
 * Runs the colour binarizer on small synthetic planes and checks single pixels of the packed 1-bit
 * result. Page coordinates are 0-based, and at scale m page pixel (x, y) is looked up at (x * m, y
 * * m) of an output m * (w - 1) + 1 wide. The helpers address that output most significant bit
 * first. Tests that allocate also compare the count of live blocks or sweep refused allocations,
 * so a leak shows up as well as a wrong pixel.
 */
#include <gtest/gtest.h>

#include <vector>

#include "bitmaptotextimg_binarize.h"
#include "color_alloc.h"
#include "memcorewrapper.h"

namespace {
using image = std::vector<uint8_t>;
bool bit(const uint8_t* t, size_t row, int x, int y) { return t[y * row + x / 8] & (0x80 >> (x % 8)); }
void set(uint8_t* t, size_t row, int x, int y) { t[y * row + x / 8] |= uint8_t(0x80 >> (x % 8)); }
ocr_cc_rect box(int x1, int y1, int x2, int y2) { return ocr_cc_rect{1, uint16_t(x1), uint16_t(y1), uint16_t(x2), uint16_t(y2), 0, 0}; }
}  // namespace

TEST(ColourBoxes, WeightsAndPlaneChoice) {
    struct row {
        int m, i, j, w[4];
    };
    // Four corner weights in 1/256 units, each truncated: for m = 3 and i = j = 1, 256 * 4/9 gives
    // 113, 256 * 2/9 gives 56 and 256 * 1/9 gives 28, so the sum is 253, not 256.
    const row rows[] = {{2, 1, 1, {64, 64, 64, 64}}, {2, 0, 1, {128, 128, 0, 0}}, {3, 1, 1, {113, 56, 56, 28}}};
    for (auto& r : rows) {
        int32_t w[4];
        bitmaptotextimg_weights(r.m, r.i, r.j, w);
        for (int k = 0; k < 4; ++k) EXPECT_EQ(w[k], r.w[k]) << r.m << " " << r.i << "," << r.j << " #" << k;
    }
    // The largest value wins and a tie goes to the lower index: (4, 5, 5) yields 1, not 2.
    EXPECT_EQ(bitmaptotextimg_choose_plane(5, 5, 5), 0);
    EXPECT_EQ(bitmaptotextimg_choose_plane(4, 5, 5), 1);
    EXPECT_EQ(bitmaptotextimg_choose_plane(4, 5, 6), 2);
}

TEST(ColourBoxes, BlueTextOnGreyOfEqualBrightnessIsReadOnTheRedBluePlane) {
    const int w = 40, h = 30;
    image grey(size_t(w) * h, 128), rb(size_t(w) * h, 200), gb(size_t(w) * h, 128);
    // The stroke differs from its ground by 1 in grey and by 170 in rb, while gb is flat, so only
    // rb can separate it.
    for (int y = 10; y < 20; ++y)
        for (int x = 10; x < 13; ++x) rb[y * w + x] = 30, grey[y * w + x] = 127;
    const ocr_cc_rect b = box(4, 4, 34, 25);
    for (int m : {1, 2, 3}) {
        const int W = m * (w - 1) + 1, H = m * (h - 1) + 1;
        // Rows are padded to 32 bits: m = 2 gives W = 79 and 12 bytes a row.
        const size_t row = size_t((W + 31) / 32) * 4;
        image text(row * H, 0);
        ASSERT_EQ(bitmaptotextimg_binarize_boxes(grey.data(), rb.data(), gb.data(), w, h, 0.15, m, &b, 1, 1.0, -0.1,
                                                 text.data(), nullptr, nullptr, nullptr, 0, 0, 0, 0),
                  0);
        EXPECT_TRUE(bit(text.data(), row, 11 * m, 15 * m)) << m;
        EXPECT_FALSE(bit(text.data(), row, 25 * m, 15 * m)) << m;
        EXPECT_FALSE(bit(text.data(), row, 2 * m, 2 * m)) << m;  // outside the box
    }
    uint8_t* img = nullptr;
    int W = 0, H = 0;
    ASSERT_EQ(bitmaptotextimg_binarize_box(grey.data(), rb.data(), gb.data(), w, h, 0.15, 2, b, 1.0, -0.1, &img, &W, &H), 0);
    // The single-box call returns an image of the box alone, with byte-aligned rows and its origin
    // at the box corner (4, 4); the caller frees it.
    EXPECT_TRUE(bit(img, (W + 7) / 8, (11 - 4) * 2, (15 - 4) * 2));
    ocr_mem_free(img, OCR_MEM_HERE);
    EXPECT_EQ(colortest::live_blocks(), 0);
}

TEST(ColourBoxes, PolarityVoteAndForcedNormal) {
    const int w = 40, h = 30;
    image g(size_t(w) * h, 220);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w / 2; ++x) g[y * w + x] = 30;
    // Columns 2 to 19 of the box are dark and 20 to 37 bright, an exact tie, which still counts as
    // inverted.
    const ocr_cc_rect b = box(2, 2, 37, 27);
    const size_t row = size_t((w + 31) / 32) * 4;
    for (int force : {0, 1}) {
        image text(row * h, 0);
        ASSERT_EQ(bitmaptotextimg_binarize_boxes(g.data(), g.data(), g.data(), w, h, 0.15, 1, &b, 1, 1.0, -0.1,
                                                 text.data(), nullptr, nullptr, nullptr, 0, 0, force, 0),
                  0);
        // half-dark border: inverted (bright half is ink) unless normal is forced
        EXPECT_EQ(bit(text.data(), row, 30, 15), !force) << force;
    }
}

TEST(ColourBoxes, EdgeAssistedSpecksOverMarkedCellsAreErased) {
    const int width = 20, height = 10, m = 1;
    const int W = width, H = height;
    const size_t row = size_t((W + 31) / 32) * 4;
    image text(row * H, 0), E(size_t(width) * height, 0);
    for (int y = 2; y < 6; ++y) {
        for (int x = 1; x < 5; ++x) set(text.data(), row, x, y);    // 4 x 4
        for (int x = 8; x < 15; ++x) set(text.data(), row, x, y);   // 7 x 4
    }
    // One marked cell lies in each blob, so size alone decides: the 4 x 4 blob goes, the 7 x 4 one
    // stays.
    E[3 * width + 2] = 1, E[3 * width + 10] = 1;
    ASSERT_EQ(bitmaptotextimg_remove_specks(text.data(), W, H, E.data(), width, height, m), 0);
    EXPECT_FALSE(bit(text.data(), row, 2, 3));
    EXPECT_TRUE(bit(text.data(), row, 10, 3));
    // an empty image is no failure
    image blank(row * H, 0);
    EXPECT_EQ(bitmaptotextimg_remove_specks(blank.data(), W, H, E.data(), width, height, m), 0);
    EXPECT_EQ(colortest::live_blocks(), 0);
}

TEST(ColourBoxes, EdgeAssistedModeRunsAndMemoryFailuresFreeEverything) {
    const int w = 40, h = 30;
    image grey(size_t(w) * h, 200);
    for (int y = 10; y < 20; ++y)
        for (int x = 10; x < 13; ++x) grey[y * w + x] = 40;
    const ocr_cc_rect b = box(4, 4, 34, 25);
    const int m = 2, W = m * (w - 1) + 1, H = m * (h - 1) + 1;
    const size_t row = size_t((W + 31) / 32) * 4;
    image text(row * H, 0);
    // The status is ignored because a refused run may fail; clearing the text first keeps an
    // earlier run's pixels from satisfying the final check.
    long refused = colortest::memory_sweep(
        [&] { std::fill(text.begin(), text.end(), 0); },
        [&] {
            bitmaptotextimg_binarize_boxes(grey.data(), grey.data(), grey.data(), w, h, 0.15, m, &b, 1, 1.0, -0.1,
                                           text.data(), nullptr, nullptr, nullptr, 1, 200, 0, 1);
        },
        [] {});
    EXPECT_GT(refused, 5);
    EXPECT_TRUE(bit(text.data(), row, 11 * m, 15 * m));
}
