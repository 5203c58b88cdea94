/*
 * Finds rounded corners at the ends of ruled lines and repairs the line data around them. For each
 * usable line the two trace functions try both diagonal directions at each end: a length function
 * limits the search, follow walks the black pixels, and an accepted arc moves the line's end and
 * leaves a small box in CMNINFO. Boxes left by horizontal lines are then joined into new vertical
 * lines, and the reverse. The vertical pass averages its result with corner_extent, so that field
 * must hold a value beforehand, such as the one the horizontal pass stores.
 */
#include <string.h>

#include "formsettings.h"
#include "srccmn/segments.h"
#include "srccmn/stroketrace.h"
#include "srctablemain/linepixels.h"
#include "srctablemain/linesteps.h"

namespace {

// The working image seen by the arc searches: nothing outside the candidate's box.
struct Clipped {
    linepix::Work img;
    XYLABEL box;
    bool black(int32_t x, int32_t y) const {
        // The box edges are inclusive, and testing them before the read makes points outside the
        // candidate count as white.
        if (x < box.x1 || x > box.x2 || y < box.y1 || y > box.y2) return false;
        return img.black(x, y);
    }
};

// One plan for both searches; a = the stepping axis, b = the other, black(a, b).
template <typename Black>
void follow(Black black, int32_t startA, int32_t endA, int32_t startB, int32_t leastB, int32_t greatestB, int32_t da,
            int32_t db, bool horizontal, int32_t allowance, int32_t* outA, int32_t* outB) {
    // An end behind the start leaves nothing to walk; returning the start makes the caller measure
    // no progress.
    if ((endA - startA) * da < 0) {
        *outA = startA;
        *outB = startB;
        return;
    }
    // gap counts the white points crossed since the last black one. seen is also set by a crossed
    // gap, and moving is cleared while a white point has found no way on.
    int32_t gap = 0;
    bool seen = false, moving = true;
    int32_t a = startA, b = startB, lastA = startA;
    // Multiplying both sides by da lets one comparison serve both directions of travel.
    while (a * da <= endA * da) {
        lastA = a;
        if (black(a, b)) {
            gap = 0;
            seen = true;
            if (!moving) break;
            a += da;
            b += db;
            continue;
        }
        moving = false;
        // Before a white point counts as a gap its neighbours are tried, since the slope of an arc
        // changes along its course and the plain step of one by one drifts off it.
        if (horizontal) {
            // Column by column: a = x, b = y.
            if (b > leastB && black(a, b - db)) {
                // The black point lies one short in y, so advancing x alone puts the next point
                // diagonally beyond it.
                gap = 0, seen = true, moving = true;
                a += da;
                continue;
            }
            // Black one step further on in the previous column means a steeper arc, so y moves by
            // two for this column.
            if (b < greatestB && black(a - da, b + db)) {
                gap = 0, seen = true, moving = true;
                a += da;
                b += 2 * db;
                continue;
            }
        } else {
            // Row by row: a = y, b = x.
            if (b > leastB && black(a, b - db)) {
                // The black point lies one short in x: two rows pass for one column, which suits
                // an arc steeper than 45 degrees.
                gap = 0, seen = true, moving = true;
                a += 2 * da;
                b += db;
                continue;
            }
            // Black in the same column of the previous row means a flatter arc, so x gains two for
            // one row.
            if (b < greatestB && black(a - da, b)) {
                gap = 0, seen = true, moving = true;
                a += da;
                b += 2 * db;
                continue;
            }
        }
        // The range of b or the gap allowance ends the walk. Only when nothing has been seen and
        // the allowance is not 0 does it step on to look for a beginning.
        if (b < leastB || b > greatestB || gap >= allowance) {
            if (seen || allowance == 0) break;
            a += da;
            b += db;
            continue;
        }
        // With allowance 1 and black from (10, 5) to (20, 15) followed by white, (21, 16) is
        // crossed and (22, 17) ends the walk. The result is a = 22 - 1 = 21 and b = 17, as only a
        // is wound back over the gap.
        ++gap;
        seen = true;
        moving = true;
        a += da;
        b += db;
    }
    *outA = lastA - gap * da;
    *outB = b;
}

}  // namespace

