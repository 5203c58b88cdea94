// The table areas of a colour-page region from the second engine's cell grid: geometry from
// the cell table of the same call, structure (which lines bound which cell, which cells form
// a table, which tables an area, which area nests in which cell) from the grid.
#include <string.h>

#include <algorithm>

#include "cells_alloc.h"
#include "cells_color.h"
#include "cells_color_impl.h"

using namespace cells_color_detail;

namespace {

// A null array counts as zero entries whatever its stated size, so loops bounded by this result
// need no null test of their own.
int count_of(const void* array, int32_t n) { return array && n > 0 ? n : 0; }

// Only the first entry of the cell table is read. A null table, a null entry array and an entry
// count of 0 or less all come back as null, which the make functions accept and
// callnewtableextract refuses.
const ocr_cell_table_entry* first_entry(const ocr_cell_table* t) {
    return t && t->entries && t->entry_count > 0 ? &t->entries[0] : nullptr;
}

void move_rect(ocr_rect& r, int x, int y) {
    r.left = moved(r.left, x);
    r.top = moved(r.top, y);
    r.right = moved(r.right, x);
    r.bottom = moved(r.bottom, y);
}

// Releases each element with f, then the pointer array itself. Slots may be null, so f has to
// accept null; a null array skips the loop.
template <class T, class Free>
void free_array(T** a, int n, Free f) {
    for (int i = 0; a && i < n; ++i) f(a[i]);
    cells_free(a);
}

// Holds everything built during one call. On the way out the destructor releases the records that
// gained no owner (block of a line or table, owner of a cell, area of an area) and leaves the
// linked ones to the document. The pointer arrays themselves are released in either case. An early
// return therefore needs no cleanup as long as no owner link has been set.
struct work {
    int nh = 0, nv = 0, nc = 0, nt = 0, na = 0;
    ocr_ruled_line** hl = nullptr;
    ocr_ruled_line** vl = nullptr;
    ocr_cell** cells = nullptr;
    ocr_table** tables = nullptr;
    ocr_table_area** areas = nullptr;
    int* table_area = nullptr;  // area number of each table, -1 none
    ~work() {
        free_array(hl, nh, [](ocr_ruled_line* l) {
            if (l && !l->block) callnewtableextract_free_line(l);
        });
        free_array(vl, nv, [](ocr_ruled_line* l) {
            if (l && !l->block) callnewtableextract_free_line(l);
        });
        free_array(cells, nc, [](ocr_cell* c) {
            if (c && !c->owner) callnewtableextract_free_cell(c);
        });
        free_array(tables, nt, [](ocr_table* t) {
            if (t && !t->block) callnewtableextract_free_table(t);
        });
        free_array(areas, na, [](ocr_table_area* a) {
            if (a && !a->area) callnewtableextract_free_area(a);
        });
        cells_free(table_area);
    }
};

// Grid-cell words as read: a line index outside its array, a holder outside the cells or
// a table index outside the tables is none.
int index_in(int32_t v, int n) { return v >= 0 && v < n ? v : -1; }

// Gives the area its own copy of the image, because callnewtableextract_free_area releases the
// buffer with the area. Without image bits the frame stays empty and the call still succeeds.
// After a failure the frame remains attached to the area and is released along with it.
bool copy_image(ocr_table_area* a, const BYTE* bits, int row_bytes, int rows, size_t readable) {
    a->frame = cells_alloc<ocr_doc_extra>(1);
    if (!a->frame) return false;
    if (!bits || row_bytes <= 0 || rows <= 0) return true;
    const size_t n = size_t(row_bytes) * size_t(rows);
    a->frame->buffer1 = cells_alloc_raw<BYTE>(n);
    if (!a->frame->buffer1) return false;
    // Never past the image: what would lie beyond it is white.
    const size_t copied = std::min(n, readable);
    // With 100 bytes per row, 50 rows and 4800 readable bytes, n is 5000: 4800 bytes are copied
    // and the last 200 are set to zero.
    memcpy(a->frame->buffer1, bits, copied);
    if (copied < n) memset(static_cast<BYTE*>(a->frame->buffer1) + copied, 0, n - copied);
    a->frame->word0 = uint32_t(row_bytes);
    a->frame->word1 = uint32_t(rows);
    return true;
}

// True when area sits on the chain of cells and areas above cell (hanging it there would
// cut it off the document).
bool encloses(const ocr_table_area* area, const ocr_cell* cell) {
    // Climbs from a cell to its area and on to the cell holding that area. This works only while
    // no area hangs on the document yet, since area is followed as a cell. The step limit ends a
    // circular chain, which then counts as enclosing, so the caller does not hang the area there.
    for (int guard = 0; cell && guard < 1 << 20; ++guard) {
        const ocr_table_area* up = static_cast<const ocr_table_area*>(cell->owner);
        if (!up) return false;
        if (up == area) return true;
        cell = up->area;
    }
    return cell != nullptr;
}

}  // namespace

