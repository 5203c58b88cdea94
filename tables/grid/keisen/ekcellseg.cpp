// Evidence for cell lines: the classification of one segment from the pages across it, the
// test that a cell line's ends reach the lines beyond them, and the work-bitmap masking.
#include <stdlib.h>
#include <string.h>

#include <algorithm>

#include "ekcandidate.h"
#include "ekcellline.h"
#include "tablekernels.h"

namespace {

// The pages along one row (across position `across` of a horizontal line): grey pixel x at
// g[x], the rows above and below ga bytes away, colour pixel x at c + 3 x, the bit row b
// (null without bits).
struct Line {
    const uint8_t* g;
    const uint8_t* c;
    const uint8_t* b;
    ptrdiff_t ga, bs;
    // Each page has its own row stride: grey and colour rows are padded to a multiple of 4 bytes,
    // bit rows just to whole bytes. A width of 10 gives 12, 32 and 2 bytes. column_sums works out
    // the same strides and must change with these.
    Line(const SEGPAGES* p, int across) {
        const ptrdiff_t s8 = (p->width + 3) / 4 * 4, s24 = (3 * p->width + 3) / 4 * 4, s1 = (p->width + 7) / 8;
        ga = s8;
        bs = s1;
        g = p->grey + across * s8;
        c = p->colour + across * s24;
        b = p->bits ? p->bits + across * s1 : nullptr;
    }
    inline int grey(int x) const { return g[x]; }
    inline int grey(int x, int da) const { return g[x + da * ga]; }
};

// 64 pixels of a bit row from pixel x, the first in the top bit; bytes past the row read as 0.
inline uint64_t bits_at(const uint8_t* row, int bytes, int x) {
    // The pixel x has to lie inside the row, or the length handed to memcpy goes negative. Nine
    // bytes are gathered because a window starting at bit 1 to 7 of a byte reaches into a ninth.
    const int byte = x >> 3, sh = x & 7;
    uint8_t b[9] = {0, 0, 0, 0, 0, 0, 0, 0, 0};
    memcpy(b, row + byte, static_cast<size_t>(bytes - byte < 9 ? bytes - byte : 9));
    uint64_t w;
    memcpy(&w, b, 8);
    // The first byte in memory must become the top one, so that pixel order equals bit order from
    // the top; this assumes a little-endian machine.
    w = __builtin_bswap64(w);
    return sh ? (w << sh) | (b[8] >> (8 - sh)) : w;
}

// Black pixels of a bit row over a .. b, and the pixels x of a + 2 .. b - 1 whose colour
// differs from that of x - 1 (as many as the profile's interior counts).
TABLE_ROW_KERNEL
void black_and_flips(const uint8_t* row, int bytes, int a, int b, int* blacks, int64_t* flips) {
    int ones = 0, changes = 0;
    for (int x = a; x <= b; x += 64) {
        // k stays within 1 .. 64, so the mask's shift is at most 63; a shift by 64 would be
        // undefined. For 70 pixels the second block has k = 6 and keeps the top 6 bits.
        const int k = b - x + 1 < 64 ? b - x + 1 : 64;
        ones += __builtin_popcountll(bits_at(row, bytes, x) & (~0ull << (64 - k)));
    }
    for (int x = a + 2; x < b; x += 64) {
        const int k = b - x < 64 ? b - x : 64;
        // Two windows one pixel apart are XORed, so a set bit marks a pixel unlike the one before
        // it. Starting at a + 2 keeps x - 1 inside the span too.
        changes += __builtin_popcountll((bits_at(row, bytes, x) ^ bits_at(row, bytes, x - 1)) & (~0ull << (64 - k)));
    }
    *blacks = ones;
    *flips = 100 * static_cast<int64_t>(changes);
}

// The colour steps of the pixels x0 .. x1 - 1 of a row of blue, green, red (pixels x0 - 2
// .. x1 read): each the third of the halved steps |p(x + 1) + p(x) - p(x - 1) - p(x - 2)| / 2
// of its three bytes. The bytes' steps are made in chunks first, then added by pixel.
TABLE_ROW_KERNEL
int64_t colour_steps(const uint8_t* __restrict c, int x0, int x1) {
    constexpr int kChunk = 128;
    int16_t t[3 * kChunk];
    int64_t total = 0;
    for (int a = x0; a < x1; a += kChunk) {
        const int m = x1 - a < kChunk ? x1 - a : kChunk;
        const uint8_t* q = c + 3 * a;
        for (int k = 0; k < 3 * m; ++k) {
            const int v = q[k + 3] + q[k] - q[k - 3] - q[k - 6];
            // Halving the absolute value gives the same result as the abs(v / 2) of column_sums,
            // since C++ division truncates toward zero. The largest value is 255, well within 16
            // bits.
            t[k] = static_cast<int16_t>((v < 0 ? -v : v) >> 1);
        }
        int sum = 0;
        // The third is truncated for each pixel, not once for the sum; column_sums does likewise,
        // so horizontal and vertical lines get equal figures for equal pixels.
        for (int i = 0; i < m; ++i) sum += (t[3 * i] + t[3 * i + 1] + t[3 * i + 2]) / 3;
        total += sum;
    }
    return total;
}

// The grey sums of one across position's row over s0 .. s1: the values, the steps from
// s0 + 2 on, and where the rows above and below are read, the steps across and the
// curvature. In 32-bit lanes: a row of at most 2^16 pixels keeps every sum below 2^31
// (4080 a pixel at most), so they are exact.
TABLE_ROW_KERNEL
void grey_row_sums(const uint8_t* __restrict g, int s0, int s1, int32_t* greys, int32_t* gsteps) {
    int32_t sum = 0, step = 0;
    for (int x = s0; x <= s1; ++x) sum += g[x];
    for (int x = s0 + 2; x < s1; ++x) step += abs(g[x] - g[x - 1]);
    *greys = sum, *gsteps = step;
}

// The step is signed, so rises and falls across the line can cancel. The curvature weighs the
// centre -4, the four sides 2 and the corners -1, in absolute value: flat paper gives 0, and so
// does a straight rule that is uniform along its length, while a single black pixel on white gives
// 2 * 1020 - 1020 = 1020. Large values therefore mean dots, corners and broken edges rather than
// plain lines.
TABLE_ROW_KERNEL
void neighbour_row_sums(const uint8_t* __restrict up, const uint8_t* __restrict g, const uint8_t* __restrict dn,
                        int s0, int s1, int32_t* steps, int32_t* curv) {
    int32_t st = 0, cu = 0;
    for (int x = s0 + 1; x < s1; ++x) {
        const int here = g[x - 1] + g[x] + g[x + 1];
        const int before = up[x - 1] + up[x] + up[x + 1];
        st += (here - before) / 3;
        const int N = up[x], S = dn[x], E = g[x + 1], W = g[x - 1];
        const int diag = up[x + 1] + up[x - 1] + dn[x + 1] + dn[x - 1];
        cu += abs(2 * (N + S + E + W) - 4 * g[x] - diag);
    }
    *steps = st, *curv = cu;
}

// Across means x for direction 2 and y for any other direction, in step with the choice of d in
// ClassifySegment.
inline int across_min(const CELLLINE* l) { return l->direction == 2 ? l->bx1 : l->by1; }
inline int across_max(const CELLLINE* l) { return l->direction == 2 ? l->bx2 : l->by2; }

}  // namespace

