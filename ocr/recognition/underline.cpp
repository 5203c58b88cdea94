/*
 * Erases underlines from a 1-bit page image and gives the affected text lines new character nodes.
 * For each line box, underline_find_dense_runs collects stretches of mostly black rows in
 * overlapping segments, underline_chain_runs links them from left to right into candidates, and
 * accepted() picks the ones shaped and placed like an underline. The runs and chains tables are
 * scratch memory that remove_underlines allocates once and reuses for each line. Erasing has to
 * finish before rebuild_line runs, since that labels the changed pixels and then overwrites the
 * box the candidates were measured against.
 */
#include "underline.h"

#include <string.h>

#include <algorithm>

#include "clabel.h"
#include "line_records.h"
#include "memcorewrapper.h"
#include "tools.h"
#include "x.h"

namespace {
// States of a run while chains are built: kStart and kJoined mark thin runs already used up by a
// chain, while kThin and kThick runs can still start one. A thick run is never marked as used, so
// several chains may pass through it.
enum : int32_t { kThin = 0, kStart = 1, kJoined = 2, kThick = 9 };

// Set bits of every byte (a table: the baseline instruction set has no bit count).
struct ByteBits {
    uint8_t of[256];
    constexpr ByteBits() : of() {
        for (int v = 0; v < 256; ++v) of[v] = uint8_t((v & 1) + ((v >> 1) & 1) + ((v >> 2) & 1) + ((v >> 3) & 1) +
                                                      ((v >> 4) & 1) + ((v >> 5) & 1) + ((v >> 6) & 1) + ((v >> 7) & 1));
    }
};
constexpr ByteBits kByteBits;

// Black pixels of columns from..to (inclusive) of one row.
int count_black(const uint8_t* row, int from, int to) {
    // The masks cut the partial bytes at both ends. For columns 10 to 20, first is 1 and last is
    // 2, left is 0x3F (6 columns) and right is 0xF8 (5 columns), together the 11 columns asked
    // for.
    const int first = from / 8, last = to / 8;
    const uint8_t left = uint8_t(0xFFu >> (from % 8)), right = uint8_t(0xFFu << (7 - to % 8));
    // Within a single byte both masks must apply at once; the sum below would count that byte
    // twice.
    if (first == last) return kByteBits.of[row[first] & left & right];
    int n = kByteBits.of[row[first] & left] + kByteBits.of[row[last] & right];
    for (int b = first + 1; b < last; ++b) n += kByteBits.of[row[b]];
    return n;
}

int height_of(const underline_run& r) { return r.y_last - r.y_first + 1; }

// A candidate that reaches the bottom of the line box, lies nearer its bottom than its top,
// starts more than 5 rows below the top and is at least 3 x cs long.
bool accepted(const underline_chain& c, int y1, int y2, int char_size) {
    // With a box of rows 100 to 139 and a chain of rows 134 to 137, the distances are 2 at the
    // bottom and 34 at the top, so the position passes; with char_size 20 the chain must also span
    // at least 60 columns.
    return y2 - c.y_bottom <= 3 && std::abs(c.y_bottom - y2) < std::abs(c.y_top - y1) && std::abs(c.y_top - y1) > 5 &&
           c.x_to - c.x_from + 1 >= 3 * char_size;
}

// New nodes from the components of the line box, which the erasing changed.
int rebuild_line(ocr_line_record& l, const uint8_t* image, int width, int height) {
    // Works on a masked copy of the box, so pixels left and right of the line cannot form
    // components. The record is changed only once the new nodes are complete: on a nonzero result
    // the line still has its old nodes and box.
    uint8_t* crop = nullptr;
    int cw = 0, ch = 0;
    if (x_crop_box(image, width, height, l.x1, l.y1, l.x2, l.y2, &crop, &cw, &ch)) return 1;
    ocr_cc_rect* components = nullptr;
    int found = 0;
    const ocr_rect clip = {0, 0, uint16_t(cw - 1), uint16_t(ch - 1)};
    const int labelled = clabel_label_components(&components, &found, crop, uint16_t(cw), uint16_t(ch),
                                                 uint16_t(cw / 8), nullptr, nullptr, &clip);
    ocr_mem_free(crop, OCR_MEM_HERE);
    if (labelled == 8) {
        // Nothing but the underline was there: the line stays, empty, and the region goes on.
        ocr_mem_free(l.nodes, OCR_MEM_HERE);
        l.nodes = nullptr;
        l.count = 0;
        l.line_id = 0;
        return 0;
    }
    if (labelled) return labelled;
    auto* merged = static_cast<ocr_cc_rect*>(ocr_mem_malloc(size_t(found) * sizeof(ocr_cc_rect), OCR_MEM_HERE));
    int n = 0;
    if (!merged || tools_merge_overlapping_components(components, found, merged, &n)) {
        ocr_mem_free(merged, OCR_MEM_HERE);
        ocr_mem_free(components, OCR_MEM_HERE);
        return 1;
    }
    ocr_mem_free(components, OCR_MEM_HERE);
    auto* nodes = static_cast<ocr_char_node*>(ocr_mem_calloc(size_t(n), sizeof(ocr_char_node), OCR_MEM_HERE));
    if (!nodes) {
        ocr_mem_free(merged, OCR_MEM_HERE);
        return 1;
    }
    // The crop starts at a whole byte, so component columns count from l.x1 rounded down to a
    // multiple of 8. With l.x1 = 45 the crop starts at 40, and a component at column 7 becomes a
    // node at x = 47. Rows need no rounding.
    const int x0 = l.x1 & ~7, y0 = l.y1;
    int x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    for (int k = 0; k < n; ++k) {
        const ocr_cc_rect& c = merged[k];
        ocr_char_node& node = nodes[k];
        // The nodes are linked in array order inside one allocation, so freeing l.nodes releases
        // the whole list.
        node.next = k + 1 < n ? &nodes[k + 1] : nullptr;
        node.x = int16_t(c.x1 + x0);
        node.y = int16_t(c.y1 + y0);
        node.width = int16_t(c.x2 - c.x1 + 1);
        node.height = int16_t(c.y2 - c.y1 + 1);
        const int right = node.x + node.width - 1, bottom = node.y + node.height - 1;
        // The first node seeds the box; the zeros set above would otherwise win every minimum.
        x1 = k ? std::min<int>(x1, node.x) : node.x;
        y1 = k ? std::min<int>(y1, node.y) : node.y;
        x2 = k ? std::max(x2, right) : right;
        y2 = k ? std::max(y2, bottom) : bottom;
    }
    ocr_mem_free(merged, OCR_MEM_HERE);
    // The box shrinks to what is left after erasing; l.work still holds the bottom row from
    // before.
    l.x1 = int16_t(x1);
    l.y1 = int16_t(y1);
    l.x2 = int16_t(x2);
    l.y2 = int16_t(y2);
    ocr_mem_free(l.nodes, OCR_MEM_HERE);
    l.nodes = nodes;
    l.count = int16_t(n);
    l.line_id = n;
    return 0;
}

// Shared body of both public entry points. A line that is skipped or has no candidate keeps its
// nodes and does not change the result; a line that is too tall or a failed rebuild ends the loop
// with its code.
int remove_underlines(ocr_line_record** lines, int count, uint8_t* image, int width, int height, int char_size,
                      ocr_rect* rule_boxes, uint16_t* rule_count) {
    if (!lines || !*lines || count <= 0) return 0;
    auto* runs = static_cast<underline_run*>(ocr_mem_malloc(UNDERLINE_MAX_RUNS * sizeof(underline_run), OCR_MEM_HERE));
    auto* chains =
        static_cast<underline_chain*>(ocr_mem_malloc(UNDERLINE_MAX_CHAINS * sizeof(underline_chain), OCR_MEM_HERE));
    int result = 0;
    if (!runs || !chains) result = 1;
    for (int li = 0; li < count && result == 0; ++li) {
        ocr_line_record& l = (*lines)[li];
        // Set ahead of the checks, so lines skipped below get it as well.
        l.work = l.y2;
        const int H = l.y2 - l.y1 + 1;
        if (H > UNDERLINE_MAX_LINE_HEIGHT) {
            result = 8;
            break;
        }
        // A box outside the image has no pixels to look at.
        if (!image || l.x1 < 0 || l.y1 < 0 || l.x1 > l.x2 || l.y1 > l.y2 || l.x2 >= width || l.y2 >= height) continue;
        memset(runs, 0, UNDERLINE_MAX_RUNS * sizeof(underline_run));
        memset(chains, 0, UNDERLINE_MAX_CHAINS * sizeof(underline_chain));
        // Half height 0 judges each row alone. With char_size 20 a segment is 60 columns long and
        // a row needs more than 48 black pixels. A negative result, meaning too many runs, skips
        // the line just as finding none does.
        const int found = underline_find_dense_runs(image, l.x1, l.y1, l.x2 - l.x1 + 1, H, width, 3 * char_size, 0, runs);
        if (found <= 0) continue;
        const int candidates = underline_chain_runs(found, runs, l.y1, l.y2, chains);
        if (candidates <= 0) continue;
        bool any = false;
        for (int c = 0; c < candidates; ++c) {
            const underline_chain& u = chains[c];
            if (!accepted(u, l.y1, l.y2, char_size)) continue;
            // Goes over all runs of the line, not just the members of the chain: whatever lies
            // within the chain's columns and starts at or below its top row is erased, thick runs
            // included.
            for (int k = 0; k < found; ++k) {
                const underline_run& r = runs[k];
                int top = r.y_first, bottom = r.y_last;
                if (u.x_from <= r.x_from && r.x_to <= u.x_to && u.y_top <= r.y_first) {
                    // One more row on each side is cleared, kept inside the image, to take edge
                    // rows too sparse to count as dense. A run of rows 134 to 136 clears 133 to
                    // 137.
                    top = std::max(0, r.y_first - 1);
                    bottom = std::min(r.y_last + 1, height - 1);
                    underline_erase_box(&image, width, r.x_from, top, r.x_to, bottom);
                }
                // Runs that were not erased are recorded too, with their own rows; erased ones
                // carry the widened rows. The count continues from the caller's value, so the
                // limit spans all lines.
                if (rule_boxes && rule_count && *rule_count < UNDERLINE_MAX_RULE_BOXES)
                    rule_boxes[(*rule_count)++] = {uint16_t(r.x_from), uint16_t(top), uint16_t(r.x_to), uint16_t(bottom)};
            }
            l.underline = 1;
            any = true;
        }
        // Waits until every chain has been handled, because the rebuild replaces the box that
        // accepted() compares with.
        if (any) result = rebuild_line(l, image, width, height);
    }
    ocr_mem_free(runs, OCR_MEM_HERE);
    ocr_mem_free(chains, OCR_MEM_HERE);
    return result;
}
}  // namespace

