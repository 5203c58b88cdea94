#include <string.h>

#include "memcorewrapper.h"
#include "pad_ppspget.h"
#include "pixel_words.h"

int pad_ppspgetsum_cut_region(pad_region_bits* region, const uint8_t* image, int row_stride, int x1, int y1, int x2,
                              int y2) {
    if (!region) return 8;
    region->bits = nullptr;
    region->rows = region->width = region->bytes_per_row = 0;
    if (!image || x2 < x1 || y2 < y1 || x1 < 0 || y1 < 0 || row_stride < 0) return 8;
    const int bytes = x2 / 8 - x1 / 8 + 1, rows = y2 - y1 + 1;
    if (bytes * 8 > 0xFFFF || rows > 0xFFFF) return 8;
    auto* bits = static_cast<uint8_t*>(ocr_mem_calloc(size_t(bytes) * rows, 1, OCR_MEM_HERE));
    if (!bits) return 1;
    const uint8_t first_mask = uint8_t(0xFFu >> (x1 % 8)), last_mask = uint8_t(0xFFu << (7 - x2 % 8));
    for (int y = y1; y <= y2; ++y) {
        uint8_t* dst = bits + size_t(y - y1) * bytes;
        memcpy(dst, image + (size_t(x1) + size_t(y) * size_t(row_stride)) / 8, size_t(bytes));
        dst[0] &= first_mask;
        dst[bytes - 1] &= last_mask;
    }
    region->bits = bits;
    region->rows = uint16_t(rows);
    region->bytes_per_row = uint16_t(bytes);
    region->width = uint16_t(bytes * 8);
    return 0;
}

void pad_ppspgetsum_free_sums(pad_region_sums* sums) {
    if (!sums) return;
    ocr_mem_free(sums->row_pixels, OCR_MEM_HERE);
    ocr_mem_free(sums->row_runs, OCR_MEM_HERE);
    ocr_mem_free(sums->column_pixels, OCR_MEM_HERE);
    ocr_mem_free(sums->column_runs, OCR_MEM_HERE);
    memset(sums, 0, sizeof *sums);
}

int pad_ppspgetsum_get_sums(const pad_region_bits* region, pad_region_sums* sums) {
    if (!region || !sums || !region->bits || !region->rows || !region->bytes_per_row || !region->width ||
        region->bytes_per_row > 8191)
        return 8;
    const size_t columns = size_t(region->bytes_per_row) * 8;
    sums->row_pixels = static_cast<uint16_t*>(ocr_mem_calloc(region->rows, 2, OCR_MEM_HERE));
    sums->row_runs = static_cast<uint16_t*>(ocr_mem_calloc(region->rows, 2, OCR_MEM_HERE));
    sums->column_pixels = static_cast<uint16_t*>(ocr_mem_calloc(columns, 2, OCR_MEM_HERE));
    sums->column_runs = static_cast<uint16_t*>(ocr_mem_calloc(columns, 2, OCR_MEM_HERE));
    if (!sums->row_pixels || !sums->row_runs || !sums->column_pixels || !sums->column_runs) return 1;
    return pad_ppspgetarg_sum_rows(region, sums);
}

// The totals of a rectangle straight from the image, 64 pixels a word (top bit the first
// pixel): black pixels, runs along the rows (a black pixel after a white one or the row's
// start) and runs down the columns (a black pixel under a white one or the top row). The
// rows read are those the cut takes, first and last bytes masked the same way; prev holds
// the last row's words (8 x words bytes, zeroed).
void pad_ppspgetsum_word_totals(const uint8_t* image, size_t row_stride, int x1, int y1, int rows, int bytes,
                                uint8_t first_mask, uint8_t last_mask, uint8_t* prev, uint32_t* total_pixels,
                                uint32_t* total_runs);

