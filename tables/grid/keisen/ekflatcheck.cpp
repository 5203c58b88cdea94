// Flat-line check: a candidate is kept when the grey page shows a dark band along it whose
// edges can be followed continuously; its ends are trimmed to the traced edges and, with
// one clean edge only, it is thinned to the two rows at that edge.
#include <string.h>

#include "ekcandidate.h"
#include "memcorewrapper.h"
#include "ocr_pthread.h"
#include "tablesettings.h"

// Judges the candidates of a label map one at a time and edits their items in place: a rejected
// one gets label -2, an accepted one may get a smaller box. chkFlatLabel works alone or splits the
// item range among threads; both ways go through check_range, which sets the candidate's length in
// a FLATWORK, resets it and runs the check. The check fills one record per position along the
// line, and its numbered steps each build on the fields left by earlier ones. Each thread has its
// own FLATWORK and the label pixels are only read, so threads write to separate items of the
// shared map.
int (*flat_thread_create)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*) = ocr_pthread_create;

namespace {

inline int imin(int a, int b) { return a < b ? a : b; }
inline int imax(int a, int b) { return a > b ? a : b; }
inline int iabs(int a) { return a < 0 ? -a : a; }

// One side's fields of a position.
struct Side {
    // References into one FLATPOS, so the tracing, segment and trimming steps are written once for
    // both sides. Writing through a Side changes the position itself, even when the Side is const.
    int32_t& edge;
    int32_t& inner;
    int32_t* choice;
    int32_t* score;
    int32_t& bestScore;
    int32_t& bestOffset;
    int32_t& trace;
    int32_t& consistent;
};
inline Side side_of(FLATPOS& p, int s) {
    if (s == 0) return Side{p.edgeA, p.innerA, p.choiceA, p.scoreA, p.bestScoreA, p.bestOffsetA, p.traceA, p.consistentA};
    return Side{p.edgeB, p.innerB, p.choiceB, p.scoreB, p.bestScoreB, p.bestOffsetB, p.traceB, p.consistentB};
}
// First row and row count of a side's band (count 0 when it has none).
inline void band_of(FLATPOS& p, int s, int m, int* start, int* rows) {
    // Side A's band runs from its edge inwards and side B's from its inner row outwards, so start
    // is the smaller coordinate on both. The negative marks of a missing edge give 0 rows. With
    // innerB 40 and edgeB 43 the band starts at 40 and has 4 rows; the cap m keeps it within the
    // score arrays.
    const int a = s == 0 ? p.edgeA : p.innerB, b = s == 0 ? p.innerA : p.edgeB;
    *start = a;
    *rows = (a < 0 || b < 0 || b < a) ? 0 : imin(b - a + 1, m);
}

// Appends a copy of the segment and overwrites its index with its place in the list. The list
// grows 8, 16, 32 and so on. When it cannot grow, the segment is dropped and w->failed is set,
// which check_range later reports for the whole range.
bool push_segment(FLATWORK* w, int s, const FLATSEG& seg) {
    if (w->segCount[s] == w->segCapacity[s]) {
        const int cap = w->segCapacity[s] ? 2 * w->segCapacity[s] : 8;
        void* grown = ocr_mem_realloc(w->segs[s], static_cast<size_t>(cap) * sizeof(FLATSEG), OCR_MEM_HERE);
        if (!grown) {
            w->failed = 1;
            return false;
        }
        // The list may have moved, so pointers to segments are taken only once a candidate's
        // segments have all been pushed.
        w->segs[s] = static_cast<FLATSEG*>(grown);
        w->segCapacity[s] = cap;
    }
    w->segs[s][w->segCount[s]] = seg;
    w->segs[s][w->segCount[s]].index = w->segCount[s];
    ++w->segCount[s];
    return true;
}

}  // namespace

// Makes one block for everything: the position records first, then four arrays of bandMax integers
// for each position. Returns 0 without memory. The struct is zeroed before anything can fail, so
// flat_work_free may follow a failed call.
int flat_work_init(FLATWORK* w, int capacity, int bandMax) {
    memset(w, 0, sizeof *w);
    if (capacity < 1) capacity = 1;
    if (bandMax < 1) bandMax = 1;
    w->capacity = capacity;
    w->bandMax = bandMax;
    w->size = static_cast<size_t>(capacity) * (sizeof(FLATPOS) + 4 * sizeof(int32_t) * bandMax);
    // Not cleared: flat_work_reset sets every field of the positions a candidate reads
    // before the check reads them.
    w->base = static_cast<uint8_t*>(ocr_mem_malloc(w->size, OCR_MEM_HERE));
    if (!w->base) return 0;
    w->positions = reinterpret_cast<FLATPOS*>(w->base);
    int32_t* arrays = reinterpret_cast<int32_t*>(w->base + static_cast<size_t>(capacity) * sizeof(FLATPOS));
    for (int k = 0; k < capacity; ++k) {
        FLATPOS& p = w->positions[k];
        int32_t* a = arrays + static_cast<size_t>(k) * 4 * bandMax;
        // These pointers are set here once and survive flat_work_reset, which rewrites just the
        // values they lead to.
        p.choiceA = a;
        p.scoreA = a + bandMax;
        p.choiceB = a + 2 * bandMax;
        p.scoreB = a + 3 * bandMax;
    }
    w->bestSeg[0] = w->bestSeg[1] = -1;
    return 1;
}

