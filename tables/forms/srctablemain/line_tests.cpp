/*
 * Finds hollow lines, two strokes with a light gap, among the segments of a table and measures the
 * clear box inside a cell. The join methods merge segments lying side by side, the marking methods
 * set hollow to 2 from counts on the full-resolution page, and the split methods use that mark to
 * turn a line, or runs of it, into kind 2. The cell part steps past the borders at the corners,
 * then finds the inner edge of the border lines window by window. There, kind and hasHollow choose
 * between counting pixels and taking the segment box, so marking and splitting must come first.
 */
#include <string.h>

#include "formsettings.h"
#include "srccmn/segments.h"
#include "srctablemain/linepixels.h"
#include "srctablemain/linesteps.h"

// --- joins ---------------------------------------------------------------------------------

void join_vsegments_in_line(int32_t count, VSEGMENT* segs) {
    // The records must be sorted by y1, because the inner loop stops at the first larger one.
    // Segments of one line with the same rows are merged into the earlier record: columns 10 to 12
    // and 20 to 23 have a gap of 8 and become 10 to 23. The absorbed record stays in the array
    // with used set to 1, so indices remain valid.
    for (int32_t p = 0; p + 1 < count; ++p)
        for (int32_t q = p + 1; q < count; ++q) {
            if (segs[q].y1 > segs[p].y1) break;
            if (segs[p].hollow == 1 || segs[q].hollow == 1) continue;
            if (segs[q].y1 != segs[p].y1 || segs[q].y2 != segs[p].y2 || segs[q].line != segs[p].line) continue;
            if (segs[q].x1 - segs[p].x2 > 10) continue;
            if (segs[q].x1 < segs[p].x1) segs[p].x1 = segs[q].x1;
            if (segs[q].x2 > segs[p].x2) segs[p].x2 = segs[q].x2;
            segs[q].used = 1;
        }
}

// Like the join within a line, but the line index is not compared, so segments of different lines
// can merge. To make up for that, the gap is limited on both sides, to -6 to 6: the gap of 8 that
// passes in join_vsegments_in_line is refused here.
void join_vsegments_near(int32_t count, VSEGMENT* segs) {
    for (int32_t p = 0; p + 1 < count; ++p)
        for (int32_t q = p + 1; q < count; ++q) {
            if (segs[q].y1 > segs[p].y1) break;
            if (segs[p].hollow == 1 || segs[q].hollow == 1) continue;
            if (segs[q].y1 != segs[p].y1 || segs[q].y2 != segs[p].y2) continue;
            const int32_t gap = segs[q].x1 - segs[p].x2;
            if (gap > 6 || gap < -6) continue;
            if (segs[q].x1 < segs[p].x1) segs[p].x1 = segs[q].x1;
            if (segs[q].x2 > segs[p].x2) segs[p].x2 = segs[q].x2;
            segs[q].used = 1;
        }
}

// The horizontal counterpart: the array must be sorted by x1, the columns must match, and the gap
// is measured between rows.
void join_hsegments_in_line(int32_t count, HSEGMENT* segs) {
    for (int32_t p = 0; p + 1 < count; ++p)
        for (int32_t q = p + 1; q < count; ++q) {
            if (segs[q].x1 > segs[p].x1) break;
            if (segs[p].hollow == 1 || segs[q].hollow == 1) continue;
            if (segs[q].x1 != segs[p].x1 || segs[q].x2 != segs[p].x2 || segs[q].line != segs[p].line) continue;
            if (segs[q].y1 - segs[p].y2 > 10) continue;
            if (segs[q].y1 < segs[p].y1) segs[p].y1 = segs[q].y1;
            if (segs[q].y2 > segs[p].y2) segs[p].y2 = segs[q].y2;
            segs[q].used = 1;
        }
}

// Merges across line indices as join_vsegments_near does, again relying on the x1 order for the
// early stop.
void join_hsegments_near(int32_t count, HSEGMENT* segs) {
    for (int32_t p = 0; p + 1 < count; ++p)
        for (int32_t q = p + 1; q < count; ++q) {
            if (segs[q].x1 > segs[p].x1) break;
            if (segs[p].hollow == 1 || segs[q].hollow == 1) continue;
            if (segs[q].x1 != segs[p].x1 || segs[q].x2 != segs[p].x2) continue;
            const int32_t gap = segs[q].y1 - segs[p].y2;
            if (gap > 6 || gap < -6) continue;
            if (segs[q].y1 < segs[p].y1) segs[p].y1 = segs[q].y1;
            if (segs[q].y2 > segs[p].y2) segs[p].y2 = segs[q].y2;
            segs[q].used = 1;
        }
}