// Releases the line and its two pointer arrays, but not the records those arrays point to. The
// same holds for the lists in the cell, table and area versions below.
void callnewtableextract_free_line(ocr_ruled_line* l) {
    if (!l) return;
    cells_free(l->cells);
    cells_free(l->areas);
    cells_free(l);
}
void callnewtableextract_free_cell(ocr_cell* c) {
    if (!c) return;
    cells_free(c->hints);
    cells_free(c->blocks);
    cells_free(c);
}
void callnewtableextract_free_table(ocr_table* t) {
    if (!t) return;
    cells_free(t->areas);
    cells_free(t->rules);
    cells_free(t);
}
// The area owns its frame and both frame buffers, so they go with it; the tables, cells and lines
// it lists have to be released separately.
void callnewtableextract_free_area(ocr_table_area* a) {
    if (!a) return;
    cells_free(a->areas);
    cells_free(a->rules);
    cells_free(a->cells);
    if (a->frame) {
        cells_free(a->frame->buffer1);
        cells_free(a->frame->buffer2);
        cells_free(a->frame);
    }
    cells_free(a);
}

// Returns 1 with a null array when count is 0 or less, and 0 with nothing left allocated when
// memory runs out. Each slot gets a record even if the table has no matching cell, so indexes
// agree with the grid's and callers can use a slot without a null test.
int callnewtableextract_make_cells(ocr_cell*** out, int count, const ocr_cell_table* table, int x, int y) {
    if (!out) return 0;
    *out = nullptr;
    if (count <= 0) return 1;
    ocr_cell** a = cells_alloc<ocr_cell*>(size_t(count));
    if (!a) return 0;
    const ocr_cell_table_entry* e = first_entry(table);
    for (int i = 0; i < count; ++i) {
        ocr_cell* c = a[i] = cells_alloc<ocr_cell>(1);
        if (!c) {
            // Slot i is the one that failed, so only the i slots before it hold records; further
            // down, where the hints fail, cell i exists already and the count is i + 1.
            free_array(a, i, callnewtableextract_free_cell);
            return 0;
        }
        const ocr_cell* from = e && i < e->cell_count && e->cells ? e->cells[i] : nullptr;
        if (!from) continue;
        c->rect = from->rect;
        move_rect(c->rect, x, y);
        if (from->hints && from->hint_count > 0) {
            // The hints are copied rather than shared, so the new cell can release its own array
            // and move the rectangles without changing the source table.
            c->hints = cells_alloc<ocr_rect>(size_t(from->hint_count));
            if (!c->hints) {
                free_array(a, i + 1, callnewtableextract_free_cell);
                return 0;
            }
            c->hint_count = from->hint_count;
            for (int k = 0; k < c->hint_count; ++k) {
                c->hints[k] = from->hints[k];
                move_rect(c->hints[k], x, y);
            }
        }
    }
    *out = a;
    return 1;
}

