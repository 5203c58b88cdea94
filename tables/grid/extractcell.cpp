// Cell extraction driver: cells from the chosen outlines, the grid record, enclosed regions,
// reordering and table frames.
#include "extractcell.h"

#include <string.h>

#include <algorithm>
#include <new>

#include "memcorewrapper.h"
#include "tablesettings.h"

namespace {

// A zero count still asks for one element, so a null result can be read as exhausted memory and
// not as an empty request.
template <class T>
T* calloc_n(size_t n) {
    return static_cast<T*>(ocr_mem_calloc(n ? n : 1, sizeof(T), OCR_MEM_HERE));
}

// Zeroing the whole record after the frees leaves no stale pointer or count behind. build_cell
// also calls this on half-built cells, where some of the arrays are still null.
void free_cell_arrays(WORKCELL& c) {
    ocr_mem_free(c.rects, OCR_MEM_HERE);
    ocr_mem_free(c.vertexLines, OCR_MEM_HERE);
    ocr_mem_free(c.vertices, OCR_MEM_HERE);
    memset(&c, 0, sizeof c);
}

// Appends a copy of cell (taking over its arrays); false when memory is exhausted.
bool append_work_cell(int* count, WORKCELL** cells, const WORKCELL& cell) {
    // The result goes to a separate pointer first. If it is null, *cells and *count are unchanged,
    // so the caller still owns the old array and must also free the new cell's own arrays.
    void* grown = ocr_mem_realloc(*cells, (static_cast<size_t>(*count) + 1) * sizeof(WORKCELL), OCR_MEM_HERE);
    if (!grown) return false;
    *cells = static_cast<WORKCELL*>(grown);
    (*cells)[(*count)++] = cell;
    return true;
}

// Distance from a border line's position to the inner box: half the thickness, rounded, plus one,
// but only when that half reaches min_margin. With min_margin 3 and max_thickness 20, thickness 7
// gives 4 and returns 5, while thickness 4 gives 2 and returns 3. No line, zero thickness, or a
// thickness at or above max_thickness falls back to min_margin.
int side_margin(const CELLPARAM& p, int line, double t) {
    if (line >= 0 && t > 0 && t < p.max_thickness) {
        const int m = static_cast<int>(t * 0.5 + 0.5);
        if (m >= p.min_margin) return m + 1;
    }
    return p.min_margin;
}

// One work cell from an outline; 0 built, 2 dropped, 1 memory.
int build_cell(CELLWORK& w, const CELLCAND& cand, int sc, int sr, int number, WORKCELL* out) {
    const int m = cand.corners();
    WORKCELL cell{};
    cell.vertexLines = calloc_n<VERTEXLINES>(static_cast<size_t>(m));
    cell.vertices = calloc_n<VERTEXPOINT>(static_cast<size_t>(m));
    if (!cell.vertexLines || !cell.vertices) {
        free_cell_arrays(cell);
        return 1;
    }
    cell.vertexCount = m;
    int li = 0, ri = 0, ti = 0, bi = 0;
    for (int i = 0; i < m; ++i) {
        const PATHENTRY& e = cand.path[static_cast<size_t>(i)];
        int vl, hl, x, y;
        // One corner whose kind yields no lines drops the whole outline, because its vertex would
        // have neither line numbers nor a point.
        if (!extractcell_corner_lines(w.node(e.column, e.row), e.kind, &vl, &hl, &x, &y)) {
            free_cell_arrays(cell);
            return 2;
        }
        cell.vertexLines[i] = VERTEXLINES{static_cast<int16_t>(vl), static_cast<int16_t>(hl)};
        cell.vertices[i] = VERTEXPOINT{static_cast<int16_t>(e.column), static_cast<int16_t>(e.row),
                                       static_cast<int16_t>(x), static_cast<int16_t>(y)};
        const VERTEXPOINT& p = cell.vertices[i];
        const VERTEXLINES& l = cell.vertexLines[i];
        if (i == 0) continue;
        if (p.column < cell.vertices[li].column ||
            (p.column == cell.vertices[li].column && l.vertical < cell.vertexLines[li].vertical))
            li = i;
        if (p.column > cell.vertices[ri].column ||
            (p.column == cell.vertices[ri].column && l.vertical > cell.vertexLines[ri].vertical))
            ri = i;
        if (p.row < cell.vertices[ti].row ||
            (p.row == cell.vertices[ti].row && l.horizontal < cell.vertexLines[ti].horizontal))
            ti = i;
        if (p.row > cell.vertices[bi].row ||
            (p.row == cell.vertices[bi].row && l.horizontal > cell.vertexLines[bi].horizontal))
            bi = i;
    }
    cell.leftLine = cell.vertexLines[li].vertical;
    cell.rightLine = cell.vertexLines[ri].vertical;
    cell.topLine = cell.vertexLines[ti].horizontal;
    cell.bottomLine = cell.vertexLines[bi].horizontal;
    // A line number outside the array counts as thickness zero, which side_margin then turns into
    // the minimum margin.
    auto thick = [](const WORKKEISEN* lines, int count, int i) {
        return i >= 0 && i < count ? static_cast<double>(lines[i].thickness) : 0.0;
    };
    cell.leftThickness = thick(w.v, w.vCount, cell.leftLine);
    cell.rightThickness = thick(w.v, w.vCount, cell.rightLine);
    cell.topThickness = thick(w.h, w.hCount, cell.topLine);
    cell.bottomThickness = thick(w.h, w.hCount, cell.bottomLine);
    // For a cell that is not a rectangle these four values span its bounding box, not its area.
    const int x1 = cell.vertices[li].x, x2 = cell.vertices[ri].x, y1 = cell.vertices[ti].y, y2 = cell.vertices[bi].y;
    const CELLPARAM& p = w.param;
    const int lm = side_margin(p, cell.leftLine, cell.leftThickness);
    const int rm = side_margin(p, cell.rightLine, cell.rightThickness);
    const int tm = side_margin(p, cell.topLine, cell.topThickness);
    const int bm = side_margin(p, cell.bottomLine, cell.bottomThickness);
    // Tested on plain ints before the casts to uint16_t below, so a narrow outline cannot end with
    // its inner edges crossed. With x 100 to 120, margins 5 and 5 and min_width 8, 20 >= 18 passes
    // and the inner box becomes 105 to 115.
    if (!(x2 - x1 >= lm + rm + p.min_width && y2 - y1 >= tm + bm + p.min_height)) {
        free_cell_arrays(cell);
        return 2;
    }
    cell.x1 = static_cast<uint16_t>(x1 + lm);
    cell.x2 = static_cast<uint16_t>(x2 - rm);
    cell.y1 = static_cast<uint16_t>(y1 + tm);
    cell.y2 = static_cast<uint16_t>(y2 - bm);
    // Start column, start row and candidate number together lead back to the outline through
    // candsAt, so the candidate lists must keep their order from here on.
    cell.startColumn = sc;
    cell.startRow = sr;
    cell.candidate = number;
    *out = cell;
    return 0;
}

}  // namespace

