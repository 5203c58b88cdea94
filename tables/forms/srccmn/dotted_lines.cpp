/*
 * Turns dotted-line candidates into ordinary table lines, clipped to a box, with the segments that
 * belong to them. complete_hlines and complete_vlines add each accepted candidate behind the
 * existing lines, then have dotted_hsegments or dotted_vsegments cut it into pieces of length L.
 * Each piece takes its thickness from the dashes it overlaps, or from a band that drifts across
 * the line when there are none. Segments go into one array through a running count, and a full
 * array or line table ends the call with what was already written left in place. The returned
 * number of added lines is not applied to the caller's own line count.
 */
#include <string.h>

#include "formsettings.h"
#include "srccmn/segments.h"
#include "srctablemain/linesteps.h"

namespace {

// The segment functions check no other limit, so the flag has to match the real size of the
// caller's array.
int32_t capacity(int32_t flag) { return flag ? 30000 : kMaxSegments; }

// The cross range of the first run of consecutive dashes overlapping along..alongEnd, or
// the default when none does. `horizontal`: dashes are measured along x, their y decides.
void dash_range(const TENSENBOX* dashes, TENSENSPAN span, bool horizontal, int32_t from, int32_t to, int32_t* lo,
                int32_t* hi) {
    if (!dashes) return;
    bool inRun = false;
    int32_t a = 0, b = 0;
    // An empty span such as {0, -1} or a negative first index skips the loop and keeps the
    // defaults.
    for (int32_t k = span.first; k <= span.last && k >= 0; ++k) {
        const TENSENBOX& d = dashes[k];
        const int32_t s = horizontal ? d.x1 : d.y1, e = horizontal ? d.x2 : d.y2;
        const int32_t c1 = horizontal ? d.y1 : d.x1, c2 = horizontal ? d.y2 : d.x2;
        // Touching at an end counts. For a piece from 100 to 119, dashes at 95 to 102 with y 50 to
        // 53 and at 110 to 116 with y 49 to 52 give the range 49 to 53.
        if (e >= from && s <= to) {
            if (!inRun) {
                inRun = true;
                a = c1;
                b = c2;
            } else {
                if (c1 < a) a = c1;
                if (c2 > b) b = c2;
            }
        } else if (inRun) {
            // The first dash that misses ends the run, so later dashes cannot widen the range.
            // This relies on the dashes being ordered along the line.
            break;
        }
    }
    if (inRun) {
        *lo = a;
        *hi = b;
    }
}

}  // namespace

// Cuts a horizontal line into pieces of length L and appends them as segments. Returns 0, or 30
// when the array has no room; the whole pieces are checked before the first is written, the
// remainder on its own.
int32_t dotted_hsegments(const HLINE* line, int32_t lineIndex, HSEGMENT* segs, int32_t* segCount, int32_t dir,
                         int32_t L, const TENSENBOX* dashes, TENSENSPAN span, int32_t capFlag) {
    const int32_t cap = capacity(capFlag);
    // L is a divisor below.
    if (L < 1) L = 1;
    const int32_t H = line->y2 - line->y1 + 1;
    const int32_t b = H < yoko_dash_max_h ? H : yoko_dash_max_h;
    const int32_t band = dir == 1 ? line->y1 : line->y2 - b + 1;
    const int32_t s = line->rightX - line->leftX;
    const int32_t n = (s + 1) / L;
    if (*segCount + n > cap) return 30;
    auto put = [&](int32_t x1, int32_t x2, int32_t y1, int32_t y2) {
        dash_range(dashes, span, true, x1, x2, &y1, &y2);
        HSEGMENT& g = segs[(*segCount)++];
        memset(&g, 0, sizeof g);
        g.x1 = x1;
        g.x2 = x2;
        g.y1 = y1;
        g.y2 = y2;
        g.line = lineIndex;
        g.tracedStartX = x1;
        g.tracedEndX = x2;
        g.hollow = 1;
    };
    const int32_t steps = (L + s) / L;
    for (int32_t i = 0; i < n; ++i) {
        const int32_t x1 = line->leftX + i * L;
        const int32_t shift = steps ? (i * (H - b) * dir) / steps : 0;
        put(x1, x1 + L - 1, band + shift, band + shift + b - 1);
    }
    // The remainder gets a piece of full length that ends at the right end and overlaps the one
    // before: from 0 to 104 with L = 20, five pieces reach 99 and the last covers 85 to 104. A
    // line shorter than L becomes a single piece.
    if (line->leftX + n * L <= line->rightX) {
        if (*segCount >= cap) return 30;
        put(n == 0 ? line->leftX : line->rightX - L + 1, line->rightX, line->y2 - b + 1, line->y2);
    }
    return 0;
}

