// Cells between a pair of horizontal lines: every two neighbouring vertical lines crossing
// the pair close one cell; inner horizontal lines split a cell into rows or sub-cells, at
// most five levels deep, when the cell is large against the text inside it.
#include <limits.h>

#include "memcorewrapper.h"
#include "srccmn/segments.h"
#include "srctablemain/tablesteps.h"

// Latest results of most_freq_area_forhyou on this thread, written together with its output
// arguments. A pass that fails leaves the earlier value in place.
thread_local int32_t mf_height = 0;
thread_local int32_t mf_width = 0;

namespace {

// The rectangle of a closed cell with the indexes and order numbers of the lines around it. The
// split functions look for inner horizontal lines whose order lies after topOrder, up to and
// including bottomOrder.
struct CellBox {
    int32_t left, right, top, bottom;
    int32_t topLine, bottomLine, topOrder, bottomOrder, rightLine, leftLine;
};

// Everything a level passes on unchanged.
struct CellContext {
    const uint8_t* image;
    int32_t vlineCount;
    VLINE* vlines;
    int32_t hlineCount;
    int32_t hsegmentCount;
    const HSEGMENT* hsegments;
    int32_t* cellCount;
    CELLFRAME* cells;
    HLINE* hlines;
    int32_t vsegmentCount;
    const VSEGMENT* vsegments;
    int32_t width;
    float slope;
    const uint8_t* work;
    int32_t rowBytes;
    int32_t passed;
    int32_t* frameCounter;
    CMNINFO* cmn;
    const XYLABEL* labels;
    int32_t labelCount;
};

// Declared ahead because build and the two split functions call each other. Every split hands down
// level - 1 and build stops splitting at 0, which bounds the recursion.
void build(const CellContext& c, int32_t T, int32_t B, int32_t rightBound, int32_t leftBound, int32_t level,
           int32_t subNumber);

// Vertical lines 0..count-1 in the order of their order numbers (index order on a tie);
// lines with an order number out of range come last.
int32_t vlines_by_order(const VLINE* lines, int32_t count, int32_t* out) {
    // Both the local table and the caller's output array hold kMaxLines entries, so extra lines
    // are cut off here.
    if (count > kMaxLines) count = kMaxLines;
    int32_t starts[kMaxLines + 2] = {};
    for (int32_t i = 0; i < count; ++i) {
        const int32_t o = lines[i].order;
        // Counting sort: each line is counted one slot above its order, so after the running sum
        // starts[o] is the first output position for order o. Orders {2, 0, 0} give starts 0, 2,
        // 2, 3 and the output 1, 2, 0.
        ++starts[(o >= 0 && o < count ? o : count) + 1];
    }
    for (int32_t o = 1; o <= count + 1; ++o) starts[o] += starts[o - 1];
    for (int32_t i = 0; i < count; ++i) {
        const int32_t o = lines[i].order;
        out[starts[o >= 0 && o < count ? o : count]++] = i;
    }
    return count;
}

// Renews the link marks of the vertical lines for the pair U and k: 1 when a line reaches from one
// to the other, else 0. Lines marked -1 stay out, while an earlier 2, which build would skip, is
// cleared. It has to run before build is called for the pair.
void mark_spanning_vlines(const CellContext& c, int32_t U, int32_t k) {
    const int32_t jt = join_tolerance;
    for (int32_t i = 0; i < c.vlineCount; ++i) {
        VLINE& v = c.vlines[i];
        if (v.link == -1) continue;
        v.link = 0;
        int32_t upper = -1, lower = -1, cmin = 0, cmax = 0;
        for (int32_t s = 0; s < c.hsegmentCount; ++s) {
            const HSEGMENT& g = c.hsegments[s];
            if (g.line != U && g.line != k) continue;
            if (!(g.x1 <= v.x2 + jt && v.x1 - jt <= g.x2)) continue;
            const int32_t centre = (g.y1 + g.y2) / 2;
            // Among the segments of both lines that meet this vertical line in x, the one with the
            // smallest centre y becomes the upper and the one with the largest the lower.
            if (upper < 0 || centre <= cmin) upper = s, cmin = centre;
            if (lower < 0 || centre >= cmax) lower = s, cmax = centre;
        }
        // The two must be different segments with centres at least 11 apart, and the vertical line
        // must reach the lower edge of the upper one and the upper edge of the lower one.
        if (upper >= 0 && upper != lower && cmax - cmin >= 11 && c.hsegments[upper].y2 >= v.y1 &&
            v.y2 >= c.hsegments[lower].y1)
            v.link = 1;
    }
}

void store_cell(const CellContext& c, const CELLFRAME& cell) {
    // When the table is full the cell is dropped and the count stays put, so callers detect stored
    // cells by comparing counts.
    if (*c.cellCount >= kMaxCells) return;
    c.cells[*c.cellCount] = cell;
    ++*c.cellCount;
}

// Cuts a cell into rows at inner horizontal lines that span its whole width. U is the upper line
// of the open row; each accepted line closes that row through build and becomes the next U, and
// the bottom line closes the last row. If no cell gets added, build falls back to
// split_by_partial_lines.
void split_by_full_lines(const CellContext& c, const CellBox& box, int32_t level) {
    if (box.bottomOrder - box.topOrder < 2) return;
    const int32_t jt = join_tolerance;
    int32_t U = box.topLine, sub = 1;
    for (int32_t o = box.topOrder + 1; o <= box.bottomOrder; ++o) {
        for (int32_t k = 0; k < c.hlineCount; ++k) {
            HLINE& line = c.hlines[k];
            if (line.link == -1 || line.order != o) continue;
            // The bottom line was reached with no inner line accepted. Going on would build the
            // same pair of lines again.
            if (U == box.topLine && k == box.bottomLine) break;
            if (!(line.x1 <= box.left + jt && box.right - jt <= line.x2)) continue;
            int32_t h = 0, w = 0;
            // Text size is measured over the whole cell, not the row. A cell without components
            // yields h = 0, so the size test below lets it be split.
            if (most_freq_area_forhyou(c.labels, c.labelCount, box.left, box.top, box.right, box.bottom, &h, &w))
                break;
            // Both sides must be at least twice the usual component height: with h = 20, a cell 39
            // high is left whole and one 40 high may be split.
            if (box.right - box.left + 1 < 2 * h || box.bottom - box.top + 1 < 2 * h) break;
            line.link = 2;
            // A pairing of 0 makes split_by_partial_lines pass over this line later on.
            if (k != box.bottomLine) line.pairing = 0;
            mark_spanning_vlines(c, U, k);
            build(c, U, k, box.right, box.left, level, sub);
            ++sub;
            if (k != box.bottomLine) U = k;
            if (*c.cellCount >= kMaxCells) return;
        }
    }
}

// Cuts a cell at inner lines that cross just one of its two sides. Works downwards like
// split_by_full_lines, but each piece reaches only as far across as the line that closes it.
void split_by_partial_lines(const CellContext& c, const CellBox& box, int32_t level) {
    if (box.bottomOrder - box.topOrder < 2) return;
    const int32_t jt = join_tolerance;
    int32_t U = box.topLine, sub = 1, usedPartial = 0, lb = box.left, rb = box.right;
    for (int32_t o = box.topOrder + 1; o <= box.bottomOrder; ++o) {
        for (int32_t k = 0; k < c.hlineCount; ++k) {
            HLINE& line = c.hlines[k];
            if (line.link == -1 || line.order != o) continue;
            if (U == box.topLine && k == box.bottomLine) break;
            // The bottom line closes the last piece and reuses the x bounds left by the last
            // partial line.
            if (k == box.bottomLine) {
                if (!usedPartial) continue;
            } else {
                if (line.pairing == 0) continue;
                const bool crossLeft = line.x1 < box.left + jt && box.left + jt < line.x2;
                const bool crossRight = line.x1 < box.right - jt && box.right - jt < line.x2;
                // Crossing both sides or neither does not count as partial. In a cell from 100 to
                // 500 with a tolerance of 5, a line from 90 to 300 crosses 105 but not 495, so the
                // piece runs from 100 to 300.
                if (crossLeft == crossRight) continue;
                const int32_t l = crossLeft ? box.left : line.x1;
                const int32_t r = crossLeft ? line.x2 : box.right;
                if (l > r) continue;
                lb = l;
                rb = r;
                usedPartial = 1;
            }
            line.link = 2;
            if (k != box.bottomLine) line.pairing = 0;
            mark_spanning_vlines(c, U, k);
            const int32_t before = *c.cellCount;
            build(c, U, k, rb, lb, level, sub);
            if (*c.cellCount == before) ++sub;
            if (k != box.bottomLine) U = k;
            if (*c.cellCount >= kMaxCells) return;
        }
    }
}

// Walks the vertical lines in order and closes a cell between each two neighbours that reach both
// T and B within the x bounds. Depending on level and on the lines between T and B, a cell is
// stored whole, replaced by its rows, or stored with sub-cells after it. Cells are appended to the
// shared table; fewer than two usable vertical lines add none.
void build(const CellContext& c, int32_t T, int32_t B, int32_t rightBound, int32_t leftBound, int32_t level,
           int32_t subNumber) {
    if (T == B || T < 0 || B < 0 || T >= c.hlineCount || B >= c.hlineCount) return;
    if (*c.cellCount >= kMaxCells) return;
    const int32_t jt = join_tolerance;
    HLINE& top = c.hlines[T];
    HLINE& bottom = c.hlines[B];
    int32_t order[kMaxLines];
    const int32_t n = vlines_by_order(c.vlines, c.vlineCount, order);
    CMNINFO* cmn = c.cmn;
    // Areas are recorded at level 5 only. Splits run at lower levels, so they leave area_count
    // alone while this slot is being filled.
    const bool keepArea = level == 5 && cmn && cmn->areas && cmn->area_count < kCmnAreas;
    int32_t L = -1, lastR = -1;
    for (int32_t oi = 0; oi < n && *c.cellCount < kMaxCells; ++oi) {
        const int32_t vi = order[oi];
        VLINE& v = c.vlines[vi];
        if (v.link == 2 || v.link == -1) continue;
        // The line may stop short of either horizontal line by at most the join tolerance.
        if (!(top.y2 >= v.y1 - jt && v.y2 + jt >= bottom.y1)) continue;
        if (!(v.x2 >= leftBound && v.x1 <= rightBound)) continue;
        // The first usable line only opens a cell. The area slot filled here is not counted yet,
        // so it is simply reused if no second line turns up.
        if (L < 0) {
            L = vi;
            if (keepArea) {
                FREQAREA& a = cmn->areas[cmn->area_count];
                a = FREQAREA{};
                a.top_line = T;
                a.bottom_line = B;
                a.left_line = L;
                a.left_x = v.x1;
                a.top_y = top.y1;
                a.bottom_y = bottom.y2;
            }
            continue;
        }
        const int32_t R = vi;
        const VLINE& lv = c.vlines[L];
        const VLINE& rv = c.vlines[R];
        CELLFRAME cell{};
        cell.left = work_width;
        cell.right = 0;
        // Starts from the inner edges of both lines; the segments touching either side then push
        // the top up and the bottom down.
        cell.top = top.y2;
        cell.bottom = bottom.y1;
        cell.subNumber = subNumber;
        // Only sides of kind 1, the kind complete_vlines gives its lines, may miss a horizontal
        // segment by the join tolerance.
        const int32_t tol[2] = {lv.kind == 1 ? jt : 0, rv.kind == 1 ? jt : 0};
        const VLINE* sides[2] = {&lv, &rv};
        for (int32_t s = 0; s < c.hsegmentCount; ++s) {
            const HSEGMENT& g = c.hsegments[s];
            if (g.line < 0) continue;
            for (int32_t e = 0; e < 2; ++e) {
                const VLINE& S = *sides[e];
                if (!(g.x1 <= S.x2 && S.x1 <= g.x2)) continue;
                if (g.line == T && S.y1 <= g.y2 + tol[e] && g.y1 < cell.top) cell.top = g.y1;
                if (g.line == B && g.y1 - tol[e] <= S.y2 && g.y2 > cell.bottom) cell.bottom = g.y2;
            }
        }
        if (lv.x1 < cell.left) cell.left = lv.x1;
        if (rv.x2 > 0) cell.right = rv.x2;
        // Still at the starting value means no segment moved the edge, so the outer edge of the
        // whole line is taken.
        if (cell.top == top.y2) cell.top = top.y1;
        if (cell.bottom == bottom.y1) cell.bottom = bottom.y2;
        // Needs the final top and bottom, because it picks vertical segments by the height range
        // of the cell. The clamping to the work area must follow, as this call can move the sides
        // again.
        fit_cell_sides(&cell, c.vsegmentCount, c.vsegments, c.vlines, L, R, c.slope);
        if (cell.right > work_width) cell.right = work_width;
        if (cell.left < 0) cell.left = 0;
        if (cell.bottom > work_height) cell.bottom = work_height;
        if (cell.top < 0) cell.top = 0;
        top.usedByCell = 1;
        bottom.usedByCell = 1;
        c.vlines[L].usedByCell = 1;
        c.vlines[R].usedByCell = 1;
        if (c.frameCounter) ++*c.frameCounter;
        cell.topLine = T;
        cell.bottomLine = B;
        cell.rightLine = R;
        cell.leftLine = L;
        // An order difference below 2 leaves no order number for an inner line, so there is
        // nothing to split at.
        if (level <= 0 || bottom.order - top.order < 2) {
            store_cell(c, cell);
        } else {
            const CellBox box{cell.left, cell.right, cell.top, cell.bottom, T, B, top.order, bottom.order, R, L};
            const int32_t before = *c.cellCount;
            split_by_full_lines(c, box, level - 1);
            // If full-width rows were added they stand in for the cell, which is then not stored
            // itself. Otherwise the cell goes in first, so that its sub-cells follow it directly.
            if (*c.cellCount == before) {
                store_cell(c, cell);
                const int32_t parent = *c.cellCount - 1;
                split_by_partial_lines(c, box, level - 1);
                const int32_t added = *c.cellCount - 1 - parent;
                // With 7 cells before, the parent sits at 7; a count of 10 afterwards gives added
                // = 2 and marks cells 8 and 9. The parent test fails when the full table refused
                // the parent.
                if (added > 0 && parent >= before) {
                    c.cells[parent].subCount = added;
                    for (int32_t i = parent + 1; i < *c.cellCount; ++i) c.cells[i].subMark = 1;
                }
            }
        }
        lastR = R;
        // The right side of this cell is the left side of the next.
        L = R;
    }
    if (keepArea && lastR >= 0) {
        FREQAREA& a = cmn->areas[cmn->area_count];
        a.right_line = lastR;
        a.right_x = c.vlines[lastR].x2;
        a.origin = 0;
        if (cmn->area_count == 0) {
            ++cmn->area_count;
        } else {
            FREQAREA& prev = cmn->areas[cmn->area_count - 1];
            if (prev.bottom_line == a.top_line && prev.left_line == a.left_line && prev.right_line == a.right_line) {
                prev.bottom_line = B;
                prev.bottom_y = bottom.y2;
            } else {
                ++cmn->area_count;
            }
        }
    }
}

}  // namespace