// --- hollow lines --------------------------------------------------------------------------

namespace {

// Shared plan of both hollow tests over the lines a = from..to (columns or rows), each
// counted by `count`.
template <typename Count>
int32_t hollow_scan(int32_t from, int32_t to, int32_t full, int32_t thin, Count count) {
    // Looks for the first line after the dark stroke on the near side, then for the same from the
    // far side. Counts of 0, 95, 95, 5, 96, 96, 0 with full = 90 and thin = 30 put both left and
    // right on the 5, and the answer is 2. If no stroke ends inside the range, left stays at its
    // far end.
    int32_t left = to;
    bool prev = false;
    for (int32_t a = from; a <= to; ++a) {
        const bool f = count(a) > full;
        if (!f && prev) {
            left = a;
            break;
        }
        prev = f;
    }
    int32_t right = from;
    prev = false;
    // Starts one past `to`, so a stroke that ends exactly at the border is still seen; `count`
    // must accept that extra position.
    for (int32_t a = to + 1; a >= from; --a) {
        const bool f = count(a) > full;
        if (!f && prev) {
            right = a;
            break;
        }
        prev = f;
    }
    // For a single solid stroke left lies beyond right, so the loop does not run and the answer is
    // 0.
    for (int32_t a = left; a <= right; ++a)
        if (count(a) < thin) return 2;
    return 0;
}

}  // namespace

namespace {

// The eight pixels of a byte as byte lanes of a word, the leftmost in the first byte.
struct LanePixels {
    uint64_t of[256];
    LanePixels() {
        for (int b = 0; b < 256; ++b) {
            uint8_t px[8];
            for (int i = 0; i < 8; ++i) px[i] = static_cast<uint8_t>((b >> (7 - i)) & 1);
            // Copying bytes instead of shifting keeps pixel i in byte i of memory whatever the
            // byte order of the machine; the memcpy in column_counts reads them back the same way.
            memcpy(&of[b], px, 8);
        }
    }
};
const LanePixels kLanePixels;

// Columns counted together at most: lines are a few pixels wide, and the counts stay on the
// stack (no allocation that could fail inside the engine's steps).
constexpr int32_t kCountedColumns = 64;

// Black pixels of the columns x1..x1 + n - 1 (n <= kCountedColumns) over rows y1..y2, each
// as Work::column counts it, in one pass down the rows: each row's bytes add their pixels in
// byte lanes, emptied into the counts before a lane can pass 255.
void column_counts(const linepix::Work& img, int32_t x1, int32_t n, int32_t y1, int32_t y2, int32_t* counts) {
    for (int32_t i = 0; i < n; ++i) counts[i] = 0;
    // Columns and rows outside the image are cut off here. The counts were zeroed first, so such
    // columns report 0 and the indices stay relative to x1.
    const int32_t c1 = x1 < 0 ? 0 : x1, c2 = x1 + n - 1 > img.width - 1 ? img.width - 1 : x1 + n - 1;
    if (y1 < 0) y1 = 0;
    if (y2 > img.height - 1) y2 = img.height - 1;
    if (c1 > c2 || y1 > y2) return;
    const int32_t b1 = c1 >> 3, bytes = (c2 >> 3) - b1 + 1;
    // One word more than 64 / 8, because the columns need not start on a byte: 64 columns from x =
    // 5 end at x = 68 and touch bytes 0 to 8, nine in all.
    uint64_t lanes[kCountedColumns / 8 + 1] = {};
    auto empty = [&] {
        for (int32_t x = c1; x <= c2; ++x) {
            uint8_t px[8];
            memcpy(px, &lanes[(x >> 3) - b1], 8);
            // The byte at b1 may also hold pixels left of c1 or right of c2; walking x from c1 to
            // c2 leaves their lanes out.
            counts[x - x1] += px[x & 7];
        }
        for (uint64_t& l : lanes) l = 0;
    };
    int32_t pending = 0;
    for (int32_t y = y1; y <= y2; ++y) {
        const uint8_t* row = img.image + static_cast<int64_t>(y) * img.rowBytes + b1;
        for (int32_t b = 0; b < bytes; ++b) lanes[b] += kLanePixels.of[row[b]];
        if (++pending == 255) {
            empty();
            pending = 0;
        }
    }
    if (pending) empty();
}

}  // namespace

