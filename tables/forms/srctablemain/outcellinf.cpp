// Output of an accepted table: one cell record per cell (with the item boxes of merged cells
// and rounded corners), one frame record per closed area, and the segment list of every
// line; before that the ends of double lines are pulled out to the cell borders and the
// lines of frames are marked.
#include "formsettings.h"
#include "memcorewrapper.h"
#include "srccmn/segments.h"
#include "srctablemain/linesteps.h"
#include "srctablemain/tablesteps.h"
#include "tablesettings.h"

namespace {

// The table number is 1-based, so 1 picks the first element of the list. The caller must keep it
// within the list's length. A null result makes the output functions return 0 with nothing
// written.
SELHYOU* table_at(const int32_t* tableNumber, SELHYOU** list) {
    if (!list || !*list || !tableNumber || *tableNumber < 1) return nullptr;
    return &(*list)[*tableNumber - 1];
}

// Narrowing wraps modulo 65536, so -4 would become 65532. That is why the callers replace some
// differences that could go negative before they get here.
inline uint16_t u16(int32_t v) { return static_cast<uint16_t>(v); }

// The lower bound is applied first, so the upper one wins when the range is inverted: 20 clamped
// to 44..0 gives 0.
inline uint16_t clamp16(uint16_t v, uint16_t lo, uint16_t hi) {
    if (v < lo) v = lo;
    if (v > hi) v = hi;
    return v;
}

// Fills the item boxes of one cell in output pixels and returns their number. The array must hold
// 20 entries: up to 16 line pieces from merged cells plus up to four corners.
int32_t fill_items(const CELLFRAME* cells, int32_t c, int32_t cellCount, const VLINE* vlines, const HLINE* hlines,
                   int32_t extent, int32_t S, int32_t attribute, SELITEM* items) {
    const CELLFRAME& C = cells[c];
    const int32_t iL = C.innerLeft, iT = C.innerTop, iR = C.innerRight, iB = C.innerBottom;
    // The box lies inside the inner edges. With S = 4 and inner edges 10, 20, 50, 40 (left, top,
    // right, bottom) it becomes x 44..196 and y 83..160.
    const uint16_t ix1 = u16((iL + 1) * S), iy1 = u16((iT + 1) * S - 1);
    // A right edge below 2 gives 0 directly, since (iR - 1) * S could turn negative and wrap to a
    // large unsigned value.
    const uint16_t ix2 = u16(iR < 2 ? 0 : (iR - 1) * S), iy2 = u16(iB * S);
    // These two attributes get just the inner box as their item. An empty box is still written to
    // the first entry, but the returned count of 0 keeps it from being used.
    if (attribute == 1 || attribute == 2) {
        items[0] = SELITEM{ix1, iy1, ix2, iy2};
        return (ix2 <= ix1 || iy2 <= iy1) ? 0 : 1;
    }
    int32_t n = 0;
    // Pieces beyond the sixteenth are dropped, which keeps the last four entries free for the
    // corners.
    auto add = [&](int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
        if (n < 16) items[n++] = SELITEM{u16(x1), u16(y1), u16(x2), u16(y2)};
    };
    // The parts of a merged cell follow it directly in the array. A part's border that is not a
    // border of the whole cell runs through its interior and becomes an item, limited to the
    // overlap of the part with the inner box. Two parts sharing such a line both add it, so items
    // can repeat.
    for (int32_t k = 1; k <= C.subCount && c + k < cellCount; ++k) {
        const CELLFRAME& s = cells[c + k];
        const int32_t y1 = (s.top > iT ? s.top : iT) * S, y2 = (s.bottom < iB ? s.bottom : iB) * S;
        const int32_t x1 = (s.left > iL ? s.left : iL) * S, x2 = (s.right < iR ? s.right : iR) * S;
        if (s.rightLine != C.rightLine) add(vlines[s.rightLine].x1 * S, y1, vlines[s.rightLine].x2 * S, y2);
        if (s.leftLine != C.leftLine) add(vlines[s.leftLine].x1 * S, y1, vlines[s.leftLine].x2 * S, y2);
        if (s.topLine != C.topLine) add(x1, hlines[s.topLine].y1 * S, x2, hlines[s.topLine].y2 * S);
        if (s.bottomLine != C.bottomLine) add(x1, hlines[s.bottomLine].y1 * S, x2, hlines[s.bottomLine].y2 * S);
    }
    // The flags as the corner step set them; the frame assignment consumes the first byte.
    const int32_t flags = ((C.corners >> 8) | C.corners) & 0xFF;
    // The corner square may not be larger than the inner box: extent 30 with inner columns 11..30
    // gives 20. An inverted inner box leaves the extent as it is.
    int32_t E = extent;
    if (iR >= iL && iR - iL + 1 < E) E = iR - iL + 1;
    if (iB >= iT && iB - iT + 1 < E) E = iB - iT + 1;
    const int32_t x1 = C.left, y1 = C.top, x2 = C.right, y2 = C.bottom;
    // Boxes without width or height are left out. The count needs no test here because the line
    // pieces stop at 16 and at most four corners follow.
    auto corner = [&](uint16_t a, uint16_t b, uint16_t cc, uint16_t d) {
        if (a < cc && b < d) items[n++] = SELITEM{a, b, cc, d};
    };
    // A corner matters only where its square, measured from the outer edge, reaches past the inner
    // edge. Otherwise it lies wholly in the border.
    const bool leftSide = iL < x1 + E, rightSide = x2 - E < iR, topSide = iT < y1 + E, bottomSide = y2 - E < iB;
    const uint16_t lx1 = u16((iL + 1) * S), lx2 = u16((x1 + E) * S);
    // When the extent reaches beyond the image origin, the start is set to 0 instead of a negative
    // number that would wrap. The S - 1 used for by1 below is likewise the value for row 0.
    const uint16_t rx1 = u16(E < x2 ? (x2 - E) * S : 0), rx2 = u16(iR < 2 ? 0 : (iR - 1) * S);
    const uint16_t ty1 = u16((iT + 1) * S - 1), ty2 = u16((y1 + E + 1) * S - 1);
    const uint16_t by1 = u16(y2 < E ? S - 1 : (y2 - E + 1) * S - 1), by2 = u16((iB + 1) * S - 1);
    // The flag bits are 0x80 top left, 0x10 bottom left, 0x40 top right and 0x20 bottom right.
    if ((flags & 0x80) && leftSide && topSide) corner(lx1, ty1, lx2, ty2);
    if ((flags & 0x10) && leftSide && bottomSide) corner(lx1, by1, lx2, by2);
    if ((flags & 0x40) && rightSide && topSide) corner(rx1, ty1, rx2, ty2);
    if ((flags & 0x20) && rightSide && bottomSide) corner(rx1, by1, rx2, by2);
    // Line pieces and corners were computed from line and outer coordinates, so they can stick out
    // of the inner box and are clamped to it last. The count does not change.
    for (int32_t i = 0; i < n; ++i) {
        items[i].x1 = clamp16(items[i].x1, ix1, ix2);
        items[i].x2 = clamp16(items[i].x2, ix1, ix2);
        items[i].y1 = clamp16(items[i].y1, iy1, iy2);
        items[i].y2 = clamp16(items[i].y2, iy1, iy2);
    }
    return n;
}

inline int16_t s16(int32_t v) { return static_cast<int16_t>(v); }

}  // namespace