// Entry point that packs the arguments for the recursion. New cells go after the *cellCount
// already present, so the caller must set that count beforehand, and cells needs room for
// kMaxCells entries.
void build_cells_between(const uint8_t* image, int32_t vlineCount, VLINE* vlines, int32_t hlineCount,
                         int32_t hsegmentCount, const HSEGMENT* hsegments, int32_t* cellCount, CELLFRAME* cells,
                         HLINE* hlines, int32_t T, int32_t B, int32_t rightBound, int32_t leftBound, int32_t level,
                         int32_t subNumber, int32_t vsegmentCount, const VSEGMENT* vsegments, int32_t width,
                         float slope, const uint8_t* work, int32_t rowBytes, int32_t passed, int32_t* frameCounter,
                         CMNINFO* cmn, const XYLABEL* labels, int32_t labelCount) {
    if (vlineCount > kMaxLines) vlineCount = kMaxLines;
    if (hlineCount > kMaxLines) hlineCount = kMaxLines;
    const CellContext c{image,     vlineCount, vlines, hlineCount, hsegmentCount, hsegments, cellCount,
                        cells,     hlines,     vsegmentCount, vsegments, width, slope, work,
                        rowBytes,  passed,     frameCounter, cmn,  labels, labelCount};
    build(c, T, B, rightBound, leftBound, level, subNumber);
}

