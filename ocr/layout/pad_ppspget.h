// Projection sums of a rectangle of a 1-bit image: per row black pixels and runs, per
// pixel column black pixels and vertical runs. 0, 1 (memory) or 8 (unusable argument).
#pragma once

#include <stdint.h>

// A rectangle cut out into its own rows (no padding, most significant bit leftmost, bits
// outside the rectangle 0).
struct pad_region_bits {
    uint8_t* bits;
    uint16_t rows;
    uint16_t width;          // bytes_per_row x 8
    uint16_t bytes_per_row;
};

// Counts, 16-bit and wrapping: rows entries for the row arrays, width for the column ones.
struct pad_region_sums {
    uint16_t* row_pixels;
    uint16_t* row_runs;
    uint16_t* column_pixels;
    uint16_t* column_runs;
};

// Image rows are row_stride bits apart.
int pad_ppspgetsum_cut_region(pad_region_bits* region, const uint8_t* image, int row_stride, int x1, int y1, int x2,
                              int y2);
int pad_ppspgetarg_sum_rows(const pad_region_bits* region, pad_region_sums* sums);
// Rows step - 1, 2 step - 1, ... only; the other rows' entries are left as they are.
int pad_ppspgetarg_sum_rows_step(const pad_region_bits* region, pad_region_sums* sums, int step);
// Allocates the four arrays zeroed and sums every row; arrays allocated before a failure
// stay in the record for the caller to free.
int pad_ppspgetsum_get_sums(const pad_region_bits* region, pad_region_sums* sums);
void pad_ppspgetsum_free_sums(pad_region_sums* sums);
int pad_ppspgetsum_region_totals(const uint8_t* image, int row_stride, int x1, int y1, int x2, int y2,
                                 int32_t* total_pixels, int32_t* total_runs);
// The sums of one row; state holds, per column, whether the last summed row was black there.
void pad_ppspgetarg_sum_byte_row(const uint8_t* row, int byte_count, uint16_t* row_pixels, uint16_t* row_runs,
                                 uint16_t* column_pixels, uint16_t* column_runs, uint8_t* state);
// The row sums alone (black pixels and runs, 16-bit and wrapping) of a row whose first and
// last bytes are masked as given, read in place.
void pad_ppspgetarg_row_counts(const uint8_t* row, int byte_count, uint8_t first_mask, uint8_t last_mask,
                               uint16_t* row_pixels, uint16_t* row_runs);
