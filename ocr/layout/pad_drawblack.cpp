// Photographs found on a half-size copy of the page are painted solid black, so that a
// halftone becomes one component; and the label-count estimate from sampled rows.
#include <string.h>

#include <algorithm>

#include "memcorewrapper.h"
#include "pad_ppspget.h"
#include "recognition/clabel.h"
#include "recognition/pixel_words.h"
#include "area_judge.h"
#include "segment_areas.h"

namespace {

// Packs bits 0, 2, 4 .. 62 into the low 32 bits in their order and drops the odd ones, closing the
// gaps by doubling the group size at each step: 0x55 becomes 0x33, then 0x0F.
inline uint64_t gather_even64(uint64_t x) {
    x &= 0x5555555555555555ull;
    x = (x | (x >> 1)) & 0x3333333333333333ull;
    x = (x | (x >> 2)) & 0x0F0F0F0F0F0F0F0Full;
    x = (x | (x >> 4)) & 0x00FF00FF00FF00FFull;
    x = (x | (x >> 8)) & 0x0000FFFF0000FFFFull;
    x = (x | (x >> 16)) & 0x00000000FFFFFFFFull;
    return x;
}

}  // namespace

// Output pixel (j, i) is black when at least two pixels are black in the 3 x 3 source window that
// starts at column 2j, row 2i. Whole words are handled at once with bitwise adders in place of a
// count per pixel. The caller owns the result and releases it with ocr_mem_free; null means bad
// sizes or no memory.
uint8_t* pad_drawblack_reduce_half(const uint8_t* image, int width, int height) {
    if (!image || width <= 0 || height <= 0) return nullptr;
    const int srcBytes = (width + 7) / 8;
    const int outWidth = width / 2, outHeight = height / 2;
    const int outBytes = (outWidth + 7) / 8;
    // At least one byte is requested, so a page one pixel wide or high still gives a buffer rather
    // than the null that signals failure.
    uint8_t* out = static_cast<uint8_t*>(
        ocr_mem_calloc(size_t(outBytes ? outBytes : 1) * size_t(outHeight ? outHeight : 1), 1, OCR_MEM_HERE));
    if (!out) return nullptr;
    // Rows as big-endian words (one spare zero word), three at a time; the third row of one
    // output row is the first of the next.
    const int words = (srcBytes + 7) / 8;
    // The spare word stays zero, so the last word of a row can look at its right neighbour without
    // a special case.
    const size_t rowWords = size_t(words) + 1;
    uint64_t* work = static_cast<uint64_t*>(ocr_mem_calloc(rowWords * 3 + size_t(words), sizeof(uint64_t), OCR_MEM_HERE));
    if (!work) {
        ocr_mem_free(out, OCR_MEM_HERE);
        return nullptr;
    }
    uint64_t* rows[3] = {work, work + rowWords, work + 2 * rowWords};
    // The packed output row shares the work block, behind the three source rows: 32 output pixels
    // for each 64-bit source word.
    uint32_t* packed = reinterpret_cast<uint32_t*>(work + 3 * rowWords);
    auto convert = [&](int y, uint64_t* dst) {
        const uint8_t* row = image + size_t(y) * srcBytes;
        const int whole = srcBytes / 8;
        for (int k = 0; k < whole; ++k) dst[k] = ocr_pixel_word(row + 8 * k);
        if (whole < words) {
            // A row whose bytes do not fill its last word is completed with zeros from a local
            // buffer, so nothing beyond the row is read.
            uint8_t tail[8] = {0};
            memcpy(tail, row + 8 * whole, size_t(srcBytes - 8 * whole));
            dst[whole] = ocr_pixel_word(tail);
        }
        dst[words] = 0;
    };
    const uint8_t lastMask = outWidth % 8 ? uint8_t(0xFF << (8 - outWidth % 8)) : 0xFF;
    // Row 0 is loaded into the third slot because the swap at the top of the loop moves it to the
    // first.
    if (outHeight > 0) convert(0, rows[2]);
    for (int i = 0; i < outHeight; ++i) {
        std::swap(rows[0], rows[2]);  // the previous third row is this first row
        convert(2 * i + 1, rows[1]);
        const bool third = 2 * i + 2 < height;
        // With an even height the last window has no third row, which then counts as white.
        if (third)
            convert(2 * i + 2, rows[2]);
        else
            memset(rows[2], 0, rowWords * sizeof(uint64_t));
        const uint64_t *A = rows[0], *B = rows[1], *C = rows[2];
        for (int k = 0; k < words; ++k) {
            uint64_t a = A[k], b = B[k], c = C[k];
            // Windows start at even columns only, so the last one in a word, at column 62, needs
            // just one column of the next word: its top bit.
            uint64_t ea = A[k + 1] >> 63, eb = B[k + 1] >> 63, ec = C[k + 1] >> 63;
            // Adds the three rows per column: ones is the low bit of the column's sum and twos the
            // high bit, so a column of three black pixels sets both.
            uint64_t ones = a ^ b ^ c, twos = (a & b) | (a & c) | (b & c);
            uint64_t onesX = ea ^ eb ^ ec, twosX = (ea & eb) | (ea & ec) | (eb & ec);
            uint64_t o1 = (ones << 1) | onesX, o2 = (ones << 2) | (onesX << 1);
            uint64_t t1 = (twos << 1) | twosX, t2 = (twos << 2) | (twosX << 1);
            // The window holds two or more black pixels when one of its columns has a twos bit, or
            // when two of its three columns have a ones bit. The shifted copies bring the next two
            // columns to the position of the first.
            uint64_t r = twos | t1 | t2 | (ones & o1) | (ones & o2) | (o1 & o2);
            // Column 0 is the top bit, so the even columns lie on odd bit positions; the shift by
            // one moves them to where gather_even64 picks them up.
            packed[k] = uint32_t(gather_even64(r >> 1));
        }
        uint8_t* o = out + size_t(i) * outBytes;
        // The leftmost pixel is the top bit of packed, so bytes are taken from the high end,
        // whatever the byte order of the machine.
        for (int q = 0; q < outBytes; ++q) o[q] = uint8_t(packed[q / 4] >> (24 - 8 * (q % 4)));
        // An odd width leaves a last source column that begins a window of its own. With width 21
        // the output has 10 pixels, and the mask 0xC0 clears the eleventh.
        if (outBytes) o[outBytes - 1] &= lastMask;
    }
    ocr_mem_free(work, OCR_MEM_HERE);
    return out;
}

