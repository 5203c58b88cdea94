/*
 * Finds the middle of inked strokes in a bitmap, traces strokes from there to their ends, and
 * joins ruled lines that were found in pieces. The segment tracers take a start point from the
 * centre finders and store the traced ends in the segment. For lines, the ends are either traced
 * further out or, for kind 1, set from the box and the ink just past it. Merging copies the end
 * points of the outermost pieces, so these must be set before it. A link of -1 marks a line taken
 * into another, and gap_unit and gap_factor scale the gaps that are bridged.
 */
#include <string.h>

#include "formsettings.h"
#include "memcorewrapper.h"
#include "srccmn/stroketrace.h"
#include "srctablemain/linepixels.h"
#include "srctablemain/linesteps.h"

// --- stroke centres -------------------------------------------------------------------------

void hstroke_centre(int32_t a, int32_t x1, int32_t x2, int32_t y1, int32_t y2, int32_t* column, int32_t* centreY,
                    int32_t* bandLow, int32_t* bandHigh, const uint8_t* image, int32_t rowBytes) {
    // The centre is read where the ink is thinnest, since a stroke crossing the line makes a
    // column taller and would pull the middle off the line. If no column is thinner than the box,
    // the middle of the box is used and the column stays x1.
    const linepix::Work img(image, rowBytes);
    int32_t run = y2 - y1 + 1, bottom = y2, col = x1;
    // A box of one row has no thickness to compare, so the first black pixel gives the column and
    // a run of 1 puts the centre on y1.
    if (y1 == y2) {
        run = 1;
        for (int32_t x = x1; x <= x2; ++x)
            if (img.black(x, y1)) {
                col = x;
                break;
            }
    } else {
        // The outer sixths are left out: for x1 = 0 and x2 = 59 the columns 10 to 49 are searched.
        // Below six columns the sixth is 0 and the full width is used.
        const int32_t sixth = (x2 - x1 + 1) / 6;
        for (int32_t x = x1 + sixth; x <= x2 - sixth; ++x) {
            int32_t top = -1, bot = -1;
            for (int32_t y = y1; y <= y2; ++y)
                if (img.black(x, y)) {
                    if (top < 0) top = y;
                    bot = y;
                }
            // Without this skip a white column would measure -1 - -1 + 1 = 1 and win as the
            // thinnest.
            if (top < 0) continue;
            // The strict comparison keeps the first of several equally thin columns.
            if (bot - top + 1 < run) {
                run = bot - top + 1;
                bottom = bot;
                col = x;
            }
        }
    }
    // With bottom 15 and a run of 6 the centre is 12; a run of 5 gives 13.
    const int32_t c = bottom - run / 2;
    *column = col;
    *centreY = c;
    *bandLow = c - 2 * a;
    *bandHigh = c + 2 * a;
}

// Counterpart of hstroke_centre for upright strokes: it looks for the narrowest inked row, but
// only in the middle third of the height, and its band is a fixed 4 pixels to either side.
void vstroke_centre(int32_t x1, int32_t x2, int32_t y1, int32_t y2, int32_t* centreX, int32_t* row,
                    int32_t* bandLow, int32_t* bandHigh, const uint8_t* image, int32_t rowBytes) {
    const linepix::Work img(image, rowBytes);
    // The span starts one above the box width, so the first inked row searched replaces these
    // fallback values. They survive only if the rows searched are all white.
    int32_t span = x2 - x1 + 2, right = x2, r = y2 - 8;
    if (x1 == x2) {
        span = 1;
        for (int32_t y = y1; y <= y2; ++y)
            if (img.black(x1, y)) {
                r = y;
                break;
            }
    } else {
        const int32_t third = (y2 - y1 + 1) / 3;
        for (int32_t y = y1 + third; y <= y2 - third; ++y) {
            int32_t left = -1, rt = -1;
            for (int32_t x = x1; x <= x2; ++x)
                if (img.black(x, y)) {
                    if (left < 0) left = x;
                    rt = x;
                }
            if (left < 0) continue;
            // Equal widths replace the earlier find, so the lowest of the narrowest rows wins,
            // unlike the first-wins rule in hstroke_centre.
            if (rt - left + 1 <= span) {
                span = rt - left + 1;
                right = rt;
                r = y;
            }
        }
    }
    const int32_t c = right - span / 2;
    *centreX = c;
    *row = r;
    *bandLow = c - 4;
    *bandHigh = c + 4;
}

