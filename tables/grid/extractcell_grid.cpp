// The grid record from the lattice and the cells, and the regions enclosed by cells.
#include <string.h>

#include <algorithm>
#include <new>

#include "extractcell.h"
#include "memcorewrapper.h"

// Turns the node lattice and the work cells into the flat grid record, then gives cells to closed
// areas that no cell covers. extractcell_fill_grid has to run first: it takes line extents from
// the arms at the nodes and unit squares from the cells' candidates.
// extractcell_add_enclosed_cells reads those extents as walls and those squares as covered ground,
// flood fills what is left and walks each region's outline. A new cell goes into the work array
// and the grid record together. Both functions return 1 when memory runs out.
extern bool (*extractcell_fail_hook)(const char* step);

namespace {

// A count of 0 still asks for one element, so null can be read as exhausted memory and not as an
// empty list.
template <class T>
T* calloc_n(size_t n) {
    return static_cast<T*>(ocr_mem_calloc(n ? n : 1, sizeof(T), OCR_MEM_HERE));
}

// Spans count steps between lattice positions: corners at columns 1 and 3 give column 1 and
// columnSpan 2. Without vertices the record stays as it was.
void span_of(GRIDCELL& gc) {
    if (gc.vertexCount <= 0) return;
    int c0 = gc.vertices[0].column, c1 = c0, r0 = gc.vertices[0].row, r1 = r0;
    for (int i = 1; i < gc.vertexCount; ++i) {
        c0 = std::min(c0, gc.vertices[i].column);
        c1 = std::max(c1, gc.vertices[i].column);
        r0 = std::min(r0, gc.vertices[i].row);
        r1 = std::max(r1, gc.vertices[i].row);
    }
    gc.column = c0;
    gc.row = r0;
    gc.columnSpan = c1 - c0;
    gc.rowSpan = r1 - r0;
}

// Vertices and lines of a grid cell from its work cell; false when memory is exhausted.
bool grid_cell_from(GRIDCELL& gc, const WORKCELL& wc) {
    gc.vertices = calloc_n<GRIDPOINT>(static_cast<size_t>(wc.vertexCount));
    if (!gc.vertices) return false;
    gc.vertexCount = wc.vertexCount;
    for (int i = 0; i < wc.vertexCount; ++i) gc.vertices[i] = GRIDPOINT{wc.vertices[i].column, wc.vertices[i].row};
    span_of(gc);
    gc.leftLine = wc.leftLine;
    gc.topLine = wc.topLine;
    gc.rightLine = wc.rightLine;
    gc.bottomLine = wc.bottomLine;
    return true;
}

// Takes the extent from the arms that carry the line's index, not from its coordinates, so it ends
// on nodes. A horizontal line laid from node 1 to 3 has right arms at 1 and 2 and left arms at 2
// and 3, giving first 1 and last 3.
void fill_line(CELLWORK& w, const LINEITEM& it, GRIDLINE& g, bool horizontal) {
    memset(&g, 0, sizeof g);
    // The zeroed record has valid 0 and start equal to end, so it later puts up no wall.
    if (it.line->index == -1) return;
    g.valid = 1;
    const int fwd = horizontal ? ARM_RIGHT : ARM_DOWN, back = horizontal ? ARM_LEFT : ARM_UP;
    const int n = horizontal ? w.ncols : w.nrows;
    int first = -1, last = -1;
    if (it.pos >= 0)
        for (int k = 0; k < n; ++k) {
            const GRIDNODE& node = horizontal ? w.node(k, it.pos) : w.node(it.pos, k);
            if (first < 0 && node.armLine[fwd] == it.index) first = k;
            if (node.armLine[back] == it.index) last = k;
        }
    if (horizontal) {
        g.startRow = g.endRow = it.pos;
        g.startColumn = first;
        g.endColumn = last;
    } else {
        g.startColumn = g.endColumn = it.pos;
        g.startRow = first;
        g.endRow = last;
    }
    if (g.startColumn < 0 || g.startRow < 0 || g.endColumn < 0 || g.endRow < 0) g.valid = 0;
}

}  // namespace

