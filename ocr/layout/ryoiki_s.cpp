// Area discrimination: rule candidates and large areas among the merged boxes, tables among
// the large areas, side flags from projections; and the line splitting of simple
// segmentation.
#include <math.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <new>
#include <vector>

#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#include <immintrin.h>
#endif

#include "globaldata.h"
#include "memcorewrapper.h"
#include "recognition/tools.h"
#include "area_judge.h"
#include "cells_wire.h"
#include "segment_areas.h"

namespace {

// Asks for one element when n is 0, so an empty list still gets a pointer that can be freed and a
// null result means that memory ran out.
template <class T>
T* alloc_zero(size_t n) {
    return static_cast<T*>(ocr_mem_calloc(n ? n : 1, sizeof(T), OCR_MEM_HERE));
}

// Bits of a byte as a count: a table in place of the popcount call the baseline instruction
// set lacks.
struct byte_bits {
    // Indexed by the byte's value, e.g. 0x0B has bits 0, 1 and 3 set and so count 3.
    uint8_t count[256];
    byte_bits() {
        for (int v = 0; v < 256; ++v) {
            count[v] = 0;
            for (int k = 0; k < 8; ++k) count[v] = uint8_t(count[v] + ((v >> k) & 1));
        }
    }
};
const byte_bits kBits;

int popcount8(uint8_t b) { return kBits.count[b]; }

// One row of the side sums, eight bytes (a word) at a time: returns the pixels of the row's
// `bytes` bytes and adds each pixel to its column's counter. A word's counters are eight
// words of byte lanes: lane i of counter k counts bit k of the word's byte i (its pixel
// 7 - k), so that (w >> k) & 0x0101...01 adds bit k of all eight bytes at once. The caller
// empties the lanes before they can pass 255. The last bytes are read into a word padded
// with zeros.
inline uint64_t row_word(const uint8_t* p, int j, int bytes) {
    // The zero start is what pads a short last word: bytes the copy does not reach add no pixels.
    // The order of the bytes within the word does not matter, since the lanes are later copied
    // back to bytes in the same way.
    uint64_t w = 0;
    // A whole word as one load; only the last, short one goes through a copy of its length.
    if (j + 8 <= bytes)
        memcpy(&w, p + j, 8);
    else
        memcpy(&w, p + j, size_t(bytes - j));
    return w;
}
// Portable version, and the body of the default one below. `lanes` must hold eight counters for
// each started word of the row.
int add_row_bytes_plain(const uint8_t* p, int bytes, uint64_t* lanes) {
    constexpr uint64_t kLow = 0x0101010101010101ull;
    int pixels = 0;
    for (int j = 0; j < bytes; j += 8, lanes += 8) {
        const uint64_t w = row_word(p, j, bytes);
        // Blank words are skipped; the loop header still moves `lanes` on, so the counters stay in
        // step with the words.
        if (!w) continue;
        uint64_t byte_counts = 0;  // per lane, at most 8
        for (int k = 0; k < 8; ++k) {
            const uint64_t bits = (w >> k) & kLow;
            lanes[k] += bits;
            byte_counts += bits;
        }
        // The multiplication adds up the eight lanes in the top byte, which the shift brings down.
        // For a word with the bytes 0xFF and 0x01 and zeros elsewhere the lanes hold 8 and 1, and
        // the result is 9.
        pixels += int((byte_counts * kLow) >> 56);  // the lanes' sum, at most 64
    }
    return pixels;
}
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
// AVX2: the eight shifted words of a word in two vector steps.
__attribute__((target("avx2"), noinline)) int add_row_bytes(const uint8_t* p, int bytes, uint64_t* lanes) {
    const __m256i low = _mm256_set1_epi64x(0x0101010101010101ll);
    // Shift counts for the bits 0 to 3 and 4 to 7: each quarter of a vector gets its own shift of
    // the same word, in the order of the counters lanes[0] to lanes[7].
    const __m256i shift0 = _mm256_setr_epi64x(0, 1, 2, 3), shift1 = _mm256_setr_epi64x(4, 5, 6, 7);
    int pixels = 0;
    for (int j = 0; j < bytes; j += 8, lanes += 8) {
        const uint64_t w = row_word(p, j, bytes);
        if (!w) continue;
        pixels += __builtin_popcountll(w);
        const __m256i v = _mm256_set1_epi64x(int64_t(w));
        __m256i* l = reinterpret_cast<__m256i*>(lanes);
        // Unaligned load and store, because the counters live in a std::vector<uint64_t>, which
        // promises no 32-byte alignment. The additions cannot carry between byte lanes as long as
        // the caller empties them in time.
        _mm256_storeu_si256(l, _mm256_add_epi64(_mm256_loadu_si256(l), _mm256_and_si256(_mm256_srlv_epi64(v, shift0), low)));
        _mm256_storeu_si256(
            l + 1, _mm256_add_epi64(_mm256_loadu_si256(l + 1), _mm256_and_si256(_mm256_srlv_epi64(v, shift1), low)));
    }
    return pixels;
}
// Chosen when the processor has no AVX2. Both versions must give the same sums and leave the same
// lanes, as the caller cannot tell which one ran.
__attribute__((target("default"), noinline)) int add_row_bytes(const uint8_t* p, int bytes, uint64_t* lanes) {
    return add_row_bytes_plain(p, bytes, lanes);
}
#else
int add_row_bytes(const uint8_t* p, int bytes, uint64_t* lanes) { return add_row_bytes_plain(p, bytes, lanes); }
#endif

// Side flags of the box x1..x2, y1..y2 (inclusive) in rows of `stride` bytes. Column sums
// count the pixels of columns x1..last (columns past `last` count none); row sums count the
// whole bytes x1 / 8 .. last / 8, the last one only if `row_takes_last`. The top flag (4) is
// set when one of the first `head_n` row sums passes three quarters of the largest, the
// bottom flag (8) for one of the last `tail_n`; left (1) and right (2) likewise with the
// column sums. The caller has checked 0 <= x1 <= last, 0 <= y1 <= y2, that the rows hold the
// columns and that 1 <= head_n, tail_n <= 16.
int side_flags_of_box(const uint8_t* image, int stride, int x1, int y1, int x2, int y2, int last,
                      bool row_takes_last, int head_n, int tail_n) {
    const int rows = y2 - y1 + 1, cols = x2 - x1 + 1;
    // Work starts at the byte that holds x1, so column counters are offset by first_byte * 8. For
    // x1 = 19 and last = 40 the first byte is 2, four bytes are read and column 19 has the index
    // 3.
    const int first_byte = x1 / 8, bytes = last / 8 - first_byte + 1;
    const int words = (bytes + 7) / 8;
    std::vector<uint64_t> lanes(size_t(words) * 8, 0);
    std::vector<int32_t> columns(size_t(words) * 64, 0);  // by pixel from first_byte * 8
    auto empty_lanes = [&] {
        for (int j = 0; j < words; ++j)
            for (int k = 0; k < 8; ++k) {
                uint64_t& l = lanes[size_t(j) * 8 + size_t(k)];
                // An empty counter has nothing to move, which saves work on sparse boxes.
                if (!l) continue;
                uint8_t b[8];
                memcpy(b, &l, 8);
                // Bit 7 of a byte is its leftmost pixel, hence 7 - k. Bit 5 of byte 2 in word 0
                // belongs to the column 2 * 8 + 2 = 18, counted from the first byte's left edge.
                for (int i = 0; i < 8; ++i) columns[size_t(j) * 64 + size_t(i) * 8 + size_t(7 - k)] += b[i];
                l = 0;
            }
    };
    // Row sums: the largest, the first head_n and the last tail_n (kept by row modulo tail_n).
    int R = 0, head[16] = {0}, tail[16] = {0};
    for (int y = 0, t = 0, fill = 0; y < rows; ++y) {
        const uint8_t* p = image + size_t(y1 + y) * size_t(stride) + first_byte;
        int s = add_row_bytes(p, bytes, lanes.data());
        // Takes the last byte out of the row sum again; its pixels stay in the column counters,
        // which add_row_bytes has already raised.
        if (!row_takes_last) s -= popcount8(p[bytes - 1]);
        R = std::max(R, s);
        if (y < head_n) head[y] = s;
        // A ring of the last tail_n sums: t starts at 0 and wraps at tail_n, so row y lands in
        // slot y % tail_n, which is how the bottom test finds it.
        tail[t] = s;
        if (++t == tail_n) t = 0;
        // A row adds at most 1 to a lane, so 255 rows are the most a byte lane can take before it
        // would carry into its neighbour.
        if (++fill == 255) {  // lanes stay below 256
            empty_lanes();
            fill = 0;
        }
    }
    // Moves the rows since the last emptying; without this a box of fewer than 255 rows would have
    // no column sums at all.
    empty_lanes();
    // Takes x relative to x1. Columns beyond `last` belong to the box but have no pixels in the
    // row, so they read as zero.
    auto column = [&](int x) { return x1 + x <= last ? columns[size_t(x1 + x - first_byte * 8)] : 0; };
    int C = 0;
    for (int x = x1; x <= last; ++x) C = std::max(C, columns[size_t(x - first_byte * 8)]);
    int flags = 0;
    // The division rounds down: with R = 10 the bound is 7 and a sum of 8 sets the flag. In a
    // blank box R is 0 and 0 > 0 fails, so no flag is set.
    for (int y = 0; y < std::min(head_n, rows); ++y)
        if (head[y] > 3 * R / 4) flags |= 4;
    // A box with fewer rows than the window starts at row 0. The two windows may then overlap, and
    // a single row with pixels sets both the top and the bottom flag.
    for (int y = std::max(0, rows - tail_n); y < rows; ++y)
        if (tail[y % tail_n] > 3 * R / 4) flags |= 8;
    for (int x = 0; x < std::min(head_n, cols); ++x)
        if (column(x) > 3 * C / 4) flags |= 1;
    for (int x = std::max(0, cols - tail_n); x < cols; ++x)
        if (column(x) > 3 * C / 4) flags |= 2;
    return flags;
}

// Gives all four pairs room for `count` boxes, so that whichever way the areas are divided no pair
// can overflow. Earlier arrays are freed first, so the pointers must be null or heap memory on
// entry. On failure the pairs handled so far are left empty with null pointers.
bool allocate_pairs(ocr_area_lists* lists, int count) {
    for (int p = 0; p < 4; ++p) {
        ocr_mem_free(lists->pairs[p].boxes, OCR_MEM_HERE);
        lists->pairs[p].boxes = alloc_zero<ocr_area_box>(size_t(count));
        lists->pairs[p].count = 0;
        if (!lists->pairs[p].boxes) {
            for (int q = 0; q <= p; ++q) {
                ocr_mem_free(lists->pairs[q].boxes, OCR_MEM_HERE);
                lists->pairs[q].boxes = nullptr;
            }
            return false;
        }
    }
    return true;
}

// Leaves the pairs empty with null pointers, so a second call or a new allocate_pairs is harmless;
// `kind` is not reset.
void free_pairs(ocr_area_lists* lists) {
    for (int p = 0; p < 4; ++p) {
        ocr_mem_free(lists->pairs[p].boxes, OCR_MEM_HERE);
        lists->pairs[p].boxes = nullptr;
        lists->pairs[p].count = 0;
    }
}

// The table call of both classification variants. It takes no process-wide lock: the table
// library keeps its working state per thread, so several pages' layouts find their tables at
// once (as the document layout's own table call always did).
int call_table(const uint8_t* image, int width, int height, int32_t resolution, const ocr_area_box& a, int mode3rd,
               int last, int* frame_count, ocr_table_frame** frames) {
    *frame_count = 0;
    *frames = nullptr;
    int result = cells_segment_extract_table(image, width, height, resolution & 0xFFFF, OCR_POINT(a.x1, a.y1),
                                             OCR_POINT(a.x2, a.y2), frame_count, frames, 1, 0, 0, nullptr, mode3rd,
                                             last);
    // These three results count as success and hand the frames, if there are some, to the caller,
    // who must release them. With other results the frames are freed here and the outputs cleared,
    // so an error leaves nothing to release.
    if (result == 0 || result == 3 || result == 8) return 0;
    if (*frames) cells_segment_free_frames(*frame_count, *frames);
    *frames = nullptr;
    *frame_count = 0;
    return result;
}

void release_frames(int count, ocr_table_frame* frames) {
    if (frames) cells_segment_free_frames(count, frames);
}

// Compares a found frame with the area it was searched in. The slack grows with the area: a factor
// of about 0.052 of the width or height, plus 8 pixels.
bool corner_match(const ocr_area_box& a, const ocr_table_frame& f) {
    const double t = 0.0524077793;
    int x1b = a.x1 / 8, x2b = (a.x2 + 7) / 8;
    // The width is taken over whole bytes and made odd: x1 = 80 and x2 = 879 give the bytes 10 to
    // 110, so 801, and a horizontal slack tx of about 50 pixels.
    int widthBits = ((x2b - x1b) * 8) | 1;
    double tx = widthBits * t + 8, ty = (a.y2 - a.y1 + 1) * t + 8;
    // A lower bound that would not be positive is replaced by the area's own edge: with x1 = 20
    // and tx = 50 the frame's left edge may lie from 20 to 70.
    double lx = a.x1 - tx > 0 ? a.x1 - tx : a.x1, ly = a.y1 - ty > 0 ? a.y1 - ty : a.y1;
    auto in = [](double v, double lo, double hi) { return lo <= v && v <= hi; };
    bool left = in(f.x1, lx, a.x1 + tx), right = in(f.x2, a.x2 - tx, a.x2 + tx);
    bool top = in(f.y1, ly, a.y1 + ty), bottom = in(f.y2, a.y2 - ty, a.y2 + ty);
    int n = (left && top) + (right && top) + (left && bottom) + (right && bottom);
    // Two matching corners mean that at least three sides match, so one side of the frame may be
    // well off, such as a table that ends before its area does.
    return n >= 2;
}

// Sorts the large areas into pairs[0] (tables) and pairs[1] (the rest), keeping their order within
// each. It is all or nothing: when one area fails, the pairs are freed and 0 is returned. A page
// without tables also returns 0, so callers must look at *error.
int classify(const ocr_area_box* large, int count, const uint8_t* image, int width, ocr_area_lists* lists,
             int* error, int height, int32_t resolution, bool locked, int layout_flag) {
    *error = 0;
    if (!allocate_pairs(lists, count)) {
        *error = 1;
        return 0;
    }
    int tables = 0, others = 0;
    for (int i = 0; i < count; ++i) {
        // A copy, so the side flags go into the lists while the caller's array stays as it was.
        ocr_area_box a = large[i];
        int flagError = 0;
        a.sides = uint16_t(ryoiki_s_rect_side_flags(image, width, a.x1, a.y1, a.x2, a.y2, &flagError));
        if (flagError) {
            free_pairs(lists);
            *error = flagError;
            return 0;
        }
        int n = 0;
        ocr_table_frame* frames = nullptr;
        // The locked variant passes on the caller's layout flag; the other passes 1.
        int rc = call_table(image, width, height, resolution, a, 1, locked ? layout_flag : 1, &n, &frames);
        if (rc) {
            free_pairs(lists);
            *error = rc;
            return 0;
        }
        bool table = false;
        for (int k = 0; frames && k < n; ++k) {
            // One matching frame is enough. The locked variant accepts two kinds of frame but
            // wants the frame to fit the area's corners; the other accepts kind 1 wherever the
            // frame lies.
            if (locked ? ((frames[k].kind == 1 || frames[k].kind == 2) && corner_match(a, frames[k]))
                       : frames[k].kind == 1)
                table = true;
        }
        // The frames serve just this decision and are released before the next area's call
        // overwrites the pointer.
        release_frames(n, frames);
        if (table)
            lists->pairs[0].boxes[tables++] = a;
        else
            lists->pairs[1].boxes[others++] = a;
    }
    // The other two pairs stay allocated with a count of 0.
    lists->pairs[0].kind = 0;
    lists->pairs[0].count = uint16_t(tables);
    lists->pairs[1].kind = 1;
    lists->pairs[1].count = uint16_t(others);
    return tables;
}

// The boxes the large areas came from leave the box set: they are no text.
void clear_boxes(const ocr_area_box* large, int count, ocr_cc_rect* boxes, int box_count) {
    for (int i = 0; boxes && i < count; ++i) {
        // `index` is the position of the area's box in the array that area_discretion searched, so
        // `boxes` must be that same array, not reordered since.
        if (large[i].index >= box_count) continue;
        ocr_cc_rect& b = boxes[large[i].index];
        // The entry stays in place so that the indices of the others hold. Its mean size becomes
        // 1, which ryoiki_s_mean_size_histogram leaves out because it counts from 3 upwards.
        b.x1 = b.y1 = b.x2 = b.y2 = 0;
    }
}

// Passes the histogram to the shared peak search and keeps its return value, while the range it
// reports through lo and hi is not needed here. The caller keeps ownership of the histogram.
int dominant(const uint16_t* histogram, int largest, int peak, int* status) {
    int lo = 0, hi = 0;
    return tools_find_histogram_peaks(histogram, largest, peak, &lo, &hi, status);
}

// The shared body of both discrimination variants.
int discriminate(const ocr_cc_rect* components, int count, ocr_cc_rect* nest, int nest_count, const uint8_t* image,
                 int width, ocr_rule_list* rules, ocr_area_lists* lists, int height, int32_t resolution,
                 uint16_t* char_size, bool layout, int layout_flag, int fallback) {
    uint16_t* hist = nullptr;
    int largest = 0, peak = 0;
    if (ryoiki_s_mean_size_histogram(nest, nest_count, &hist, &largest, &peak)) return 1;
    int status = 0;
    int size = hist ? dominant(hist, largest, peak, &status) : 0;
    // Freed before the status is looked at, so the error return does not leak it.
    ocr_mem_free(hist, OCR_MEM_HERE);
    if (status) return status;
    int dpi = resolution & 0xFFFF;
    // In the layout variant a size that is implausibly large for the resolution gives way to the
    // caller's fallback. At 400 dpi the limit is 80000 / 400 = 200 pixels; a resolution of 0 skips
    // the test and with it the division.
    if (layout && dpi > 0 && size > 80000 / dpi) size = fallback;
    if (char_size) *char_size = uint16_t(size);
    // Without a character size there is no scale to judge photographs by, so that step is left
    // out.
    if (size != 0) {
        int rc = pad_judgephotograph_judge_mode(image, width, height, components, count, nest, nest_count, size, lists,
                                                resolution, layout ? (layout_flag ? 2 : 1) : 0);
        if (rc) return rc;
    }
    if (!layout) segline_report_time("JudgePhotograph", 0, 8888);
    // The old rules must go here, because area_discretion sets the pointer to null without freeing
    // it.
    ocr_mem_free(rules->rules, OCR_MEM_HERE);
    rules->rules = nullptr;
    rules->count = 0;
    ocr_area_box* large = nullptr;
    // The size is raised to at least 40, and 600 percent makes a box large from about six
    // character sizes on.
    int n = area_discretion(nest, largest, nest_count, std::max(size, 40), 600, &large, rules, resolution);
    if (n < 0) return 1;
    if (!layout) segline_report_time("area_discretion", 0, 8888);
    // No large area is a normal result: the rules found stay with the caller, and the lists are
    // not touched from here on.
    if (n == 0) {
        ocr_mem_free(large, OCR_MEM_HERE);
        return 0;
    }
    int error = 0;
    // Three ways from here: the plain variant and the layout variant with a flag look for tables
    // in each area, while the layout variant without a flag skips the table search and files the
    // areas under pairs[1].
    if (!layout) {
        ryoiki_s_classify_large_areas(large, n, image, width, lists, &error, nest, height, resolution);
        segline_report_time("img_keisen", 0, 8888);
    } else if (layout_flag) {
        ryoiki_s_classify_large_areas_locked(large, n, image, width, lists, &error, nest, height, resolution,
                                             layout_flag);
    } else if (!allocate_pairs(lists, n)) {
        error = 1;
    } else {
        for (int i = 0; i < n && !error; ++i) {
            ocr_area_box a = large[i];
            a.sides = uint16_t(ryoiki_s_rect_side_flags(image, width, a.x1, a.y1, a.x2, a.y2, &error));
            lists->pairs[1].boxes[i] = a;
        }
        lists->pairs[1].kind = 1;
        lists->pairs[1].count = uint16_t(n);
        // Runs after the count is set, since free_pairs puts it back to 0.
        if (error) free_pairs(lists);
        clear_boxes(large, n, nest, nest_count);
    }
    // A failed classification takes the rules with it, so the caller does not get rules without
    // their areas.
    if (error) {
        ocr_mem_free(rules->rules, OCR_MEM_HERE);
        rules->rules = nullptr;
        rules->count = 0;
    }
    ocr_mem_free(large, OCR_MEM_HERE);
    return error;
}

}  // namespace

