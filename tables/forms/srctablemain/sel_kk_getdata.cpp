/*
 * Finds dashed lines among the labelled boxes of a page, takes their boxes and tiny specks out of
 * the label list and the work bitmap, and hands what remains to a replaceable mono or colour
 * pipeline. Label arrays count from 1, with slot 0 unused, and lists hold indices into them. For
 * either direction the path is chain, split, group, line records, erase, compact; vertical goes
 * first, so horizontal works on the shortened label list. Indices go stale at every compaction, so
 * later steps use coordinates copied beforehand. Separately, sel_kk_lines rewrites the line
 * records of one table from finished line arrays.
 */
#include "srctablemain/sel_kk_getdata.h"

#include <stdlib.h>
#include <string.h>

#include "formsettings.h"
#include "memcorewrapper.h"
#include "sheetcore/keptblocks.h"
#include "srccmn/lbl.h"
#include "srctablemain/formpipelines.h"

namespace {

template <class T>
T* take(size_t n) {
    return static_cast<T*>(ocr_mem_calloc(n, sizeof(T), OCR_MEM_HERE));
}

void release(void* p) { ocr_mem_free(p, OCR_MEM_HERE); }

// Replaces *array by a copy of its first n entries; false (the old array kept) when out of memory.
template <class T>
bool cut(T** array, size_t n) {
    // The copy reads n entries from the old array, so n may shrink an array but not grow it.
    // Callers add 1 to their counts, which keeps slot 0 of 1-based arrays and avoids zero-length
    // requests.
    T* copy = take<T>(n);
    if (!copy) return false;
    memcpy(copy, *array, n * sizeof(T));
    release(*array);
    *array = copy;
    return true;
}

inline int32_t w_of(const XYLABEL& r) { return r.x2 - r.x1; }
inline int32_t h_of(const XYLABEL& r) { return r.y2 - r.y1; }

// Box corners are inclusive, so a box from x = 10 to 14 has difference 4 but is 5 pixels wide. The
// lower bounds add that 1; the upper ones use a strict comparison of the difference, which comes
// to the same as pixels <= max.
bool tate_dash(const XYLABEL& r) {
    return w_of(r) + 1 >= tate_dash_min_w && w_of(r) < tate_dash_max_w && h_of(r) + 1 >= tate_dash_min_h &&
           h_of(r) < tate_dash_max_h;
}

bool yoko_dash(const XYLABEL& r) {
    return w_of(r) + 1 >= yoko_dash_min_w && w_of(r) < yoko_dash_max_w && h_of(r) + 1 >= yoko_dash_min_h &&
           h_of(r) + 1 <= yoko_dash_max_h;
}

// Chaining and gap split shared by both directions. `along` gives (start, end) of a box
// along the line, `across` its position across it.
template <bool Vertical>
struct Axis {
    static int32_t start(const XYLABEL& r) { return Vertical ? r.y1 : r.x1; }
    static int32_t end(const XYLABEL& r) { return Vertical ? r.y2 : r.x2; }
    // Position is judged by the left edge of a vertical dash or the top edge of a horizontal one,
    // so a difference in dash thickness alone doesn't break a line.
    static int32_t across(const XYLABEL& r) { return Vertical ? r.x1 : r.y1; }
    static int32_t gap_max() { return Vertical ? tate_gap_max : yoko_gap_max; }
    static int32_t gap_min() { return Vertical ? tate_gap_min : yoko_gap_min; }
    static int32_t tolerance() { return Vertical ? tate_x_tol : yoko_y_tol; }
    static int32_t min_dashes() { return Vertical ? tate_min_dashes : yoko_min_dashes; }
};

// Chains of list[0..count-1] into `kept`; returns its length.
template <bool Vertical>
int32_t chain(const XYLABEL* labels, const int32_t* list, int32_t count, int32_t* kept, uint8_t* used) {
    using A = Axis<Vertical>;
    // The list must be in ascending order of start, and kept must be a separate array: a chain
    // skips entries that are still to be read, so writing in place would overwrite them. No entry
    // is appended twice, so count slots are enough.
    memset(used, 0, static_cast<size_t>(count));
    int32_t n = 0;
    for (int32_t i = 0; i < count; ++i) {
        if (used[i]) continue;
        const int32_t first = n;
        kept[n++] = list[i];
        used[i] = 1;
        int32_t r = list[i];
        for (int32_t t = i + 1; t < count; ++t) {
            const int32_t s = list[t];
            // Starts ascend, so once a box begins too far beyond the chain's current end, the
            // later ones do too. This is tested before the used flag, as a used box proves the
            // distance just as well.
            if (A::start(labels[s]) - A::end(labels[r]) > A::gap_max()) break;
            if (used[t]) continue;
            if (abs(A::across(labels[s]) - A::across(labels[r])) <= A::tolerance()) {
                kept[n++] = s;
                used[t] = 1;
                // The next dash is compared with this one and not with the first, so a slightly
                // slanting line can drift further than the tolerance in total.
                r = s;
            }
        }
        // Rewinding n discards a chain that is too short, and the next chain overwrites it. With a
        // minimum of 4, a chain of 3 begun at n = 10 leaves n at 10. Its used flags stay set, so
        // its dashes aren't tried in another chain.
        if (n - first < A::min_dashes()) n = first;
    }
    return n;
}

// Runs of list[0..count-1] between gaps outside the allowed range, the long enough ones
// written to out (which may be list itself); returns their entries.
template <bool Vertical>
int32_t split(const XYLABEL* labels, const int32_t* list, int32_t count, int32_t* out) {
    using A = Axis<Vertical>;
    // chain checks just the upper gap limit, so boxes that overlap or nearly touch are sorted out
    // here. The position across the line isn't looked at; group does that. Writing into list
    // itself works because n never gets ahead of the entry being read.
    int32_t n = 0;
    int32_t runStart = 0;
    for (int32_t i = 1; i <= count; ++i) {
        // The extra pass at i == count closes the last run, which has no gap after it.
        bool ends = i == count;
        if (!ends) {
            const int32_t gap = A::start(labels[list[i]]) - A::end(labels[list[i - 1]]);
            // If gaps of 2 to 20 were allowed, gaps of 5, 40, 5 between four dashes would give two
            // runs of two, and both would be lost under a minimum of three.
            ends = gap < A::gap_min() || gap > A::gap_max();
        }
        if (!ends) continue;
        if (i - runStart >= A::min_dashes())
            for (int32_t k = runStart; k < i; ++k) out[n++] = list[k];
        runStart = i;
    }
    return n;
}

struct Extent {
    int32_t x1, y1, x2, y2;
};

// Candidates of a result list: boxes, spans, extents; returns the count.
template <bool Vertical>
int32_t group(const XYLABEL* labels, const int32_t* list, int32_t count, TENSENSPAN* spans, TENSENBOX* boxes,
              Extent* extents) {
    using A = Axis<Vertical>;
    // c is the index of the open candidate, and the first box always opens one, so c + 1 is the
    // count and an empty list gives 0.
    int32_t c = -1;
    for (int32_t p = 0; p < count; ++p) {
        const XYLABEL& r = labels[list[p]];
        // Coordinates are narrowed to 16 bits here, so they have to stay at or below 32767; the
        // extents keep full width.
        boxes[p] = TENSENBOX{static_cast<int16_t>(r.x1), static_cast<int16_t>(r.y1), static_cast<int16_t>(r.x2),
                             static_cast<int16_t>(r.y2)};
        bool fresh = p == 0;
        if (!fresh) {
            const XYLABEL& q = labels[list[p - 1]];
            // A new candidate starts on a large gap or a change of column or row. A large negative
            // gap, as at the step from the foot of one line to the head of the next, passes the
            // first test and must be caught by the second.
            fresh = A::start(r) - A::end(q) > A::gap_max() || abs(A::across(r) - A::across(q)) > A::tolerance();
        }
        if (fresh) {
            ++c;
            spans[c].first = p;
            extents[c] = Extent{r.x1, r.y1, r.x2, r.y2};
        } else {
            Extent& e = extents[c];
            if (r.x1 < e.x1) e.x1 = r.x1;
            if (r.y1 < e.y1) e.y1 = r.y1;
            if (r.x2 > e.x2) e.x2 = r.x2;
            if (r.y2 > e.y2) e.y2 = r.y2;
        }
        // first and last are inclusive positions in the result list, which are also indices into
        // boxes, so a span stays usable after the label indices have gone stale.
        spans[c].last = p;
    }
    return c + 1;
}

}  // namespace