int32_t outcellinf(const int32_t* tableNumber, SELHYOU** list, int32_t cellCount, const CELLFRAME* cells,
                   const VLINE* vlines, const HLINE* hlines, const CMNINFO* cmn, int32_t scale) {
    SELHYOU* table = table_at(tableNumber, list);
    if (!table || !table->cells) return 0;
    int32_t i = 0;
    // The step skips the parts of a merged cell, so input and output indices drift apart: a first
    // cell with two parts fills record 0, and input cell 3 then fills record 1. The record array
    // needs room for up to cellCount entries.
    for (int32_t c = 0; c < cellCount && i < cellCount; c += 1 + (cells[c].subCount > 0 ? cells[c].subCount : 0)) {
        const CELLFRAME& C = cells[c];
        SELCELL& o = table->cells[i++];
        o.left = C.innerLeft;
        o.top = C.innerTop;
        o.right = C.innerRight;
        o.bottom = C.innerBottom;
        o.leftLine = C.leftLine;
        o.topLine = C.topLine;
        o.rightLine = C.rightLine;
        o.bottomLine = C.bottomLine;
        // A diagonal takes precedence over the empty flag. The value also decides in fill_items
        // whether the cell gets a single box.
        o.attribute = C.diagonal ? 2 : C.empty;
        o.outerX1 = C.left;
        o.outerX2 = C.right;
        o.outerY1 = C.top;
        o.outerY2 = C.bottom;
        if (C.subCount > 16) continue;
        // A cell without its item boxes is still a cell.
        SELITEM* items = static_cast<SELITEM*>(ocr_mem_calloc(20, sizeof(SELITEM), OCR_MEM_HERE));
        if (!items) continue;
        o.items = items;
        // Without cmn the extent is 0, and no corner box arises as long as the inner edges lie
        // within the outer ones.
        o.itemCount = static_cast<int16_t>(
            fill_items(cells, c, cellCount, vlines, hlines, cmn ? cmn->corner_extent : 0, scale, o.attribute, items));
    }
    // Merged cells take one record, so this count can be smaller than the cellCount passed in.
    table->cellCount = i;
    return 0;
}