// Sets the sides to the outermost x of the vertical segments that belong to the two lines and
// overlap the cell in height. A side without such segments is estimated from the slope, the left
// for slopes up to 0 and the right for positive ones.
void fit_cell_sides(CELLFRAME* cell, int32_t vsegmentCount, const VSEGMENT* vsegments, const VLINE* vlines,
                    int32_t left, int32_t right, float slope) {
    int32_t least = INT_MAX, greatest = INT_MIN;
    for (int32_t s = 0; s < vsegmentCount; ++s) {
        const VSEGMENT& g = vsegments[s];
        if (!(g.y2 >= cell->top && g.y1 <= cell->bottom)) continue;
        if (g.line == left && g.x1 < least) least = g.x1;
        if (g.line == right && g.x2 > greatest) greatest = g.x2;
    }
    const VLINE& L = vlines[left];
    const VLINE& R = vlines[right];
    if (least != INT_MAX) {
        cell->left = least;
    } else if (slope <= 0.0f) {
        const int32_t x = L.x1 - static_cast<int32_t>(static_cast<float>(cell->top - L.y1) * slope + 0.5f);
        if (x < cell->left) cell->left = x;
    }
    if (greatest != INT_MIN) {
        cell->right = greatest;
    } else if (slope > 0.0f) {
        // With R.x2 = 500, R.y1 = 100, a cell top of 300 and a slope of 0.02, the shift is 4 and x
        // is 504. An estimate can only widen the cell, whereas a measured segment replaces the
        // side outright.
        const int32_t x = R.x2 + static_cast<int32_t>(static_cast<float>(cell->top - R.y1) * slope + 0.5f);
        if (x > cell->right) cell->right = x;
    }
}

