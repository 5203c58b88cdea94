#include <string.h>

#include "memcorewrapper.h"
#include "pad_ppspget.h"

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

int pad_ppspgetsum_region_totals(const uint8_t* image, int row_stride, int x1, int y1, int x2, int y2,
                                 int32_t* total_pixels, int32_t* total_runs) {
    if (total_pixels) *total_pixels = 0;
    if (total_runs) *total_runs = 0;
    if (!total_pixels || !total_runs) return 8;
    pad_region_bits region{};
    int rc = pad_ppspgetsum_cut_region(&region, image, row_stride, x1, y1, x2, y2);
    if (rc) return rc;
    pad_region_sums sums{};
    rc = pad_ppspgetsum_get_sums(&region, &sums);
    if (rc == 0) {
        int32_t pixels = 0, runs = 0;
        for (int r = 0; r < region.rows; ++r) {
            pixels += sums.row_pixels[r];
            runs += sums.row_runs[r];
        }
        for (int c = 0; c < region.width; ++c) runs += sums.column_runs[c];
        *total_pixels = pixels;
        *total_runs = runs;
    }
    pad_ppspgetsum_free_sums(&sums);
    ocr_mem_free(region.bits, OCR_MEM_HERE);
    return rc;
}
