/*
 * Checks pixel and run counting over packed one-bit rows, Otsu threshold selection and the release
 * of a set of object lists. Hand-made byte patterns go through sum_bytes, and a larger
 * pseudo-random page is compared with a plain pixel-by-pixel count. Failure paths set the shared
 * allow_allocations limit just before a call and put -1 back straight after, since later calls
 * would otherwise fail too. Comparing live_blocks before and after shows whether a call left
 * memory behind.
 */
#include <gtest/gtest.h>

#include "layout_doubles.h"
#include "memcorewrapper.h"
#include "ocr_regions.h"
#include "otsu_threshold.h"
#include "pad_ppspget.h"
#include "segline.h"

using namespace ocrtest;

namespace {
struct summed {
    int rc;
    std::vector<uint16_t> row_pixels, row_runs, column_pixels, column_runs;
};
// The row count and pixel width are derived from the byte layout, so rows.size() has to be a
// multiple of bytes_per_row. The count vectors start at zero, which lets a test see the entries
// that a stepped sum leaves alone.
summed sum_bytes(const std::vector<uint8_t>& rows, int bytes_per_row, int step = 1) {
    pad_region_bits r{const_cast<uint8_t*>(rows.data()), uint16_t(rows.size() / bytes_per_row),
                      uint16_t(bytes_per_row * 8), uint16_t(bytes_per_row)};
    summed s{};
    s.row_pixels.assign(r.rows, 0);
    s.row_runs.assign(r.rows, 0);
    s.column_pixels.assign(r.width, 0);
    s.column_runs.assign(r.width, 0);
    pad_region_sums sums{s.row_pixels.data(), s.row_runs.data(), s.column_pixels.data(), s.column_runs.data()};
    s.rc = step == 1 ? pad_ppspgetarg_sum_rows(&r, &sums) : pad_ppspgetarg_sum_rows_step(&r, &sums, step);
    return s;
}
}  // namespace

TEST(Sums, CutOutOfABlackRow) {
    const std::vector<uint8_t> image = {0xFF, 0xFF, 0xFF, 0xFF};  // one row of 32 black pixels
    pad_region_bits r{};
    // The cut asks for columns 3 to 12 and is widened to whole bytes, columns 0 to 15. Pixels
    // outside the request are cleared: columns 3..7 leave 0x1F and 8..12 leave 0xF8.
    ASSERT_EQ(pad_ppspgetsum_cut_region(&r, image.data(), 32, 3, 0, 12, 0), 0);
    ASSERT_EQ(r.bytes_per_row, 2);
    EXPECT_EQ(r.width, 16);
    EXPECT_EQ(r.bits[0], 0x1F);
    EXPECT_EQ(r.bits[1], 0xF8);
    pad_region_sums sums{};
    ASSERT_EQ(pad_ppspgetsum_get_sums(&r, &sums), 0);
    EXPECT_EQ(sums.row_pixels[0], 10);
    EXPECT_EQ(sums.row_runs[0], 1);
    EXPECT_EQ(sums.column_pixels[2], 0);
    EXPECT_EQ(sums.column_pixels[3], 1);
    EXPECT_EQ(sums.column_runs[12], 1);
    pad_ppspgetsum_free_sums(&sums);
    ocr_mem_free(r.bits, OCR_MEM_HERE);
    int32_t pixels = -1, runs = -1;
    ASSERT_EQ(pad_ppspgetsum_region_totals(image.data(), 32, 3, 0, 12, 0, &pixels, &runs), 0);
    EXPECT_EQ(pixels, 10);
    EXPECT_EQ(runs, 11);  // one row run and one run in each of the ten columns
}

TEST(Sums, RunsAcrossBytes) {
    summed s = sum_bytes({0xAA, 0x55}, 2);
    ASSERT_EQ(s.rc, 0);
    EXPECT_EQ(s.row_pixels[0], 8);
    EXPECT_EQ(s.row_runs[0], 8);
    // Pixels 7 and 8 touch across the byte boundary and make one run; the pattern above is white
    // on both sides of it.
    s = sum_bytes({0x01, 0x80}, 2);
    EXPECT_EQ(s.row_pixels[0], 2);
    EXPECT_EQ(s.row_runs[0], 1);
    // 8 + 8 + 0 + 8 + 2 = 26 pixels. The fourth byte continues into the top bit of 0x81, so the
    // runs are columns 0..15, 24..32 and 39.
    s = sum_bytes({0xFF, 0xFF, 0x00, 0xFF, 0x81}, 5);
    EXPECT_EQ(s.row_pixels[0], 26);
    EXPECT_EQ(s.row_runs[0], 3);
}

TEST(Sums, ColumnRunsOverEveryRowAndOverSampledRows) {
    // Column 0 black in rows 0, 1 and 3 of eight rows.
    const std::vector<uint8_t> rows = {0x80, 0x80, 0x00, 0x80, 0x00, 0x00, 0x00, 0x00};
    summed s = sum_bytes(rows, 1);
    ASSERT_EQ(s.rc, 0);
    EXPECT_EQ(s.column_runs[0], 2);
    EXPECT_EQ(s.column_pixels[0], 3);
    s = sum_bytes(rows, 1, 4);  // rows 3 and 7 only
    ASSERT_EQ(s.rc, 0);
    EXPECT_EQ(s.column_runs[0], 1);
    EXPECT_EQ(s.row_pixels[0], 0);  // not summed, left as it was
    EXPECT_EQ(s.row_pixels[3], 1);
}