// Prepares the work area for one candidate. The caller must have set w->count to its length, since
// only that many positions are reset; a count of 0 or one above the capacity resets them all.
// w->failed is left as it is, so a failure at one candidate is still known at the end of the
// range.
void flat_work_reset(FLATWORK* w) {
    const int m = w->bandMax;
    // Only the positions of the coming candidate are read.
    const int used = w->count > 0 && w->count <= w->capacity ? w->count : w->capacity;
    for (int k = 0; k < used; ++k) {
        FLATPOS& p = w->positions[k];
        p.lastRow = p.firstRow = -1;
        p.edgeA = p.innerA = p.edgeB = p.innerB = -1;
        p.bestOffsetA = p.bestOffsetB = -1;
        p.traceA = p.traceB = -1;
        p.upper = p.lower = 0;
        p.bestScoreA = p.bestScoreB = 0;
        p.upperT = p.lowerT = 0;
        p.consistentA = p.consistentB = 0;
        for (int i = 0; i < m; ++i) p.choiceA[i] = p.choiceB[i] = -1, p.scoreA[i] = p.scoreB[i] = 0;
    }
    for (int s = 0; s < 2; ++s) {
        ocr_mem_free(w->segs[s], OCR_MEM_HERE);
        w->segs[s] = nullptr;
        w->segCount[s] = w->segCapacity[s] = 0;
        w->bestSeg[s] = -1;
    }
}

// Zeroing the struct afterwards leaves no stale pointers or counts behind. Accepts null.
void flat_work_free(FLATWORK* w) {
    if (!w) return;
    for (int s = 0; s < 2; ++s) ocr_mem_free(w->segs[s], OCR_MEM_HERE);
    ocr_mem_free(w->base, OCR_MEM_HERE);
    memset(w, 0, sizeof *w);
}