// --- segment tracing --------------------------------------------------------------------------

void trace_hsegments(int32_t unit, int32_t count, HSEGMENT* segs, const uint8_t* image, int32_t rowBytes) {
    for (int32_t i = 0; i < count; ++i) {
        HSEGMENT& s = segs[i];
        // A segment already marked as used keeps its box and its earlier ends.
        if (s.used == 1) continue;
        int32_t col, cy, low, high;
        hstroke_centre(unit, s.x1, s.x2, s.y1, s.y2, &col, &cy, &low, &high, image, rowBytes);
        int32_t rx, ry, lx, ly;
        // Both traces start from the same thin column and get the segment's own end as their
        // limit, with a band of two units above and below the centre.
        trace_hstroke(col, s.x2, cy, cy - 2 * unit, cy + 2 * unit, &rx, &ry, +1, gap_unit, image, rowBytes);
        trace_hstroke(col, s.x1, cy, cy - 2 * unit, cy + 2 * unit, &lx, &ly, -1, gap_unit, image, rowBytes);
        // The x range now follows the traced stroke, while y1 and y2 keep the box that was
        // extracted.
        s.x2 = rx;
        s.x1 = lx;
        s.tracedEndX = rx;
        s.tracedEndY = ry;
        s.tracedStartX = lx;
        s.tracedStartY = ly;
        s.trace = 1;
    }
}

// Traces each upright segment both ways from its narrowest row and accepts it only if the traced
// stroke covers enough of the box. Unlike trace_hsegments it leaves the box itself unchanged.
void trace_vsegments(XYLABEL cand, int32_t count, VSEGMENT* segs, const uint8_t* image, int32_t rowBytes) {
    for (int32_t i = 0; i < count; ++i) {
        VSEGMENT& s = segs[i];
        int32_t cx, r, low, high;
        vstroke_centre(s.x1, s.x2, s.y1, s.y2, &cx, &r, &low, &high, image, rowBytes);
        const double reach = 0.7 * (s.y2 - s.y1);
        // A trace may leave the box by 0.7 of its height but not the candidate: y1 = 100 and y2 =
        // 150 give limits 185 and 65 before clamping.
        int32_t downLimit = static_cast<int32_t>(s.y2 + reach);
        if (downLimit > cand.y2) downLimit = cand.y2;
        int32_t upLimit = static_cast<int32_t>(s.y1 - reach);
        if (upLimit < cand.y1) upLimit = cand.y1;
        int32_t bx, by, tx, ty;
        trace_vstroke(s.x1, s.x2, cx, r, downLimit, +1, &bx, &by, gap_unit, image, rowBytes);
        trace_vstroke(s.x1, s.x2, cx, r, upLimit, -1, &tx, &ty, gap_unit, image, rowBytes);
        s.tracedEndY = by;     // bottom end: words 8 and 10
        s.tracedEndX = bx;
        s.tracedStartY = ty;   // top end: words 9 and 11
        s.tracedStartX = tx;
        const int32_t lo = s.y1 > ty ? s.y1 : ty;
        const int32_t hi = s.y2 < by ? s.y2 : by;
        // Only rows both traced and inside the box count. For 100 to 150 at least 35 are needed;
        // otherwise trace keeps its old value, and build_vlines passes over segments where that is
        // not 1.
        if (hi - lo + 1 >= reach) s.trace = 1;
    }
}

// --- line ends ---------------------------------------------------------------------------------