// Quicksort of the indices by the x1 they refer to, both bounds inclusive; the labels don't move.
// Entries with equal x1 may come out in either order.
void sort_by_x1(const XYLABEL* labels, int32_t* list, int32_t first, int32_t last) {
    while (first < last) {
        const int32_t pivot = labels[list[first + (last - first) / 2]].x1;
        int32_t i = first, j = last;
        while (i <= j) {
            while (labels[list[i]].x1 < pivot) ++i;
            while (labels[list[j]].x1 > pivot) --j;
            if (i <= j) {
                const int32_t t = list[i];
                list[i] = list[j];
                list[j] = t;
                ++i;
                --j;
            }
        }
        // Recursing into the smaller part and looping on the larger halves the range at every
        // level, so 1000 entries nest about 10 deep at most, even with bad pivots.
        if (j - first < last - i) {
            sort_by_x1(labels, list, first, j);
            first = i;
        } else {
            sort_by_x1(labels, list, i, last);
            last = j;
        }
    }
}

// Candidates are collected in label order and not sorted, so the labels must already ascend by y1
// for chain to stop at the right place. scratch1 holds the candidates, scratch2 the chains, and
// out receives the indices that survive split.
int32_t get_tate_tensen(const XYLABEL* labels, int32_t n, int32_t* out, int32_t* scratch1, int32_t* scratch2,
                        uint8_t* used) {
    int32_t k = 0;
    for (int32_t j = 1; j <= n; ++j)
        if (tate_dash(labels[j])) scratch1[k++] = j;
    const int32_t kept = chain<true>(labels, scratch1, k, scratch2, used);
    return split<true>(labels, scratch2, kept, out);
}