// Sets the pixels of each rectangle, edges included, and leaves the others as they are. Inverted
// rectangles and those reaching beyond the row's bytes are skipped whole; no height is passed, so
// the caller must keep bottom inside the image.
void pad_drawblack_fill_rects(const ocr_rect* rects, int count, uint8_t* image, int bytes_per_row) {
    if (!rects || !image || bytes_per_row <= 0) return;
    for (int i = 0; i < count; ++i) {
        const ocr_rect& r = rects[i];
        if (r.right < r.left || r.bottom < r.top) continue;
        int b0 = r.left / 8, b1 = r.right / 8;
        if (b1 >= bytes_per_row) continue;
        // For left 3 and right 5 the masks are 0x1F and 0xFC; when both edges share a byte their
        // intersection 0x1C is exactly pixels 3 to 5.
        uint8_t first = uint8_t(0xFF >> (r.left % 8));
        uint8_t last = uint8_t(0xFF << (7 - r.right % 8));
        for (int y = r.top; y <= r.bottom; ++y) {
            uint8_t* row = image + size_t(y) * bytes_per_row;
            if (b0 == b1) {
                row[b0] |= uint8_t(first & last);
                continue;
            }
            row[b0] |= first;
            for (int b = b0 + 1; b < b1; ++b) row[b] = 0xFF;
            row[b1] |= last;
        }
    }
}

