// Ruled-line planes of one direction from the image information: the Niblack-type line
// plane with its candidate marks and run extension, and the edge plane of line strokes.
#include <string.h>

#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "hrimageinfo.h"
#include "memcorewrapper.h"
#include "tablekernels.h"
#include "tablethreads.h"

namespace {

inline int imin(int a, int b) { return a < b ? a : b; }
inline int imax(int a, int b) { return a > b ? a : b; }

struct LineJob {
    HRIMAGEINFO* info;
    const uint8_t* mask;
    uint8_t* plane;
    int x1, x2, y1, y2;   // pixels analysed
    int c;                // contrast tolerance
    int n, L;             // count limits
    int direction;
    // Direction 1: the run extension (run length a, limit) of every row made as soon as the
    // row is, while it is in the cache.
    bool extendRows;
    int a, limit;
    // The quiet flags of the range's rows (blocks bytes a row from row y1): read from
    // quietIn when given, else made and, when quietOut is given, kept there.
    const uint8_t* quietIn;
    uint8_t* quietOut;
    // The blended thresholds, depth limits and blended contrasts of the range's pixels as
    // three planes of (x2 - x1 + 1) x (y2 - y1 + 1) bytes (null: none): read when
    // adjustedIn, else made into them. They are the same in both directions.
    uint8_t* adjusted;
    bool adjustedIn;
};

}  // namespace

int hrimageinfo_line_flags(const uint8_t* centre, ptrdiff_t step, ptrdiff_t across, int r, int t, int d, int n, int L,
                           int direction) {
    const int win = 2 * r + 1;
    int count2 = 0, count3 = 0, l = 0, run = 0;
    const uint8_t* p = centre - r * step;
    // Counts and runs as selects: the pixels around a light page break any branch pattern.
    for (int i = 0; i < win; ++i, p += step) {
        const int v = *p;
        const int low = v < t;
        count2 += low;
        run = low ? run + 1 : 0;
        l = run > l ? run : l;
        count3 += v < d;
    }
    const bool deep = count3 >= n || centre[0] < d || centre[-step] < d || centre[step] < d;
    if (count2 < n && (direction == 1 || l < L)) return deep ? 8 : 0;

    int count4 = 0, m = 0;
    for (int j = -r; j <= r; ++j) {
        if (j == 0) continue;
        const uint8_t* q = centre + j * across - r * step;
        int cnt = 0, best = 0, cur = 0;
        for (int i = 0; i < win; ++i, q += step) {
            const int high = *q >= t;
            cnt += high;
            cur = high ? cur + 1 : 0;
            best = cur > best ? cur : best;
        }
        if (cnt > count4) count4 = cnt;
        if (best > m) m = best;
    }
    int flags = 0;
    if (count2 >= win - 1 && count4 >= win - 1)
        flags = 3;
    else if (count2 >= n && count4 >= n)
        flags = 2;
    const bool A = l >= L || count2 >= n, Ap = l > L || count2 > n;
    const bool B = m >= L || count4 >= n, Bp = m > L || count4 > n;
    if ((A && Bp) || (Ap && B))
        flags |= 4;
    else if (A && B)
        flags |= 2;
    if (deep) flags |= 8;
    return flags;
}

namespace {

// The pixels go in blocks of 32 and every count of a window position is one plain loop over
// the block: in bytes for windows of at most kByteWindow pixels (32 pixels a vector step),
// in 16 bits for wider ones. Each limit the flags compare a count with becomes a
// "count >= c" test with c clamped to 0 .. win + 1, which keeps the test's outcome for every
// count the window can give.
constexpr int kByteWindow = 254;
constexpr int kFlagBlock = 32;

template <class Count>
struct CountLimits {
    Count n, n1, L, L1, w1;  // count >= n, > n (>= n + 1), >= L, > L, >= win - 1
};

template <class Count>
inline Count clamp_limit(int64_t c, int win) {
    return static_cast<Count>(c < 0 ? 0 : c > win + 1 ? win + 1 : c);
}

template <class Count>
CountLimits<Count> count_limits(int n, int L, int win) {
    return CountLimits<Count>{clamp_limit<Count>(n, win), clamp_limit<Count>(static_cast<int64_t>(n) + 1, win),
                              clamp_limit<Count>(L, win), clamp_limit<Count>(static_cast<int64_t>(L) + 1, win),
                              clamp_limit<Count>(win - 1, win)};
}

// One block of bn <= kFlagBlock pixels. The parallel lines are read only when a kept pixel
// of the block goes past the first count. R, when not 0, is r known when compiled: the
// window loops unroll and the counts stay in registers.
template <class Count, int R>
__attribute__((always_inline)) inline void line_flags_block(const uint8_t* centre, ptrdiff_t step, ptrdiff_t across,
                                                            int r, const uint8_t* __restrict tb,
                                                            const uint8_t* __restrict db,
                                                            const uint8_t* __restrict kb,
                                                            const CountLimits<Count>& c, bool d1, int bn,
                                                            uint8_t* __restrict out) {
    if (R != 0) r = R;
    Count count2[kFlagBlock], l[kFlagBlock], run[kFlagBlock], count3[kFlagBlock];
    Count count4[kFlagBlock], m[kFlagBlock], cnt[kFlagBlock], best[kFlagBlock], cur[kFlagBlock];
    for (int k = 0; k < bn; ++k) count2[k] = l[k] = run[k] = count3[k] = count4[k] = m[k] = 0;
    for (int i = -r; i <= r; ++i) {
        const uint8_t* __restrict p = centre + i * step;
        for (int k = 0; k < bn; ++k) {
            const uint8_t v = p[k];
            const Count low = v < tb[k];
            count2[k] = static_cast<Count>(count2[k] + low);
            run[k] = low ? static_cast<Count>(run[k] + 1) : Count(0);
            l[k] = run[k] > l[k] ? run[k] : l[k];
            count3[k] = static_cast<Count>(count3[k] + (v < db[k]));
        }
    }
    // Whether any pixel needs them, the tests as bytes read back as words: an OR of bytes
    // folded in the vector unit costs as much as a window row.
    uint8_t need[kFlagBlock] = {};
    for (int k = 0; k < bn; ++k)
        need[k] = static_cast<uint8_t>((kb[k] != 0) & ((count2[k] >= c.n) | (!d1 & (l[k] >= c.L))));
    uint64_t words[kFlagBlock / 8];
    memcpy(words, need, sizeof words);
    uint64_t needed = 0;
    for (int k = 0; k < kFlagBlock / 8; ++k) needed |= words[k];
    if (needed) {
        for (int j = -r; j <= r; ++j) {
            if (j == 0) continue;
            for (int k = 0; k < bn; ++k) cnt[k] = best[k] = cur[k] = 0;
            for (int i = -r; i <= r; ++i) {
                const uint8_t* __restrict q = centre + j * across + i * step;
                for (int k = 0; k < bn; ++k) {
                    const Count high = q[k] >= tb[k];
                    cnt[k] = static_cast<Count>(cnt[k] + high);
                    cur[k] = high ? static_cast<Count>(cur[k] + 1) : Count(0);
                    best[k] = cur[k] > best[k] ? cur[k] : best[k];
                }
            }
            for (int k = 0; k < bn; ++k) {
                count4[k] = cnt[k] > count4[k] ? cnt[k] : count4[k];
                m[k] = best[k] > m[k] ? best[k] : m[k];
            }
        }
    }
    const uint8_t* __restrict c0 = centre;
    const uint8_t* __restrict cb = centre - step;
    const uint8_t* __restrict ca = centre + step;
    for (int k = 0; k < bn; ++k) {
        const uint8_t dk = db[k];
        const uint8_t deep = (count3[k] >= c.n) | (c0[k] < dk) | (cb[k] < dk) | (ca[k] < dk);
        const Count c2 = count2[k], c4 = count4[k], lk = l[k], mk = m[k];
        const uint8_t early = (c2 < c.n) & (d1 | (lk < c.L));
        const uint8_t both = (c2 >= c.w1) & (c4 >= c.w1);
        const uint8_t some = (c2 >= c.n) & (c4 >= c.n);
        const uint8_t A = (lk >= c.L) | (c2 >= c.n), Ap = (lk >= c.L1) | (c2 >= c.n1);
        const uint8_t B = (mk >= c.L) | (c4 >= c.n), Bp = (mk >= c.L1) | (c4 >= c.n1);
        const uint8_t strong = (A & Bp) | (Ap & B);
        uint8_t f = both ? 3 : (some ? 2 : 0);
        f |= strong ? 4 : ((A & B) ? 2 : 0);
        f |= deep ? 8 : 0;
        out[k] = early ? (deep ? 8 : 0) : f;
    }
}

template <class Count, int R>
__attribute__((always_inline)) inline void line_flags_blocks(const uint8_t* first, ptrdiff_t step, ptrdiff_t across, int r, const uint8_t* t,
                              const uint8_t* d, const uint8_t* keep, const CountLimits<Count>& c, bool d1, int count,
                              uint8_t* flags) {
    int b0 = 0;
    for (; b0 + kFlagBlock <= count; b0 += kFlagBlock)
        line_flags_block<Count, R>(first + b0, step, across, r, t + b0, d + b0, keep + b0, c, d1, kFlagBlock, flags + b0);
    if (b0 < count)
        line_flags_block<Count, R>(first + b0, step, across, r, t + b0, d + b0, keep + b0, c, d1, count - b0, flags + b0);
}

TABLE_ROW_KERNEL
void line_row_flags_bytes(const uint8_t* first, ptrdiff_t step, ptrdiff_t across, int r, const uint8_t* t,
                          const uint8_t* d, const uint8_t* keep, const CountLimits<uint8_t>& c, bool d1, int count,
                          uint8_t* flags) {
    if (r == 2)
        line_flags_blocks<uint8_t, 2>(first, step, across, r, t, d, keep, c, d1, count, flags);
    else
        line_flags_blocks<uint8_t, 0>(first, step, across, r, t, d, keep, c, d1, count, flags);
}

TABLE_ROW_KERNEL
void line_row_flags_wide(const uint8_t* first, ptrdiff_t step, ptrdiff_t across, int r, const uint8_t* t,
                         const uint8_t* d, const uint8_t* keep, const CountLimits<uint16_t>& c, bool d1, int count,
                         uint8_t* flags) {
    line_flags_blocks<uint16_t, 0>(first, step, across, r, t, d, keep, c, d1, count, flags);
}

}  // namespace

