/*
 * Runs the kkcall table extraction and re-lays its results in the record types the engine's
 * callers use. Each entry point extracts first, then deep-copies every table into newly allocated
 * records and frees the extraction's own tables whether or not the copy succeeded. Results are
 * built in local variables and handed out only when complete, so after a failed extraction or copy
 * the caller holds an empty result. Return values are 0 for success, 1 for no memory, 2 for
 * missing arguments, and otherwise the code of the extraction. Each result has its own matching
 * free function.
 */
#include "cells_wire.h"

#include <string.h>

#include "cells.h"
#include "cells_alloc.h"
#include "segment_areas.h"
#include "tablefigure_records.h"

namespace {

// Rectangles go before the group array that points to them. Clearing the record afterwards makes a
// second call harmless.
void free_frame(ocr_table_frame& f) {
    for (int i = 0; f.groups && i < f.group_count; ++i) cells_free(f.groups[i].rects);
    cells_free(f.groups);
    cells_free(f.rules);
    cells_free(f.cells);
    f = ocr_table_frame{};
}

// False means no memory, with f partly filled; the caller must still release it through
// free_frame. That is why each count is set only once its array exists.
bool to_frame(const tbl_region_table& t, ocr_table_frame& f) {
    f.kind = t.kind;
    f.x1 = t.x1;
    f.y1 = t.y1;
    f.x2 = t.x2;
    f.y2 = t.y2;
    if (t.cell_count > 0) {
        f.groups = cells_alloc<ocr_segment_group>(size_t(t.cell_count));
        if (!f.groups) return false;
        for (int i = 0; i < t.cell_count; ++i) {
            const tbl_cell& c = t.cells[i];
            ocr_segment_group& g = f.groups[i];
            // The casts keep the 16 bits of each coordinate, so a value above 32767 reads as
            // negative in the group.
            g.x1 = int16_t(c.x1);
            g.y1 = int16_t(c.y1);
            g.x2 = int16_t(c.x2);
            g.y2 = int16_t(c.y2);
            g.mark1 = c.row;
            g.mark2 = c.column;
            // Attribute, state and the two words are packed into the extra field at positions 0,
            // 2, 6 and 10; memcpy writes them there whatever their alignment.
            memcpy(&g.extra[0], &c.attribute, sizeof c.attribute);
            g.extra[2] = c.state;
            memcpy(&g.extra[6], &c.word1, sizeof c.word1);
            memcpy(&g.extra[10], &c.word2, sizeof c.word2);
            // Counted before its rectangles are allocated, so that a failure below still lets
            // free_frame reach this group and the ones before it.
            f.group_count = i + 1;
            if (c.items && c.item_count > 0) {
                g.rects = cells_alloc<ocr_rect>(size_t(c.item_count));
                if (!g.rects) return false;
                static_assert(sizeof(ocr_rect) == sizeof(tbl_item), "an item is a rectangle");
                memcpy(g.rects, c.items, sizeof(ocr_rect) * size_t(c.item_count));
                g.rect_count = c.item_count;
            }
        }
    }
    if (t.line_count > 0) {
        f.rules = cells_alloc<ocr_segment_rule>(size_t(t.line_count));
        if (!f.rules) return false;
        for (int i = 0; i < t.line_count; ++i) {
            const tbl_line& l = t.lines[i];
            ocr_segment_rule& r = f.rules[i];
            r.box = ocr_rect{l.x1, l.y1, l.x2, l.y2};
            r.kind = int16_t(l.kind);
            memcpy(&r.extra[2], &l.thickness, sizeof l.thickness);
        }
        f.rule_count = t.line_count;
    }
    if (t.frame_count > 0) {
        f.cells = cells_alloc<ocr_segment_cell>(size_t(t.frame_count));
        if (!f.cells) return false;
        for (int i = 0; i < t.frame_count; ++i) {
            const tbl_frame& fr = t.frames[i];
            ocr_segment_cell& c = f.cells[i];
            c.box = ocr_rect{fr.x1, fr.y1, fr.x2, fr.y2};
            // Order matters: borders 0 to 3 are top, right, bottom, left, each a box of four
            // numbers.
            const uint16_t* sides[4] = {fr.top, fr.right, fr.bottom, fr.left};
            for (int s = 0; s < 4; ++s) c.borders[s] = ocr_rect{sides[s][0], sides[s][1], sides[s][2], sides[s][3]};
            c.flag = fr.corners;
            c.word = uint16_t(fr.excluded);
            memcpy(&c.extra, &fr.thickness, sizeof fr.thickness);
        }
        f.cell_count = t.frame_count;
    }
    return true;
}

}  // namespace