// Half of width plus height, with both corners inclusive: the box (0, 0) to (9, 19) is 10 by 20
// and has the size 15.
int ryoiki_s_mean_size(const ocr_cc_rect& b) { return ((b.x2 - b.x1 + 1) + (b.y2 - b.y1 + 1)) / 2; }

// Counts boxes by mean size, leaving out sizes outside 3 to 65355. On success the caller owns
// *histogram, which has *largest_size + 1 bins. Without a countable box it is a single zero bin
// and not null. On failure it is null and the result is 1.
int ryoiki_s_mean_size_histogram(const ocr_cc_rect* boxes, int count, uint16_t** histogram, int* largest_size,
                                 int* peak_count) {
    *histogram = nullptr;
    *largest_size = 0;
    *peak_count = 0;
    int largest = 0;
    for (int i = 0; boxes && i < count; ++i) {
        int m = ryoiki_s_mean_size(boxes[i]);
        // Must be the same range as in the counting loop below, since the array is sized by the
        // largest value that passes here.
        if (m >= 3 && m <= 65355) largest = std::max(largest, m);
    }
    uint16_t* h = alloc_zero<uint16_t>(size_t(largest) + 1);
    if (!h) return 1;
    int peak = 0;
    for (int i = 0; boxes && i < count; ++i) {
        int m = ryoiki_s_mean_size(boxes[i]);
        if (m < 3 || m > 65355) continue;
        // The bin stops at its highest value; wrapping to 0 would turn the most frequent size into
        // the rarest.
        if (h[m] < 0xFFFF) ++h[m];
        peak = std::max(peak, int(h[m]));
    }
    *histogram = h;
    *largest_size = largest;
    *peak_count = peak;
    return 0;
}