// Walks the nodes column by column and turns the outlines left by the selection into cells. On a
// memory failure the cells appended so far stay in *cells with a matching *count, for the caller
// to free.
int extractcell_build_cells(CELLWORK& w, int* count, WORKCELL** cells) {
    for (int c = 0; c < w.ncols; ++c)
        for (int r = 0; r < w.nrows; ++r) {
            std::vector<CELLCAND>& list = w.candsAt(c, r);
            for (size_t k = 0; k < list.size(); ++k) {
                // After the selection, group 0 means that an outline was uncontested or won its
                // group. Losers still carry their group number and get no cell.
                if (list[k].group != 0) continue;
                WORKCELL cell;
                const int rc = build_cell(w, list[k], c, r, static_cast<int>(k), &cell);
                if (rc == 1) return 1;
                if (rc == 2) continue;
                if (!append_work_cell(count, cells, cell)) {
                    // The failed append took nothing over, so the arrays still belong to this
                    // local cell.
                    free_cell_arrays(cell);
                    return 1;
                }
            }
        }
    return 0;
}

// Joins the pieces of a cell edge that never meet at a vertex node.
void extractcell_merge_broken_edges(CELLWORK& w, int count, WORKCELL* cells) {
    // True when the node of some cell vertex has lines a and b on opposite arms, in either order.
    // Such lines do meet at a vertex and are left as two.
    auto named_pair = [&](bool horizontal, int a, int b) {
        for (int i = 0; i < count; ++i)
            for (int j = 0; j < cells[i].vertexCount; ++j) {
                const GRIDNODE& n = w.node(cells[i].vertices[j].column, cells[i].vertices[j].row);
                const int p = n.armLine[horizontal ? ARM_RIGHT : ARM_DOWN], q = n.armLine[horizontal ? ARM_LEFT : ARM_UP];
                if ((p == a && q == b) || (p == b && q == a)) return true;
            }
        return false;
    };
    for (int i = 0; i < count; ++i)
        for (int j = 0; j < cells[i].vertexCount; ++j) {
            // The modulo pairs the last vertex with the first, so the closing edge is examined
            // too.
            const int k = (j + 1) % cells[i].vertexCount;
            const VERTEXLINES la = cells[i].vertexLines[j], lb = cells[i].vertexLines[k];
            // Two neighbouring corners that share a line on one axis are already joined by it.
            if (la.vertical == lb.vertical || la.horizontal == lb.horizontal) continue;
            const VERTEXPOINT pa = cells[i].vertices[j], pb = cells[i].vertices[k];
            // The longer extent decides the direction: an edge 80 wide and 2 high is horizontal,
            // so its horizontal line numbers are compared.
            const bool horizontal = abs(pb.y - pa.y) < abs(pb.x - pa.x);
            const int a = horizontal ? la.horizontal : la.vertical, b = horizontal ? lb.horizontal : lb.vertical;
            WORKKEISEN* lines = horizontal ? w.h : w.v;
            const int n = horizontal ? w.hCount : w.vCount;
            if (a < 0 || b < 0 || a >= n || b >= n) continue;
            if (named_pair(horizontal, a, b) || lines[a].kind != lines[b].kind) continue;
            const int lo = std::min(a, b), hi = std::max(a, b);
            WORKKEISEN& L = lines[lo];
            const WORKKEISEN& H = lines[hi];
            L.x1 = std::min(L.x1, H.x1);
            L.y1 = std::min(L.y1, H.y1);
            L.x2 = std::max(L.x2, H.x2);
            L.y2 = std::max(L.y2, H.y2);
            // Every cell is visited, not just cell i, because a neighbour may use the same line. A
            // vertex still naming hi would make the renumbering count it as used.
            for (int q = 0; q < count; ++q) {
                WORKCELL& cq = cells[q];
                for (int v = 0; v < cq.vertexCount; ++v) {
                    int16_t& e = horizontal ? cq.vertexLines[v].horizontal : cq.vertexLines[v].vertical;
                    if (e == hi) e = static_cast<int16_t>(lo);
                }
                int32_t* a1 = horizontal ? &cq.topLine : &cq.leftLine;
                int32_t* a2 = horizontal ? &cq.bottomLine : &cq.rightLine;
                if (*a1 == hi) *a1 = lo;
                if (*a2 == hi) *a2 = lo;
            }
            const int arm1 = horizontal ? ARM_RIGHT : ARM_DOWN, arm2 = horizontal ? ARM_LEFT : ARM_UP;
            // named_pair reads these arm numbers for later edges, so the nodes must follow the
            // renaming as well.
            for (GRIDNODE& node : w.nodes) {
                if (node.armLine[arm1] == hi) node.armLine[arm1] = lo;
                if (node.armLine[arm2] == hi) node.armLine[arm2] = lo;
            }
        }
}