namespace {

// The check of one candidate, compiled per direction so that its pixel loops address the
// planes directly.
template <int Dir>
int flat_label_one(const HRIMAGEINFO* info, LABELMAP* map, LABELITEM* C, const KEISENPARAM* kp, FLATWORK* w,
                   int classMask) {
    // Direction 1 runs along x with rows across it, direction 2 along y with columns across it.
    // Below, k counts positions along the line from amin, and r is the page coordinate across it,
    // called a row in both directions.
    constexpr int d = Dir;
    const int W = info->width, S = info->stride8, win = kp->window, m = w->bandMax;
    const int amin = d == 1 ? C->x1 : C->y1, amax = d == 1 ? C->x2 : C->y2;
    const int cmin = d == 1 ? C->y1 : C->x1, cmax = d == 1 ? C->y2 : C->x2;
    const int extent = d == 1 ? info->height : info->width;
    const int n = amax - amin + 1;
    // A candidate that is empty, longer than the work area or off the page across its direction is
    // left unchanged, which is not a failure.
    if (n < 1 || n > w->capacity || cmin < 0 || cmax >= extent) return 1;
    w->cand = C;
    w->start = amin;
    w->count = n;
    FLATPOS* P = w->positions;
    // The grey page has rows of stride8 bytes, while the label map and the nib planes have rows of
    // width elements, hence the two different multipliers.
    auto grey = [&](int k, int r) {
        const int a = amin + k;
        return d == 1 ? info->gray8[static_cast<size_t>(r) * S + a] : info->gray8[static_cast<size_t>(a) * S + r];
    };
    auto nib = [&](int k, int r) -> NIBINFO {
        const int a = amin + k;
        const size_t i = d == 1 ? static_cast<size_t>(r) * W + a : static_cast<size_t>(a) * W + r;
        return NIBINFO{info->nib_mean[i], info->nib_deviation[i], info->nib_threshold[i], info->nib_contrast[i]};
    };
    auto label = [&](int k, int r) {
        const int a = amin + k;
        return d == 1 ? map->labels[static_cast<size_t>(r) * W + a] : map->labels[static_cast<size_t>(a) * W + r];
    };

    // 1. Profile. Across columns each position is a row of its own, read a few bytes at a
    // time: the rows some positions on are fetched early.
    constexpr int ahead = 8;
    for (int k = 0; k < n; ++k) {
        FLATPOS& p = P[k];
        if (d == 2 && k + ahead < n) {
            const size_t o = static_cast<size_t>(amin + k + ahead) * W + cmin;
            __builtin_prefetch(map->labels + o);
            __builtin_prefetch(info->nib_info + o);
        }
        // Only pixels still carrying this candidate's label count. The upper level is the largest
        // mean plus a quarter deviation, the lower level the average of mean minus a quarter
        // deviation: mean 120 and deviation 40 give 130 and 110. A position without such pixels
        // keeps firstRow and lastRow at -1 and is skipped when edges are sought.
        int sum = 0, cnt = 0;
        for (int r = cmin; r <= cmax; ++r) {
            if (label(k, r) != C->label) continue;
            if (p.firstRow < 0) p.firstRow = r;
            p.lastRow = r;
            const NIBINFO& q = nib(k, r);
            p.upper = imax(p.upper, imin(q.mean + q.deviation / 4, 255));
            sum += imax(q.mean - q.deviation / 4, 0);
            ++cnt;
        }
        if (cnt) p.lower = sum / cnt;
    }
    // 2. Thresholds.
    for (int k = 0; k < n; ++k) {
        // The thresholds are smoothed over a position and its direct neighbours. The upper one is
        // their maximum but at least one above the position's own level: 128, 130, 128 gives 131
        // in the middle. The lower one is the rounded average: 110, 111, 113 gives 335 / 3 = 111.
        // The two end positions average two values only.
        int hi = 0, sum = 0, num = 0;
        for (int j = imax(k - 1, 0); j <= imin(k + 1, n - 1); ++j) hi = imax(hi, P[j].upper), sum += P[j].lower, ++num;
        P[k].upperT = imax(hi, P[k].upper + 1);
        P[k].lowerT = (sum + num / 2) / num;
    }
    // 3. Edges.
    for (int k = 0; k < n; ++k) {
        FLATPOS& p = P[k];
        if (d == 2 && k + ahead < n) {
            const uint8_t* g = info->gray8 + static_cast<size_t>(amin + k + ahead) * S;
            __builtin_prefetch(g + imax(cmin - win, 0));
            __builtin_prefetch(g + imin(cmax + win, extent - 1));
        }
        if (p.lastRow < 0 || p.firstRow < 0) continue;
        const int U = p.upperT, D = p.lowerT;
        // Side A, towards smaller coordinates.
        {
            int a = p.firstRow - win;
            a = a <= 0 ? 0 : imin(a, cmin - 1);
            // The scan starts at the far side of the labelled pixels and crosses the line. A
            // bright row after a dark one ends it only at or beyond the box border cmin; inside
            // the box it is remembered as a gap and the scan goes on.
            bool dark = false, everDark = false, stopped = false;
            int remembered = -1, r = p.lastRow;
            for (; r >= a; --r) {
                if (grey(k, r) <= U) {
                    dark = everDark = true;
                } else if (dark) {
                    if (r <= cmin) {
                        stopped = true;
                        break;
                    }
                    remembered = r;
                    dark = false;
                }
            }
            int e = stopped ? r : a - 1;
            // If the dark band runs on past the row next to the box and there was a gap inside the
            // box, the edge goes back to that gap. With cmin 50, a bright row 52 and the next
            // bright row at 48, the edge becomes 53; had the scan stopped at 49, it would be 50.
            if (r < cmin - 1 && remembered >= 0) e = remembered;
            // -3 means no dark pixel was met, -2 that the dark band did not end within the scanned
            // rows. Both are negative, so band_of gives such a position no rows.
            if (!everDark)
                p.edgeA = p.innerA = -3;
            else if (e < a)
                p.edgeA = p.innerA = -2;
            else
                p.edgeA = p.innerA = e + 1;
        }
        // Side B, towards larger coordinates.
        {
            // The mirror image of side A: the scan starts at the first labelled row and needs at
            // least one row beyond cmax to see the band end there, unless the page ends first.
            int b = imax(p.lastRow, p.firstRow) + win;
            if (b <= cmax) b = cmax + 1;
            if (b >= extent) b = extent - 1;
            bool dark = false, everDark = false, stopped = false;
            int remembered = -1, r = p.firstRow;
            for (; r <= b; ++r) {
                if (grey(k, r) <= U) {
                    dark = everDark = true;
                } else if (dark) {
                    if (r >= cmax) {
                        stopped = true;
                        break;
                    }
                    remembered = r;
                    dark = false;
                }
            }
            int e = stopped ? r : b + 1;
            if (r > cmax + 1 && remembered >= 0) e = remembered;
            if (!everDark) {
                p.edgeB = p.innerB = -3;
            } else if (e > b) {
                p.edgeB = p.innerB = -2;
            } else {
                p.edgeB = e - 1;
                // Side B gets a band of possible rows, from the last row before the grey value
                // passes the lower threshold to the edge at the upper one, but at most win / 2
                // rows back. With D 110, U 131, win 5 and greys 100, 105, 118, 126, 140 from row
                // 50 on, edgeB is 53 and innerB 51.
                int first = -1;
                for (int q = p.firstRow; q <= b; ++q)
                    if (grey(k, q) > D) {
                        first = q;
                        break;
                    }
                p.innerB = first >= 0 ? first - 1 : p.edgeB;
                p.innerB = imax(p.innerB, p.edgeB - win / 2);
            }
        }
    }
    // 4. Edge tracing.
    const int half = kp->lenP5 / 2;
    // A chain is followed from position to position. A row's score is one more than the best
    // reachable score before it, so it counts the steps since the chain began. Position 0 is never
    // scored and only serves as a start with score 0.
    for (int s = 0; s < 2; ++s) {
        int rmin = 0, rmax = -1;  // the trace's row range; empty while rmax < rmin
        for (int k = 1; k < n; ++k) {
            FLATPOS& p = P[k];
            FLATPOS& q = P[k - 1];
            Side cur = side_of(p, s);
            const Side prev = side_of(q, s);
            int bs, rows;
            band_of(p, s, m, &bs, &rows);
            const int reference = s == 0 ? p.lastRow : p.firstRow;
            // An edge more than 10 rows from the labelled pixels' far end is not trusted as part
            // of this line and breaks the chain.
            const bool usable = cur.edge >= 0 && cur.inner >= 0 && iabs(cur.inner - reference) <= 10 && rows > 0;
            // Breaks the chain: the scores fall to 0 and the row range is emptied, so the next
            // usable position can start again from score 1 without the old range binding it.
            auto reset = [&]() {
                cur.bestOffset = -1;
                cur.bestScore = 0;
                for (int l = 0; l < m; ++l) cur.score[l] = 0, cur.choice[l] = -1;
                rmin = 0, rmax = -1;
            };
            if (!usable) {
                reset();
                continue;
            }
            int ps, prows;
            band_of(q, s, m, &ps, &prows);
            const bool prevUsable = q.lastRow >= 0 && prev.edge >= 0 && prev.inner >= 0;
            // After a position without an edge all scores stay 0, so this position only becomes
            // the start of a new chain.
            if (!prevUsable) prows = 0;
            int best = 0, bestL = 0;
            for (int l = 0; l < rows; ++l) {
                const int r = bs + l;
                int value = 0, choice = -1, dist = 0;
                for (int j = 0; j < prows; ++j) {
                    if (prev.score[j] < 0) continue;
                    const int v = prev.score[j] + 1;
                    // Short chains may move freely. From half of lenP5 on, a row must stay close
                    // to both ends of the range traced so far, with a tolerance that grows slowly:
                    // with lenP5 40 and score 80 it is 80 / 40 + 2 = 4 rows. This stops a long
                    // trace from drifting off the line.
                    const bool ok = v < half || rmax < rmin ||
                                    v / kp->lenP5 + 2 >= imax(iabs(r - rmin), iabs(r - rmax));
                    if (!ok) continue;
                    const int dd = iabs(ps + j - r);
                    // The highest score wins; between equal scores the predecessor nearest in row
                    // is taken.
                    if (v > value || (v == value && (choice < 0 || dd < dist))) value = v, choice = j, dist = dd;
                }
                cur.score[l] = value;
                cur.choice[l] = choice;
                if (value > best) best = value, bestL = l;
            }
            // The chain goes on only if the best score rises, that is, if the best row before
            // could be continued. Within a traced run bestScore therefore rises by exactly 1 per
            // position.
            if (best > prev.bestScore) {
                cur.bestOffset = bestL;
                cur.bestScore = best;
                const int row = bs + bestL;
                if (rmax < rmin)
                    rmin = rmax = row;
                else
                    rmin = imin(rmin, row), rmax = imax(rmax, row);
            } else {
                reset();
            }
        }
    }
    // 5. Segments.
    const int lp = kp->lenP5;
    for (int s = 0; s < 2; ++s) {
        // The page row of the position's best score, or -1 where no chain passes. Later steps
        // treat -1 as a gap.
        auto traced = [&](int k) {
            int bs, rows;
            band_of(P[k], s, m, &bs, &rows);
            const Side sd = side_of(P[k], s);
            return (sd.bestOffset >= 0 && bs >= 0) ? bs + sd.bestOffset : -1;
        };
        int64_t bestTotal = 0;
        int k = 0;
        while (k < n) {
            if (traced(k) < 0) {
                ++k;
                continue;
            }
            // A group of traces.
            int groupFirst = -1, last = k, rowLo = 1 << 30, rowHi = -1;
            int64_t total = 0, longTotal = 0, longCount = 0;
            for (;;) {
                int e = k;
                while (e + 1 < n && traced(e + 1) >= 0) ++e;
                for (int j = k; j <= e; ++j) rowLo = imin(rowLo, traced(j)), rowHi = imax(rowHi, traced(j));
                // The score at the end of a run equals its length, so e - o + 1 is where it began:
                // a run ending at 40 with score 30 began at 11.
                const int o = side_of(P[e], s).bestScore;
                if (groupFirst < 0) groupFirst = imax(e - o + 1, 0);
                total += o;
                if (o >= lp / 3) ++longCount, longTotal += o;
                last = e;
                const int lastRowTraced = traced(e);
                int next = -1;
                // Runs are joined across a gap when a traced position follows fewer than 2 * win
                // positions later and at most win rows away. Traces at other rows in between are
                // passed over.
                for (int j = e + 1; j <= imin(e + 2 * win - 1, n - 1); ++j) {
                    const int t = traced(j);
                    if (t >= 0 && iabs(t - lastRowTraced) <= win) {
                        next = j;
                        break;
                    }
                }
                if (next < 0) break;
                k = next;
            }
            k = last + 1;
            // Runs of at least lp / 3 must average at least lp / 2, or the group is dropped. With
            // lp 40, runs of 14 and 20 total 34, and 68 < 80 drops them. A group with no such run
            // is not dropped by this test, as 0 < 0 is false.
            if (2 * longTotal < longCount * lp || total <= 0) continue;
            int first = groupFirst, end = last - 1;
            if (end < first) continue;
            // Trim short traced stubs that an untraced run separates from the rest.
            {
                // A stub goes together with the gap behind it when it is shorter than both win and
                // that gap: with win 5, a stub of 2 and a gap of 4 move first on by 6. Each end is
                // trimmed once.
                int stub = 0;
                while (first + stub <= end && traced(first + stub) >= 0) ++stub;
                int gap = 0;
                while (first + stub + gap <= end && traced(first + stub + gap) < 0) ++gap;
                if (stub < win && stub < gap) first += stub + gap;
            }
            {
                int stub = 0;
                while (end - stub >= first && traced(end - stub) >= 0) ++stub;
                int gap = 0;
                while (end - stub - gap >= first && traced(end - stub - gap) < 0) ++gap;
                if (stub < win && stub < gap) end -= stub + gap;
            }
            if (end - first + 1 < win) continue;
            // The row range covers the whole group, including parts just trimmed from its ends.
            FLATSEG seg{0, first, end, rowLo, rowHi};
            if (!push_segment(w, s, seg)) continue;
            // Every position of the segment gets a trace row: gaps carry on the last traced row,
            // and a gap at the start takes the first one found.
            int row = -1;
            for (int j = first; j <= end && row < 0; ++j) row = traced(j);
            for (int j = first; j <= end; ++j) {
                if (traced(j) >= 0) row = traced(j);
                side_of(P[j], s).trace = row;
            }
            // The main segment of a side is the one with the largest sum of run lengths, so gaps
            // bridged inside it do not count.
            if (total > bestTotal) bestTotal = total, w->bestSeg[s] = w->segCount[s] - 1;
        }
    }
    // These point into the segment lists, which no longer grow for this candidate.
    const FLATSEG* chosen[2] = {w->bestSeg[0] >= 0 ? &w->segs[0][w->bestSeg[0]] : nullptr,
                                w->bestSeg[1] >= 0 ? &w->segs[1][w->bestSeg[1]] : nullptr};
    // 6. Edge candidates with short or unsteady traces are left as they are.
    if (classMask == CAND_CLASS8) {
        // This is four times the segment's length, so an edge candidate is judged further only if
        // one side's main segment covers at least a quarter of it. Returning here neither rejects
        // nor trims.
        const int a = chosen[0] ? 4 * (chosen[0]->last - chosen[0]->first) + 4 : 0;
        const int b = chosen[1] ? 4 * (chosen[1]->last - chosen[1]->first) + 4 : 0;
        if (a < n && b < n) return 1;
        for (int s = 0; s < 2; ++s) {
            if (!chosen[s]) continue;
            // Offsets are relative to each position's band, and a gap counts as offset -1, so
            // entering or leaving one is a change too. A segment of 60 positions may have 6
            // changes; with 7 the candidate is left alone.
            int changes = 0;
            for (int j = chosen[s]->first + 1; j <= chosen[s]->last; ++j)
                changes += side_of(P[j], s).bestOffset != side_of(P[j - 1], s).bestOffset;
            if (changes > (chosen[s]->last - chosen[s]->first + 1) / 10) return 1;
        }
    }
    // 7. Decision.
    int ca = 0, cb = 0, cc = 0;
    for (int k = 0; k < n; ++k) {
        ca += P[k].bestOffsetA >= 0, cb += P[k].bestOffsetB >= 0;
        cc += P[k].bestOffsetA >= 0 || P[k].bestOffsetB >= 0;
    }
    bool pass = false;
    // Consistency is looked at only when one side is traced over at least 70 % of the length, or
    // the two together over at least 90 %. For n 200 with 130, 120 and 178 traced positions all
    // three fall short and the candidate fails.
    if (!(10 * ca < 7 * n && 10 * cb < 7 * n && 20 * cc < 18 * n)) {
        int consistent[2] = {0, 0};
        for (int s = 0; s < 2; ++s) {
            if (!chosen[s]) continue;
            for (int i = 0; i < w->segCount[s]; ++i) {
                const FLATSEG& q = w->segs[s][i];
                // Besides the main segment, those whose rows come within win of its range count as
                // the same edge. Their bridged gaps count as consistent too.
                if (q.rowMin <= chosen[s]->rowMax + win && q.rowMax >= chosen[s]->rowMin - win)
                    for (int j = q.first; j <= q.last; ++j) side_of(P[j], s).consistent = 1;
            }
        }
        int either = 0;
        for (int k = 0; k < n; ++k) {
            consistent[0] += P[k].consistentA, consistent[1] += P[k].consistentB;
            either += P[k].consistentA || P[k].consistentB;
        }
        // An edge consistent over cellSpan positions is enough by itself. Otherwise the two sides
        // together must cover 75 % of the length, or 65 % for candidates shorter than half of
        // cellSpan.
        const int pct = n >= kp->cellSpan / 2 ? 75 : 65;
        pass = consistent[0] >= kp->cellSpan || consistent[1] >= kp->cellSpan ||
               100 * static_cast<int64_t>(either) >= static_cast<int64_t>(pct) * n;
    }
    // 8. Reject.
    if (!pass) {
        // The negative label makes matches() skip this item from now on. Its pixels in the map are
        // not touched here.
        C->label = -2;
        return 1;
    }
    // 9. Trim the ends to the traced edges.
    int f = 0, l = n - 1;
    for (int s = 0; s < 2; ++s) {
        if (!chosen[s]) continue;
        // The accepted rows start from the main segment's range and widen to those of segments at
        // least lp long.
        int lo = chosen[s]->rowMin, hi = chosen[s]->rowMax;
        for (int i = 0; i < w->segCount[s]; ++i) {
            const FLATSEG& q = w->segs[s][i];
            if (q.last - q.first + 1 >= lp) lo = imin(lo, q.rowMin), hi = imax(hi, q.rowMax);
        }
        // 1 hit, -1 gap, 0 neither.
        auto kind = [&](int k) {
            Side sd = side_of(P[k], s);
            int bs, rows;
            band_of(P[k], s, m, &bs, &rows);
            if (sd.bestOffset < 0 || !sd.consistent) return -1;
            const int row = bs + sd.bestOffset;
            return (bs >= 0 && row >= lo && row <= hi) ? 1 : 0;
        };
        // Walks inwards from one end. The first hit is confirmed by a second one; if the last gap
        // position between them lies within 2 of the first hit, the second is taken instead. Hits
        // at 10 and 13 with a gap at 11 and 12 give 13, while a gap from 11 to 15 keeps 10. A
        // single hit followed by a gap finds nothing.
        auto search = [&](int from, int step, int* out) {
            int g = -1, h = -1;
            for (int k = from; k >= 0 && k < n; k += step) {
                const int t = kind(k);
                if (t == 1) {
                    if (g < 0) {
                        g = k;
                        continue;
                    }
                    *out = (h >= 0 && iabs(h - g) <= 2) ? k : g;
                    return true;
                }
                if (t == -1 && g >= 0) h = k;
            }
            if (g < 0 || h >= 0) return false;
            *out = g;
            return true;
        };
        int fs = 0, ls = n - 1;
        const bool hasF = search(0, 1, &fs), hasL = search(n - 1, -1, &ls);
        if (s == 0) {
            if (hasF) f = fs;
            if (hasL) l = ls;
        } else {
            // Side B can only move the ends outwards again, so the box keeps the longer reach of
            // the two edges.
            if (hasF) f = imin(f, fs);
            if (hasL) l = imax(l, ls);
        }
    }
    int32_t& amin_ref = d == 1 ? C->x1 : C->y1;
    int32_t& amax_ref = d == 1 ? C->x2 : C->y2;
    // The ends keep win / 2 positions of slack beyond the traced edge. With n 100, win 5, f 7 and
    // l 90, the start moves by 5 and the end by 7, so positions 5 to 92 remain.
    amin_ref += imax(f - win / 2, 0);
    amax_ref -= imax(n - l - win / 2 - 1, 0);
    // 10. Thickness.
    int covered[2] = {0, 0};
    for (int s = 0; s < 2; ++s)
        for (int i = 0; i < w->segCount[s]; ++i) covered[s] += w->segs[s][i].last - w->segs[s][i].first + 1;
    auto full = [&](int s) { return 100 * static_cast<int64_t>(covered[s]) > 80 * static_cast<int64_t>(n); };
    auto thin = [&](int s) { return 100 * static_cast<int64_t>(covered[s]) < 50 * static_cast<int64_t>(n); };
    int32_t& cmin_ref = d == 1 ? C->y1 : C->x1;
    int32_t& cmax_ref = d == 1 ? C->y2 : C->x2;
    // An edge covering over 80 % on one side and under 50 % on the other leaves two rows on the
    // covered side: rows 50 to 56 become 50 to 51 for side A and 55 to 56 for side B.
    if (full(0) && thin(1))
        cmax_ref = imin(cmin_ref + 1, cmax_ref);
    else if (thin(0) && full(1))
        cmin_ref = imax(cmax_ref - 1, cmin_ref);
    return 1;
}

}  // namespace