// Counts component heights (mode 1) or widths inside the box. Labels are numbered from 1, so the
// array needs count + 1 entries. On 0 the caller owns the histogram and must free it; on 10 it
// stays null and both totals are 0.
int32_t size_histogram(const XYLABEL* labels, int32_t count, uint16_t** histogram, int32_t* largest,
                       int32_t* highest, int32_t mode, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
    *histogram = nullptr;
    *largest = 0;
    *highest = 0;
    auto inside = [&](const XYLABEL& l) {
        if (!(l.x1 <= x2 && x1 <= l.x2 && l.y1 <= y2 && y1 <= l.y2)) return false;
        // No edge of the box may cut through the component.
        if (!(x1 <= l.x1 || x1 >= l.x2)) return false;
        // A component that merely begins on the edge still counts: with x2 = 100, one from 100 to
        // 120 passes and one from 95 to 105 does not.
        if (!(x2 >= l.x2 || x2 <= l.x1)) return false;
        if (!(y1 <= l.y1 || y1 >= l.y2)) return false;
        if (!(y2 >= l.y2 || y2 <= l.y1)) return false;
        return true;
    };
    auto size_of = [&](const XYLABEL& l) { return mode == 1 ? l.y2 - l.y1 + 1 : l.x2 - l.x1 + 1; };
    int32_t floorSize = 8, big = 0, all = 0;
    for (int32_t i = 1; i <= count; ++i) {
        if (!inside(labels[i])) continue;
        const int32_t s = size_of(labels[i]);
        if (s > all) all = s;
        if (s > 7 && s > big) big = s;
    }
    bool anyBig = false;
    for (int32_t i = 1; i <= count && !anyBig; ++i) anyBig = inside(labels[i]) && size_of(labels[i]) > 7;
    // Sizes below 8 are ignored as long as something larger exists: 3, 9 and 12 count only 9 and
    // 12, while 3 and 5 alone are both counted.
    if (!anyBig) floorSize = 0;
    const int32_t top = anyBig ? big : all;
    uint16_t* h = static_cast<uint16_t*>(ocr_mem_calloc(static_cast<size_t>(top) + 1, sizeof(uint16_t), OCR_MEM_HERE));
    if (!h) return 10;
    int32_t most = 0;
    for (int32_t i = 1; i <= count; ++i) {
        if (!inside(labels[i])) continue;
        const int32_t s = size_of(labels[i]);
        if (s < floorSize) continue;
        // Stops at the 16-bit limit instead of wrapping back to 0.
        if (h[s] < 0xFFFF) ++h[s];
        if (h[s] > most) most = h[s];
    }
    *histogram = h;
    *largest = top;
    *highest = most;
    return 0;
}