// Steps along x, with leastY and greatestY bounding the y travel; black outside clip is invisible
// to the walk.
void follow_arc_h(const uint8_t* image, int32_t rowBytes, int32_t startX, int32_t endX, int32_t startY,
                  int32_t leastY, int32_t greatestY, int32_t dx, int32_t dy, int32_t* outX, int32_t* outY,
                  int32_t allowance, XYLABEL clip) {
    const Clipped c{linepix::Work(image, rowBytes), clip};
    follow([&](int32_t x, int32_t y) { return c.black(x, y); }, startX, endX, startY, leastY, greatestY, dx, dy,
           true, allowance, outX, outY);
}

// Here y is the stepping axis, so the lambda swaps its arguments back, dy and dx change places,
// and the two results are crossed over again at the end.
void follow_arc_v(const uint8_t* image, int32_t rowBytes, int32_t startY, int32_t endY, int32_t startX,
                  int32_t leastX, int32_t greatestX, int32_t dx, int32_t dy, int32_t* outX, int32_t* outY,
                  int32_t allowance, XYLABEL clip) {
    const Clipped c{linepix::Work(image, rowBytes), clip};
    int32_t y, x;
    follow([&](int32_t a, int32_t b) { return c.black(b, a); }, startY, endY, startX, leastX, greatestX, dy, dx,
           false, allowance, &y, &x);
    // Row by row the out x is where the search stood and the out y the last row examined.
    *outX = x;
    *outY = y;
}

// The search reaches 50 pixels past the line's end, or less where the candidate's edge is nearer.
// leftX = 130 with cand.x1 = 100 gives 31, which ends one column outside the box, where Clipped
// reads white.
void arc_search_length_h(XYLABEL cand, const HLINE* lines, int32_t index, int32_t* length, int32_t dx, int32_t dy) {
    const HLINE& L = lines[index];
    int32_t len = 50;
    if (dx < 0) {
        if (L.leftX - 50 < cand.x1) len = L.leftX - cand.x1 + 1;
    } else if (cand.x2 < L.rightX + 50) {
        len = cand.x2 - L.rightX + 1;
    }
    // The same length also bounds the y travel, so it is cut again to the room above or below the
    // line. This step can only shorten it, and dy = 0 leaves it alone.
    if (dy < 0) {
        if (L.y1 - len < cand.y1) len = L.y1 - cand.y1 + 1;
    } else if (dy > 0) {
        if (L.y2 + len > cand.y2) len = cand.y2 - L.y2 + 1;
    }
    *length = len;
}

// Vertical counterpart: the reach is first limited by the room beyond topY or bottomY, then by the
// room beside the line.
void arc_search_length_v(XYLABEL cand, const VLINE* lines, int32_t index, int32_t* length, int32_t dx, int32_t dy) {
    const VLINE& L = lines[index];
    int32_t len = 50;
    if (dy < 0) {
        if (L.topY - 50 < cand.y1) len = L.topY - cand.y1 + 1;
    } else if (cand.y2 < L.bottomY + 50) {
        len = cand.y2 - L.bottomY + 1;
    }
    if (dx < 0) {
        if (L.x1 - len < cand.x1) len = L.x1 - cand.x1 + 1;
    } else if (dx > 0) {
        if (L.x2 + len > cand.x2) len = cand.x2 - L.x2 + 1;
    }
    *length = len;
}

// The line's end is moved to the arc's end before the box is stored, so it stays moved even when
// there is no place for the box and 10 is returned.
int32_t add_hline_arc_box(CMNINFO* cmn, HLINE* line, int32_t lineY, int32_t arcX, int32_t arcY, int32_t dx,
                          int32_t dy) {
    if (dx == 1)
        line->x2 = line->rightX = arcX;
    else
        line->x1 = line->leftX = arcX;
    if (!cmn->vboxes || cmn->vbox_count >= cmn->box_capacity || cmn->vbox_count >= kCmnBoxes) return 10;
    CMNBOX& b = cmn->vboxes[cmn->vbox_count++];
    // The box covers the upright part of the arc: four columns at its tip, and the rows between
    // line and arc end. With dx = dy = 1, lineY = 100, arcX = 250 and arcY = 118 it is x 247..250,
    // y 100..118.
    b.x1 = dx == 1 ? arcX - 3 : arcX;
    b.x2 = dx == 1 ? arcX : arcX + 3;
    b.y1 = dy == 1 ? lineY : arcY;
    b.y2 = dy == 1 ? arcY : lineY;
    return 0;
}