int32_t is_hollow_vertical(int32_t xa, int32_t ya, int32_t xb, int32_t yb, int32_t full, int32_t thin,
                           const uint8_t* page, int32_t pageWidth) {
    const linepix::Work img = linepix::page(page, pageWidth);
    // The scans read columns xa..xb + 1, most of them more than once: counted once, together.
    const int32_t n = xb + 1 >= xa ? xb - xa + 2 : 0;
    // A range too wide for the stack buffer is counted column by column, with the same result but
    // more passes over the rows.
    if (n > kCountedColumns)
        return hollow_scan(xa, xb, full, thin, [&](int32_t x) { return img.column(x, ya, yb); });
    int32_t counts[kCountedColumns];
    column_counts(img, xa, n, ya, yb, counts);
    return hollow_scan(xa, xb, full, thin, [&](int32_t x) { return counts[x - xa]; });
}

int32_t is_hollow_horizontal(int32_t xa, int32_t ya, int32_t xb, int32_t yb, int32_t full, int32_t thin,
                             const uint8_t* page, int32_t pageWidth) {
    const linepix::Work img = linepix::page(page, pageWidth);
    // A row is counted along its own bytes, so no shared pass is needed as for columns.
    return hollow_scan(ya, yb, full, thin, [&](int32_t y) { return img.row(y, xa, xb); });
}

void mark_hollow_vsegments(int32_t count, VSEGMENT* segs, int32_t lineCount, const VLINE* lines,
                           const uint8_t* page, int32_t pageWidth) {
    const int32_t R = page_reduction;
    for (int32_t k = 0; k < count; ++k) {
        VSEGMENT& s = segs[k];
        // Segments without a live line are skipped, and so are those with hollow 1, whose mark
        // must not be overwritten.
        if (s.line < 0 || s.line >= lineCount || lines[s.line].link == -1 || s.hollow == 1) continue;
        // The thresholds follow the segment's length in page pixels: 50 rows with R = 2 give 100,
        // so a stroke column needs more than 90 black pixels and a gap column fewer than 30.
        const int32_t len = (s.y2 - s.y1 + 1) * R;
        if (is_hollow_vertical(s.x1 * R, s.y1 * R, (s.x2 + 1) * R, (s.y2 + 1) * R, len * 90 / 100, len * 30 / 100,
                               page, pageWidth) == 2)
            s.hollow = 2;
    }
}

// The same rule with rows and columns exchanged: the length is taken along x, and rows are tested
// for strokes and gap.
void mark_hollow_hsegments(int32_t count, HSEGMENT* segs, int32_t lineCount, const HLINE* lines,
                           const uint8_t* page, int32_t pageWidth) {
    const int32_t R = page_reduction;
    for (int32_t k = 0; k < count; ++k) {
        HSEGMENT& s = segs[k];
        if (s.line < 0 || s.line >= lineCount || lines[s.line].link == -1 || s.hollow == 1) continue;
        const int32_t len = (s.x2 - s.x1 + 1) * R;
        if (is_hollow_horizontal(s.x1 * R, s.y1 * R, (s.x2 + 1) * R, (s.y2 + 1) * R, len * 90 / 100,
                                 len * 30 / 100, page, pageWidth) == 2)
            s.hollow = 2;
    }
}