void hrimageinfo_line_row_flags(const uint8_t* first, ptrdiff_t step, ptrdiff_t across, int r, const uint8_t* t,
                                const uint8_t* d, const uint8_t* keep, int n, int L, int direction, int count,
                                uint8_t* flags) {
    const int win = 2 * r + 1;
    const bool d1 = direction == 1;
    // Every pixel kept when no keep row is given.
    constexpr int kChunk = 1024;
    uint8_t all[kChunk];
    if (!keep) memset(all, 1, sizeof all);
    for (int b = 0; b < count; b += kChunk) {
        const int bn = count - b < kChunk ? count - b : kChunk;
        const uint8_t* k = keep ? keep + b : all;
        if (win <= kByteWindow)
            line_row_flags_bytes(first + b, step, across, r, t + b, d + b, k, count_limits<uint8_t>(n, L, win), d1, bn,
                                 flags + b);
        else
            line_row_flags_wide(first + b, step, across, r, t + b, d + b, k, count_limits<uint16_t>(n, L, win), d1, bn,
                                flags + b);
    }
}

namespace {

// A neighbour of smaller deviation with a higher threshold and a comparable contrast lends
// its threshold and contrast; everything in bytes, as selects, so that the row loop runs 32
// pixels a vector step. The limits the contrasts are compared with are turned into byte
// tests that keep every outcome (LineLimits).
struct LineLimits {
    // Each test as "always" | ("some" & the byte comparison), the flags 0 or 1.
    uint8_t highAlways, highSome, highFrom;     // nc > minC: nc >= highFrom
    uint8_t closeAlways, closeSome, closeTo;    // |nc - c0| < jc: |nc - c0| <= closeTo
    uint8_t lowAlways, lowSome, lowTo;          // ce < minC: ce <= lowTo
    uint8_t nearAlways, nearUp, nearDown, nearBy;  // gv - t >= nl, nl = nearBy above 0 (nearUp)
                                                   // or -nearBy (nearDown)
};

LineLimits line_limits(int minC, int jc) {
    LineLimits c{};
    const bool highAlways = minC < 0, highNever = minC >= 255;
    c.highAlways = highAlways;
    c.highSome = !highAlways && !highNever;
    c.highFrom = static_cast<uint8_t>(c.highSome ? minC + 1 : 0);
    const bool closeAlways = jc > 255, closeNever = jc <= 0;
    c.closeAlways = closeAlways;
    c.closeSome = !closeAlways && !closeNever;
    c.closeTo = static_cast<uint8_t>(c.closeSome ? jc - 1 : 0);
    const bool lowAlways = minC > 255, lowNever = minC <= 0;
    c.lowAlways = lowAlways;
    c.lowSome = !lowAlways && !lowNever;
    c.lowTo = static_cast<uint8_t>(c.lowSome ? minC - 1 : 0);
    // gv - t lies in -255 .. 255.
    const int nl = -(minC >> 1);
    const bool nearAlways = nl <= -255, nearNever = nl > 255;
    c.nearAlways = nearAlways;
    c.nearUp = !nearAlways && !nearNever && nl > 0;
    c.nearDown = !nearAlways && !nearNever && nl <= 0;
    c.nearBy = static_cast<uint8_t>(c.nearUp ? nl : c.nearDown ? -nl : 0);
    return c;
}

// A byte mask of a flag of 0 or 1, and a select by it.
inline uint8_t mask_of(uint8_t flag) { return static_cast<uint8_t>(0 - flag); }
inline uint8_t pick(uint8_t mask, uint8_t a, uint8_t b) { return static_cast<uint8_t>((a & mask) | (b & ~mask)); }

inline void take_neighbour(uint8_t nt, uint8_t nd, uint8_t nc, uint8_t dev, uint8_t c0, const LineLimits& c,
                           uint8_t& e, uint8_t& cN) {
    const uint8_t diff = static_cast<uint8_t>((nc > c0 ? nc : c0) - (nc > c0 ? c0 : nc));
    const uint8_t high = c.highAlways | (c.highSome & (nc >= c.highFrom));
    const uint8_t close = c.closeAlways | (c.closeSome & (diff <= c.closeTo));
    // A threshold above e is not 0.
    const uint8_t take = mask_of((nd < dev) & (high | close) & (nt > e));
    e = pick(take, nt, e);
    cN = pick(take, nc, cN);
}

// The threshold information of a row as byte planes: the pixel's own, and r rows up and down.
struct NibRows {
    const uint8_t *thr, *dev, *con;
    ptrdiff_t r;  // r rows, in bytes
};

// The adjusted threshold and the drop test of every pixel of one row (n pixels from `g`);
// the window test then runs only on the pixels kept. The blended threshold (t + 3 e) / 4
// is e less (e - t) / 4 rounded up, e being at least t.
TABLE_ROW_KERNEL
void line_row_thresholds(int n, int r, const LineLimits& lim, const uint8_t* __restrict g,
                         const uint8_t* __restrict gb, const uint8_t* __restrict ga, const uint8_t* __restrict m,
                         NibRows nib, uint8_t* __restrict keep, uint8_t* __restrict darkOut,
                         uint8_t* __restrict limitOut, uint8_t* __restrict ceOut, uint8_t* __restrict pOut) {
    const LineLimits c = lim;
    const uint8_t* __restrict thr = nib.thr;
    const uint8_t* __restrict dev = nib.dev;
    const uint8_t* __restrict con = nib.con;
    const uint8_t* __restrict upThr = thr - nib.r;
    const uint8_t* __restrict upDev = dev - nib.r;
    const uint8_t* __restrict upCon = con - nib.r;
    const uint8_t* __restrict dnThr = thr + nib.r;
    const uint8_t* __restrict dnDev = dev + nib.r;
    const uint8_t* __restrict dnCon = con + nib.r;
    for (int i = 0; i < n; ++i) {
        const uint8_t gv = g[i];
        const uint8_t t = thr[i], c0 = con[i], d0 = dev[i];
        uint8_t e = t, cN = c0;
        // The four neighbours in the order the rule takes them: left, right, up, down.
        take_neighbour(thr[i - r], dev[i - r], con[i - r], d0, c0, c, e, cN);
        take_neighbour(thr[i + r], dev[i + r], con[i + r], d0, c0, c, e, cN);
        take_neighbour(upThr[i], upDev[i], upCon[i], d0, c0, c, e, cN);
        take_neighbour(dnThr[i], dnDev[i], dnCon[i], d0, c0, c, e, cN);
        // gv - t >= -k is gv + k >= t (a sum above 255 passes either way); gv - t >= k is
        // gv >= k and gv - k >= t.
        const uint8_t sum = static_cast<uint8_t>(gv + c.nearBy);
        const uint8_t down = (sum < gv) | (sum >= t);
        const uint8_t up = (gv >= c.nearBy) & (static_cast<uint8_t>(gv - c.nearBy) >= t);
        const uint8_t near = mask_of(c.nearAlways | (c.nearDown & down) | (c.nearUp & up));
        const uint8_t d = static_cast<uint8_t>(e - t);
        const uint8_t blended = static_cast<uint8_t>(e - ((d >> 2) + ((d & 3) != 0)));
        const uint8_t p = pick(near, blended, t);  // the blended threshold is never below t
        const uint8_t ce = pick(near, static_cast<uint8_t>((c0 & cN) + ((c0 ^ cN) >> 1)), c0);
        const uint8_t cq = static_cast<uint8_t>(pick(near, cN, c0) >> 2);
        const uint8_t dark = gv <= p;
        const uint8_t ceLow = c.lowAlways | (c.lowSome & (ce <= c.lowTo));
        const uint8_t lowEdge = (gb[i] <= p) & (ga[i] <= p) & ceLow;
        keep[i] = static_cast<uint8_t>(((m[i] & 7) != 0) & (dark | lowEdge));
        darkOut[i] = dark;
        limitOut[i] = static_cast<uint8_t>(cq >= p ? 0 : p - cq);
        ceOut[i] = ce;
        pOut[i] = p;
    }
}

// The drop test and the dark flags of a row from its blended thresholds and contrasts as
// line_row_thresholds made them, for the other direction's neighbours gb and ga.
TABLE_ROW_KERNEL
void line_row_keep(int n, const LineLimits& lim, const uint8_t* __restrict g, const uint8_t* __restrict gb,
                   const uint8_t* __restrict ga, const uint8_t* __restrict m, const uint8_t* __restrict pIn,
                   const uint8_t* __restrict ceIn, uint8_t* __restrict keep, uint8_t* __restrict darkOut) {
    const LineLimits c = lim;
    for (int i = 0; i < n; ++i) {
        const uint8_t p = pIn[i];
        const uint8_t dark = g[i] <= p;
        const uint8_t ceLow = c.lowAlways | (c.lowSome & (ceIn[i] <= c.lowTo));
        const uint8_t lowEdge = (gb[i] <= p) & (ga[i] <= p) & ceLow;
        keep[i] = static_cast<uint8_t>(((m[i] & 7) != 0) & (dark | lowEdge));
        darkOut[i] = dark;
    }
}

// What the flags make of each kept pixel: 255 in the plane (hit, written into the plane's
// row, which holds zeros there) or a candidate mark (0 or 1 in `mark`). The contrast is low
// below minC, or below minC / 3 with flag 1 (3 ce < minC); both tests in bytes, as in
// LineLimits, so that the loop runs 32 pixels a vector step.
struct ActionLimits {
    uint8_t plainAlways, plainSome, plainTo;    // ce < minC: ce <= plainTo
    uint8_t tripleAlways, tripleSome, tripleTo;  // 3 ce < minC: ce <= tripleTo
};

ActionLimits action_limits(int minC) {
    ActionLimits c{};
    // ce lies in 0 .. 255: never low for minC <= 0, always for minC above 255 (765).
    c.plainAlways = minC > 255;
    c.plainSome = minC >= 1 && minC <= 255;
    c.plainTo = static_cast<uint8_t>(c.plainSome ? minC - 1 : 0);
    c.tripleAlways = minC > 765;
    c.tripleSome = minC >= 1 && minC <= 765;
    c.tripleTo = static_cast<uint8_t>(c.tripleSome ? (minC - 1) / 3 : 0);
    return c;
}

TABLE_ROW_KERNEL
void line_row_actions(int n, const ActionLimits& lim, const uint8_t* __restrict keep, const uint8_t* __restrict dark,
                      const uint8_t* __restrict ce, const uint8_t* __restrict flags, uint8_t* __restrict hit,
                      uint8_t* __restrict mark) {
    const ActionLimits c = lim;
    for (int i = 0; i < n; ++i) {
        const uint8_t f = flags[i], d = dark[i] != 0, k = keep[i] != 0, v = ce[i];
        const uint8_t lowPlain = c.plainAlways | (c.plainSome & (v <= c.plainTo));
        const uint8_t lowTriple = c.tripleAlways | (c.tripleSome & (v <= c.tripleTo));
        const uint8_t low = pick(mask_of(f & 1), lowTriple, lowPlain);
        const uint8_t strong = (f >> 2) & 1;
        const uint8_t lowMark = ((f >> 1) & 1) | ((d ^ 1) & (strong ^ 1) & ((f >> 3) & 1));
        const uint8_t highMark = (strong ^ 1) & ((f & 10) != 0);
        mark[i] = static_cast<uint8_t>(k & pick(mask_of(low), lowMark, highMark));
        hit[i] = mask_of(k & (low ^ 1) & d & strong);
    }
}

// Marks of 0 or 1, four pixels to a byte of the mark row: the first pixel in bit 7, the
// others in bits 5, 3 and 1. The four bytes as one word (the first the lowest byte), one
// product puts each where it goes in the word's top byte, no two terms meeting: pixel q
// (at bit 8 q) times 2^(31 - 10 q) lands on bit 31 - 2 q.
TABLE_ROW_KERNEL
void pack_marks(int count, const uint8_t* __restrict q, uint8_t* __restrict out) {
    constexpr uint32_t spread = (1u << 31) | (1u << 21) | (1u << 11) | (1u << 1);
    for (int b = 0; b < count; ++b) {
        uint32_t w;
        memcpy(&w, q + 4 * b, 4);
        out[b] = static_cast<uint8_t>(out[b] | ((w * spread) >> 24));
    }
}

// The blocks of kFlagBlock pixels of a row in which no pixel can give anything: where every
// grey value the windows read (rows y - r .. y + r, columns r beyond the block) is at or
// above every threshold that can reach the block (the own thresholds and those of the
// neighbours r away, which bound the blended threshold and the depth limit), no window
// pixel is below the threshold or the depth limit, so every flag is 0 and the pixel neither
// hits nor takes a mark. The extremes are taken a row at a time over each block widened by
// r on both sides (block_extremes), and a row's serve the 2 r + 1 rows whose windows reach
// it (QuietRows).
template <bool Max>
inline uint8_t extreme(uint8_t a, uint8_t b) {
    return Max ? (a > b ? a : b) : (a < b ? a : b);
}

// The minimum (or maximum) of row[b - r .. b + bn + r - 1] for every block b of n pixels.
// A whole block's 32 + 2 r bytes are two overlapping vectors when 2 r <= 32.
template <bool Max, int R>
__attribute__((always_inline)) inline void block_extremes_of(int n, int r, const uint8_t* row,
                                                             uint8_t* __restrict out) {
    if (R != 0) r = R;
    const uint8_t* __restrict p0 = row - r;
    int b = 0, k = 0;
    if (2 * r <= kFlagBlock) {
        for (; b + kFlagBlock <= n; b += kFlagBlock, ++k) {
            const uint8_t* __restrict p = p0 + b;
            uint8_t v = Max ? 0 : 255;
            for (int i = 0; i < kFlagBlock; ++i) v = extreme<Max>(v, extreme<Max>(p[i], p[i + 2 * r]));
            out[k] = v;
        }
    }
    for (; b < n; b += kFlagBlock, ++k) {
        const int e = (n - b < kFlagBlock ? n - b : kFlagBlock) + 2 * r;
        const uint8_t* __restrict p = p0 + b;
        uint8_t v = Max ? 0 : 255;
        for (int i = 0; i < e; ++i) v = extreme<Max>(v, p[i]);
        out[k] = v;
    }
}

// Both extremes of a row: the grey minimum and the threshold maximum of every block.
TABLE_ROW_KERNEL
void block_extremes(int n, int r, const uint8_t* grey, const uint8_t* thr, uint8_t* lowest, uint8_t* highest) {
    if (r == 2) {
        block_extremes_of<false, 2>(n, r, grey, lowest);
        block_extremes_of<true, 2>(n, r, thr, highest);
    } else {
        block_extremes_of<false, 0>(n, r, grey, lowest);
        block_extremes_of<true, 0>(n, r, thr, highest);
    }
}

// The block extremes of the last 2 r + 1 rows a thread has looked at, each row's made once
// however many rows of the thread read it.
struct QuietRows {
    int r, slots, blocks, n;
    int32_t* row;      // the row each slot holds, -1 for none
    uint8_t* lowest;   // slots x blocks each
    uint8_t* highest;

