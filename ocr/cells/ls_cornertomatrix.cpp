// The cell matrix builder: tables, edges, sub-cells, ownership, corners, merging and boxes.
#include <string.h>

#include <algorithm>

#include "cell_matrix.h"
#include "cells_alloc.h"
#include "doc_view.h"
#include "logical/make_params.h"

namespace {

// The counts are 16-bit: an area beyond them is treated as one without edges.
constexpr size_t kMaxCount = 32767;
// The number of squares is stored in a uint16_t, so a larger grid could not be counted and is
// refused before anything is built.
constexpr size_t kMaxSubcells = 65535;
// Nesting deeper than this is not followed (the document's own trees stay far below it).
constexpr int kMaxDepth = 64;

using view = ocr_doc_view;

// Collects into a caller's buffer. The count goes on past the capacity, so a walk with capacity 0
// only counts.
struct table_walk {
    const ocr_table** out;
    size_t capacity;
    size_t count;
};

// Walks in pre-order: a table is recorded before the tables nested in its cells. The ownership
// step depends on this, since a nested table's higher index lets its cells overwrite the squares
// of the cell around it. The count stops at 32768, which is enough to tell a caller that the limit
// is passed.
void walk_tables(ocr_table* const* tables, size_t n, table_walk& w, int depth) {
    for (size_t i = 0; tables && i < n && w.count <= kMaxCount; ++i) {
        const ocr_table* t = tables[i];
        if (!t || view::excluded(t)) continue;  // and everything nested in it
        if (w.count < w.capacity) w.out[w.count] = t;
        ++w.count;
        // A table at the depth limit is still recorded; only what is nested in it is left out.
        if (depth >= kMaxDepth) continue;
        for (uint32_t c = 0; c < view::cell_count(t); ++c) {
            const ocr_cell* cell = view::cell(t, c);
            for (uint32_t k = 0; k < view::cell_child_count(cell); ++k) {
                const ocr_table_area* a = view::cell_child(cell, k);
                if (a && a->kind == 1 && view::table_count(a) > 0) walk_tables(a->cells, a->cell_count, w, depth + 1);
            }
        }
    }
}

// One edge before sorting: its position, its table (collection index) and line.
struct edge {
    uint16_t pos;
    uint32_t table;
    // Borrowed from the table. Its address serves as identity when a cell's frames are matched to
    // edges.
    const ocr_ruled_line* line;
};

// Smaller end along the line's own direction: y for a vertical line, x for a horizontal one.
int16_t low(const ocr_ruled_line* l, bool vertical) {
    return int16_t(vertical ? std::min(l->y1, l->y2) : std::min(l->x1, l->x2));
}
int16_t high(const ocr_ruled_line* l, bool vertical) {
    return int16_t(vertical ? std::max(l->y1, l->y2) : std::max(l->x1, l->x2));
}

// Index of the edge of table t made from line, within [from, to]; -1 when none.
long find_edge(const edge* edges, long from, long to, uint32_t t, const ocr_ruled_line* line) {
    // A cell without this frame gets -1 and so owns no squares.
    if (!line) return -1;
    // Both bounds are inclusive. Callers search 0..G-1 for a starting edge and 1..G for an ending
    // one, so a start is never the last edge and an end never the first.
    for (long i = from; i <= to; ++i)
        if (edges[i].table == t && edges[i].line == line) return i;
    return -1;
}

// Length-weighted mean of two edge positions; the plain mean when the weights give none.
uint16_t fused(uint16_t a, uint16_t b, int32_t la, int32_t lb) {
    // Summed in 64 bits, because two int32_t lengths could overflow.
    const int64_t sum = int64_t(la) + lb;
    if (sum <= 0) return uint16_t((uint32_t(a) + b) / 2);
    // The longer line pulls harder: position 100 with length 300 and position 108 with length 100
    // give (10800 + 30000) / 400 = 102.
    return uint16_t((int64_t(lb) * b + int64_t(la) * a) / sum);
}

// Merges two neighbouring corners. The two masks drop the links that crossed the strip between
// them, and the line extents become the union of both. The result is built in a copy because
// callers pass the same corner as into and first.
void join(ls_corner& into, const ls_corner& first, const ls_corner& second, uint16_t keep_first,
          uint16_t keep_second) {
    ls_corner j = second;  // the line pointers of the later corner
    j.links = uint16_t((first.links & keep_first) | (second.links & keep_second));
    j.x_line_bottom = std::max(first.x_line_bottom, second.x_line_bottom);
    j.y_line_right = std::max(first.y_line_right, second.y_line_right);
    j.x_line_top = std::min(first.x_line_top, second.x_line_top);
    j.y_line_left = std::min(first.y_line_left, second.y_line_left);
    into = j;
}

template <class T>
T** row_table(size_t rows, size_t cols) {
    // The row table and its block in one allocation; rows are moved by copying pointers.
    if (!rows || !cols) return nullptr;
    const size_t head = rows * sizeof(T*);
    const size_t total = head + rows * cols * sizeof(T);
    // The block must start zeroed: the corner links are built up with |= and never set first.
    T** table = static_cast<T**>(ocr_mem_calloc(1, total, OCR_MEM_HERE));
    if (!table) return nullptr;
    T* block = reinterpret_cast<T*>(reinterpret_cast<char*>(table) + head);
    for (size_t r = 0; r < rows; ++r) table[r] = block + r * cols;
    return table;
}

// Widens a half-open range. From the empty state 0xFFFF/0, index 3 gives 3..4 and index 5 then
// gives 3..6.
void grow(uint16_t& start, uint16_t& end, size_t index) {
    start = std::min<uint16_t>(start, uint16_t(index));
    end = std::max<uint16_t>(end, uint16_t(index + 1));
}

// Releases the scratch arrays on every return path, including those where only some were
// allocated.
struct temporaries {
    const ocr_table** tables = nullptr;
    edge* xs = nullptr;
    edge* ys = nullptr;
    uint8_t* marks = nullptr;
    ~temporaries() {
        cells_free(tables);
        cells_free(xs);
        cells_free(ys);
        cells_free(marks);
    }
};

}  // namespace