// The index field serves first as a used mark and then as the new number: marks 1, 0, 1 become 0,
// -1, 1. The arrays are not compacted, so cells go on holding array positions and the new number
// has to be looked up in the line. It has to run after the merging, so that a line no vertex names
// any more gets -1.
void extractcell_renumber_lines(int count, const WORKCELL* cells, int hCount, WORKKEISEN* h, int vCount, WORKKEISEN* v) {
    for (int i = 0; i < hCount; ++i) h[i].index = 0;
    for (int i = 0; i < vCount; ++i) v[i].index = 0;
    for (int i = 0; i < count; ++i)
        for (int j = 0; j < cells[i].vertexCount; ++j) {
            const VERTEXLINES l = cells[i].vertexLines[j];
            if (l.horizontal >= 0 && l.horizontal < hCount) h[l.horizontal].index = 1;
            if (l.vertical >= 0 && l.vertical < vCount) v[l.vertical].index = 1;
        }
    for (auto [lines, n] : {std::pair<WORKKEISEN*, int>{h, hCount}, {v, vCount}}) {
        int next = 0;
        for (int i = 0; i < n; ++i) lines[i].index = lines[i].index == 1 ? next++ : -1;
    }
}

namespace {

// The index must be valid; extractcell_grow_frame tests for a missing line before calling.
void take_side(int16_t* box, const WORKKEISEN* lines, int index) {
    const WORKKEISEN& L = lines[index];
    box[0] = static_cast<int16_t>(L.x1);
    box[1] = static_cast<int16_t>(L.y1);
    box[2] = static_cast<int16_t>(L.x2);
    box[3] = static_cast<int16_t>(L.y2);
}

// Only a negative index is caught here. Any other must lie inside the array.
int16_t thick16(const WORKKEISEN* lines, int index) {
    return index >= 0 ? static_cast<int16_t>(lines[index].thickness & 0xFFFF) : 0;
}

}  // namespace