// Takes the rules out of the boxes and lists the large ones. Returns the number of large areas, or
// -1 without memory. The caller owns *large and rules->rules, which are null when nothing was
// found. Boxes that become rules are changed in place, while large ones are left for clear_boxes.
int area_discretion(ocr_cc_rect* boxes, int largest_mean, int count, int char_size, int percent,
                    ocr_area_box** large, ocr_rule_list* rules, int32_t resolution) {
    *large = nullptr;
    rules->count = 0;
    rules->rules = nullptr;
    int d = char_size;
    int r = resolution & 0xFFFF;
    // A size equal to the largest one, or below 15, is no useful scale and is replaced by 40.
    if (d == largest_mean || d < 15) {
        d = 40;
    } else {
        // An upper bound for the scale that follows from the resolution: 300 dpi gives 300 * 10 *
        // 10.5 / 72 = 437 pixels.
        int e = int(r * 10 * 10.5 / 72);
        if (e < d)
            d = e;
        else if (largest_mean < 6 * d)
            return 0;
    }
    int t = d * percent / 100;
    // Both arrays have room for `count` entries, as each box ends up in at most one of them.
    ocr_area_box* out = alloc_zero<ocr_area_box>(size_t(count));
    ocr_rule_segment* rs = alloc_zero<ocr_rule_segment>(size_t(count));
    if (!out || !rs) {
        ocr_mem_free(out, OCR_MEM_HERE);
        ocr_mem_free(rs, OCR_MEM_HERE);
        return -1;
    }
    int n = 0, m = 0;
    for (int i = 0; i < count; ++i) {
        ocr_cc_rect& b = boxes[i];
        int w = b.x2 - b.x1 + 1, h = b.y2 - b.y1 + 1;
        int longer = std::max(w, h), shorter = std::min(w, h);
        // A rule is longer than four scales and thinner than 3 percent of its length: with d = 40
        // a box of 1000 by 20 pixels (0.02) is one, and 1000 by 40 (0.04) is not.
        if (longer > 4 * d && double(shorter) / longer < 0.03) {
            // Orientation 4 is a horizontal rule and 5 a vertical one; the line splitting below
            // relies on these values.
            rs[m++] = {b.x1, b.y1, b.x2, b.y2, uint16_t(h < w ? 4 : 5)};
            // Shrinks the box to its first pixel, which takes it out of the text sizes without
            // moving the other entries.
            b.x2 = b.x1;
            b.y2 = b.y1;
        } else if (ryoiki_s_mean_size(b) >= t) {
            // Keeps the position of the box for clear_boxes; the side flags start at 0 and are
            // filled in by the classification.
            out[n++] = {b.x1, b.y1, b.x2, b.y2, uint16_t(i), 0};
        }
    }
    if (m) {
        rules->count = uint16_t(m);
        rules->rules = rs;
    } else {
        ocr_mem_free(rs, OCR_MEM_HERE);
    }
    if (n)
        *large = out;
    else
        ocr_mem_free(out, OCR_MEM_HERE);
    return n & 0xFFFF;
}

