/*
 * Adjusts line segments against the pixels around them and ranks finished lines by position. The
 * two extent checks share walk, which steps outward from a segment's edge while the counts stay
 * high enough; a segment grows by at most one line per side, and the farther reach only decides
 * whether it is marked as used. The two ordering functions number lines by centre without moving
 * them, using mark as scratch space.
 */
#include "srctablemain/linepixels.h"
#include "srctablemain/linesteps.h"

namespace {

template <typename T>
T max_of(T a, T b) { return a > b ? a : b; }
template <typename T>
T min_of(T a, T b) { return a < b ? a : b; }

// Walks outward from `from` (step -1 or +1) while within [lowLimit, highLimit]: the first
// line must pass `first`, the others `further`. Returns the last line that passed, or
// `unchanged` when none did; *grown is the first passing line.
template <typename Count>
int32_t walk(int32_t from, int32_t step, int32_t lowLimit, int32_t highLimit, bool inclusive, int32_t first,
             int32_t further, int32_t unchanged, int32_t* grown, Count count) {
    int32_t extent = unchanged;
    bool isFirst = true;
    for (int32_t p = from; p >= lowLimit && p <= highLimit; p += step) {
        const int32_t n = count(p);
        const int32_t need = isFirst ? first : further;
        // The horizontal check needs a count above the threshold, while the vertical one accepts a
        // count equal to it.
        if (inclusive ? n < need : n <= need) break;
        if (isFirst) *grown = p;
        isFirst = false;
        extent = p;
    }
    return extent;
}

}  // namespace

void check_hsegment_extent(int32_t S, int32_t count, XYLABEL cand, HSEGMENT* segs, const uint8_t* image,
                           int32_t rowBytes, int32_t thickLimit) {
    const linepix::Work img(image, rowBytes);
    // The first line outward needs 80% of S and later ones 30%: S = 60 gives 48 and 18.
    const int32_t full = 8 * S / 10, part = 3 * S / 10;
    for (int32_t i = 0; i < count; ++i) {
        HSEGMENT& s = segs[i];
        const int32_t x1 = s.x1, x2 = s.x2;
        auto rowCount = [&](int32_t y) { return img.row(y, x1, x2); };
        // s.y1 moves only to the first passing row, while upper keeps the farthest one, so upper <
        // s.y1 later means that at least two rows passed. The counts keep using the x1 and x2
        // copied before any change.
        const int32_t upper = walk(s.y1 - 1, -1, cand.y1, INT32_MAX, false, full, part, s.y1, &s.y1, rowCount);
        const int32_t lower = walk(s.y2 + 1, +1, INT32_MIN, cand.y2, false, full, part, s.y2, &s.y2, rowCount);
        if (s.y2 - s.y1 + 1 >= thickLimit) s.used = 1;
        // True when both sides reach beyond the grown box and the whole reach is at least twice
        // its height. A box grown to rows 9..12 with a reach of 5..16 has 12 rows against a limit
        // of 8, so it is marked.
        if (lower > s.y2 && upper < s.y1 && lower - upper + 1 >= 2 * (s.y2 - s.y1) + 2) {
            s.trace = -1;
            s.used = 1;
        }
        s.x1 = max_of<int32_t>(s.x1, cand.x1);
        s.x2 = min_of<int32_t>(s.x2, cand.x2);
        s.y1 = max_of<int32_t>(s.y1, cand.y1);
        s.y2 = min_of<int32_t>(s.y2, cand.y2);
    }
}

void check_vsegment_extent(int32_t S, int32_t count, XYLABEL cand, VSEGMENT* segs, const uint8_t* image,
                           int32_t rowBytes) {
    const linepix::Work img(image, rowBytes);
    const int32_t full = 8 * S / 10, part = 3 * S / 10;
    for (int32_t i = 0; i < count; ++i) {
        VSEGMENT& s = segs[i];
        const int32_t y1 = s.y1, y2 = s.y2;
        auto columnCount = [&](int32_t x) { return img.column(x, y1, y2); };
        const int32_t left = walk(s.x1 - 1, -1, cand.x1, INT32_MAX, true, full, part, s.x1, &s.x1, columnCount);
        const int32_t right = walk(s.x2 + 1, +1, INT32_MIN, cand.x2, true, full, part, s.x2, &s.x2, columnCount);
        if (right > s.x2 && left < s.x1 && right - left + 1 >= 2 * (s.x2 - s.x1) + 2) {
            s.trace = -1;
            s.used = 1;
        }
        // Used segments, including those already used on entry, keep their uncut box here, whereas
        // the horizontal check cuts every segment to the candidate.
        if (s.used == 1) continue;
        s.x1 = max_of<int32_t>(s.x1, cand.x1);
        s.x2 = min_of<int32_t>(s.x2, cand.x2);
        s.y1 = max_of<int32_t>(s.y1, cand.y1);
        s.y2 = min_of<int32_t>(s.y2, cand.y2);
    }
}

// Repeatedly picks the unmarked line with the smallest centre, giving ranks 0 to count - 1. The
// strict comparison leaves ties in array order: centres 40, 10, 40 get ranks 1, 0, 2.
void order_vlines(int32_t count, VLINE* lines) {
    for (int32_t i = 0; i < count; ++i) lines[i].mark = 0;
    for (int32_t n = 0; n < count; ++n) {
        int32_t best = -1, bestCentre = 0;
        for (int32_t i = 0; i < count; ++i) {
            if (lines[i].mark != 0) continue;
            const int32_t c = (lines[i].x1 + lines[i].x2) / 2;
            if (best < 0 || c < bestCentre) {
                best = i;
                bestCentre = c;
            }
        }
        lines[best].mark = 1;
        lines[best].order = n;
    }
    for (int32_t i = 0; i < count; ++i) lines[i].mark = 0;
}

// Same selection by vertical centre. The ranks must stay consecutive, because sel_fr_hyou looks
// for the line below a frame as order + 1.
void order_hlines(int32_t count, HLINE* lines) {
    for (int32_t i = 0; i < count; ++i) lines[i].mark = 0;
    for (int32_t n = 0; n < count; ++n) {
        int32_t best = -1, bestCentre = 0;
        for (int32_t i = 0; i < count; ++i) {
            if (lines[i].mark != 0) continue;
            const int32_t c = (lines[i].y1 + lines[i].y2) / 2;
            if (best < 0 || c < bestCentre) {
                best = i;
                bestCentre = c;
            }
        }
        lines[best].mark = 1;
        lines[best].order = n;
    }
    for (int32_t i = 0; i < count; ++i) lines[i].mark = 0;
}
