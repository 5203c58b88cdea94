// Edge points of the document-position engine: the first search on rows and columns of the
// reduced page, the receipt-size test, the copies, the removal of points far from the lines,
// and the refinement of each point to the exact edge.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "crop_engine.h"

namespace crop {

// Set by GetEdgeV2 for the page at hand and read by PickEdgeBackward under the bottom rule; a
// direct call of the latter works with the thread's last value, or 0.
thread_local int32_t g_EdgeBack1_5mm = 0;

namespace {

// Needs a neighbour on either side. Against a reference of 200, the values 200, 190, 180 pass with
// differences of 10 and 20, while an even patch of 190 fails for lack of a step.
bool candidate(const unsigned char* p, int i, int ref) {
    return std::abs(int(p[i]) - ref) > 6 && std::abs(int(p[i + 1]) - int(p[i - 1])) > 4;
}

// Column scan of one profile of length n, its values `stride` bytes apart: top and bottom
// positions (-1 when none).
void column_scan(const unsigned char* p, int n, int ref, int* top, int* bottom, ptrdiff_t stride = 1) {
    auto at = [&](int i) {
        const ptrdiff_t k = i * stride;
        return std::abs(int(p[k]) - ref) > 6 && std::abs(int(p[k + stride]) - int(p[k - stride])) > 4;
    };
    *top = *bottom = -1;
    for (int i = 1; i <= n - 2; ++i)
        if (at(i)) {
            *top = i;
            break;
        }
    if (*top < 0) return;
    for (int j = n - 2; j >= 1; --j)
        if (at(j)) {
            // A lone hit counts as top only, and bottom stays -1.
            if (j != *top) *bottom = j;
            break;
        }
}

// Multiplies before cutting to a whole number, so errors do not add up: at 200 dpi in steps of 2
// mm, k = 1, 2, 3 give 15, 31, 47 and not 15, 30, 45.
int step_position(int dpi, int stepMm, int k) { return static_cast<int>(double(dpi) * stepMm * k / 25.4); }

}  // namespace

// Appends at most one left and one right point for each sampled row, the outermost over the
// channels. With ConfirmSideEdges a candidate on some rows must also be supported by the columns 4
// and 8 pixels further in.
int GetEdgeH1(const ImageRecord* page, const unsigned char* stdData, int coarse, EdgeList& side) {
    const int W = page->width, H = page->height, nc = BytesPerPixel(page);
    const int stepMm = coarse ? 4 : 2;
    HeapBlock row(static_cast<size_t>(W) * nc), col(static_cast<size_t>(H));
    std::vector<char> rejectL, rejectR;
    if (!row.p || !col.p) return MemoryError();
    rejectL.assign(static_cast<size_t>(W), 0);
    rejectR.assign(static_cast<size_t>(W), 0);
    const bool confirm = g_state.ConfirmSideEdges != 0;
    // Left candidates look right (+4, +8), right candidates look left.
    auto confirmed = [&](int c, int ch, int k, int dir) {
        std::vector<char>& reject = dir > 0 ? rejectL : rejectR;
        // A column once rejected stays so for all later rows and channels, separately for each
        // direction.
        if (reject[c]) return false;
        // The column profiles are read only on rows k = 1, 4, 7 and so on; between them a
        // candidate passes unless its column is already rejected.
        if (k % 3 != 1) return true;
        for (int off : {4, 8}) {
            const int x = c + dir * off;
            if (x < 2 || x > W - 3) return false;
            ColumnProfile(page, x, ch, col.p);
            int t, b;
            column_scan(col.p, H, stdData[ch * W + x], &t, &b);
            if (t < 0) {
                reject[c] = 1;
                return false;
            }
        }
        return true;
    };
    for (int k = 1;; ++k) {
        const int y = step_position(page->yres, stepMm, k);
        if (y >= H - 2) break;
        if (y <= 1) continue;
        int lo = -1, hi = -1;
        RowProfiles(page, y, row.p);
        for (int ch = 0; ch < nc; ++ch) {
            const unsigned char* prof = row.p + static_cast<size_t>(ch) * W;
            const unsigned char* ref = stdData + ch * W;
            int left = -1, right = -1;
            for (int i = 1; i <= W - 2; ++i)
                if (candidate(prof, i, ref[i]) && (!confirm || confirmed(i, ch, k, +1))) {
                    left = i;
                    break;
                }
            // Without confirmation the scan from the right uses the same test, so it would find
            // nothing either. With confirmation the two directions check different columns, and
            // the right scan has to run.
            if (left >= 0 || confirm)
                for (int j = W - 2; j >= 1; --j)
                    if (candidate(prof, j, ref[j]) && (!confirm || confirmed(j, ch, k, -1))) {
                        if (j != left) right = j;
                        break;
                    }
            for (int v : {left, right}) {
                if (v < 0) continue;
                lo = lo < 0 ? v : std::min(lo, v);
                hi = std::max(hi, v);
            }
        }
        if (lo < 0) continue;
        side.push_back(EdgePoint{lo, y, kSideLeft, 0});
        if (hi != lo) side.push_back(EdgePoint{hi, y, kSideRight, 0});
    }
    return 0;
}

namespace {

// The smoothed profiles of the columns xs[0 .. n - 1] (each with two columns on either side
// in the page): the same five-by-five means as ColumnProfiles gives one column at a time,
// had in one pass down the rows, so that each row is read once and in order instead of once
// a column across the whole page. Row y's values of every column and channel lie side by
// side, channel ch of column j at out + y n NC + j NC + ch.
template <int NC>
void sampled_column_profiles(const ImageRecord* page, const int* xs, int n, int32_t* ring, unsigned char* out) {
    const int H = page->height, m = n * NC;
    if (H < 5) {
        std::memset(out, 0, static_cast<size_t>(H) * m);
        return;
    }
    // Each row's five-pixel sums, kept eight rows round until the running sum drops them.
    auto five = [&](int y, int32_t* f) {
        const unsigned char* row = page->data + static_cast<ptrdiff_t>(y) * page->bytesPerLine;
        for (int j = 0; j < n; ++j) {
            const unsigned char* q = row + static_cast<ptrdiff_t>(xs[j] - 2) * NC;
            for (int ch = 0; ch < NC; ++ch)
                f[j * NC + ch] = q[ch] + q[NC + ch] + q[2 * NC + ch] + q[3 * NC + ch] + q[4 * NC + ch];
        }
    };
    int32_t* sum = ring + 8 * static_cast<size_t>(m);
    for (int y = 0; y < 5; ++y) five(y, ring + static_cast<size_t>(y) * m);
    unsigned char* o = out + 2 * static_cast<size_t>(m);
    for (int i = 0; i < m; ++i) {
        sum[i] = ring[i] + ring[m + i] + ring[2 * m + i] + ring[3 * m + i] + ring[4 * m + i];
        // Multiplying by 41 and shifting by 10 stands in for dividing by 25: a sum of 2500 gives
        // 100, and the largest, 6375, gives 255 and fits the byte.
        o[i] = static_cast<unsigned char>((sum[i] * 41) >> 10);
    }
    for (int y = 3; y <= H - 3; ++y) {
        // Row y + 2 comes in and row y - 3 goes out. Five apart in a ring of eight, they never
        // share a slot: at y = 6 row 8 fills slot 0 and row 3 leaves from slot 3.
        int32_t* add = ring + static_cast<size_t>((y + 2) & 7) * m;
        const int32_t* drop = ring + static_cast<size_t>((y - 3) & 7) * m;
        five(y + 2, add);
        o = out + static_cast<size_t>(y) * m;
        for (int i = 0; i < m; ++i) {
            sum[i] += add[i] - drop[i];
            o[i] = static_cast<unsigned char>((sum[i] * 41) >> 10);
        }
    }
    const size_t row = static_cast<size_t>(m);
    // The two border rows at each end have no full window and take the nearest smoothed row, so
    // they show no step of their own.
    std::memcpy(out, out + 2 * row, row);
    std::memcpy(out + row, out + 2 * row, row);
    std::memcpy(out + (H - 2) * row, out + (H - 3) * row, row);
    std::memcpy(out + (H - 1) * row, out + (H - 3) * row, row);
}

}  // namespace

int GetEdgeV1(const ImageRecord* page, const unsigned char* stdData, int coarse, EdgeList& tb) {
    const int W = page->width, H = page->height, nc = BytesPerPixel(page);
    const int stepMm = coarse ? 4 : 2;
    std::vector<int> xs;
    for (int k = 1;; ++k) {
        const int x = step_position(page->xres, stepMm, k);
        // Columns 2 to W - 3 only, which leaves the two neighbours on either side that the
        // five-pixel sums read unchecked.
        if (x >= W - 2) break;
        if (x <= 1) continue;
        xs.push_back(x);
    }
    if (xs.empty()) return 0;
    const int n = static_cast<int>(xs.size());
    const size_t m = static_cast<size_t>(n) * nc;
    // Nine parts of m: eight ring rows and the running sum behind them.
    HeapBlock cols(static_cast<size_t>(H) * m, false), ring(9 * m * sizeof(int32_t), false);
    if (!cols.p || !ring.p) return MemoryError();
    if (nc == 3)
        sampled_column_profiles<3>(page, xs.data(), n, reinterpret_cast<int32_t*>(ring.p), cols.p);
    else
        sampled_column_profiles<1>(page, xs.data(), n, reinterpret_cast<int32_t*>(ring.p), cols.p);
    for (int j = 0; j < n; ++j) {
        const int x = xs[static_cast<size_t>(j)];
        int lo = -1, hi = -1;
        for (int ch = 0; ch < nc; ++ch) {
            int t, b;
            // Values of one column lie m bytes apart, hence the stride. The whole column is
            // compared with a single reference, that of its channel and x.
            column_scan(cols.p + static_cast<size_t>(j) * nc + ch, H, stdData[ch * W + x], &t, &b,
                        static_cast<ptrdiff_t>(m));
            for (int v : {t, b}) {
                if (v < 0) continue;
                lo = lo < 0 ? v : std::min(lo, v);
                hi = std::max(hi, v);
            }
        }
        if (lo < 0) continue;
        tb.push_back(EdgePoint{x, lo, kSideTop, 0});
        if (hi != lo) tb.push_back(EdgePoint{x, hi, kSideBottom, 0});
    }
    return 0;
}

// Points times spacing estimates the sheet in millimetres: 20 top points and 50 left points of the
// coarse pass make 80 by 200, which returns 1. A length of 356 or more does so at any width, while
// 210 by 297 returns 0.
int CheckRecieptSize(int coarse, const EdgeList& side, const EdgeList& tb) {
    int n[4] = {};
    for (const EdgePoint& p : side)
        if (p.side >= 0 && p.side < 4) ++n[p.side];
    for (const EdgePoint& p : tb)
        if (p.side >= 0 && p.side < 4) ++n[p.side];
    const int step = coarse ? 4 : 2;
    const double a = double(std::max(n[kSideTop], n[kSideBottom])) * step;
    const double b = double(std::max(n[kSideLeft], n[kSideRight])) * step;
    return (std::min(a, b) <= 82.375 && std::max(a, b) >= 105) || std::max(a, b) >= 356 ? 1 : 0;
}

int CopyEdgePnt(const ImageRecord* page, const EdgeList& side, const EdgeList& tb, EdgeList& sideCopy,
                EdgeList& tbCopy, int thick, int shine) {
    // The copies keep every point, as missing bottoms are not deleted, so the counts in
    // CheckRecieptSize are those of the first search. The input lists are not changed.
    sideCopy.insert(sideCopy.end(), side.begin(), side.end());
    tbCopy.insert(tbCopy.end(), tb.begin(), tb.end());
    const int r = GetEdgeH2(page, sideCopy, thick);
    if (r != 0) return r;
    return GetEdgeV2(page, tbCopy, 0, thick, shine);
}

int RmvBadEdge(EdgeList& side, EdgeList& tb, const DocLine lines[4]) {
    DocLine s[4];
    // Sorts a copy, so the caller's lines keep their order.
    std::memcpy(s, lines, sizeof s);
    if (SortStraightLine(s) != 0) return V7KCRPPR_ERR_FEW_EDGES;
    const double tol = g_state.EdgeTol2mm;
    auto near = [tol](const EdgePoint& p, const DocLine& a, const DocLine& b) {
        // The distance is cut to whole pixels before the comparison, so with a tolerance of 8 a
        // point 8.9 away still stays. Either line of the pair will do, whatever the point's own
        // side.
        return double(int64_t(PointLineDistance(p.x, p.y, a))) <= tol ||
               double(int64_t(PointLineDistance(p.x, p.y, b))) <= tol;
    };
    side.erase(std::remove_if(side.begin(), side.end(), [&](const EdgePoint& p) { return !near(p, s[0], s[2]); }),
               side.end());
    tb.erase(std::remove_if(tb.begin(), tb.end(), [&](const EdgePoint& p) { return !near(p, s[1], s[3]); }), tb.end());
    return 0;
}

// ---- refinement ----

namespace {

// Needs neighbours on both sides. The end of a plateau counts, as in 3, 5, 5 at the middle value,
// but its level inside does not.
int kind(const int32_t* d, int i) {
    const bool mx = d[i] >= d[i - 1] && d[i] >= d[i + 1];
    const bool mn = d[i] <= d[i - 1] && d[i] <= d[i + 1];
    if (mx && mn) return 0;  // flat: neither
    return mx ? 1 : mn ? -1 : 0;
}

struct Extremum {
    int pos, d, kind;
};

}  // namespace

// Looks at the channels one after another for the extremum of largest size; on a tie the larger
// position wins, so 40 at 5 and at 9 gives 9. Without any extremum position is -1 and found is
// false.
EdgePick PickEdgeForward(const int32_t* d, int n, int channels) {
    EdgePick best{-1, -1, false};
    for (int c = 0; c < channels; ++c) {
        const int32_t* v = d + c * n;
        for (int i = 2; i <= n - 3; ++i) {
            if (kind(v, i) == 0) continue;
            const int m = std::abs(v[i]);
            if (m > best.value || (m == best.value && i > best.position)) best = EdgePick{i, m, true};
        }
    }
    return best;
}

// Without the bottom rule the strongest extremum wins, ties going to the smaller position within a
// channel and to the later channel. With it, the walk starts at the far end of the window, stops
// at the first extremum below -32 and takes the next maximum after it.
EdgePick PickEdgeBackward(const int32_t* d, int n, int channels, bool bottomRule) {
    EdgePick best{-1, -1, false};
    std::vector<Extremum> ext;
    for (int c = 0; c < channels; ++c) {
        const int32_t* v = d + c * n;
        for (int i = n - 3; i >= 2; --i) {
            const int k = kind(v, i);
            if (k == 0) continue;
            const int m = std::abs(v[i]);
            if (m >= best.value) best = EdgePick{i, m, true};
            if (bottomRule) ext.push_back(Extremum{i, v[i], k});
        }
    }
    if (!bottomRule) return best;
    std::stable_sort(ext.begin(), ext.end(), [](const Extremum& a, const Extremum& b) { return a.pos > b.pos; });
    for (size_t i = 0; i < ext.size(); ++i) {
        if (ext[i].d >= -32) continue;
        for (size_t j = i + 1; j < ext.size(); ++j)
            if (ext[j].kind > 0) return EdgePick{ext[j].pos, best.value, true};
        // No maximum follows, so the edge is set a fixed 1.5 mm before the steep spot. The value
        // handed back is the strongest of all, not that of the chosen position.
        return EdgePick{ext[i].pos - g_EdgeBack1_5mm, best.value, true};
    }
    // Position still holds the strongest extremum here, which GetEdgeV2 uses when it does not
    // delete the point.
    best.found = false;
    return best;
}

namespace {

// Start of a window of w pixels on a line of n pixels: at least 1, and moved back when it
// would reach the far end.
int window_start(int64_t start, int w, int n) {
    if (start < 1) start = 1;
    // With 39 pixels on a line of 1000, a start of 980 is moved to 960. The callers make sure that
    // n - w - 1 is at least 1, or this would undo the first limit.
    if (start + w >= n - 1) start = n - w - 1;
    return static_cast<int>(start);
}

}  // namespace

int GetEdgeH2(const ImageRecord* page, EdgeList& side, int thick) {
    const int W = page->width, H = page->height, nc = BytesPerPixel(page);
    // A quarter of the window lies outside the first point and the rest inside. At 200 dpi w is 39
    // and q 9, so a left point at 300 is sought in 291 to 329 and a right one in 270 to 308.
    const int w = static_cast<int>(page->xres * (thick ? 3.5 : 5.0) / 25.4), q = w / 4;
    // Windows need five pixels and room on the row; smaller pages keep the first points.
    if (w < 5 || W - w - 1 < 1) return 0;
    HeapBlock seg(static_cast<size_t>(w) * nc), diff(static_cast<size_t>(w) * nc * sizeof(int32_t));
    if (!seg.p || !diff.p) return MemoryError();
    int32_t* d = reinterpret_cast<int32_t*>(diff.p);
    for (EdgePoint& p : side) {
        if (p.y < 1 || p.y >= H) continue;
        const bool right = p.side != kSideLeft;
        const int start = window_start(right ? int64_t(p.x) + q - w : int64_t(p.x) - q, w, W);
        RowAverage2x2(page, p.y, start, w, seg.p);
        if (right) {
            BackwardGradient(seg.p, w, nc == 3, d);
            p.x = start + PickEdgeBackward(d, w, nc, false).position;
        } else {
            ForwardGradient(seg.p, w, nc == 3, d);
            p.x = start + PickEdgeForward(d, w, nc).position;
        }
    }
    return 0;
}

int GetEdgeV2(const ImageRecord* page, EdgeList& tb, int deleteMissing, int thick, int shine) {
    const int W = page->width, H = page->height, nc = BytesPerPixel(page);
    const int w5 = static_cast<int>(page->yres * 5 / 25.4), w35 = static_cast<int>(page->yres * 3.5 / 25.4);
    int wt = w5;
    if (g_state.AdaptTopWindow != 0) {
        const int near = static_cast<int>(page->xres * 5 / 25.4);
        int tops = 0, close = 0;
        for (const EdgePoint& p : tb)
            if (p.side == kSideTop) {
                ++tops;
                if (p.y < near) ++close;
            }
        // The wide window is used when more than half of the top points lie near the page start: 3
        // of 5 suffice, since 5 / 2 is 2.
        wt = close > tops / 2 ? w5 : w35;
    }
    g_EdgeBack1_5mm = static_cast<int32_t>(page->xres * 1.5 / 25.4);
    const Settings& s = g_settings;
    const bool front = shine == 1, back = shine == 2;
    const int lenTh = front ? s.IsShineLengthThFront : s.IsShineLengthThBack;
    const int gradTh = front ? s.IsShineGradThFront : s.IsShineGradThBack;
    const int aveMin = front ? s.IsShineAveMinFront : s.IsShineAveMinBack;
    const int aveMax = front ? s.IsShineAveMaxFront : s.IsShineAveMaxBack;
    const int second = front ? s.SecondEdgePosFront : s.SecondEdgePosBack;
    const int wmax = std::max(w5, wt);
    HeapBlock seg(static_cast<size_t>(std::max(wmax, 1)) * nc),
        diff(static_cast<size_t>(std::max(wmax, 1)) * nc * sizeof(int32_t));
    if (!seg.p || !diff.p) return MemoryError();
    int32_t* d = reinterpret_cast<int32_t*>(diff.p);
    auto usable = [&](int w, const EdgePoint& p) { return w >= 5 && H - w - 1 >= 1 && p.x >= 1 && p.x < W; };
    // The index is advanced at the end of the body only, because after an erase the next point
    // already stands at i.
    for (size_t i = 0; i < tb.size();) {
        EdgePoint& p = tb[i];
        if (p.side == kSideTop) {
            if (usable(wt, p)) {
                const int start = window_start(int64_t(p.y) - wt / 4, wt, H);
                ColumnAverage2x2(page, p.x, start, wt, seg.p);
                ForwardGradient(seg.p, wt, nc == 3, d);
                const EdgePick e = PickEdgeForward(d, wt, nc);
                int pos = e.position;
                if ((front || back) && e.position >= 0) {
                    const int o = nc == 3 ? (seg.p[pos] + seg.p[wt + pos] + seg.p[2 * wt + pos]) / 3 : seg.p[pos];
                    const bool shiny = pos < lenTh && e.value < gradTh && o >= aveMin && o <= aveMax;
                    // Dividing by 254 takes the setting as tenths of a millimetre: 20 at 200 dpi
                    // is pixel 16 of the window. It replaces the found edge only on thick paper.
                    if (shiny && thick) pos = static_cast<int>(double(second) * page->yres / 254 + 0.5);
                }
                p.y = start + pos;
            }
        } else if (p.side == kSideBottom && usable(w5, p)) {
            const int start = window_start(int64_t(p.y) + w5 / 4 - w5, w5, H);
            ColumnAverage2x2(page, p.x, start, w5, seg.p);
            BackwardGradient(seg.p, w5, nc == 3, d);
            const EdgePick e = PickEdgeBackward(d, w5, nc, true);
            if (!e.found && deleteMissing == 1) {
                tb.erase(tb.begin() + static_cast<ptrdiff_t>(i));
                continue;
            }
            p.y = start + e.position;
        }
        ++i;
    }
    return 0;
}

}  // namespace crop