// Returns 0, 10 when the frame array cannot be had, or 20 when the frame limit is passed.
// frameTotal is only added to here, never reset, so the limit counts across calls sharing the
// counter.
int32_t outcornerinf(const int32_t* tableNumber, SELHYOU** list, const CMNINFO* cmn, const VLINE* vlines,
                     const HLINE* hlines, int32_t scale, int32_t* frameTotal) {
    SELHYOU* table = table_at(tableNumber, list);
    if (!table || !cmn) return 0;
    const int32_t S = scale;
    table->frameCount = cmn->area_count;
    table->frames = static_cast<HYOUFRAME*>(ocr_mem_calloc(cmn->area_count, sizeof(HYOUFRAME), OCR_MEM_HERE));
    if (!table->frames) {
        table->frameCount = 0;
        return 10;
    }
    for (int32_t k = 0; k < cmn->area_count; ++k) {
        // Stopping here leaves the remaining records zeroed, while frameCount still gives the
        // number of areas.
        if (*frameTotal > kMaxPageFrames) return 20;
        const FREQAREA& A = cmn->areas[k];
        HYOUFRAME& f = table->frames[k];
        // The area grows by one working pixel on each side before scaling: with S = 4, left_x 10
        // gives 36 and right_x 50 gives 204.
        f.x1 = s16((A.left_x - 1) * S);
        f.y1 = s16((A.top_y - 1) * S);
        f.x2 = s16((A.right_x + 1) * S);
        f.y2 = s16((A.bottom_y + 1) * S);
        const HLINE& t = hlines[A.top_line];
        const HLINE& b = hlines[A.bottom_line];
        const VLINE& r = vlines[A.right_line];
        const VLINE& l = vlines[A.left_line];
        // Each side is written as a straight line at the mean of its two ends, so a slope is lost.
        // Scaling before halving keeps half pixels: ends 10 and 11 with S = 4 give 42, not 40.
        const int16_t ty = s16((t.leftY + t.rightY) * S / 2), byy = s16((b.leftY + b.rightY) * S / 2);
        const int16_t rx = s16((r.topX + r.bottomX) * S / 2), lx = s16((l.topX + l.bottomX) * S / 2);
        f.top[0] = s16(t.x1 * S), f.top[1] = ty, f.top[2] = s16(t.x2 * S), f.top[3] = ty;
        f.right[0] = rx, f.right[1] = s16(r.y1 * S), f.right[2] = rx, f.right[3] = s16(r.y2 * S);
        f.bottom[0] = s16(b.x1 * S), f.bottom[1] = byy, f.bottom[2] = s16(b.x2 * S), f.bottom[3] = byy;
        f.left[0] = lx, f.left[1] = s16(l.y1 * S), f.left[2] = lx, f.left[3] = s16(l.y2 * S);
        f.topLine = A.top_line;
        f.bottomLine = A.bottom_line;
        f.leftLine = A.left_line;
        f.rightLine = A.right_line;
        f.roundedCorners = A.corner_flags;
        f.cornerExtent = s16(cmn->corner_extent * S);
        f.origin = s16(A.origin);
        f.thickness = (r.thickness + t.thickness + b.thickness + l.thickness) * 0.25f;
        ++*frameTotal;
    }
    return 0;
}

