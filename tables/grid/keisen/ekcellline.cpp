// Cell lines: candidates cut at the candidates crossing them, judged segment by segment on
// the page, and joined again where they belong together.
#include <math.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <new>
#include <vector>

#include "ekcandidate.h"
#include "ekcellline.h"
#include "memcorewrapper.h"
#include "tablekernels.h"

namespace {

// Turns the labelled candidates of both directions into CELLLINE records. ExtractCellLine drives
// it: SplitCandidate appends the pieces, EvaluateCellLines fills in class, thickness and position,
// and MergeCellLines joins and compacts each list last. Both directions share one 1-bit work page,
// which LocalBinarize rewrites band by band just before the segments in that band are classified.
// The accessors here map along and across to x or y by the line's direction, so the same geometry
// serves both passes. A candidate of -1 marks a record absorbed by a join; it keeps its slot until
// the compaction.
inline int along_len(const CELLLINE& l) { return l.direction == 2 ? l.by2 - l.by1 + 1 : l.bx2 - l.bx1 + 1; }
inline int& along0(CELLLINE& l) { return l.direction == 2 ? l.by1 : l.bx1; }
inline int& along1(CELLLINE& l) { return l.direction == 2 ? l.by2 : l.bx2; }
inline int& across0(CELLLINE& l) { return l.direction == 2 ? l.bx1 : l.by1; }
inline int& across1(CELLLINE& l) { return l.direction == 2 ? l.bx2 : l.by2; }
inline int a0(const CELLLINE& l) { return l.direction == 2 ? l.by1 : l.bx1; }
inline int a1(const CELLLINE& l) { return l.direction == 2 ? l.by2 : l.bx2; }
inline int c0(const CELLLINE& l) { return l.direction == 2 ? l.bx1 : l.by1; }
inline int c1(const CELLLINE& l) { return l.direction == 2 ? l.bx2 : l.by2; }

// Classes 0, 4 and 5 go with any class; otherwise the two must be equal, so 4 with 3 passes and 1
// with 3 does not.
inline bool compatible_classes(int a, int b) {
    return a == b || a == 0 || b == 0 || a == 4 || b == 4 || a == 5 || b == 5;
}

// A candidate box seen along and across its direction.
struct Box {
    // Both ends are inclusive, so a length is end - start + 1.
    int s0, s1, c0, c1;  // along, across
};
inline Box box_of(const LABELITEM& it, int d) {
    return d == 1 ? Box{it.x1, it.x2, it.y1, it.y2} : Box{it.y1, it.y2, it.x1, it.x2};
}

}  // namespace

// The record is copied in by value. It must not point into list->lines itself, because growing the
// array can move it.
int AppendCellLine(CELLLINELIST* list, const CELLLINE* line) {
    if (list->count >= list->capacity) {
        const int cap = list->capacity + CELLLINE_GROWTH;
        // The result goes into a separate pointer so that on failure the list still owns its old
        // array and count.
        CELLLINE* grown = static_cast<CELLLINE*>(ocr_mem_realloc(list->lines, sizeof(CELLLINE) * cap, OCR_MEM_HERE));
        if (!grown) return 1;
        list->lines = grown;
        list->capacity = cap;
    }
    list->lines[list->count++] = *line;
    return 0;
}

// The fields are reset so that the list can be filled again; the map it refers to is left alone.
void FreeCellLineList(CELLLINELIST* list) {
    if (!list) return;
    ocr_mem_free(list->lines, OCR_MEM_HERE);
    list->lines = nullptr;
    list->count = 0;
    list->capacity = 0;
}