namespace {

// One plan for both directions: `along` gives a record's extent along the line, `across`
// its thickness; `append` writes a new kind-2 line for a run.
template <typename Seg, typename Line, typename Along, typename Across, typename Append>
void split_hollow(int32_t count, const Seg* segs, int32_t* lineCount, Line* lines, Along along, Across across,
                  Append append) {
    // Appended lines get indices from `start` on, and the loop ends there, so a new line is not
    // split again. The caller's count is written once, after the last line.
    const int32_t start = *lineCount;
    int32_t n = *lineCount;
    for (int32_t i = 0; i < start; ++i) {
        Line& L = lines[i];
        if (L.link == -1) continue;
        L.hasHollow = 0;
        int32_t c = 0, b = 0, S = 0, tmax = 0, here = 0;
        // Thickness limits begin with the line's own box for the minimum and 0 for the maximum;
        // both then take in the line's segments, hollow or not.
        int32_t tmin = across(L);
        for (int32_t k = 0; k < count; ++k) {
            const Seg& s = segs[k];
            if (s.line != i) continue;
            int32_t lo, hi;
            along(s, &lo, &hi);
            // c and b are the start and end of the open run, with 0 meaning none. The segments
            // must come in order along the line, because a run is closed by the first segment
            // without the mark that starts past its end.
            if (s.hollow == 2) {
                L.hasHollow = 2;
                if (c == 0) c = lo;
                b = hi;
            } else if (b > 0 && b < lo) {
                // A run must be longer than 50 to become a line of its own, and the array must
                // have room. A shorter run still adds to S below.
                if (b - c + 1 > 50 && n < kMaxLines) {
                    append(lines[n], L, n, c, b, -1);
                    ++n;
                    ++here;
                }
                S += b - c + 1;
                b = c = 0;
            }
            const int32_t t = across(s);
            if (t < tmin) tmin = t;
            if (t > tmax) tmax = t;
        }
        if (b > 0) S += b - c + 1;
        int32_t lo, hi;
        along(L, &lo, &hi);
        const int32_t length = hi - lo + 1;
        // The whole line becomes hollow when runs cover over 95 percent of it, or over 10 percent
        // with even thickness. For length 1000 and S = 600, thicknesses 6 to 9 pass because 6 * 3
        // / 2 = 9, while 6 to 10 do not.
        if (S > length * 95 / 100 || (S > length * 10 / 100 && tmin * 3 / 2 >= tmax)) {
            L.kind = 2;
            // Takes back the lines appended for this one, since the line itself now stands for
            // them; their slots are reused by later appends.
            n -= here;
        } else if (b > 0 && b - c + 1 > 50 && n < kMaxLines) {
            // The last run is still open here. It is appended with link 0, while the runs closed
            // earlier got -1, the value that other steps skip.
            append(lines[n], L, n, c, b, 0);
            ++n;
        }
    }
    *lineCount = n;
}

}  // namespace

// Along is y and across is x for vertical lines. A new line keeps the parent's columns, takes its
// rows from the run, and gets a fixed thickness of 2.
void split_hollow_vlines(int32_t count, const VSEGMENT* segs, int32_t* lineCount, VLINE* lines, const uint8_t*,
                         int32_t) {
    split_hollow(
        count, segs, lineCount, lines,
        [](const auto& r, int32_t* lo, int32_t* hi) {
            *lo = r.y1;
            *hi = r.y2;
        },
        [](const auto& r) { return r.x2 - r.x1 + 1; },
        [](VLINE& out, const VLINE& parent, int32_t index, int32_t c, int32_t b, int32_t link) {
            const int32_t x1 = parent.x1, x2 = parent.x2;
            // Fields not set below start at zero, whatever an earlier, withdrawn line left in the
            // slot.
            memset(&out, 0, sizeof out);
            out.x1 = x1;
            out.x2 = x2;
            out.y1 = out.topY = c;
            out.y2 = out.bottomY = b;
            out.order = index;
            out.topX = out.bottomX = (x1 + x2) / 2;
            out.kind = 2;
            out.thickness = 2.0f;
            out.thicknessInt = 2;
            out.link = link;
        });
}

// The horizontal form, with x and y exchanged; it also sets pairing and returns the new count
// besides storing it.
int32_t split_hollow_hlines(int32_t count, const HSEGMENT* segs, int32_t* lineCount, HLINE* lines, const uint8_t*,
                            int32_t) {
    split_hollow(
        count, segs, lineCount, lines,
        [](const auto& r, int32_t* lo, int32_t* hi) {
            *lo = r.x1;
            *hi = r.x2;
        },
        [](const auto& r) { return r.y2 - r.y1 + 1; },
        [](HLINE& out, const HLINE& parent, int32_t index, int32_t c, int32_t b, int32_t link) {
            const int32_t y1 = parent.y1, y2 = parent.y2;
            memset(&out, 0, sizeof out);
            out.y1 = y1;
            out.y2 = y2;
            out.x1 = out.leftX = c;
            out.x2 = out.rightX = b;
            out.order = index;
            out.leftY = out.rightY = (y1 + y2) / 2;
            out.kind = 2;
            out.pairing = 1;
            out.thickness = 2.0f;
            out.thicknessInt = 2;
            out.link = link;
        });
    return *lineCount;
}