// The whole masked field is compared, so an item with a further bit set inside the mask does not
// pass. A null item gives 0.
int IsClass8Only(const LABELITEM* item) { return item && (item->flags & CAND_CLASS_MASK) == CAND_CLASS8; }

// Clears, in place, the pixels of the box that fall in one of the area's outside rectangles; all
// bounds are inclusive. Columns are clipped to the width, but no height is passed, so the caller
// has to keep y1 on the bitmap.
void ClearOutsideRects(uint8_t* bits, int width, int x0, int y0, int x1, int y1, const KEISENAREA* area) {
    if (!bits || !area || !area->outside) return;
    const int bpr = (width + 7) / 8;
    for (int i = 0; i < area->outsideCount; ++i) {
        const HRRECT& r = area->outside[i];
        const int ax = std::max(r.x1, x0), bx = std::min(std::min(r.x2, x1), width - 1);
        const int ay = std::max(r.y1, y0), by = std::min(r.y2, y1);
        for (int y = std::max(ay, 0); y <= by; ++y) {
            uint8_t* row = bits + static_cast<size_t>(y) * bpr;
            // The leftmost pixel is the top bit: x = 10 clears mask 0x20 of byte 1.
            for (int x = std::max(ax, 0); x <= bx; ++x) row[x >> 3] &= static_cast<uint8_t>(~(0x80 >> (x & 7)));
        }
    }
}