// Looks at the first 6 and the last 5 rows and columns of the box. An impossible box gives no
// flags and no error. The image height is not passed in, so the caller must make sure that y2 is a
// row of the image.
int ryoiki_s_rect_side_flags(const uint8_t* image, int width, int x1, int y1, int x2, int y2, int* error) {
    *error = 0;
    if (!image || x2 < x1 || y2 < y1 || width <= 0 || x1 < 0 || y1 < 0) return 0;
    const int stride = width / 8;
    // Rows are width / 8 whole bytes, and a box may reach into the one byte position after them.
    // With width 100 the stride is 12, the pixels end at column 95, and x2 is accepted up to 103.
    if (stride <= 0 || x2 / 8 >= stride + 1) return 0;
    // Columns are read up to the row's end; a box starting past it reads nothing and has
    // all sums zero, so no flag.
    const int last = std::min(x2, stride * 8 - 1);
    if (x1 > last) return 0;
    // When the box runs past the row's end, the last byte read lies wholly within the box and
    // counts in the row sums; otherwise it is left out of them.
    return side_flags_of_box(image, stride, x1, y1, x2, y2, last, x2 / 8 >= stride, 6, 5);
}

// Keeps a measured size within 20 percent of a tenth of the resolution and otherwise returns that
// tenth. At 300 dpi the tenth is 30, so 28 stays and 40 becomes 30.
int ryoiki_s_expected_char_size(int char_size, int resolution) {
    int t = resolution / 10;
    if (char_size > 1.2 * t || char_size < 0.8 * t) return t;
    return char_size;
}

int ryoiki_s_classify_large_areas(const ocr_area_box* large, int count, const uint8_t* image, int width,
                                  ocr_area_lists* lists, int* error, ocr_cc_rect* boxes, int height,
                                  int32_t resolution) {
    int n = classify(large, count, image, width, lists, error, height, resolution, false, 1);
    // area_discretion stores positions as 16-bit numbers, so the bound 65536 lets them all pass
    // and `boxes` must be the array it searched. The boxes are cleared even if the classification
    // failed.
    clear_boxes(large, count, boxes, 65536);
    return n;
}

// Differs from the plain variant in its test for a table: a frame must match the area's corners,
// may be of two kinds, and is searched with the caller's layout flag.
int ryoiki_s_classify_large_areas_locked(const ocr_area_box* large, int count, const uint8_t* image, int width,
                                         ocr_area_lists* lists, int* error, ocr_cc_rect* boxes, int height,
                                         int32_t resolution, int layout_flag) {
    int n = classify(large, count, image, width, lists, error, height, resolution, true, layout_flag);
    clear_boxes(large, count, boxes, 65536);
    return n;
}

int ryoiki_s_discriminate(const ocr_cc_rect* components, int count, ocr_cc_rect* nest, int nest_count,
                          const uint8_t* image, int width, ocr_rule_list* rules, ocr_area_lists* lists, int height,
                          int32_t resolution, uint16_t* char_size) {
    return discriminate(components, count, nest, nest_count, image, width, rules, lists, height, resolution,
                        char_size, false, 0, 0);
}