// The arc of a vertical line ends in a short horizontal piece, so its box is four rows high and
// goes into hboxes.
int32_t add_vline_arc_box(CMNINFO* cmn, VLINE* line, int32_t lineX, int32_t arcX, int32_t arcY, int32_t dx,
                          int32_t dy) {
    if (dy == 1)
        line->y2 = line->bottomY = arcY;
    else
        line->y1 = line->topY = arcY;
    if (!cmn->hboxes || cmn->hbox_count >= cmn->box_capacity || cmn->hbox_count >= kCmnBoxes) return 10;
    CMNBOX& b = cmn->hboxes[cmn->hbox_count++];
    b.x1 = dx == 1 ? lineX : arcX;
    b.x2 = dx == 1 ? arcX : lineX;
    b.y1 = dy == 1 ? arcY - 3 : arcY;
    b.y2 = dy == 1 ? arcY : arcY + 3;
    return 0;
}

// Pairs up boxes at about the same height with a narrow gap between them, and adds one horizontal
// segment and line spanning both when black crosses the gap. Returns 10 when either array is full;
// what was added before stays.
int32_t bridge_arc_boxes_h(HSEGMENT* segs, int32_t* segCount, HLINE* lines, int32_t* lineCount, int32_t unit,
                           const uint8_t* image, int32_t rowBytes, CMNINFO* cmn, int32_t large) {
    // With unit 2 and ratio_tenths 20 the widest gap joined would be 4 pixels.
    const int32_t t = unit * ratio_tenths / 10;
    const int32_t cap = large ? 30000 : kMaxSegments;
    const int32_t boxes = cmn->hboxes ? cmn->hbox_count : 0;
    for (int32_t p = 0; p < boxes; ++p)
        for (int32_t q = p + 1; q < boxes; ++q) {
            // Each pair is visited once, so Q may lie on either side of P and both cases are
            // handled below.
            const CMNBOX P = cmn->hboxes[p], Q = cmn->hboxes[q];
            if (Q.y2 < P.y1 || Q.y2 > P.y2) continue;
            int32_t gapFrom, gapTo, x1, x2, rowLo, rowHi;
            if (Q.x2 < P.x1 && P.x1 - Q.x2 <= t) {
                // With Q on the left the stroke is looked for in the single row P.y2; with Q on
                // the right, in the full height of P.
                gapFrom = Q.x2, gapTo = P.x1, x1 = Q.x1, x2 = P.x2, rowLo = P.y2, rowHi = P.y2;
            } else if (P.x2 < Q.x1 && Q.x1 - P.x2 <= t) {
                gapFrom = P.x2, gapTo = Q.x1, x1 = P.x1, x2 = Q.x2, rowLo = P.y1, rowHi = P.y2;
            } else {
                continue;
            }
            int32_t col, cy, low, high, ex, ey;
            hstroke_centre(2, gapFrom, gapTo, rowLo, rowHi, &col, &cy, &low, &high, image, rowBytes);
            trace_hstroke(gapFrom, gapTo, cy, rowLo, rowHi, &ex, &ey, +1, 0, image, rowBytes);
            // The trace must arrive at the far box; one that stops inside the gap adds nothing.
            if (ex < gapTo) continue;
            if (*lineCount >= kMaxLines || *segCount >= cap) return 10;
            const int32_t si = (*segCount)++, li = (*lineCount)++;
            HSEGMENT& s = segs[si];
            // Zeroing leaves link at 0, so tests for link -1 do not pass over the new line.
            memset(&s, 0, sizeof s);
            s.x1 = x1;
            s.x2 = x2;
            s.y1 = rowLo;
            s.y2 = P.y2;
            s.used = 1;
            // The segment names itself in trace and its new line in line, both as array indexes.
            s.trace = si;
            s.line = li;
            s.tracedStartX = x1;
            s.tracedEndX = x2;
            s.tracedEndY = s.y2;
            s.tracedStartY = s.y1;
            HLINE& L = lines[li];
            memset(&L, 0, sizeof L);
            L.x1 = s.x1;
            L.y1 = s.y1;
            L.x2 = s.x2;
            L.y2 = s.y2;
            L.order = li;
            L.rightX = s.x2;
            L.leftX = s.x1;
            L.rightY = s.y2;
            L.leftY = s.y1;
            L.thicknessInt = 2;
        }
    return 0;
}