// Slides a segment over the box in half-length steps and closes a run wherever density ends. For
// width 200 and length 60 the segments start at 0, 30, 60, 90, 120 and finally 140, which is
// pulled back to end at the right edge. Runs come out ordered by left edge, which the single pass
// in underline_chain_runs builds on. The caller provides room for UNDERLINE_MAX_RUNS entries.
int underline_find_dense_runs(const uint8_t* image, int x1, int y1, int width, int height, int image_width,
                              int segment_length, int half_height, underline_run* runs) {
    if (width <= 1 || height <= 0 || segment_length <= 0) return 0;
    const size_t stride = size_t(image_width + 7) / 8;
    const int L = segment_length, r = std::max(0, half_height);
    // A length of 1 would give a step of 0, and the segment would never advance.
    const int step = std::max(1, L / 2);
    const int threshold = int(0.8f * float(L * (2 * r + 1)));
    int n = 0;
    for (int k = 0;; ++k) {
        int from = k * step, to = from + L - 1;
        const bool last = to > width - 1;
        if (last) {
            // In a box narrower than the segment this covers the full width, but the threshold
            // stays: 50 columns with length 60 still need more than 48 black pixels per row when r
            // is 0.
            from = std::max(0, width - L);
            to = width - 1;
        }
        int start = -1;
        // Goes one row past the last valid window; dense stays false there, which closes a run
        // that reaches the bottom.
        for (int y = y1 + r; y <= y1 + height - 1 - r + 1; ++y) {
            bool dense = false;
            if (y <= y1 + height - 1 - r) {
                int sum = 0;
                for (int dy = -r; dy <= r; ++dy) sum += count_black(image + size_t(y + dy) * stride, x1 + from, x1 + to);
                dense = sum > threshold;
            }
            if (dense && start < 0) start = y;
            if (!dense && start >= 0) {
                if (n == UNDERLINE_MAX_RUNS) return -9;
                runs[n++] = {x1 + from, x1 + to, start, y - 1, kThin};
                start = -1;
            }
        }
        if (last) break;
    }
    return n;
}