// Gives no time reports, limits the character size by the resolution with fallback_size as the
// substitute, and searches for tables just when layout_flag is not 0.
int ryoiki_s_discriminate_for_layout(const ocr_cc_rect* components, int count, ocr_cc_rect* nest, int nest_count,
                                     const uint8_t* image, int width, ocr_rule_list* rules, ocr_area_lists* lists,
                                     int height, int32_t resolution, uint16_t* char_size, int layout_flag,
                                     int fallback_size) {
    return discriminate(components, count, nest, nest_count, image, width, rules, lists, height, resolution,
                        char_size, true, layout_flag, fallback_size);
}

// ---- Line splitting.
namespace {

// Direction 1 is horizontal; other values are treated as vertical, and ryoiki_s_split_lines lets
// through 1 and 2.
bool horizontal(int direction) { return direction == 1; }
int node_pos(const ocr_char_node& n, int d) { return horizontal(d) ? n.x : n.y; }
int node_size(const ocr_char_node& n, int d) { return horizontal(d) ? n.width : n.height; }

// A stretch of a source line that is to become a line of its own. `end` lies one past the first
// pixel after the last node, because apply_pieces tests with a strict "less than": a node at 100
// with width 20 needs an end of at least 121.
struct piece {
    int line;       // source line index
    int start, end; // along the line
};

// Builds the new line array from the pieces: each keeps the nodes inside it (position >= start,
// position + size < end); a piece without a node is dropped unless keep_single holds for a
// one-node line.
int apply_pieces(ocr_line_record** lines, int* count, const std::vector<piece>& pieces, bool keep_single) {
    ocr_line_record* old = *lines;
    std::vector<ocr_line_record> out;
    std::vector<std::vector<ocr_char_node>> nodes;
    for (const piece& p : pieces) {
        // A reference into the old array, which therefore has to live until the last piece has
        // been read.
        const ocr_line_record& L = old[p.line];
        int d = L.direction;
        std::vector<ocr_char_node> kept;
        for (int k = 0; L.nodes && k < L.count; ++k) {
            const ocr_char_node& n = L.nodes[k];
            int pos = node_pos(n, d);
            // A node that sticks out of the piece on either side is not kept, so it is lost if no
            // other piece holds it whole.
            if (pos >= p.start && pos + node_size(n, d) < p.end) kept.push_back(n);
        }
        // Saves the node of a one-node line whose recorded extent does not enclose it; the line
        // would otherwise vanish.
        if (kept.empty() && keep_single && L.count == 1 && L.nodes) kept.push_back(L.nodes[0]);
        if (kept.empty()) continue;
        // The stored nodes need not be in order along the line, but the links set below follow the
        // array.
        std::sort(kept.begin(), kept.end(), [d](const ocr_char_node& a, const ocr_char_node& b) {
            return node_pos(a, d) < node_pos(b, d);
        });
        ocr_line_record r = L;
        // The old record is released at the end, so the copy must not keep pointers taken from it;
        // `nodes` is replaced when the new array is filled.
        r.next = nullptr;
        r.candidates = nullptr;
        r.buffers[0] = r.buffers[1] = nullptr;
        if (horizontal(d)) {
            r.x1 = int16_t(p.start);
            r.x2 = int16_t(p.end);
        } else {
            r.y1 = int16_t(p.start);
            r.y2 = int16_t(p.end);
        }
        r.count = int16_t(kept.size());
        out.push_back(r);
        nodes.push_back(std::move(kept));
    }
    // If no piece survived, this is still a valid array to free, and *count becomes 0.
    ocr_line_record* fresh = alloc_zero<ocr_line_record>(out.size());
    if (!fresh) return 1;
    for (size_t i = 0; i < out.size(); ++i) {
        fresh[i] = out[i];
        fresh[i].nodes = alloc_zero<ocr_char_node>(nodes[i].size());
        if (!fresh[i].nodes) {
            // Frees the lines finished so far. The old array has not been touched yet, so after a
            // failure the caller still holds its lines unchanged.
            ryoiki_s_free_lines(fresh, int(i));
            return 1;
        }
        for (size_t k = 0; k < nodes[i].size(); ++k) {
            fresh[i].nodes[k] = nodes[i][k];
            // The links point into the line's own array, so that array must not be moved or copied
            // without linking again.
            fresh[i].nodes[k].next = k + 1 < nodes[i].size() ? &fresh[i].nodes[k + 1] : nullptr;
            fresh[i].nodes[k].prev = k ? &fresh[i].nodes[k - 1] : nullptr;
        }
        fresh[i].next = i + 1 < out.size() ? &fresh[i + 1] : nullptr;
    }
    // The old lines go once the new ones are complete. Nothing after this can fail, which is why
    // the callers may turn an exception into an error code and still have valid lines.
    ryoiki_s_free_lines(old, *count);
    *lines = fresh;
    *count = int(out.size());
    return 0;
}

// Nodes of a line in order along it.
std::vector<int> order_of(const ocr_line_record& L) {
    // A negative count is treated as no nodes. The result holds indices, so the line itself keeps
    // its order.
    std::vector<int> idx(size_t(L.count > 0 ? L.count : 0));
    for (size_t i = 0; i < idx.size(); ++i) idx[i] = int(i);
    int d = L.direction;
    std::stable_sort(idx.begin(), idx.end(),
                     [&](int a, int b) { return node_pos(L.nodes[a], d) < node_pos(L.nodes[b], d); });
    return idx;
}

int line_start(const ocr_line_record& L) { return horizontal(L.direction) ? L.x1 : L.y1; }
int line_end(const ocr_line_record& L) { return horizontal(L.direction) ? L.x2 : L.y2; }

// Cuts one line into pieces where cut(cur, next) holds for consecutive nodes.
template <class Cut>
void cut_line(int index, const ocr_line_record& L, std::vector<piece>& pieces, Cut cut, bool bridge_dots) {
    std::vector<int> idx = order_of(L);
    int d = L.direction;
    // Starts as the whole line. The line's end is inclusive, so + 2 lets a node that ends on the
    // last pixel pass the strict test in apply_pieces.
    piece p{index, line_start(L), line_end(L) + 2};
    // Written as k + 1 < size because size - 1 would wrap around for an empty line.
    for (size_t k = 0; k + 1 < idx.size();) {
        size_t nextK = k + 1;
        const ocr_char_node& cur = L.nodes[idx[k]];
        if (bridge_dots) {
            const ocr_char_node& nx = L.nodes[idx[nextK]];
            // A speck of at most 4 by 4 pixels is passed over, so that the gap is measured to the
            // node behind it; otherwise it would split a wide gap into two narrow ones. The last
            // node is not passed over, as there is nothing behind it.
            if (nx.width <= 4 && nx.height <= 4 && nextK + 1 < idx.size()) ++nextK;
        }
        const ocr_char_node& nx = L.nodes[idx[nextK]];
        if (cut(cur, nx)) {
            // Ends the piece just behind the current node and starts the next at the following
            // one. A speck passed over in the gap then lies in neither piece and is dropped by
            // apply_pieces.
            p.end = node_pos(cur, d) + node_size(cur, d) + 1;
            pieces.push_back(p);
            p = {index, node_pos(nx, d), line_end(L) + 2};
        }
        k = nextK;
    }
    // The rest of the line, or the whole line if there was no cut, so a line gives at least one
    // piece.
    pieces.push_back(p);
}

// Takes over the histogram and frees it, so callers can use the same pointer for their next one.
int dominant_of(uint16_t* h, int largest, int peak) {
    int status = 0;
    int v = h ? dominant(h, largest, peak, &status) : 0;
    ocr_mem_free(h, OCR_MEM_HERE);
    return v;
}

// Raises small character sizes, so that narrow characters do not make the gap limit too tight: 4
// becomes 16, 10 becomes 30, and 20 stays 20.
int widen_small(int w) {
    if (w < 5) return 4 * w;
    if (w < 14) return 2 * w + 10;
    return w;
}

}  // namespace