// Labels the components of the half-size copy, lets the photograph judge sort them, and fills the
// photograph boxes on the full-size image in place. The image is changed only when every step
// before the painting succeeds; otherwise the failing step's code is returned.
int pad_drawblack_paint_photo_areas(uint8_t* image, int width, int height, int32_t resolution) {
    if (!image || width <= 0 || height <= 0) return 8;
    if (width / 2 == 0 || height / 2 == 0) return 8;
    ocr_area_lists* lists = static_cast<ocr_area_lists*>(ocr_mem_calloc(1, sizeof(ocr_area_lists), OCR_MEM_HERE));
    if (!lists) return 1;
    uint8_t* half = pad_drawblack_reduce_half(image, width, height);
    if (!half) {
        ocr_mem_free(lists, OCR_MEM_HERE);
        return 1;
    }
    // The labelled width is rounded up to whole bytes so that it matches the row size of the
    // reduced copy: 1001 gives 500, then 504, in 63 bytes. The added columns are white, as the
    // reduction masks them.
    const int rounded = (width / 2 + 7) / 8 * 8;
    ocr_cc_rect* comps = nullptr;
    int count = 0, bands = 0;
    int32_t* bandTable = nullptr;
    int rc = clabel_label_components(&comps, &count, half, uint16_t(rounded), uint16_t(height / 2),
                                     uint16_t(rounded / 8), &bands, &bandTable, nullptr);
    ocr_cc_rect* boxes = nullptr;
    // From here on failures set rc instead of returning, so that all paths meet at the common
    // release of buffers at the end.
    if (!rc) {
        boxes = static_cast<ocr_cc_rect*>(ocr_mem_calloc(size_t(count), sizeof(ocr_cc_rect), OCR_MEM_HERE));
        if (!boxes) rc = 1;
    }
    if (!rc) {
        for (int i = 0; i < count; ++i) {
            boxes[i].x1 = comps[i].x1;
            boxes[i].y1 = comps[i].y1;
            boxes[i].x2 = comps[i].x2;
            boxes[i].y2 = comps[i].y2;
        }
        int dpi = resolution & 0xFFFF;
        rc = pad_judgephotograph_judge_mode(half, rounded, height / 2, comps, count, boxes, count, dpi / 10, lists,
                                            dpi / 2, 0);
    }
    if (!rc) {
        const ocr_area_pair& photos = lists->pairs[4];
        const int bpr = (width + 7) / 8;
        for (int i = 0; photos.boxes && i < photos.count; ++i) {
            const ocr_area_box& p = photos.boxes[i];
            // Scaled back to the page, and held inside it.
            int x1 = p.x1 * 2 + 1, y1 = p.y1 * 2 + 1;
            // A half-size box from 10 to 20 becomes 21 to 39, one pixel inside the doubled range
            // on either side. A box one pixel wide or high therefore comes out inverted and is
            // skipped by the next test.
            int x2 = std::min(p.x2 * 2 - 1, width - 1), y2 = std::min(p.y2 * 2 - 1, height - 1);
            if (x2 < x1 || y2 < y1) continue;
            ocr_rect r{uint16_t(x1), uint16_t(y1), uint16_t(x2), uint16_t(y2)};
            pad_drawblack_fill_rects(&r, 1, image, bpr);
        }
    }
    ocr_mem_free(half, OCR_MEM_HERE);
    ocr_mem_free(comps, OCR_MEM_HERE);
    ocr_mem_free(bandTable, OCR_MEM_HERE);
    ocr_mem_free(boxes, OCR_MEM_HERE);
    doc_segment_free_area_lists(lists);
    return rc;
}

