/*
 * Turns a packed bitmap into line segments, chains upright segments into lines, and gathers marked
 * cells into larger areas. Extraction slides half-overlapping strips along a candidate and reports
 * where a narrow window holds enough black pixels. The segments come out with trace 0, and
 * build_vlines accepts only those with trace 1, so tracing must happen in between. Segments name
 * their line by array index, which absorb_vlines rewrites when one line swallows another. Cell
 * merging stands apart from this and works on a private copy of the cells.
 */
#include "srccmn/segments.h"

#include <stdlib.h>
#include <string.h>

#include "formsettings.h"
#include "memcorewrapper.h"

#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
// GCC builds each marked function twice and the version fitting the processor is chosen at run
// time. With other compilers or targets the macro is empty and one version is built.
#define FORMS_POPCNT_CLONES __attribute__((target_clones("popcnt", "default")))
#else
#define FORMS_POPCNT_CLONES
#endif

namespace {

// The set bits of row pixels x1..x2, eight bytes at a time; inlined into the cloned callers
// so that each clone counts with its own instructions.
inline __attribute__((always_inline)) int32_t row_bits(const uint8_t* row, int32_t x1, int32_t x2) {
    // An empty range counts as 0; extract_hsegments can ask for one when a strip starts beyond the
    // row's last column.
    if (x2 < x1) return 0;
    const int32_t b1 = x1 >> 3;
    const int32_t b2 = x2 >> 3;
    // The leftmost pixel is the highest bit. For x1 = 10 the head mask is 0x3F and for x2 = 20 the
    // tail mask is 0xF8, so pixels 10 to 15 and 16 to 20 remain.
    const uint8_t head = static_cast<uint8_t>(0xFFu >> (x1 & 7));
    const uint8_t tail = static_cast<uint8_t>(0xFFu << (7 - (x2 & 7)));
    if (b1 == b2) return __builtin_popcount(row[b1] & head & tail);
    int32_t n = __builtin_popcount(row[b1] & head) + __builtin_popcount(row[b2] & tail);
    int32_t b = b1 + 1;
    // The words stop short of byte b2, which the tail mask has already counted. Byte order does
    // not matter to a bit count, and memcpy allows any alignment.
    for (; b + 8 <= b2; b += 8) {
        uint64_t v;
        memcpy(&v, row + b, 8);
        n += __builtin_popcountll(v);
    }
    for (; b < b2; ++b) n += __builtin_popcount(row[b]);
    return n;
}

}  // namespace

// Cloned for processors with a population-count instruction: without it every count is a
// library call.
FORMS_POPCNT_CLONES int32_t count_row_bits(const uint8_t* row, int32_t x1, int32_t x2) {
    return row_bits(row, x1, x2);
}

FORMS_POPCNT_CLONES void count_rows_bits(
    const uint8_t* rows, int32_t rowBytes, int32_t rowCount, int32_t x1, int32_t x2, int32_t* out) {
    // The row offset is computed in 64 bits so that it cannot overflow on a large image.
    for (int32_t r = 0; r < rowCount; ++r) out[r] = row_bits(rows + static_cast<int64_t>(r) * rowBytes, x1, x2);
}

// White bytes, and white runs of eight bytes, are passed over.
void add_column_bits(const uint8_t* row, int32_t first, int32_t last, int32_t* counts) {
    // Counts are added to what the array holds, at the absolute column index, so the caller clears
    // it first. Single pixels are handled up to a byte boundary; first = 5 takes 5, 6 and 7 this
    // way.
    int32_t x = first;
    for (; x <= last && (x & 7); ++x) counts[x] += (row[x >> 3] >> (7 - (x & 7))) & 1;
    while (x + 7 <= last) {
        // The word is read only if all 64 of its pixels lie in the range, which keeps the read
        // inside the row.
        if (x + 63 <= last) {
            uint64_t word;
            memcpy(&word, row + (x >> 3), 8);
            if (word == 0) {
                x += 64;
                continue;
            }
        }
        const uint32_t v = row[x >> 3];
        if (v) {
            int32_t* c = counts + x;
            for (int32_t k = 0; k < 8; ++k) c[k] += (v >> (7 - k)) & 1;
        }
        x += 8;
    }
    for (; x <= last; ++x) counts[x] += (row[x >> 3] >> (7 - (x & 7))) & 1;
}

