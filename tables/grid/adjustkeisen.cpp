// Ruled-line adjustment: one routine serves both directions with the axes swapped.
#include "adjustkeisen.h"

#include <stdlib.h>

#include "extractcell.h"
#include "memcorewrapper.h"

namespace {

struct Span {
    int32_t lo, hi;  // both -1 while unset
};

// The first pair replaces the unset mark instead of being compared with it; otherwise lo would
// stay at -1. The pair may come in either order.
void widen(Span& s, int32_t a, int32_t b) {
    const int32_t lo = a < b ? a : b, hi = a < b ? b : a;
    if (s.lo == -1 && s.hi == -1) {
        s.lo = lo;
        s.hi = hi;
        return;
    }
    if (lo < s.lo) s.lo = lo;
    if (hi > s.hi) s.hi = hi;
}

// Accessors of one direction: along = the coordinate the line runs along.
struct Axis {
    bool horizontal;
    int32_t first(const WORKKEISEN& l) const { return horizontal ? l.x1 : l.y1; }
    int32_t last(const WORKKEISEN& l) const { return horizontal ? l.x2 : l.y2; }
    int32_t along(const VERTEXPOINT& p) const { return horizontal ? p.x : p.y; }
    int32_t line(const VERTEXLINES& l) const { return horizontal ? l.horizontal : l.vertical; }
};

// Walks the closed outline of each cell and credits its edges of this direction to the lines named
// at their two vertices. Cells without vertex arrays and line indexes outside 0..count-1 add
// nothing.
void collect_spans(const Axis& ax, int count, const WORKKEISEN* lines, int cellCount, const WORKCELL* cells,
                   Span* spans) {
    for (int c = 0; c < cellCount; ++c) {
        const WORKCELL& cell = cells[c];
        if (!cell.vertices || !cell.vertexLines) continue;
        const int n = cell.vertexCount;
        for (int j = 0; j < n; ++j) {
            const int k = (j + 1) % n;
            const VERTEXPOINT& p = cell.vertices[j];
            const VERTEXPOINT& q = cell.vertices[k];
            // An edge with equal width and height counts as vertical, so an edge belongs to
            // exactly one direction.
            const bool edgeHorizontal = abs(q.y - p.y) < abs(q.x - p.x);
            if (edgeHorizontal != ax.horizontal) continue;
            const int a = ax.line(cell.vertexLines[j]), b = ax.line(cell.vertexLines[k]);
            const bool aOk = a >= 0 && a < count, bOk = b >= 0 && b < count;
            if (a == b) {
                if (aOk) widen(spans[a], ax.along(p), ax.along(q));
                continue;
            }
            // The edge changes line at a vertex: each line widens from the shared vertex
            // towards its own far end only.
            if (aOk) widen(spans[a], ax.along(p), ax.last(lines[a]));
            if (bOk) widen(spans[b], ax.first(lines[b]), ax.along(q));
        }
    }
}

// Line i is paired with grid line i, so the two arrays must be in the same order. Corner spans are
// tried first, grid positions after.
void adjust(const Axis& ax, int count, WORKKEISEN* lines, const Span* spans, int32_t gridLineCount,
            const GRIDLINE* gridLines, const GRIDINFO& g, int tol, int frameCount, const HYOUFRAME* frames) {
    const int32_t npos = ax.horizontal ? g.ncols : g.nrows;
    const int32_t nacross = ax.horizontal ? g.nrows : g.ncols;
    const int32_t* pos = ax.horizontal ? g.cols : g.rows;
    for (int i = 0; i < count && i < gridLineCount; ++i) {
        WORKKEISEN& l = lines[i];
        if (l.index < 0) continue;
        const GRIDLINE& r = gridLines[i];
        const int32_t s = ax.horizontal ? r.startColumn : r.startRow, e = ax.horizontal ? r.endColumn : r.endRow;
        const int32_t s2 = ax.horizontal ? r.startRow : r.startColumn, e2 = ax.horizontal ? r.endRow : r.endColumn;
        // This check must precede the reads of pos[s] and pos[e]; a line with a grid index out of
        // range stays unmoved.
        if (s < 0 || s >= npos || e < 0 || e >= npos || s2 < 0 || s2 >= nacross || e2 < 0 || e2 >= nacross) continue;
        const int32_t a = ax.first(l), b = ax.last(l);
        // The distance must be strictly below tol: with tol 10, 103 moves to 110 (distance 7) but
        // not to 113 (distance 10).
        const auto snap = [tol](int32_t value, int32_t target) { return abs(value - target) < tol ? target : value; };
        int32_t na = a, nb = b;
        if (spans[i].lo == -1 && spans[i].hi == -1) {
            na = snap(a, pos[s]);
        } else {
            na = snap(a, spans[i].lo);
            nb = snap(b, spans[i].hi);
            // An unchanged start, because the corner is out of reach or already met, gets a second
            // try at the grid position.
            if (na == a) na = snap(a, pos[s]);
        }
        // Serves both branches: without a span nb is still b here, so this is the end's first try
        // at a target.
        if (nb == b) nb = snap(b, pos[e]);
        // Tests the box with both new ends; a miss leaves both old ends in place, so a line is not
        // left half moved.
        const bool keep = ax.horizontal ? adjustkeisen_overlaps_frame(na, l.y1, nb, l.y2, frames, frameCount)
                                        : adjustkeisen_overlaps_frame(l.x1, na, l.x2, nb, frames, frameCount);
        if (!keep) continue;
        if (ax.horizontal) {
            l.x1 = static_cast<uint16_t>(na);
            l.x2 = static_cast<uint16_t>(nb);
        } else {
            l.y1 = static_cast<uint16_t>(na);
            l.y2 = static_cast<uint16_t>(nb);
        }
    }
}

// Asks for at least one element, so a count of 0 still requests memory and null can be taken as
// failure. The caller frees the block.
Span* new_spans(int count) {
    Span* s = static_cast<Span*>(ocr_mem_malloc(sizeof(Span) * static_cast<size_t>(count > 0 ? count : 1), OCR_MEM_HERE));
    if (s)
        for (int i = 0; i < count; ++i) s[i] = Span{-1, -1};
    return s;
}

}  // namespace