// Each unused run starts a chain that grows to the right in one pass over the list. Thin runs
// define the rows of a chain; thick ones, such as places where glyphs merge with the line, only
// carry it across columns. For a box of 45 rows the limit is 13, so runs of 14 rows or more are
// thick.
int underline_chain_runs(int run_count, underline_run* runs, int y1, int y2, underline_chain* chains) {
    const int thick = int(0.3 * double(y2 - y1 + 1));
    for (int i = 0; i < run_count; ++i) runs[i].kind = height_of(runs[i]) > thick ? kThick : kThin;
    int n = 0;
    for (int s = 0; s < run_count; ++s) {
        underline_run& start = runs[s];
        if (start.kind != kThin && start.kind != kThick) continue;
        if (n == UNDERLINE_MAX_CHAINS) return -10;
        bool thin_mode = start.kind == kThin;
        if (thin_mode) start.kind = kStart;
        // cur_top, cur_bottom and ref follow the latest thin run, so a slightly slanted line can
        // be tracked step by step, while y_top and y_bottom keep the full extent.
        int right = start.x_to, cur_top = start.y_first, cur_bottom = start.y_last;
        int y_top = start.y_first, y_bottom = start.y_last, ref = height_of(start);
        for (int j = 0; j < run_count; ++j) {
            underline_run& r = runs[j];
            if (r.kind == kStart || r.kind == kJoined) continue;
            // The run must touch or overlap the chain's right end and also extend it. With right =
            // 59, runs 30 to 89 and 60 to 119 qualify; one starting at 61 leaves a gap, and one
            // ending at 59 adds nothing.
            const bool x_meets = r.x_from <= right + 1 && right < r.x_to;
            if (!x_meets) continue;
            const bool y_meets = cur_bottom + 1 >= r.y_first && cur_top - 1 <= r.y_last;
            const int h = height_of(r);
            if (thin_mode) {
                if (!y_meets) continue;
                // The rows and reference height stay those of the last thin run, so the next thin
                // run is compared with the line and not with the thick block.
                if (r.kind == kThick) {
                    right = r.x_to;
                } else if (ref - 4 <= h && h <= ref + 4) {
                    right = r.x_to;
                    cur_top = r.y_first;
                    cur_bottom = r.y_last;
                    ref = h;
                    y_top = std::min(y_top, r.y_first);
                    y_bottom = std::max(y_bottom, r.y_last);
                    r.kind = kJoined;
                }
            } else if (r.kind == kThick) {
                right = r.x_to;
            } else {
                // The first thin run after a thick start replaces the rows taken from that start;
                // from here on the stricter thin rules apply.
                right = r.x_to;
                cur_top = y_top = r.y_first;
                cur_bottom = y_bottom = r.y_last;
                ref = h;
                r.kind = kJoined;
                thin_mode = true;
            }
        }
        chains[n++] = {start.x_from, right, y_top, y_bottom};
    }
    return n;
}