// Sorts one row band by x1, as chain needs, and writes the survivors back over the band. Returns
// how many there are, which is never more than count.
int32_t chain_yoko_tensen(const XYLABEL* labels, int32_t* band, int32_t count, int32_t* scratch, uint8_t* used) {
    if (count <= 0) return 0;
    sort_by_x1(labels, band, 0, count - 1);
    const int32_t kept = chain<false>(labels, band, count, scratch, used);
    return split<false>(labels, scratch, kept, band);
}

// Collects dashes of similar height into a band at the tail of out and chains it as soon as a dash
// lies too low to join. Like the vertical search it needs labels ascending by y1. The tolerance is
// measured from the band's latest member, so a sloping row can stay in one band.
int32_t get_yoko_tensen(const XYLABEL* labels, int32_t n, int32_t* out, int32_t* scratch1, uint8_t* used) {
    int32_t kept = 0;
    int32_t band = 0;
    int32_t pos = 1;
    while (pos <= n) {
        const int32_t j = pos++;
        if (!yoko_dash(labels[j])) continue;
        if (band > 0 && labels[j].y1 - labels[out[kept + band - 1]].y1 <= yoko_y_tol) {
            out[kept + band++] = j;
            continue;
        }
        if (band > 0) {
            const int32_t k = chain_yoko_tensen(labels, out + kept, band, scratch1, used);
            if (k > 0) {
                int32_t highest = 0;
                for (int32_t i = kept; i < kept + k; ++i)
                    if (out[i] > highest) highest = out[i];
                kept += k;
                band = 0;
                // The scan resumes after the highest label kept, so rejected members behind it,
                // and j itself, get another chance. If band 4, 6, 7, 9 is closed by j = 12 and
                // keeps 4, 6, 7, scanning restarts at 8 and 9 can join 12. Indices up to the
                // highest aren't revisited, so no dash is taken twice and the loop always
                // advances.
                pos = highest + 1;
                continue;
            }
        }
        // Reached when there was no band or it yielded nothing; j then overwrites the rejected
        // band and opens a new one.
        out[kept] = j;
        band = 1;
    }
    // The last band has no lower dash to close it.
    if (band > 0) kept += chain_yoko_tensen(labels, out + kept, band, scratch1, used);
    return kept;
}

// Builds one vertical line record per candidate and returns their number, 0 for an empty list or
// -1 when out of memory. The output arrays need room for count entries, since the number of
// candidates isn't known beforehand.
int32_t make_tate_tensen(const XYLABEL* labels, const int32_t* list, int32_t count, VLINE* lines, int8_t* dir,
                         TENSENSPAN* spans, TENSENBOX* boxes) {
    if (count <= 0) return 0;
    Extent* ext = take<Extent>(static_cast<size_t>(count));
    if (!ext) return -1;
    const int32_t c = group<true>(labels, list, count, spans, boxes, ext);
    for (int32_t i = 0; i < c; ++i) {
        const Extent& e = ext[i];
        VLINE& L = lines[i];
        // Clearing also sets link to 0, which means the line is live; the overlap pass marks
        // withdrawal with -1.
        memset(&L, 0, sizeof L);
        L.x1 = e.x1;
        L.x2 = e.x2;
        L.order = i;
        L.topY = e.y1 - tate_tensen_margin < 0 ? 0 : e.y1 - tate_tensen_margin;
        L.bottomY = e.y2 + tate_tensen_margin;
        L.kind = 1;
        const TENSENBOX& d = boxes[spans[i].last];
        // Tells which side the last dash leans to: 1 for right, -1 for left or centred. With an
        // extent of x 100 to 120 and a last dash of 112 to 118, the distances are 2 on the right
        // and 12 on the left, giving 1.
        dir[i] = (e.x2 - d.x2) < (d.x1 - e.x1) ? 1 : -1;
    }
    release(ext);
    return c;
}