// Same method as dotted_hsegments with the axes exchanged: pieces run along y, and the band drifts
// in x within the line width.
int32_t dotted_vsegments(const VLINE* line, int32_t lineIndex, VSEGMENT* segs, int32_t* segCount, int32_t dir,
                         int32_t L, const TENSENBOX* dashes, TENSENSPAN span, int32_t capFlag) {
    const int32_t cap = capacity(capFlag);
    if (L < 1) L = 1;
    const int32_t W = line->x2 - line->x1 + 1;
    const int32_t b = W < tate_dash_max_w ? W : tate_dash_max_w;
    const int32_t band = dir == 1 ? line->x1 : line->x2 - b + 1;
    const int32_t s = line->bottomY - line->topY;
    const int32_t n = (s + 1) / L;
    if (*segCount + n > cap) return 30;
    auto put = [&](int32_t y1, int32_t y2, int32_t x1, int32_t x2) {
        dash_range(dashes, span, false, y1, y2, &x1, &x2);
        VSEGMENT& g = segs[(*segCount)++];
        memset(&g, 0, sizeof g);
        g.x1 = x1;
        g.x2 = x2;
        g.y1 = y1;
        g.y2 = y2;
        g.line = lineIndex;
        g.tracedStartY = y1;
        g.tracedEndY = y2;
        g.hollow = 1;
    };
    const int32_t steps = (L + s) / L;
    for (int32_t i = 0; i < n; ++i) {
        const int32_t y1 = line->topY + i * L;
        const int32_t shift = steps ? (i * (W - b) * dir) / steps : 0;
        put(y1, y1 + L - 1, band + shift, band + shift + b - 1);
    }
    if (line->topY + n * L <= line->bottomY) {
        if (*segCount >= cap) return 30;
        put(n == 0 ? line->topY : line->bottomY - L + 1, line->bottomY, line->x2 - b + 1, line->x2);
    }
    return 0;
}

// Returns the number of lines added, or -1 when the line table or the segment array is full. Lines
// and segments written before the failure remain.
int32_t complete_hlines(XYLABEL box, const HLINE* tensen, int32_t tensenCount, HLINE* lines, int32_t lineCount,
                        HSEGMENT* segs, int32_t* segCount, const int8_t* dir, int32_t L, const TENSENBOX* dashes,
                        const TENSENSPAN* spans, int32_t capFlag) {
    int32_t added = 0;
    for (int32_t c = 0; c < tensenCount; ++c) {
        const HLINE& t = tensen[c];
        if (!(t.leftX <= box.x2 && box.x1 <= t.rightX && t.y1 <= box.y2 && box.y1 <= t.y2)) continue;
        // Counts accepted lines only, so the slot of a rejected candidate is used again by the
        // next one.
        const int32_t index = lineCount + added;
        if (index >= kMaxLines) return -1;
        HLINE& l = lines[index];
        memset(&l, 0, sizeof l);
        l.y1 = t.y1 > box.y1 ? t.y1 : box.y1;
        l.y2 = t.y2 < box.y2 ? t.y2 : box.y2;
        l.rightX = t.rightX < box.x2 ? t.rightX : box.x2;
        l.leftX = t.leftX > box.x1 ? t.leftX : box.x1;
        const bool uncut = l.rightX != box.x2 && l.leftX != box.x1;
        // A candidate reaching an edge of the box must keep a minimum length after clipping, which
        // drops stubs poking in from outside. One that ends inside the box on both sides is kept
        // at whatever length.
        if (!uncut && l.rightX - l.leftX < prior_line_min_h) continue;
        l.order = index;
        l.link = 0;
        // split_by_partial_lines skips lines whose pairing is 0, so 1 leaves the new line open to
        // it.
        l.pairing = 1;
        l.kind = 1;
        // Without spans the empty range makes dash_range keep the default band.
        const TENSENSPAN span = spans ? spans[c] : TENSENSPAN{0, -1};
        if (dotted_hsegments(&l, index, segs, segCount, dir ? dir[c] : 1, L, dashes, span, capFlag) != 0) return -1;
        ++added;
    }
    return added;
}

// The vertical counterpart of complete_hlines, with the same return values and the same handling
// of rejected slots.
int32_t complete_vlines(XYLABEL box, const VLINE* tensen, int32_t tensenCount, VLINE* lines, int32_t lineCount,
                        VSEGMENT* segs, int32_t* segCount, const int8_t* dir, int32_t L, const TENSENBOX* dashes,
                        const TENSENSPAN* spans, int32_t capFlag) {
    int32_t added = 0;
    for (int32_t c = 0; c < tensenCount; ++c) {
        const VLINE& t = tensen[c];
        if (!(t.x1 <= box.x2 && box.x1 <= t.x2 && t.topY <= box.y2 && box.y1 <= t.bottomY)) continue;
        const int32_t index = lineCount + added;
        if (index >= kMaxLines) return -1;
        VLINE& l = lines[index];
        memset(&l, 0, sizeof l);
        l.x1 = t.x1 > box.x1 ? t.x1 : box.x1;
        l.x2 = t.x2 < box.x2 ? t.x2 : box.x2;
        l.topY = t.topY > box.y1 ? t.topY : box.y1;
        l.bottomY = t.bottomY < box.y2 ? t.bottomY : box.y2;
        const bool uncut = l.topY != box.y1 && l.bottomY != box.y2;
        // Here half of the minimum length is enough for a line that reaches the box edge.
        if (!uncut && l.bottomY - l.topY < prior_line_min_v / 2) continue;
        // The cell building tests y1 and y2 to see whether a line reaches both horizontal lines,
        // so they must repeat the clipped ends.
        l.y1 = l.topY;
        l.y2 = l.bottomY;
        l.order = index;
        l.link = 0;
        // Kind 1 gives the line the join tolerance when build matches it against horizontal
        // segments.
        l.kind = 1;
        const TENSENSPAN span = spans ? spans[c] : TENSENSPAN{0, -1};
        if (dotted_vsegments(&l, index, segs, segCount, dir ? dir[c] : 1, L, dashes, span, capFlag) != 0) return -1;
        ++added;
    }
    return added;
}