// Walks the crossing map once, in its own order, and emits a piece at each accepted cut and one
// for the remainder. Cuts only move forward, since a crossing centred behind the current start
// fails the length test. Returns 1 only when the list could not grow; a candidate that yields no
// piece still returns 0.
int SplitCandidate(const HRIMAGEINFO* info, const LABELMAP* map, int index, const LABELMAP* other, CELLLINELIST* list,
                   const KEISENPARAM* kp, int d) {
    const LABELITEM& item = map->items[index];
    const Box C = box_of(item, d);
    const int gapReach = kp->gapReach, crossLen = kp->crossLen, crossReach = kp->crossReach;
    const int endReach = kp->endReach, half = kp->cellSpan / 2;
    const int cWidth = C.s1 - C.s0 + 1;
    const int mid = (C.s0 + C.s1) / 2;
    // s is the start of the piece in progress and n the long crossings met so far. D and w are the
    // along positions of the crossings at the candidate's start and end, m the end of a corner
    // neighbour before the start; -1 means none.
    int s = C.s0, n = 0, D = -1, w = -1, m = -1;
    const LABELITEM* R = nullptr;
    int sfa = 0, sfb = 0, efa = 0, efb = 0;
    bool first = true;

    auto emit = [&](int e, bool last) -> int {
        CELLLINE L;
        memset(&L, 0, sizeof L);
        L.candidate = item.label;
        L.direction = d;
        // Across extent: the candidate's pixels within five of its box.
        const int acrossExtent = d == 1 ? info->height : info->width;
        const int lo = std::max(C.c0 - 5, 0), hi = std::min(C.c1 + 5, acrossExtent - 1);
        // The extent starts from the candidate's box, so the scan can widen it but never narrow
        // it.
        int y1 = C.c0, y2 = C.c1;
        for (int a = lo; a <= hi; ++a) {
            for (int p = s; p <= e; ++p) {
                const int x = d == 1 ? p : a, y = d == 1 ? a : p;
                if (map->labels[static_cast<size_t>(y) * map->width + x] != item.label) continue;
                y1 = std::min(y1, a), y2 = std::max(y2, a);
                // One labelled pixel is enough to take in this across position.
                break;
            }
        }
        const int c = (y1 + y2) / 2;
        if (d == 1) {
            L.bx1 = s, L.bx2 = e, L.by1 = y1, L.by2 = y2;
            L.lx1 = s, L.lx2 = e, L.ly1 = L.ly2 = c;
        } else {
            L.by1 = s, L.by2 = e, L.bx1 = y1, L.bx2 = y2;
            L.ly1 = s, L.ly2 = e, L.lx1 = L.lx2 = c;
        }
        // n is not reset at a cut, so this tells how many long crossings the whole candidate has
        // met up to now, not how many lie on this piece.
        L.fewCrossings = n <= 1;
        // True only for a candidate that was not cut; EvaluateCellLine keeps class 5 for such
        // lines alone.
        L.whole = s == C.s0 && e == C.s1;
        if (first) {
            L.startCross = D;
            // Without a real crossing, the near end of the corner neighbour stands in for it.
            if (D == -1 && (sfa || sfb) && m != -1) L.startCross = m;
            L.startConnected = sfa || sfb || D >= s;
            L.startFlagA = sfa, L.startFlagB = sfb;
        } else {
            // A piece that begins at a cut is connected by construction, as the crossing that made
            // the cut is there.
            L.startCross = s;
            L.startConnected = 1;
        }
        if (!last) {
            L.endCross = e;
            L.endConnected = 1;
        } else {
            L.endCross = w;
            if (w == -1 && (efa || efb) && R) L.endCross = d == 1 ? R->x1 : R->y1;
            L.endConnected = efa || efb || (w >= 0 && w <= e);
            L.endFlagA = efa, L.endFlagB = efb;
        }
        if (AppendCellLine(list, &L)) return 1;
        first = false;
        // The next piece starts on the cut pixel itself, so neighbours share one position and
        // SameLineTest sees a gap of 0 between them.
        s = e;
        // The corner marks belong to the piece just written; clearing them keeps a start corner
        // from being credited to a later piece.
        sfa = sfb = efa = efb = 0;
        m = -1;
        R = nullptr;
        return 0;
    };

    for (int k = 0; k < other->count; ++k) {
        const LABELITEM& vi = other->items[k];
        if (vi.label < 1) continue;
        const Box V = box_of(vi, d);  // V's along is C's along axis
        const int vHeight = V.c1 - V.c0 + 1;
        // Corners are ignored when both candidates are shorter than half of cellSpan.
        const bool big = !(cWidth < half && vHeight < half);
        // A start corner: the neighbour ends just before the candidate begins and lies wholly to
        // one side of it, so the two boxes do not overlap on either axis. It is looked for only
        // until the first cut.
        if (s == C.s0 && big && V.s1 < C.s0 && C.s0 - V.s1 <= gapReach) {
            if (V.c1 < C.c0 && C.c0 - V.c1 <= gapReach) sfa = 1;
            if (V.c0 > C.c1 && V.c0 - C.c1 <= gapReach) sfb = 1;
            m = V.s1;
        }
        if (big && V.s0 > C.s1 && V.s0 - C.s1 <= gapReach &&
            ((V.c0 > C.c1 && V.c0 - C.c1 <= gapReach) || (V.c1 < C.c0 && C.c0 - V.c1 <= gapReach)))
            R = &vi;
        // From here on the neighbour must be longer than crossLen and come within crossReach of
        // the candidate's across extent.
        if (!(vHeight - 1 > crossLen && V.c0 <= C.c1 + crossReach && V.c1 >= C.c0 - crossReach)) continue;
        // Of the crossings that end before the piece, the nearest is kept. One that ends within
        // endReach after its start, and before the candidate's middle, replaces it.
        if (V.s1 < s) D = std::max(D, V.s1);
        else if (V.s1 < std::min(s + endReach, mid)) D = V.s1;
        // A crossing that starts inside the last endReach positions is preferred to one at or
        // beyond the end; among those beyond, the nearest wins.
        if (V.s0 < C.s1) {
            if (V.s0 > mid && V.s0 > C.s1 - endReach) w = V.s0;
        } else if (w == -1 || w >= V.s0) {
            w = V.s0;
        }
        // Cutting asks for twice the length that merely connecting an end does.
        if (vHeight - 1 > 2 * crossLen) {
            ++n;
            const int e = (V.s0 + V.s1) / 2;
            // Both sides of the cut must be longer than crossLen. With crossLen 10, a candidate
            // 0..99 and a crossing at 48..52, e is 50 and the pieces are 0..50 and 50..99; a
            // crossing centred on 95 is counted in n but cuts nothing.
            if (e - s > crossLen && C.s1 - e > crossLen && emit(e, false)) return 1;
        }
    }
    if (R) {
        const Box r = box_of(*R, d);
        // The sides are named the other way round from the start: here A is the side of larger
        // across coordinates, while sfa is the side of smaller ones.
        efa = r.c0 > C.c1 && r.c0 - C.c1 <= gapReach;
        efb = r.c1 < C.c0 && C.c0 - r.c1 <= gapReach;
    }
    // Only a candidate shorter than crossLen with no long crossing and no corner is dropped. After
    // a cut n is above 0, so the remainder is always written.
    if (n > 0 || sfa || sfb || efa || efb || C.s1 - C.s0 >= crossLen) return emit(C.s1, true);
    return 0;
}