// A failed allocation sends the partly built record to extractcell_release_grid. Clearing the
// record first makes pointers not yet assigned null at that point.
int extractcell_fill_grid(CELLWORK& w, int count, const WORKCELL* cells, GRIDINFO* g) {
    memset(g, 0, sizeof *g);
    g->rows = calloc_n<int32_t>(static_cast<size_t>(w.nrows));
    g->cols = calloc_n<int32_t>(static_cast<size_t>(w.ncols));
    g->hlines = calloc_n<GRIDLINE>(static_cast<size_t>(w.hCount));
    g->vlines = calloc_n<GRIDLINE>(static_cast<size_t>(w.vCount));
    g->cells = calloc_n<GRIDCELL>(static_cast<size_t>(count));
    if (!g->rows || !g->cols || !g->hlines || !g->vlines || !g->cells) {
        extractcell_release_grid(g);
        return 1;
    }
    g->nrows = w.nrows;
    g->ncols = w.ncols;
    std::copy(w.rows.begin(), w.rows.end(), g->rows);
    std::copy(w.cols.begin(), w.cols.end(), g->cols);
    g->nhlines = w.hCount;
    g->nvlines = w.vCount;
    g->ncells = count;
    for (int j = 0; j < count; ++j) g->cells[j].parent = -1;
    // Items are sorted by position, but results are stored by it.index, so the line numbers kept
    // in the arms also index hlines and vlines.
    for (const LINEITEM& it : w.hItems) fill_line(w, it, g->hlines[it.index], true);
    for (const LINEITEM& it : w.vItems) fill_line(w, it, g->vlines[it.index], false);
    for (int j = 0; j < count; ++j) {
        GRIDCELL& gc = g->cells[j];
        const WORKCELL& wc = cells[j];
        if (!grid_cell_from(gc, wc)) {
            extractcell_release_grid(g);
            return 1;
        }
        const std::vector<CELLCAND>& list = w.candsAt(wc.startColumn, wc.startRow);
        // A cell whose candidate number is outside the list keeps its vertices but gets no units,
        // so it covers no squares in extractcell_add_enclosed_cells.
        if (wc.candidate < 0 || static_cast<size_t>(wc.candidate) >= list.size()) continue;
        const CELLCAND& cand = list[static_cast<size_t>(wc.candidate)];
        gc.units = calloc_n<GRIDPOINT>(cand.units.size());
        if (!gc.units) {
            extractcell_release_grid(g);
            return 1;
        }
        gc.unitCount = static_cast<int32_t>(cand.units.size());
        for (size_t u = 0; u < cand.units.size(); ++u) gc.units[u] = GRIDPOINT{cand.units[u].column, cand.units[u].row};
    }
    return 0;
}

namespace {

enum : uint8_t { B_BELOW = 1, B_ABOVE = 2, B_RIGHT = 4, B_LEFT = 8 };

// State of the flood fills over unit squares; square (c, r) has lattice point (c, r) as its upper
// left corner. A label is 0 while unclaimed, -1 for covered or outside squares and positive for a
// region.
struct Region {
    CELLWORK& w;
    GRIDINFO* g;
    int nc, nr;
    std::vector<int> label;
    std::vector<uint8_t> border;
    size_t at(int c, int r) const { return static_cast<size_t>(c) * nr + r; }