// --- inner box of a cell ----------------------------------------------------------------------

namespace {

template <typename Count>
void find_run(int32_t bandFrom, int32_t bandTo, int32_t start, int32_t limit, int32_t* first, int32_t* after,
              int32_t dir, Count count) {
    // Finds the first run of well-filled lines from `start` towards `limit`, which is not itself
    // scanned. If columns 101 to 103 are filled and the scan starts at 100 with dir = +1, first is
    // 101 and after is 104. A run that reaches the limit gives after = limit.
    const float need = (bandTo - bandFrom) * ratio_fraction;
    bool seen = false;
    int32_t x = start;
    for (; dir > 0 ? x < limit : x > limit; x += dir) {
        const bool full = static_cast<float>(count(x)) >= need;
        if (full && !seen) {
            seen = true;
            *first = x;
        } else if (!full && seen) {
            break;
        }
    }
    // Without a border to step over, the scan position is of no use; a fixed two steps from the
    // start are assumed instead.
    if (!seen) {
        *after = start + 2 * dir;
        *first = start;
        return;
    }
    *after = x;
}

}  // namespace

// The band is a range of rows and the scan moves over columns, so this finds a vertical border
// near a corner.
void find_column_run(int32_t bandFrom, int32_t bandTo, int32_t start, int32_t limit, int32_t* first, int32_t* after,
                     int32_t dir, const uint8_t* image, int32_t rowBytes) {
    const linepix::Work img(image, rowBytes);
    find_run(bandFrom, bandTo, start, limit, first, after, dir,
             [&](int32_t x) { return img.column(x, bandFrom, bandTo); });
}

// The band is a range of columns and the scan moves over rows, which finds a horizontal border.
void find_row_run(int32_t bandFrom, int32_t bandTo, int32_t start, int32_t limit, int32_t* first, int32_t* after,
                  int32_t dir, const uint8_t* image, int32_t rowBytes) {
    const linepix::Work img(image, rowBytes);
    find_run(bandFrom, bandTo, start, limit, first, after, dir,
             [&](int32_t y) { return img.row(y, bandFrom, bandTo); });
}

namespace {

// The edge of one window: scan the lines (rows or columns) of the line's local extent from
// its inner end outward, `count` giving a line's black pixels over the window.
template <typename Count>
int32_t window_edge(int32_t start, int32_t stop, int32_t dir, float full, Count count, int32_t fallback,
                    bool* found) {
    // Going outward, the scan must meet a line under half black and then one with at least `full`
    // black pixels. With full = 20, dir = +1 and start = 12, a row 12 with 3 pixels and a row 11
    // with 25 give edge 12, the row just inside the stroke. A window one pixel long has full = 0,
    // which no count is below, so it ends at the fallback.
    const float half = full / 2;
    bool belowHalf = false;
    bool have = false;
    int32_t edge = 0;
    // Outward is -dir: the top line (dir +1) is scanned from its bottom upwards.
    for (int32_t p = start; dir > 0 ? p > stop : p < stop; p -= dir) {
        const float n = static_cast<float>(count(p));
        if (!belowHalf) {
            if (n >= half) continue;
            belowHalf = true;
        }
        if (!have) {
            if (n >= full) {
                edge = p + dir;
                have = true;
            }
        } else if (n < full) {
            break;
        }
    }
    if (have) {
        *found = true;
        return edge;
    }
    // No stroke behind a light line was found, as when the border is solid from `start` on. Up to
    // four lines are then tried inward: with start = 12 and black down to row 12, the answer is
    // 13. `found` is not set in this case.
    for (int32_t k = 0, p = start; k < 4; ++k, p += dir)
        if (static_cast<float>(count(p)) < half) return p;
    return fallback;
}

}  // namespace