namespace {

// Strip s of a span first..last of width w: false once the previous strip was the last.
struct Strip {
    // Both ends are inclusive.
    int32_t begin, end;
    // Set on the closing strip, after which the callers stop.
    bool last;
};
// Strips advance by half their width, so ink cut by one strip's edge lies inside a neighbour. With
// first 100, last 170 and w 40 they are 100..139, 120..159 and finally 130..170, which is set back
// from the end and is one pixel wider. The start of that last strip is not let below lowest.
Strip strip_at(int32_t s, int32_t first, int32_t last, int32_t w, int32_t lowest) {
    const int32_t r = first - 1 + static_cast<int32_t>((0.5 * s + 1.0) * w);
    if (r <= last) return Strip{first + static_cast<int32_t>(0.5 * s * w), r, false};
    int32_t b = last - w;
    if (b < lowest) b = lowest;
    return Strip{b, last, true};
}

}  // namespace

// Cloned as count_row_bits is, its row counts inlined.
FORMS_POPCNT_CLONES int32_t extract_hsegments(
    int32_t w, int32_t h, int32_t* count, const XYLABEL* candidate, HSEGMENT* segments, const uint8_t* image,
    int32_t rowBytes, int32_t* counts, int32_t bufferBytes) {
    // A width below 1 would never carry the strips to the end of the span, so the loop would not
    // finish.
    if (w < 1 || h < 0) {
        *count = 0;
        return 0;
    }
    const int32_t x1 = candidate->x1, x2 = candidate->x2, y1 = candidate->y1, y2 = candidate->y2;
    const int32_t start = y1 < h ? h : y1 - h;
    int32_t end = y2 + h >= work_height - 1 ? work_height - 1 : y2 + h;
    // The row number indexes counts directly, so the last row is also bound by the number of
    // 32-bit entries in that buffer.
    if (end > bufferBytes / 4 - 1) end = bufferBytes / 4 - 1;
    const int32_t lastColumn = rowBytes * 8 - 1;
    // The black pixels in a window are compared with this share of the strip width, whatever the
    // window's height.
    const float threshold = static_cast<float>(w) * ratio_fraction;
    int32_t n = 0;
    for (int32_t s = 0;; ++s) {
        const Strip st = strip_at(s, x1, x2, w, x1 > 0 ? x1 : 0);
        const int32_t left = st.begin;
        const int32_t right = st.end > lastColumn ? lastColumn : st.end;
        if (end >= start) {
            for (int32_t y = start; y <= end; ++y)
                counts[y] = row_bits(image + static_cast<int64_t>(y) * rowBytes, left, right);
            int32_t sum = 0;
            // Loads the first 2 * h rows; the loop below completes each window of 2 * h + 1 rows
            // with its newest row. For h = 2 and start = 10 this sums 10 to 13, and the first test
            // covers 10 to 14.
            for (int32_t y = start; y < start + 2 * h && y <= end; ++y) sum += counts[y];
            bool open = false;
            for (int32_t y = start + 2 * h; y <= end; ++y) {
                sum += counts[y];
                if (static_cast<float>(sum) > threshold) {
                    // Consecutive windows above the threshold extend one segment; a window that
                    // fails closes it, and the next success opens a new one.
                    if (!open) {
                        // A full array ends the search with 20, and *count is not written in that
                        // case.
                        if (n >= kMaxSegments) return 20;
                        HSEGMENT& g = segments[n++];
                        g.x1 = left;
                        g.x2 = right;
                        // The segment starts at the oldest row of the window that opened it and
                        // ends at the newest row of the last window that passed.
                        g.y1 = y - 2 * h;
                        g.used = 0;
                        g.trace = 0;
                        g.line = -1;
                        g.hollow = 0;
                        open = true;
                    }
                    segments[n - 1].y2 = y;
                } else {
                    open = false;
                }
                // Dropped only after the test, so that the next row again completes a window of
                // the same height.
                sum -= counts[y - 2 * h];
            }
        }
        if (st.last) break;
    }
    *count = n;
    return 0;
}