    // Spreads value over adjoining squares labelled 0, with its own stack instead of recursion.
    // Squares are labelled when pushed, so each is pushed once; value must therefore not be 0.
    void fill(int c, int r, int value, bool byBorders) {
        std::vector<std::pair<int, int>> stack{{c, r}};
        label[at(c, r)] = value;
        while (!stack.empty()) {
            auto [x, y] = stack.back();
            stack.pop_back();
            const uint8_t b = border[at(x, y)];
            const int nx[4] = {x + 1, x - 1, x, x}, ny[4] = {y, y, y + 1, y - 1};
            const uint8_t wall[4] = {B_RIGHT, B_LEFT, B_BELOW, B_ABOVE};
            for (int k = 0; k < 4; ++k) {
                if (nx[k] < 0 || ny[k] < 0 || nx[k] >= nc || ny[k] >= nr) continue;
                if (label[at(nx[k], ny[k])] != 0) continue;
                // Only the walls of the square being left are checked, so a line has to be
                // recorded on the squares at both its sides.
                if (byBorders && (b & wall[k])) continue;
                label[at(nx[k], ny[k])] = value;
                stack.push_back({nx[k], ny[k]});
            }
        }
    }
};

// Work cell of an enclosed region from its traced corners; false without four lines.
bool region_cell(CELLWORK& w, const std::vector<std::pair<int, int>>& pts, const std::vector<int>& codes,
                 WORKCELL* out) {
    int lx = 0, rx = 0, ty = 0, by = 0, l = -1, r = -1, t = -1, b = -1;
    const size_t m = pts.size();
    std::vector<VERTEXLINES> vl(m);
    std::vector<VERTEXPOINT> vp(m);
    for (size_t i = 0; i < m; ++i) {
        int kind = 0;
        // The outline walk stores just these eight codes, so kind is never 0 and
        // extractcell_corner_lines sets its four outputs.
        switch (codes[i]) {
            case 0x1: case 0x40: kind = 0x1; break;
            case 0x2: case 0x80: kind = 0x2; break;
            case 0x4: case 0x10: kind = 0x4; break;
            case 0x8: case 0x20: kind = 0x8; break;
        }
        const GRIDNODE& n = w.node(pts[i].first, pts[i].second);
        int v, h, x, y;
        extractcell_corner_lines(n, kind, &v, &h, &x, &y);
        vl[i] = VERTEXLINES{static_cast<int16_t>(v), static_cast<int16_t>(h)};
        vp[i] = VERTEXPOINT{static_cast<int16_t>(pts[i].first), static_cast<int16_t>(pts[i].second),
                            static_cast<int16_t>(x), static_cast<int16_t>(y)};
        // A missing arm has line number -1 and is passed over. The vertical lines with the
        // smallest and largest x become left and right; on a tie the line met first stays.
        if (v >= 0 && v < w.vCount) {
            if (l < 0 || x < lx) l = v, lx = x;
            if (r < 0 || x > rx) r = v, rx = x;
        }
        if (h >= 0 && h < w.hCount) {
            if (t < 0 || y < ty) t = h, ty = y;
            if (b < 0 || y > by) b = h, by = y;
        }
    }
    // A side on a line that bounds no cell leaves the region without a cell; it is not
    // replaced by the line of the opposite side.
    if (l < 0 || r < 0 || t < 0 || b < 0) return false;
    if (w.v[l].index == -1 || w.v[r].index == -1 || w.h[t].index == -1 || w.h[b].index == -1) return false;
    WORKCELL c{};
    c.vertexLines = static_cast<VERTEXLINES*>(ocr_mem_calloc(m, sizeof(VERTEXLINES), OCR_MEM_HERE));
    c.vertices = static_cast<VERTEXPOINT*>(ocr_mem_calloc(m, sizeof(VERTEXPOINT), OCR_MEM_HERE));
    // The cell holds plain pointers, so both arrays are given back before the exception leaves for
    // the handler in extractcell_add_enclosed_cells.
    if (!c.vertexLines || !c.vertices) {
        ocr_mem_free(c.vertexLines, OCR_MEM_HERE);
        ocr_mem_free(c.vertices, OCR_MEM_HERE);
        throw std::bad_alloc();
    }
    std::copy(vl.begin(), vl.end(), c.vertexLines);
    std::copy(vp.begin(), vp.end(), c.vertices);
    c.vertexCount = static_cast<int32_t>(m);
    c.x1 = static_cast<uint16_t>(lx);
    c.x2 = static_cast<uint16_t>(rx);
    c.y1 = static_cast<uint16_t>(ty);
    c.y2 = static_cast<uint16_t>(by);
    c.leftLine = l;
    c.rightLine = r;
    c.topLine = t;
    c.bottomLine = b;
    c.leftThickness = w.v[l].thickness;
    c.rightThickness = w.v[r].thickness;
    c.topThickness = w.h[t].thickness;
    c.bottomThickness = w.h[b].thickness;
    *out = c;
    // From here the caller owns the two arrays and must store the cell or free them.
    return true;
}

}  // namespace