    int slot(int y, const uint8_t* grey, ptrdiff_t s, const uint8_t* thr, ptrdiff_t w) {
        const int i = y % slots;
        if (row[i] != y) {
            block_extremes(n, r, grey + y * s, thr + y * w, lowest + i * blocks, highest + i * blocks);
            row[i] = y;
        }
        return i;
    }

    // quiet[k] for row y, `lo` a work row of blocks bytes; `grey` and `thr` point at pixel x1
    // of row 0.
    void flags(int y, const uint8_t* grey, ptrdiff_t s, const uint8_t* thr, ptrdiff_t w, uint8_t* __restrict lo,
               uint8_t* __restrict quiet) {
        // The 2 r + 1 rows fall in distinct slots: none is evicted while the others are read.
        const uint8_t* __restrict first = lowest + slot(y - r, grey, s, thr, w) * blocks;
        for (int k = 0; k < blocks; ++k) lo[k] = first[k];
        for (int j = 1 - r; j <= r; ++j) {
            const uint8_t* __restrict l = lowest + slot(y + j, grey, s, thr, w) * blocks;
            for (int k = 0; k < blocks; ++k) lo[k] = extreme<false>(lo[k], l[k]);
        }
        const uint8_t* __restrict hu = highest + slot(y - r, grey, s, thr, w) * blocks;
        const uint8_t* __restrict h0 = highest + slot(y, grey, s, thr, w) * blocks;
        const uint8_t* __restrict hd = highest + slot(y + r, grey, s, thr, w) * blocks;
        for (int k = 0; k < blocks; ++k) quiet[k] = lo[k] >= extreme<true>(extreme<true>(hu[k], hd[k]), h0[k]);
    }
};

void extend_row_along(uint8_t* p, const uint8_t* marks, int x1, int n, int a, int limit, uint8_t* m);

constexpr int kLineBand = 16;

int line_rows(void* jobPtr, int index, int count) {
    const LineJob* job = static_cast<const LineJob*>(jobPtr);
    const HRIMAGEINFO* info = job->info;
    const int w = info->width, r = info->param.window / 2, minC = info->param.min_contrast;
    const ptrdiff_t s = info->stride8;
    const ptrdiff_t step = job->direction == 1 ? 1 : s, across = job->direction == 1 ? s : 1;
    const int x1 = job->x1, n = job->x2 - job->x1 + 1;
    if (n <= 0) return 0;
    // Per-row results of the threshold step (kept, dark, depth limit, blended contrast; the
    // window test reads the own thresholds from their plane), the window flags (the pixels that become 255 go straight into the plane),
    // the pixels that take a mark as whole mark bytes (the pixels before x1 and after x2 in
    // them unmarked); the work rows of the quiet blocks and their flags.
    const int lead = x1 & 3, markCount = (lead + n + 3) / 4;
    const int blocks = (n + kFlagBlock - 1) / kFlagBlock;
    const int slots = 2 * r + 1;
    const size_t quietBytes = static_cast<size_t>(2 + 2 * slots) * blocks + sizeof(int32_t) * slots;
    // The marks as bytes for the run extension, with room for three pixels on either side.
    const size_t extendBytes = job->extendRows ? (static_cast<size_t>(n) + 8 + 3) / 4 * 4 : 0;
    // The slots' row numbers first, on the block's alignment.
    int32_t* const rowIds = static_cast<int32_t*>(
        ocr_mem_malloc(static_cast<size_t>(6) * n + 4 * markCount + quietBytes + extendBytes, OCR_MEM_HERE));
    if (!rowIds) return HRIMAGEINFO_NO_MEMORY;
    for (int i = 0; i < slots; ++i) rowIds[i] = -1;
    uint8_t* const keep = reinterpret_cast<uint8_t*>(rowIds + slots);
    uint8_t* const darkRow = keep + n;
    uint8_t* const limitRow = darkRow + n;
    uint8_t* const ceRow = limitRow + n;
    uint8_t* const pRow = ceRow + n;
    uint8_t* const flagRow = pRow + n;
    uint8_t* const markRow = flagRow + n;
    uint8_t* const quiet = markRow + 4 * markCount;
    uint8_t* const lowRow = quiet + blocks;
    uint8_t* const extremes = lowRow + blocks;
    uint8_t* const extendMarks = extremes + static_cast<size_t>(2 * slots) * blocks + 4;
    QuietRows rows{r, slots, blocks, n, rowIds, extremes, extremes + static_cast<size_t>(slots) * blocks};
    memset(markRow, 0, static_cast<size_t>(4) * markCount);
    const LineLimits limits = line_limits(minC, job->c);
    const ActionLimits actionLimits = action_limits(minC);
    // The window flags' count limits once for all the runs when the counts fit bytes.
    const int win = 2 * r + 1;
    const bool byteCounts = win <= kByteWindow;
    const CountLimits<uint8_t> byteLimits = count_limits<uint8_t>(job->n, job->L, win);
    // A quiet block gives nothing only when a window without a single low pixel ends early.
    const bool quietBlocks = job->n >= 1 && (job->direction == 1 || job->L >= 1);
    // The participants take bands of kLineBand consecutive rows in turn: within a band each
    // row's block extremes serve the 2 r + 1 rows that read them.
    auto nextRow = [&](int y) {
        return (y - job->y1 + 1) % kLineBand != 0 ? y + 1 : y + 1 + (count - 1) * kLineBand;
    };
    for (int y = job->y1 + index * kLineBand; y <= job->y2; y = nextRow(y)) {
        const uint8_t* grey = info->gray8 + y * s;
        const uint8_t* mask = job->mask + y * s;
        uint8_t* out = job->plane + y * s;
        uint8_t* marks = info->planes + static_cast<ptrdiff_t>(y) * 2 * info->bytes_per_row1;
        memset(marks, 0, static_cast<size_t>(2) * info->bytes_per_row1);
        const ptrdiff_t o = static_cast<ptrdiff_t>(y) * w + x1;
        const ptrdiff_t kept = static_cast<ptrdiff_t>(y - job->y1) * blocks;
        // The row's adjusted thresholds: the shared planes' row, or the work rows.
        const size_t adjustedPlane = static_cast<size_t>(n) * (job->y2 - job->y1 + 1);
        uint8_t* const adjustedRow = job->adjusted ? job->adjusted + static_cast<size_t>(y - job->y1) * n : nullptr;
        uint8_t* const pAt = adjustedRow ? adjustedRow : pRow;
        uint8_t* const limitAt = adjustedRow ? adjustedRow + adjustedPlane : limitRow;
        uint8_t* const ceAt = adjustedRow ? adjustedRow + 2 * adjustedPlane : ceRow;
        const uint8_t* quietRow = quiet;
        if (quietBlocks && job->quietIn) {
            quietRow = job->quietIn + kept;
        } else if (quietBlocks) {
            uint8_t* const q = job->quietOut ? job->quietOut + kept : quiet;
            rows.flags(y, info->gray8 + x1, s, info->nib_threshold + x1, w, lowRow, q);
            quietRow = q;
        } else {
            memset(quiet, 0, static_cast<size_t>(blocks));
        }
        // The runs of blocks that are not quiet, each through the three steps, which write
        // the plane's row there; the quiet runs' stretches cleared.
        for (int k0 = 0; k0 < blocks;) {
            if (quietRow[k0]) {
                int k1 = k0 + 1;
                while (k1 < blocks && quietRow[k1]) ++k1;
                const int b0 = k0 * kFlagBlock;
                memset(out + x1 + b0, 0, static_cast<size_t>(imin(n, k1 * kFlagBlock) - b0));
                k0 = k1;
                continue;
            }
            int k1 = k0 + 1;
            while (k1 < blocks && !quietRow[k1]) ++k1;
            const int b0 = k0 * kFlagBlock, b1 = imin(n, k1 * kFlagBlock), bn = b1 - b0;
            k0 = k1;
            const int xa = x1 + b0;
            const NibRows nibRows{info->nib_threshold + o + b0, info->nib_deviation + o + b0,
                                  info->nib_contrast + o + b0, static_cast<ptrdiff_t>(r) * w};
            if (job->adjustedIn)
                line_row_keep(bn, limits, grey + xa, grey + xa - step, grey + xa + step, mask + xa, pAt + b0, ceAt + b0,
                              keep + b0, darkRow + b0);
            else
                line_row_thresholds(bn, r, limits, grey + xa, grey + xa - step, grey + xa + step, mask + xa, nibRows,
                                    keep + b0, darkRow + b0, limitAt + b0, ceAt + b0, pAt + b0);
            if (byteCounts)
                line_row_flags_bytes(grey + xa, step, across, r, nibRows.thr, limitAt + b0, keep + b0, byteLimits,
                                     job->direction == 1, bn, flagRow + b0);
            else
                hrimageinfo_line_row_flags(grey + xa, step, across, r, nibRows.thr, limitAt + b0, keep + b0, job->n,
                                           job->L, job->direction, bn, flagRow + b0);
            // The mark bytes the run touches, with the pixels of theirs outside it unmarked.
            uint8_t* const runMarks = markRow + lead + b0;
            const int before = imin(lead + b0, 3);
            memset(runMarks - before, 0, static_cast<size_t>(before));
            memset(runMarks + bn, 0, static_cast<size_t>(imin(3, 4 * markCount - (lead + b1))));
            line_row_actions(bn, actionLimits, keep + b0, darkRow + b0, ceAt + b0, flagRow + b0, out + xa, runMarks);
            // Marks: four pixels of 2 bits to a byte, from x1 rounded down to a byte.
            const int m0 = (lead + b0) >> 2, m1 = (lead + b1 - 1) >> 2;
            pack_marks(m1 - m0 + 1, markRow + 4 * m0, marks + (x1 >> 2) + m0);
        }
        if (job->extendRows) extend_row_along(out + x1, marks, x1, n, job->a, job->limit, extendMarks);
    }
    ocr_mem_free(rowIds, OCR_MEM_HERE);
    return 0;
}

// Run extension along a line, one pixel after the other: after a run of at least a non-zero
// pixels the following zero pixels that carry the candidate mark become 128, at most
// `limit` of them, up to the first unmarked or non-zero pixel; the run count restarts at
// every zero pixel and after every extension. `k` counts the pixels extended so far (0 when
// not extending).
struct RunState {
    int32_t run = 0, k = 0;
};

inline void extend_step(RunState& st, uint8_t* p, bool marked, int a, int limit) {
    const bool nz = *p != 0;
    if (st.k > 0) {
        if (!nz && marked) {
            *p = 128;
            if (++st.k == limit) st.k = st.run = 0;
        } else {
            st.k = 0;
            st.run = nz ? 1 : 0;
        }
    } else if (nz) {
        ++st.run;
    } else if (st.run >= a && marked && limit >= 1) {
        *p = 128;
        st.run = 0;
        st.k = limit == 1 ? 0 : 1;
    } else {
        st.run = 0;
    }
}

// The marks of a row's pixels x1 .. x1 + n - 1 as bytes of 0 or 1. A mark byte's pixels
// (bits 7, 5, 3, 1) become its word's four bytes by one product: shifted down one, pixel q
// sits at bit 6 - 2 q, and 1 + 2^10 + 2^20 + 2^30 puts a copy of it at bit 8 q + 6, no two
// of the sixteen copies meeting (so no carry), whatever the other pixels hold.
inline uint32_t mark_pixels(uint8_t b) {
    const uint32_t x = static_cast<uint32_t>(b >> 1) & 0x55u;
    return ((x * 0x40100401u) >> 6) & 0x01010101u;
}

TABLE_ROW_KERNEL
void unpack_mark_bytes(int count, const uint8_t* __restrict marks, uint8_t* __restrict out) {
    for (int j = 0; j < count; ++j) {
        const uint32_t v = mark_pixels(marks[j]);
        memcpy(out + 4 * j, &v, 4);
    }
}

void unpack_marks(const uint8_t* marks, int x1, int n, uint8_t* out) {
    // Whole mark bytes from x1 rounded down; out holds room for the three pixels before.
    const int first = x1 >> 2, last = (x1 + n - 1) >> 2;
    unpack_mark_bytes(last - first + 1, marks + first, out - (x1 & 3));
}

// 0x80 in every zero byte of a word, exactly (no borrow reaches a neighbouring byte).
inline uint64_t zero_bytes(uint64_t w) {
    constexpr uint64_t low7 = 0x7F7F7F7F7F7F7F7Full;
    return ~(((w & low7) + low7) | w | low7);
}

// The first zero byte of p[i .. n - 1] (n when none), and the last of p[0 .. i] (-1 when none).
inline int next_zero(const uint8_t* p, int i, int n) {
    for (; i + 8 <= n; i += 8) {
        uint64_t w;
        memcpy(&w, p + i, 8);
        if (const uint64_t z = zero_bytes(w)) return i + __builtin_ctzll(z) / 8;
    }
    while (i < n && p[i]) ++i;
    return i;
}
inline int previous_zero(const uint8_t* p, int i) {
    for (; i >= 7; i -= 8) {
        uint64_t w;
        memcpy(&w, p + i - 7, 8);
        if (const uint64_t z = zero_bytes(w)) return i - __builtin_clzll(z) / 8;
    }
    while (i >= 0 && p[i]) --i;
    return i;
}

// The extension of one row of direction 1, forward and then backward: p the row's pixel
// x1, `marks` its mark row, m room for the marks as bytes (three pixels before and after).
void extend_row_along(uint8_t* p, const uint8_t* marks, int x1, int n, int a, int limit, uint8_t* m) {
    // A row without a non-zero pixel has no run to extend (with a above 0), one without a
    // mark no pixel to extend into.
    if (a > 0 && table_next_nonzero(p, 0, n) == n) return;
    const int markBytes = ((x1 + n - 1) >> 2) - (x1 >> 2) + 1;
    if (table_next_with_bits(marks + (x1 >> 2), 0, markBytes, 0xAA) == markBytes) return;
    unpack_marks(marks, x1, n, m);
    // Zero pixels while no run is counted change nothing (with a above 0): skipped.
    // Non-zero pixels while none is being extended only lengthen the run: taken a stretch
    // at a time.
    RunState st;
    for (int i = 0; i < n; ++i) {
        if (a > 0 && st.run == 0 && st.k == 0) {
            i = table_next_nonzero(p, i, n);
            if (i == n) break;
        }
        if (st.k == 0 && p[i] != 0) {
            const int j = next_zero(p, i, n);
            st.run += j - i;
            i = j - 1;
            continue;
        }
        extend_step(st, p + i, m[i] != 0, a, limit);
    }
    st = RunState{};
    for (int i = n - 1; i >= 0; --i) {
        if (a > 0 && st.run == 0 && st.k == 0) {
            i = table_previous_nonzero(p, i);
            if (i < 0) break;
        }
        if (st.k == 0 && p[i] != 0) {
            const int j = previous_zero(p, i);
            st.run += i - j;
            i = j + 1;
            continue;
        }
        extend_step(st, p + i, m[i] != 0, a, limit);
    }
}

// One row of the columns' run extension (direction 2), every column a lane: the same step as
// extend_step, as selects.
TABLE_ROW_KERNEL
void extend_row(int n, uint8_t* __restrict row, const uint8_t* __restrict marked, int32_t* __restrict run,
                int32_t* __restrict k, int a, int limit) {
    const int32_t canStart = limit >= 1;
    for (int i = 0; i < n; ++i) {
        const int32_t v = row[i];
        const int32_t nz = v != 0, zero = v == 0, mk = marked[i] != 0;
        const int32_t kv = k[i], rv = run[i];
        const int32_t ext = kv > 0;
        const int32_t grow = ext & zero & mk;
        const int32_t start = (ext ^ 1) & zero & (rv >= a) & mk & canStart;
        row[i] = static_cast<uint8_t>((grow | start) ? 128 : v);
        const int32_t nk = grow * (kv + 1) + start;
        k[i] = nk == limit ? 0 : nk;
        // Extending, a non-zero pixel starts a new run of 1; counting, it lengthens the run.
        run[i] = nz * (ext ? 1 : rv + 1);
    }
}

// The same step with the states in bytes, 32 columns a vector step, for a limit of at most
// 255: the extension count stays below the limit, and the run is counted only up to `cap`
// (a, at least 1), which keeps every "run >= a" test.
TABLE_ROW_KERNEL
void extend_row_bytes(int n, uint8_t* __restrict row, const uint8_t* __restrict marked, uint8_t* __restrict run,
                      uint8_t* __restrict k, uint8_t a, uint8_t cap, uint8_t limit) {
    // Masks and bit operations only: the compiler turns byte selects into branches.
    const uint8_t canStart = limit >= 1;
    for (int i = 0; i < n; ++i) {
        const uint8_t v = row[i];
        const uint8_t zero = v == 0, mk = marked[i] != 0;
        const uint8_t kv = k[i], rv = run[i];
        const uint8_t ext = kv != 0;
        const uint8_t grow = ext & zero & mk;
        const uint8_t start = (ext ^ 1) & zero & (rv >= a) & mk & canStart;
        const uint8_t set = static_cast<uint8_t>(0 - (grow | start));
        row[i] = static_cast<uint8_t>((set & 128) | (~set & v));
        const uint8_t nk = static_cast<uint8_t>((static_cast<uint8_t>(0 - grow) & (kv + 1)) | start);
        k[i] = static_cast<uint8_t>(nk & ~static_cast<uint8_t>(0 - (nk == limit)));
        // The run never passes cap, so one more is rv + 1 below it and cap at it.
        const uint8_t longer = static_cast<uint8_t>(rv + (rv < cap));
        const uint8_t e = static_cast<uint8_t>(0 - ext);
        run[i] = static_cast<uint8_t>(static_cast<uint8_t>(zero - 1) & ((e & 1) | (~e & longer)));
    }
}

}  // namespace

