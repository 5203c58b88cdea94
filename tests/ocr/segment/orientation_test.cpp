// Page orientation on drawn pages, with the nested text reading scripted: the double reads an
// image the better the nearer its ink lies to the lower left, as an upright "L" does.
#include <gtest/gtest.h>

#include <string.h>

#include <vector>

#include "cells.h"
#include "docdirection.h"
#include "memcorewrapper.h"
#include "recognition/recognition_calls.h"
#include "segment_doubles.h"

namespace {

// The call table takes plain function pointers, so the double keeps its state in static members:
// text() leaves a score that result() reports, and a result belongs to the latest text() call.
struct reader_double {
    static inline int64_t score = 0;
    static inline int reads = 0;
    // A low score is a good reading. For one "L" 20 x 26 pixels with 205 black ones, the centre
    // lies at about (5.658, 16.341), which gives 282 + 333 = 615; the same glyph upside down gives
    // 667 + 628 = 1295.
    static ocr_status text(const ocr_image_args image, const ocr_recog_options, ocr_text_info* info) {
        ++reads;
        // The stride travels in the upper 16 bits of the combined word, in bytes.
        const int bpr = static_cast<int16_t>(image.resolution_and_stride >> 16), h = image.height;
        int64_t n = 0, sx = 0, sy = 0;
        int x1 = 1 << 30, y1 = 1 << 30, x2 = -1, y2 = -1;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < bpr * 8; ++x)
                if ((image.bits[size_t(y) * bpr + x / 8] >> (7 - x % 8)) & 1) {
                    ++n, sx += x, sy += y;
                    x1 = std::min(x1, x), x2 = std::max(x2, x), y1 = std::min(y1, y), y2 = std::max(y2, y);
                }
        // Without ink there is no box and no centre, so this return also guards the divisions by n
        // below; score keeps its previous value.
        if (!n) return OCR_STAGE_API | 8u;
        // Distance of the ink's centre from the lower-left corner, in thousandths of the box.
        score = (sx * 1000 / n - int64_t(x1) * 1000) / (x2 - x1 + 1) + (int64_t(y2) * 1000 - sy * 1000 / n) / (y2 - y1 + 1);
        *info = {};
        info->char_count = 1;
        return 0;
    }
    // On entry char_count is the room in chars, on return the number written, so a missing or
    // empty buffer is refused.
    static ocr_status result(ocr_result* r) {
        if (!r->chars || r->char_count < 1) return OCR_STAGE_API | 3u;
        r->chars[0] = {};
        // Each of the two parts of the score stays below 1000, so the sum fits into 16 bits.
        r->chars[0].candidates[0] = {0x41, static_cast<uint16_t>(score)};
        r->char_count = 1;
        return 0;
    }
};

class Orientation : public ::testing::Test {
protected:
    void SetUp() override {
        segdouble::bind_table_library();
        // The installed table is copied first, so entries other than text and result keep their
        // functions.
        calls = *recognition_calls();
        calls.text = reader_double::text;
        calls.result = reader_double::result;
        recognition_set_calls(&calls);
        reader_double::reads = 0;
    }
    // The table is a member of the fixture, so its address must not stay registered after the
    // test.
    void TearDown() override {
        recognition_set_calls(nullptr);
    }
    ocr_recognition_calls calls{};
};

// Rows are padded to whole 32-bit words and the requested width is not kept: a page asked for as
// 40 pixels wide has 8 bytes per row and counts as 64 wide.
struct bits_page {
    int bpr, height;
    std::vector<BYTE> bits;
    bits_page(int width, int h) : bpr((width + 31) / 32 * 4), height(h), bits(size_t(bpr) * h) {}
    // Both ends are inclusive and nothing is clipped, so the box must lie within the page.
    void fill(int x1, int y1, int x2, int y2) {
        for (int y = y1; y <= y2; ++y)
            for (int x = x1; x <= x2; ++x) bits[size_t(y) * bpr + x / 8] |= BYTE(0x80 >> (x % 8));
    }
    bool at(int x, int y) const { return (bits[size_t(y) * bpr + x / 8] >> (7 - x % 8)) & 1; }
    // The arguments borrow the page's bits, so the page must outlive them; the right end is the
    // padded width less one.
    ocr_image_args args(int resolution) const {
        return {OCR_IMAGE_WORD(resolution, bpr), height, bits.data(), OCR_POINT(0, 0),
                OCR_POINT(bpr * 8 - 1, height - 1), nullptr, 0};
    }
};

// Lines of "L" glyphs 20 x 26 pixels at 200 dpi.
bits_page letter_page() {
    // Both sides are multiples of 32, so turning this page adds no padding columns. The glyphs
    // cover x 60 to 679 and y 60 to 505.
    bits_page p(800, 608);
    for (int line = 0; line < 8; ++line)
        for (int k = 0; k < 16; ++k) {
            const int x = 60 + k * 40, y = 60 + line * 60;
            p.fill(x, y, x + 4, y + 25);
            p.fill(x, y + 21, x + 19, y + 25);
        }
    return p;
}

TEST(OrientationSizes, ResolutionGivesFloorWindowAndSmallLimit) {
    // The sizes grow with the resolution, and 0 gives the same values as 400.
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
    // The code is the opposite turn, (4 - turn) % 4. Votes {0, 1, 0, 1} tie at turns 1 and 3, the
    // lower turn 1 wins and becomes code 3; breaking the tie after the mapping would give 1.
    struct {
        int votes[4];
        int code;
    } cases[] = {{{0, 1, 0, 1}, 3}, {{0, 0, 0, 0}, 0}, {{1, 0, 2, 0}, 2}, {{0, 0, 0, 3}, 1}, {{2, 2, 0, 0}, 0}};
    for (const auto& c : cases) EXPECT_EQ(doc_direction_code_of_votes(c.votes), c.code);
    // Here the smallest sum wins, and the equal fives at 1 and 2 go to the lower index.
    const int64_t equal[4] = {7, 5, 5, 9};
    EXPECT_EQ(doc_direction_best_turn(equal), 1);
}