// Releases what the records hold before the array itself; a null array is allowed.
void ryoiki_s_free_lines(ocr_line_record* lines, int count) {
    if (!lines) return;
    for (int i = 0; i < count; ++i) tools_release_line_arrays(&lines[i]);
    ocr_mem_free(lines, OCR_MEM_HERE);
}

// Counts the lengths of the lines from `start` up to but not including `end`. The caller owns the
// histogram, which has *largest + 1 bins and is not null even for an empty range.
int ryoiki_s_line_length_histogram(const ocr_line_record* lines, int start, int end, int direction,
                                   uint16_t** histogram, int* largest, int* peak) {
    *histogram = nullptr;
    *largest = *peak = 0;
    int top = 0;
    for (int i = start; i < end; ++i) {
        // The absolute value keeps a line with swapped ends from giving a negative bin; both ends
        // are inclusive, hence + 1.
        int v = horizontal(direction) ? abs(lines[i].x2 - lines[i].x1) + 1 : abs(lines[i].y2 - lines[i].y1) + 1;
        top = std::max(top, v);
    }
    uint16_t* h = alloc_zero<uint16_t>(size_t(top) + 1);
    if (!h) return 1;
    for (int i = start; i < end; ++i) {
        int v = horizontal(direction) ? abs(lines[i].x2 - lines[i].x1) + 1 : abs(lines[i].y2 - lines[i].y1) + 1;
        if (h[v] < 0xFFFF) ++h[v];
        *peak = std::max(*peak, int(h[v]));
    }
    *histogram = h;
    *largest = top;
    return 0;
}

// Counts the nodes' extent along the line, width for horizontal and height for vertical lines.
// Ownership and size of the histogram are as for the line lengths.
int ryoiki_s_char_size_histogram(const ocr_line_record* lines, int start, int end, int direction,
                                 uint16_t** histogram, int* largest, int* peak) {
    *histogram = nullptr;
    *largest = *peak = 0;
    int top = 0;
    for (int i = start; i < end; ++i)
        for (int k = 0; lines[i].nodes && k < lines[i].count; ++k)
            top = std::max(top, std::max(0, int(node_size(lines[i].nodes[k], direction))));
    uint16_t* h = alloc_zero<uint16_t>(size_t(top) + 1);
    if (!h) return 1;
    for (int i = start; i < end; ++i)
        for (int k = 0; lines[i].nodes && k < lines[i].count; ++k) {
            // Negative extents go to bin 0, as they do in the search for the largest one above.
            int v = std::max(0, int(node_size(lines[i].nodes[k], direction)));
            if (h[v] < 0xFFFF) ++h[v];
            *peak = std::max(*peak, int(h[v]));
        }
    *histogram = h;
    *largest = top;
    return 0;
}

// Cuts horizontal lines where the gap between two characters is wide against the usual character
// width. Returns 1 without memory, with the old lines still in place; otherwise *lines and *count
// are replaced, and pointers into the old array are no longer valid.
int ryoiki_s_split_horizontal_lines_at_gaps(ocr_line_record** lines, int* count) {
    ocr_line_record* L = *lines;
    int n = *count;
    uint16_t* h = nullptr;
    int largest = 0, peak = 0;
    if (ryoiki_s_line_length_histogram(L, 0, n, 1, &h, &largest, &peak)) return 1;
    int dominantLength = dominant_of(h, largest, peak);
    if (ryoiki_s_char_size_histogram(L, 0, n, 1, &h, &largest, &peak)) return 1;
    int W = widen_small(dominant_of(h, largest, peak));
    // For a usual width of 20 the limit is 30. A node at 100 with width 20 and the next at 152
    // leave 152 - 120 - 1 = 31 pixels and are cut apart.
    const int limit = int(1.5 * W);
    // Lines of up to 40 percent of the usual length are passed on whole: with a usual length of
    // 500, cutting starts above 200 pixels.
    const int minLength = int(0.4 * dominantLength);
    std::vector<piece> pieces;
    try {
        for (int i = 0; i < n; ++i) {
            if (L[i].x2 - L[i].x1 + 1 > minLength)
                cut_line(i, L[i], pieces,
                         [&](const ocr_char_node& c, const ocr_char_node& x) {
                             return x.x - (c.x + c.width) - 1 > limit;
                         },
                         true);
            else
                pieces.push_back({i, L[i].x1, L[i].x2 + 2});
        }
        return apply_pieces(lines, count, pieces, false);
    } catch (const std::bad_alloc&) {
        return 1;
    }
}

// Cuts vertical lines at wide gaps first and then, if components are given, where one of them
// crosses between two characters. Failure leaves the old lines in place.
int ryoiki_s_split_vertical_lines_at_gaps(ocr_line_record** lines, int* count, const ocr_cc_rect* rule_components,
                                          int rule_count) {
    ocr_line_record* L = *lines;
    int n = *count;
    uint16_t* h = nullptr;
    int largest = 0, peak = 0;
    if (ryoiki_s_char_size_histogram(L, 0, n, 2, &h, &largest, &peak)) return 1;
    int H = widen_small(dominant_of(h, largest, peak));
    std::vector<piece> pieces;
    try {
        for (int i = 0; i < n; ++i) {
            // With fewer than two nodes there is no gap to measure; this also keeps the average
            // below from dividing by zero.
            if (L[i].count < 2) {
                pieces.push_back({i, L[i].y1, L[i].y2 + 2});
                continue;
            }
            int T = H, sum = 0;
            for (int k = 0; k < L[i].count; ++k) sum += L[i].nodes[k].height;
            // A line whose own average height is more than 5 above the usual one is measured by
            // itself, so that large type is not torn apart. With H = 30 the limit is 50; a line
            // averaging 42 gets 70.
            if (sum / L[i].count > H + 5) T = sum / L[i].count;
            const int limit = 5 * T / 3;
            cut_line(i, L[i], pieces,
                     [&](const ocr_char_node& c, const ocr_char_node& x) { return x.y - (c.y + c.height) - 1 > limit; },
                     true);
        }
        if (rule_components && rule_count > 0) {
            // Cut again at rule-like components across the piece.
            std::vector<piece> again;
            for (const piece& p : pieces) {
                const ocr_line_record& S = L[p.line];
                std::vector<int> idx = order_of(S);
                piece q{p.line, p.start, p.end};
                for (size_t k = 0; k + 1 < idx.size(); ++k) {
                    const ocr_char_node& c = S.nodes[idx[k]];
                    const ocr_char_node& x = S.nodes[idx[k + 1]];
                    // The order covers the whole source line, but just pairs that lie within the
                    // present piece may cut it; pairs in other pieces are handled with those.
                    if (c.y < q.start || x.y + x.height >= p.end) continue;
                    bool cut = false;
                    for (int r = 0; r < rule_count && !cut; ++r) {
                        const ocr_cc_rect& R = rule_components[r];
                        if (!(p.start < R.y1 && R.y2 < p.end)) continue;
                        // The component has to reach over the left or the right edge of the line.
                        // For a line from 100 to 140, one from 90 to 120 does, while one from 110
                        // to 130 lies inside and does not cut.
                        bool covers = (R.x1 <= S.x1 && S.x1 < R.x2) || (R.x1 < S.x2 && S.x2 <= R.x2);
                        if (covers && c.y < R.y1 && R.y2 < x.y) cut = true;
                    }
                    if (cut) {
                        q.end = c.y + c.height + 1;
                        again.push_back(q);
                        // The remainder starts at the node after the component and keeps the end
                        // of the original piece, so further components can cut it again.
                        q = {p.line, x.y, p.end};
                    }
                }
                // The remainder is stored even if nothing was cut, so each piece passes on at
                // least one.
                again.push_back(q);
            }
            pieces.swap(again);
        }
        return apply_pieces(lines, count, pieces, true);
    } catch (const std::bad_alloc&) {
        return 1;
    }
}