void* binarizeNiblackForRuledLineThread(void* block) { return table_share_body(block); }

int hrimageinfo_extend_runs(const HRIMAGEINFO* info, const HRRECT* range, int a, int b, int direction,
                            uint8_t* plane) {
    const int x1 = range->x1, x2 = range->x2, y1 = range->y1, y2 = range->y2;
    if (x1 > x2 || y1 > y2) return 0;
    const int s = info->stride8;
    const int limit = b / 2 + 1;
    const int marksRow = 2 * info->bytes_per_row1;
    const int n = x2 - x1 + 1;
    // A row's marks as bytes (room for the three pixels before x1 and after x2), and the
    // states of the columns.
    const size_t markBytes = (static_cast<size_t>(n) + 8 + 3) / 4 * 4;
    uint8_t* work = static_cast<uint8_t*>(
        ocr_mem_malloc(markBytes + (direction == 1 ? 0 : 2 * sizeof(int32_t) * n), OCR_MEM_HERE));
    if (!work) return HRIMAGEINFO_NO_MEMORY;
    uint8_t* const m = work + 4;
    if (direction == 1) {
        for (int y = y1; y <= y2; ++y) {
            extend_row_along(plane + static_cast<ptrdiff_t>(y) * s + x1,
                             info->planes + static_cast<ptrdiff_t>(y) * marksRow, x1, n, a, limit, m);
        }
    } else {
        // Columns: every row at a time, a state per column, downwards and then upwards.
        int32_t* const run = reinterpret_cast<int32_t*>(work + markBytes);
        int32_t* const k = run + n;
        // Byte states when the counts they compare fit a byte.
        const bool bytes = a <= 255 && limit >= 0 && limit <= 255;
        uint8_t* const run8 = reinterpret_cast<uint8_t*>(run);
        uint8_t* const k8 = run8 + n;
        const uint8_t a8 = static_cast<uint8_t>(a < 0 ? 0 : a), cap = static_cast<uint8_t>(a < 1 ? 1 : a);
        // With a above 0, a row of zeros met while every column's run and count are 0
        // changes nothing and leaves them 0: skipped. They are all 0 after a row that ends
        // all zero (a pixel extended is not zero, a zero pixel ends its column's run).
        for (int pass = 0; pass < 2; ++pass) {
            memset(run, 0, 2 * sizeof(int32_t) * n);
            bool clear = true;
            for (int j = 0; j <= y2 - y1; ++j) {
                const int y = pass == 0 ? y1 + j : y2 - j;
                uint8_t* const row = plane + static_cast<ptrdiff_t>(y) * s + x1;
                if (a > 0 && clear && table_next_nonzero(row, 0, n) == n) continue;
                unpack_marks(info->planes + static_cast<ptrdiff_t>(y) * marksRow, x1, n, m);
                if (bytes)
                    extend_row_bytes(n, row, m, run8, k8, a8, cap, static_cast<uint8_t>(limit));
                else
                    extend_row(n, row, m, run, k, a, limit);
                clear = table_next_nonzero(row, 0, n) == n;
            }
        }
    }
    ocr_mem_free(work, OCR_MEM_HERE);
    return 0;
}