// The horizontal counterpart of make_tate_tensen, with the same return values. Here dir is 1 when
// the last dash lies nearer the bottom of the extent than the top, and -1 otherwise.
int32_t make_yoko_tensen(const XYLABEL* labels, const int32_t* list, int32_t count, HLINE* lines, int8_t* dir,
                         TENSENSPAN* spans, TENSENBOX* boxes) {
    if (count <= 0) return 0;
    Extent* ext = take<Extent>(static_cast<size_t>(count));
    if (!ext) return -1;
    const int32_t c = group<false>(labels, list, count, spans, boxes, ext);
    for (int32_t i = 0; i < c; ++i) {
        const Extent& e = ext[i];
        HLINE& L = lines[i];
        memset(&L, 0, sizeof L);
        L.y1 = e.y1;
        L.y2 = e.y2;
        L.order = i;
        L.rightX = e.x2 + yoko_tensen_margin;
        L.leftX = e.x1 - yoko_tensen_margin < 0 ? 0 : e.x1 - yoko_tensen_margin;
        L.pairing = 1;
        L.kind = 1;
        const TENSENBOX& d = boxes[spans[i].last];
        dir[i] = (e.y2 - d.y2) < (d.y1 - e.y1) ? 1 : -1;
    }
    release(ext);
    return c;
}

namespace {

// Removes the withdrawn records, moving the first `words` words of each later one up.
template <class Line>
int32_t close_gaps(Line* lines, int8_t* dir, TENSENSPAN* spans, int32_t count, size_t words) {
    // Fields beyond `words` keep what the destination slot held before. The boxes aren't moved,
    // because the spans travel with their lines and still point at the right positions.
    int32_t n = 0;
    for (int32_t i = 0; i < count; ++i) {
        if (lines[i].link == -1) continue;
        if (n != i) {
            memcpy(&lines[n], &lines[i], words * sizeof(int32_t));
            dir[n] = dir[i];
            spans[n] = spans[i];
        }
        ++n;
    }
    return n;
}

}  // namespace

// Withdraws vertical lines that share some height and come within 20 pixels of each other
// sideways. Nothing is removed until all pairs are compared, so a line already withdrawn can still
// knock out another.
int32_t drop_tate_tensen_overlaps(VLINE* lines, int8_t* dir, TENSENSPAN* spans, int32_t count) {
    for (int32_t i = 0; i < count; ++i)
        for (int32_t j = i + 1; j < count; ++j) {
            VLINE& a = lines[i];
            VLINE& b = lines[j];
            if (a.topY > b.bottomY || b.topY > a.bottomY) continue;
            if (!(b.x2 >= a.x1 - 20 && a.x2 + 20 >= b.x1)) continue;
            const int32_t la = a.bottomY - a.topY;
            const int32_t lb = b.bottomY - b.topY;
            VLINE& shorter = la < lb ? a : b;
            VLINE& longer = la < lb ? b : a;
            const int32_t ls = la < lb ? la : lb;
            const int32_t ll = la < lb ? lb : la;
            shorter.link = -1;
            // The longer line survives only if the other is at most 15 percent of its length. With
            // lengths 100 and 1000 the limit is 150 and the long one stays; with 200 and 1000 both
            // go.
            if (ls > 0.15 * ll) longer.link = -1;
        }
    return close_gaps(lines, dir, spans, count, 11);
}

// Horizontal lines that clash are both withdrawn, whatever their lengths, unlike the vertical
// case.
int32_t drop_yoko_tensen_overlaps(HLINE* lines, int8_t* dir, TENSENSPAN* spans, int32_t count) {
    for (int32_t i = 0; i < count; ++i)
        for (int32_t j = i + 1; j < count; ++j) {
            HLINE& a = lines[i];
            HLINE& b = lines[j];
            if (a.leftX > b.rightX || b.leftX > a.rightX) continue;
            if (!(b.y2 >= a.y1 - 20 && a.y2 + 20 >= b.y1)) continue;
            a.link = -1;
            b.link = -1;
        }
    return close_gaps(lines, dir, spans, count, 12);
}

int32_t find_dot_labels(const XYLABEL* labels, int32_t n, int32_t* out) {
    int32_t k = 0;
    for (int32_t j = 1; j <= n; ++j)
        if (w_of(labels[j]) < dot_label_max_w && h_of(labels[j]) < dot_label_max_h) out[k++] = j;
    return k;
}

