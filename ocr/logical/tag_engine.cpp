/*
 * Pours recognised characters into table cells and then names the tagged cells after the texts of
 * their headers. The two steps share the work cells: pouring fills each cell's text and length,
 * and tag building reads them back through the header indexes, so pouring has to come first. Each
 * tag has a row side and a column side, built separately in fixed buffers and then joined. A tag
 * that would not fit in 256 bytes is left unwritten rather than cut.
 */
#include "tag_engine.h"

#include <string.h>

namespace {

int64_t box_area(const ocr_rect& r) { return int64_t(r.right - r.left + 1) * int64_t(r.bottom - r.top + 1); }

// One side of a tag: the texts of the chosen header cells, farthest first, with separators.
struct tag_part {
    char text[kTagTextMax + 1] = {};
    int32_t length = 0;
    int32_t total = 0;  // bytes of the chosen headers' texts
    bool failed = false;
};

// Depth -1, or one of at least count, takes all headers; other negative depths take none. Origin 0
// counts from the nearest header, otherwise from the farthest: with 3 headers and depth 2,
// positions 2, 1 or 3, 2.
void build_part(const tag_work_cell* cells, const int32_t* headers, int count, int32_t depth, uint32_t origin,
                uint16_t separator, tag_part* part) {
    const int n = count;
    int m = n;
    if (depth != -1 && depth < n) m = depth < 0 ? 0 : depth;
    // 1-based entry positions, the farthest chosen first.
    int chosen[kTagHeaderMax];
    for (int k = 0; k < m; ++k) chosen[k] = origin == 0 ? m - k : n - k;
    for (int k = 0; k < m; ++k) {
        const int32_t h = headers[chosen[k] - 1];
        if (h < 0) continue;
        if (cells[h].length != kTagOverflow) part->total += cells[h].length;
    }
    int32_t copied = 0;
    for (int k = 0; k < m && !part->failed; ++k) {
        const int32_t h = headers[chosen[k] - 1];
        // An outside or overflowed header fails the side but adds nothing to total, so a side made
        // only of such headers counts as empty in tag_build_tags.
        if (h < 0 || cells[h].length == kTagOverflow) {
            part->failed = true;
            break;
        }
        const tag_work_cell& c = cells[h];
        for (int32_t i = 0; i < c.length; ++i) {
            if (part->length > kTagTextMax - 1) {
                part->failed = true;
                break;
            }
            part->text[part->length++] = c.text[i];
        }
        if (part->failed) break;
        copied += c.length;
        // The separator needs text before it and text still to come, so lengths 3, 0 or 0, 3 get
        // none. The size check keeps at least one byte free after it.
        if (k + 1 < m && separator != 0 && part->length > 0 && part->total - copied > 0) {
            if (part->length >= kTagTextMax - tag_code_bytes(separator)) {
                part->failed = true;
                break;
            }
            if (separator >= 256) part->text[part->length++] = char(separator >> 8);
            if (separator & 0xFF) part->text[part->length++] = char(separator & 0xFF);
        }
    }
}

// Clears all 257 bytes first, which removes old text and supplies the closing NUL; the target must
// be that large.
void write_text(char* to, const char* from, int32_t length) {
    if (!to) return;
    memset(to, 0, kTagTextMax + 1);
    memcpy(to, from, size_t(length > kTagTextMax ? kTagTextMax : length));
}

}  // namespace

void tag_pour_characters(tag_work_cell* cells, int32_t cell_count, const tag_char* chars, int32_t char_count,
                         int32_t* choices) {
    for (int32_t i = 0; i < char_count; ++i) {
        choices[i] = -1;
        const tag_char& ch = chars[i];
        if (tag_skipped_code(ch.code)) continue;
        const uint32_t cx = (uint32_t(ch.box.left) + ch.box.right) / 2;
        const uint32_t cy = (uint32_t(ch.box.top) + ch.box.bottom) / 2;
        int64_t best = 0;
        // The character's centre decides, edges included. The smallest cell containing it wins, so
        // a nested cell beats the one around it; on equal areas the earlier cell stays.
        for (int32_t k = 0; k < cell_count; ++k) {
            const tag_work_cell& c = cells[k];
            if (!c.takes_chars) continue;
            if (cx < c.box.left || cx > c.box.right || cy < c.box.top || cy > c.box.bottom) continue;
            const int64_t a = box_area(c.box);
            if (choices[i] < 0 || a < best) {
                choices[i] = k;
                best = a;
            }
        }
    }
    for (int32_t i = 0; i < char_count; ++i) {
        if (choices[i] < 0) continue;
        tag_work_cell& c = cells[choices[i]];
        if (c.text) tag_append_code(c.text, &c.length, chars[i].code);
    }
}

void tag_build_tags(tag_work_cell* cells, int32_t cell_count, const ocr_tag_options& o) {
    for (int32_t k = 0; k < cell_count; ++k) {
        tag_work_cell& c = cells[k];
        if (!c.tagged) continue;
        tag_part row, column;
        build_part(cells, c.rows, c.row_count, o.row_depth, o.depth_origin, o.row_separator, &row);
        build_part(cells, c.columns, c.column_count, o.column_depth, o.depth_origin, o.column_separator, &column);
        // An empty side lets the other stand alone, without a joiner. When both are empty or the
        // needed side failed, the tag keeps its content.
        if (row.total == 0) {
            if (column.total != 0 && !column.failed) write_text(c.tag, column.text, column.length);
            continue;
        }
        if (column.total == 0) {
            if (!row.failed) write_text(c.tag, row.text, row.length);
            continue;
        }
        if (row.failed || column.failed) continue;
        tag_part& first = o.order == 0 ? row : column;
        const tag_part& second = o.order == 0 ? column : row;
        if (o.joiner != 0) {
            // Leaves room for the joiner and the second side's first character, two bytes if it
            // starts with a Shift-JIS lead byte.
            const int w = tag_lead_width(uint8_t(second.text[0]));
            if (first.length > kTagTextMax - w - tag_code_bytes(o.joiner)) continue;
            if (o.joiner >= 256) first.text[first.length++] = char(o.joiner >> 8);
            if (o.joiner & 0xFF) first.text[first.length++] = char(o.joiner & 0xFF);
        }
        if (first.length + second.length > kTagTextMax) continue;
        char joined[kTagTextMax + 1] = {};
        memcpy(joined, first.text, size_t(first.length));
        memcpy(joined + first.length, second.text, size_t(second.length));
        write_text(c.tag, joined, first.length + second.length);
    }
}