namespace {

// Size of the lane buffers here and in LocalBinarize; dark_windows must not be called with a
// larger m.
constexpr int kDarkLanes = 256;

// The dark pixels (below the lane's threshold u) of m windows of n pixels, window x from
// v[x]: their sum and count, and the longest run of them, every window a lane.
TABLE_ROW_KERNEL
void dark_windows(int m, const uint8_t* __restrict v, int n, const int32_t* __restrict u, int32_t* __restrict sum,
                  int32_t* __restrict count, int32_t* __restrict best) {
    int32_t run[kDarkLanes];
    for (int x = 0; x < m; ++x) sum[x] = count[x] = best[x] = run[x] = 0;
    // The pixel loop is outside and the lanes inside, which leaves the inner loop free of branches
    // and open to vector code. It reads m + n - 1 bytes from v.
    for (int i = 0; i < n; ++i) {
        const uint8_t* vi = v + i;
        for (int x = 0; x < m; ++x) {
            const int32_t value = vi[x];
            const int32_t dark = value < u[x];
            sum[x] += dark * value;
            count[x] += dark;
            // Multiplying by 0 or 1 ends a run without a branch: dark flags 1, 1, 0, 1 give runs
            // 1, 2, 0, 1 and a best of 2.
            const int32_t r = (run[x] + 1) * dark;
            run[x] = r;
            best[x] = std::max(best[x], r);
        }
    }
}

}  // namespace