void measure_hline_inner_edge(CELLFRAME* cell, int32_t count, const HSEGMENT* segs, const HLINE* lines,
                              int32_t lineIndex, int32_t from, int32_t to, int32_t dir, EdgeFlags* flags,
                              const uint8_t* image, int32_t rowBytes) {
    // Without a usable line the method returns early and the cell's inner edge keeps the value it
    // had.
    if (!lines || lineIndex < 0 || lineIndex >= kMaxLines) return;
    const linepix::Work img(image, rowBytes);
    const HLINE& L = lines[lineIndex];
    // The ends come from scans from two sides and may have crossed, so they are put in order.
    // Equal ends are widened, which keeps the length of the window, and with it the pixel
    // threshold, above zero.
    if (from > to) {
        const int32_t t = from;
        from = to;
        to = t;
    } else if (from == to) {
        --from;
        ++to;
    }
    int32_t& side = dir > 0 ? cell->innerTop : cell->innerBottom;
    // Starts at the outermost possible value, so that the first window's edge can replace it.
    side = dir > 0 ? 0 : work_height;
    int32_t lastEdge = side;
    bool any = false;
    // Windows of 40 columns let the edge follow a line that is skewed or uneven; the last window
    // may be shorter.
    for (int32_t x = from; x <= to; x += 40) {
        const int32_t last = x + 39 < to ? x + 39 : to;
        int32_t top = INT32_MAX, bottom = 0;
        for (int32_t k = 0; k < count; ++k) {
            const HSEGMENT& s = segs[k];
            if (s.line < 0 || s.line != lineIndex) continue;
            // A segment counts if its traced extent contains either end of the window; one that
            // lies wholly between the two ends is not taken.
            const bool covers = (s.tracedStartX <= x && x <= s.tracedEndX) ||
                                (s.tracedStartX <= last && last <= s.tracedEndX);
            if (!covers) continue;
            if (s.y1 < top) top = s.y1;
            if (s.y2 > bottom) bottom = s.y2;
        }
        // No segment covers the window, so the extent of the whole line serves instead.
        if (top == INT32_MAX) top = L.y1;
        if (bottom == 0) bottom = L.y2;
        int32_t edge;
        // A row count finds the edge of a plain solid line. Other kinds and hollow lines lack a
        // single filled stroke, so there the edge is the row just past the box.
        if (L.kind == 0 && L.hasHollow != 2) {
            const float full = (last - x) * ratio_fraction;
            auto rowCount = [&](int32_t y) { return img.row(y, x, last); };
            bool found = false;
            if (dir > 0) {
                // A box of four rows or more loses one row at each end, which keeps ragged border
                // rows out of the scan.
                const bool narrow = bottom - top > 2;
                edge = window_edge(narrow ? bottom - 1 : bottom, narrow ? top + 1 : top, +1, full, rowCount, bottom,
                                   &found);
            } else {
                const bool narrow = bottom - top > 2;
                edge = window_edge(narrow ? top + 1 : top, narrow ? bottom - 1 : bottom, -1, full, rowCount, top,
                                   &found);
            }
            if (found) any = true;
        } else {
            edge = dir > 0 ? bottom + 1 : top - 1;
        }
        // The innermost edge of the windows wins, so the inner box stays clear of the line along
        // its full length: edges 12, 13 and 12 give innerTop = 13.
        if (dir > 0 ? edge > side : edge < side) side = edge;
        lastEdge = edge;
    }
    // The inner edge may not lie outside the cell frame.
    if (dir > 0 && cell->innerTop < cell->top) cell->innerTop = cell->top;
    if (dir < 0 && cell->innerBottom > cell->bottom) cell->innerBottom = cell->bottom;
    if (flags) flags->edgeSet = any;
    // The contact test below runs along the last window's edge; if that still equals the starting
    // value there is no row to test.
    if (lastEdge == (dir > 0 ? 0 : work_height)) return;
    // A black pixel on the edge row means that something in the cell touches the border. The near
    // flags tell whether this happens within 4 pixels of either end, where a corner may be the
    // cause.
    for (int32_t x = from; x <= to; ++x) {
        if (!img.black(x, lastEdge)) continue;
        if (dir > 0)
            cell->touchTop = 1;
        else
            cell->touchBottom = 1;
        if (flags) {
            flags->contact = 1;
            if (x - from <= 4) flags->nearFrom = 1;
            if (to - x <= 4) flags->nearTo = 1;
        }
    }
}