// Reads the classes over r0 .. r1 as runs of tone and turns the number of tone changes i into a
// code: up to 1 gives 1, up to 3 gives 2, up to 6 gives 4, more gives 0. With r0 = 10, classes 2 2
// 3 3 2 2 change at offsets 2 and 4, so the code is 2, first is 12 and last is 13. The two light
// flags are written just at a change, so the caller must clear them beforehand.
int ReadPattern(const CELLLINE* line, int r0, int r1, const uint8_t* cls, int base, int light, PATTERNOUT* out) {
    out->first = out->last = (r0 + r1) / 2;
    const int n = r1 - r0 + 1;
    if (n <= 0) return 0;
    const int h = across_min(line);
    // cls starts at across position base, so r0 must not be below base.
    auto raw = [&](int j) { return static_cast<int>(cls[r0 - base + j]); };
    int l = 0, i = 0, f = -1, e = -1, m = -1;
    for (int j = 0; j < n; ++j) {
        int o = raw(j);
        // A single unclassed position between two classed ones takes the class before it, so that
        // one noisy row does not split a run.
        if (o == 0 && j > 0 && j < n - 1 && raw(j - 1) != 0 && raw(j + 1) != 0) o = raw(j - 1);
        // In the light reading the weak classes 5 and 6 count as the firm 2 and 3, which lets
        // faint lines start a run.
        if (light) {
            if (o == 5) o = 2;
            else if (o == 6) o = 3;
        }
        const int s = i > 0 ? f : j;
        const int x = std::max(s, j);
        if (l == 0) {
            if (o >= 1 && o <= 3) {
                l = o;
                // A run starting before the line's near side leaves f unset; such a run counts
                // once a tone change follows it.
                if (r0 + j >= h) f = j, m = -1;
            }
        } else if (o != 0) {
            // Going from a weak class to the firm one of the same tone (5 to 2, 6 to 3) continues
            // the run. The reverse, 2 to 5, is counted as a change.
            if (o == l || o == l - 3) {
                l = o;
            } else {
                out->lastChangeLight = !(o == 3 || o == 6);
                if (i % 2 == 0) out->secondRunLight = o == 2;
                l = o;
                // The first change fixes f, as s is j while i is 0; later changes keep f and move
                // just the end.
                e = x, f = s, m = x;
                ++i;
            }
        } else {
            if (f >= 0) {
                if (m == -1) m = std::max(f, j);
                e = m;
                if (j == n - 1) ++i, e = x, f = s;
            }
            l = 0;
        }
    }
    if (f < 0) return 0;
    e = m == -1 ? f : std::max(e, m);
    out->first = r0 + f;
    // e is the offset where the next run begins, hence the - 1. The maximum keeps last from
    // falling below first when a single edge was found.
    out->last = std::max(r0 + e - 1, r0 + f);
    if (i <= 1) return 1;
    if (i <= 3) return 2;
    if (i <= 6) return 4;
    return 0;
}

// Looks for marks on either side of the line and places an edge at the side away from them: marks
// beyond the far side give the near side, and the reverse. With marks on both sides the one with
// the lower mean curvature wins, the near side on a tie. On a return of 0, *pos is left as it was.
int FindEdgeLine(const CELLLINE* line, int a, int b, const uint8_t* mark, const double* curv, int base, int* pos) {
    if (b < a) return 0;
    const int lo = across_min(line), hi = across_max(line);
    bool B = false, Bn = false, A = false, An = false;
    if (lo <= a) {
        // When the line's near side is at or before the range there is nothing in front of it, so
        // the range's first position stands in.
        B = mark[a - base] != 0, Bn = mark[a - base] == 0;
    } else {
        for (int i = a; i <= std::min(lo - 1, b); ++i) (mark[i - base] ? B : Bn) = true;
    }
    if (hi >= b) {
        A = mark[b - base] != 0, An = mark[b - base] == 0;
    } else {
        for (int i = std::max(hi + 1, a); i <= b; ++i) {
            if (mark[i - base]) A = true;
            if (mark[i - base] == 8) An = true;
        }
    }
    if (!B && !A) return 0;
    if (A && !B) {
        *pos = lo;
    } else if (B && !A) {
        *pos = hi;
    } else {
        if (!An && !Bn) return 0;
        double s1 = 0, s2 = 0;
        int n1 = 0, n2 = 0;
        for (int i = a; i <= std::min(lo, b); ++i) s1 += curv[i - base], ++n1;
        for (int i = std::max(hi, a); i <= b; ++i) s2 += curv[i - base], ++n2;
        const double m1 = n1 ? s1 / n1 : 0, m2 = n2 ? s2 / n2 : 0;
        *pos = m1 > m2 ? hi : lo;
    }
    return 1;
}