void extend_hline_ends(int32_t count, HLINE* lines, XYLABEL cand, int32_t* lengthSum, int32_t* slopeSum,
                       const uint8_t* image, int32_t rowBytes) {
    int32_t len = 0, rise = 0;
    for (int32_t i = 0; i < count; ++i) {
        HLINE& L = lines[i];
        int32_t x, y;
        // The trace resumes from the known end and is limited by the candidate's edge, within the
        // line's own rows. The box edge and the end point are then set together so that they
        // agree.
        trace_hstroke(L.rightX, cand.x2, L.rightY, L.y1, L.y2, &x, &y, +1, gap_unit, image, rowBytes);
        L.rightX = L.x2 = x;
        L.rightY = y;
        trace_hstroke(L.leftX, cand.x1, L.leftY, L.y1, L.y2, &x, &y, -1, gap_unit, image, rowBytes);
        L.leftX = L.x1 = x;
        L.leftY = y;
        len += L.x2 - L.x1;
        // The rise is positive when the right end has the smaller y. Together with the summed
        // lengths it gives a slope over all lines, in which long lines weigh more.
        rise += L.leftY - L.rightY;
    }
    *lengthSum = len;
    *slopeSum = rise;
}

void extend_vline_ends(int32_t reach, XYLABEL cand, int32_t count, VLINE* lines, const uint8_t* image,
                       int32_t rowBytes) {
    for (int32_t i = 0; i < count; ++i) {
        VLINE& L = lines[i];
        // Each end may move by at most four times reach, cut off at the candidate's edge, so the
        // trace cannot run on into distant ink.
        int32_t limit = L.bottomY + 4 * reach;
        if (limit > cand.y2) limit = cand.y2;
        int32_t x, y;
        trace_vstroke(L.x1, L.x2, L.bottomX, L.bottomY, limit, +1, &x, &y, gap_unit, image, rowBytes);
        L.bottomY = L.y2 = y;
        L.bottomX = x;
        limit = L.topY - 4 * reach;
        if (limit < cand.y1) limit = cand.y1;
        trace_vstroke(L.x1, L.x2, L.topX, L.topY, limit, -1, &x, &y, gap_unit, image, rowBytes);
        L.topY = L.y1 = y;
        L.topX = x;
    }
}

void refine_given_hline_ends(int32_t count, HLINE* lines, int32_t* lengthSum, int32_t* slopeSum,
                             const uint8_t* image, int32_t rowBytes, int32_t) {
    int32_t len = 0, rise = 0;
    for (int32_t i = 0; i < count; ++i) {
        HLINE& L = lines[i];
        // Lines of other kinds are left alone and add nothing to the two sums.
        if (L.kind != 1) continue;
        L.x2 = L.rightX;
        int32_t col, cy, low, high;
        // The right end's y is measured on ink in the gap_unit columns from rightX on; if these
        // are white, hstroke_centre answers the middle of y1..y2.
        hstroke_centre(2, L.rightX, L.rightX + gap_unit, L.y1, L.y2, &col, &cy, &low, &high, image, rowBytes);
        L.rightY = cy;
        L.x1 = L.leftX;
        // The left end takes the middle of the box without reading the image: y1 = 10 and y2 = 15
        // give 12.
        L.leftY = L.y2 - (L.y2 - L.y1 + 1) / 2;
        len += L.rightX - L.leftX;
        rise += L.leftY - L.rightY;
    }
    *lengthSum = len;
    *slopeSum = rise;
}

void refine_given_vline_ends(int32_t count, int32_t, VLINE* lines, const uint8_t* image, int32_t rowBytes, int32_t) {
    for (int32_t i = 0; i < count; ++i) {
        VLINE& L = lines[i];
        if (L.kind != 1) continue;
        L.bottomY = L.y2;
        int32_t cx, r, low, high;
        // The bottom end's x is measured in the rows from y2 down, while the top end below uses
        // the middle of the box, by the same formula as the fallback in vstroke_centre.
        vstroke_centre(L.x1, L.x2, L.y2, L.y2 + gap_unit, &cx, &r, &low, &high, image, rowBytes);
        L.bottomX = cx;
        L.topY = L.y1;
        L.topX = L.x2 - (L.x2 - L.x1 + 2) / 2;
    }
}

// --- merging -------------------------------------------------------------------------------