// The same search as extract_hsegments with the axes exchanged: strips run down the candidate, and
// the window of 2 * h + 1 columns slides to the right.
int32_t extract_vsegments(const XYLABEL* candidate, int32_t w, int32_t h, VSEGMENT* segments, int32_t* count,
                          const uint8_t* image, int32_t rowBytes, int32_t* counts, int32_t bufferBytes) {
    if (w < 1 || h < 0) {
        *count = 0;
        return 0;
    }
    const int32_t x1 = candidate->x1, x2 = candidate->x2, y1 = candidate->y1, y2 = candidate->y2;
    const int32_t first = x1 >= 2 * h ? x1 - h : 2 * h;
    int32_t last = x2 + h <= work_width - 1 ? x2 + h : work_width - 1;
    if (last > rowBytes * 8 - 1) last = rowBytes * 8 - 1;
    // Three limits apply to the last column: the working width, the pixels in a row and the
    // entries in counts.
    if (last > bufferBytes / 4 - 1) last = bufferBytes / 4 - 1;
    const float threshold = static_cast<float>(w) * ratio_fraction;
    int32_t n = 0;
    for (int32_t s = 0;; ++s) {
        const Strip st = strip_at(s, y1, y2, w, 0);
        const int32_t top = st.begin;
        const int32_t bottom = st.end > work_height - 1 ? work_height - 1 : st.end;
        if (last >= first) {
            // The columns must start from zero for each strip, since add_column_bits only adds.
            memset(counts + first, 0, sizeof(int32_t) * (last - first + 1));
            for (int32_t y = top; y <= bottom; ++y)
                add_column_bits(image + static_cast<int64_t>(y) * rowBytes, first, last, counts);
            int32_t sum = 0;
            for (int32_t x = first; x < first + 2 * h && x <= last; ++x) sum += counts[x];
            bool open = false;
            for (int32_t x = first + 2 * h; x <= last; ++x) {
                sum += counts[x];
                if (static_cast<float>(sum) > threshold) {
                    if (!open) {
                        if (n >= kMaxSegments) return 20;
                        VSEGMENT& g = segments[n++];
                        g.x1 = x - 2 * h;
                        g.y1 = top;
                        g.y2 = bottom;
                        g.used = 0;
                        g.trace = 0;
                        g.line = -1;
                        g.hollow = 0;
                        open = true;
                    }
                    segments[n - 1].x2 = x;
                } else {
                    open = false;
                }
                sum -= counts[x - 2 * h];
            }
        }
        if (st.last) break;
    }
    *count = n;
    return 0;
}

// Starts a line at each free traced segment and extends it in one pass over the array. The chain
// is compared with the segment joined last, so the order of the segments matters, and
// extract_vsegments delivers them strip by strip from the top.
int32_t build_vlines(int32_t segmentCount, int32_t* lineCount, int32_t, VSEGMENT* segments, VLINE* lines,
                     int32_t chaining) {
    int32_t n = 0;
    for (int32_t i = 0; i < segmentCount; ++i) {
        VSEGMENT& s = segments[i];
        if (s.trace != 1 || s.withdrawn == -1 || s.used != 0) continue;
        s.used = 1;
        s.line = n;
        int32_t bottom = s.y2, cx1 = s.x1, cx2 = s.x2;
        int32_t least = s.x1, greatest = s.x2;
        int32_t widths = s.x2 - s.x1 + 1, members = 1;
        const VSEGMENT* lastJoined = &s;
        for (int32_t k = 0; k < segmentCount; ++k) {
            if (k == i) continue;
            VSEGMENT& g = segments[k];
            if (g.trace != 1 || g.withdrawn == -1) {
                // Untraced and withdrawn segments are marked -1, which is neither free nor part of
                // a line.
                g.used = -1;
                continue;
            }
            if (g.used != 0) continue;
            // With chaining set, a segment ending above the current bottom is refused, so the
            // bottom never moves back up.
            if (chaining && g.y2 < bottom) continue;
            // The next piece may overlap the chain or start on the row right after it, and its
            // columns may miss those of the last piece by one pixel at most.
            if (g.y1 > bottom + 1 || g.x2 < cx1 - 1 || g.x1 > cx2 + 1) continue;
            bottom = g.y2;
            cx1 = g.x1;
            cx2 = g.x2;
            if (g.x1 < least) least = g.x1;
            if (g.x2 > greatest) greatest = g.x2;
            widths += g.x2 - g.x1 + 1;
            ++members;
            g.used = 1;
            g.line = n;
            lastJoined = &g;
        }
        VLINE& L = lines[n];
        L.x1 = least;
        L.x2 = greatest;
        L.y1 = s.y1;
        L.y2 = bottom;
        L.order = n;
        L.link = 0;
        // The top end comes from the segment that started the line and the bottom end from the one
        // joined last.
        L.topY = s.tracedStartY;
        L.topX = s.tracedStartX;
        L.bottomY = lastJoined->tracedEndY;
        L.bottomX = lastJoined->tracedEndX;
        L.kind = 0;
        L.mark = 0;
        L.work1 = 0;
        // The mean width of the members, rounded down: widths 5, 6 and 6 give 17 / 3 = 5.
        L.thicknessInt = widths / members;
        // Filling the last slot already counts as an overflow, so a success always means fewer
        // than kMaxLines lines; on 30 *lineCount is not written.
        if (++n >= kMaxLines) return 30;
    }
    *lineCount = n;
    return 0;
}