// Sets a bit where three tests hold: the pixel is below the mean of its window (2h + 1 positions
// along, the whole band across), its own row has a dark run longer than h in that window, and the
// window's light and dark means differ by at least contrastMin. The other bits of the rectangle
// are cleared, and bits outside it are kept.
void LocalBinarize(const HRIMAGEINFO* info, uint8_t* work, int a, int b, int lo, int hi, const KEISENPARAM* kp,
                   int d) {
    const int W = info->width, H = info->height, s8 = info->stride8, bpr = info->bytes_per_row1;
    const int alongExtent = d == 1 ? W : H, acrossExtent = d == 1 ? H : W;
    const int h = std::max(kp->window / 2, 0);
    a = std::max(a, 0), b = std::min(b, alongExtent - 1);
    lo = std::max(lo, 0), hi = std::min(hi, acrossExtent - 1);
    // An empty rectangle, or one more than 256 positions across, leaves the work page as it was.
    if (a > b || lo > hi || hi - lo + 1 > 256) return;
    const uint8_t* g = info->gray8;
    // Clears as well as sets, because the bands of neighbouring lines can overlap and an earlier
    // result must not show through.
    auto put = [&](int p, int q, bool on) {
        const int x = d == 1 ? p : q, y = d == 1 ? q : p;
        uint8_t& byte = work[static_cast<size_t>(y) * bpr + (x >> 3)];
        const uint8_t bit = static_cast<uint8_t>(0x80 >> (x & 7));
        byte = on ? (byte | bit) : (byte & ~bit);
    };
    // The band's grey values, one row per across position, from the first window's start to
    // the last one's end; the sums of its columns and their running totals.
    const int first = std::max(a - h, 0), last = std::min(b + h, alongExtent - 1);
    const int L = last - first + 1, B = hi - lo + 1;
    std::vector<uint8_t> band(static_cast<size_t>(B) * L);
    if (d == 1) {
        for (int q = lo; q <= hi; ++q)
            memcpy(band.data() + static_cast<size_t>(q - lo) * L, g + static_cast<size_t>(q) * s8 + first,
                   static_cast<size_t>(L));
    } else {
        // Page row by page row.
        for (int p = first; p <= last; ++p) {
            // The rows are far apart: the ones a few on are fetched ahead.
            if (p + 8 <= last) __builtin_prefetch(g + static_cast<size_t>(p + 8) * s8 + lo);
            const uint8_t* src = g + static_cast<size_t>(p) * s8 + lo;
            uint8_t* dst = band.data() + (p - first);
            // Vertical bands are transposed here, so the loops below run along consecutive bytes
            // for either direction.
            for (int q = 0; q < B; ++q) dst[static_cast<size_t>(q) * L] = src[q];
        }
    }
    // total[k] is the sum of the columns before k, so any window's sum is the difference of two
    // entries.
    std::vector<int64_t> total(static_cast<size_t>(L) + 1, 0);
    {
        // The columns' sums band row by band row, then their running totals.
        std::vector<int32_t> column(static_cast<size_t>(L), 0);
        for (int q = 0; q < B; ++q) {
            const uint8_t* row = band.data() + static_cast<size_t>(q) * L;
            for (int k = 0; k < L; ++k) column[k] += row[k];
        }
        for (int k = 0; k < L; ++k) total[k + 1] = total[k] + column[k];
    }
    // Each position's window mean, then each row's dark pixels of every window (whole windows
    // a lane each), then the positions' contrasts.
    const int len = b - a + 1;
    // The means and the dark counts share this allocation. The zero fill matters, since counts and
    // sums are added up row by row.
    std::vector<int32_t> sums(2 * static_cast<size_t>(len));
    std::vector<int64_t> darkSums(static_cast<size_t>(len));
    int32_t* const mean = sums.data();
    int32_t* const darkN = mean + len;
    int64_t* const darkSum = darkSums.data();
    std::vector<uint8_t> qualifies(static_cast<size_t>(B) * len);
    auto window = [&](int x, int* k0, int* n) {
        // Windows are clipped at the page edge: with h = 7, position 3 covers 0..10, which is 11
        // pixels instead of 15.
        const int p0 = std::max(x - h, 0), p1 = std::min(x + h, alongExtent - 1);
        *k0 = p0 - first, *n = p1 - p0 + 1;
    };
    // A window's sums fit 32 bits unsigned when its pixels do, and their quotients are the
    // same in 32 bits (a division that length is the shorter).
    const bool narrow = (2 * static_cast<int64_t>(h) + 1) * B * 255 <= UINT32_MAX;
    auto quotient = [narrow](int64_t v, int64_t d) {
        return static_cast<int>(narrow ? static_cast<uint32_t>(v) / static_cast<uint32_t>(d) : v / d);
    };
    for (int x = a; x <= b; ++x) {
        int k0, n;
        window(x, &k0, &n);
        mean[x - a] = quotient(total[k0 + n] - total[k0], n * B);
    }
    // The positions whose windows are whole.
    const int wa = std::max(a, h), wb = std::min(b, alongExtent - 1 - h);
    int32_t laneSum[kDarkLanes], laneCount[kDarkLanes], laneBest[kDarkLanes];
    for (int q = 0; q < B; ++q) {
        const uint8_t* row = band.data() + static_cast<size_t>(q) * L;
        uint8_t* qual = qualifies.data() + static_cast<size_t>(q) * len;
        for (int x = a; x <= b; ++x) {
            if (x >= wa && x <= wb) {
                // Lanes from here on.
                const int m = std::min(kDarkLanes, wb - x + 1);
                dark_windows(m, row + (x - h - first), 2 * h + 1, mean + (x - a), laneSum, laneCount, laneBest);
                for (int k = 0; k < m; ++k) {
                    darkSum[x - a + k] += laneSum[k];
                    darkN[x - a + k] += laneCount[k];
                    // The run must exceed half of a whole window, 8 of 15 for h = 7. Clipped
                    // windows below are held to the same length, so the test is stricter near the
                    // page edge.
                    qual[x - a + k] = laneBest[k] >= h + 1;
                }
                // The loop's own increment adds the last step.
                x += m - 1;
                continue;
            }
            int k0, n;
            window(x, &k0, &n);
            const int u = mean[x - a];
            const uint8_t* v = row + k0;
            int run = 0, best = 0, rowSum = 0, rowN = 0;
            for (int i = 0; i < n; ++i) {
                const int dark = v[i] < u;
                rowSum += dark ? v[i] : 0;
                rowN += dark;
                run = dark ? run + 1 : 0;
                best = std::max(best, run);
            }
            darkSum[x - a] += rowSum, darkN[x - a] += rowN;
            qual[x - a] = best >= h + 1;
        }
    }
    // Each position's contrast test, then the bits: along the work image's rows, a byte of
    // eight positions at a time (across the band, for direction 1, a bit each would be a
    // read and write of a byte far from the last).
    std::vector<uint8_t> strong(static_cast<size_t>(len));
    for (int x = a; x <= b; ++x) {
        int k0, n;
        window(x, &k0, &n);
        const int64_t sum = total[k0 + n] - total[k0];
        const int cnt = n * B;
        // Every pixel is dark or light: the light sums follow from the window's.
        const int64_t lightSum = sum - darkSum[x - a];
        const int lightN = cnt - darkN[x - a];
        // An empty side counts as 0. A flat window has no dark pixels and passes on its light mean
        // alone, but then no pixel in it lies below the mean and no bit is set.
        const int contrast =
            (lightN ? quotient(lightSum, lightN) : 0) - (darkN[x - a] ? quotient(darkSum[x - a], darkN[x - a]) : 0);
        strong[x - a] = contrast >= kp->contrastMin;
    }
    if (d == 1) {
        for (int q = lo; q <= hi; ++q) {
            uint8_t* row = work + static_cast<size_t>(q) * bpr;
            const uint8_t* bandRow = band.data() + static_cast<size_t>(q - lo) * L + (a - first);
            const uint8_t* qual = qualifies.data() + static_cast<size_t>(q - lo) * len;
            for (int x = a; x <= b;) {
                const int at = x >> 3;
                // mask collects the positions of this byte that lie in a..b, set those that turn
                // on. For a = 5 and b = 9 the masks are 0x07 and 0xC0, so the bits on either side
                // survive.
                uint8_t mask = 0, set = 0;
                for (; x <= b && (x >> 3) == at; ++x) {
                    const int i = x - a;
                    const uint8_t bit = static_cast<uint8_t>(0x80 >> (x & 7));
                    mask |= bit;
                    if (strong[i] && bandRow[i] < mean[i] && qual[i]) set |= bit;
                }
                row[at] = static_cast<uint8_t>((row[at] & ~mask) | set);
            }
        }
        return;
    }
    for (int x = a; x <= b; ++x) {
        const int u = mean[x - a];
        const bool on = strong[x - a] != 0;
        for (int q = lo; q <= hi; ++q)
            put(x, q, on && band[static_cast<size_t>(q - lo) * L + (x - first)] < u &&
                          qualifies[static_cast<size_t>(q - lo) * len + (x - a)]);
    }
}