namespace {

// The integer sums of the profile of up to 100 across positions.
struct ProfileSums {
    // The 100 entries match the cut to 100 across positions in ClassifySegment; flips are already
    // multiplied by 100.
    int64_t blacks[100], greys[100], flips[100], gsteps[100], csteps[100], steps[100], curv[100];
};

// Along rows: each across position's row on its own.
void row_sums(const SEGPAGES* pages, int s0, int s1, int i, int a, bool neighbours, ProfileSums* t) {
    const Line px(pages, a);
    int blacks = 0;
    int64_t flips = 0;
    int32_t greys = 0, gsteps = 0, steps = 0, curv = 0;
    // Without a bit page the black and flip sums stay 0, so each position reads as having no ink.
    if (px.b) black_and_flips(px.b, static_cast<int>(px.bs), s0, s1, &blacks, &flips);
    grey_row_sums(px.g, s0, s1, &greys, &gsteps);
    // The guard matches the interior count in profile; on shorter spans the colour kernel has no
    // pixel to sum.
    t->csteps[i] = s1 > s0 + 2 ? colour_steps(px.c, s0 + 2, s1) : 0;
    // Without a row on both sides the kernel would read outside the page, so steps and curvature
    // stay 0 there.
    if (neighbours) neighbour_row_sums(px.g - px.ga, px.g, px.g + px.ga, s0, s1, &steps, &curv);
    t->blacks[i] = blacks, t->flips[i] = flips, t->greys[i] = greys, t->gsteps[i] = gsteps;
    t->steps[i] = steps, t->curv[i] = curv;
}

// Along columns: the rows of all across positions w0 .. w0 + n - 1 at once, so that the
// pages are read row by row; [i0, i1) the positions with a neighbour on each side.
void column_sums(const SEGPAGES* p, int s0, int s1, int w0, int n, int i0, int i1, ProfileSums* t) {
    const ptrdiff_t s8 = (p->width + 3) / 4 * 4, s24 = (3 * p->width + 3) / 4 * 4, sb = (p->width + 7) / 8;
    // This path adds to the sums row by row and needs zeros first, whereas row_sums assigns every
    // field of its entry.
    memset(t, 0, sizeof *t);
    auto grey = [&](int y) { return p->grey + y * s8 + w0; };
    auto colour = [&](int y) { return p->colour + y * s24 + 3 * w0; };
    // The two rows alternate by the parity of y. The other one is read from y = s0 + 2 on, when it
    // has been filled by row y - 1.
    uint8_t bits[2][100];  // the black pixels of this row and the one before
    constexpr int kAhead = 4;
    for (int y = s0; y <= s1; ++y) {
        // The rows are far apart, each a few cache lines: the ones a few rows on are fetched
        // ahead (the last rows read are y + 1).
        if (y + kAhead <= s1 + 1) {
            const uint8_t* c = colour(y + kAhead);
            for (int k = 0; k < 3 * n; k += 64) __builtin_prefetch(c + k);
            // The span may start inside a cache line, so stepping by 64 can miss the line of its
            // last byte.
            __builtin_prefetch(c + 3 * n - 1);
            __builtin_prefetch(grey(y + kAhead));
            __builtin_prefetch(grey(y + kAhead) + n - 1);
        }
        const uint8_t* g = grey(y);
        for (int i = 0; i < n; ++i) t->greys[i] += g[i];
        uint8_t* b = bits[y & 1];
        const uint8_t* bu = bits[(y + 1) & 1];
        if (p->bits) {
            const uint8_t* row = p->bits + y * sb;
            for (int i = 0; i < n; ++i) {
                const int x = w0 + i;
                b[i] = (row[x >> 3] >> (7 - (x & 7))) & 1;
                t->blacks[i] += b[i];
            }
        }
        // The same interior as in the row kernels, s0 + 2 .. s1 - 1, so that the colour rows y - 2
        // and y + 1 stay inside the segment.
        if (y >= s0 + 2 && y < s1) {
            const uint8_t* gu = grey(y - 1);
            for (int i = 0; i < n; ++i) t->gsteps[i] += abs(g[i] - gu[i]);
            if (p->bits)
                for (int i = 0; i < n; ++i) t->flips[i] += 100 * (b[i] != bu[i]);
            const uint8_t *p1 = colour(y + 1), *p0 = colour(y), *m1 = colour(y - 1), *m2 = colour(y - 2);
            for (int i = 0; i < n; ++i) {
                int sum = 0;
                for (int c = 3 * i; c < 3 * i + 3; ++c) sum += abs((p1[c] + p0[c] - m1[c] - m2[c]) / 2);
                t->csteps[i] += sum / 3;
            }
        }
        if (y >= s0 + 1 && y < s1) {
            const uint8_t *gu = grey(y - 1), *gd = grey(y + 1);
            // The limits i0 and i1 keep i - 1 and i + 1 on the page. With w0 above 0 the first
            // position reads the pixel just left of the window.
            for (int i = i0; i < i1; ++i) {
                const int here = gu[i] + g[i] + gd[i];
                const int before = gu[i - 1] + g[i - 1] + gd[i - 1];
                t->steps[i] += (here - before) / 3;
                // The compass names are turned by a quarter, with N as the previous across
                // position, so the result equals that of neighbour_row_sums on a transposed page.
                const int N = g[i - 1], S = g[i + 1], E = gd[i], W = gu[i];
                const int diag = gd[i - 1] + gu[i - 1] + gd[i + 1] + gu[i + 1];
                t->curv[i] += abs(2 * (N + S + E + W) - 4 * g[i] - diag);
            }
        }
    }
}

// Step 1 of the classification: the profile of the across positions w0 .. w0 + n - 1 over
// the along positions s0 .. s1.
void profile(const SEGPAGES* pages, int d, int s0, int s1, int w0, int n, int amin, int extent, SEGPROFILE* prof) {
    // Left uninitialised because both branches below fill entries 0 .. n - 1.
    ProfileSums t;
    // The positions with a neighbour on each side across.
    const int i0 = std::max(0, 1 - w0), i1 = std::min(n, extent - 1 - w0);
    if (d == 1)
        for (int i = 0; i < n; ++i) row_sums(pages, s0, s1, i, w0 + i, i >= i0 && i < i1, &t);
    else
        column_sums(pages, s0, s1, w0, n, i0, i1, &t);
    const int positions = s1 - s0 + 1;
    // These counts must equal the loop lengths of the kernels. For s0 = 10 and s1 = 19 there are
    // 10 positions, 7 interior ones (12 .. 18) and 8 inner ones (11 .. 18).
    const int interior = s1 > s0 + 2 ? s1 - s0 - 2 : 0, inner = s1 > s0 + 1 ? s1 - s0 - 1 : 0;
    for (int i = 0; i < n; ++i) {
        const int a = w0 + i;
        prof->black[i] = 100.0 * static_cast<int>(t.blacks[i]) / positions;
        prof->grey[i] = static_cast<double>(t.greys[i]) / positions;
        // For short segments the means keep the zeros ClassifySegment wrote, which also avoids a
        // division by 0.
        if (interior) {
            prof->flips[i] = static_cast<double>(t.flips[i]) / interior;
            prof->greyStep[i] = static_cast<double>(t.gsteps[i]) / interior;
            prof->colourStep[i] = static_cast<double>(t.csteps[i]) / interior;
        }
        if (i >= i0 && i < i1 && inner) {
            prof->step[i] = static_cast<double>(t.steps[i]) / inner;
            prof->curv[i] = static_cast<double>(t.curv[i]) * 3 / 4 / inner;
        }
        // The running sum begins one position before the line's near side, so it measures the tone
        // change from there on and stays 0 earlier.
        if (i > 0 && a >= amin - 1) prof->cumStep[i] = prof->cumStep[i - 1] + prof->step[i];
        double& b = prof->black[i];
        // Many flips mean a broken line, so the black share is pulled toward 50, but not past it:
        // 80 with 20 flips becomes 70, and 62 with 40 flips becomes 50.
        if (b > 60) b = std::max(50.0, b - prof->flips[i] / 2);
        else if (b < 40) b = std::min(50.0, b + prof->flips[i] / 2);
    }
}

}  // namespace