int chkFlatLabelOne(const HRIMAGEINFO* info, LABELMAP* map, LABELITEM* C, const KEISENPARAM* kp, FLATWORK* w, int d,
                    int classMask) {
    return d == 1 ? flat_label_one<1>(info, map, C, kp, w, classMask) : flat_label_one<2>(info, map, C, kp, w, classMask);
}

namespace {

// Negative labels are out; a mask of 0 takes every class, otherwise one shared flag bit is enough.
inline bool matches(const LABELITEM& it, int mask) { return it.label >= 0 && (mask == 0 || (it.flags & mask)); }

int check_range(const HRIMAGEINFO* info, LABELMAP* map, int from, int to, const KEISENPARAM* kp, int d, int mask,
                FLATWORK* w) {
    for (int i = from; i < to; ++i) {
        LABELITEM& it = map->items[i];
        if (!matches(it, mask)) continue;
        // The count must be set before the reset, which uses it to decide how many positions to
        // clear.
        w->count = d == 1 ? it.x2 - it.x1 + 1 : it.y2 - it.y1 + 1;
        flat_work_reset(w);
        chkFlatLabelOne(info, map, &it, kp, w, d, mask);
    }
    // A failure does not stop the loop: the remaining candidates are still checked and the range
    // reports 0 at the end.
    return w->failed ? 0 : 1;
}

void* flat_thread_entry(void* arg) {
    // The result travels as an integer inside the pointer; chkFlatLabel turns it back after the
    // join.
    return reinterpret_cast<void*>(static_cast<intptr_t>(chkFlatLabelThread(static_cast<FLATTHREADARG*>(arg))));
}

}  // namespace