// Adds up black pixels and runs over a sample of the region's rows; the totals are not scaled up
// to the full height. The corners are inclusive, and the caller must keep x2 and y2 inside the
// image, since only the lower bounds are tested. Both outputs are zeroed first, so they are
// defined after a failure too.
int pad_getneedlabelnum_sample_counts(const uint8_t* image, int width, int x1, int y1, int x2, int y2,
                                      int32_t* pixels, int32_t* runs) {
    if (pixels) *pixels = 0;
    if (runs) *runs = 0;
    if (!image || width <= 0) return 8;
    if (x2 < x1 || y2 < y1) return 8;
    // Every fourth row of the region (its sums only: the column sums would go unused), read in
    // place with the edge masks a cut of the region would apply; the limits are the cut's.
    if (x1 < 0 || y1 < 0) return 8;
    const int bytes = x2 / 8 - x1 / 8 + 1, rows = y2 - y1 + 1;
    if (bytes * 8 > 0xFFFF || rows > 0xFFFF || bytes >= 8192) return 8;
    const size_t stride = size_t((width + 7) / 8);
    // The masks cut the first and last byte to the region: x1 = 10 gives 0x3F and x2 = 12 gives
    // 0xF8.
    const uint8_t first_mask = uint8_t(0xFFu >> (x1 % 8)), last_mask = uint8_t(0xFFu << (7 - x2 % 8));
    int32_t p = 0, r = 0;
    // Sampling begins at the region's fourth row, so a region of fewer than four rows returns
    // success with both totals 0.
    for (int y = 3; y < rows; y += 4) {
        uint16_t row_pixels = 0, row_runs = 0;
        pad_ppspgetarg_row_counts(image + size_t(y1 + y) * stride + size_t(x1 / 8), bytes, first_mask, last_mask,
                                  &row_pixels, &row_runs);
        p += row_pixels;
        r += row_runs;
    }
    if (pixels) *pixels = p;
    if (runs) *runs = r;
    return 0;
}

// Samples the whole page and passes on only the runs; an empty page fails with 8 in the called
// method.
int pad_getneedlabelnum_count_labels(const uint8_t* image, int width, int height, int32_t* runs) {
    int32_t pixels = 0;
    return pad_getneedlabelnum_sample_counts(image, width, 0, 0, width - 1, height - 1, &pixels, runs);
}

// On entry count holds the capacity for components, on success the number found. The caller then
// owns the component array and the band table. A result of 8 with count 0 means that nothing was
// found, in which case neither is handed over.
int pad_getneedlabelnum_label_components(ocr_cc_rect** components, int* count, const uint8_t* image, int width,
                                         int height, int bytes_per_row, int* band_count, int32_t** band_table,
                                         const ocr_rect* clip) {
    *components = nullptr;
    int capacity = *count;
    if (capacity <= 0) capacity = 1;
    ocr_cc_rect* all = static_cast<ocr_cc_rect*>(ocr_mem_calloc(size_t(capacity), sizeof(ocr_cc_rect), OCR_MEM_HERE));
    if (!all) return 1;
    // n carries the capacity into the labelling and the number of components out of it.
    int n = capacity;
    int rc = clabel_label_components_simple(image, uint16_t(width), uint16_t(height), uint16_t(bytes_per_row), &n,
                                            all, band_count, band_table, clip);
    if (rc) {
        ocr_mem_free(all, OCR_MEM_HERE);
        return rc;
    }
    if (n == 0) {
        if (band_table) {
            ocr_mem_free(*band_table, OCR_MEM_HERE);
            *band_table = nullptr;
        }
        ocr_mem_free(all, OCR_MEM_HERE);
        *count = 0;
        return 8;
    }
    // The result is copied to an array of exactly n entries, so that the caller does not hold on
    // to a capacity that may be far larger.
    ocr_cc_rect* exact = static_cast<ocr_cc_rect*>(ocr_mem_malloc(sizeof(ocr_cc_rect) * size_t(n), OCR_MEM_HERE));
    if (!exact) {
        ocr_mem_free(all, OCR_MEM_HERE);
        if (band_table) {
            ocr_mem_free(*band_table, OCR_MEM_HERE);
            *band_table = nullptr;
        }
        return 1;
    }
    memcpy(exact, all, sizeof(ocr_cc_rect) * size_t(n));
    ocr_mem_free(all, OCR_MEM_HERE);
    *components = exact;
    *count = n;
    return 0;
}