// Cuts lines where a vertical rule stands between two characters. Specks are not passed over here:
// it is the place of the nodes that counts, not the size of the gap.
int ryoiki_s_split_lines_at_vertical_rules(ocr_line_record** lines, int* count, int rule_count,
                                           const ocr_rule_segment* rules) {
    ocr_line_record* L = *lines;
    std::vector<piece> pieces;
    try {
        for (int i = 0; i < *count; ++i) {
            const ocr_line_record& S = L[i];
            cut_line(i, S, pieces,
                     [&](const ocr_char_node& c, const ocr_char_node& x) {
                         for (int r = 0; r < rule_count; ++r) {
                             const ocr_rule_segment& R = rules[r];
                             if (R.orientation != 5) continue;
                             // A rule at or beyond the line's ends separates nothing within the
                             // line.
                             if (!(S.x1 < R.x1 && R.x2 < S.x2)) continue;
                             // The rule must pass the line's top or bottom edge. For a line from y
                             // = 100 to 140, a rule from 90 to 120 cuts; one from 110 to 130 stays
                             // within the line's height, as a stroke of a character would, and
                             // does not.
                             bool crosses = (R.y1 < S.y1 && S.y1 < R.y2) || (R.y1 < S.y2 && S.y2 <= R.y2);
                             if (crosses && c.x < R.x1 && R.x2 < x.x) return true;
                         }
                         return false;
                     },
                     false);
        }
        return apply_pieces(lines, count, pieces, false);
    } catch (const std::bad_alloc&) {
        return 1;
    }
}

// The counterpart for vertical lines: a horizontal rule between two characters cuts. One-node
// lines are kept even if their node does not fit the recorded extent.
int ryoiki_s_split_lines_at_horizontal_rules(ocr_line_record** lines, int* count, int rule_count,
                                             const ocr_rule_segment* rules) {
    ocr_line_record* L = *lines;
    std::vector<piece> pieces;
    try {
        for (int i = 0; i < *count; ++i) {
            const ocr_line_record& S = L[i];
            cut_line(i, S, pieces,
                     [&](const ocr_char_node& c, const ocr_char_node& x) {
                         for (int r = 0; r < rule_count; ++r) {
                             const ocr_rule_segment& R = rules[r];
                             if (R.orientation != 4) continue;
                             if (!(S.y1 < R.y1 && R.y2 < S.y2)) continue;
                             // The rule must reach over the left or right edge of the line; one
                             // that lies within its width is ignored.
                             bool covers = (R.x1 <= S.x1 && S.x1 < R.x2) || (R.x1 < S.x2 && S.x2 <= R.x2);
                             if (covers && c.y <= R.y1 && R.y2 < x.y) return true;
                         }
                         return false;
                     },
                     false);
        }
        return apply_pieces(lines, count, pieces, true);
    } catch (const std::bad_alloc&) {
        return 1;
    }
}

// Splits at gaps, then at rules across the line direction, and on request groups the result into
// blocks. Returns -1 for unusable arguments, 0 on success and otherwise the code of the step that
// failed. *lines may have been replaced even when a later step fails, so the caller must go on
// with the new pointer.
int ryoiki_s_split_lines(ocr_line_record** lines, int* count, int direction, const ocr_rule_list* rules,
                         const ocr_cc_rect* rule_components, int rule_count, ocr_block_split* split) {
    if (!lines || !*lines || !count || *count <= 0 || (direction != 1 && direction != 2)) {
        if (split) memset(split, 0, sizeof *split);
        return -1;
    }
    int rc;
    bool haveRules = rules && rules->count && rules->rules;
    if (direction == 1) {
        rc = ryoiki_s_split_horizontal_lines_at_gaps(lines, count);
        // The first step may leave no lines at all, and then there is nothing to cut at rules.
        if (!rc && *count > 0 && haveRules)
            rc = ryoiki_s_split_lines_at_vertical_rules(lines, count, rules->count, rules->rules);
    } else {
        rc = ryoiki_s_split_vertical_lines_at_gaps(lines, count, rule_components, rule_count);
        if (!rc && *count > 0 && haveRules)
            rc = ryoiki_s_split_lines_at_horizontal_rules(lines, count, rules->count, rules->rules);
    }
    if (rc) {
        // Keeps the pointer to the marks, which still belong to the caller's structure and would
        // otherwise be lost.
        if (split) *split = {uint16_t(*count), 0, split->marks, 0};
        return rc;
    }
    if (!split) return 0;
    rc = segment_prepare_lines(lines, count, direction);
    if (rc) return rc;
    // One mark per line, counted after the preparation, which receives *count by address.
    uint16_t* marks = alloc_zero<uint16_t>(size_t(*count));
    if (!marks) return 1;
    uint16_t blocks = 0, lineCount = 0, markCount = 0;
    rc = segment_make_blocks(lines, count, direction, 1, &blocks, &lineCount, marks, &markCount);
    // Result 8 is no failure for the caller: the lines are split, but *split keeps its former
    // contents.
    if (rc == 8) {
        ocr_mem_free(marks, OCR_MEM_HERE);
        return 0;
    }
    if (rc) {
        ocr_mem_free(marks, OCR_MEM_HERE);
        *split = {uint16_t(*count), 0, split->marks, 0};
        return rc;
    }
    // The old marks are freed once the new ones are ready, so split->marks must be null or heap
    // memory on entry. The new array passes to the caller with the structure.
    ocr_mem_free(split->marks, OCR_MEM_HERE);
    *split = {blocks, markCount, marks, lineCount};
    return 0;
}