int cells_segment_extract_table(const uint8_t* image, int width, int height, int resolution, ocr_point start,
                                ocr_point end, int* frame_count, ocr_table_frame** frames, int filter, int x_offset,
                                int y_offset, void* patches, int keep_all, int mode) {
    if (!frame_count || !frames) return 2;
    *frame_count = 0;
    *frames = nullptr;
    int count = 0;
    tbl_region_table* tables = nullptr;
    int rc = kkcall_extract_table(image, width, height, resolution, start, end, &count, &tables, filter, x_offset,
                                  y_offset, static_cast<tbl_patch_list*>(patches), keep_all, mode);
    if (rc) return rc;
    // With no tables the allocation may be null without being an error, hence the test of count
    // below.
    ocr_table_frame* out = cells_alloc<ocr_table_frame>(size_t(count));
    if (count && !out) rc = 1;
    for (int i = 0; !rc && i < count; ++i)
        if (!to_frame(tables[i], out[i])) rc = 1;
    // The frames hold copies by now, so the source goes on success and on failure alike.
    kkcall_free_frame_array(count, tables);
    if (rc) {
        // The full count is passed although the copy may have stopped early: entries not reached
        // are still zeroed, and free_frame finds nothing in them.
        cells_segment_free_frames(count, out);
        return rc;
    }
    *frame_count = count;
    *frames = out;
    return 0;
}

void cells_segment_free_frames(int count, ocr_table_frame* frames) {
    for (int i = 0; frames && i < count; ++i) free_frame(frames[i]);
    cells_free(frames);
}

int cells_extract_table_cells(const ocr_image_args* request, const BYTE* first, int image_width, int region_width,
                              int region_height, ocr_table_list* out) {
    if (!request || !out) return 2;
    *out = ocr_table_list{};
    tbl_table_list list{};
    // The callee takes rows before width, the reverse of this function's parameters. The
    // resolution is the low half of the packed field.
    int rc = kkcall_extract_table_cells(first, image_width, region_height, region_width,
                                        int(request->resolution_and_stride & 0xFFFF), &list);
    if (rc) return rc;
    ocr_table_list result{};
    result.tables = cells_alloc<ocr_table_entry>(size_t(list.table_count));
    rc = list.table_count && !result.tables ? 1 : 0;
    // Set before the entries are filled, so cells_free_table_list visits all of them after a
    // failure; untouched entries hold null pointers.
    if (!rc) result.count = list.table_count;
    for (int t = 0; !rc && t < list.table_count; ++t) {
        const tbl_table_entry& e = list.tables[t];
        ocr_table_entry& r = result.tables[t];
        if (e.cell_count > 0) {
            r.cells = cells_alloc<ocr_table_cell_entry>(size_t(e.cell_count));
            if (!r.cells) {
                rc = 1;
                break;
            }
            for (int c = 0; c < e.cell_count; ++c) {
                const tbl_cell& from = e.cells[c];
                r.cells[c] = ocr_table_cell_entry{{from.x1, from.y1, from.x2, from.y2}, from.row, from.column,
                                                  BYTE(from.attribute)};
            }
            r.cell_count = e.cell_count;
        }
        // Parallel arrays let one loop copy both kinds of line: k = 0 fills rules1 from the
        // horizontal lines, k = 1 fills rules2 from the vertical ones.
        const tbl_line* lines[2] = {e.hlines, e.vlines};
        const int counts[2] = {e.hline_count, e.vline_count};
        ocr_table_rule_entry** rules[2] = {&r.rules1, &r.rules2};
        int32_t* ruleCounts[2] = {&r.rule1_count, &r.rule2_count};
        for (int k = 0; k < 2 && !rc; ++k) {
            if (counts[k] <= 0) continue;
            *rules[k] = cells_alloc<ocr_table_rule_entry>(size_t(counts[k]));
            if (!*rules[k]) {
                rc = 1;
                break;
            }
            for (int i = 0; i < counts[k]; ++i) {
                const tbl_line& l = lines[k][i];
                (*rules[k])[i] = ocr_table_rule_entry{{l.x1, l.y1, l.x2, l.y2}, int16_t(l.kind)};
            }
            *ruleCounts[k] = counts[k];
        }
    }
    kkcallsub_free_list(&list);
    if (rc) {
        cells_free_table_list(result);
        return rc;
    }
    *out = result;
    return 0;
}

// The list comes by value, so the caller's own copy keeps its old pointers and must not be used or
// freed again.
void cells_free_table_list(ocr_table_list list) {
    for (int t = 0; list.tables && t < list.count; ++t) {
        cells_free(list.tables[t].cells);
        cells_free(list.tables[t].rules1);
        cells_free(list.tables[t].rules2);
    }
    cells_free(list.tables);
}