// General form of the reduction by 2, 4 or 8: the window measures 3, 5 or 8 pixels, so for 2 and 4
// neighbouring windows overlap by one pixel. The caller releases the result with ocr_mem_free.
uint8_t* pad_drawblack_reduce(const uint8_t* image, int width, int height, int factor) {
    if (!image || width <= 0 || height <= 0 || (factor != 2 && factor != 4 && factor != 8)) return nullptr;
    // A square window one pixel larger than the factor, at most one byte wide.
    const int window = std::min(factor + 1, 8);
    const int srcBytes = (width + 7) / 8;
    const int outWidth = width / factor, outHeight = height / factor;
    const int outBytes = (outWidth + 7) / 8;
    uint8_t* out = static_cast<uint8_t*>(
        ocr_mem_calloc(size_t(outBytes ? outBytes : 1) * size_t(outHeight ? outHeight : 1), 1, OCR_MEM_HERE));
    if (!out) return nullptr;
    // Per source column the black pixels of the window's rows, then per output pixel the sum
    // over its columns.
    uint8_t* column = static_cast<uint8_t*>(ocr_mem_calloc(size_t(srcBytes) * 8 + 8, 1, OCR_MEM_HERE));
    if (!column) {
        ocr_mem_free(out, OCR_MEM_HERE);
        return nullptr;
    }
    // Black means more than 20 percent of a full window: at least 2 of 9, 6 of 25 or 13 of 64
    // pixels. Windows cut at the right or bottom edge are held to the same count, so the part
    // outside acts as white.
    const int threshold = window * window * 20;  // black when count * 100 exceeds it
    for (int i = 0; i < outHeight; ++i) {
        memset(column, 0, size_t(srcBytes) * 8 + 8);
        const int yEnd = std::min(height, i * factor + window);
        for (int y = i * factor; y < yEnd; ++y) {
            const uint8_t* row = image + size_t(y) * size_t(srcBytes);
            // All bits of the row's bytes are counted, padding included; the limit xEnd below
            // keeps the padding columns out of the sums. A column gathers at most 8, well within a
            // byte.
            for (int x = 0; x < srcBytes * 8; ++x) column[x] = uint8_t(column[x] + ((row[x >> 3] >> (7 - (x & 7))) & 1));
        }
        uint8_t* dst = out + size_t(i) * size_t(outBytes);
        for (int j = 0; j < outWidth; ++j) {
            const int x0 = j * factor, xEnd = std::min(width, x0 + window);
            int count = 0;
            for (int x = x0; x < xEnd; ++x) count += column[x];
            if (count * 100 > threshold) dst[j >> 3] = uint8_t(dst[j >> 3] | (0x80 >> (j & 7)));
        }
    }
    ocr_mem_free(column, OCR_MEM_HERE);
    return out;
}

int pad_getneedlabelnum_row_counts_step4(const pad_region_bits* region, pad_region_sums* sums) {
    return pad_ppspgetarg_sum_rows_step(region, sums, 4);
}

// Allocates the four sum arrays and has them filled from every fourth row. On success the caller
// owns them and releases them with pad_ppspgetsum_free_sums.
int pad_getneedlabelnum_row_counts(const pad_region_bits* region, pad_region_sums* sums) {
    *sums = {};
    if (!region || !region->rows || !region->bytes_per_row || region->bytes_per_row >= 8192 || !region->width ||
        !region->bits)
        return 8;
    sums->row_pixels = static_cast<uint16_t*>(ocr_mem_calloc(region->rows, 2, OCR_MEM_HERE));
    sums->row_runs = static_cast<uint16_t*>(ocr_mem_calloc(region->rows, 2, OCR_MEM_HERE));
    sums->column_pixels = static_cast<uint16_t*>(ocr_mem_calloc(region->width, 2, OCR_MEM_HERE));
    sums->column_runs = static_cast<uint16_t*>(ocr_mem_calloc(region->width, 2, OCR_MEM_HERE));
    // The allocations are tested together, and any failure, here or in the summing, goes through
    // the one release below, which also has to cope with arrays that were never obtained.
    int rc = !sums->row_pixels || !sums->row_runs || !sums->column_pixels || !sums->column_runs
                 ? 1
                 : pad_getneedlabelnum_row_counts_step4(region, sums);
    if (rc) pad_ppspgetsum_free_sums(sums);
    return rc;
}
