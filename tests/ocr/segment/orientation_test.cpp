// Page orientation's own steps: the sizes of its samples, the votes of the four turns, and the
// crops and turns of the samples' pixels. Whole pages are read in the road tests.
#include <gtest/gtest.h>

#include <string.h>

#include <vector>

#include "cells.h"
#include "docdirection.h"
#include "memcorewrapper.h"
#include "segment_doubles.h"

namespace {

struct bits_page {
    int bpr, height;
    std::vector<BYTE> bits;
    bits_page(int width, int h) : bpr((width + 31) / 32 * 4), height(h), bits(size_t(bpr) * h) {}
    void fill(int x1, int y1, int x2, int y2) {
        for (int y = y1; y <= y2; ++y)
            for (int x = x1; x <= x2; ++x) bits[size_t(y) * bpr + x / 8] |= BYTE(0x80 >> (x % 8));
    }
    bool at(int x, int y) const { return (bits[size_t(y) * bpr + x / 8] >> (7 - x % 8)) & 1; }
    ocr_image_args args(int resolution) const {
        return {OCR_IMAGE_WORD(resolution, bpr), height, bits.data(), OCR_POINT(0, 0),
                OCR_POINT(bpr * 8 - 1, height - 1), nullptr, 0};
    }
};

TEST(OrientationSizes, ResolutionGivesFloorWindowAndSmallLimit) {
    struct {
        int resolution, f, u, s;
    } cases[] = {{200, 29, 45, 30}, {0, 58, 90, 60}, {400, 58, 90, 60}};
    for (const auto& c : cases) {
        doc_direction_sizes z = doc_direction_sizes_for(c.resolution);
        EXPECT_EQ(z.floor, c.f);
        EXPECT_EQ(z.window, c.u);
        EXPECT_EQ(z.small, c.s);
    }
}

TEST(OrientationVotes, TiesGoToTheLowerTurnBeforeTheMapping) {
    struct {
        int votes[4];
        int code;
    } cases[] = {{{0, 1, 0, 1}, 3}, {{0, 0, 0, 0}, 0}, {{1, 0, 2, 0}, 2}, {{0, 0, 0, 3}, 1}, {{2, 2, 0, 0}, 0}};
    for (const auto& c : cases) EXPECT_EQ(doc_direction_code_of_votes(c.votes), c.code);
    const int64_t equal[4] = {7, 5, 5, 9};
    EXPECT_EQ(doc_direction_best_turn(equal), 1);
}

TEST(OrientationImages, CropAndTurnsMovePixelsAsSpecified) {
    bits_page p(40, 10);
    p.fill(3, 2, 3, 2);
    BYTE* crop = nullptr;
    int cb = 0, cr = 0;
    ASSERT_EQ(doc_direction_crop_region(p.bits.data(), p.bpr, p.height, 2, 1, 36, 8, &crop, &cb, &cr), 0);
    EXPECT_EQ(cb, 8);  // 35 pixels: two words
    EXPECT_EQ(cr, 8);
    EXPECT_EQ(crop[cb * 1] & 0x40, 0x40);  // (1, 1)
    BYTE* dummy = nullptr;
    EXPECT_EQ(doc_direction_crop_region(p.bits.data(), p.bpr, p.height, 0, 0, 64, 9, &dummy, &cb, &cr), 1);
    ocr_mem_free(crop, OCR_MEM_HERE);
    // Turns: h = 10, s = 64 (T = 32).
    struct {
        int turn, x, y, rows;
    } cases[] = {{0, 3, 2, 10}, {1, 32 - 1 - 2, 3, 64}, {2, 64 - 1 - 3, 10 - 1 - 2, 10}, {3, 2, 64 - 1 - 3, 64}};
    for (const auto& c : cases) {
        BYTE* out = nullptr;
        int ob = 0, rows = 0;
        ASSERT_EQ(doc_direction_rotate(p.bits.data(), p.bpr, p.height, c.turn, &out, &ob, &rows), 0);
        EXPECT_EQ(rows, c.rows) << c.turn;
        int black = 0;
        for (int i = 0; i < ob * rows; ++i) black += __builtin_popcount(out[i]);
        EXPECT_EQ(black, 1);
        EXPECT_TRUE((out[size_t(c.y) * ob + c.x / 8] >> (7 - c.x % 8)) & 1) << c.turn;
        ocr_mem_free(out, OCR_MEM_HERE);
    }
    // Runs: two runs in a row of 40 x 10 pixels.
    bits_page r(40, 10);
    r.fill(0, 0, 3, 0);
    r.fill(10, 0, 12, 0);
    EXPECT_FLOAT_EQ(doc_direction_run_density(r.bits.data(), r.bpr, 0, 0, 39, 9), 2.0f / 400);
}

TEST(OrientationImages, TableCellsAreCutOutWithTheOrientationCrop) {
    celltagging_cut_out_fn current = celltagging_set_cut_out(nullptr);
    EXPECT_EQ(current, &doc_direction_crop_region);
    celltagging_set_cut_out(current);
}

}  // namespace
