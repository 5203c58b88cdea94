// Lines of a read block and the character sizes of its lines, apart from the reading so that
// the colour steps' block reading gets them without the recognition exports.
#include <string.h>

#include <algorithm>

#include "core_services.h"
#include "engineparam.h"
#include "segmentcolorrecognition.h"

namespace {

inline bool zero_rect(const ocr_rect& r) { return !r.left && !r.top && !r.right && !r.bottom; }
// These codes separate lines; the character carrying one belongs to no line.
inline bool line_end(uint16_t code) { return code == 10 || code == 11 || code == 12 || code == 0xFFFE; }
// Entries with these codes keep their place in a line but count neither for its size nor for its
// share of letters.
inline bool no_char(uint16_t code) { return code == 0xFFFD || code == 0xFFFF; }
inline bool sized(const ocr_doc_char* c) {
    return !zero_rect(c->rect2) && !no_char(c->candidates[0].code) && c->size > 0;
}

// Scales the largest character of a line up to the line's size: 20 becomes 23.2 for a mostly
// alphanumeric line and 21 for others.
double line_factor(const ocr_doc_line* line) { return segmentcolorrecognition_is_alnum_line(line) ? 1.16 : 1.05; }

// Steps shared by the line building and the re-sizing: evening out, the sizes written back
// into the characters, and the block's mean.
void settle_sizes(ocr_doc_block* block, int vertical) {
    // Evening out comes first, so that the characters and the block mean receive the final line
    // sizes.
    segmentcolorrecognition_group_line_sizes(block->line_count, block->lines, vertical);
    double sum = 0;
    int n = 0;
    for (uint32_t i = 0; i < block->line_count; ++i) {
        ocr_doc_line* line = block->lines[i];
        for (uint32_t k = 0; k < line->char_count; ++k) line->chars[k]->size = line->char_size;
        // Lines without a size are left out of the mean: 20, 0 and 24 give 22, not 14.67.
        if (line->char_size > 0) sum += line->char_size, ++n;
    }
    block->char_size = n ? sum / n : 0.0;
}

// Four inclusive code ranges, lo[k] to hi[k]. Codes are compared as plain 16-bit numbers, so a
// range may run across a change of lead byte, as Big5's 0xA2E9 to 0xA343 does.
struct full_width_ranges {
    uint16_t lo[4], hi[4];
};
const full_width_ranges kRanges[4] = {
    {{0x8260, 0x8281, 0x824F, 0x8141}, {0x8279, 0x829A, 0x8258, 0x81AC}},  // Shift-JIS
    {{0xA3C1, 0xA3E1, 0xA3B0, 0xA1A2}, {0xA3DA, 0xA3FA, 0xA3B9, 0xA1FE}},  // GBK
    {{0xA2CF, 0xA2E9, 0xA2AF, 0xA141}, {0xA2E8, 0xA343, 0xA2B8, 0xA241}},  // Big5
    {{0xA3C1, 0xA3E1, 0xA3B0, 0xA1A2}, {0xA3DA, 0xA3FA, 0xA3B9, 0xA1EB}},  // EUC-KR
};

}  // namespace

// The characters' own line pointers are not cleared, so a caller must free the characters or point
// them at new lines afterwards.
void segmentcolorrecognition_free_lines(ocr_doc_block* block) {
    for (uint32_t i = 0; block->lines && i < block->line_count; ++i)
        if (ocr_doc_line* line = block->lines[i]) {
            COLOR_FREE(line->chars);
            COLOR_FREE(line);
        }
    COLOR_FREE(block->lines);
    block->lines = nullptr, block->line_count = 0;
}

// ---- Character sizes.

int segmentcolorrecognition_is_alnum_line(const ocr_doc_line* line) {
    const uint32_t enc = ocr_encoding_mode;
    // The encoding flags are tested in this order and the first one set wins. With none set the
    // answer is 0, even for pure ASCII text.
    const full_width_ranges* fw = enc & OCR_ENCODING_SHIFT_JIS ? &kRanges[0]
                                  : enc & OCR_ENCODING_GBK     ? &kRanges[1]
                                  : enc & OCR_ENCODING_BIG5    ? &kRanges[2]
                                  : enc & OCR_ENCODING_EUC_KR  ? &kRanges[3]
                                                               : nullptr;
    if (!fw) return 0;
    uint32_t n = 0, a = 0;
    for (uint32_t i = 0; i < line->char_count; ++i) {
        const ocr_doc_char* c = line->chars[i];
        const uint16_t code = c->candidates[0].code;
        if (zero_rect(c->rect2) || no_char(code)) continue;
        ++n;
        // Letters, digits and punctuation: every printable ASCII code but the space.
        bool alnum = code >= 0x21 && code <= 0x7E;
        for (int k = 0; k < 4 && !alnum; ++k) alnum = code >= fw->lo[k] && code <= fw->hi[k];
        a += alnum;
    }
    // At least 80 percent must match, in whole numbers: 4 of 5 passes (20 >= 20), 3 of 4 does not
    // (15 >= 16). A line with nothing countable is not alphanumeric.
    return n > 0 && 5 * a >= 4 * n ? 1 : 0;
}