int32_t outsegmt_tate(const int32_t* tableNumber, SELHYOU** list, int32_t vlineCount, VLINE* vlines,
                      int32_t vsegmentCount, const VSEGMENT* vsegments, int32_t linesOnly) {
    if (vlineCount <= 0) return 0;
    SELHYOU* table = table_at(tableNumber, list);
    if (!table || !table->vlines) return 0;
    // Clears the count first, so that a table for which no line gets written shows no segments.
    // The array must therefore have at least one record.
    table->vlines[0].segmentCount = 0;
    int32_t next = 0;
    for (int32_t v = 0; v < vlineCount; ++v) {
        VLINE& line = vlines[v];
        // Lines-only mode reports every line, but one that was withdrawn (link -1) stays
        // withdrawn: the line rebuild that follows must still see it so.
        if (linesOnly && line.link != -1) {
            line.usedByCell = 1;
            line.link = 0;
        }
        if (line.usedByCell == 1 && line.link != -1) continue;
        // Records are filled without gaps, so a record's index need not be the line's index.
        // Output ends when the table's records are used up.
        if (next >= table->vlineCount) break;
        int32_t n = 0;
        // Counts with the same test as the copy below, so the allocation fits exactly.
        for (int32_t s = 0; s < vsegmentCount; ++s) n += vsegments[s].line == v;
        SELSEGMENT* out = static_cast<SELSEGMENT*>(ocr_mem_malloc(sizeof(SELSEGMENT) * (n ? n : 1), OCR_MEM_HERE));
        // Records filled before the failure keep their segments.
        if (!out) return 10;
        if (n == 0) {
            // A line without segments of its own is represented by one segment spanning its own
            // ends.
            out[0] = SELSEGMENT{line.x1, line.topY, line.x2, line.bottomY, 0};
        } else {
            int32_t k = 0;
            for (int32_t s = 0; s < vsegmentCount; ++s) {
                // The traced ends are used along the line. The top bit of hollow is masked off on
                // output, so 0x80000001 comes out as 1.
                const VSEGMENT& g = vsegments[s];
                if (g.line == v)
                    out[k++] = SELSEGMENT{g.x1, g.tracedStartY, g.x2, g.tracedEndY,
                                          static_cast<int32_t>(static_cast<uint32_t>(g.hollow) & 0x7FFFFFFFu)};
            }
        }
        table->vlines[next].segments = out;
        table->vlines[next].segmentCount = n ? n : 1;
        ++next;
    }
    return 0;
}

int32_t outsegmt_yoko(const int32_t* tableNumber, SELHYOU** list, int32_t hlineCount, HLINE* hlines,
                      int32_t hsegmentCount, const HSEGMENT* hsegments, int32_t linesOnly) {
    if (hlineCount <= 0) return 0;
    SELHYOU* table = table_at(tableNumber, list);
    if (!table || !table->hlines) return 0;
    table->hlines[0].segmentCount = 0;
    int32_t next = 0;
    for (int32_t h = 0; h < hlineCount; ++h) {
        HLINE& line = hlines[h];
        if (line.link != -1 && (linesOnly || (line.kind == 3 && keep_diagonal_lines == 1))) {
            line.usedByCell = 1;
            line.link = 0;
        }
        if (line.usedByCell == 1 && line.link != -1) continue;
        if (next >= table->hlineCount) break;
        int32_t n = 0;
        for (int32_t s = 0; s < hsegmentCount; ++s) n += hsegments[s].line == h;
        SELSEGMENT* out = static_cast<SELSEGMENT*>(ocr_mem_malloc(sizeof(SELSEGMENT) * (n ? n : 1), OCR_MEM_HERE));
        if (!out) return 10;
        if (n == 0) {
            out[0] = SELSEGMENT{line.leftX, line.y1, line.rightX, line.y2, 0};
        } else {
            int32_t k = 0;
            for (int32_t s = 0; s < hsegmentCount; ++s) {
                // Here the traced ends are the x values, and y comes from the segment box. The top
                // bit of hollow is cleared as for vertical lines.
                const HSEGMENT& g = hsegments[s];
                if (g.line == h)
                    out[k++] = SELSEGMENT{g.tracedStartX, g.y1, g.tracedEndX, g.y2,
                                          static_cast<int32_t>(static_cast<uint32_t>(g.hollow) & 0x7FFFFFFFu)};
            }
        }
        table->hlines[next].segments = out;
        table->hlines[next].segmentCount = n ? n : 1;
        ++next;
    }
    return 0;
}