// Lets a line swallow others that share rows with it, are no longer than it and lie nearly on the
// same columns. Swallowed lines stay in the array with link -1, so the indices of the others
// remain valid.
void absorb_vlines(int32_t lineCount, VLINE* lines, int32_t segmentCount, VSEGMENT* segments) {
    const int32_t jt = join_tolerance;
    for (int32_t i = 0; i < lineCount; ++i) {
        VLINE& p = lines[i];
        if (p.link == -1) continue;
        for (int32_t j = 0; j < lineCount; ++j) {
            VLINE& q = lines[j];
            if (j == i || q.link == -1) continue;
            if (p.y1 > q.y2 || q.y1 > p.y2) continue;
            // Only the longer line absorbs; of two equally long ones, the first in the array does.
            if (q.y2 - q.y1 > p.y2 - p.y1) continue;
            if (p.kind != q.kind && (p.kind == 1 || q.kind == 1)) continue;
            const bool overlap = p.x1 <= q.x2 && q.x1 <= p.x2;
            // Overlapping lines must agree on both edges. With a tolerance of 4, columns 100..104
            // and 104..110 differ by 4 and 6, within the 8 allowed. Lines side by side are judged
            // by their midpoints instead, within half the tolerance.
            const bool alike = abs(p.x1 - q.x1) <= 2 * jt && abs(p.x2 - q.x2) <= 2 * jt && overlap;
            const bool aligned = !overlap && abs((p.x1 + p.x2) / 2 - (q.x1 + q.x2) / 2) <= jt / 2;
            if (!alike && !aligned) continue;
            if (q.bottomY > p.bottomY) {
                p.bottomY = q.bottomY;
                p.bottomX = q.bottomX;
            }
            if (q.topY < p.topY) {
                p.topY = q.topY;
                p.topX = q.topX;
            }
            if (q.x1 < p.x1) p.x1 = q.x1;
            if (q.x2 > p.x2) p.x2 = q.x2;
            if (q.y1 < p.y1) p.y1 = q.y1;
            if (q.y2 > p.y2) p.y2 = q.y2;
            q.link = -1;
            // Pairs with just one line of kind 1 were refused above, so a result of 1 means both
            // had it. Kind 0 wins over the remaining kinds.
            if (p.kind == 0 || q.kind == 0)
                p.kind = 0;
            else if (p.kind == 1 || q.kind == 1)
                p.kind = 1;
            // The flag survives only if both lines had it.
            if (p.usedByCell == 1 && q.usedByCell != 1) p.usedByCell = 0;
            for (int32_t k = 0; k < segmentCount; ++k)
                if (segments[k].line == j) segments[k].line = i;
        }
    }
}

namespace {

// A right edge of 0 marks a cell as gone; the line numbers stay, so the matches must test for it.
void clear_box(CELLFRAME& c) { c.left = c.right = c.top = c.bottom = 0; }

}  // namespace