// The record's ncells must equal *count on entry if both arrays are to share indexes. After a
// return of 1, regions added earlier stay in both arrays, which the caller still owns.
int extractcell_add_enclosed_cells(CELLWORK& w, int* count, WORKCELL** cells, GRIDINFO* g) {
    const int nc = g->ncols, nr = g->nrows;
    if (nc <= 0 || nr <= 0) return 0;
    try {
        Region reg{w, g, nc, nr, std::vector<int>(static_cast<size_t>(nc) * nr, 0),
                   std::vector<uint8_t>(static_cast<size_t>(nc) * nr, 0)};
        for (int i = 0; i < g->nhlines; ++i) {
            const GRIDLINE& L = g->hlines[i];
            if (L.startColumn < 0 || L.endColumn < 0 || L.startRow < 0 || L.startRow >= nr) continue;
            const int r = L.startRow;
            // A line from node 1 to 3 borders squares 1 and 2, so the end node is excluded. On row
            // 2 it lies below the squares of row 1 and above those of row 2.
            for (int c = L.startColumn; c < L.endColumn && c < nc; ++c) {
                if (r > 0) reg.border[reg.at(c, r - 1)] |= B_BELOW;
                if (r < nr - 1) reg.border[reg.at(c, r)] |= B_ABOVE;
            }
        }
        for (int i = 0; i < g->nvlines; ++i) {
            const GRIDLINE& L = g->vlines[i];
            if (L.startRow < 0 || L.endRow < 0 || L.startColumn < 0 || L.startColumn >= nc) continue;
            const int c = L.startColumn;
            for (int r = L.startRow; r < L.endRow && r < nr; ++r) {
                if (c > 0) reg.border[reg.at(c - 1, r)] |= B_RIGHT;
                if (c < nc - 1) reg.border[reg.at(c, r)] |= B_LEFT;
            }
        }
        for (int j = 0; j < g->ncells; ++j)
            for (int u = 0; u < g->cells[j].unitCount; ++u) {
                const GRIDPOINT p = g->cells[j].units[u];
                if (p.column >= 0 && p.row >= 0 && p.column < nc && p.row < nr) reg.label[reg.at(p.column, p.row)] = -1;
            }
        // A hook that returns true takes the path of a failed allocation, before either cell array
        // has changed.
        if (extractcell_fail_hook && extractcell_fail_hook("enclosed regions")) throw std::bad_alloc();
        // Uncovered squares joined to the edge are outside. Walls are ignored in this pass, so an
        // uncovered pocket behind a ruled line but open to the edge gets no cell.
        for (int c = 0; c < nc; ++c)
            for (int r = 0; r < nr; ++r)
                if ((c == 0 || r == 0 || c == nc - 1 || r == nr - 1) && reg.label[reg.at(c, r)] == 0)
                    reg.fill(c, r, -1, false);
        int labels = 0;
        // What is still 0 is shut in by covered squares. Here walls count, so a ruled line right
        // across such an area splits it into two regions.
        for (int c = 0; c < nc; ++c)
            for (int r = 0; r < nr; ++r)
                if (reg.label[reg.at(c, r)] == 0) reg.fill(c, r, ++labels, true);
        for (int lab = 1; lab <= labels; ++lab) {
            int c0 = nc, r0 = nr, c1 = -1, r1 = -1, unitCount = 0;
            for (int c = 0; c < nc; ++c)
                for (int r = 0; r < nr; ++r)
                    if (reg.label[reg.at(c, r)] == lab) {
                        c0 = std::min(c0, c);
                        r0 = std::min(r0, r);
                        c1 = std::max(c1, c);
                        r1 = std::max(r1, r);
                        ++unitCount;
                    }
            if (!unitCount) continue;
            // Points outnumber squares by one each way: squares in columns 2 to 3 need points 2, 3
            // and 4. Region squares never lie in the last column or row, so the furthest point is
            // still a lattice node.
            const int pw = c1 - c0 + 2, ph = r1 - r0 + 2;
            auto in = [&](int c, int r) {
                return c >= 0 && r >= 0 && c < nc && r < nr && reg.label[reg.at(c, r)] == lab;
            };
            std::vector<int> code(static_cast<size_t>(pw) * ph, 0);
            int oddPoints = 0;
            for (int i = 0; i < pw; ++i)
                for (int j = 0; j < ph; ++j) {
                    const int c = c0 + i, r = r0 + j;
                    const bool ul = in(c - 1, r - 1), ur = in(c, r - 1), dr = in(c, r), dl = in(c - 1, r);
                    const int k = ul + ur + dr + dl;
                    int v = 0;
                    if (k == 1) v = dr ? 0x1 : dl ? 0x2 : ul ? 0x4 : 0x8;
                    else if (k == 3) v = !ul ? 0x10 : !dl ? 0x20 : !ur ? 0x40 : 0x80;
                    else if (k == 2) {
                        // Two squares side by side make a straight edge point. Two that touch only
                        // diagonally keep code 0, and a walk that reaches such a point ends
                        // without closing.
                        if (ul && dl) v = 0x100;
                        else if (ul && ur) v = 0x200;
                        else if (ur && dr) v = 0x400;
                        else if (dl && dr) v = 0x800;
                    }
                    code[static_cast<size_t>(i) * ph + j] = v;
                    if (k == 1 || k == 3) ++oddPoints;
                }
            int si = -1, sj = -1;
            // The search goes column by column from the left, so the walk starts at an upper left
            // corner on the outer outline, not on that of a hole.
            for (int i = 0; i < pw && si < 0; ++i)
                for (int j = 0; j < ph; ++j) {
                    const int v = code[static_cast<size_t>(i) * ph + j];
                    if (v & 0xFF) {
                        si = i;
                        sj = j;
                        break;
                    }
                }
            if (si < 0) continue;
            std::vector<std::pair<int, int>> pts;
            std::vector<int> codes;
            int i = si, j = sj;
            bool closed = false;
            for (;;) {
                const int v = code[static_cast<size_t>(i) * ph + j];
                pts.push_back({c0 + i, r0 + j});
                codes.push_back(v);
                // oddPoints counts the corner points, so a walk that has stored more than that is
                // circling without meeting its start.
                if (static_cast<int>(pts.size()) >= oddPoints + 1) break;
                int di = 0, dj = 0, across = 0, stopA = 0, stopB = 0;
                // The corner code sets the direction. For a region two squares wide and one high
                // the walk goes right from 0x1 past one 0x800 point to 0x2, down to 0x4, left past
                // 0x200 to 0x8 and up to the start, storing four corners.
                if (v == 0x1 || v == 0x20) di = 1, across = 0x800, stopA = 0x2, stopB = 0x10;
                else if (v == 0x2 || v == 0x40) dj = 1, across = 0x100, stopA = 0x4, stopB = 0x20;
                else if (v == 0x4 || v == 0x80) di = -1, across = 0x200, stopA = 0x8, stopB = 0x40;
                else if (v == 0x8 || v == 0x10) dj = -1, across = 0x400, stopA = 0x1, stopB = 0x80;
                else break;
                int ni = i + di, nj = j + dj;
                while (ni >= 0 && nj >= 0 && ni < pw && nj < ph && code[static_cast<size_t>(ni) * ph + nj] == across)
                    ni += di, nj += dj;
                if (ni < 0 || nj < 0 || ni >= pw || nj >= ph) break;
                const int nv = code[static_cast<size_t>(ni) * ph + nj];
                if (nv != stopA && nv != stopB) break;
                i = ni;
                j = nj;
                if (i == si && j == sj) {
                    closed = true;
                    break;
                }
            }
            // A region whose walk did not close is left without a cell, and the search goes on
            // with the next one.
            if (!closed || pts.size() <= 3) continue;
            WORKCELL cell;
            if (!region_cell(w, pts, codes, &cell)) continue;
            cell.startColumn = c0;
            cell.startRow = r0;
            cell.candidate = 0;
            // Append the work cell and its grid cell.
            GRIDCELL gc{};
            gc.vertices = calloc_n<GRIDPOINT>(pts.size());
            gc.units = calloc_n<GRIDPOINT>(static_cast<size_t>(unitCount));
            // Each step runs only if the one before it worked, so the single test of grownWork
            // covers them all.
            void* grownGrid =
                (gc.vertices && gc.units)
                    ? ocr_mem_realloc(g->cells, (static_cast<size_t>(g->ncells) + 1) * sizeof(GRIDCELL), OCR_MEM_HERE)
                    : nullptr;
            // Stored at once, because a successful realloc has given up the old block. If growing
            // the work array then fails, g->cells is still valid and ncells leaves out the spare
            // record.
            if (grownGrid) g->cells = static_cast<GRIDCELL*>(grownGrid);
            void* grownWork =
                grownGrid ? ocr_mem_realloc(*cells, (static_cast<size_t>(*count) + 1) * sizeof(WORKCELL), OCR_MEM_HERE)
                          : nullptr;
            if (!grownWork) {
                ocr_mem_free(gc.vertices, OCR_MEM_HERE);
                ocr_mem_free(gc.units, OCR_MEM_HERE);
                ocr_mem_free(cell.vertexLines, OCR_MEM_HERE);
                ocr_mem_free(cell.vertices, OCR_MEM_HERE);
                return 1;
            }
            *cells = static_cast<WORKCELL*>(grownWork);
            gc.vertexCount = cell.vertexCount;
            for (int k = 0; k < cell.vertexCount; ++k) gc.vertices[k] = GRIDPOINT{cell.vertices[k].column, cell.vertices[k].row};
            span_of(gc);
            gc.leftLine = cell.leftLine;
            gc.topLine = cell.topLine;
            gc.rightLine = cell.rightLine;
            gc.bottomLine = cell.bottomLine;
            // The label test is the one that produced unitCount, so as many squares are written as
            // were allocated.
            for (int c = 0; c < nc; ++c)
                for (int r = 0; r < nr; ++r)
                    if (reg.label[reg.at(c, r)] == lab) gc.units[gc.unitCount++] = GRIDPOINT{c, r};
            (*cells)[(*count)++] = cell;
            g->cells[g->ncells++] = gc;
        }
        return 0;
    } catch (const std::bad_alloc&) {
        return 1;
    }
}