void hrimageinfo_line_share_free(HRLINESHARE* share) {
    if (!share) return;
    if (share->quiet) ocr_mem_free(share->quiet, OCR_MEM_HERE);
    if (share->adjusted) ocr_mem_free(share->adjusted, OCR_MEM_HERE);
    *share = HRLINESHARE{};
}

int hrimageinfo_ruled_line_niblack(HRIMAGEINFO* info, const HRRECT* region, int a, int b, int c, const uint8_t* mask,
                                   int direction, uint8_t** plane) {
    return hrimageinfo_ruled_line_niblack_shared(info, region, a, b, c, mask, direction, plane, nullptr);
}

int hrimageinfo_ruled_line_niblack_shared(HRIMAGEINFO* info, const HRRECT* region, int a, int b, int c,
                                          const uint8_t* mask, int direction, uint8_t** plane, HRLINESHARE* share) {
    if (direction != 1 && direction != 2) return HRIMAGEINFO_INVALID;
    if (!info || !info->gray8 || !info->magnitude8 || !plane || !region || !mask || !info->nib_threshold ||
        !info->planes)
        return HRIMAGEINFO_INVALID;
    const int w = info->width, h = info->height, s = info->stride8;
    const size_t planeSize = static_cast<size_t>(s) * h;
    const bool fresh = !*plane;
    if (fresh) {
        *plane = static_cast<uint8_t*>(ocr_mem_calloc(planeSize, 1, OCR_MEM_HERE));
        if (!*plane) return HRIMAGEINFO_NO_MEMORY;
    }

    LineJob job{};
    job.info = info;
    job.mask = mask;
    job.plane = *plane;
    job.c = c;
    job.direction = direction;
    job.extendRows = direction == 1;
    job.a = a;
    job.limit = b / 2 + 1;
    if (a == 0) {
        job.n = job.L = info->param.window + 1;
    } else {
        job.n = static_cast<int>(0.85 * a);
        job.L = static_cast<int>(0.7 * a);
    }
    const int r = info->param.window / 2;
    job.x1 = imax(r, region->x1);
    job.x2 = imin(w - r - 1, region->x2);
    job.y1 = imax(r, region->y1);
    job.y2 = imin(h - r - 1, region->y2);
    // Both planes end zero but for what the rows write: the rows of the range clear their
    // own stretch (plane) and mark row just before writing them, while they are in the
    // cache; everything else is cleared here.
    const size_t marksRow = static_cast<size_t>(2) * info->bytes_per_row1;
    if (job.x1 > job.x2 || job.y1 > job.y2) {
        if (!fresh) memset(*plane, 0, planeSize);
        memset(info->planes, 0, marksRow * h);
        return 0;
    }
    memset(info->planes, 0, marksRow * job.y1);
    memset(info->planes + marksRow * (job.y2 + 1), 0, marksRow * (h - 1 - job.y2));
    if (!fresh) {
        uint8_t* p = *plane;
        memset(p, 0, static_cast<size_t>(s) * job.y1);
        for (int y = job.y1; y <= job.y2; ++y) {
            uint8_t* row = p + static_cast<size_t>(y) * s;
            memset(row, 0, static_cast<size_t>(job.x1));
            memset(row + job.x2 + 1, 0, static_cast<size_t>(s - 1 - job.x2));
        }
        memset(p + static_cast<size_t>(s) * (job.y2 + 1), 0, static_cast<size_t>(s) * (h - 1 - job.y2));
    }
    // The quiet flags from the share when it holds this range's, else made into it when it
    // can take them (the rows that make them write them).
    const int blocks = (job.x2 - job.x1 + kFlagBlock) / kFlagBlock;
    const int minC = info->param.min_contrast;
    bool keepQuiet = false, keepAdjusted = false;
    if (share) {
        const bool same = share->valid && share->gray8 == info->gray8 && share->threshold == info->nib_threshold &&
                          share->r == r && share->x1 == job.x1 && share->x2 == job.x2 && share->y1 == job.y1 &&
                          share->y2 == job.y2 && share->blocks == blocks;
        // The adjusted thresholds cover the blocks that are not quiet: read only with the
        // quiet flags they were made beside.
        const bool quietHere = job.n >= 1 && (direction == 1 || job.L >= 1);
        const size_t adjustedBytes = static_cast<size_t>(3) * (job.x2 - job.x1 + 1) * (job.y2 - job.y1 + 1);
        if (same) {
            job.quietIn = share->quiet;
            if (quietHere && share->adjusted_valid && share->c == c && share->minC == minC) {
                job.adjusted = share->adjusted;
                job.adjustedIn = true;
            }
        } else if (job.n >= 1) {
            const size_t bytes = static_cast<size_t>(blocks) * (job.y2 - job.y1 + 1);
            share->valid = 0;
            share->adjusted_valid = 0;
            if (share->quiet_size < bytes) {
                if (share->quiet) ocr_mem_free(share->quiet, OCR_MEM_HERE);
                share->quiet = static_cast<uint8_t*>(ocr_mem_malloc(bytes, OCR_MEM_HERE));
                share->quiet_size = share->quiet ? bytes : 0;
                if (!share->quiet) return HRIMAGEINFO_NO_MEMORY;
            }
            job.quietOut = share->quiet;
            keepQuiet = true;
            if (quietHere && share->adjusted_size < adjustedBytes) {
                if (share->adjusted) ocr_mem_free(share->adjusted, OCR_MEM_HERE);
                share->adjusted = static_cast<uint8_t*>(ocr_mem_malloc(adjustedBytes, OCR_MEM_HERE));
                share->adjusted_size = share->adjusted ? adjustedBytes : 0;
                if (!share->adjusted) return HRIMAGEINFO_NO_MEMORY;
            }
            if (quietHere) {
                job.adjusted = share->adjusted;
                keepAdjusted = true;
            }
        }
    }
    const int rc = table_share_run(table_thread_participants(), binarizeNiblackForRuledLineThread, line_rows, &job,
                                   HRIMAGEINFO_NO_MEMORY);
    if (rc != 0) return rc;
    if (keepQuiet) {
        share->valid = 1;
        share->gray8 = info->gray8;
        share->threshold = info->nib_threshold;
        share->r = r;
        share->x1 = job.x1;
        share->x2 = job.x2;
        share->y1 = job.y1;
        share->y2 = job.y2;
        share->blocks = blocks;
        share->adjusted_valid = keepAdjusted ? 1 : 0;
        share->c = c;
        share->minC = minC;
    }

    if (job.extendRows) return 0;
    const HRRECT range{job.x1, job.y1, job.x2, job.y2};
    return hrimageinfo_extend_runs(info, &range, a, b, direction, *plane);
}