// Judges one cell line: trims its ends, binarizes a band around it, classifies the segments, then
// votes on the class and moves the box to the measured centre and thickness. P is the preceding
// piece of the same candidate, already evaluated, or null.
void EvaluateCellLine(const HRIMAGEINFO* info, CELLLINE* L, const CELLLINE* P, uint8_t* work, const KEISENAREA* area,
                      const KEISENPARAM* kp, int d) {
    const int acrossExtent = d == 1 ? info->height : info->width;
    const int b0 = a0(*L), b1 = a1(*L);
    // The ends are trimmed by half of what exceeds endTrim, at most endTol. With endTrim 10 and
    // endTol 5, a length of 16 gives 3, 30 gives 5, and 10 or less gives 0.
    const int t = std::max(0, std::min((b1 - kp->endTrim - b0 + 1) / 2, kp->endTol));
    const int sa = b0 + t, sb = b1 - t;
    const int len = sb - sa + 1;
    if (len <= 0) return;
    const int k = std::min(len / std::max(kp->segmentLen, 1), 99);
    const int step = k > 0 ? len / k + 1 : len;
    const int c = (c0(*L) + c1(*L)) / 2;
    // Two bands around the centre: the narrower bounds the segment, the wider is the profile
    // window. Both stay within 8 of the centre, at most 17 positions, well inside LocalBinarize's
    // limit and the 100 entries of SEGPROFILE.
    const int band1lo = std::max(std::max(c0(*L) - kp->sampleMargin, c - 8), 0);
    const int band1hi = std::min(std::min(c1(*L) + kp->sampleMargin, c + 8), acrossExtent - 1);
    const int band2lo = std::max(std::max(c0(*L) - kp->sampleMargin2, c - 8), 0);
    const int band2hi = std::min(std::min(c1(*L) + kp->sampleMargin2, c + 8), acrossExtent - 1);

    // The order is fixed: ClearOutsideRects works on the bits written here, and ClassifySegment
    // reads what remains.
    LocalBinarize(info, work, sa, sb, band2lo, band2hi, kp, d);
    if (d == 1) ClearOutsideRects(work, info->width, sa, band2lo, sb, band2hi, area);
    else ClearOutsideRects(work, info->width, band2lo, sa, band2hi, sb, area);

    const SEGPAGES pages{info->rgb24, info->gray8, work, info->width, info->height};
    SEGPROFILE prof;
    int counts[6] = {0, 0, 0, 0, 0, 0};
    int N = 0, light = 0, first = INT32_MAX, last = INT32_MIN;
    int64_t centreSum = 0, thickSum = 0;
    int centreN = 0, thickN = 0;
    for (int s0 = sa;;) {
        int s1 = s0 + step;
        bool end = false;
        // A remainder shorter than a step goes to the last segment. For 100 positions and
        // segmentLen 30, step is 34 and the segments are 0..34 and 34..99, so N is 2 although k
        // was 3.
        if (s1 >= sb || sb - s1 < step || N == CELLLINE_MAX_SEGMENTS - 1) s1 = sb, end = true;
        SEGRESULT r;
        if (d == 1) ClassifySegment(&pages, L, s0, band1lo, s1, band1hi, band2lo, band2hi, &r, &prof);
        else ClassifySegment(&pages, L, band1lo, s0, band1hi, s1, band2lo, band2hi, &r, &prof);
        ++N;
        if (r.segClass >= 0 && r.segClass <= 5) ++counts[r.segClass];
        light += r.secondRunLight != 0;
        first = std::min(first, r.alongStart), last = std::max(last, r.alongEnd);
        // Only these classes contribute to position and thickness; class 4 does so for horizontal
        // lines alone.
        const bool evidence = r.segClass == 1 || r.segClass == 3 || (d == 1 && r.segClass == 4);
        if (evidence) {
            centreSum += r.centre, ++centreN;
            if (r.thickness > 0) thickSum += r.thickness, ++thickN;
        }
        if (end) break;
        s0 = s1;
    }

    // Class.
    const int before = L->cellClass;
    // Class 1 is the default, and 4 or 3 must have strictly more segments to replace it. Class 3
    // also needs a share: of 10 segments, 7 set both classes, while 4 to 6 set the first and take
    // the second from the preceding piece. With fewer than 4 the earlier choice stands.
    int cls = 1, cls2 = 1, g = counts[1];
    if (counts[4] > g) cls = 4, L->class4ByCount = 1, g = counts[4];
    if (counts[3] > g) {
        if (10 * counts[3] >= 7 * N) cls = cls2 = 3, g = counts[3];
        else if (5 * counts[3] >= 2 * N) {
            cls = 3, g = counts[3];
            if (P) cls2 = P->cellClass;
        }
    }
    if (g == 0) {
        if (counts[5] >= 1) cls = cls2 = 5, g = counts[5];
        else cls = cls2 = 0;
    }
    // When undecided segments outnumber the winner, only the second class falls to 0; the first
    // does so only without any votes.
    if (g < counts[0]) {
        cls2 = 0;
        if (g < 1) cls = 0;
    }
    // A vote without result falls back on the class the line came in with, which EvaluateCellLines
    // may have preset.
    if (cls == 0) cls = before;
    L->sampleFlag = N / 2 < light;
    if (cls == 5 && !L->whole) cls = 0;
    L->cellClass = cls;
    L->cellClass2 = cls2;

    int& e0 = d == 1 ? L->lx1 : L->ly1;
    int& e1 = d == 1 ? L->lx2 : L->ly2;
    // The trim is added back, so the ends refer to the untrimmed line again.
    e0 = first - t;
    e1 = last + t;

    int& p1 = d == 1 ? L->ly1 : L->lx1;
    int& p2 = d == 1 ? L->ly2 : L->lx2;
    // With nothing measured, the centre and across box from the split stay in place.
    if (thickN == 0) {
        L->lineThickness = 1;
        return;
    }
    const double th = std::max(1.0, static_cast<double>(thickSum) / thickN);
    L->lineThickness = th;
    int p = centreN ? static_cast<int>(centreSum / centreN) : p1;
    if (P) {
        const int ref = d == 1 ? P->ly1 : P->lx1;
        const int dev = abs(p - ref);
        // Limits the drift from the preceding piece to thickTol: with a reference of 100, a centre
        // of 110 and a tolerance of 3, p becomes 103.
        if (dev > kp->thickTol) p = ref + (p - ref) * kp->thickTol / dev;
    }
    p1 = p2 = p;
    // The box is rebuilt around the centre and rounded outwards: p = 50 and a thickness of 3 give
    // 48..52.
    across0(*L) = std::min(p, static_cast<int>(p - th / 2));
    across1(*L) = std::max(p, static_cast<int>(p + th / 2 + 0.5));
}