// Widens a block's frame to take in one cell. Each side moves on its own and takes over the border
// line of the cell that pushed it out, so the four sides may come from four different cells.
void extractcell_grow_frame(HYOUFRAME& f, const WORKCELL& cell, const WORKKEISEN* h, const WORKKEISEN* v) {
    // A zero x2 marks a frame that has no cell yet, so frames must start zeroed. The flag is read
    // once up front and makes the first cell set all four sides.
    const bool empty = f.x2 == 0;
    if (empty || cell.y1 < f.y1) {
        f.y1 = static_cast<int16_t>(cell.y1 - thick16(h, cell.topLine));
        f.topLine = cell.topLine;
        if (cell.topLine >= 0) take_side(f.top, h, cell.topLine);
    }
    if (empty || f.y2 < cell.y2) {
        f.y2 = static_cast<int16_t>(cell.y2 + thick16(h, cell.bottomLine));
        f.bottomLine = cell.bottomLine;
        if (cell.bottomLine >= 0) take_side(f.bottom, h, cell.bottomLine);
    }
    if (empty || cell.x1 < f.x1) {
        f.x1 = static_cast<int16_t>(cell.x1 - thick16(v, cell.leftLine));
        f.leftLine = cell.leftLine;
        if (cell.leftLine >= 0) take_side(f.left, v, cell.leftLine);
    }
    if (empty || f.x2 < cell.x2) {
        f.x2 = static_cast<int16_t>(cell.x2 + thick16(v, cell.rightLine));
        f.rightLine = cell.rightLine;
        if (cell.rightLine >= 0) take_side(f.right, v, cell.rightLine);
    }
}

// Null is accepted, which covers a run without cells. The inner arrays go first, since their
// pointers are stored in the array freed last.
void extractcell_free_cells(int count, WORKCELL* cells) {
    if (!cells) return;
    for (int i = 0; i < count; ++i) free_cell_arrays(cells[i]);
    ocr_mem_free(cells, OCR_MEM_HERE);
}

void extractcell_free_frames(int, HYOUFRAME* frames) { ocr_mem_free(frames, OCR_MEM_HERE); }

void extractcell_free_lines(WORKKEISEN* h, WORKKEISEN* v) {
    ocr_mem_free(h, OCR_MEM_HERE);
    ocr_mem_free(v, OCR_MEM_HERE);
}

// Per-cell arrays are freed before the array that holds them, and the record is then zeroed so
// that its counts and pointers agree again. The GRIDINFO itself stays with its owner.
void extractcell_release_grid(GRIDINFO* g) {
    if (!g) return;
    ocr_mem_free(g->rows, OCR_MEM_HERE);
    ocr_mem_free(g->cols, OCR_MEM_HERE);
    ocr_mem_free(g->hlines, OCR_MEM_HERE);
    ocr_mem_free(g->vlines, OCR_MEM_HERE);
    if (g->cells)
        for (int i = 0; i < g->ncells; ++i) {
            ocr_mem_free(g->cells[i].vertices, OCR_MEM_HERE);
            ocr_mem_free(g->cells[i].units, OCR_MEM_HERE);
            ocr_mem_free(g->cells[i].runs, OCR_MEM_HERE);
        }
    ocr_mem_free(g->cells, OCR_MEM_HERE);
    ocr_mem_free(g->blocks, OCR_MEM_HERE);
    memset(g, 0, sizeof *g);
}