TEST(OrientationImages, CropAndTurnsMovePixelsAsSpecified) {
    bits_page p(40, 10);
    p.fill(3, 2, 3, 2);
    BYTE* crop = nullptr;
    int cb = 0, cr = 0;
    // The corners are inclusive, so x 2 to 36 is 35 columns and y 1 to 8 is 8 rows; pixel (3, 2)
    // moves to (1, 1).
    ASSERT_EQ(doc_direction_crop_region(p.bits.data(), p.bpr, p.height, 2, 1, 36, 8, &crop, &cb, &cr), 0);
    EXPECT_EQ(cb, 8);  // 35 pixels: two words
    EXPECT_EQ(cr, 8);
    EXPECT_EQ(crop[cb * 1] & 0x40, 0x40);  // (1, 1)
    BYTE* dummy = nullptr;
    // Row 9 is still the last row, but column 64 is one past the padded row's last column 63, so
    // the box is refused with 1.
    EXPECT_EQ(doc_direction_crop_region(p.bits.data(), p.bpr, p.height, 0, 0, 64, 9, &dummy, &cb, &cr), 1);
    ocr_mem_free(crop, OCR_MEM_HERE);
    // Turns: h = 10, s = 64 (T = 32).
    struct {
        // T is the height rounded up to whole words, the width of a quarter-turned image. Turn 1
        // sends (x, y) to (T - 1 - y, x), turn 2 to (s - 1 - x, h - 1 - y) and turn 3 to (y, s - 1
        // - x).
        int turn, x, y, rows;
    } cases[] = {{0, 3, 2, 10}, {1, 32 - 1 - 2, 3, 64}, {2, 64 - 1 - 3, 10 - 1 - 2, 10}, {3, 2, 64 - 1 - 3, 64}};
    for (const auto& c : cases) {
        BYTE* out = nullptr;
        int ob = 0, rows = 0;
        ASSERT_EQ(doc_direction_rotate(p.bits.data(), p.bpr, p.height, c.turn, &out, &ob, &rows), 0);
        EXPECT_EQ(rows, c.rows) << c.turn;
        // Counting over the whole buffer, padding included, shows that the turn leaves no stray
        // ink beside the one moved pixel.
        int black = 0;
        for (int i = 0; i < ob * rows; ++i) black += __builtin_popcount(out[i]);
        EXPECT_EQ(black, 1);
        EXPECT_TRUE((out[size_t(c.y) * ob + c.x / 8] >> (7 - c.x % 8)) & 1) << c.turn;
        ocr_mem_free(out, OCR_MEM_HERE);
    }
    // Runs: two runs in a row of 40 x 10 pixels.
    bits_page r(40, 10);
    // The runs are 4 and 3 pixels long; their number counts, not their length.
    r.fill(0, 0, 3, 0);
    r.fill(10, 0, 12, 0);
    EXPECT_FLOAT_EQ(doc_direction_run_density(r.bits.data(), r.bpr, 0, 0, 39, 9), 2.0f / 400);
}

TEST(OrientationImages, TableCellsAreCutOutWithTheOrientationCrop) {
    // Setting a function returns the one in force, the only way used here to read it; it has to be
    // put back because the setting outlives this test.
    celltagging_cut_out_fn current = celltagging_set_cut_out(nullptr);
    EXPECT_EQ(current, &doc_direction_crop_region);
    celltagging_set_cut_out(current);
}

TEST_F(Orientation, ABlankPageAnswersTheLabellersEightWithCodeZero) {
    bits_page p(800, 608);
    // The start value 5 shows that the code is written even though the call answers with a
    // failure.
    int32_t code = 5;
    EXPECT_EQ(zuvo_ocr_doc_direction(p.args(200), &code), 8u);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(reader_double::reads, 0);
}

TEST_F(Orientation, AnUprightPageGivesZeroAndOneTurnedClockwiseGivesOne) {
    bits_page up = letter_page();
    int32_t code = -1;
    ASSERT_EQ(zuvo_ocr_doc_direction(up.args(200), &code), 0u);
    EXPECT_EQ(code, 0);
    EXPECT_GT(reader_double::reads, 0);
    // Samples are read at all four turns, so the number of reads is a multiple of four.
    EXPECT_EQ(reader_double::reads % 4, 0);
    // The page turned a quarter clockwise: its samples read best at turn 3.
    BYTE* turned = nullptr;
    int tb = 0, tr = 0;
    // The 800 x 608 page becomes 608 wide and 800 high, with 76 bytes per row.
    ASSERT_EQ(doc_direction_rotate(up.bits.data(), up.bpr, up.height, 1, &turned, &tb, &tr), 0);
    ocr_image_args a{OCR_IMAGE_WORD(200, tb), tr, turned, OCR_POINT(0, 0), OCR_POINT(tb * 8 - 1, tr - 1), nullptr, 0};
    code = -1;
    EXPECT_EQ(zuvo_ocr_doc_direction(a, &code), 0u);
    EXPECT_EQ(code, 1);
    ocr_mem_free(turned, OCR_MEM_HERE);
}

}  // namespace