// Moves the ends of kind-2 lines to the outer borders of the cells they touch. Ends change in
// place, so later cells are tested against an already moved end and the cell order matters.
void align_hline_ends(int32_t hlineCount, HLINE* hlines, int32_t cellCount, const CELLFRAME* cells, int32_t span,
                      const uint8_t* page, int32_t pageWidth) {
    // The cells and lines are in working pixels while the hollow test reads the page, hence the
    // factor R. A reduction of 0 or less counts as 1.
    const int32_t R = page_reduction > 0 ? page_reduction : 1, a = span;
    for (int32_t i = 0; i < hlineCount; ++i) {
        HLINE& l = hlines[i];
        if (l.kind != 2) continue;
        for (int32_t c = 0; c < cellCount; ++c) {
            const CELLFRAME& C = cells[c];
            // The line must meet the cell and reach its inner top or bottom edge. One running
            // strictly between those edges is no border of this cell.
            if (!(C.top <= l.y2 && l.y1 <= C.bottom && (C.innerBottom <= l.y2 || l.y1 <= C.innerTop))) continue;
            const int32_t L = C.innerLeft, Q = C.innerRight;
            if (C.left <= l.x1 && l.x1 <= C.right) {
                // An end at most 10 pixels right of the inner edge moves at once. Farther in, it
                // must be less than half a span away and the page must show a double stroke. With
                // a = 40, L = 100, x1 = 115 and R = 2, page columns 220..300 are tested with
                // limits 72 and 24.
                if (l.x1 - 10 <= L)
                    l.x1 = C.left;
                else if (L <= l.x1 && l.x1 <= Q && l.x1 - L < a / 2 &&
                         is_hollow_horizontal((L + 10) * R, l.y1 * R, (L + 10 + a) * R, l.y2 * R, R * a * 90 / 100,
                                              R * a * 30 / 100, page, pageWidth) == 2)
                    l.x1 = C.left;
            }
            if (C.left <= l.x2 && l.x2 <= C.right) {
                // Mirror of the left end: with a = 40, Q = 300 and x2 = 285, the tested window is
                // working columns 250..290.
                if (l.x2 + 10 >= Q)
                    l.x2 = C.right;
                else if (l.x2 <= Q && L <= l.x2 && Q - l.x2 < a / 2 &&
                         is_hollow_horizontal((Q - a - 10) * R, l.y1 * R, (Q - 10) * R, l.y2 * R, R * a * 90 / 100,
                                              R * a * 30 / 100, page, pageWidth) == 2)
                    l.x2 = C.right;
            }
        }
        // Tested after the ends have moved, so a short line may first grow to the span. With a =
        // 40, columns 10..48 make 39 and lose kind 2.
        if (l.x2 - l.x1 + 1 < a) l.kind = 0;
    }
}

// Same method as align_hline_ends with the axes swapped: the line must reach the cell's inner left
// or right edge, and its y ends move.
void align_vline_ends(int32_t vlineCount, VLINE* vlines, int32_t cellCount, const CELLFRAME* cells, int32_t span,
                      const uint8_t* page, int32_t pageWidth) {
    const int32_t R = page_reduction > 0 ? page_reduction : 1, a = span;
    for (int32_t i = 0; i < vlineCount; ++i) {
        VLINE& l = vlines[i];
        if (l.kind != 2) continue;
        for (int32_t c = 0; c < cellCount; ++c) {
            const CELLFRAME& C = cells[c];
            if (!(C.left <= l.x2 && l.x1 <= C.right && (C.innerRight <= l.x2 || l.x1 <= C.innerLeft))) continue;
            const int32_t T = C.innerTop, B = C.innerBottom;
            if (C.top <= l.y1 && l.y1 <= C.bottom) {
                if (l.y1 - 10 <= T)
                    l.y1 = C.top;
                else if (T <= l.y1 && l.y1 <= B && l.y1 - T < a / 2 &&
                         is_hollow_vertical(l.x1 * R, (T + 10) * R, l.x2 * R, (T + 10 + a) * R, R * a * 90 / 100,
                                            R * a * 30 / 100, page, pageWidth) == 2)
                    l.y1 = C.top;
            }
            if (C.top <= l.y2 && l.y2 <= C.bottom) {
                if (l.y2 + 10 >= B)
                    l.y2 = C.bottom;
                else if (l.y2 <= B && T <= l.y2 && B - l.y2 < a / 2 &&
                         is_hollow_vertical(l.x1 * R, (B - a - 10) * R, l.x2 * R, (B - 10) * R, R * a * 90 / 100,
                                            R * a * 30 / 100, page, pageWidth) == 2)
                    l.y2 = C.bottom;
            }
        }
        if (l.y2 - l.y1 + 1 < a) l.kind = 0;
    }
}