// A successful extraction leaves a caller's grid filled; this export gives its arrays back.
TABLECORE_EXPORT void WINAPI FreeGrid(GRIDINFO* grid) { extractcell_release_grid(grid); }

// Runs the steps in a fixed order, each reading what the earlier ones left in w: positions,
// lattice and arms, outlines, selection, cells, grid record, nesting, frames. When no cell is
// found it returns 0 without writing the output arguments, so callers must preset them. The line
// arrays stay the caller's, but their boxes and indexes are changed.
int extractcell_extract_cells(int hCount, WORKKEISEN* h, int vCount, WORKKEISEN* v, int* cellCount,
                              WORKCELL** cellsOut, int* frameCount, HYOUFRAME** framesOut, GRIDINFO* grid,
                              int16_t dpi) {
    if (hCount < 2 || vCount < 2 || !h || !v) return 0;
    // The later steps need a grid record even when the caller wants none, so a local one stands in
    // and is released before the function ends.
    GRIDINFO own{};
    GRIDINFO* g = grid ? grid : &own;
    int count = 0;
    // Declared outside the try block so that the failure path can still reach and free them.
    WORKCELL* cells = nullptr;
    HYOUFRAME* frames = nullptr;
    int rc = 0;
    bool gridTouched = false;
    try {
        CELLWORK w;
        w.param = extractcell_param(dpi);
        w.hCount = hCount;
        w.vCount = vCount;
        w.h = h;
        w.v = v;
        extractcell_line_items(w);
        extractcell_cluster_positions(w, w.hItems, w.rows);
        extractcell_cluster_positions(w, w.vItems, w.cols);
        if (w.rows.size() < 2 || w.cols.size() < 2) return 0;
        w.nrows = static_cast<int>(w.rows.size());
        w.ncols = static_cast<int>(w.cols.size());
        extractcell_build_lattice(w);
        extractcell_lay_arms(w, true);
        extractcell_lay_arms(w, false);
        extractcell_extend_arms(w, true);
        extractcell_extend_arms(w, false);
        extractcell_prune_dangling_arms(w);
        extractcell_node_positions(w);
        for (GRIDNODE& n : w.nodes) extractcell_classify_corners(n);
        rc = extractcell_trace_all(w);
        if (!rc) rc = extractcell_select_candidates(w);
        if (!rc) rc = extractcell_build_cells(w, &count, &cells);
        if (!rc && count == 0) {
            extractcell_free_cells(count, cells);
            return 0;
        }
        if (!rc) {
            extractcell_merge_broken_edges(w, count, cells);
            extractcell_renumber_lines(count, cells, hCount, h, vCount, v);
            // Set before the fill, so that a partly filled grid is released on failure. Until then
            // a failure leaves the caller's grid untouched.
            gridTouched = true;
            rc = extractcell_fill_grid(w, count, cells, g);
        }
        // Count and array go in by address because this step may add cells; the nesting after it
        // works on the updated values.
        if (!rc) rc = extractcell_add_enclosed_cells(w, &count, &cells, g);
        if (!rc) rc = gridinfo_build_nesting(g, count, cells);
        if (!rc) {
            // Final order: position j takes the cell numbered by grid cell j's order.
            std::vector<WORKCELL> oldCells(cells, cells + count);
            std::vector<GRIDCELL> oldGrid(g->cells, g->cells + count);
            for (int j = 0; j < count; ++j) {
                const int o = oldGrid[static_cast<size_t>(j)].order;
                cells[j] = oldCells[static_cast<size_t>(o)];
                g->cells[j] = oldGrid[static_cast<size_t>(o)];
            }
            // The frames have to start zeroed, as extractcell_grow_frame takes x2 == 0 for an
            // empty frame.
            frames = calloc_n<HYOUFRAME>(static_cast<size_t>(g->nblocks));
            if (!frames) rc = 1;
        }
        if (!rc) {
            for (int j = 0; j < count; ++j) {
                const int b = g->cells[j].block;
                // A cell whose block number is out of range adds to no frame.
                if (b >= 0 && b < g->nblocks) extractcell_grow_frame(frames[b], cells[j], h, v);
            }
            const int mm = w.param.min_margin;
            for (int b = 0; b < g->nblocks; ++b) {
                HYOUFRAME& f = frames[b];
                // Each frame gets min_margin + 1 of extra room, and left and top stop at zero:
                // with margin 3, x1 5 becomes 1 and x1 2 becomes 0.
                f.x1 = static_cast<int16_t>(std::max(0, f.x1 - mm - 1));
                f.y1 = static_cast<int16_t>(std::max(0, f.y1 - mm - 1));
                f.x2 = static_cast<int16_t>(f.x2 + mm + 1);
                f.y2 = static_cast<int16_t>(f.y2 + mm + 1);
                auto t = [](const WORKKEISEN* lines, int n, int i) { return i >= 0 && i < n ? lines[i].thickness : 0; };
                // A missing border adds zero but still counts in the division: 4 + 4 + 2 + 0 gives
                // 2.5. The result is at least 1.
                const float th = static_cast<float>(t(h, hCount, f.topLine) + t(h, hCount, f.bottomLine) +
                                                    t(v, vCount, f.leftLine) + t(v, vCount, f.rightLine)) /
                                 4.0f;
                f.thickness = std::max(1.0f, th);
            }
        }
    } catch (const std::bad_alloc&) {
        // The containers report exhausted memory by throwing; here it joins the return code of the
        // other allocations and the common cleanup.
        rc = 1;
    }
    if (rc) {
        extractcell_free_cells(count, cells);
        ocr_mem_free(frames, OCR_MEM_HERE);
        *cellCount = 0;
        *cellsOut = nullptr;
        *frameCount = 0;
        *framesOut = nullptr;
        // The local grid is always released on failure, the caller's only once the fill has begun.
        if (gridTouched || g == &own) extractcell_release_grid(g);
        return rc;
    }
    *cellCount = count;
    *cellsOut = cells;
    *frameCount = g->nblocks;
    *framesOut = frames;
    // Must come after nblocks has been read, because the release zeroes the record.
    if (g == &own) extractcell_release_grid(&own);
    return 0;
}