// Finds the usual component size as the longest stretch of staircase levels whose size falls by
// less than 2 per step, then moves down to the nearby peak. With counts 20:5, 21:4 and 30:1,
// levels 2 to 4 stay at 21, and the step down to 20 returns 20 with the range 20 to 21.
int32_t most_frequent_size(const uint16_t* hist, int32_t largest, int32_t highest, int32_t* low, int32_t* high,
                           int32_t* error) {
    *error = 0;
    // Used when no stretch is long enough: the most frequent size from 10 up, the smaller one on a
    // tie, or the largest size if that is below 10.
    int32_t fallback = largest;
    if (largest >= 10) {
        fallback = 10;
        for (int32_t s = 11; s <= largest; ++s)
            if (hist[s] > hist[fallback]) fallback = s;
    }
    // No size occurs twice, or there are no components at all, so there is no peak to look for.
    if (highest <= 1) {
        *low = *high = largest;
        return largest;
    }
    // Staircase level i: the largest size with at least i components (level 0 the largest).
    // Levels only fall as i grows, so one pointer walks down the sizes.
    int32_t walk = largest;
    // The pointer never moves back up, so this must be called with rising i.
    auto level = [&](int32_t i) {
        while (walk > 0 && hist[walk] < i) --walk;
        return hist[walk] >= i ? walk : 0;
    };
    int32_t bestLen = 0, bestSize = fallback;
    int32_t runStart = -1, runSize = 0, runSteps = 0;
    int32_t prev = largest;
    auto close_run = [&]() {
        // Adds the level the run started from, except level 0, which is just the largest size and
        // not backed by a count. Steps at levels 1 and 2 give length 2, steps at 3 and 4 give 3.
        const int32_t len = runSteps + (runStart == 0 ? 0 : 1);
        if (len > bestLen) bestLen = len, bestSize = runSize;
        runStart = -1;
    };
    for (int32_t i = 1; i < highest && prev >= 10; ++i) {
        const int32_t cur = level(i);
        if (cur >= 10 && prev - cur < 2) {
            if (runStart < 0) runStart = i - 1, runSize = prev, runSteps = 0;
            ++runSteps;
        } else if (runStart >= 0) {
            close_run();
        }
        prev = cur;
    }
    if (runStart >= 0) close_run();
    const int32_t candidate = bestLen <= 1 ? fallback : bestSize;
    int32_t lo = candidate;
    while (lo - 1 >= 10 && hist[lo - 1] >= hist[lo]) --lo;
    int32_t result = lo;
    for (int32_t s = lo + 1; s <= candidate; ++s)
        if (hist[s] > hist[result]) result = s;
    *low = lo;
    *high = candidate;
    return result;
}

// Runs the histogram and the peak search twice, for height and then for width. Returns 10 when
// memory runs out; if that happens in the second pass, the height has already been written.
int32_t most_freq_area_forhyou(const XYLABEL* labels, int32_t count, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                               int32_t* height, int32_t* widthOut) {
    for (int32_t mode = 1; mode <= 2; ++mode) {
        uint16_t* hist = nullptr;
        int32_t largest = 0, highest = 0, lo = 0, hi = 0, err = 0;
        if (size_histogram(labels, count, &hist, &largest, &highest, mode, x1, y1, x2, y2)) return 10;
        const int32_t s = most_frequent_size(hist, largest, highest, &lo, &hi, &err);
        ocr_mem_free(hist, OCR_MEM_HERE);
        if (mode == 1)
            *height = mf_height = s;
        else
            *widthOut = mf_width = s;
    }
    return 0;
}