// The line gets its own array of pointers, copied from the run starting at first; the characters
// remain the block's. Null means only that memory ran out.
ocr_doc_line* segmentcolorrecognition_make_line(ocr_doc_block* block, int vertical, ocr_doc_char** first,
                                                uint32_t count) {
    ocr_doc_line* line = COLOR_ALLOC(ocr_doc_line, 1);
    if (!line) return nullptr;
    line->block = block;
    line->direction = BYTE(vertical);
    line->chars = COLOR_ALLOC(ocr_doc_char*, count ? count : 1);
    if (!line->chars) {
        COLOR_FREE(line);
        return nullptr;
    }
    memcpy(line->chars, first, sizeof(ocr_doc_char*) * count);
    line->char_count = count;
    double largest = 0;
    bool any = false;
    for (uint32_t i = 0; i < count; ++i) {
        const ocr_doc_char* c = first[i];
        // Characters without a usable size stay in the list but shape neither the box nor the
        // size.
        if (!sized(c)) continue;
        const ocr_rect& r = c->rect2;
        // The first sized character sets the box outright; a minimum against the initial zeros
        // would pin the corner at 0.
        if (!any) {
            line->x1 = int16_t(r.left), line->y1 = int16_t(r.top), line->x2 = int16_t(r.right),
            line->y2 = int16_t(r.bottom);
        } else {
            line->x1 = std::min<int16_t>(line->x1, int16_t(r.left));
            line->y1 = std::min<int16_t>(line->y1, int16_t(r.top));
            line->x2 = std::max<int16_t>(line->x2, int16_t(r.right));
            line->y2 = std::max<int16_t>(line->y2, int16_t(r.bottom));
        }
        any = true;
        largest = std::max(largest, c->size);
    }
    // A count of 0 tells segmentcolorrecognition_make_lines to drop this line, as distinct from
    // the null of a memory failure.
    if (!any) {
        line->char_count = 0;
        line->char_size = 0;
        return line;
    }
    // The factor reads the line's characters and count, so both must be filled in before this
    // point.
    line->char_size = line_factor(line) * largest;
    return line;
}

double segmentcolorrecognition_mean_line_size(ocr_doc_line* const* group, uint32_t count) {
    double sum = 0;
    for (uint32_t i = 0; i < count; ++i) sum += group[i]->char_size;
    return count ? sum / count : 0.0;
}

// Gives neighbouring lines of similar size one common size. Each pass starts a group with the
// first remaining line, adds followers that fit and leaves the others for later passes; the first
// line always goes, so the loop ends.
void segmentcolorrecognition_group_line_sizes(uint32_t count, ocr_doc_line** lines, int vertical) {
    if (count < 2) return;
    ocr_doc_line** rest = COLOR_ALLOC(ocr_doc_line*, count);
    ocr_doc_line** group = COLOR_ALLOC(ocr_doc_line*, count);
    if (!rest || !group) {
        // Evening out is a refinement: without memory the sizes stay as they are.
        COLOR_FREE(rest), COLOR_FREE(group);
        return;
    }
    // Sorting works on a copy, so the block's line order is untouched. Vertical lines run from
    // right to left, horizontal ones from top to bottom.
    memcpy(rest, lines, sizeof(ocr_doc_line*) * count);
    if (vertical)
        std::stable_sort(rest, rest + count, [](const ocr_doc_line* a, const ocr_doc_line* b) { return a->x1 > b->x1; });
    else
        std::stable_sort(rest, rest + count, [](const ocr_doc_line* a, const ocr_doc_line* b) { return a->y1 < b->y1; });
    const double t = get_engine_param_SameCharSizeTh();
    uint32_t left = count;
    while (left) {
        uint32_t g = 0;
        group[g++] = rest[0];
        int gx1 = rest[0]->x1, gy1 = rest[0]->y1, gx2 = rest[0]->x2, gy2 = rest[0]->y2;
        uint32_t keep = 0;
        bool scanning = true;
        for (uint32_t i = 1; i < left; ++i) {
            ocr_doc_line* l = rest[i];
            // Only lines that overlap the group's box along the writing direction are compared;
            // one in another column is passed over without ending the scan.
            const bool across = vertical ? gy2 >= l->y1 && gy1 <= l->y2 : gx2 >= l->x1 && gx1 <= l->x2;
            if (scanning && across) {
                // The mean moves with the group. If t were 0.1, a line of 20 would accept 22, and
                // the new mean of 21 would then accept up to 23.1.
                const double M = segmentcolorrecognition_mean_line_size(group, g);
                if ((1 - t) * M <= l->char_size && l->char_size <= (1 + t) * M) {
                    group[g++] = l;
                    gx1 = std::min<int>(gx1, l->x1), gy1 = std::min<int>(gy1, l->y1);
                    gx2 = std::max<int>(gx2, l->x2), gy2 = std::max<int>(gy2, l->y2);
                    continue;
                }
                // The first overlapping line of a different size closes the group, so lines beyond
                // a heading, for example, do not join those before it.
                scanning = false;
            }
            // Remaining lines are packed to the front in order. keep stays below i, so no unread
            // entry is overwritten.
            rest[keep++] = l;
        }
        if (g >= 2) {
            const double M = segmentcolorrecognition_mean_line_size(group, g);
            for (uint32_t i = 0; i < g; ++i) group[i]->char_size = M;
        }
        left = keep;
    }
    COLOR_FREE(rest), COLOR_FREE(group);
}