// Same contract as callnewtableextract_make_cells: one record per slot, even without a source
// table. Only geometry, corner data, flags and thickness are copied; the lists and borders are
// filled in later from the grid.
int callnewtableextract_make_tables(ocr_table*** out, int count, const ocr_cell_table* table, int x, int y) {
    if (!out) return 0;
    *out = nullptr;
    if (count <= 0) return 1;
    ocr_table** a = cells_alloc<ocr_table*>(size_t(count));
    if (!a) return 0;
    const ocr_cell_table_entry* e = first_entry(table);
    for (int i = 0; i < count; ++i) {
        ocr_table* t = a[i] = cells_alloc<ocr_table>(1);
        if (!t) {
            free_array(a, i, callnewtableextract_free_table);
            return 0;
        }
        const ocr_table* from = e && i < e->table_count && e->tables ? e->tables[i] : nullptr;
        if (!from) continue;
        t->x1 = moved(from->x1, x);
        // These three fields are signed 16-bit but hold unsigned coordinates: a stored -25536
        // stands for 40000. The cast to uint16_t restores that value before the shift.
        t->y1 = int16_t(moved(uint16_t(from->y1), y));
        t->x2 = int16_t(moved(uint16_t(from->x2), x));
        t->y2 = int16_t(moved(uint16_t(from->y2), y));
        t->corner_flags = from->corner_flags;
        t->corner_high = from->corner_high;
        t->flags = from->flags;
        t->thickness = from->thickness;
    }
    *out = a;
    return 1;
}

int callnewtableextract_make_ruled_lines(ocr_ruled_line*** out, int count, const GRIDLINE* lines,
                                         const ocr_cell_table* table, int horizontal, int x, int y) {
    if (!out) return 0;
    *out = nullptr;
    if (count <= 0 || !lines) return 1;
    ocr_ruled_line** a = cells_alloc<ocr_ruled_line*>(size_t(count));
    if (!a) return 0;
    const ocr_cell_table_entry* e = first_entry(table);
    ocr_ruled_line* const* from = e ? (horizontal ? e->hlines : e->vlines) : nullptr;
    const int n = e ? (horizontal ? e->hline_count : e->vline_count) : 0;
    int k = 0;
    for (int i = 0; i < count; ++i) {
        if (!lines[i].valid) continue;
        // A ruled grid line beyond the entry's lines has no geometry: no record.
        const ocr_ruled_line* src = from && k < n ? from[k] : nullptr;
        // Counted before the source is tested, so a missing entry line uses up its position and
        // the lines after it still match.
        ++k;
        if (!src) continue;
        ocr_ruled_line* l = a[i] = cells_alloc<ocr_ruled_line>(1);
        if (!l) {
            // Skipped slots may lie before i, so the whole array is walked; the empty ones are
            // null and pass through.
            free_array(a, count, callnewtableextract_free_line);
            return 0;
        }
        l->x1 = moved(src->x1, x);
        l->y1 = moved(src->y1, y);
        l->x2 = moved(src->x2, x);
        l->y2 = moved(src->y2, y);
        l->kind = src->kind;
        l->thickness = src->thickness;
        l->orientation = src->orientation;
    }
    *out = a;
    return 1;
}