#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
__attribute__((target_clones("popcnt", "default")))
#endif
void pad_ppspgetsum_word_totals(const uint8_t* image, size_t row_stride, int x1, int y1, int rows, int bytes,
                                uint8_t first_mask, uint8_t last_mask, uint8_t* prev, uint32_t* total_pixels,
                                uint32_t* total_runs) {
    const int words = (bytes + 7) / 8, tail = bytes - (words - 1) * 8;
    const uint64_t m0 = ~(uint64_t(uint8_t(~first_mask)) << 56);
    const uint64_t m1 = ~(uint64_t(uint8_t(~last_mask)) << (56 - 8 * ((bytes - 1) % 8)));
    uint32_t pixels = 0, runs = 0;
    for (int y = 0; y < rows; ++y) {
        const uint8_t* src = image + (size_t(x1) + size_t(y1 + y) * row_stride) / 8;
        ocr_row_word_counts row;
        auto add = [&](int j, uint64_t w) {
            uint64_t above;
            memcpy(&above, prev + size_t(j) * 8, 8);
            memcpy(prev + size_t(j) * 8, &w, 8);
            row.add(w);
            runs += uint32_t(__builtin_popcountll(w & ~above));
        };
        // The last word, short of eight bytes when the row is.
        uint8_t last[8] = {};
        memcpy(last, src + size_t(words - 1) * 8, size_t(tail));
        const uint64_t end = ocr_pixel_word(last);
        if (words == 1) {
            add(0, end & m0 & m1);
        } else {
            add(0, ocr_pixel_word(src) & m0);
            for (int j = 1; j < words - 1; ++j) add(j, ocr_pixel_word(src + size_t(j) * 8));
            add(words - 1, end & m1);
        }
        pixels += row.pixels;
        runs += row.runs;
    }
    *total_pixels = pixels;
    *total_runs = runs;
}

int pad_ppspgetsum_region_totals(const uint8_t* image, int row_stride, int x1, int y1, int x2, int y2,
                                 int32_t* total_pixels, int32_t* total_runs) {
    if (total_pixels) *total_pixels = 0;
    if (total_runs) *total_runs = 0;
    if (!total_pixels || !total_runs) return 8;
    // The same checks and the same blocks as cutting the region out and summing it (the
    // cut, the four sum arrays, the column state), but the totals are counted from the
    // image in place and the column state holds the last row's words.
    if (!image || x2 < x1 || y2 < y1 || x1 < 0 || y1 < 0 || row_stride < 0) return 8;
    const int bytes = x2 / 8 - x1 / 8 + 1, rows = y2 - y1 + 1;
    if (bytes * 8 > 0xFFFF || rows > 0xFFFF) return 8;
    auto* bits = static_cast<uint8_t*>(ocr_mem_calloc(size_t(bytes) * rows, 1, OCR_MEM_HERE));
    if (!bits) return 1;
    const size_t columns = size_t(bytes) * 8;
    pad_region_sums sums{};
    sums.row_pixels = static_cast<uint16_t*>(ocr_mem_calloc(size_t(rows), 2, OCR_MEM_HERE));
    sums.row_runs = static_cast<uint16_t*>(ocr_mem_calloc(size_t(rows), 2, OCR_MEM_HERE));
    sums.column_pixels = static_cast<uint16_t*>(ocr_mem_calloc(columns, 2, OCR_MEM_HERE));
    sums.column_runs = static_cast<uint16_t*>(ocr_mem_calloc(columns, 2, OCR_MEM_HERE));
    int rc = 1;
    if (sums.row_pixels && sums.row_runs && sums.column_pixels && sums.column_runs) {
        auto* prev = static_cast<uint8_t*>(ocr_mem_calloc(columns, 1, OCR_MEM_HERE));
        if (prev) {
            uint32_t pixels = 0, runs = 0;
            pad_ppspgetsum_word_totals(image, size_t(row_stride), x1, y1, rows, bytes,
                                       uint8_t(0xFFu >> (x1 % 8)), uint8_t(0xFFu << (7 - x2 % 8)), prev, &pixels,
                                       &runs);
            *total_pixels = int32_t(pixels);
            *total_runs = int32_t(runs);
            ocr_mem_free(prev, OCR_MEM_HERE);
            rc = 0;
        }
    }
    pad_ppspgetsum_free_sums(&sums);
    ocr_mem_free(bits, OCR_MEM_HERE);
    return rc;
}