// The box x1 .. y2 gives the segment, and w0 .. w1 the wider across window that is profiled.
// Classes are built over the window, then read first over the segment's own range and, if that
// shows too little, over all of the window. segClass 5 means nothing was found.
void ClassifySegment(const SEGPAGES* pages, const CELLLINE* line, int x1, int y1, int x2, int y2, int w0, int w1,
                     SEGRESULT* out, SEGPROFILE* prof) {
    const int d = line->direction == 2 ? 2 : 1;
    int s0 = d == 1 ? x1 : y1, s1 = d == 1 ? x2 : y2;
    int l0 = d == 1 ? y1 : x1, l1 = d == 1 ? y2 : x2;
    const int alongExtent = d == 1 ? pages->width : pages->height, acrossExtent = d == 1 ? pages->height : pages->width;
    s0 = std::max(s0, 0), s1 = std::min(s1, alongExtent - 1);
    w0 = std::max(w0, 0), w1 = std::min(w1, acrossExtent - 1);
    // The profile sums hold 100 positions; a wider window loses its far end.
    if (w1 - w0 + 1 > 100) w1 = w0 + 99;
    // Clipping to the window keeps the later indexes, which are relative to w0, from going
    // negative.
    l0 = std::max(l0, w0), l1 = std::min(l1, w1);
    const int n = w1 - w0 + 1;
    memset(prof, 0, sizeof *prof);
    // The results are complete before the early return, so an empty range yields class 5,
    // thickness 0 and the middle of the range.
    out->segClass = 5;
    out->alongStart = s0, out->alongEnd = s1;
    out->centre = (l0 + l1) / 2;
    out->thickness = 0;
    out->secondRunLight = out->lastChangeLight = 0;
    if (n <= 0 || s1 < s0 || l1 < l0) return;

    const int amin = across_min(line), extent = acrossExtent;
    // 1. Profile.
    profile(pages, d, s0, s1, w0, n, amin, extent, prof);

    // 2. First classes.
    uint8_t* cls = prof->cls;
    // Class 1 is clear tone, 4 doubtful, 0 mixed. A black share of 20 gives 1 with 5 flips, 4 with
    // 15 and 0 with 25; a share of 30 gives 4 up to 10 flips.
    for (int i = 0; i < n; ++i) {
        const double b = prof->black[i], f = prof->flips[i];
        int c = 0;
        if (b <= 15 || b >= 85) c = 1;
        else if (b <= 25 || b >= 75) c = f <= 10 ? 1 : (f <= 20 ? 4 : 0);
        else if (b <= 35 || b >= 65) c = f <= 10 ? 4 : 0;
        cls[i] = static_cast<uint8_t>(c);
    }
    // Lone doubtful positions go before lone gaps are filled. In 0 4 0 4 0 both 4s vanish; with
    // the loops swapped the middle 0 would become 4 and all three would stay.
    for (int i = 1; i < n - 1; ++i)
        if (cls[i] == 4 && cls[i - 1] == 0 && cls[i + 1] == 0) cls[i] = 0;
    for (int i = 1; i < n - 1; ++i)
        if (cls[i] == 0 && cls[i - 1] != 0 && cls[i + 1] != 0) cls[i] = 4;

    // 3. Second pass, tone range, marks.
    int tmin = 256, tmax = -1;
    double greySum = 0;
    bool toned = false;
    for (int i = 0; i < n; ++i) {
        // A position raised to 4 here is tested again on the next line, so it can reach 1 in the
        // same turn.
        if (cls[i] == 0 && (prof->greyStep[i] <= 10 || prof->colourStep[i] <= 10)) cls[i] = 4;
        if (cls[i] == 4 && std::abs(prof->cumStep[i]) >= 100) cls[i] = 1;
        if (cls[i] == 1 || cls[i] == 4) {
            const int g = static_cast<int>(prof->grey[i]);
            tmin = std::min(tmin, g), tmax = std::max(tmax, g);
            toned = true;
        }
        greySum += prof->grey[i];
        const double cv = prof->curv[i];
        // The marks are codes, not a scale: 8 is the weakest, 7 the middle and 9 the strongest.
        prof->mark[i] = cv >= 150 ? 9 : (cv >= 100 ? 7 : (cv >= 50 ? 8 : 0));
    }
    // 4. Curvature evidence.
    int E = 0;
    // Must run before the next loop, which turns 9 into 7 and so loses the difference between
    // weights 2 and 1.
    for (int i = 0; i < n; ++i) E += prof->mark[i] == 9 ? 2 : (prof->mark[i] == 7 ? 1 : 0);
    for (int i = 0; i < n; ++i) {
        if (prof->mark[i] == 9) prof->mark[i] = 7;
        if (cls[i] == 4 && prof->mark[i] == 0) cls[i] = 1;
    }
    // 5. Tone thresholds.
    const int avg = static_cast<int>(greySum / n);
    int T1 = avg, T2 = avg;
    // A wide range splits at its middle: 40 and 200 give 120. A range under 20 uses its minimum.
    // In between, T1 differs from T2, and that difference is what lets the running step choose the
    // threshold below.
    if (toned) {
        if (avg < tmin || avg > tmax) T1 = T2 = avg;
        else if (tmax - tmin >= 50) T1 = T2 = (tmax + tmin + 1) / 2;
        else if (tmax - tmin < 20) T1 = T2 = tmin;
        else T1 = (tmax + tmin + 1) / 2, T2 = tmin;
    }
    // 6. Tones.
    for (int i = 0; i < n; ++i) {
        int t = T2;
        bool texture = false;
        const double cs = prof->cumStep[i];
        if (T1 != T2 && std::abs(cs) >= 15) {
            // After a fall in grey a position must reach the lightest tone to count as light;
            // after a rise the darkest tone is enough. Steps from 15 to under 30 are too slight to
            // be firm and yield the weak classes.
            t = cs < 0 ? tmax : tmin;
            texture = std::abs(cs) < 30;
        }
        const bool lightLine = prof->black[i] == 0 || (prof->black[i] < 70 && prof->grey[i] >= t);
        if (cls[i] == 1 && !texture) cls[i] = lightLine ? 2 : 3;
        else if (cls[i] == 1 || cls[i] == 4) cls[i] = lightLine ? 5 : 6;
    }
    // 7. Smoothing.
    for (int i = 0; i < n; ++i) {
        const int c = cls[i];
        if (c < 4 || c > 6) continue;
        // Works in place from left to right, so an entry already made firm supports the next: 5 5
        // 0 becomes 2 2 0. A weak class standing alone stays weak.
        const bool before = i > 0 && (cls[i - 1] == c || cls[i - 1] == c - 3);
        const bool after = i < n - 1 && cls[i + 1] == c;
        if (before || after) cls[i] = static_cast<uint8_t>(c - 3);
    }
    // 8. Pattern code.
    PATTERNOUT first{}, pat{};
    int c = ReadPattern(line, l0, l1, cls, w0, 0, &first);
    pat = first;
    // Taken from the first reading alone; secondRunLight, by contrast, follows the latest reading
    // made, even when its code is not used.
    const int lastChangeLight = first.lastChangeLight;
    int secondRunLight = first.secondRunLight;
    if (c <= 1) {
        PATTERNOUT o{};
        const int c2 = ReadPattern(line, l0, l1, cls, w0, 1, &o);
        secondRunLight = o.secondRunLight;
        // The light reading replaces the strict one just when it finds a higher code.
        if (c2 > c) c = c2, pat = o;
    }
    if (c < 2) {
        PATTERNOUT o{};
        int p = ReadPattern(line, w0, w1, cls, w0, 0, &o);
        secondRunLight = o.secondRunLight;
        if (p < 2) {
            PATTERNOUT o2{};
            const int p2 = ReadPattern(line, w0, w1, cls, w0, 1, &o2);
            secondRunLight = o2.secondRunLight;
            if (p2 > p) p = p2, o = o2;
        }
        // The wider window wins if the segment's range gave nothing or the window shows at least
        // code 2; a single edge in the range is kept over a single edge in the window.
        if (c == 0 || p >= 2) c = p, pat = o;
    }
    // 9. Busy patterns and edges.
    if (4 * E >= 5 * n && c > 2) {
        // A mean curvature score of 1.25 or more per position, such as 25 over 20 positions, casts
        // doubt on a many-run pattern, so it is lowered to 2.
        c = 2;
    } else if (c == 0) {
        int pos = 0;
        if (FindEdgeLine(line, l0, l1, prof->mark, prof->curv, w0, &pos) ||
            FindEdgeLine(line, w0, w1, prof->mark, prof->curv, w0, &pos)) {
            c = 1;
            pat.first = pat.last = pos;
        }
    }
    // 10. Output.
    out->secondRunLight = secondRunLight;
    out->lastChangeLight = lastChangeLight;
    if (c == 0) return;
    // Codes 1, 2 and 4 become classes 4, 1 and 3. Thickness is the distance between the end
    // positions: rows 12 .. 13 give thickness 1 and centre 12.
    out->segClass = c == 1 ? 4 : (c == 2 ? 1 : 3);
    out->centre = (pat.first + pat.last) / 2;
    out->thickness = pat.last - pat.first;
}