TEST(Sums, WideRowsWithWhiteStretchesMatchAPixelByPixelCount) {
    // 37 bytes a row: four whole stretches of 64 columns and a part; white stretches under
    // black ones, whole white rows, and random bytes.
    const int bytes = 37, height = 90;
    std::vector<uint8_t> rows(size_t(bytes) * height, 0);
    uint32_t seed = 12345;
    auto next = [&seed] { return seed = seed * 1103515245u + 12345u, (seed >> 16) & 0xFF; };
    for (int y = 0; y < height; ++y) {
        if (y % 11 == 5) continue;
        for (int b = 0; b < bytes; ++b) {
            const bool white = ((b / 8 + y / 3) % 3) == 0;
            // Even rows keep just the two end pixels of a byte, so their runs are at most two
            // pixels long and join only across a byte boundary. Odd rows take full random bytes.
            rows[size_t(y) * bytes + b] = white ? 0 : uint8_t(next() & (y % 2 ? 0xFF : 0x81));
        }
    }
    const summed s = sum_bytes(rows, bytes);
    ASSERT_EQ(s.rc, 0);
    auto black = [&](int x, int y) { return (rows[size_t(y) * bytes + size_t(x / 8)] >> (7 - x % 8)) & 1; };
    for (int y = 0; y < height; ++y) {
        int pixels = 0, runs = 0;
        for (int x = 0; x < bytes * 8; ++x) {
            pixels += black(x, y);
            runs += black(x, y) && (x == 0 || !black(x - 1, y));
        }
        EXPECT_EQ(s.row_pixels[y], pixels) << y;
        EXPECT_EQ(s.row_runs[y], runs) << y;
    }
    for (int x = 0; x < bytes * 8; ++x) {
        int pixels = 0, runs = 0;
        for (int y = 0; y < height; ++y) {
            pixels += black(x, y);
            runs += black(x, y) && (y == 0 || !black(x, y - 1));
        }
        EXPECT_EQ(s.column_pixels[x], pixels) << x;
        EXPECT_EQ(s.column_runs[x], runs) << x;
    }
}

TEST(Sums, UnusableArgumentsAndExhaustedMemory) {
    const std::vector<uint8_t> image(64, 0xF0);
    int32_t pixels = -1, runs = -1;
    // Left column 12 lies beyond right column 3. The call returns 8 and sets both totals to 0
    // instead of leaving them at -1.
    EXPECT_EQ(pad_ppspgetsum_region_totals(image.data(), 64, 12, 0, 3, 3, &pixels, &runs), 8);
    EXPECT_EQ(pixels, 0);
    EXPECT_EQ(runs, 0);
    EXPECT_EQ(pad_ppspgetsum_region_totals(image.data(), 64, 0, 5, 3, 3, &pixels, &runs), 8);
    EXPECT_EQ(pad_ppspgetarg_sum_rows(nullptr, nullptr), 8);
    pad_region_bits wide{const_cast<uint8_t*>(image.data()), 1, 65528, 8191};
    pad_region_bits too_wide{const_cast<uint8_t*>(image.data()), 1, 0, 8192};
    pad_region_sums sums{};
    EXPECT_EQ(pad_ppspgetsum_get_sums(&too_wide, &sums), 8);
    (void)wide;
    const long before = layout_double::live_blocks();
    // Totals need six allocations here: allowances 0 to 5 fail with 1 and 6 succeeds. Either way
    // the call gives back what it took, as the caller receives only two numbers.
    for (long allow = 0; allow < 7; ++allow) {
        layout_double::allow_allocations = allow;
        const int rc = pad_ppspgetsum_region_totals(image.data(), 64, 2, 0, 40, 7, &pixels, &runs);
        layout_double::allow_allocations = -1;
        EXPECT_EQ(rc, allow < 6 ? 1 : 0) << allow;
        EXPECT_EQ(layout_double::live_blocks(), before);
    }
}

TEST(Otsu, ThresholdOfHistograms) {
    struct otsu_case {
        const char* name;
        std::vector<int32_t> counts;
        int result;
    };
    // With two separate peaks, a threshold anywhere in the gap splits the counts equally well. For
    // peaks at 0 and 9 that is 0..8, for peaks at 1..2 and 8..9 it is 2..7; the expected 4 is the
    // rounded-down middle of both ranges.
    const std::vector<otsu_case> cases = {
        {"one non-empty bin gives L / 2", {0, 0, 0, 7, 0, 0, 0, 0, 0}, 4},
        {"L = 0 with a count", {5}, 0},
        {"empty histogram", {0, 0, 0}, -1},
        {"two equal peaks", {10, 0, 0, 0, 0, 0, 0, 0, 0, 10}, 4},
        {"two unequal peaks", {0, 20, 30, 0, 0, 0, 0, 0, 5, 9, 0}, 4},
    };
    for (const otsu_case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(otsu_threshold_compute(c.counts.data(), int(c.counts.size()) - 1, 12345), c.result);
    }
    const int32_t two[] = {3, 0, 4};
    layout_double::allow_allocations = 1;
    // Exhausted memory gives the same -1 as an empty histogram, so the result alone cannot tell
    // them apart.
    EXPECT_EQ(otsu_threshold_compute(two, 2, 0), -1);
    layout_double::allow_allocations = -1;
}

TEST(Otsu, ListSetIsFreedAndCleared) {
    ocr_object_list set[5] = {};
    const long before = layout_double::live_blocks();
    for (int i = 0; i < 5; i += 2)
        segline_list_append(&set[i], segline_new_object_with_box(1, 0, 0, 0, 0, 4, 4));
    // The call gets no length, only the array of five. Lists 1 and 3 are still empty here, so the
    // release also has to cope with lists that never held an object.
    segline_free_list_set(set);
    for (const ocr_object_list& l : set) {
        EXPECT_EQ(l.count, 0);
        EXPECT_EQ(l.items, nullptr);
    }
    EXPECT_EQ(layout_double::live_blocks(), before);
}