// The same join with the axes swapped, over vboxes: Q's right edge has to lie within P's columns,
// and the gap runs from the upper box down to the lower one.
int32_t bridge_arc_boxes_v(VSEGMENT* segs, int32_t* segCount, VLINE* lines, int32_t* lineCount, int32_t unit,
                           const uint8_t* image, int32_t rowBytes, CMNINFO* cmn, int32_t large) {
    const int32_t t = unit * ratio_tenths / 10;
    const int32_t cap = large ? 30000 : kMaxSegments;
    const int32_t boxes = cmn->vboxes ? cmn->vbox_count : 0;
    for (int32_t p = 0; p < boxes; ++p)
        for (int32_t q = p + 1; q < boxes; ++q) {
            const CMNBOX P = cmn->vboxes[p], Q = cmn->vboxes[q];
            if (Q.x2 < P.x1 || Q.x2 > P.x2) continue;
            int32_t gapFrom, gapTo, y1, y2, colLo, colHi;
            if (P.y2 < Q.y1 && Q.y1 - P.y2 <= t) {
                gapFrom = P.y2, gapTo = Q.y1, y1 = P.y1, y2 = Q.y2, colLo = P.x1, colHi = P.x2;
            } else if (Q.y2 < P.y1 && P.y1 - Q.y2 <= t) {
                gapFrom = Q.y2, gapTo = P.y1, y1 = Q.y1, y2 = P.y2, colLo = P.x2, colHi = P.x2;
            } else {
                continue;
            }
            int32_t cx, r, low, high, ex, ey;
            vstroke_centre(colLo, colHi, gapFrom, gapTo, &cx, &r, &low, &high, image, rowBytes);
            trace_vstroke(colLo, colHi, cx, gapFrom, gapTo, +1, &ex, &ey, 0, image, rowBytes);
            if (ey < gapTo) continue;
            if (*lineCount >= kMaxLines || *segCount >= cap) return 10;
            const int32_t si = (*segCount)++, li = (*lineCount)++;
            VSEGMENT& s = segs[si];
            memset(&s, 0, sizeof s);
            s.x1 = colLo;
            s.x2 = P.x2;
            s.y1 = y1;
            s.y2 = y2;
            s.used = 1;
            s.trace = si;
            s.line = li;
            s.tracedStartY = y1;
            s.tracedEndY = y2;
            s.tracedStartX = s.x1;
            s.tracedEndX = s.x2;
            VLINE& L = lines[li];
            memset(&L, 0, sizeof L);
            L.x1 = s.x1;
            L.x2 = s.x2;
            L.y1 = y1;
            L.y2 = y2;
            L.order = li;
            L.topY = y1;
            L.bottomY = y2;
            L.topX = s.x1;
            L.bottomX = s.x2;
            L.thicknessInt = 2;
        }
    return 0;
}