// Must run forward over the list, because each piece is held to the one before it. SplitCandidate
// appends a candidate's pieces consecutively, so looking one record back is enough.
void EvaluateCellLines(const HRIMAGEINFO* info, CELLLINELIST* list, uint8_t* work, const KEISENAREA* area,
                       const KEISENPARAM* kp, int d) {
    const LABELMAP* map = list->map;
    for (int i = 0; i < list->count; ++i) {
        CELLLINE* L = &list->lines[i];
        const int label = L->candidate;
        // Labels count from 1, hence the item at label - 1.
        if (map && label >= 1 && label <= map->count) {
            const int f = map->items[label - 1].flags;
            if ((f & CAND_CLASS8) && !(f & CAND_CLASS4)) L->cellClass = 4;
        }
        const CELLLINE* P = i > 0 && list->lines[i - 1].candidate == label ? &list->lines[i - 1] : nullptr;
        EvaluateCellLine(info, L, P, work, area, kp, d);
        CheckCellLineEnds(info, L, kp->gapReach, kp, d);
    }
}

// True for two pieces of one candidate with compatible classes whose gap along is below r in
// either order and whose across extents overlap.
int SameLineTest(const CELLLINE* A, const CELLLINE* B, int r) {
    if (A->direction != B->direction || A->candidate != B->candidate) return 0;
    if (!compatible_classes(A->cellClass, B->cellClass)) return 0;
    return a0(*B) - a1(*A) < r && a0(*A) - a1(*B) < r && c0(*A) <= c1(*B) && c0(*B) <= c1(*A);
}