// Returns 1 once the outer areas have joined the document, and 0 with the document's block list
// unchanged. The records are built first, then linked in order: lines to cells, cells and lines to
// tables, tables to areas, areas to holder cells or the document. Each stage reads the links of
// the one before.
int callnewtableextract(ocr_doc_area* document, GRIDINFO* grid, const BYTE* bits, int row_bytes, int rows, int x,
                        int y, ocr_cell_table table, size_t readable) {
    const ocr_cell_table_entry* e = first_entry(&table);
    if (!document || !grid || !e) return 0;
    // For x of 0 or more this rounds down to a multiple of 8: 29 becomes 24. Each horizontal shift
    // below uses the rounded value.
    x -= x % 8;
    work w;
    w.nh = count_of(grid->hlines, grid->nhlines);
    w.nv = count_of(grid->vlines, grid->nvlines);
    w.nc = count_of(grid->cells, grid->ncells);
    w.nt = grid->nblocks > 0 ? grid->nblocks : 0;
    // The grid describes the first entry: cells (end marker not counted) and tables agree.
    if (!w.nc || w.nc != e->cell_count - 1 || w.nt != e->table_count) return 0;
    // An area number has to be below the cell count, which also bounds the number of areas
    // allocated. Negative numbers mean no area, and if no cell has one the call ends here.
    int maxArea = -1;
    for (int i = 0; i < w.nc; ++i) {
        const int32_t a = grid->cells[i].table;
        if (a >= w.nc) return 0;
        if (a > maxArea) maxArea = a;
    }
    if (maxArea < 0) return 0;

    // Shifts the caller's grid in place, and a later failure does not take it back. A second call
    // with the same grid would shift it again.
    for (int i = 0; grid->cols && i < grid->ncols; ++i) grid->cols[i] += x;
    for (int i = 0; grid->rows && i < grid->nrows; ++i) grid->rows[i] += y;

    // Each function sets its output to null before anything can fail, so the destructor of work
    // finds either a complete array or none.
    if (!callnewtableextract_make_ruled_lines(&w.hl, w.nh, grid->hlines, &table, 1, x, y) ||
        !callnewtableextract_make_ruled_lines(&w.vl, w.nv, grid->vlines, &table, 0, x, y) ||
        !callnewtableextract_make_cells(&w.cells, w.nc, &table, x, y) ||
        !callnewtableextract_make_tables(&w.tables, w.nt, &table, x, y))
        return 0;
    // Area numbers may have gaps: cells numbered 0 and 2 give three areas.
    w.na = maxArea + 1;
    w.areas = cells_alloc<ocr_table_area*>(size_t(w.na));
    // The extra element keeps the request above zero bytes when there are no tables.
    w.table_area = cells_alloc<int>(size_t(w.nt) + 1);
    if (!w.areas || !w.table_area) return 0;
    for (int i = 0; i < w.na; ++i) {
        ocr_table_area* a = w.areas[i] = cells_alloc<ocr_table_area>(1);
        if (!a) return 0;
        a->kind = 1;
        if (!copy_image(a, bits, row_bytes, rows, readable)) return 0;
    }
    // Null both for an index outside the grid's lines and for a grid line that got no record.
    auto hline = [&](int32_t k) { return index_in(k, w.nh) >= 0 && w.hl ? w.hl[k] : nullptr; };
    auto vline = [&](int32_t k) { return index_in(k, w.nv) >= 0 && w.vl ? w.vl[k] : nullptr; };
    for (int i = 0; i < w.nc; ++i) {
        const GRIDCELL& g = grid->cells[i];
        // The frame order is left, top, right, bottom, unlike the borders of a table further down.
        w.cells[i]->frames[0] = vline(g.leftLine);
        w.cells[i]->frames[1] = hline(g.topLine);
        w.cells[i]->frames[2] = vline(g.rightLine);
        w.cells[i]->frames[3] = hline(g.bottomLine);
    }
    // Cells of every table index, also after an index that no cell carries.
    for (int t = 0; t < w.nt; ++t) {
        ocr_table* tb = w.tables[t];
        for (int i = 0; i < w.nc; ++i)
            if (index_in(grid->cells[i].block, w.nt) == t && !add_unique(&tb->areas, &tb->area_count, w.cells[i]))
                return 0;
    }
    // Lines of each table: the outermost of its cells' lines become its sides.
    for (int t = 0; t < w.nt; ++t) {
        ocr_table* tb = w.tables[t];
        int left = -1, right = -1, top = -1, bottom = -1;  // grid-line indexes
        for (int i = 0; i < w.nc; ++i) {
            const GRIDCELL& g = grid->cells[i];
            if (index_in(g.block, w.nt) != t) continue;
            const int32_t idx[4] = {g.leftLine, g.topLine, g.rightLine, g.bottomLine};
            for (int s = 0; s < 4; ++s) {
                // Matches the order of idx: positions 1 and 3 are the top and bottom lines, 0 and
                // 2 the left and right ones.
                const bool horizontal = s & 1;
                ocr_ruled_line* l = horizontal ? hline(idx[s]) : vline(idx[s]);
                if (!l) continue;
                // Neighbouring cells share lines. One already listed has been compared for the
                // sides too, so it can be skipped.
                bool listed = false;
                for (uint32_t k = 0; k < tb->rule_count; ++k) listed = listed || tb->rules[k] == l;
                if (listed) continue;
                if (!add_unique(&tb->rules, &tb->rule_count, l)) return 0;
                if (horizontal) {
                    // Positions are compared in grid units, which the shift above does not touch;
                    // only their order matters. Lines at rows 0, 3 and 5 give top 0 and bottom 5,
                    // and among equals the first one found stays.
                    const int32_t gy = grid->hlines[idx[s]].startRow;
                    if (top < 0 || gy < grid->hlines[top].startRow) top = idx[s];
                    if (bottom < 0 || gy > grid->hlines[bottom].startRow) bottom = idx[s];
                } else {
                    const int32_t gx = grid->vlines[idx[s]].startColumn;
                    if (left < 0 || gx < grid->vlines[left].startColumn) left = idx[s];
                    if (right < 0 || gx > grid->vlines[right].startColumn) right = idx[s];
                }
            }
        }
        // The border order is top, bottom, left, right.
        tb->borders[0] = top >= 0 ? w.hl[top] : nullptr;
        tb->borders[1] = bottom >= 0 ? w.hl[bottom] : nullptr;
        tb->borders[2] = left >= 0 ? w.vl[left] : nullptr;
        tb->borders[3] = right >= 0 ? w.vl[right] : nullptr;
        // Each line also records the tables using it. These back references are why a table that
        // ends up in no area has to be taken off its lines at the end.
        for (uint32_t k = 0; k < tb->rule_count; ++k)
            if (!kkcall_color_add_unique_user(tb->rules[k], tb)) return 0;
    }
    // Area number of each table: the one all its cells share.
    for (int t = 0; t < w.nt; ++t) {
        // Cells with area numbers 0, 0 and 1 disagree, so their table gets -1, as does a table
        // without cells. Such a table joins no area and is released on return.
        int number = -1;
        bool seen = false, agree = true;
        for (int i = 0; i < w.nc; ++i) {
            if (index_in(grid->cells[i].block, w.nt) != t) continue;
            const int32_t a = grid->cells[i].table;
            if (!seen) number = a;
            else if (a != number) agree = false;
            seen = true;
        }
        w.table_area[t] = agree && number >= 0 ? number : -1;
    }
    // Undoes every owner and hanging link: nothing joins the document.
    auto unlink_all = [&] {
        // Needed on each failure from here on, because the destructor of work skips records that
        // have an owner. In an area, cells lists its tables and areas lists its grid cells. An
        // owner is set only after the record has been listed, so walking the lists reaches each
        // link.
        for (int n = 0; n < w.na; ++n) {
            ocr_table_area* a = w.areas[n];
            for (uint32_t k = 0; k < a->cell_count; ++k) a->cells[k]->block = nullptr;
            for (uint32_t k = 0; k < a->area_count; ++k) a->areas[k]->owner = nullptr;
            for (uint32_t k = 0; k < a->rule_count; ++k) a->rules[k]->block = nullptr;
            a->area = nullptr;
        }
        return 0;
    };
    for (int n = 0; n < w.na; ++n) {
        ocr_table_area* a = w.areas[n];
        bool first = true;
        for (int t = 0; t < w.nt; ++t) {
            if (w.table_area[t] != n) continue;
            ocr_table* tb = w.tables[t];
            if (!add_unique(&a->cells, &a->cell_count, tb)) return unlink_all();
            tb->block = a;
            for (uint32_t k = 0; k < tb->area_count; ++k) {
                if (!add_unique(&a->areas, &a->area_count, tb->areas[k])) return unlink_all();
                tb->areas[k]->owner = a;
            }
            // A line that tables of two areas use belongs to the first: each area releases
            // the lines it lists.
            for (uint32_t k = 0; k < tb->rule_count; ++k) {
                ocr_ruled_line* l = tb->rules[k];
                if (l->block && l->block != a) continue;
                if (!add_unique(&a->rules, &a->rule_count, l)) return unlink_all();
                l->block = a;
            }
            const ocr_rect box{tb->x1, uint16_t(tb->y1), uint16_t(tb->x2), uint16_t(tb->y2)};
            // The first table sets the rectangle and later ones widen it. Starting from a zero
            // rectangle instead would pin left and top at 0.
            if (first) a->rect = box;
            else {
                if (box.left < a->rect.left) a->rect.left = box.left;
                if (box.top < a->rect.top) a->rect.top = box.top;
                if (box.right > a->rect.right) a->rect.right = box.right;
                if (box.bottom > a->rect.bottom) a->rect.bottom = box.bottom;
            }
            first = false;
        }
    }
    struct hang {
        int cell, area;
    };
    // Each cell adds at most one pair, so the cell count is enough room.
    hang* hangs = cells_alloc<hang>(size_t(w.nc) + 1);
    if (!hangs) return unlink_all();
    int nhang = 0;
    auto cell_area = [&](int i) {
        const int t = index_in(grid->cells[i].block, w.nt);
        return t >= 0 ? w.table_area[t] : -1;
    };
    uint32_t outer = 0;
    // A holder must itself stay in an area, or its nested area would be released with it.
    for (int i = 0; i < w.nc; ++i) {
        const int m = cell_area(i);
        const int l = index_in(grid->cells[i].parent, w.nc);
        // The cell needs an area of its own, and its parent has to be a different cell that is
        // marked as having children and lies in an area. Four cells of area 1 with parent 2 give
        // the same pair four times; the first one hangs the area and the others are skipped below.
        if (m < 0 || l < 0 || l == i || !grid->cells[l].hasChildren || cell_area(l) < 0) continue;
        hangs[nhang++] = hang{l, m};
    }
    bool ok = true;
    for (int h = 0; ok && h < nhang; ++h) {
        ocr_cell* holder = w.cells[hangs[h].cell];
        ocr_table_area* a = w.areas[hangs[h].area];
        // An area hangs in one place only, and never below itself. If areas 0 and 1 each name a
        // cell of the other as parent, the pair handled first is linked and the second is refused,
        // so that area stays an outer one.
        if (a->area || encloses(a, holder)) continue;
        ok = add_unique(&holder->blocks, &holder->block_count, a);
        if (ok) a->area = holder;
    }
    cells_free(hangs);
    for (int n = 0; n < w.na; ++n)
        if (!w.areas[n]->area) ++outer;
    // This is the last step that can fail, and a failed hanging leaves through the same exit. The
    // document is changed only afterwards, so it receives all outer areas or none.
    ocr_doc_block** grown = ok ? cells_alloc<ocr_doc_block*>(size_t(document->block_count) + outer + 1) : nullptr;
    if (!grown) return unlink_all();
    if (document->blocks && document->block_count)
        memcpy(grown, document->blocks, sizeof(ocr_doc_block*) * document->block_count);
    // Existing blocks keep their places and the outer areas follow in number order: 3 blocks and 2
    // outer areas give a count of 5. Nested areas are reached through their holder cells instead.
    uint32_t at = document->blocks ? document->block_count : 0;
    for (int n = 0; n < w.na; ++n) {
        ocr_table_area* a = w.areas[n];
        if (a->area) continue;
        a->area = document;
        grown[at++] = a;
    }
    // Only the old pointer array is released; the blocks it pointed to live on in the new one.
    cells_free(document->blocks);
    document->blocks = grown;
    document->block_count = at;
    // Tables of no area leave the user lists of lines that stay.
    for (int t = 0; t < w.nt; ++t) {
        ocr_table* tb = w.tables[t];
        // The destructor of work releases these tables on return, so a line kept by an area would
        // otherwise still point to a released table. Lines without an area are released too and
        // need no update.
        if (tb->block) continue;
        for (uint32_t k = 0; k < tb->rule_count; ++k)
            if (tb->rules[k]->block) remove_from(tb->rules[k]->cells, &tb->rules[k]->cell_count, tb);
    }
    return 1;
}