// Clears whole boxes in a bitmap of one bit per pixel, leftmost pixel in the top bit: x = 10 is
// byte 1, mask 0x20. Whatever else lies inside a box is cleared too. The right edge alone is
// clipped, so the other three must lie within the image.
void erase_label_boxes(const XYLABEL* labels, const int32_t* list, int32_t count, uint8_t* image, int32_t rowBytes) {
    const int32_t lastColumn = rowBytes * 8 - 1;
    for (int32_t i = 0; i < count; ++i) {
        const XYLABEL& r = labels[list[i]];
        if (r.y1 > r.y2) continue;
        const int32_t x2 = r.x2 > lastColumn ? lastColumn : r.x2;
        for (int32_t y = r.y1; y <= r.y2; ++y) {
            uint8_t* row = image + static_cast<int64_t>(y) * rowBytes;
            for (int32_t x = r.x1; x <= x2; ++x) row[x >> 3] &= static_cast<uint8_t>(~(0x80u >> (x & 7)));
        }
    }
}

// Removes the listed labels by setting their label field to 0 and closing up; entries that were 0
// before go as well. The order is preserved, which the dash searches depend on, but indices taken
// earlier no longer fit.
int32_t compact_labels(XYLABEL* labels, int32_t n, const int32_t* list, int32_t count) {
    for (int32_t i = 0; i < count; ++i) labels[list[i]].label = 0;
    int32_t m = 0;
    for (int32_t j = 1; j <= n; ++j) {
        if (labels[j].label == 0) continue;
        ++m;
        if (m != j) labels[m] = labels[j];
    }
    return m;
}

namespace {

// Everything the preparation takes, released on every path.
struct Prep {
    int32_t* selected = nullptr;
    int32_t* scratch1 = nullptr;
    int32_t* scratch2 = nullptr;
    uint8_t* used = nullptr;
    VLINE* tate = nullptr;
    HLINE* yoko = nullptr;
    int8_t* tateDir = nullptr;
    int8_t* yokoDir = nullptr;
    TENSENSPAN* tateSpans = nullptr;
    TENSENSPAN* yokoSpans = nullptr;
    // Boxes of the vertical dashes come first, those of the horizontal ones directly after.
    TENSENBOX* boxes = nullptr;
    LBLINF* inf = nullptr;
    LBLISO* iso = nullptr;
    LBLFRAME* frames = nullptr;
    int32_t frameEntries = 0;  // entries of frames whose item lists are released

    void release_lists() {
        release(selected);
        release(scratch1);
        release(scratch2);
        release(used);
        // The destructor calls this again after an early release, so the pointers must be cleared
        // to avoid a double free.
        selected = scratch1 = scratch2 = nullptr;
        used = nullptr;
    }
    void release_table() {
        // The item lists hang off the frame entries and have to go before the array that holds
        // their pointers.
        if (frames)
            for (int32_t i = 0; i < frameEntries; ++i) release(frames[i].items);
        release(frames);
        release(inf);
        release(iso);
        frames = nullptr;
        inf = nullptr;
        iso = nullptr;
        frameEntries = 0;
    }
    ~Prep() {
        release_lists();
        release(tate);
        release(yoko);
        release(tateDir);
        release(yokoDir);
        release(tateSpans);
        release(yokoSpans);
        release(boxes);
        release_table();
    }
};

// The label table's work areas, released after the table is built.
struct TableWork {
    int32_t* mapArea = nullptr;
    int32_t* lines = nullptr;
    int32_t* area = nullptr;
    uint8_t* bytes = nullptr;
    LBLNEAR* near = nullptr;
    int32_t nearEntries = 0;
    LBLITEM* items = nullptr;
    int32_t* others = nullptr;
    int32_t* contained = nullptr;
    XYLABEL* inner = nullptr;