namespace {

// The gradient component smoothed across and along the line, as vector loops over rows.
// Sums of at most 3 x 255 x e stay exact as single-precision quotients below 2^24.
inline bool float_quotients(int e) { return static_cast<int64_t>(765) * e < (1 << 24); }

// Direction 1, one half row: the three values above, at and below, then where a whole box
// of e = 2 box + 1 fits inside the row's range, the mean of the e sums around the pixel.
TABLE_ROW_KERNEL
void smooth_row_across(int n, const int16_t* __restrict up, const int16_t* __restrict c, const int16_t* __restrict dn,
                       int box, bool exactFloat, int32_t* __restrict s3, int32_t* __restrict acc,
                       int16_t* __restrict out) {
    for (int i = 0; i < n; ++i) s3[i] = up[i] + c[i] + dn[i];
    for (int i = 0; i < n; ++i) out[i] = static_cast<int16_t>(s3[i]);
    const int m = n - 2 * box;  // pixels with a whole box: box .. n - 1 - box
    if (m <= 0) return;
    const int e = 2 * box + 1;
    for (int i = 0; i < m; ++i) acc[i] = 0;
    for (int j = 0; j < e; ++j)
        for (int i = 0; i < m; ++i) acc[i] += s3[i + j];
    int16_t* __restrict o = out + box;
    if (exactFloat) {
        for (int i = 0; i < m; ++i) o[i] = static_cast<int16_t>(static_cast<float>(acc[i]) / static_cast<float>(e));
    } else {
        for (int i = 0; i < m; ++i) o[i] = static_cast<int16_t>(acc[i] / e);
    }
}

// Direction 2, one half row: the three values left, at and right, averaged over the e rows
// of the box when it fits (`rows` points at the first of them), else that row alone.
TABLE_ROW_KERNEL
void smooth_row_along(int n, const int16_t* rows, ptrdiff_t stride, int count, bool exactFloat,
                      int32_t* __restrict acc, int16_t* __restrict out) {
    for (int i = 0; i < n; ++i) acc[i] = 0;
    for (int j = 0; j < count; ++j) {
        const int16_t* __restrict r = rows + j * stride;
        for (int i = 0; i < n; ++i) acc[i] += r[i - 1] + r[i] + r[i + 1];
    }
    if (count == 1) {
        for (int i = 0; i < n; ++i) out[i] = static_cast<int16_t>(acc[i]);
    } else if (exactFloat) {
        for (int i = 0; i < n; ++i) out[i] = static_cast<int16_t>(static_cast<float>(acc[i]) / static_cast<float>(count));
    } else {
        for (int i = 0; i < n; ++i) out[i] = static_cast<int16_t>(acc[i] / count);
    }
}

// The same for the next row of a whole box from the previous row's sums in acc: the row
// entering the box added, the one leaving it taken away (integer sums, exact).
TABLE_ROW_KERNEL
void smooth_row_slide(int n, const int16_t* entering, const int16_t* leaving, int count, bool exactFloat,
                      int32_t* __restrict acc, int16_t* __restrict out) {
    const int16_t* __restrict a = entering;
    const int16_t* __restrict l = leaving;
    for (int i = 0; i < n; ++i) acc[i] += (a[i - 1] + a[i] + a[i + 1]) - (l[i - 1] + l[i] + l[i + 1]);
    if (exactFloat) {
        for (int i = 0; i < n; ++i) out[i] = static_cast<int16_t>(static_cast<float>(acc[i]) / static_cast<float>(count));
    } else {
        for (int i = 0; i < n; ++i) out[i] = static_cast<int16_t>(acc[i] / count);
    }
}

// Ridge marks. A masked pixel P of the region whose value v passes 10 and both neighbours
// across the line (before and after it) marks itself 15, and the larger neighbour when that
// one passes 10 (the one after when they are equal); below -10 likewise with 240 and the
// smaller one. Each pixel P of the region first gets a code of what it marks: bit 0 itself
// (a maximum), bit 1 the pixel before, bit 2 the one after; bits 3 to 5 the same for a
// minimum. A pixel's mark then gathers the codes of itself and of its two neighbours, its
// own value deciding the sign (it cannot pass both 10 and -10).
constexpr uint8_t kRidgeMax = 0x01, kRidgeMaxBefore = 0x02, kRidgeMaxAfter = 0x04;
constexpr uint8_t kRidgeMin = 0x08, kRidgeMinBefore = 0x10, kRidgeMinAfter = 0x20;

// The codes of n pixels of one half row, the values before and after each across the line;
// `mask` every other byte: full-size mask pixels.
TABLE_ROW_KERNEL
void ridge_codes(int n, const int16_t* __restrict before, const int16_t* __restrict own,
                 const int16_t* __restrict after, const uint8_t* __restrict mask, uint8_t* __restrict code) {
    for (int i = 0; i < n; ++i) {
        const int16_t v = own[i], a = before[i], b = after[i];
        const bool m = (mask[2 * i] & 7) != 0;
        const bool isMax = m & (v > 10) & (a < v) & (b < v);
        const bool isMin = m & (v < -10) & (v < a) & (v < b);
        // The larger (smaller) neighbour: the one before only when strictly so.
        const uint8_t maxCode = static_cast<uint8_t>(a > b ? kRidgeMax | kRidgeMaxBefore : kRidgeMax | kRidgeMaxAfter);
        const uint8_t minCode = static_cast<uint8_t>(a < b ? kRidgeMin | kRidgeMinBefore : kRidgeMin | kRidgeMinAfter);
        code[i] = static_cast<uint8_t>((isMax ? maxCode : 0) | (isMin ? minCode : 0));
    }
}

// The marks of n pixels from their values and the codes of the pixels before, at and after
// them across the line (zero codes outside the region).
TABLE_ROW_KERNEL
void ridge_marks(int n, const int16_t* __restrict own, const uint8_t* __restrict codeBefore,
                 const uint8_t* __restrict codeOwn, const uint8_t* __restrict codeAfter, uint8_t* __restrict out) {
    for (int i = 0; i < n; ++i) {
        const int16_t v = own[i];
        const uint8_t c = static_cast<uint8_t>((codeOwn[i] & (kRidgeMax | kRidgeMin)) |
                                               (codeAfter[i] & (kRidgeMaxBefore | kRidgeMinBefore)) |
                                               (codeBefore[i] & (kRidgeMaxAfter | kRidgeMinAfter)));
        const bool plus = (v > 10) & ((c & (kRidgeMax | kRidgeMaxBefore | kRidgeMaxAfter)) != 0);
        const bool minus = (v < -10) & ((c & (kRidgeMin | kRidgeMinBefore | kRidgeMinAfter)) != 0);
        out[i] = plus ? uint8_t(15) : (minus ? uint8_t(240) : uint8_t(0));
    }
}

// Hysteresis down (or up) the columns, a half row at a time, every column a lane: a chain
// goes on from a marked masked pixel through masked pixels whose value keeps the sign of the
// one before and passes 5, marking them, and breaks at any other pixel.
TABLE_ROW_KERNEL
void chain_row(int n, const int16_t* __restrict v, const int16_t* __restrict previous,
               const uint8_t* __restrict maskRow, uint8_t* __restrict marks, uint8_t* __restrict chain) {
    for (int i = 0; i < n; ++i) {
        const int16_t x = v[i], p = previous[i];
        const bool m = (maskRow[2 * i] & 7) != 0, marked = marks[i] != 0;
        const bool ok = (((x > 0) & (p > 0)) | ((x < 0) & (p < 0))) & ((x > 5) | (x < -5));
        const bool grow = m & !marked & (chain[i] != 0) & ok;
        marks[i] = grow ? (x > 0 ? uint8_t(15) : uint8_t(240)) : marks[i];
        chain[i] = static_cast<uint8_t>(m & (marked | grow));
    }
}

// Hysteresis along a half row (direction 1) as bit arithmetic. Forward, a chain starts at a
// marked masked pixel and goes on through masked pixels that are marked or that pass (the
// value keeps the sign of the one before and passes 5), marking those; any other pixel ends
// it. So a passing unmarked pixel is marked when the pixels from a start up to it all pass
// or are marked: with the passing unmarked pixels as the bits U and the starts as S, adding
// S shifted by one to U carries from each start through the U bits after it, and the U bits
// the carry cleared are those marked. Backward is the same on the bits read back to front.
struct ChainBits {
    int n = 0, words = 0;
    std::vector<uint8_t> flags;   // three rows of 64 words bytes: starts, forward, backward
    std::vector<uint64_t> bits;   // eight rows of `words` words
    void size_for(int count) {
        n = count;
        words = (count + 63) / 64;
        flags.assign(static_cast<size_t>(3) * 64 * words, 0);
        bits.assign(static_cast<size_t>(8) * words, 0);
    }
};

// The byte flags of n pixels of a half row: start (masked and marked), forward and backward
// pass (masked, unmarked, beyond 5 and of the sign of the pixel before, after).
TABLE_ROW_KERNEL
void chain_flags(int n, const int16_t* __restrict v, const uint8_t* __restrict mask2, const uint8_t* __restrict marks,
                 uint8_t* __restrict start, uint8_t* __restrict forward, uint8_t* __restrict backward) {
    for (int i = 0; i < n; ++i) {
        const int16_t x = v[i], a = v[i - 1], b = v[i + 1];
        const uint8_t m = (mask2[2 * i] & 7) != 0, marked = marks[i] != 0;
        const uint8_t big = (x > 5) | (x < -5);
        const uint8_t withBefore = ((x > 0) & (a > 0)) | ((x < 0) & (a < 0));
        const uint8_t withAfter = ((x > 0) & (b > 0)) | ((x < 0) & (b < 0));
        const uint8_t open = m & (marked ^ 1) & big;
        start[i] = m & marked;
        forward[i] = open & withBefore;
        backward[i] = open & withAfter;
    }
}

// Bit i of word i / 64 for the byte flag i (0 or 1) of 64 words bytes.
inline void pack_flags(const uint8_t* f, int words, uint64_t* out) {
    for (int k = 0; k < words; ++k) {
        const uint8_t* p = f + 64 * static_cast<ptrdiff_t>(k);
#if defined(__SSE2__)
        const __m128i zero = _mm_setzero_si128();
        uint64_t w = 0;
        for (int q = 0; q < 4; ++q) {
            const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * q));
            w |= static_cast<uint64_t>(static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpgt_epi8(b, zero)))) << (16 * q);
        }
        out[k] = w;