int chkFlatLabelThread(FLATTHREADARG* arg) {
    // Taking and releasing the lock is a starting gate. chkFlatLabel holds it until the number of
    // workers is known and written to every argument, since the shares below depend on it.
    ocr_pthread_mutex_lock(arg->startLock);
    ocr_pthread_mutex_unlock(arg->startLock);
    const int positions = arg->d == 1 ? arg->info->width : arg->info->height;
    FLATWORK w;
    if (!flat_work_init(&w, positions, arg->kp->len3P5 + 1)) {
        flat_work_free(&w);
        return 0;
    }
    const int end = imin(arg->first + arg->count, arg->map->count);
    unsigned share = static_cast<unsigned>(imax(end - arg->first, 0));
    // Rounding up by one makes the shares cover the range: 10 items for 3 workers give shares of
    // 4, 4 and 2. Later workers may get nothing, in which case from is not below to and the result
    // stays 1.
    if (arg->workers > 0) share = share / static_cast<unsigned>(arg->workers) + 1;
    const int64_t from = arg->first + static_cast<int64_t>(share) * arg->index;
    int64_t to = arg->first + static_cast<int64_t>(share) * (arg->index + 1);
    if (to > end) to = end;
    int rc = 1;
    if (from < to) rc = check_range(arg->info, arg->map, static_cast<int>(from), static_cast<int>(to), arg->kp, arg->d,
                                    arg->classMask, &w);
    arg->failed = w.failed;
    flat_work_free(&w);
    return rc;
}