    ~TableWork() {
        if (near)
            for (int32_t i = 0; i < nearEntries; ++i) release(near[i].list);
        release(mapArea);
        release(lines);
        // This block goes back to the kept blocks for reuse instead of being freed.
        kept_block_give(KeptBlock::LabelWork, area);
        release(bytes);
        release(near);
        release(items);
        release(others);
        release(contained);
        // These two pointers live outside the struct and are shared with the labelling code, so
        // they are cleared to leave nothing dangling. Two table builds can't run at the same time.
        release(lbl_order);
        release(lbl_area);
        lbl_order = lbl_area = nullptr;
        release(inner);
    }
};

constexpr size_t kTableMapEntries = 65536;
// In 32-bit entries this is 48 MiB, the block that is kept between runs.
constexpr size_t kTableAreaEntries = 12582912;
constexpr size_t kTableInnerRecords = 1048576;

// Builds the label table into p.inf, p.iso and p.frames, and returns 0, 10 when out of memory, or
// the code from lbl. On failure the caller's Prep still owns whatever was taken.
int32_t build_label_table(Prep& p, uint8_t* work, int32_t width, int32_t height, int32_t m, XYLABEL** labels,
                          int32_t* isoCount, int32_t* examinedCount) {
    const size_t entries = static_cast<size_t>(m) + 1;
    TableWork t;
    // Every request depends on the one before, so a failure anywhere leaves p.frames null and the
    // single test below covers them all.
    t.mapArea = take<int32_t>(kTableMapEntries);
    t.lines = t.mapArea ? take<int32_t>(kTableMapEntries) : nullptr;
    // The labellers' work area: they read only what they have written, so an old run's block serves.
    t.area = t.lines ? static_cast<int32_t*>(kept_block_take(KeptBlock::LabelWork, kTableAreaEntries * sizeof(int32_t)))
                     : nullptr;
    t.bytes = t.area ? take<uint8_t>(static_cast<size_t>(height) * ((width + 7) / 8)) : nullptr;
    t.near = t.bytes ? take<LBLNEAR>(entries) : nullptr;
    t.nearEntries = t.near ? static_cast<int32_t>(entries) : 0;
    t.items = t.near ? take<LBLITEM>(kLabelItems) : nullptr;
    t.others = t.items ? take<int32_t>(entries) : nullptr;
    t.contained = t.others ? take<int32_t>(entries) : nullptr;
    lbl_order = t.contained ? take<int32_t>(entries) : nullptr;
    lbl_area = lbl_order ? take<int32_t>(entries) : nullptr;
    t.inner = lbl_area ? take<XYLABEL>(kTableInnerRecords) : nullptr;
    p.inf = t.inner ? take<LBLINF>(entries) : nullptr;
    p.iso = p.inf ? take<LBLISO>(entries) : nullptr;
    p.frames = p.iso ? take<LBLFRAME>(entries) : nullptr;
    if (!p.frames) return 10;
    p.frameEntries = static_cast<int32_t>(entries);
    int32_t P = 0, Q = 0;
    const int32_t rc = lbl(work, t.bytes, t.mapArea, t.lines, t.area, (width + 7) / 8 * 8, height, m, labels,
                           &t.inner, p.inf, t.near, p.iso, p.frames, t.items, t.others, t.contained, &P, &Q);
    if (rc != 0) return rc;
    // Must be lowered before the cut, because release_table walks this many entries and the
    // shortened array has just Q + 1.
    p.frameEntries = Q + 1;
    if (!cut(&p.inf, static_cast<size_t>(P) + Q + 1) || !cut(&p.iso, static_cast<size_t>(P) + 1) ||
        !cut(&p.frames, static_cast<size_t>(Q) + 1))
        return 10;
    *isoCount = P;
    *examinedCount = Q;
    return 0;
}

}  // namespace