#else
        uint64_t w = 0;
        for (int i = 0; i < 64; ++i) w |= static_cast<uint64_t>(p[i] != 0) << i;
        out[k] = w;
#endif
    }
}

inline uint64_t reverse_bits(uint64_t x) {
    x = __builtin_bswap64(x);
    x = ((x >> 4) & 0x0F0F0F0F0F0F0F0Full) | ((x & 0x0F0F0F0F0F0F0F0Full) << 4);
    x = ((x >> 2) & 0x3333333333333333ull) | ((x & 0x3333333333333333ull) << 2);
    return ((x >> 1) & 0x5555555555555555ull) | ((x & 0x5555555555555555ull) << 1);
}

// out bit j = in bit n - 1 - j for j < n, zeros above (in holds zeros from bit n on).
inline void reverse_row(const uint64_t* in, int n, int words, uint64_t* out) {
    const int shift = 64 * words - n;
    for (int k = 0; k < words; ++k) out[k] = reverse_bits(in[words - 1 - k]);
    if (shift == 0) return;
    for (int k = 0; k < words; ++k) out[k] = (out[k] >> shift) | (k + 1 < words ? out[k + 1] << (64 - shift) : 0);
}

// The U bits a carry from each start (S shifted by one) clears: those it reaches.
inline void reached_bits(const uint64_t* u, const uint64_t* s, int words, uint64_t* out) {
    uint64_t carry = 0, high = 0;
    for (int k = 0; k < words; ++k) {
        const uint64_t t = (s[k] << 1) | high;
        high = s[k] >> 63;
        const uint64_t a = u[k] + carry;
        const uint64_t c1 = a < carry;
        const uint64_t sum = a + t;
        carry = c1 | (sum < a);
        out[k] = u[k] & ~sum;
    }
}

// Marks the pixels of the set bits: 15 for a positive value, 240 for a negative one.
inline void mark_bits(const uint64_t* bits, int words, const int16_t* v, uint8_t* marks) {
    for (int k = 0; k < words; ++k)
        for (uint64_t w = bits[k]; w; w &= w - 1) {
            const int i = 64 * k + __builtin_ctzll(w);
            marks[i] = v[i] > 0 ? 15 : 240;
        }
}

// Both passes over the n pixels of a half row from `v` (values, with one more on each side),
// `mask2` (every other byte) and `marks`.
void chain_row_along(ChainBits& cb, const int16_t* v, const uint8_t* mask2, uint8_t* marks) {
    const int n = cb.n, words = cb.words;
    // Without a mark no chain starts (most rows of a plain page).
    if (table_next_nonzero(marks, 0, n) == n) return;
    const size_t row = static_cast<size_t>(64) * words;
    uint8_t* const start = cb.flags.data();
    uint8_t* const forward = start + row;
    uint8_t* const backward = forward + row;
    chain_flags(n, v, mask2, marks, start, forward, backward);
    uint64_t* const s = cb.bits.data();
    uint64_t* const f = s + words;
    uint64_t* const b = f + words;
    uint64_t* const got = b + words;
    uint64_t* const sr = got + words;
    uint64_t* const br = sr + words;
    uint64_t* const gotr = br + words;
    pack_flags(start, words, s);
    pack_flags(forward, words, f);
    pack_flags(backward, words, b);
    reached_bits(f, s, words, got);
    mark_bits(got, words, v, marks);
    // Backward: what the forward pass marked starts chains too, and passes no more.
    for (int k = 0; k < words; ++k) s[k] |= got[k], b[k] &= ~got[k];
    reverse_row(s, n, words, sr);
    reverse_row(b, n, words, br);
    reached_bits(br, sr, words, gotr);
    reverse_row(gotr, n, words, got);
    mark_bits(got, words, v, marks);
}