namespace {

// Allows 7 percent of the gap as sideways drift, rounded to nearest: a gap of 7 gives 0, 8 gives 1
// and 100 gives 7.
int32_t slack_of(int32_t distance) { return static_cast<int32_t>(distance * 0.07 + 0.5); }

// Grows a group from each line not yet taken, then either writes the group into that line or
// dissolves it if it is too short. Answers 10 if the group list cannot be allocated, else 0.
int32_t merge_h(XYLABEL cand, int32_t lineCount, HLINE* lines, int32_t count, HSEGMENT* segs, bool exactHalf) {
    int32_t* group = static_cast<int32_t*>(
        ocr_mem_malloc(static_cast<size_t>(lineCount > 0 ? lineCount : 1) * sizeof(int32_t), OCR_MEM_HERE));
    if (!group) return 10;
    const int32_t reach = gap_factor * gap_unit;
    for (int32_t i = 0; i < lineCount; ++i) {
        HLINE& L = lines[i];
        if (L.link == -1) continue;
        int32_t n = 0;
        group[n++] = i;
        int32_t gx1 = L.x1, gx2 = L.x2, gy1 = L.y1, gy2 = L.y2;
        int32_t rx = L.rightX, ry = L.rightY, lx = L.leftX, ly = L.leftY;
        int32_t rTop = L.y1, rBot = L.y2, lTop = L.y1, lBot = L.y2;
        // The scan repeats until nothing is added, because each joined line moves an end and may
        // bring a line that was out of reach before into range.
        for (bool added = true; added;) {
            added = false;
            for (int32_t k = 0; k < lineCount; ++k) {
                HLINE& K = lines[k];
                if (k == i || K.link == -1) continue;
                // A line of kind 1 joins only others of kind 1.
                if (K.kind != L.kind && (K.kind == 1 || L.kind == 1)) continue;
                int32_t slack = 1;
                if (K.x1 - gx2 > 0)
                    slack = slack_of(K.x1 - gx2);
                else if (gx1 - K.x2 > 0)
                    slack = slack_of(gx1 - K.x2);
                if (K.x1 - gx2 > reach || K.x2 - gx1 < -reach) continue;
                // The candidate must lie wholly beyond an end, so lines overlapping in x are not
                // joined here. Its rows are compared with the outermost piece on that side, not
                // the whole group, which lets a slanting line be followed piece by piece.
                const bool right = K.x1 > gx2 && K.y1 <= rBot + slack && K.y2 >= rTop - slack;
                const bool left = K.x2 < gx1 && K.y1 <= lBot + slack && K.y2 >= lTop - slack;
                if (!right && !left) continue;
                // Marking it at once keeps a line from being added twice, so the group never
                // outgrows lineCount entries.
                K.link = -1;
                group[n++] = k;
                added = true;
                if (K.x2 > gx2) {
                    gx2 = K.x2;
                    rx = K.rightX;
                    ry = K.rightY;
                    rTop = K.y1;
                    rBot = K.y2;
                }
                if (K.x1 < gx1) {
                    gx1 = K.x1;
                    lx = K.leftX;
                    ly = K.leftY;
                    lTop = K.y1;
                    lBot = K.y2;
                }
                if (K.y1 < gy1) gy1 = K.y1;
                if (K.y2 > gy2) gy2 = K.y2;
            }
        }
        const int32_t width = cand.x2 - cand.x1;
        // The two forms differ for odd widths: with a width of 101, a span of 50 is too short
        // against 50.5 but long enough against 50.
        const bool shorter = exactHalf ? (gx2 - gx1) < width / 2.0 : (gx2 - gx1) < width / 2;
        if (shorter) {
            // The group is released with its boxes untouched, so members further on in the array
            // can still start groups of their own.
            for (int32_t m = 0; m < n; ++m) lines[group[m]].link = 0;
            continue;
        }
        L.x1 = gx1;
        L.x2 = gx2;
        L.y1 = gy1;
        L.y2 = gy2;
        L.rightX = rx;
        L.rightY = ry;
        L.leftX = lx;
        L.leftY = ly;
        L.link = 0;
        // Segments of the absorbed lines are pointed at the surviving one. Index 0 of the group is
        // that line itself and needs no change.
        if (n > 1)
            for (int32_t s = 0; s < count; ++s)
                for (int32_t m = 1; m < n; ++m)
                    if (segs[s].line == group[m]) {
                        segs[s].line = i;
                        break;
                    }
    }
    ocr_mem_free(group, OCR_MEM_HERE);
    return 0;
}

}  // namespace