int32_t trace_hline_corner_arcs(CMNINFO* cmn, XYLABEL cand, int32_t* vsegCount, VSEGMENT* vsegs, int32_t,
                                HSEGMENT*, int32_t* vlineCount, VLINE* vlines, int32_t hlineCount, HLINE* hlines,
                                const uint8_t* image, int32_t rowBytes, int32_t large) {
    const int32_t o = cmn->search_offset, a = cmn->min_arc_length;
    int32_t n = 0, D = 0, T = 0;
    for (int32_t i = 0; i < hlineCount; ++i) {
        HLINE& L = hlines[i];
        if (L.link == -1 || L.kind == 1) continue;
        // end runs through left down, left up, right down, right up.
        for (int32_t end = 0; end < 4; ++end) {
            const int32_t dx = end < 2 ? -1 : +1;
            const int32_t dy = end % 2 == 0 ? +1 : -1;
            int32_t len;
            arc_search_length_h(cand, hlines, i, &len, dx, dy);
            const int32_t ex = dx < 0 ? L.leftX : L.rightX;
            const int32_t cy = dx < 0 ? L.leftY : L.rightY;
            int32_t ox, oy;
            // Starting search_offset pixels inside the line catches a bend that begins before the
            // recorded end; a single white point is tolerated.
            follow_arc_h(image, rowBytes, ex - dx * o, ex + dx * len, cy, cy - len, cy + len, dx, dy, &ox, &oy, 1,
                         cand);
            const int32_t across = dy > 0 ? oy - cy : cy - oy;
            // Measured from the starting point, not from the line's end: ex = 200, an offset of 5
            // and ox = 220 give 25 when going right.
            const int32_t along = dx < 0 ? ex + o - ox : ox + o - ex;
            if (across < a || along < a) continue;
            ++n;
            D += across;
            T += L.thicknessInt;
            L.roundedEnd = 1;
            // A full box array does not stop the measurement, as the arc has already been counted
            // in n, D and T.
            add_hline_arc_box(cmn, &L, dx < 0 ? L.y1 : L.y2, ox, oy, dx, dy);
        }
    }
    // Has to follow the loop, whose boxes are its input, and runs even when this pass found no
    // arc.
    bridge_arc_boxes_v(vsegs, vsegCount, vlines, vlineCount, 2, image, rowBytes, cmn, large);
    if (n == 0) {
        // corner_extent keeps its former value here; only the flag tells that it was not measured.
        cmn->extent_measured = 0;
        return 0;
    }
    if (T / n >= extend_limit) T = 10;
    // Mean height of the arcs plus three mean thicknesses: n = 2, D = 40 and T = 6 give 20 + 3 * 3
    // = 29.
    cmn->corner_extent = D / n + 3 * (T / n);
    cmn->extent_measured = 1;
    return 0;
}

int32_t trace_vline_corner_arcs(CMNINFO* cmn, XYLABEL cand, int32_t* hsegCount, HSEGMENT* hsegs, int32_t,
                                VSEGMENT*, int32_t* hlineCount, HLINE* hlines, int32_t vlineCount, VLINE* vlines,
                                const uint8_t* image, int32_t rowBytes, int32_t large) {
    const int32_t o = cmn->search_offset, a = cmn->min_arc_length;
    int32_t n = 0, D = 0, T = 0;
    for (int32_t i = 0; i < vlineCount; ++i) {
        VLINE& L = vlines[i];
        if (L.link == -1 || L.kind == 1) continue;
        // end runs through up right, up left, down right, down left.
        for (int32_t end = 0; end < 4; ++end) {
            const int32_t dy = end < 2 ? -1 : +1;
            const int32_t dx = end % 2 == 0 ? +1 : -1;
            int32_t len;
            arc_search_length_v(cand, vlines, i, &len, dx, dy);
            const int32_t ey = dy < 0 ? L.topY : L.bottomY;
            const int32_t cx = dy < 0 ? L.topX : L.bottomX;
            int32_t ox, oy;
            follow_arc_v(image, rowBytes, ey - dy * o, ey + dy * len, cx, cx - len, cx + len, dx, dy, &ox, &oy, 1,
                         cand);
            const int32_t sideways = dx > 0 ? ox - cx : cx - ox;
            // The vertical travel includes the search_offset rows walked inside the line before
            // its end.
            const int32_t climb = dy < 0 ? ey - oy + o : oy - ey + o;
            if (sideways < a || climb < a) continue;
            ++n;
            D += sideways;
            T += L.thicknessInt;
            L.roundedEnd = 1;
            add_vline_arc_box(cmn, &L, dy < 0 ? L.x1 : L.x2, ox, oy, dx, dy);
        }
    }
    bridge_arc_boxes_h(hsegs, hsegCount, hlines, hlineCount, 2, image, rowBytes, cmn, large);
    if (n == 0) {
        cmn->extent_measured = 0;
        return 0;
    }
    if (T / n >= extend_limit) T = 10;
    // Averages this pass with the value already stored: with 29 there, n = 2, D = 48 and T = 6
    // give (9 + 29 + 24) / 2 = 31.
    cmn->corner_extent = (3 * (T / n) + cmn->corner_extent + D / n) / 2;
    cmn->extent_measured = 1;
    return 0;
}
