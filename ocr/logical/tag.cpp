// Form tagging of the table cells of a version-4 segmentation result: item cells take the
// characters inside them, every other cell a tag made of its row and column headers' texts.
#include <string.h>

#include "cells.h"
#include "logical_alloc.h"
#include "tag_engine.h"

namespace {

constexpr int16_t kNotACell = -1;
constexpr int16_t kItemCell = 3;

// Header numbers are 1-based positions in the cell array; the list ends at the first 0.
int header_indexes(const int32_t* numbers, int32_t cell_count, int32_t* out) {
    int n = 0;
    while (n < kTagHeaderMax && numbers[n] != 0) {
        const int32_t v = numbers[n];
        out[n] = v >= 1 && v <= cell_count ? v - 1 : -1;
        ++n;
    }
    return n;
}

}  // namespace

ocr_status tag_cells(uint32_t mode, const ocr_tag_options* options, ocr_segment_result* result,
                     const ocr_result_char* chars, uint32_t count) {
    if (!result || !options) return 0x20002u;
    // The cells of the version-4 result are its second list.
    tbl_cell4* cells = reinterpret_cast<tbl_cell4*>(result->groups);
    const int32_t cell_count = result->group_count;
    if (!cells || cell_count <= 0) return 0x20003u;
    if (!tag_options_valid(*options)) return 0x2000eu;
    if ((mode & 0xFFFFu) != 1) return 0x20013u;
    const int32_t char_count = int32_t(count & 0xFFFFu);
    if (!chars || char_count == 0 || (options->row_depth == 0 && options->column_depth == 0)) return 0;

    tag_work_cell* work = LS_ALLOC(tag_work_cell, cell_count);
    int32_t* choices = LS_ALLOC(int32_t, char_count);
    tag_char* codes = LS_ALLOC(tag_char, char_count);
    if (!work || !choices || !codes) {
        LS_FREE(work);
        LS_FREE(choices);
        LS_FREE(codes);
        return 0x10001u;
    }
    int32_t items = 0;
    for (int32_t k = 0; k < cell_count; ++k) {
        tbl_cell4& c = cells[k];
        tag_work_cell& w = work[k];
        w.box = ocr_rect{c.x1, c.y1, c.x2, c.y2};
        w.text = c.tags.text;
        if (c.row == kNotACell) continue;
        memset(c.tags.text, 0, sizeof c.tags.text);
        if (c.attribute == kItemCell) {
            w.takes_chars = true;
            ++items;
        } else {
            w.tagged = true;
            w.tag = c.tags.text;
            w.row_count = header_indexes(c.tags.left_headers, cell_count, w.rows);
            w.column_count = header_indexes(c.tags.upper_headers, cell_count, w.columns);
        }
    }
    if (items > 0) {
        for (int32_t i = 0; i < char_count; ++i) codes[i] = tag_char{chars[i].candidates[0].code, chars[i].box};
        tag_pour_characters(work, cell_count, codes, char_count, choices);
        tag_build_tags(work, cell_count, *options);
    }
    LS_FREE(work);
    LS_FREE(choices);
    LS_FREE(codes);
    return 0;
}
