#include <string.h>

#include "memcorewrapper.h"
#include "pad_ppspget.h"
#include "pixel_words.h"

namespace {
struct byte_tables {
    uint8_t bits[256];
    uint8_t runs[256];
    uint8_t pixel[256][8];  // the byte's pixels, most significant first, 0 or 1
    constexpr byte_tables() : bits(), runs(), pixel() {
        for (int v = 0; v < 256; ++v) {
            int prev = 0;
            for (int k = 0; k < 8; ++k) {
                const int b = (v >> (7 - k)) & 1;
                pixel[v][k] = uint8_t(b);
                bits[v] = uint8_t(bits[v] + b);
                if (b && !prev) runs[v] = uint8_t(runs[v] + 1);
                prev = b;
            }
        }
    }
};
constexpr byte_tables kTables{};

int check(const pad_region_bits* region, const pad_region_sums* sums) {
    if (!region || !sums || !region->bits || !region->rows || !region->bytes_per_row || !region->width) return 8;
    if (!sums->row_pixels || !sums->row_runs || !sums->column_pixels || !sums->column_runs) return 8;
    return 0;
}

}  // namespace

// Cloned for AVX2: the column loop runs in 16-bit lanes.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
__attribute__((target_clones("avx2", "default")))
#endif
void pad_ppspgetarg_sum_byte_row(
    const uint8_t* row, int byte_count, uint16_t* row_pixels, uint16_t* row_runs, uint16_t* column_pixels,
    uint16_t* column_runs, uint8_t* state) {
    // A white row adds no pixel nor run and leaves every column outside a run.
    bool white = true;
    for (int b = 0; b < byte_count && white; ++b) white = row[b] == 0;
    if (white) {
        if (byte_count > 0) memset(state, 0, size_t(byte_count) * 8);
        *row_pixels = 0;
        *row_runs = 0;
        return;
    }
    // Pixels and runs of the row 64 pixels at a time (a word whose top bit is the first
    // pixel): a run starts at a black pixel after a white one or the row's start.
    ocr_row_word_counts counts;
    const int whole = byte_count & ~7;
    for (int b = 0; b < whole; b += 8) {
        counts.add(ocr_pixel_word(row + b));
    }
    if (whole < byte_count) {
        uint8_t last[8] = {};
        memcpy(last, row + whole, size_t(byte_count - whole));
        counts.add(ocr_pixel_word(last));
    }
    // Columns: a plain loop over the pixels of the row (white and black bytes alike).
    const int columns = byte_count * 8;
    uint8_t px[64];
    for (int c0 = 0; c0 < columns; c0 += 64) {
        const int n = columns - c0 < 64 ? columns - c0 : 64;
        if (n == 64) {
            // Eight white bytes add nothing to their columns and leave them outside a run.
            uint64_t w;
            memcpy(&w, row + (c0 >> 3), 8);
            if (w == 0) {
                memset(state + c0, 0, 64);
                continue;
            }
        }
        for (int k = 0; k < n; k += 8) memcpy(px + k, kTables.pixel[row[(c0 + k) >> 3]], 8);
        uint16_t* cp = column_pixels + c0;
        uint16_t* cr = column_runs + c0;
        uint8_t* st = state + c0;
        if (n == 64) {
            // A whole stretch: a fixed count the compiler lays out in full vectors.
            for (int k = 0; k < 64; ++k) {
                const uint8_t p = px[k];
                cp[k] = uint16_t(cp[k] + p);
                cr[k] = uint16_t(cr[k] + (p & (st[k] ^ 1)));
                st[k] = p;
            }
            continue;
        }
        for (int k = 0; k < n; ++k) {
            const uint8_t p = px[k];
            cp[k] = uint16_t(cp[k] + p);
            cr[k] = uint16_t(cr[k] + (p & (st[k] ^ 1)));
            st[k] = p;
        }
    }
    *row_pixels = uint16_t(counts.pixels);
    *row_runs = uint16_t(counts.runs);
}

namespace {

int sum_rows(const pad_region_bits* region, pad_region_sums* sums, int step) {
    int rc = check(region, sums);
    if (rc) return rc;
    if (step < 1) return 8;
    const int bytes = region->bytes_per_row;
    auto* state = static_cast<uint8_t*>(ocr_mem_calloc(size_t(bytes) * 8, 1, OCR_MEM_HERE));
    if (!state) return 1;
    for (int r = step - 1; r < region->rows; r += step)
        pad_ppspgetarg_sum_byte_row(region->bits + size_t(r) * bytes, bytes, &sums->row_pixels[r], &sums->row_runs[r],
                                    sums->column_pixels, sums->column_runs, state);
    ocr_mem_free(state, OCR_MEM_HERE);
    return 0;
}
}  // namespace

// The row 64 pixels a word (top bit the first pixel); a run starts at a black pixel after
// a white one or the row's start.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
__attribute__((target_clones("popcnt", "default")))
#endif
void pad_ppspgetarg_row_counts(const uint8_t* row, int byte_count, uint8_t first_mask, uint8_t last_mask,
                               uint16_t* row_pixels, uint16_t* row_runs) {
    if (byte_count <= 0) {
        *row_pixels = 0;
        *row_runs = 0;
        return;
    }
    const int words = (byte_count + 7) / 8;
    const uint64_t m0 = ~(uint64_t(uint8_t(~first_mask)) << 56);
    const uint64_t m1 = ~(uint64_t(uint8_t(~last_mask)) << (56 - 8 * ((byte_count - 1) % 8)));
    ocr_row_word_counts counts;
    // The last word, short of eight bytes when the row is.
    uint8_t last[8] = {};
    memcpy(last, row + size_t(words - 1) * 8, size_t(byte_count - (words - 1) * 8));
    const uint64_t tail = ocr_pixel_word(last);
    if (words == 1) {
        counts.add(tail & m0 & m1);
    } else {
        counts.add(ocr_pixel_word(row) & m0);
        for (int j = 1; j < words - 1; ++j) counts.add(ocr_pixel_word(row + size_t(j) * 8));
        counts.add(tail & m1);
    }
    *row_pixels = uint16_t(counts.pixels);
    *row_runs = uint16_t(counts.runs);
}

int pad_ppspgetarg_sum_rows(const pad_region_bits* region, pad_region_sums* sums) { return sum_rows(region, sums, 1); }

int pad_ppspgetarg_sum_rows_step(const pad_region_bits* region, pad_region_sums* sums, int step) {
    return sum_rows(region, sums, step);
}