void measure_vline_inner_edge(CELLFRAME* cell, int32_t count, const VSEGMENT* segs, const VLINE* lines,
                              int32_t lineIndex, int32_t from, int32_t to, int32_t dir, float slope,
                              EdgeFlags* flags, const uint8_t* image, int32_t rowBytes) {
    if (!lines || lineIndex < 0 || lineIndex >= kMaxLines) return;
    const linepix::Work img(image, rowBytes);
    const VLINE& L = lines[lineIndex];
    if (from > to) {
        const int32_t t = from;
        from = to;
        to = t;
    } else if (from == to) {
        --from;
        ++to;
    }
    int32_t& side = dir > 0 ? cell->innerLeft : cell->innerRight;
    side = dir > 0 ? 0 : work_width;
    int32_t lastEdge = side;
    bool any = false;
    for (int32_t y = from; y <= to; y += 40) {
        const int32_t last = y + 39 < to ? y + 39 : to;
        // Unlike the bottom row above, the right column starts at INT32_MIN, so column 0 is not
        // mistaken for an unset value.
        int32_t left = INT32_MAX, right = INT32_MIN;
        for (int32_t k = 0; k < count; ++k) {
            const VSEGMENT& s = segs[k];
            if (s.line < 0 || s.line != lineIndex) continue;
            const bool covers = (s.tracedStartY <= y && y <= s.tracedEndY) ||
                                (s.tracedStartY <= last && last <= s.tracedEndY);
            if (!covers) continue;
            if (s.x1 < left) left = s.x1;
            if (s.x2 > right) right = s.x2;
        }
        if (left == INT32_MAX || right == INT32_MIN) {
            // No segment covers the window, so its columns are estimated from the line's box and
            // the slope. With slope 0.01, topY = 100 and last = 300, left is x1 + 2 and right
            // follows at the line's thickness.
            const int32_t thickness = L.thicknessInt > 0 ? L.thicknessInt : L.x2 - L.x1;
            const float run = (last - L.topY) * slope;
            if (slope >= 0) {
                left = L.x1 + static_cast<int32_t>(run + 0.5f);
                right = left + thickness;
            } else {
                right = L.x2 - static_cast<int32_t>(run + 0.5f);
                left = right - thickness;
            }
        }
        int32_t edge;
        if (L.kind == 0 && L.hasHollow != 2) {
            const float full = (last - y) * ratio_fraction;
            auto columnCount = [&](int32_t x) { return img.column(x, y, last); };
            bool found = false;
            // Here only the inner end is moved in by one column; the outer end stays where it is.
            const bool narrow = right - left > 2;
            if (dir > 0)
                edge = window_edge(narrow ? right - 1 : right, left, +1, full, columnCount, right, &found);
            else
                edge = window_edge(narrow ? left + 1 : left, right, -1, full, columnCount, left, &found);
            if (found) any = true;
        } else {
            edge = dir > 0 ? right + 1 : left - 1;
        }
        if (dir > 0 ? edge > side : edge < side) side = edge;
        lastEdge = edge;
    }
    if (dir > 0 && cell->innerLeft < cell->left) cell->innerLeft = cell->left;
    if (dir < 0 && cell->innerRight > cell->right) cell->innerRight = cell->right;
    if (flags) flags->edgeSet = any;
    // As for horizontal lines, the contact test uses the edge of the last window, here a column
    // walked from top to bottom.
    if (lastEdge == (dir > 0 ? 0 : work_width)) return;
    for (int32_t y = from; y <= to; ++y) {
        if (!img.black(lastEdge, y)) continue;
        if (dir > 0)
            cell->touchLeft = 1;
        else
            cell->touchRight = 1;
        if (flags) {
            flags->contact = 1;
            if (y - from <= 4) flags->nearFrom = 1;
            if (to - y <= 4) flags->nearTo = 1;
        }
    }
}