// Coordinates are not clipped here, so the caller must keep them inside the image. The masks hold
// the bits to preserve: for columns 10 to 20 they are 0xC0 in the first byte and 0x07 in the last.
void underline_erase_box(uint8_t** image, int image_width, int x_from, int y_from, int x_to, int y_to) {
    if (!image || !*image || y_to < y_from || x_to < x_from) return;
    const size_t stride = size_t(image_width + 7) / 8;
    const int first = x_from / 8, last = x_to / 8;
    const uint8_t keep_left = uint8_t(~(0xFFu >> (x_from % 8))), keep_right = uint8_t(~(0xFFu << (7 - x_to % 8)));
    for (int y = y_from; y <= y_to; ++y) {
        uint8_t* row = *image + size_t(y) * stride;
        if (first == last) {
            // With both ends in one byte, a pixel survives if it lies outside either end, hence
            // the OR.
            row[first] &= uint8_t(keep_left | keep_right);
            continue;
        }
        row[first] &= keep_left;
        if (last - first > 1) memset(row + first + 1, 0, size_t(last - first - 1));
        row[last] &= keep_right;
    }
}

int underline_remove_underlines(ocr_line_record** lines, int count, uint8_t* image, int width, int height,
                                uint16_t char_size, int, ocr_rect* rule_boxes, uint16_t* rule_count) {
    return remove_underlines(lines, count, image, width, height, char_size, rule_boxes, rule_count);
}

// The null rule arguments switch the recording off.
int underline_remove_underlines2(ocr_line_record** lines, int count, uint8_t* image, int width, int height,
                                 uint16_t char_size, int) {
    return remove_underlines(lines, count, image, width, height, char_size, nullptr, nullptr);
}
