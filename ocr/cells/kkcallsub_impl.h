// The engine-1 call and the conversion of its result, shared by the classic bridge and the
// second-generation one (whose cells also name their border lines). Included by kkcallsub.cpp
// and kkcallsub4.cpp only.
#pragma once

#include <string.h>

#include <type_traits>

#include "O9iptablecore.h"
#include "cells.h"
#include "cells_alloc.h"
#include "globaldata.h"
#include "win32/rects.h"

namespace kkcallsub_detail {

// kMarginBytes is this margin in packed pixels, 64 / 8. The two must change together: extract
// places the rows by bytes and shift_side takes the margin off again in pixels.
constexpr int kMargin = 64;       // white rows above and below, pixels left and right
constexpr int kMarginBytes = 8;

// Decided at compile time, so that the code touching the border-line fields is built for tbl_cell4
// alone.
template <class Cell>
constexpr bool kNamesLines = std::is_same<Cell, tbl_cell4>::value;

// Kinds without a case, such as 4 to 7, become 0. Code 5, from library kind 3, is the one
// convert_line tests for.
inline uint16_t line_code(int32_t kind) {
    switch (kind) {
    case 1: return 1;
    case 2: return 4;
    case 3: return 5;
    case 8: return 6;
    case 9: return 7;
    case 10: return 8;
    default: return 0;
    }
}

// A ruled line as the engine keeps it: all but the diagonal-stroke kind become zero-thick
// on their middle.
inline tbl_line convert_line(const KEISEN& k, bool horizontal) {
    // The ends are cut to 16 bits before the middle is taken, so the arithmetic below works on the
    // converted values.
    tbl_line l{uint16_t(k.x1), uint16_t(k.y1), uint16_t(k.x2), uint16_t(k.y2), line_code(k.kind), k.thickness};
    // The test is on the converted code: library kind 3 has already become 5 here.
    if (l.kind != 5) {
        // The difference is taken as int, so ends in reverse order work too: y 10 and 15 give 10 +
        // 5 / 2 = 12, y 15 and 10 give 15 - 2 = 13.
        if (horizontal)
            l.y1 = l.y2 = uint16_t(l.y1 + (int(l.y2) - int(l.y1)) / 2);
        else
            l.x1 = l.x2 = uint16_t(l.x1 + (int(l.x2) - int(l.x1)) / 2);
    }
    return l;
}

// Meant for converted lines on both sides. Two library lines whose different edges collapse to the
// same middle are equal here if their code and thickness agree.
inline bool same_line(const tbl_line& a, const tbl_line& b) {
    return a.x1 == b.x1 && a.y1 == b.y1 && a.x2 == b.x2 && a.y2 == b.y2 && a.kind == b.kind &&
           a.thickness == b.thickness;
}

// A frame carries five boxes: its own and one for each side. Each of them is in margin coordinates
// until return_to_region shifts all five.
inline tbl_frame convert_frame(const HYOUFRAME& f) {
    tbl_frame t{};
    t.x1 = uint16_t(f.x1);
    t.y1 = uint16_t(f.y1);
    t.x2 = uint16_t(f.x2);
    t.y2 = uint16_t(f.y2);
    for (int i = 0; i < 4; ++i) {
        t.top[i] = uint16_t(f.top[i]);
        t.right[i] = uint16_t(f.right[i]);
        t.bottom[i] = uint16_t(f.bottom[i]);
        t.left[i] = uint16_t(f.left[i]);
    }
    t.corners = f.roundedCorners;
    t.extent = f.cornerExtent;
    t.excluded = f.origin;
    t.thickness = f.thickness;
    return t;
}

// Counts and arrays of a library table as far as they can be read: a null array has no
// records, a negative count is none.
inline int valid_count(const void* array, int32_t count) { return array && count > 0 ? count : 0; }

// Index + 1 of a border line that exists, else 0.
inline int32_t line_index(int32_t index, int count) { return index >= 0 && index < count ? index + 1 : 0; }

// A cell with its own copy of the items; false when that copy cannot be allocated.
template <class Cell>
bool convert_cell(const HYOUCELL& h, const HYOU& table, Cell* c) {
    *c = Cell{};
    c->x1 = uint16_t(h.x1);
    c->y1 = uint16_t(h.y1);
    c->x2 = uint16_t(h.x2);
    c->y2 = uint16_t(h.y2);
    c->row = int16_t(h.row);
    c->column = int16_t(h.number);
    c->attribute = h.kind;
    c->state = 2;
    // The items are copied because the library's table is released by freeAll before extract
    // returns. The copy is by bytes, so the source records must have the layout of tbl_item.
    if (h.items && h.itemCount > 0) {
        c->items = cells_alloc<tbl_item>(size_t(h.itemCount));
        if (!c->items) return false;
        memcpy(c->items, h.items, sizeof(tbl_item) * size_t(h.itemCount));
        // Set after the copy has succeeded; a failed allocation leaves the cleared cell with no
        // items, which free_cells can pass over.
        c->item_count = h.itemCount;
    }
    if constexpr (kNamesLines<Cell>) {
        // The library's positions for now; find_lines turns them into converted lines.
        const int nh = valid_count(table.hlines, table.hlineCount);
        const int nv = valid_count(table.vlines, table.vlineCount);
        // Left and right borders are positions among the vertical lines, top and bottom among the
        // horizontal ones. Each is stored plus 1, so that 0 can mean no line.
        c->left_line = line_index(h.leftLine, nv);
        c->top_line = line_index(h.topLine, nh);
        c->right_line = line_index(h.rightLine, nv);
        c->bottom_line = line_index(h.bottomLine, nh);
    } else {
        (void)table;
    }
    return true;
}

// The items go first, since the pointers to them lie in the array freed last. The count may be
// lower than the array's size when a conversion stopped half way.
template <class Cell>
void free_cells(Cell* cells, int count) {
    for (int i = 0; cells && i < count; ++i) cells_free(cells[i].items);
    cells_free(cells);
}

// The entry is cleared after the release, so no pointer or count of freed memory stays behind.
template <class Cell>
void free_entry(tbl_table_entry_of<Cell>& e) {
    free_cells(e.cells, e.cell_count);
    cells_free(e.hlines);
    cells_free(e.vlines);
    cells_free(e.frames);
    e = tbl_table_entry_of<Cell>{};
}

// Also takes back a half-built list. This relies on cells_alloc handing out zeroed entries: those
// not reached by the conversion must have null arrays and zero counts.
template <class Cell>
void free_list(tbl_table_list_of<Cell>* list) {
    if (!list) return;
    for (int i = 0; list->tables && i < list->table_count; ++i) free_entry(list->tables[i]);
    cells_free(list->tables);
    *list = tbl_table_list_of<Cell>{};
}

inline bool convert_lines(const KEISEN* lines, int count, bool horizontal, tbl_line** out, int32_t* out_count) {
    // No lines is a success that leaves the entry's pointer and count untouched.
    if (count <= 0) return true;
    *out = cells_alloc<tbl_line>(size_t(count));
    if (!*out) return false;
    // Every line is converted and kept here, whether or not it lies in a frame; take_lines is the
    // selective counterpart.
    for (int i = 0; i < count; ++i) (*out)[i] = convert_line(lines[i], horizontal);
    *out_count = count;
    return true;
}

// One entry per table: every record of the table, the box the union of its frame boxes.
template <class Cell>
bool convert_table(const HYOU& h, int number, tbl_table_entry_of<Cell>& e) {
    // The number is the table's index in the library result, which find_lines needs to get back to
    // the source lines.
    e.table_number = number;
    const int nc = valid_count(h.cells, h.cellCount);
    if (nc) {
        e.cells = cells_alloc<Cell>(size_t(nc));
        if (!e.cells) return false;
        for (int i = 0; i < nc; ++i) {
            if (!convert_cell(h.cells[i], h, &e.cells[i])) return false;
            // Raised after each finished cell, so that on a failure free_entry visits just the
            // cells that were converted. If the third cell fails, the count is 2.
            e.cell_count = i + 1;
        }
    }
    if (!convert_lines(h.hlines, valid_count(h.hlines, h.hlineCount), true, &e.hlines, &e.hline_count)) return false;
    if (!convert_lines(h.vlines, valid_count(h.vlines, h.vlineCount), false, &e.vlines, &e.vline_count)) return false;
    const int nf = valid_count(h.frames, h.frameCount);
    if (nf) {
        e.frames = cells_alloc<tbl_frame>(size_t(nf));
        if (!e.frames) return false;
        for (int i = 0; i < nf; ++i) e.frames[i] = convert_frame(h.frames[i]);
        e.frame_count = nf;
        // The box comes from the converted frames; a table without frames keeps the box its entry
        // started with.
        const RECT box = cells_frame_union(e.frames, nf);
        e.x1 = uint16_t(box.left);
        e.y1 = uint16_t(box.top);
        e.x2 = uint16_t(box.right);
        e.y2 = uint16_t(box.bottom);
    }
    return true;
}

// One entry per library table, tables without cells included. extract has already made sure that
// there is at least one table. The result is 0, or 1 when memory runs out.
template <class Cell>
int convert_by_tables(const HYOUALL& all, tbl_table_list_of<Cell>* list) {
    const int n = all.tableCount;
    list->tables = cells_alloc<tbl_table_entry_of<Cell>>(size_t(n));
    if (!list->tables) return 1;
    // Set before the entries are filled, so that free_list reaches the ones already converted when
    // a later table fails.
    list->table_count = n;
    // The totals are the library's own, not recounted as in convert_by_frames.
    list->cell_total = all.cellTotal;
    list->hline_total = all.hlineTotal;
    list->vline_total = all.vlineTotal;
    list->frame_total = all.frameTotal;
    list->item_total = all.itemTotal;
    for (int i = 0; i < n; ++i)
        if (!convert_table(all.tables[i], i, list->tables[i])) return 1;
    return 0;
}

// Shared edges count as inside, so a cell that fills the frame exactly belongs to it.
inline bool inside(uint16_t x1, uint16_t y1, uint16_t x2, uint16_t y2, const tbl_frame& f) {
    return f.x1 <= x1 && f.y1 <= y1 && x2 <= f.x2 && y2 <= f.y2;
}
// Touching is enough: a line ending at x 100 meets a frame that starts at x 100.
inline bool meets(const tbl_line& l, const tbl_frame& f) {
    return l.x1 <= f.x2 && f.x1 <= l.x2 && l.y1 <= f.y2 && f.y1 <= l.y2;
}

// The lines of one kind that meet the frame and no earlier frame took.
inline bool take_lines(const KEISEN* lines, int count, bool horizontal, const tbl_frame& f, uint8_t* taken,
                       tbl_line** out, int32_t* out_count) {
    // The lines are counted first to size the array exactly. Both passes must apply the same test,
    // and out_count must be 0 on entry because it serves as the write index.
    int n = 0;
    for (int i = 0; i < count; ++i)
        if (!taken[i] && meets(convert_line(lines[i], horizontal), f)) ++n;
    if (!n) return true;
    *out = cells_alloc<tbl_line>(size_t(n));
    if (!*out) return false;
    for (int i = 0; i < count; ++i) {
        // The collapsed line is tested, not the library's thick one, so its middle decides whether
        // it reaches the frame.
        const tbl_line l = convert_line(lines[i], horizontal);
        if (taken[i] || !meets(l, f)) continue;
        // The mark outlives this call: a line that meets two frames goes to the earlier one.
        taken[i] = 1;
        (*out)[(*out_count)++] = l;
    }
    return true;
}

// One entry per frame of one table.
template <class Cell>
bool split_by_frames(const HYOU& h, int number, tbl_table_list_of<Cell>* list) {
    const int nc = valid_count(h.cells, h.cellCount);
    const int nh = valid_count(h.hlines, h.hlineCount);
    const int nv = valid_count(h.vlines, h.vlineCount);
    const int nf = valid_count(h.frames, h.frameCount);
    // One block holds the marks for cells, horizontal and vertical lines in turn. With 4 cells, 3
    // horizontal and 2 vertical lines the parts start at 0, 4 and 7. The extra byte keeps the size
    // above zero for an empty table.
    uint8_t* taken = cells_alloc<uint8_t>(size_t(nc + nh + nv) + 1);
    if (!taken) return false;
    uint8_t* takenCell = taken;
    uint8_t* takenH = taken + nc;
    uint8_t* takenV = takenH + nh;
    bool ok = true;
    for (int f = 0; ok && f < nf; ++f) {
        // The entry is counted before it is filled, so that a failure below still leaves it within
        // reach of free_list.
        tbl_table_entry_of<Cell>& e = list->tables[list->table_count++];
        e.table_number = number;
        e.frames = cells_alloc<tbl_frame>(1);
        if (!e.frames) {
            ok = false;
            break;
        }
        e.frames[0] = convert_frame(h.frames[f]);
        e.frame_count = 1;
        const tbl_frame& fr = e.frames[0];
        e.x1 = fr.x1;
        e.y1 = fr.y1;
        e.x2 = fr.x2;
        e.y2 = fr.y2;
        int n = 0;
        // A cell must lie wholly inside the frame, while a line need only meet it. Cells inside no
        // frame are left out of the result.
        for (int i = 0; i < nc; ++i) {
            const HYOUCELL& c = h.cells[i];
            if (!takenCell[i] && inside(uint16_t(c.x1), uint16_t(c.y1), uint16_t(c.x2), uint16_t(c.y2), fr)) ++n;
        }
        if (n) {
            e.cells = cells_alloc<Cell>(size_t(n));
            if (!e.cells) {
                ok = false;
                break;
            }
            for (int i = 0; ok && i < nc; ++i) {
                const HYOUCELL& c = h.cells[i];
                if (takenCell[i] || !inside(uint16_t(c.x1), uint16_t(c.y1), uint16_t(c.x2), uint16_t(c.y2), fr))
                    continue;
                takenCell[i] = 1;
                // A failed cell is not counted; its slot holds no items, as convert_cell clears it
                // first.
                if (!convert_cell(c, h, &e.cells[e.cell_count])) ok = false;
                else ++e.cell_count;
            }
        }
        if (ok) ok = take_lines(h.hlines, nh, true, fr, takenH, &e.hlines, &e.hline_count) &&
                     take_lines(h.vlines, nv, false, fr, takenV, &e.vlines, &e.vline_count);
    }
    // The breaks above lead here as well, so the marks are freed on success and failure alike.
    cells_free(taken);
    return ok;
}

template <class Cell>
int convert_by_frames(const HYOUALL& all, tbl_table_list_of<Cell>* list) {
    // Uses the same valid_count as split_by_frames, so the array has exactly one slot for each
    // entry that function adds. Without frames nothing is allocated and the list stays empty,
    // which extract turns into status 8.
    int64_t frames = 0;
    for (int t = 0; t < all.tableCount; ++t) frames += valid_count(all.tables[t].frames, all.tables[t].frameCount);
    if (frames > 0) {
        list->tables = cells_alloc<tbl_table_entry_of<Cell>>(size_t(frames));
        if (!list->tables) return 1;
    }
    for (int t = 0; t < all.tableCount; ++t)
        if (!split_by_frames(all.tables[t], t, list)) return 1;
    // Counted from the entries, because cells and lines outside the frames have been dropped and
    // the library's totals would be too high.
    for (int i = 0; i < list->table_count; ++i) {
        const tbl_table_entry_of<Cell>& e = list->tables[i];
        list->cell_total += e.cell_count;
        list->hline_total += e.hline_count;
        list->vline_total += e.vline_count;
        list->frame_total += e.frame_count;
        for (int c = 0; c < e.cell_count; ++c) list->item_total += e.cells[c].item_count;
    }
    return 0;
}

// Border lines of the second-generation cells: each library position becomes the first
// converted line of the list, in entry order, equal to the referenced one (1 + its position
// among all lines of the list: each entry's horizontal lines, then its vertical ones).
inline int32_t find_line(const tbl_line& wanted, const tbl_table_list_of<tbl_cell4>& list, bool horizontal) {
    // Example: entry 0 has 3 horizontal and 2 vertical lines, so base is 5 for entry 1. If that
    // has 2 horizontal lines, its second vertical line is 5 + 2 + 1 + 1 = 9.
    int32_t base = 0;
    for (int e = 0; e < list.table_count; ++e) {
        const tbl_table_entry_of<tbl_cell4>& t = list.tables[e];
        const tbl_line* lines = horizontal ? t.hlines : t.vlines;
        const int n = horizontal ? t.hline_count : t.vline_count;
        for (int i = 0; i < n; ++i)
            if (same_line(lines[i], wanted)) return base + (horizontal ? 0 : t.hline_count) + i + 1;
        base += t.hline_count + t.vline_count;
    }
    // Reached when the line was dropped in the split by frames; the cell then names no line on
    // that side.
    return 0;
}

// Must run while the library result is alive, since it reads the source lines, and before
// return_to_region, since same_line compares coordinates that still include the margin.
inline void find_lines(const HYOUALL& all, tbl_table_list_of<tbl_cell4>* list) {
    for (int e = 0; e < list->table_count; ++e) {
        tbl_table_entry_of<tbl_cell4>& t = list->tables[e];
        const HYOU& h = all.tables[t.table_number];
        for (int c = 0; c < t.cell_count; ++c) {
            tbl_cell4& cell = t.cells[c];
            int32_t* sides[4] = {&cell.left_line, &cell.top_line, &cell.right_line, &cell.bottom_line};
            for (int s = 0; s < 4; ++s) {
                const bool horizontal = s == 1 || s == 3;
                const int32_t at = *sides[s];
                if (at <= 0) continue;
                // Takes off the 1 that line_index added; that function has also checked the
                // position against the count of this table.
                const KEISEN& k = horizontal ? h.hlines[at - 1] : h.vlines[at - 1];
                *sides[s] = find_line(convert_line(k, horizontal), *list, horizontal);
            }
        }
    }
}

// Callers pass the address of an x1 field, so x1, y1, x2 and y2 must be neighbouring 16-bit fields
// in this order.
inline void shift_side(uint16_t s[4], int limit_x, int limit_y) { kkcallsub_shift_box(s, -kMargin, -kMargin, limit_x, limit_y); }

// Back to region coordinates.
template <class Cell>
void return_to_region(tbl_table_list_of<Cell>* list, int limit_x, int limit_y) {
    for (int e = 0; e < list->table_count; ++e) {
        tbl_table_entry_of<Cell>& t = list->tables[e];
        shift_side(&t.x1, limit_x, limit_y);
        for (int c = 0; c < t.cell_count; ++c) {
            shift_side(&t.cells[c].x1, limit_x, limit_y);
            for (int i = 0; i < t.cells[c].item_count; ++i) shift_side(&t.cells[c].items[i].x1, limit_x, limit_y);
        }
        for (int i = 0; i < t.hline_count; ++i) shift_side(&t.hlines[i].x1, limit_x, limit_y);
        for (int i = 0; i < t.vline_count; ++i) shift_side(&t.vlines[i].x1, limit_x, limit_y);
        for (int i = 0; i < t.frame_count; ++i) {
            tbl_frame& f = t.frames[i];
            shift_side(&f.x1, limit_x, limit_y);
            shift_side(f.top, limit_x, limit_y);
            shift_side(f.right, limit_x, limit_y);
            shift_side(f.bottom, limit_x, limit_y);
            shift_side(f.left, limit_x, limit_y);
        }
    }
}

// Only the low 16 bits count: 0x10008 gives 8. Codes without a case become 3.
inline int map_status(int rc) {
    switch (uint16_t(rc)) {
    case 0: return 0;
    case 1: return 1;
    case 2: return 2;
    case 8: return 8;
    case 9: return 9;
    case 14: return 14;
    default: return 3;
    }
}

template <class Cell>
int extract(const BYTE* bits, int source_width, int rows, int width, int resolution, tbl_table_list_of<Cell>* out,
            int grouping, tbl_image* out_image, int keep_all, int mode) {
    // Cleared ahead of the checks, so that an early return leaves both outputs empty.
    if (out) *out = tbl_table_list_of<Cell>{};
    if (out_image) *out_image = tbl_image{};
    // The library takes widths and heights with the margins as 16-bit numbers.
    if (!bits || !out || width < 1 || rows < 1 || source_width < 1 || width > 0x7FFF - 2 * kMargin ||
        rows > 0x7FFF - 2 * kMargin)
        return 2;
    const size_t B = size_t(width + 7) / 8;
    const size_t sourceBytes = size_t(source_width + 7) / 8;
    // Each source row must hold at least the bytes copied from it.
    if (B > sourceBytes) return 2;
    // For width 100, B is 13 and the stride 13 + 16 = 29 bytes. With 200 rows the picture has 328
    // rows with its margins, 9512 bytes in all.
    const size_t stride = B + 2 * kMarginBytes;
    const size_t size = stride * size_t(rows + 2 * kMargin);
    BYTE* first = cells_alloc_raw<BYTE>(size);
    if (!first) return 1;
    BYTE* second = cells_alloc_raw<BYTE>(size);
    if (!second) {
        cells_free(first);
        return 1;
    }
    // White margins written once, around rows copied whole; nothing is cleared twice.
    const BYTE lastMask = BYTE(0xFFu << (8 * B - size_t(width)));
    memset(first, 0, size_t(kMargin) * stride);
    for (int r = 0; r < rows; ++r) {
        BYTE* row = first + size_t(kMargin + r) * stride;
        memset(row, 0, kMarginBytes);
        memcpy(row + kMarginBytes, bits + size_t(r) * sourceBytes, B);
        row[kMarginBytes + B - 1] &= lastMask;
        memset(row + kMarginBytes + B, 0, kMarginBytes);
    }
    memset(first + size_t(kMargin + rows) * stride, 0, size_t(kMargin) * stride);
    // The library gets two equal pictures; the second is read back below as the output image.
    memcpy(second, first, size);

    auto tableMain = reinterpret_cast<TableMainFn>(reinterpret_cast<void*>(globaldata_table_entry("TableMain")));
    auto freeAll = reinterpret_cast<FreeHYOUALLFn>(reinterpret_cast<void*>(globaldata_table_entry("FreeHYOUALL")));
    // Both entries are needed before the call, since a result that cannot be released must not be
    // created.
    if (!tableMain || !freeAll) {
        cells_free(first);
        cells_free(second);
        return 0x20010;
    }
    HYOUALL all{};
    const int rc = tableMain(first, second, width + 2 * kMargin, rows + 2 * kMargin, width + 2 * kMargin, resolution,
                             &all, keep_all, nullptr, nullptr, 0, 0, 0, 0, mode);
    // The picture is cut out of the second buffer, margins removed, before the buffers go and
    // before the return code is examined; fail releases it again if the call turns out
    // unsuccessful.
    if (out_image) {
        BYTE* pixels = cells_alloc_raw<BYTE>(B * size_t(rows));
        if (!pixels) {
            cells_free(first);
            cells_free(second);
            freeAll(all);
            return 1;
        }
        for (int r = 0; r < rows; ++r)
            memcpy(pixels + size_t(r) * B, second + size_t(kMargin + r) * stride + kMarginBytes, B);
        *out_image = tbl_image{pixels, int32_t(B), rows};
    }
    cells_free(first);
    cells_free(second);
    // Releases the picture and the library result, but not the converted list, which has to be
    // freed separately once conversion has begun.
    auto fail = [&](int status) {
        if (out_image) {
            cells_free(out_image->pixels);
            *out_image = tbl_image{};
        }
        freeAll(all);
        return status;
    };
    const int mapped = map_status(rc);
    if (mapped) return fail(mapped);
    int cells = 0;
    // Status 8 covers both no table at all and tables without a single cell.
    for (int t = 0; all.tables && t < all.tableCount; ++t) cells += valid_count(all.tables[t].cells, all.tables[t].cellCount);
    if (!all.tables || all.tableCount <= 0 || cells == 0) return fail(8);
    int status = grouping ? convert_by_tables(all, out) : convert_by_frames(all, out);
    if (!status) {
        // Counted again because the split by frames can drop every cell although the library had
        // some.
        int total = 0;
        for (int e = 0; e < out->table_count; ++e) total += out->tables[e].cell_count;
        if (!total) status = 8;
    }
    if (status) {
        free_list(out);
        return fail(status);
    }
    // The order is fixed: find_lines needs the library lines and the margin coordinates, freeAll
    // ends the first and return_to_region the second.
    if constexpr (kNamesLines<Cell>) find_lines(all, out);
    freeAll(all);
    // The limits are the last pixel of the region: for width 100, library x 163 becomes 99 and x
    // 170 is clamped to 99 as well.
    return_to_region(out, width - 1, rows - 1);
    return 0;
}

}  // namespace kkcallsub_detail