int32_t measure_cell_inner_box(const uint8_t*, CELLFRAME* cells, int32_t index, int32_t hcount,
                               const HSEGMENT* hsegs, const HLINE* hlines, int32_t vcount, const VSEGMENT* vsegs,
                               const VLINE* vlines, float slope, const uint8_t* image, int32_t rowBytes) {
    CELLFRAME& c = cells[index];
    // The edge methods set these flags but do not clear them, so a repeated measurement must start
    // from zero.
    c.touchLeft = c.touchRight = c.touchTop = c.touchBottom = 0;
    const int32_t xm = (c.left + c.right) / 2;
    // The bands reach 40 pixels in from the border, or to the opposite border in a smaller cell,
    // and the scans stop at the middle.
    const int32_t topTo = c.top + 40 < c.bottom ? c.top + 40 : c.bottom;
    const int32_t bottomFrom = c.bottom - 40 > c.top ? c.bottom - 40 : c.top;
    int32_t first, a, b, cc, d;
    find_column_run(c.top, topTo, c.left, xm, &first, &a, +1, image, rowBytes);
    find_column_run(c.top, topTo, c.right, xm, &first, &b, -1, image, rowBytes);
    find_column_run(bottomFrom, c.bottom, c.left, xm, &first, &cc, +1, image, rowBytes);
    find_column_run(bottomFrom, c.bottom, c.right, xm, &first, &d, -1, image, rowBytes);
    EdgeFlags flags;
    // The top border is measured between the side borders, one pixel clear of them. With a left
    // border on columns 100 to 102, a is 103 and the measurement starts at 104; otherwise the side
    // strokes would count as contact.
    measure_hline_inner_edge(&c, hcount, hsegs, hlines, c.topLine, a + 1, b - 1, +1, &flags, image, rowBytes);
    measure_hline_inner_edge(&c, hcount, hsegs, hlines, c.bottomLine, cc + 1, d - 1, -1, &flags, image, rowBytes);
    // Must be read before the edges are put in order below, since crossed edges are the sign of a
    // cell without inner height.
    c.innerEmpty = c.innerBottom <= c.innerTop ? 1 : 0;
    const int32_t ym = (c.top + c.bottom) / 2;
    const int32_t leftTo = c.left + 40 < c.right ? c.left + 40 : c.right;
    const int32_t rightFrom = c.right - 40 > c.left ? c.right - 40 : c.left;
    int32_t e, f, g, h;
    find_row_run(c.left, leftTo, c.top, ym, &first, &e, +1, image, rowBytes);
    find_row_run(c.left, leftTo, c.bottom, ym, &first, &f, -1, image, rowBytes);
    find_row_run(rightFrom, c.right, c.top, ym, &first, &g, +1, image, rowBytes);
    find_row_run(rightFrom, c.right, c.bottom, ym, &first, &h, -1, image, rowBytes);
    // The vertical borders are measured in the same way, between the rows where the horizontal
    // borders end.
    measure_vline_inner_edge(&c, vcount, vsegs, vlines, c.rightLine, g + 1, h - 1, -1, slope, &flags, image,
                             rowBytes);
    measure_vline_inner_edge(&c, vcount, vsegs, vlines, c.leftLine, e + 1, f - 1, +1, slope, &flags, image,
                             rowBytes);
    // The width is examined only if the height was not already found empty. Crossed or equal left
    // and right edges also make the cell empty.
    if (c.innerEmpty != 1) {
        if (c.innerLeft < c.innerRight) {
            c.innerEmpty = 0;
        } else {
            c.innerEmpty = 1;
            const int32_t t = c.innerLeft;
            c.innerLeft = c.innerRight;
            c.innerRight = t;
        }
    }
    auto order = [](int32_t& lo, int32_t& hi) {
        if (lo > hi) {
            const int32_t t = lo;
            lo = hi;
            hi = t;
        }
    };
    // Later users can rely on low before high even for an empty cell: innerTop = 60 and
    // innerBottom = 55 come out as 55 and 60 with innerEmpty left at 1.
    order(c.left, c.right);
    order(c.top, c.bottom);
    order(c.innerLeft, c.innerRight);
    order(c.innerTop, c.innerBottom);
    // Clamped once more, because a swap may have moved a value to the side on which it had not
    // been limited.
    if (c.innerRight > c.right) c.innerRight = c.right;
    if (c.innerLeft < c.left) c.innerLeft = c.left;
    if (c.innerTop < c.top) c.innerTop = c.top;
    if (c.innerBottom > c.bottom) c.innerBottom = c.bottom;
    return 0;
}