size_t ls_count_tables(ocr_table* const* tables, uint16_t count) {
    table_walk w{nullptr, 0, 0};
    walk_tables(tables, count, w, 0);
    return w.count;
}

// Returns the number of tables found, not the number written, so a result above capacity means the
// list was cut short.
size_t ls_collect_tables(ocr_table* const* tables, uint16_t count, const ocr_table** out, size_t capacity) {
    table_walk w{out, out ? capacity : 0, 0};
    walk_tables(tables, count, w, 0);
    return w.count;
}

// Sets bit 2 for a line used as frame 0 or 2 (an x edge) and bit 1 for frame 1 or 3 (a y edge). A
// line used both ways by different cells ends at 3 and an unused one at 0; the builder takes
// neither as an edge. marks needs one byte for each line of the table.
void ls_mark_line_kinds(const ocr_table* t, uint8_t* marks) {
    for (uint32_t i = 0; i < view::line_count(t); ++i) {
        const ocr_ruled_line* line = view::line(t, i);
        // Cleared for each line because the builder reuses one buffer for all tables.
        marks[i] = 0;
        for (uint32_t c = 0; line && c < view::cell_count(t); ++c) {
            const ocr_cell* cell = view::cell(t, c);
            if (!cell) continue;
            if (line == cell->frames[0] || line == cell->frames[2])
                marks[i] |= 2;
            else if (line == cell->frames[1] || line == cell->frames[3])
                marks[i] |= 1;
        }
    }
}

void ls_last_used_table(ocr_table* const* tables, uint16_t* count) {
    if (!count) return;
    // The result is at least 1, even for an empty list or one with nothing usable. Gaps before the
    // last used table stay counted: used, null, used, excluded gives 3.
    uint16_t last = 1;
    for (uint16_t i = 0; tables && i < *count; ++i)
        if (tables[i] && !view::excluded(tables[i])) last = uint16_t(i + 1);
    *count = last;
}