// Works in three passes: mark the border lines of areas, unmark those crossing another area, then
// shorten the lines at rounded corners. Marking has to finish first, or a later area could mark
// again a line already cleared.
int32_t mark_frame_lines(CMNINFO* cmn, VLINE* vlines, HLINE* hlines) {
    if (!cmn || !cmn->areas) return 0;
    // The range test makes marking repeatable: a line shared by two areas goes from 2 to 10 once
    // and stays there. Other kinds are left alone.
    auto framed = [](int32_t& kind) {
        if (kind >= 0 && kind <= 2) kind += 8;
    };
    auto plain = [](int32_t& kind) {
        if (kind >= 8 && kind <= 10) kind -= 8;
    };
    const int32_t n = cmn->area_count;
    // The switch governs only the marking; the two later passes run regardless.
    if (frame_lines_switch == 1)
        for (int32_t a = 0; a < n; ++a) {
            const FREQAREA& A = cmn->areas[a];
            if (A.origin == 1) continue;
            framed(hlines[A.top_line].kind);
            framed(hlines[A.bottom_line].kind);
            framed(vlines[A.left_line].kind);
            framed(vlines[A.right_line].kind);
        }
    for (int32_t a = 0; a < n; ++a) {
        const FREQAREA& A = cmn->areas[a];
        if (A.origin == 1) continue;
        // Areas with origin 1 are skipped as A but still count as B, so they can clear the marks
        // of others.
        for (int32_t b = 0; b < n; ++b) {
            if (b == a) continue;
            const FREQAREA& B = cmn->areas[b];
            for (int32_t side = 0; side < 2; ++side) {
                VLINE& v = vlines[side == 0 ? A.left_line : A.right_line];
                // True for a line between B's side lines that reaches from its top line to its
                // bottom line. With B's sides at 10..12 and 200..202, a line at 100..102 is
                // cleared, while B's own left line fails 10 >= 12 and keeps its mark.
                if (v.x1 >= vlines[B.left_line].x2 && vlines[B.right_line].x1 >= v.x2 &&
                    v.y2 >= hlines[B.bottom_line].y1 && hlines[B.top_line].y2 >= v.y1)
                    plain(v.kind);
            }
            for (int32_t side = 0; side < 2; ++side) {
                HLINE& h = hlines[side == 0 ? A.top_line : A.bottom_line];
                if (h.y1 >= hlines[B.top_line].y2 && hlines[B.bottom_line].y1 >= h.y2 &&
                    h.x2 >= vlines[B.right_line].x1 && vlines[B.left_line].x2 >= h.x1)
                    plain(h.kind);
            }
        }
    }
    const int32_t e = cmn->corner_extent;
    for (int32_t a = 0; a < n; ++a) {
        const FREQAREA& A = cmn->areas[a];
        // Any corner flag is enough: the steps below then treat all four corners alike, whichever
        // bits are set.
        if (A.origin == 1 || A.corner_flags == 0) continue;
        VLINE& L = vlines[A.left_line];
        VLINE& R = vlines[A.right_line];
        HLINE& T = hlines[A.top_line];
        HLINE& B = hlines[A.bottom_line];
        // An end is pulled in by e unless it sticks out beyond the crossing line by more than e.
        // With e = 15 and T.y1 = 100, a start at 98 moves to 113, but one at 60 stays. The eight
        // tests do not affect each other, since they change y of vertical and x of horizontal
        // lines but compare with the other coordinate of the crossing line.
        if (T.y1 <= L.y1 + e) L.y1 += e;
        if (L.y2 - e <= B.y2) L.y2 -= e;
        if (L.x1 <= T.x1 + e) T.x1 += e;
        if (T.x2 - e <= R.x2) T.x2 -= e;
        if (T.y1 <= R.y1 + e) R.y1 += e;
        if (R.y2 - e <= B.y2) R.y2 -= e;
        if (L.x1 <= B.x1 + e) B.x1 += e;
        if (B.x2 - e <= R.x2) B.x2 -= e;
    }
    return 0;
}