// Joins neighbouring cells whose halftone is 1 into rectangles and appends these to cmn as areas.
// The caller's cells stay unchanged. Answers -1 if the copy cannot be allocated, else 1.
int32_t sel_makeamiteninf(const CELLFRAME* cells, int32_t cellCount, CMNINFO* cmn) {
    // Only the first n records are read, all of them copied in: they need no clearing, and
    // no more are allocated.
    const int32_t n = cellCount < 0 ? 0 : cellCount > kMaxCells ? kMaxCells : cellCount;
    CELLFRAME* copy =
        static_cast<CELLFRAME*>(ocr_mem_malloc(sizeof(CELLFRAME) * static_cast<size_t>(n > 0 ? n : 1), OCR_MEM_HERE));
    if (!copy) return -1;
    if (n > 0) memcpy(copy, cells, sizeof(CELLFRAME) * n);
    const int32_t before = cmn->area_count;
    // One pass is not always enough. With cells A B above C D, the first pass joins A with B and
    // then C with D; only in the second do the two rows share both side lines and merge.
    for (int pass = 0; pass < 7; ++pass) {
        for (int32_t i = 0; i < n; ++i) {
            CELLFRAME& c = copy[i];
            if (c.halftone != 1) {
                clear_box(c);
                continue;
            }
            if (c.right == 0) continue;
            for (int32_t j = i + 1; j < n; ++j) {
                CELLFRAME& d = copy[j];
                if (d.halftone != 1) {
                    clear_box(d);
                    continue;
                }
                if (d.topLine == c.topLine && d.bottomLine == c.bottomLine && d.leftLine == c.rightLine &&
                    d.right != 0) {
                    c.right = d.right;
                    c.rightLine = d.rightLine;
                    // The right-hand corner bits 0x40 and 0x20 now come from the cell on the
                    // right: 0x90 joined with 0x60 gives 0xF0. Downward joins take the bottom bits
                    // 0x20 and 0x10 likewise.
                    c.corners = (c.corners & ~0x60) | (d.corners & 0x60);
                    clear_box(d);
                }
            }
            for (int32_t j = i + 1; j < n; ++j) {
                CELLFRAME& d = copy[j];
                if (d.halftone != 1) {
                    clear_box(d);
                    continue;
                }
                if (d.rightLine == c.rightLine && d.leftLine == c.leftLine && d.topLine == c.bottomLine &&
                    d.right != 0) {
                    c.bottom = d.bottom;
                    c.bottomLine = d.bottomLine;
                    c.corners = (c.corners & ~0x30) | (d.corners & 0x30);
                    clear_box(d);
                }
            }
        }
    }
    // Areas beyond the room in cmn are dropped without an error.
    for (int32_t i = 0; i < n && cmn->area_count < kCmnAreas; ++i) {
        const CELLFRAME& c = copy[i];
        if (c.right == 0) continue;
        FREQAREA& a = cmn->areas[cmn->area_count++];
        a.top_line = c.topLine;
        a.bottom_line = c.bottomLine;
        a.left_line = c.leftLine;
        a.right_line = c.rightLine;
        a.left_x = c.left;
        a.right_x = c.right;
        a.top_y = c.top;
        a.bottom_y = c.bottom;
        a.corner_flags = static_cast<uint8_t>(c.corners);
        a.origin = 1;
        // Only areas present before this call are consulted. A new area takes over a corner bit
        // when an older one has that bit set and meets the same two lines there.
        for (int32_t k = 0; k < before; ++k) {
            const FREQAREA& o = cmn->areas[k];
            if (o.top_line == a.top_line && o.left_line == a.left_line && (o.corner_flags & 0x80))
                a.corner_flags |= 0x80;
            if (o.top_line == a.top_line && o.right_line == a.right_line && (o.corner_flags & 0x40))
                a.corner_flags |= 0x40;
            if (o.bottom_line == a.bottom_line && o.right_line == a.right_line && (o.corner_flags & 0x20))
                a.corner_flags |= 0x20;
            if (o.bottom_line == a.bottom_line && o.left_line == a.left_line && (o.corner_flags & 0x10))
                a.corner_flags |= 0x10;
        }
    }
    ocr_mem_free(copy, OCR_MEM_HERE);
    return 1;
}