// Returns 8 for bad arguments, 10 when out of memory, 20 for too many labels, otherwise the code
// of the table builder or the pipeline. The caller's label array is compacted in place and then
// replaced by a shorter one, so old copies of the pointer become invalid, even if a later step
// fails.
int32_t sel_kk_getdata(uint8_t* imageA, uint8_t* imageB, uint8_t* work, int32_t width, int32_t height, int32_t dpi,
                       XYLABEL** labels, int32_t labelCount, SELHYOU** tables, int32_t* tableCount, int32_t zero,
                       uint8_t* grey, int32_t greyWidth, int32_t greyHeight, int32_t* labelMap, int32_t linesOnly,
                       int32_t threePass) {
    *tables = nullptr;
    *tableCount = 0;
    if (!labels || !*labels || labelCount < 0 || width < 0 || height < 0) return 8;
    int32_t n = labelCount;
    const size_t entries = static_cast<size_t>(n) + 1;
    const int32_t rowBytes = (width + 7) / 8;
    Prep p;
    p.selected = take<int32_t>(entries);
    p.scratch1 = take<int32_t>(entries);
    p.scratch2 = take<int32_t>(entries);
    p.used = take<uint8_t>(entries);
    p.tate = take<VLINE>(entries);
    p.yoko = take<HLINE>(entries);
    p.tateDir = take<int8_t>(entries);
    p.yokoDir = take<int8_t>(entries);
    p.tateSpans = take<TENSENSPAN>(entries);
    p.yokoSpans = take<TENSENSPAN>(entries);
    p.boxes = take<TENSENBOX>(2 * entries);
    if (!p.selected || !p.scratch1 || !p.scratch2 || !p.used || !p.tate || !p.yoko || !p.tateDir || !p.yokoDir ||
        !p.tateSpans || !p.yokoSpans || !p.boxes)
        return 10;

    int32_t A = 0, B = 0, tateCount = 0, yokoCount = 0;
    // With threePass set, the dash search is skipped and all line counts stay 0; dots are removed
    // in either case.
    if (!threePass) {
        A = get_tate_tensen(*labels, n, p.selected, p.scratch1, p.scratch2, p.used);
        tateCount = make_tate_tensen(*labels, p.selected, A, p.tate, p.tateDir, p.tateSpans, p.boxes);
        if (tateCount < 0) return 10;
        // Erasing looks the boxes up by index, so it has to come before the compaction that
        // renumbers them.
        erase_label_boxes(*labels, p.selected, A, work, rowBytes);
        n = compact_labels(*labels, n, p.selected, A);
        // n has shrunk by the A labels removed, so A + B can't exceed the starting count and both
        // lists fit into selected.
        B = get_yoko_tensen(*labels, n, p.selected + A, p.scratch1, p.used);
        yokoCount = make_yoko_tensen(*labels, p.selected + A, B, p.yoko, p.yokoDir, p.yokoSpans, p.boxes + A);
        if (yokoCount < 0) return 10;
        erase_label_boxes(*labels, p.selected + A, B, work, rowBytes);
        n = compact_labels(*labels, n, p.selected + A, B);
        // The dashes are already gone from bitmap and labels at this point, and those of a
        // withdrawn line aren't put back.
        tateCount = drop_tate_tensen_overlaps(p.tate, p.tateDir, p.tateSpans, tateCount);
        yokoCount = drop_yoko_tensen_overlaps(p.yoko, p.yokoDir, p.yokoSpans, yokoCount);
        if (n > kMaxPreparedLabels) return 20;
    }
    // The dash indices can be overwritten now, since the boxes hold their coordinates.
    const int32_t dots = find_dot_labels(*labels, n, p.selected);
    erase_label_boxes(*labels, p.selected, dots, work, rowBytes);
    n = compact_labels(*labels, n, p.selected, dots);

    p.release_lists();
    if (!cut(labels, static_cast<size_t>(n) + 1)) return 10;
    if (!cut(&p.boxes, static_cast<size_t>(A) + B + 1) || !cut(&p.tate, static_cast<size_t>(tateCount) + 1) ||
        !cut(&p.tateDir, static_cast<size_t>(tateCount) + 1) ||
        !cut(&p.tateSpans, static_cast<size_t>(tateCount) + 1) || !cut(&p.yoko, static_cast<size_t>(yokoCount) + 1) ||
        !cut(&p.yokoDir, static_cast<size_t>(yokoCount) + 1) || !cut(&p.yokoSpans, static_cast<size_t>(yokoCount) + 1))
        return 10;

    int32_t isoCount = 0, examinedCount = 0;
    // In the other modes inf, iso and frames stay null and both counts stay 0.
    if (!grey && !threePass) {
        const int32_t rc = build_label_table(p, work, width, height, n, labels, &isoCount, &examinedCount);
        if (rc != 0) return rc;
    }

    *tables = nullptr;
    *tableCount = 0;
    // Rounds up to whole bytes, so a width of 100 gives 104 pixels per row.
    const int32_t rowPixels = (width + 7) / 8 * 8;
    // The pipelines borrow the line, box and table arrays; Prep frees them on return, so a
    // pipeline must not hold on to them.
    FormPipelines& run = form_pipelines();
    int32_t rc;
    if (grey)
        rc = run.colour(imageA, imageB, &n, labels, rowPixels, nullptr, nullptr, nullptr, 0, 0, p.tate, p.yoko,
                        p.tateDir, p.yokoDir, tateCount, yokoCount, p.boxes + A, p.boxes, p.yokoSpans, p.tateSpans,
                        dpi, width, height, tables, tableCount, linesOnly, zero, grey, greyWidth, greyHeight);
    else
        rc = run.mono(imageA, imageB, &n, labels, rowPixels, p.inf, p.frames, p.iso, isoCount, examinedCount, p.tate,
                      p.yoko, p.tateDir, p.yokoDir, tateCount, yokoCount, p.boxes + A, p.boxes, p.yokoSpans,
                      p.tateSpans, dpi, width, height, tables, tableCount, linesOnly, zero, labelMap,
                      threePass ? work : nullptr, threePass ? 1 : 0);
    return rc;
}