// Lays a grid over all tables: sorted lines become edges, neighbouring edges bound squares, and
// each square points to the cell owning it. m must arrive initialised, since cell_count is
// incremented and arrays are assigned without releasing old ones. A return of 0 with *not_built
// still 1 means no grid could be formed. On 0x10001 the matrix may be partly filled and still
// needs ls_free_cell_matrix.
ocr_status ls_cornertomatrix(ocr_table* const* tables, uint16_t table_count, ls_cell_matrix* m, uint16_t node_count,
                             int32_t x_merge, int32_t y_merge, int32_t* not_built) {
    if (!m || !not_built) return 0x10000u;
    *not_built = 1;
    temporaries tmp;

    // Tables: a counting walk, then the collecting one.
    const size_t nt = ls_count_tables(tables, table_count);
    if (nt > kMaxCount) return 0;
    if (nt && !(tmp.tables = cells_alloc<const ocr_table*>(nt))) return 0x10001u;
    ls_collect_tables(tables, table_count, tmp.tables, nt);

    // Line marks and edges.
    size_t lines = 0, nx = 0, ny = 0, cells = 0;
    for (size_t t = 0; t < nt; ++t) {
        // The largest line count sizes the one mark buffer that serves every table.
        lines = std::max<size_t>(lines, view::line_count(tmp.tables[t]));
        cells += view::cell_count(tmp.tables[t]);
    }
    if (lines && !(tmp.marks = cells_alloc<uint8_t>(lines))) return 0x10001u;
    for (size_t t = 0; t < nt; ++t) {
        ls_mark_line_kinds(tmp.tables[t], tmp.marks);
        for (uint32_t i = 0; i < view::line_count(tmp.tables[t]); ++i) {
            // These tests must match the ones that fill xs and ys below, or the arrays would be
            // too short or partly unfilled.
            nx += tmp.marks[i] == 2;
            ny += tmp.marks[i] == 1;
        }
    }
    // The zero tests come first because nx - 1 and ny - 1 are unsigned and would wrap. Four x
    // edges and three y edges give 3 * 2 = 6 squares.
    if (!nx || !ny || nx > kMaxCount || ny > kMaxCount || cells > kMaxCount || (nx - 1) * (ny - 1) > kMaxSubcells)
        return 0;
    if (!(tmp.xs = cells_alloc<edge>(nx)) || !(tmp.ys = cells_alloc<edge>(ny))) return 0x10001u;
    size_t ix = 0, iy = 0;
    for (size_t t = 0; t < nt; ++t) {
        const ocr_table* table = tmp.tables[t];
        ls_mark_line_kinds(table, tmp.marks);
        for (uint32_t i = 0; i < view::line_count(table); ++i) {
            const ocr_ruled_line* l = view::line(table, i);
            // A slanted line is placed at the middle of its two ends: 100 and 103 give 101.
            if (tmp.marks[i] == 2) tmp.xs[ix++] = edge{uint16_t((uint32_t(l->x1) + l->x2) / 2), uint32_t(t), l};
            if (tmp.marks[i] == 1) tmp.ys[iy++] = edge{uint16_t((uint32_t(l->y1) + l->y2) / 2), uint32_t(t), l};
        }
    }
    const auto by_pos = [](const edge& a, const edge& b) { return a.pos < b.pos; };
    // Stable, so edges at the same position keep table order and, within a table, line order.
    std::stable_sort(tmp.xs, tmp.xs + nx, by_pos);
    std::stable_sort(tmp.ys, tmp.ys + ny, by_pos);
    *not_built = 0;
    // G columns and H rows of squares. Both shrink as edges are fused, and every later loop uses
    // the reduced values.
    size_t G = nx - 1, H = ny - 1;

    if (!(m->x_edges = cells_alloc<uint16_t>(nx)) || !(m->y_edges = cells_alloc<uint16_t>(ny))) return 0x10001u;
    for (size_t i = 0; i < nx; ++i) m->x_edges[i] = tmp.xs[i].pos;
    for (size_t i = 0; i < ny; ++i) m->y_edges[i] = tmp.ys[i].pos;

    // Cells, numbered across the tables in order.
    if (nt && (!(m->table_cells = cells_alloc<ls_matrix_cell*>(nt)) ||
               !(m->table_cell_counts = cells_alloc<int16_t>(nt))))
        return 0x10001u;
    m->table_count = uint16_t(nt);
    for (size_t t = 0; t < nt; ++t) {
        const uint32_t n = view::cell_count(tmp.tables[t]);
        if (!n) continue;
        // A table without cells keeps a null entry here, so later loops test the pointer.
        if (!(m->table_cells[t] = cells_alloc<ls_matrix_cell>(n))) return 0x10001u;
        // Set before the mark arrays are allocated, so that after a failure the release code still
        // visits these cells.
        m->table_cell_counts[t] = int16_t(n);
        for (uint32_t i = 0; i < n; ++i) {
            ls_matrix_cell& c = m->table_cells[t][i];
            c.table_no = int16_t(t);
            c.cell_no_in_table = int16_t(i);
            // Runs on across tables: if table 0 has four cells, the first cell of table 1 gets
            // number 4.
            c.cell_no = m->cell_count++;
            c.source_cell = view::cell(tmp.tables[t], i);
            c.mark_count = int16_t(node_count);
            // One entry per node in each array; with no nodes both stay null.
            if (node_count && (!(c.item_marks = cells_alloc<int16_t>(node_count)) ||
                               !(c.data_marks = cells_alloc<int16_t>(node_count))))
                return 0x10001u;
        }
    }

    // Sub-cells and the grid over them.
    if (G && H) {
        if (!(m->subcells = cells_alloc<ls_subcell>(G * H))) return 0x10001u;
        m->subcell_count = uint16_t(G * H);
        for (size_t i = 0; i < G * H; ++i) {
            ls_subcell& s = m->subcells[i];
            s.subcell_no = int16_t(i);
            s.mark_count = int16_t(node_count);
            if (node_count && (!(s.item_marks = cells_alloc<int16_t>(node_count)) ||
                               !(s.data_marks = cells_alloc<int16_t>(node_count))))
                return 0x10001u;
        }
        // The grid holds pointers into subcells. Fusing edges moves or drops these pointers only,
        // so the subcells array and its numbering stay as built.
        if (!(m->subcell_grid = row_table<ls_subcell*>(H, G))) return 0x10001u;
        for (size_t r = 0; r < H; ++r)
            for (size_t c = 0; c < G; ++c) m->subcell_grid[r][c] = &m->subcells[r * G + c];
    }

    // Ownership: later (nested) cells take their squares over.
    for (size_t t = 0; t < nt && G && H; ++t)
        for (uint32_t i = 0; i < view::cell_count(tmp.tables[t]); ++i) {
            const ocr_cell* cell = view::cell(tmp.tables[t], i);
            if (!cell) continue;
            const long f = find_edge(tmp.xs, 0, long(G) - 1, uint32_t(t), cell->frames[0]);
            const long e = find_edge(tmp.xs, 1, long(G), uint32_t(t), cell->frames[2]);
            const long top = find_edge(tmp.ys, 0, long(H) - 1, uint32_t(t), cell->frames[1]);
            const long b = find_edge(tmp.ys, 1, long(H), uint32_t(t), cell->frames[3]);
            // All four frames must be edges of the cell's own table. Otherwise the cell owns no
            // square and is never marked as placed.
            if (f < 0 || e < 0 || top < 0 || b < 0) continue;
            // The end edges are exclusive: frames at x edges 1 and 3 cover columns 1 and 2.
            for (long r = top; r < b; ++r)
                for (long c = f; c < e; ++c) m->subcell_grid[r][c]->cell = &m->table_cells[t][i];
        }

    // Corners.
    if (!(m->corners = row_table<ls_corner>(H + 1, G + 1))) return 0x10001u;
    ls_corner** k = m->corners;
    // Reads through the grid on each call, so after fusing it answers for the reduced grid.
    const auto owner = [&](size_t r, size_t c) { return m->subcell_grid[r][c]->cell; };
    if (G && H) {
        // The outer border is linked only where a cell touches it. Each link is set at both of its
        // ends, here and in the loops below.
        for (size_t c = 0; c < G; ++c) {
            if (owner(0, c)) k[0][c].links |= LS_LINK_RIGHT, k[0][c + 1].links |= LS_LINK_LEFT;
            if (owner(H - 1, c)) k[H][c].links |= LS_LINK_RIGHT, k[H][c + 1].links |= LS_LINK_LEFT;
        }
        for (size_t r = 0; r < H; ++r) {
            if (owner(r, 0)) k[r][0].links |= LS_LINK_DOWN, k[r + 1][0].links |= LS_LINK_UP;
            if (owner(r, G - 1)) k[r][G].links |= LS_LINK_DOWN, k[r + 1][G].links |= LS_LINK_UP;
        }
        // An inner border exists only where the owners on its two sides differ, with no owner
        // counting as different from any cell. Squares of one spanning cell therefore have no
        // links between them.
        for (size_t r = 0; r < H; ++r)
            for (size_t c = 1; c < G; ++c)
                if (owner(r, c - 1) != owner(r, c)) k[r][c].links |= LS_LINK_DOWN, k[r + 1][c].links |= LS_LINK_UP;
        for (size_t c = 0; c < G; ++c)
            for (size_t r = 1; r < H; ++r)
                if (owner(r - 1, c) != owner(r, c)) k[r][c].links |= LS_LINK_RIGHT, k[r][c + 1].links |= LS_LINK_LEFT;
    }
    for (size_t r = 0; r <= H; ++r)
        for (size_t c = 0; c <= G; ++c) {
            ls_corner& corner = k[r][c];
            corner.x_line = tmp.xs[c].line;
            corner.y_line = tmp.ys[r].line;
            // An x line is vertical, so its extent runs from top to bottom; the y line's runs from
            // left to right.
            corner.x_line_top = low(corner.x_line, true), corner.x_line_bottom = high(corner.x_line, true);
            corner.y_line_left = low(corner.y_line, false), corner.y_line_right = high(corner.y_line, false);
        }

    // Fuse close y edges, then close x edges; the strip between two fused edges drops out.
    uint16_t* ye = m->y_edges;
    for (size_t w = 0; w < H;) {
        // After a fusion w stays put, so the new edge is compared with the next one. With y_merge
        // 5 and equal lengths, 100 and 103 become 101, and 106 then stays because the gap is 5.
        if (int32_t(ye[w + 1]) - int32_t(ye[w]) >= y_merge) {
            ++w;
            continue;
        }
        // Every corner in a row has the same y line extent, so column 0 stands for the row. The
        // lengths must be read before join widens them.
        ye[w] = fused(ye[w], ye[w + 1], k[w][0].y_line_right - k[w][0].y_line_left,
                      k[w + 1][0].y_line_right - k[w + 1][0].y_line_left);
        for (size_t c = 0; c <= G; ++c)
            join(k[w][c], k[w][c], k[w + 1][c], LS_LINK_UP | LS_LINK_LEFT | LS_LINK_RIGHT,
                 LS_LINK_DOWN | LS_LINK_LEFT | LS_LINK_RIGHT);
        // Rows of corners move up by pointer; row w itself now holds the joined corners.
        for (size_t r = w + 1; r < H; ++r) k[r] = k[r + 1], ye[r] = ye[r + 1];
        k[H] = nullptr;
        // Square row w lay between the two fused edges and is the one dropped. With G at 0 there
        // is no grid to shift.
        for (size_t r = w; r + 1 < H && G; ++r) m->subcell_grid[r] = m->subcell_grid[r + 1];
        --H;
    }
    uint16_t* xe = m->x_edges;
    for (size_t e = 0; e < G;) {
        if (int32_t(xe[e + 1]) - int32_t(xe[e]) >= x_merge) {
            ++e;
            continue;
        }
        // Row 0 stands for the column here, as the x line extents are equal in all rows.
        xe[e] = fused(xe[e], xe[e + 1], k[0][e].x_line_bottom - k[0][e].x_line_top,
                      k[0][e + 1].x_line_bottom - k[0][e + 1].x_line_top);
        for (size_t r = 0; r <= H; ++r) {
            join(k[r][e], k[r][e], k[r][e + 1], LS_LINK_UP | LS_LINK_DOWN | LS_LINK_LEFT,
                 LS_LINK_UP | LS_LINK_DOWN | LS_LINK_RIGHT);
            // Closes the gap left by corner e + 1. With G = 4 and e = 1, the two corners 3 and 4
            // move to 2 and 3.
            memmove(&k[r][e + 1], &k[r][e + 2], (G - e - 1) * sizeof(ls_corner));
        }
        for (size_t c = e + 1; c < G; ++c) xe[c] = xe[c + 1];
        // Drops square column e. The ranges overlap, which is why memmove is used.
        for (size_t r = 0; r < H; ++r)
            memmove(&m->subcell_grid[r][e], &m->subcell_grid[r][e + 1], (G - e - 1) * sizeof(ls_subcell*));
        --G;
    }

    // Boxes of the owners, then the inner boxes of the cells around other cells' squares.
    for (size_t r = 0; r < H; ++r)
        for (size_t c = 0; c < G; ++c)
            if (ls_matrix_cell* o = owner(r, c)) {
                // The empty state that grow expects. This needs a pass of its own: a cell with
                // several squares is reset several times, which would wipe a box already being
                // grown.
                o->start_x = o->start_y = o->inner_start_x = o->inner_start_y = 0xFFFF;
                o->end_x = o->end_y = o->inner_end_x = o->inner_end_y = 0;
            }
    for (size_t r = 0; r < H; ++r)
        for (size_t c = 0; c < G; ++c)
            if (ls_matrix_cell* o = owner(r, c)) {
                // A cell whose squares all vanished in the fusing is not reached and stays
                // unplaced, without a box.
                o->placed = 1;
                grow(o->start_x, o->end_x, c);
                grow(o->start_y, o->end_y, r);
            }
    for (size_t r = 0; r < H; ++r)
        for (size_t c = 0; c < G; ++c) {
            const ls_matrix_cell* o = owner(r, c);
            if (!o) continue;
            for (size_t t = 0; t < nt; ++t)
                for (int16_t i = 0; m->table_cells[t] && i < m->table_cell_counts[t]; ++i) {
                    ls_matrix_cell& cell = m->table_cells[t][i];
                    // A square counts towards the inner box only of other cells, and unplaced
                    // cells have no box to test.
                    if (&cell == o || !cell.placed) continue;
                    // The square lies inside this cell's box but belongs to another, so it widens
                    // the inner box. A cell with no such square keeps 0xFFFF/0, the empty range.
                    if (c >= cell.start_x && c < cell.end_x && r >= cell.start_y && r < cell.end_y) {
                        grow(cell.inner_start_x, cell.inner_end_x, c);
                        grow(cell.inner_start_y, cell.inner_end_y, r);
                    }
                }
        }

    m->start_x = m->start_y = 0;
    m->end_x = uint16_t(G);
    m->end_y = uint16_t(H);
    // Counts after fusing; the edge arrays keep their original, possibly larger, allocation.
    m->x_edge_count = int16_t(G + 1);
    m->y_edge_count = int16_t(H + 1);
    return 0;
}

// Takes separate merge distances for x and y from the cell parameters. The state is not used.
ocr_status ls_cornertomatrix_v2(const ls_attribute* params, ls_state*, ocr_table* const* tables, uint16_t count,
                                ls_cell_matrix* m, uint16_t node_count, int32_t* not_built) {
    if (!params || !params->cell) return 0x10000u;
    return ls_cornertomatrix(tables, count, m, node_count, params->cell->f6, params->cell->f10, not_built);
}

// Applies one distance to both directions.
ocr_status ls_cornertomatrix_v1(const ls_params_v1* params, ls_state*, ocr_table* const* tables, uint16_t count,
                                ls_cell_matrix* m, uint16_t node_count, int32_t* not_built) {
    if (!params || !params->block4) return 0x10000u;
    const int32_t d = params->block4->f11;
    return ls_cornertomatrix(tables, count, m, node_count, d, d, not_built);
}