// A half row doubled into one or two full rows of w pixels: pixel pairs as one interleaving
// store, the odd last pixel alone.
TABLE_ROW_KERNEL
void double_row(int w, const uint8_t* __restrict src, uint8_t* __restrict dst, uint8_t* second) {
    for (int X = 0; X < w / 2; ++X) dst[2 * X] = dst[2 * X + 1] = src[X];
    if (w & 1) dst[w - 1] = src[(w - 1) >> 1];
    if (second != dst) memcpy(second, dst, static_cast<size_t>(w));
}

// Zeroes what of a plane of `rows` rows of `stride` elements lies outside the inclusive
// rectangle (all of it when the rectangle is empty): the rectangle is then written whole.
template <class T>
void clear_around(T* plane, ptrdiff_t stride, int rows, int x1, int x2, int y1, int y2) {
    const size_t row = sizeof(T) * static_cast<size_t>(stride);
    if (x1 > x2 || y1 > y2) {
        memset(plane, 0, row * rows);
        return;
    }
    memset(plane, 0, row * y1);
    for (int y = y1; y <= y2; ++y) {
        T* r = plane + y * stride;
        memset(r, 0, sizeof(T) * x1);
        memset(r + x2 + 1, 0, sizeof(T) * (stride - 1 - x2));
    }
    memset(plane + (y2 + 1) * stride, 0, row * (rows - 1 - y2));
}

}  // namespace

void hrimageinfo_chain_row(int n, const int16_t* values, const uint8_t* mask2, uint8_t* marks) {
    if (n < 1 || !values || !mask2 || !marks) return;
    ChainBits cb;
    cb.size_for(n);
    chain_row_along(cb, values, mask2, marks);
}

void hrimageinfo_edge_plane(HRIMAGEINFO* info, const HRRECT* region, int ignored, int a, const uint8_t* mask,
                            int16_t* smoothed, int* sums, uint8_t* halfMarks, int direction, uint8_t* edge) {
    (void)ignored;
    if (!info || !region || !mask || !smoothed || !sums || !halfMarks || !edge || !info->half_gx) return;
    if (direction != 1 && direction != 2) return;
    const int w = info->width, h = info->height, hw = info->half_width, hh = info->half_height;
    const int s8 = info->stride8, hs = (hw + 3) / 4 * 4;
    const bool horizontal = direction == 1;
    // The gradient across the line.
    const int16_t* comp = horizontal ? info->half_gy : info->half_gx;
    auto maskRow = [&](int Y) { return mask + static_cast<ptrdiff_t>(2 * Y) * s8; };
    auto smRow = [&](int Y) { return smoothed + static_cast<ptrdiff_t>(Y) * hw; };
    auto markRow = [&](int Y) { return halfMarks + static_cast<ptrdiff_t>(Y) * hs; };

    const int hx1 = imax(0, region->x1) / 2, hx2 = region->x2 / 2;
    const int hy1 = imax(0, region->y1) / 2, hy2 = region->y2 / 2;
    const int box = (a / 2) / 2, e = 2 * box + 1;
    const bool exactFloat = float_quotients(e);
    // The work rows: sums of a line and the box sums, both within `sums` (at most half the
    // image's width each).
    int32_t* const s3 = sums;
    int32_t* const acc = sums + hw;

    // 1. Smoothing over the half region enlarged by box + 1.
    const int ex1 = imax(1, hx1 - box - 1), ex2 = imin(hw - 2, hx2 + box + 1);
    const int ey1 = imax(1, hy1 - box - 1), ey2 = imin(hh - 2, hy2 + box + 1);
    clear_around(smoothed, hw, hh, ex1, ex2, ey1, ey2);
    if (ex1 <= ex2 && ey1 <= ey2) {
        const int n = ex2 - ex1 + 1;
        // Direction 2: the box sums of consecutive rows one from the other.
        bool sliding = false;
        for (int Y = ey1; Y <= ey2; ++Y) {
            const int16_t* c = comp + static_cast<ptrdiff_t>(Y) * hw + ex1;
            if (horizontal) {
                smooth_row_across(n, c - hw, c, c + hw, box, exactFloat, s3, acc, smRow(Y) + ex1);
            } else if (Y - box >= ey1 && Y + box <= ey2) {
                if (sliding)
                    smooth_row_slide(n, c + static_cast<ptrdiff_t>(box) * hw, c - static_cast<ptrdiff_t>(box + 1) * hw,
                                     e, exactFloat, acc, smRow(Y) + ex1);
                else
                    smooth_row_along(n, c - static_cast<ptrdiff_t>(box) * hw, hw, e, exactFloat, acc, smRow(Y) + ex1);
                sliding = true;
            } else {
                smooth_row_along(n, c, hw, 1, exactFloat, acc, smRow(Y) + ex1);
                sliding = false;
            }
        }
    }

    // 2. Ridges above the high limit.
    const int rx1 = imax(1, hx1), rx2 = imin(hw - 2, hx2), ry1 = imax(1, hy1), ry2 = imin(hh - 2, hy2);
    // The ridge pass writes the region and one more row (direction 1) or column (2) on each
    // side of it, nothing when the region is empty.
    if (rx1 > rx2 || ry1 > ry2)
        clear_around(halfMarks, hs, hh, 1, 0, 1, 0);
    else if (horizontal)
        clear_around(halfMarks, hs, hh, rx1, rx2, ry1 - 1, ry2 + 1);
    else
        clear_around(halfMarks, hs, hh, rx1 - 1, rx2 + 1, ry1, ry2);
    // 3. Hysteresis along the lines, forward then backward; 4. every full-size pixel takes
    // the mark of its half pixel. Each half row goes through the steps as soon as the steps
    // before have made what it reads, while the rows are in the cache.
    // The two rows of a half row from one read of it.
    auto doubleRow = [&](int Y) {
        const int y = 2 * Y;
        if (y >= h) return;
        uint8_t* dst = edge + static_cast<ptrdiff_t>(y) * s8;
        double_row(w, markRow(Y), dst, y + 1 < h ? dst + s8 : dst);
    };
    // Half rows outside the region's reach are final from the start.
    int doubled = -1;
    auto doubleTo = [&](int Y) {
        while (doubled < Y) doubleRow(++doubled);
    };
    if (rx1 <= rx2 && ry1 <= ry2) {
        // The codes in `sums`, free after the smoothing: at most four rows of n bytes
        // (direction 1), or n + 4 bytes and the chain states of n columns (direction 2),
        // within max(width, height) integers.
        const int n = rx2 - rx1 + 1;
        uint8_t* const codes = reinterpret_cast<uint8_t*>(sums);
        if (horizontal) {
            ChainBits chainBits;
            chainBits.size_for(n);
            // Marks land on the rows of the region and the one above and below it; the codes
            // of three rows at a time, a zero row for those outside the region.
            uint8_t* const zero = codes + 3 * static_cast<ptrdiff_t>(n);
            memset(zero, 0, static_cast<size_t>(n));
            auto codeRow = [&](int Y) { return Y < ry1 || Y > ry2 ? zero : codes + (Y % 3) * static_cast<ptrdiff_t>(n); };
            auto makeCodes = [&](int Y) {
                if (Y >= ry1 && Y <= ry2)
                    ridge_codes(n, smRow(Y - 1) + rx1, smRow(Y) + rx1, smRow(Y + 1) + rx1, maskRow(Y) + 2 * rx1,
                                codeRow(Y));
            };
            makeCodes(ry1);
            for (int Y = ry1 - 1; Y <= ry2 + 1; ++Y) {
                makeCodes(Y + 1);
                ridge_marks(n, smRow(Y) + rx1, codeRow(Y - 1), codeRow(Y), codeRow(Y + 1), markRow(Y) + rx1);
                if (Y >= ry1 && Y <= ry2) chain_row_along(chainBits, smRow(Y) + rx1, maskRow(Y) + 2 * rx1, markRow(Y) + rx1);
                doubleTo(Y);
            }
        } else {
            // Marks land on the region's columns and the one left and right of it: the codes
            // of columns rx1 - 2 .. rx2 + 2, zero outside the region. Each row's marks, then
            // the chains down the columns through it, a row of chain states at a time; then
            // the chains back up, after which a row's marks are final.
            codes[0] = codes[1] = codes[n + 2] = codes[n + 3] = 0;
            uint8_t* const chain = codes + n + 4;
            memset(chain, 0, static_cast<size_t>(n));
            auto chainAt = [&](int Y, int Yp) {
                chain_row(n, smRow(Y) + rx1, smRow(Yp) + rx1, maskRow(Y) + 2 * rx1, markRow(Y) + rx1, chain);
            };
            for (int Y = ry1; Y <= ry2; ++Y) {
                const int16_t* sm = smRow(Y);
                ridge_codes(n, sm + rx1 - 1, sm + rx1, sm + rx1 + 1, maskRow(Y) + 2 * rx1, codes + 2);
                ridge_marks(n + 2, sm + rx1 - 1, codes, codes + 1, codes + 2, markRow(Y) + rx1 - 1);
                chainAt(Y, Y - 1);
            }
            memset(chain, 0, static_cast<size_t>(n));
            for (int Y = ry2; Y >= ry1; --Y) {
                chainAt(Y, Y + 1);
                doubleRow(Y);
            }
            doubleTo(ry1 - 1);
            doubled = ry2;
        }
    }
    doubleTo(hh - 1);
}