int segmentcolorrecognition_make_lines(ocr_doc_block* block, int vertical) {
    block->char_size = 0;
    if (!block->chars || block->char_count == 0) return 1;
    const uint32_t n = block->char_count;
    uint32_t slots = 0;
    // Slots are an upper bound: one for each line end, plus one if the last run is not terminated.
    // The codes A, B, 10, C give 2; empty runs leave slots unused.
    for (uint32_t i = 0; i < n; ++i) slots += line_end(block->chars[i]->candidates[0].code);
    if (!line_end(block->chars[n - 1]->candidates[0].code)) ++slots;
    ocr_doc_line** lines = COLOR_ALLOC(ocr_doc_line*, slots ? slots : 1);
    if (!lines) return 0;
    uint32_t kept = 0, start = 0;
    bool failed = false;
    // The step i == n acts as a final line end and closes a last run that has none.
    for (uint32_t i = 0; i <= n && !failed; ++i) {
        if (i < n && !line_end(block->chars[i]->candidates[0].code)) continue;
        if (i > start) {
            ocr_doc_line* line = segmentcolorrecognition_make_line(block, vertical, block->chars + start, i - start);
            if (!line) {
                failed = true;
            } else if (line->char_count == 0) {
                COLOR_FREE(line->chars);
                COLOR_FREE(line);
            } else {
                lines[kept++] = line;
            }
        }
        start = i + 1;
    }
    if (failed) {
        for (uint32_t i = 0; i < kept; ++i) COLOR_FREE(lines[i]->chars), COLOR_FREE(lines[i]);
        COLOR_FREE(lines);
        return 0;
    }
    // The old lines go only once all new ones exist, so a failure above leaves them in place.
    segmentcolorrecognition_free_lines(block);
    block->lines = lines, block->line_count = kept;
    for (uint32_t i = 0; i < kept; ++i)
        for (uint32_t k = 0; k < lines[i]->char_count; ++k) {
            // Pointers are set after the dropped lines are gone, so no character is made to refer
            // to one of those.
            lines[i]->chars[k]->line = lines[i];
            lines[i]->chars[k]->direction = BYTE(vertical);
        }
    settle_sizes(block, vertical);
    return 1;
}

// Recomputes sizes from the characters' current ones without rebuilding the lines, for use after
// character sizes have changed.
int segmentcolorrecognition_update_line_sizes(ocr_doc_block* block) {
    if (!block->chars || !block->char_count || !block->lines || !block->line_count) {
        block->char_size = 0;
        return 1;
    }
    for (uint32_t i = 0; i < block->line_count; ++i) {
        ocr_doc_line* line = block->lines[i];
        double largest = 0;
        for (uint32_t k = 0; k < line->char_count; ++k) {
            const ocr_doc_char* c = line->chars[k];
            if (!no_char(c->candidates[0].code) && c->size > 0) largest = std::max(largest, c->size);
        }
        // A line with no usable character gets 0, which keeps it out of the block's mean.
        line->char_size = largest > 0 ? line_factor(line) * largest : 0.0;
    }
    // The stored direction decides how lines are grouped, so it must be set before this call;
    // segmentcolorrecognition_make_lines takes it as an argument instead.
    settle_sizes(block, block->direction);
    return 1;
}