int adjustkeisen_overlaps_frame(int x1, int y1, int x2, int y2, const HYOUFRAME* frames, int frameCount) {
    if (!frames) return 0;
    for (int i = 0; i < frameCount; ++i) {
        const HYOUFRAME& f = frames[i];
        // Reading modulo 65536 makes a coordinate held as -25536 count as 40000.
        const int fx1 = static_cast<uint16_t>(f.x1), fy1 = static_cast<uint16_t>(f.y1);
        const int fx2 = static_cast<uint16_t>(f.x2), fy2 = static_cast<uint16_t>(f.y2);
        // Shared edges count: a frame ending at column 50 reaches a line starting at 50, but not
        // one starting at 51.
        if (fx2 >= x1 && x2 >= fx1 && fy2 >= y1 && y2 >= fy1) return 1;
    }
    return 0;
}

int adjustkeisen_adjust_lines(int hCount, WORKKEISEN* h, int vCount, WORKKEISEN* v, int cellCount,
                              const WORKCELL* cells, int frameCount, const HYOUFRAME* frames, const GRIDINFO* grid,
                              int tolerance) {
    if (!h || !v || !frames || !grid || !cells) return 0;
    if (grid->nrows <= 0 || grid->ncols <= 0 || !grid->rows || !grid->cols) return 0;
    if (hCount < 0) hCount = 0;
    if (vCount < 0) vCount = 0;
    Span* hs = new_spans(hCount);
    if (!hs) return 1;
    Span* vs = new_spans(vCount);
    if (!vs) {
        ocr_mem_free(hs, OCR_MEM_HERE);
        return 1;
    }
    const Axis hx{true}, vx{false};
    // Spans are gathered before any end is moved, since an edge that changes line takes in that
    // line's own current end.
    collect_spans(hx, hCount, h, cellCount, cells, hs);
    collect_spans(vx, vCount, v, cellCount, cells, vs);
    // A direction without grid lines is left alone while the other is still adjusted.
    if (grid->hlines) adjust(hx, hCount, h, hs, grid->nhlines, grid->hlines, *grid, tolerance, frameCount, frames);
    if (grid->vlines) adjust(vx, vCount, v, vs, grid->nvlines, grid->vlines, *grid, tolerance, frameCount, frames);
    ocr_mem_free(vs, OCR_MEM_HERE);
    ocr_mem_free(hs, OCR_MEM_HERE);
    return 0;
}