// Converts the ruled lines to work lines, extracts, builds the result, then frees the work arrays
// whether or not the steps succeeded. Returns 2 for a missing result and 1 for exhausted memory.
TABLECORE_EXPORT int WINAPI CellMain(const KEISEN* hlines, int hcount, const KEISEN* vlines, int vcount,
                                     HYOUALL* result, GRIDINFO* grid) try {
    if (!result) return 2;
    // The settings are taken once for the call; cell extraction starts no threads.
    TableSettings settings = table_settings_take();
    settings.threadsHeld = false;
    const TableCallSettings call(settings);
    // Preset because the extraction may return 0 without writing them. The result is then built
    // from zero counts and null arrays.
    int hc = 0, vc = 0, cc = 0, fc = 0;
    WORKKEISEN* h = nullptr;
    WORKKEISEN* v = nullptr;
    WORKCELL* cells = nullptr;
    HYOUFRAME* frames = nullptr;
    if (makehyouresult_keisen_to_work(hcount, hlines, vcount, vlines, &hc, &h, &vc, &v)) return 1;
    // Lists as fixed by the settings-independent 200 dpi of list forms.
    int rc = extractcell_extract_cells(hc, h, vc, v, &cc, &cells, &fc, &frames, grid, 200);
    if (!rc) rc = makehyouresult_build(result, cc, cells, hc, h, vc, v, fc, frames, grid, 1);
    // Freed only now, since the result is built from these arrays.
    extractcell_free_lines(h, v);
    extractcell_free_cells(cc, cells);
    extractcell_free_frames(fc, frames);
    return rc;
} catch (...) {
    // No exception crosses the export: a heap that runs out inside a container is the
    // call's memory failure.
    return 1;
}