// Merges B into A and retires B. A keeps its start fields and takes the end fields from B, so in
// an end-to-end join B should be the later piece. With parallel set, the two lie side by side and
// the thickness becomes the width of the joined box.
void JoinCellLines(CELLLINE* A, CELLLINE* B, int parallel, int d) {
    (void)d;
    const int64_t f = along_len(*A), e = along_len(*B), g = f + e;
    // Mean weighted by length, rounded by adding half the total: lengths 30 and 10 at positions 10
    // and 14 give 460 / 40 = 11.
    auto weighted = [&](int a, int b) { return static_cast<int>((f * a + e * b + g / 2) / g); };
    const bool factor2 = e < 2 * f && f < 2 * e;
    const bool h = A->direction != 2;
    // Box.
    const int s0 = std::min(a0(*A), a0(*B)), s1 = std::max(a1(*A), a1(*B));
    bool acrossUnion = false;
    int n0, n1;
    // The across extents are united only for parallel lines whose lengths are within a factor of
    // two; otherwise a short line would widen a long one by its full offset.
    if (!parallel || !factor2) {
        n0 = weighted(c0(*A), c0(*B)), n1 = weighted(c1(*A), c1(*B));
    } else {
        n0 = std::min(c0(*A), c0(*B)), n1 = std::max(c1(*A), c1(*B));
        acrossUnion = true;
    }
    // End points.
    int& ls = h ? A->lx1 : A->ly1;
    int& le = h ? A->lx2 : A->ly2;
    const int bs = h ? B->lx1 : B->ly1, be = h ? B->lx2 : B->ly2;
    if (!parallel) {
        // Both coordinates move together, so a slightly slanted line keeps its true end points.
        if (bs < ls) {
            A->lx1 = B->lx1, A->ly1 = B->ly1;
        }
        if (be > le) {
            A->lx2 = B->lx2, A->ly2 = B->ly2;
        }
        A->lineThickness = (f * A->lineThickness + e * B->lineThickness) / g;
    } else {
        ls = std::min(ls, bs), le = std::max(le, be);
        const int pa = h ? A->ly1 : A->lx1, pb = h ? B->ly1 : B->lx1;
        const int p = acrossUnion ? (pa + pb + 1) / 2 : weighted(pa, pb);
        if (h) A->ly1 = A->ly2 = p;
        else A->lx1 = A->lx2 = p;
    }
    along0(*A) = s0, along1(*A) = s1;
    across0(*A) = n0, across1(*A) = n1;
    if (parallel) A->lineThickness = n1 - n0 + 1;
    A->fewCrossings = A->fewCrossings && B->fewCrossings;
    A->whole = parallel ? 1 : 0;
    A->endCross = B->endCross;
    A->endConnected = B->endConnected;
    A->endFlagA = B->endFlagA;
    A->endFlagB = B->endFlagB;
    const int ac = A->cellClass, bc = B->cellClass;
    // A weaker class gives way to B's. In a parallel join the new class goes to savedClass,
    // because JoinParallel still tests the original cellClass during its scan.
    if (ac != bc && (ac == 0 || ac == 4 || ac == 5 || (ac == 3 && bc == 1))) {
        if (parallel) A->savedClass = bc;
        else A->cellClass = bc;
        if (A->lineThickness == 0) A->lineThickness = 1;
    }
    // Two class 4 lines joined side by side come out as class 1.
    if (parallel && A->savedClass == 4) A->savedClass = 1;
    B->candidate = -1;
}

int NearParallelTest(const CELLLINE* A, const CELLLINE* B, const KEISENPARAM* kp, int d) {
    (void)d;
    const int endTol = kp->endTol;
    const int as = a0(*A), ae = a1(*A), bs = a0(*B), be = a1(*B);
    const int lenA = ae - as + 1, lenB = be - bs + 1;
    // Applies when each line sticks out past the other by endTol or more. The overlap must then be
    // about half of the shorter: for lengths 100 and 60, an overlap of 20 gives o = 42 and is
    // refused, while 30 gives 62 and goes on.
    if ((bs - as >= endTol || ae - be >= endTol) && (as - bs >= endTol || be - ae >= endTol)) {
        const int ov = std::min(ae, be) - std::max(as, bs) + 1;
        const int o = ov > 0 ? 2 * ov + 2 : 0;
        if (lenA >= o && lenB >= o) return 0;
    }
    const bool r = A->cellClass == 4 || B->cellClass == 4 || (c0(*A) <= c1(*B) + 1 && c0(*B) <= c1(*A) + 1);
    // The allowance grows with B's length, or when both lines are class 4.
    int q = 1;
    if (lenB - 1 > 2 * kp->cellSpan) q = 5;
    else if ((A->cellClass == 4 && B->cellClass == 4) || lenB - 1 > kp->cellSpan) q = 3;
    // Bounds the width of the pair taken together. With joinGap 4 and q = 1, lines at 10..11 and
    // 13..14 span 5 positions and just pass.
    if (c1(*B) - c0(*A) < kp->joinGap + q && c1(*A) - c0(*B) + 1 <= kp->joinGap + q) return r;
    return 0;
}

// Joins side-by-side lines of which at least one is class 4. A grows as it absorbs others, and
// later candidates are compared with the grown line.
void JoinParallel(CELLLINELIST* list, const KEISENPARAM* kp, int d) {
    CELLLINE* l = list->lines;
    const int n = list->count;
    for (int i = 0; i < n; ++i)
        if (l[i].candidate != -1) l[i].savedClass = l[i].cellClass;
    const bool h = d == 1;
    for (int i = 0; i < n; ++i) {
        CELLLINE& A = l[i];
        if (A.candidate == -1 || A.cellClass == 5) continue;
        for (int j = 0; j < n && A.candidate != -1; ++j) {
            CELLLINE& B = l[j];
            if (j == i || B.candidate == -1 || B.cellClass == 5) continue;
            if (A.cellClass != 4 && B.cellClass != 4) continue;
            const int as = h ? A.lx1 : A.ly1, ae = h ? A.lx2 : A.ly2, bs = h ? B.lx1 : B.ly1, be = h ? B.lx2 : B.ly2;
            const bool aligned = abs(as - bs) <= kp->alignTol && abs(ae - be) <= kp->alignTol &&
                                 (abs(c0(A) - c1(B)) <= kp->crossReach || abs(c1(A) - c0(B)) <= kp->crossReach);
            if (aligned || NearParallelTest(&A, &B, kp, d)) JoinCellLines(&A, &B, 1, d);
        }
    }
    // Only now do the classes chosen by the joins take effect.
    for (int i = 0; i < n; ++i)
        if (l[i].candidate != -1) l[i].cellClass = l[i].savedClass;
}