// Follows pixels of one colour from line `from` to line `to`, keeping on each line those that
// touch a kept pixel of the line before, diagonals included. Returns 1 when the target is reached
// and 0 when the trail breaks. Colour 0 follows set bits, any other value clear ones.
int TraceContinuity(const HRIMAGEINFO* info, int from, int to, int lo, int hi, int colour, int limit, int d) {
    const uint8_t* bits = info ? info->region_bits : nullptr;
    if (!bits || limit <= 0) return 0;
    limit = std::min(limit, 100);
    const int lines = d == 1 ? info->width : info->height;      // a line is a column for d = 1
    const int positions = d == 1 ? info->height : info->width;
    to = std::max(0, std::min(to, lines - 1));
    if (from < 0 || from >= lines) return 0;
    const int step = from < to ? 1 : -1;
    const int c = (lo + hi + 1) / 2;
    // A band wider than limit is cut around its centre: limit 40 with centre 100 leaves 81 .. 119.
    if (hi - lo + 1 > limit) lo = c - limit / 2 + 1, hi = c + limit / 2 - 1;
    lo = std::max(lo, 0), hi = std::min(hi, positions - 1);
    if (hi < lo) return 0;
    // Puts the centre at 3 * limit / 2 in the buffers, which is 150 of 300 at the largest limit,
    // leaving room for the band to widen.
    const int offset = 3 * limit / 2 - c;
    const int bpr = info->bytes_per_row1;
    auto pixel = [&](int line, int p) {
        return d == 1 ? hrimageinfo_bit(bits, line, p, bpr) : hrimageinfo_bit(bits, p, line, bpr);
    };
    const int want = colour == 0 ? 1 : 0;
    uint8_t buf[2][300];
    memset(buf, 0, sizeof buf);
    int par = 0;
    bool any = false;
    for (int p = lo; p <= hi; ++p) {
        const int k = p + offset;
        if (k < 0 || k >= 300) continue;
        buf[par][k] = pixel(from, p) == want;
        any = any || buf[par][k];
    }
    int line;
    // With no matching pixel on the first line, the whole band is taken as the seed and the trace
    // starts one line further back, or one further on at the page edge.
    if (!any) {
        for (int p = lo; p <= hi; ++p) {
            const int k = p + offset;
            if (k >= 0 && k < 300) buf[par][k] = 1;
        }
        line = from - step;
        if (line < 0 || line >= lines) line = from + step;
    } else {
        line = from + step;
    }
    if ((step > 0 && line > to) || (step < 0 && line < to)) return 1;
    for (;; line += step) {
        // The band grows by one on both sides per line, as far as a diagonal trail can move.
        lo = std::max(lo - 1, 0), hi = std::min(hi + 1, positions - 1);
        const uint8_t* prev = buf[par];
        uint8_t* cur = buf[par ^ 1];
        memset(cur, 0, 300);
        any = false;
        for (int p = lo; p <= hi; ++p) {
            const int k = p + offset;
            if (k < 0 || k >= 300) continue;
            const bool near = prev[k] || (k > 0 && prev[k - 1]) || (k < 299 && prev[k + 1]);
            cur[k] = near && pixel(line, p) == want;
            any = any || cur[k];
        }
        if (!any) return 0;
        par ^= 1;
        if (line == to) return 1;
    }
}