// Empties the short lines and sorts the array into reading order. The number of lines stays the
// same; *emptied tells how many have lost their nodes. Without memory it returns 1 before anything
// has been changed.
int ryoiki_s_sort_line_boxes(ocr_line_record** lines, int count, int direction, uint16_t* emptied) {
    if (emptied) *emptied = 0;
    if (!lines || !*lines || count <= 0) return 0;
    ocr_line_record* copy = alloc_zero<ocr_line_record>(size_t(count));
    if (!copy) return 1;
    // A plain copy of the records, so both arrays point to the same nodes until the old one is
    // freed.
    memcpy(copy, *lines, sizeof(ocr_line_record) * size_t(count));
    int n = 0;
    for (int i = 0; i < count; ++i) {
        ocr_line_record& L = copy[i];
        // Measured along the direction as end minus start: a line from 10 to 49 gives 39 and is
        // emptied, one from 10 to 50 is kept.
        bool shorter = direction == 1 ? L.x2 - L.x1 < 40 : L.y2 - L.y1 < 40;
        if (!shorter) continue;
        L.x1 = L.y1 = 0;
        L.x2 = L.y2 = 1;
        // Frees the nodes through the copy. The old record still holds the stale pointer, which
        // does no harm as the old array is not read again.
        ocr_mem_free(L.nodes, OCR_MEM_HERE);
        L.nodes = nullptr;
        L.count = 0;
        ++n;
    }
    // Horizontal lines go from top to bottom, vertical ones from right to left by their right
    // edge. The sort is stable, so lines at the same position keep their order.
    std::stable_sort(copy, copy + count, [direction](const ocr_line_record& a, const ocr_line_record& b) {
        return direction == 1 ? a.y1 < b.y1 : a.x2 > b.x2;
    });
    // The copied links still point into the old array and in the old order, so they are set anew
    // after sorting.
    for (int i = 0; i < count; ++i) copy[i].next = i + 1 < count ? &copy[i + 1] : nullptr;
    // Frees the array alone and not with ryoiki_s_free_lines, since the nodes now belong to the
    // copy.
    ocr_mem_free(*lines, OCR_MEM_HERE);
    *lines = copy;
    if (emptied) *emptied = uint16_t(n);
    return 0;
}

// ---- Helpers of the module offered on their own.
namespace {

// Side flags with windows of `window` rows and columns at each side.
int side_flags_window(const uint8_t* image, int width, int x1, int y1, int x2, int y2, int window, int* error) {
    *error = 0;
    const int stride = width / 8;
    // Stricter than ryoiki_s_rect_side_flags: the box must end within the whole bytes of the row,
    // or it gets no flags.
    if (!image || x2 < x1 || y2 < y1 || stride <= 0 || x2 / 8 >= stride || x1 < 0 || y1 < 0) return 0;
    try {
        // As the box ends within the row, its own last column is the last one read. The window
        // must not exceed 16, the size of the head and tail arrays.
        return side_flags_of_box(image, stride, x1, y1, x2, y2, x2, false, window, window);
    } catch (const std::bad_alloc&) {
        *error = 1;
        return 0;
    }
}

}  // namespace

// Fills in the flags in place with windows of 10 rows and columns. If memory runs out midway, the
// areas before that point already have their new flags.
int ryoiki_s_area_side_flags(ocr_area_box* areas, int count, const uint8_t* image, int width) {
    for (int i = 0; areas && i < count; ++i) {
        int error = 0;
        int f = side_flags_window(image, width, areas[i].x1, areas[i].y1, areas[i].x2, areas[i].y2, 10, &error);
        if (error) return error;
        areas[i].sides = uint16_t(f);
    }
    return 0;
}

// Differs from ryoiki_s_mean_size_histogram in having no size limits, so specks count too and a
// cleared box falls into bin 1.
int ryoiki_s_mean_size_histogram_all(const ocr_cc_rect* boxes, int count, uint16_t** histogram, int* largest_size,
                                     int* peak_count) {
    *histogram = nullptr;
    *largest_size = 0;
    *peak_count = 0;
    int largest = 0;
    for (int i = 0; boxes && i < count; ++i) largest = std::max(largest, ryoiki_s_mean_size(boxes[i]));
    uint16_t* h = static_cast<uint16_t*>(ocr_mem_calloc(size_t(largest) + 1, sizeof(uint16_t), OCR_MEM_HERE));
    if (!h) return 1;
    int peak = 0;
    for (int i = 0; boxes && i < count; ++i) {
        uint16_t& bin = h[ryoiki_s_mean_size(boxes[i])];
        if (bin < 65535) ++bin;
        peak = std::max(peak, int(bin));
    }
    *histogram = h;
    *largest_size = largest;
    *peak_count = peak;
    return 0;
}

// Counts the gaps between neighbours in the array, so the boxes must already be in order along the
// chosen axis. Fewer than two boxes give a single zero bin. The caller owns the histogram.
int ryoiki_s_gap_histogram(const ocr_cc_rect* boxes, int count, int vertical, uint16_t** histogram, int* largest_gap,
                           int* peak_count) {
    *histogram = nullptr;
    *largest_gap = 0;
    *peak_count = 0;
    auto gap = [&](int i) {
        // Pixels strictly between the two boxes: an end at 20 and a start at 25 leave 4, and
        // touching boxes leave 0.
        return vertical ? int(boxes[i + 1].y1) - int(boxes[i].y2) - 1 : int(boxes[i + 1].x1) - int(boxes[i].x2) - 1;
    };
    int largest = 0;
    for (int i = 0; boxes && i + 1 < count; ++i) largest = std::max(largest, gap(i));
    uint16_t* h = static_cast<uint16_t*>(ocr_mem_calloc(size_t(largest) + 1, sizeof(uint16_t), OCR_MEM_HERE));
    if (!h) return 1;
    int peak = 0;
    // Overlapping neighbours have no gap and are not counted.
    for (int i = 0; boxes && i + 1 < count; ++i) {
        int g = gap(i);
        if (g < 0) continue;
        if (h[g] < 65535) ++h[g];
        peak = std::max(peak, int(h[g]));
    }
    *histogram = h;
    *largest_gap = largest;
    *peak_count = peak;
    return 0;
}

// Copies the boxes whose mean size is more than 58 times the dominant size. The caller owns *big;
// finding none is a success with a null pointer and a count of 0.
int ryoiki_s_find_big_components(const ocr_cc_rect* boxes, int count, int dominant_size, int largest_size,
                                 ocr_cc_rect** big, int* big_count) {
    *big = nullptr;
    *big_count = 0;
    // If the dominant size is also the largest, it gives no comparison and 45 stands in for it, a
    // limit of 2610. A dominant size of 30 with larger boxes present gives 1740.
    const long limit = dominant_size == largest_size ? 58L * 45 : 58L * dominant_size;
    int n = 0;
    for (int i = 0; boxes && i < count; ++i)
        if (ryoiki_s_mean_size(boxes[i]) > limit) ++n;
    if (n == 0) return 0;
    ocr_cc_rect* out = static_cast<ocr_cc_rect*>(ocr_mem_malloc(sizeof(ocr_cc_rect) * size_t(n), OCR_MEM_HERE));
    if (!out) return 1;
    int k = 0;
    // Repeats the test of the counting loop, so exactly n boxes are written, in their original
    // order.
    for (int i = 0; i < count; ++i)
        if (ryoiki_s_mean_size(boxes[i]) > limit) out[k++] = boxes[i];
    *big = out;
    *big_count = n;
    return 0;
}

// Looks at the low eight bits alone: 0x1FF gives 8, not 9.
int ryoiki_s_count_bits(int value) { return popcount8(uint8_t(value)); }