void JoinTouching(CELLLINELIST* list, const KEISENPARAM* kp, int d) {
    CELLLINE* l = list->lines;
    const int n = list->count;
    const int reach = kp->crossReach;
    for (int i = 0; i < n; ++i) {
        CELLLINE& A = l[i];
        if (A.candidate == -1) continue;
        // A join changes A's ends: it is examined again from the start, at most once per line.
        for (int j = 0, restarts = 0; j < n; ++j) {
            CELLLINE& B = l[j];
            if (j == i || B.candidate == -1 || B.direction != A.direction) continue;
            if (fabs(A.lineThickness - B.lineThickness) > kp->thickTol) continue;
            if (!compatible_classes(A.cellClass, B.cellClass)) continue;
            // Asks for A's end to lie near B's start on both axes. The opposite order is met when
            // the outer loop reaches the other line.
            if (reach > 0 && (abs(A.lx2 - B.lx1) > reach || abs(A.ly2 - B.ly1) > reach)) continue;
            if (!(a0(B) < a1(A) && a0(A) < a1(B))) continue;
            if (!(c0(A) <= c1(B) && c0(B) <= c1(A))) continue;
            JoinCellLines(&A, &B, 0, d);
            // The loop's increment turns -1 into 0; the cap on restarts bounds the work.
            if (++restarts <= n) j = -1;
        }
    }
}

// Rejoins the pieces of each candidate first, so that the parallel and touching joins compare
// lines at full length. Retired records are dropped only at the end, as the joins address lines by
// index.
void MergeCellLines(CELLLINELIST* list, const KEISENPARAM* kp, int d) {
    CELLLINE* l = list->lines;
    // ref is the line that absorbs its successors; it moves on at the first piece that does not
    // fit.
    int ref = 0;
    for (int i = 1; i < list->count; ++i) {
        if (l[ref].candidate != -1 && l[i].candidate == l[ref].candidate && SameLineTest(&l[ref], &l[i], kp->crossReach))
            JoinCellLines(&l[ref], &l[i], 0, d);
        else
            ref = i;
    }
    JoinParallel(list, kp, d);
    JoinTouching(list, kp, d);
    int out = 0;
    for (int i = 0; i < list->count; ++i) {
        if (l[i].candidate == -1) continue;
        CELLLINE c = l[i];
        // Thickness leaves here as a whole number of at least 1: 2.5 becomes 3 and 0.3 becomes 1.
        if (c.lineThickness != 0) c.lineThickness = floor(c.lineThickness + 0.5);
        if (c.lineThickness == 0) c.lineThickness = 1;
        l[out++] = c;
    }
    list->count = out;
}

// Returns 1 when memory runs out, leaving in the lists whatever had been appended by then; the
// caller still has to free them.
int ExtractCellLine(const HRIMAGEINFO* info, CELLLINELIST* h, CELLLINELIST* v, const KEISENAREA* area,
                    const KEISENPARAM* kp) {
    uint8_t* work = static_cast<uint8_t*>(
        ocr_mem_calloc(static_cast<size_t>(info->bytes_per_row1) * info->height, 1, OCR_MEM_HERE));
    if (!work) return 1;
    int rc = 0;
    // The evaluation's rows are containers; running out of memory there is the stage's 1.
    try {
        for (int pass = 0; pass < 2 && rc == 0; ++pass) {
            CELLLINELIST* list = pass == 0 ? h : v;
            // Each direction is cut by the original candidates of the other, not by its cell
            // lines, so the order of the two passes does not affect the cuts.
            const LABELMAP* other = pass == 0 ? v->map : h->map;
            for (int i = 0; list->map && other && i < list->map->count && rc == 0; ++i)
                if (list->map->items[i].label >= 0)
                    rc = SplitCandidate(info, list->map, i, other, list, kp, pass + 1);
        }
        if (rc == 0) {
            // The work page is not cleared between directions, since each band is rewritten before
            // it is read.
            EvaluateCellLines(info, h, work, area, kp, 1);
            EvaluateCellLines(info, v, work, area, kp, 2);
            MergeCellLines(h, kp, 1);
            MergeCellLines(v, kp, 2);
        }
    } catch (const std::bad_alloc&) {
        rc = 1;
    }
    // Reached after a caught bad_alloc too, so the page is released on either path.
    ocr_mem_free(work, OCR_MEM_HERE);
    return rc;
}