int32_t s_yoko_tougou_hm(XYLABEL cand, int32_t lineCount, HLINE* lines, int32_t count, HSEGMENT* segs) {
    return merge_h(cand, lineCount, lines, count, segs, false);
}

int32_t sel_yoko_tougou_hm(XYLABEL cand, int32_t lineCount, HLINE* lines, int32_t count, HSEGMENT* segs) {
    return merge_h(cand, lineCount, lines, count, segs, true);
}

// Does for upright lines what merge_h does for level ones, with x and y exchanged and the length
// always tested against the exact half of the candidate's height.
int32_t sel_tate_tougou_hm(XYLABEL cand, int32_t lineCount, VLINE* lines, int32_t count, VSEGMENT* segs) {
    int32_t* group = static_cast<int32_t*>(
        ocr_mem_malloc(static_cast<size_t>(lineCount > 0 ? lineCount : 1) * sizeof(int32_t), OCR_MEM_HERE));
    if (!group) return 10;
    const int32_t reach1 = gap_factor * gap_unit;
    for (int32_t i = 0; i < lineCount; ++i) {
        VLINE& L = lines[i];
        if (L.link == -1) continue;
        int32_t n = 0;
        group[n++] = i;
        int32_t gx1 = L.x1, gx2 = L.x2, gy1 = L.y1, gy2 = L.y2;
        int32_t ty = L.topY, tx = L.topX, by = L.bottomY, bx = L.bottomX;
        int32_t tLeft = L.x1, tRight = L.x2, bLeft = L.x1, bRight = L.x2;
        for (bool added = true; added;) {
            added = false;
            for (int32_t k = 0; k < lineCount; ++k) {
                VLINE& K = lines[k];
                if (k == i || K.link == -1) continue;
                int32_t reach;
                // Two lines of kind 1 may bridge twice the usual gap; a mixed pair is never
                // joined.
                if (K.kind == 1 && L.kind == 1)
                    reach = 2 * reach1;
                else if (K.kind == 1 || L.kind == 1)
                    continue;
                else
                    reach = reach1;
                int32_t slack = 1;
                if (K.y1 - gy2 > 0)
                    slack = slack_of(K.y1 - gy2);
                else if (gy1 - K.y2 > 0)
                    slack = slack_of(gy1 - K.y2);
                if (K.y1 - gy2 > reach || K.y2 - gy1 < -reach) continue;
                const bool below = K.y1 > gy2 && K.x1 <= bRight + slack && K.x2 >= bLeft - slack;
                const bool above = K.y2 < gy1 && K.x1 <= tRight + slack && K.x2 >= tLeft - slack;
                if (!below && !above) continue;
                K.link = -1;
                group[n++] = k;
                added = true;
                if (K.y2 > gy2) {
                    gy2 = K.y2;
                    by = K.bottomY;
                    bx = K.bottomX;
                    bLeft = K.x1;
                    bRight = K.x2;
                }
                if (K.y1 < gy1) {
                    gy1 = K.y1;
                    ty = K.topY;
                    tx = K.topX;
                    tLeft = K.x1;
                    tRight = K.x2;
                }
                if (K.x1 < gx1) gx1 = K.x1;
                if (K.x2 > gx2) gx2 = K.x2;
            }
        }
        if (static_cast<double>(gy2 - gy1) < (cand.y2 - cand.y1) / 2.0) {
            for (int32_t m = 0; m < n; ++m) lines[group[m]].link = 0;
            continue;
        }
        // A line that is long enough alone already holds the right values.
        if (n == 1) continue;
        L.x1 = gx1;
        L.x2 = gx2;
        L.y1 = gy1;
        L.y2 = gy2;
        L.topY = ty;
        L.topX = tx;
        L.bottomY = by;
        L.bottomX = bx;
        L.link = 0;
        for (int32_t s = 0; s < count; ++s)
            for (int32_t m = 1; m < n; ++m)
                if (segs[s].line == group[m]) {
                    segs[s].line = i;
                    break;
                }
    }
    ocr_mem_free(group, OCR_MEM_HERE);
    return 0;
}