// Checks both ends against the lines they are meant to meet. Flags are cleared but never set here,
// and an end without flags keeps its connected value.
void CheckCellLineEnds(const HRIMAGEINFO* info, CELLLINE* l, int gapReach, const KEISENPARAM* kp, int d) {
    (void)kp;
    const bool h = d == 1;
    const int a1 = h ? l->bx1 : l->by1, a2 = h ? l->bx2 : l->by2;  // along
    const int c1 = h ? l->by1 : l->bx1, c2 = h ? l->by2 : l->bx2;  // across
    auto connected = [&](int from, int to) {
        int ok = TraceContinuity(info, from, to, c1, c2, l->sampleFlag ? 1 : 0, gapReach, d);
        // For cell class 4, the single edge, the opposite colour must reach the crossing as well,
        // since such a line lies between two tones.
        if (ok && l->cellClass == 4) ok = TraceContinuity(info, from, to, c1, c2, l->sampleFlag ? 0 : 1, gapReach, d);
        return ok;
    };
    if (l->startFlagA || l->startFlagB) {
        // The trace starts inside the line, its across extent plus 1 from the end, but not past
        // the other end: a1 = 100 with rows 50 .. 53 starts at 104. A ragged tip thus does not
        // decide the result.
        const int from = std::min(a1 + (c2 - c1) + 1, a2);
        const int ok = a1 - l->startCross <= gapReach ? connected(from, l->startCross) : 0;
        if (!ok) l->startFlagA = l->startFlagB = 0;
        l->startConnected = l->startFlagA || l->startFlagB;
    }
    if (l->endFlagA || l->endFlagB) {
        const int from = std::max(a1, a2 - (c2 - c1) - 1);
        // A gap above gapReach fails without a trace. The same value limits the width of the
        // traced band, so 0 or less leaves the end unconnected.
        const int ok = l->endCross - a2 <= gapReach ? connected(from, l->endCross) : 0;
        if (!ok) l->endFlagA = l->endFlagB = 0;
        l->endConnected = l->endFlagA || l->endFlagB;
    }
}