// Checks count items from index first on and returns 1 on success. On 0, *failure is 1 for memory
// and 14 for a thread or mutex call that failed. Missing input or a negative first leaves the map
// alone and returns 1.
int chkFlatLabel(const HRIMAGEINFO* info, LABELMAP* map, int first, int count, const KEISENPARAM* kp, int d,
                 int classMask, int* failure) {
    int dummy = 0;
    int& why = failure ? *failure : dummy;
    why = 0;
    if (!info || !map || !kp || !map->items || first < 0) return 1;
    // Workers only while the call holds the threads binding, which cannot go away under them.
    const TableSettings settings = table_settings();
    const int T = settings.threadsHeld ? settings.threads : 0;
    if (T > 1 && ocr_pthread_available()) {
        const int n = T > 8 ? 8 : T;
        FLATTHREADARG* args = static_cast<FLATTHREADARG*>(ocr_mem_calloc(n, sizeof(FLATTHREADARG), OCR_MEM_HERE));
        pthread_t* handles = static_cast<pthread_t*>(ocr_mem_calloc(n, sizeof(pthread_t), OCR_MEM_HERE));
        int* results = static_cast<int*>(ocr_mem_calloc(n, sizeof(int), OCR_MEM_HERE));
        auto release = [&]() {
            ocr_mem_free(args, OCR_MEM_HERE);
            ocr_mem_free(handles, OCR_MEM_HERE);
            ocr_mem_free(results, OCR_MEM_HERE);
        };
        if (!args || !handles || !results) {
            release();
            why = 1;
            return 0;
        }
        pthread_mutex_t lock;
        if (ocr_pthread_mutex_init(&lock, nullptr) != 0) {
            release();
            why = 14;
            return 0;
        }
        for (int i = 0; i < n; ++i)
            args[i] = FLATTHREADARG{info, map, first, count, kp, d, classMask, 0, 0, &lock, 0};
        // Held while the threads are created, so none starts work before its share is settled.
        if (ocr_pthread_mutex_lock(&lock) != 0) {
            ocr_pthread_mutex_destroy(&lock);
            release();
            why = 14;
            return 0;
        }
        int c = 0;
        // A failed creation does not advance c, so its slot is used again. Fewer threads only mean
        // larger shares, and with none the calling thread does the whole range.
        for (int attempt = 0; attempt < n - 1; ++attempt) {
            args[c].index = c;
            if (flat_thread_create(&handles[c], nullptr, flat_thread_entry, &args[c]) == 0) ++c;
        }
        // The calling thread takes the slot after the last one started, so c + 1 workers share the
        // range.
        args[c].index = c;
        for (int i = 0; i <= c; ++i) args[i].workers = c + 1;
        bool broken = false;
        if (ocr_pthread_mutex_unlock(&lock) != 0) broken = true;
        if (!broken) results[c] = chkFlatLabelThread(&args[c]);
        // The threads use the arguments and the lock on this stack, so they are joined before
        // either is released.
        for (int i = 0; i < c; ++i) {
            void* value = nullptr;
            if (ocr_pthread_join(handles[i], &value) != 0)
                broken = true;
            else
                results[i] = static_cast<int>(reinterpret_cast<intptr_t>(value));
        }
        if (ocr_pthread_mutex_destroy(&lock) != 0) broken = true;
        // Both signs are needed: a worker that got no work area returns 0 without setting failed.
        int ok = 1, failed = 0;
        for (int i = 0; i <= c; ++i) ok = ok && results[i], failed |= args[i].failed;
        release();
        if (broken) {
            why = 14;
            return 0;
        }
        if (!ok || failed) {
            why = 1;
            return 0;
        }
        return 1;
    }
    FLATWORK w;
    // The work area is sized for a candidate across the whole page in its direction, so one
    // allocation serves the entire range.
    if (!flat_work_init(&w, d == 1 ? info->width : info->height, kp->len3P5 + 1)) {
        flat_work_free(&w);
        why = 1;
        return 0;
    }
    const int end = imin(first + count, map->count);
    const int rc = check_range(info, map, first, end, kp, d, classMask, &w);
    flat_work_free(&w);
    if (!rc) why = 1;
    return rc;
}