namespace {

FormPipelines default_pipelines() { return FormPipelines{sel_fr_hyou, sel_fr_hyou_wbcl}; }
FormPipelines pipelines = default_pipelines();

// One direction of sel_kk_lines: the kept lines' outputs written to fresh (count records).
// A kept output takes over its old record's segment list; the old record keeps the
// pointer until the old array is released, so that on failure the table stays whole.
template <class Line, class Ends>
int32_t rebuild(Line* lines, int32_t count, SELKEISEN* old, int32_t oldCount, bool diagonal, int32_t linesOnly,
                SELKEISEN* fresh, Ends ends) {
    int32_t k = 0;
    for (int32_t i = 0; i < count; ++i) {
        Line& L = lines[i];
        // The forcing rules mark every line as a table line, but never bring back one that was
        // withdrawn or absorbed into another: that would report it twice.
        if (L.link != -1 && (linesOnly == 1 || (diagonal && keep_diagonal_lines == 1 && L.kind == 3))) {
            // The flags are changed in the caller's line array, so the forcing is still visible
            // there afterwards.
            L.usedByCell = 1;
            L.link = 0;
        }
        // Old records are matched to lines by position, so on entry the table must still have its
        // records in line order.
        SELKEISEN* o = old && i < oldCount ? &old[i] : nullptr;
        if (L.usedByCell == 1 && L.link != -1) {
            SELKEISEN& r = fresh[k++];
            // Copies the segment pointer along with the rest, and the statements after it replace
            // the geometry and line data.
            if (o) r = *o;
            ends(L, r);
            r.kind = L.kind;
            r.one = 1;
            r.line = i;
            r.thickness = L.thickness;
        } else if (o) {
            release(o->segments);
            // Clearing the record removes the freed pointer, so a table that keeps its old array
            // after a failure doesn't refer to it.
            memset(o, 0, sizeof *o);
        }
    }
    return k;
}

}  // namespace

// Hands out the shared instance itself, so an assignment through the reference affects later
// sel_kk_getdata calls until form_pipelines_reset.
FormPipelines& form_pipelines() { return pipelines; }
void form_pipelines_reset() { pipelines = default_pipelines(); }

// Replaces the table's line records by those of the lines in use, and returns 0, or 10 when out of
// memory with the old arrays still attached. The kind 3 forcing applies to horizontal lines alone.
int32_t sel_kk_lines(HLINE* hlines, int32_t hlineCount, VLINE* vlines, int32_t vlineCount, int32_t, int32_t, int32_t,
                     int32_t, SELHYOU* table, int32_t linesOnly) {
    if (hlineCount < 0) hlineCount = 0;
    if (vlineCount < 0) vlineCount = 0;
    SELKEISEN* h = take<SELKEISEN>(static_cast<size_t>(hlineCount));
    SELKEISEN* v = take<SELKEISEN>(static_cast<size_t>(vlineCount));
    // Both arrays must exist before rebuild runs, because it already frees the segments of dropped
    // lines.
    if (!h || !v) {
        release(h);
        release(v);
        return 10;
    }
    const int32_t hk = rebuild(hlines, hlineCount, table->hlines, table->hlineCount, true, linesOnly, h,
                               [](const HLINE& L, SELKEISEN& r) {
                                   r.x1 = L.x1;
                                   r.y1 = L.leftY;
                                   r.x2 = L.x2;
                                   r.y2 = L.rightY;
                               });
    const int32_t vk = rebuild(vlines, vlineCount, table->vlines, table->vlineCount, false, linesOnly, v,
                               [](const VLINE& L, SELKEISEN& r) {
                                   r.x1 = L.topX;
                                   r.y1 = L.y1;
                                   r.x2 = L.bottomX;
                                   r.y2 = L.y2;
                               });
    // The final arrays are cut to the exact count; a direction with no lines left gets a null
    // pointer and count 0.
    SELKEISEN* hc = hk ? take<SELKEISEN>(static_cast<size_t>(hk)) : nullptr;
    SELKEISEN* vc = vk ? take<SELKEISEN>(static_cast<size_t>(vk)) : nullptr;
    if ((hk && !hc) || (vk && !vc)) {
        release(hc);
        release(vc);
        release(h);
        release(v);
        return 10;
    }
    if (hk) memcpy(hc, h, sizeof(SELKEISEN) * hk);
    if (vk) memcpy(vc, v, sizeof(SELKEISEN) * vk);
    // Frees the temporary arrays but not the segment lists, whose pointers were just copied into
    // hc and vc.
    release(h);
    release(v);
    release(table->hlines);  // the kept lists now belong to the new records
    release(table->vlines);
    table->hlines = hc;
    table->hlineCount = hk;
    table->vlines = vc;
    table->vlineCount = vk;
    return 0;
}
