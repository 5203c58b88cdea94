// Binary image processing: edge extraction, removal of small black components and the
// 3 x 3 pattern filter. The buffer is taken as rows of bits whatever the depth.
#include <algorithm>
#include <memory>

#include "imp_internal.h"

namespace {

// Rows of 1-bit pixels as native 32-bit words (most significant bit leftmost), with a zero
// word before and after so that neighbours across word boundaries need no branch.
struct WordRow {
    uint32_t* w;  // w[0] and w[n + 1] stay 0; the row is w[1 .. n]
    LONG n;
    // Fills w[1 .. n] only and so keeps the zero words at both ends. Reading big-endian puts the
    // leftmost pixel in the top bit on any machine.
    void load(const BYTE* row) {
        for (LONG i = 0; i < n; i++) w[i + 1] = imp::load_be32(row + 4 * (size_t)i);
    }
    void zero() { std::memset(w + 1, 0, sizeof(uint32_t) * (size_t)n); }
};

// w points at the first word of the row itself, so callers with a padded row pass w + 1.
void store_row(BYTE* row, const uint32_t* w, LONG n) {
    for (LONG i = 0; i < n; i++) imp::store_be32(row + 4 * (size_t)i, w[i]);
}

// Pixel to the left / right of every pixel of the word i (1-based) of a padded row.
inline uint32_t left_of(const uint32_t* w, LONG i) { return (w[i] >> 1) | (w[i - 1] << 31); }
// With w[i] = 0 and w[i + 1] = 0x80000000 the result is 1: the last pixel of word i has a set
// pixel to its right. At the row ends the zero padding words make outside pixels read as 0.
inline uint32_t right_of(const uint32_t* w, LONG i) { return (w[i] << 1) | (w[i + 1] >> 31); }

// Work rows: `count` padded rows of n words, zeroed.
struct WorkRows {
    // Owns the memory of all rows. The WordRow values only point into it, so copying or swapping
    // them moves no pixels.
    std::unique_ptr<uint32_t[]> block;
    WordRow rows[4];
    // count may be at most 4, the size of rows. The zeroed allocation provides the padding words
    // and an empty first row for callers that need one.
    WorkRows(LONG n, int count) {
        const size_t stride = (size_t)n + 2;
        block.reset(new (std::nothrow) uint32_t[stride * (size_t)count]());
        if (!block) IMP_RAISE(IMP_ERR_NO_MEMORY);
        for (int k = 0; k < count; k++) rows[k] = WordRow{block.get() + stride * (size_t)k, n};
    }
};

// Rewrites every row from the rows above and below as they were before the call:
// op(up, cur, down, i) gives word i (1-based) of the new row.
template <class Op>
void vertical_pass(CImpImage& im, Op op) {
    // Rows are handled as whole 32-bit words, including the bits after the last pixel.
    const LONG n = im.xbyte / 4;
    WorkRows work(n, 4);
    WordRow up = work.rows[0], cur = work.rows[1], down = work.rows[2], out = work.rows[3];
    // Needs at least one row. up is still all zero here and stands for the row above the image.
    cur.load(im.lp(0));
    for (LONG y = 0; y < im.height; y++) {
        // Below the last row everything reads as 0, as it does above the first.
        if (y + 1 < im.height) down.load(im.lp(y + 1)); else down.zero();
        uint32_t* __restrict o = out.w;
        for (LONG i = 1; i <= n; i++) o[i] = op(up.w, cur.w, down.w, i);
        // The image row may be overwritten now, because cur still holds its old pixels for the
        // next round.
        store_row(im.lp(y), out.w + 1, n);
        // Rotates the three buffers: the old cur becomes up, the old down becomes cur, and the old
        // up is free to be loaded as the next down.
        std::swap(up, cur);
        std::swap(cur, down);
    }
}

// Rewrites each row from its own old pixels: op(cur, i) gives word i (1-based). The row is copied
// into cur first, so writing it back cannot disturb neighbours still to be read.
template <class Op>
void horizontal_pass(CImpImage& im, Op op) {
    const LONG n = im.xbyte / 4;
    WorkRows work(n, 2);
    WordRow cur = work.rows[0], out = work.rows[1];
    for (LONG y = 0; y < im.height; y++) {
        cur.load(im.lp(y));
        uint32_t* __restrict o = out.w;
        for (LONG i = 1; i <= n; i++) o[i] = op(cur.w, i);
        store_row(im.lp(y), out.w + 1, n);
    }
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Edges

CImpImage& CImpImage::aEdge(int kind) {
    if (!img) IMP_RAISE(IMP_ERR_INVALID_ARG);
    StandAlone(this);
    if (kind == 0) {
        // Keeps a set pixel unless all four direct neighbours are set: a solid 3 x 3 block loses
        // only its centre. Pixels outside the image count as 0, so set pixels on the image border
        // are kept.
        vertical_pass(*this, [](const uint32_t* u, const uint32_t* c, const uint32_t* d, LONG i) {
            return c[i] & ~(left_of(c, i) & right_of(c, i) & u[i] & d[i]);
        });
    } else if (kind == 1) {
        // Marks a pixel that differs from any direct neighbour, so both sides of an edge are set
        // and the line is two pixels wide.
        vertical_pass(*this, [](const uint32_t* u, const uint32_t* c, const uint32_t* d, LONG i) {
            const uint32_t p = c[i];
            return (p ^ left_of(c, i)) | (p ^ right_of(c, i)) | (p ^ u[i]) | (p ^ d[i]);
        });
    } else {
        IMP_RAISE(IMP_ERR_INVALID_ARG);
    }
    return *this;
}

// Kinds 0 to 2 mark set pixels with a clear one above, below or on either side; kinds 3 to 5 mark
// the clear pixels next to set ones. For a column 0 1 1 0 read downwards, kind 0 gives 0 1 0 0,
// kind 2 gives 0 1 1 0, kind 3 gives 0 0 0 1 and kind 5 gives 1 0 0 1.
CImpImage& CImpImage::vEdge(int kind) {
    if (!img) IMP_RAISE(IMP_ERR_INVALID_ARG);
    StandAlone(this);
    typedef const uint32_t* R;
    switch (kind) {
    case 0: vertical_pass(*this, [](R u, R c, R, LONG i) { return c[i] & ~u[i]; }); break;
    case 1: vertical_pass(*this, [](R, R c, R d, LONG i) { return c[i] & ~d[i]; }); break;
    case 2: vertical_pass(*this, [](R u, R c, R d, LONG i) { return c[i] & ~(u[i] & d[i]); }); break;
    case 3: vertical_pass(*this, [](R u, R c, R, LONG i) { return u[i] & ~c[i]; }); break;
    case 4: vertical_pass(*this, [](R, R c, R d, LONG i) { return d[i] & ~c[i]; }); break;
    case 5: vertical_pass(*this, [](R u, R c, R d, LONG i) { return (u[i] | d[i]) & ~c[i]; }); break;
    default: IMP_RAISE(IMP_ERR_INVALID_ARG);
    }
    return *this;
}

// The same six kinds as vEdge with left and right in place of above and below: for a row 0 1 1 1
// 0, kind 0 gives 0 1 0 0 0 and kind 4 gives 1 0 0 0 0.
CImpImage& CImpImage::hEdge(int kind) {
    if (!img) IMP_RAISE(IMP_ERR_INVALID_ARG);
    StandAlone(this);
    typedef const uint32_t* R;
    switch (kind) {
    case 0: horizontal_pass(*this, [](R c, LONG i) { return c[i] & ~left_of(c, i); }); break;
    case 1: horizontal_pass(*this, [](R c, LONG i) { return c[i] & ~right_of(c, i); }); break;
    case 2: horizontal_pass(*this, [](R c, LONG i) { return c[i] & ~(left_of(c, i) & right_of(c, i)); }); break;
    case 3: horizontal_pass(*this, [](R c, LONG i) { return left_of(c, i) & ~c[i]; }); break;
    case 4: horizontal_pass(*this, [](R c, LONG i) { return right_of(c, i) & ~c[i]; }); break;
    case 5: horizontal_pass(*this, [](R c, LONG i) { return (left_of(c, i) | right_of(c, i)) & ~c[i]; }); break;
    default: IMP_RAISE(IMP_ERR_INVALID_ARG);
    }
    return *this;
}

// Only the first letter of direction counts, and it is case sensitive. The range of kind depends
// on it: 0 and 1 for 'a', 0 to 5 for 'h' and 'v'.
CImpImage& CImpImage::Edge(int kind, const char* direction) {
    if (!direction) IMP_RAISE(IMP_ERR_INVALID_ARG);
    switch (direction[0]) {
    case 'a': return aEdge(kind);
    case 'h': return hEdge(kind);
    case 'v': return vEdge(kind);
    default: IMP_RAISE(IMP_ERR_INVALID_ARG);
    }
}

// ---------------------------------------------------------------------------------------
// Noise removal

namespace {

// A stretch of set pixels s .. e, both included, in row y. prev and next are indices into the run
// ring, and comp is -1 until step assigns a component.
struct NoiseRun {
    LONG s, e, y;
    int prev, next;  // the component's chain, circular
    int comp;
};

// A union-find node: a root is its own parent. Only the anchor, last and done of a root are
// meaningful, since a component that was joined to another keeps stale values.
struct NoiseComp {
    int parent;
    int anchor;  // a run of the component's lowest row so far
    LONG last;   // that row
    bool done;
};

// Clears pixels s .. e of a 1-bit row.
void clear_bits(BYTE* row, LONG s, LONG e) {
    // The masks cover the first byte from s onwards and the last byte up to e. For s = 3 and e =
    // 12 they are 0x1F for byte 0 and 0xF8 for byte 1; within a single byte their intersection is
    // cleared.
    const LONG b0 = s >> 3, b1 = e >> 3;
    BYTE m0 = (BYTE)(0xFF >> (s & 7));
    const BYTE m1 = (BYTE)(0xFF << (7 - (e & 7)));
    if (b0 == b1) {
        row[b0] &= (BYTE)~(m0 & m1);
        return;
    }
    row[b0] &= (BYTE)~m0;
    if (b1 - b0 > 1) std::memset(row + b0 + 1, 0, (size_t)(b1 - b0 - 1));
    row[b1] &= (BYTE)~m1;
}

// Finds connected components in one pass from top to bottom and clears the small ones. Only the
// latest rows of runs are kept, in a ring of slots_ rows; each component chains its runs that are
// still in the ring. A component is judged as soon as a row no longer continues it.
class NoiseCutter {
public:
    NoiseCutter(CImpImage& im, LONG maxW, LONG maxH, const RECT& widened, const RECT& area)
        : im_(im), maxW_(maxW), maxH_(maxH), wide_(widened), area_(area) {
        const LONG columns = area.right - area.left + 1;
        const int64_t rows = (int64_t)area.bottom - area.top + 1;
        // Runs are separated by at least one clear pixel, so 7 columns hold at most 4 runs.
        cap_ = (columns + 1) / 2;
        // A ring taller than the area never reuses a slot: it need not be any taller.
        slots_ = (LONG)std::min<int64_t>((int64_t)maxH + 2, rows);
        const size_t runs = (size_t)cap_ * (size_t)slots_;
        runs_.reset(new (std::nothrow) NoiseRun[runs]);
        counts_.reset(new (std::nothrow) LONG[(size_t)slots_]());
        // Only components of the current row and the one above are in use at a time, at most cap_
        // each, so indices can be recycled.
        comps_.reset(new (std::nothrow) NoiseComp[2 * (size_t)cap_ + 2]);
        freeComps_.reset(new (std::nothrow) int[2 * (size_t)cap_ + 2]);
        retired_.reset(new (std::nothrow) int[4 * (size_t)cap_ + 4]);
        if (!runs_ || !counts_ || !comps_ || !freeComps_ || !retired_) IMP_RAISE(IMP_ERR_NO_MEMORY);
        nFree_ = 0;
        for (int c = 2 * cap_ + 1; c >= 0; c--) freeComps_[nFree_++] = c;
    }

    void run() {
        for (LONG y = area_.top; y <= area_.bottom; y++) step(y);
        // A row is normally completed by the step of the row after it; the last one has none.
        complete_row(area_.bottom);
    }

private:
    int slot_of(LONG y) const { return (int)((y - area_.top) % slots_); }
    NoiseRun* row_runs(LONG y) { return runs_.get() + (size_t)slot_of(y) * (size_t)cap_; }
    int run_index(LONG y, LONG k) const { return (int)((size_t)slot_of(y) * (size_t)cap_ + (size_t)k); }

    // Returns the root and points each node on the way straight at it, which keeps later lookups
    // short.
    int find(int c) {
        int r = c;
        while (comps_[r].parent != r) r = comps_[r].parent;
        while (comps_[c].parent != r) {
            const int next = comps_[c].parent;
            comps_[c].parent = r;
            c = next;
        }
        return r;
    }

    // Joins the circular chains that hold runs a and b.
    void splice(int a, int b) {
        NoiseRun* R = runs_.get();
        // Exchanging the successors of a and b joins two separate rings, but would split a ring
        // that held both. Callers therefore pass runs of different components, or a run that is
        // still alone.
        const int an = R[a].next, bn = R[b].next;
        R[a].next = bn;
        R[bn].prev = a;
        R[b].next = an;
        R[an].prev = b;
    }

    // A run that is alone in its ring can be unlinked too, with no effect.
    void unlink(int r) {
        NoiseRun* R = runs_.get();
        R[R[r].prev].next = R[r].next;
        R[R[r].next].prev = R[r].prev;
        R[r].prev = R[r].next = r;
    }

    void extract(LONG y) {
        const BYTE* row = im_.lp(y);
        NoiseRun* out = row_runs(y);
        LONG count = 0;
        const LONG aL = area_.left, aR = area_.right;
        bool in = false;
        LONG start = 0;
        // Noisecut makes area.left a multiple of 32, so the first word needs no mask on its left
        // side.
        for (LONG wi = aL / 32; wi <= aR / 32; wi++) {
            uint32_t w = imp::load_be32(row + 4 * (size_t)wi);
            // Drops pixels to the right of aR. For aR & 31 = 9 the shift is 10, which keeps the
            // ten leftmost bits; 31 is excluded because a shift by 32 is undefined.
            if (wi == aR / 32 && (aR & 31) != 31) w &= ~(0xFFFFFFFFu >> ((aR & 31) + 1));
            const LONG base = wi * 32;
            int pos = 0;
            while (pos < 32) {
                if (!in) {
                    const uint32_t t = w << pos;
                    // Leaving here also keeps 0 away from __builtin_clz, whose result is undefined
                    // for it.
                    if (t == 0) break;
                    pos += __builtin_clz(t);
                    in = true;
                    start = base + pos;
                } else {
                    const uint32_t t = ~w << pos;
                    // The run reaches the end of the word; in and start carry over, so it can
                    // continue in the next one.
                    if (t == 0) break;
                    pos += __builtin_clz(t);
                    in = false;
                    out[count++] = NoiseRun{start, base + pos - 1, y, 0, 0, -1};
                }
            }
        }
        // A run still open after the last word ends at the right edge of the area.
        if (in) out[count++] = NoiseRun{start, aR, y, 0, 0, -1};
        counts_[slot_of(y)] = count;
        const int first = run_index(y, 0);
        // Each run starts as a ring of one, as splice requires.
        for (LONG k = 0; k < count; k++) out[k].prev = out[k].next = first + (int)k;
    }

    int new_comp(int run, LONG y) {
        const int c = freeComps_[--nFree_];
        comps_[c] = NoiseComp{c, run, y, false};
        return c;
    }

    void step(LONG y) {
        // The slot of row y last held row y - slots: those runs leave their chains.
        if (y - area_.top >= slots_) {
            // The unlinking must come before extract, which overwrites the slot and with it the
            // links that the neighbours in the chain depend on.
            const LONG n = counts_[slot_of(y)];
            for (LONG k = 0; k < n; k++) unlink(run_index(y, k));
        }
        extract(y);
        NoiseRun* cur = row_runs(y);
        const LONG n = counts_[slot_of(y)];
        nRetired_ = 0;
        if (y > area_.top) {
            NoiseRun* above = row_runs(y - 1);
            const LONG m = counts_[slot_of(y - 1)];
            LONG j0 = 0;
            for (LONG k = 0; k < n; k++) {
                NoiseRun& r = cur[k];
                const int ri = run_index(y, k);
                while (j0 < m && above[j0].e < r.s - 1) j0++;
                // Runs touch diagonally as well: a run 10 .. 14 meets 5 .. 9 and 15 .. 20 above
                // it. j0 stays where it is while j advances, because a long run above may also
                // touch the next run of this row.
                for (LONG j = j0; j < m && above[j].s <= r.e + 1; j++) {
                    const int c = find(above[j].comp);
                    if (r.comp < 0) {
                        r.comp = c;
                        // The anchor moves to the current row, so it never refers to a run whose
                        // slot is about to be reused.
                        splice(comps_[c].anchor, ri);
                        comps_[c].anchor = ri;
                        comps_[c].last = y;
                    } else if (c != r.comp) {
                        // The other component joins this run's.
                        comps_[c].parent = r.comp;
                        // c is a different root, so the chains are separate. Its index is only
                        // noted for release, since runs may still refer to it.
                        splice(comps_[r.comp].anchor, comps_[c].anchor);
                        retired_[nRetired_++] = c;
                    }
                }
                if (r.comp < 0) r.comp = new_comp(ri, y);
            }
            // Runs only after all of row y is linked: components that continue have last = y by
            // now and are passed over.
            complete_row(y - 1);
        } else {
            for (LONG k = 0; k < n; k++) cur[k].comp = new_comp(run_index(y, k), y);
        }
        // After this the runs of row y name roots only, and the joined indices can be released
        // without a run of this row still pointing at them.
        for (LONG k = 0; k < n; k++) cur[k].comp = find(cur[k].comp);
        for (int i = 0; i < nRetired_; i++) freeComps_[nFree_++] = retired_[i];
    }

    // Components whose lowest row is y did not continue below it: measured and, when small
    // and touching the rectangle, erased.
    void complete_row(LONG y) {
        NoiseRun* rr = row_runs(y);
        const LONG m = counts_[slot_of(y)];
        NoiseRun* R = runs_.get();
        for (LONG k = 0; k < m; k++) {
            const int c = find(rr[k].comp);
            NoiseComp& comp = comps_[c];
            // A component can have several runs in its lowest row; done ensures that it is
            // measured once.
            if (comp.done || comp.last != y) continue;
            comp.done = true;
            LONG s = 0x7FFFFFFF, e = -1, top = 0x7FFFFFFF, bottom = -1;
            int r = comp.anchor;
            do {
                s = std::min(s, R[r].s);
                e = std::max(e, R[r].e);
                top = std::min(top, R[r].y);
                bottom = std::max(bottom, R[r].y);
                r = R[r].next;
            } while (r != comp.anchor);
            // The limits are inclusive sizes: columns 3 .. 10 are 8 wide and pass for maxW_ = 8,
            // since 7 < 8. A taller component has lost its top rows from the ring, but maxH_ + 1
            // rows remain: with a limit of 3, rows 6 .. 9 give 9 - 6 = 3 and it is kept.
            const bool small = e - s < maxW_ && bottom - top < maxH_;
            const bool touches = s <= wide_.right && e >= wide_.left && top <= wide_.bottom && bottom >= wide_.top;
            if (small && touches) {
                // r is back at the anchor after the measuring loop, so the same ring is walked
                // again.
                do {
                    clear_bits(im_.lp(R[r].y), R[r].s, R[r].e);
                    r = R[r].next;
                } while (r != comp.anchor);
            }
            retired_[nRetired_++] = c;
        }
    }

    CImpImage& im_;
    LONG maxW_, maxH_;
    RECT wide_, area_;
    LONG cap_, slots_;
    std::unique_ptr<NoiseRun[]> runs_;
    std::unique_ptr<LONG[]> counts_;
    std::unique_ptr<NoiseComp[]> comps_;
    std::unique_ptr<int[]> freeComps_;
    // Indices that were joined or completed during the current step, held back until the runs of
    // the row have been resolved.
    std::unique_ptr<int[]> retired_;
    int nFree_ = 0, nRetired_ = 0;
};

// Takes 64 bits so that the sums in Noisecut cannot overflow before they are limited.
inline LONG clamp_to(int64_t v, LONG lo, LONG hi) { return (LONG)(v < lo ? lo : v > hi ? hi : v); }

}  // namespace

CImpImage& CImpImage::Noisecut(int maxWidth, int maxHeight, const RECT* rect) {
    if (!img) IMP_RAISE(IMP_ERR_INVALID_ARG);
    // A limit of 0 returns before the test for negative values, so it wins even when the other
    // limit is negative.
    if (maxWidth == 0 || maxHeight == 0) return *this;
    StandAlone(this);
    if (maxWidth < 0 || maxHeight < 0) IMP_RAISE(IMP_ERR_INVALID_ARG);
    RECT r;
    const LONG rc = checkRect(this, rect, &r);
    if (rc != 0) IMP_RAISE(rc);
    RECT wide = r;
    // The rectangle is widened to whole 32-pixel words: 40 .. 70 becomes 32 .. 95. Components that
    // touch only the added columns are erased as well.
    wide.left = r.left & ~31;
    wide.right = (LONG)(((int64_t)r.right | 31));
    RECT area;
    // The margin always exceeds maxWidth, 64 for a limit of 40. A component that touches the
    // rectangle and is cut off at the side of the area is therefore already too wide, and is kept;
    // maxHeight extra rows do the same above and below.
    const int64_t margin = (int64_t)(maxWidth / 32) * 32 + 32;
    area.left = clamp_to((int64_t)wide.left - margin, 0, width - 1);
    area.right = clamp_to((int64_t)wide.right + margin, 0, width - 1);
    area.top = clamp_to((int64_t)wide.top - maxHeight, 0, height - 1);
    area.bottom = clamp_to((int64_t)wide.bottom + maxHeight, 0, height - 1);
    NoiseCutter cutter(*this, maxWidth, maxHeight, wide, area);
    cutter.run();
    return *this;
}

CImpImage& CImpImage::Noisecut(int maxSize, const RECT* rect) { return Noisecut(maxSize, maxSize, rect); }

// ---------------------------------------------------------------------------------------
// Pattern filter

namespace {

// Exactly one full side black: white. White neighbours forming one side of three or two
// adjacent pixels at one side, or none: black.
struct BuiltinTable {
    signed char t[256];
    BuiltinTable() {
        std::memset(t, 0, sizeof t);
        for (int i : {7, 41, 148, 224}) t[i] = 1;
        for (int i : {31, 63, 107, 111, 159, 214, 215, 235, 246, 248, 249, 252, 255}) t[i] = (signed char)0xFF;
    }
};
const BuiltinTable kBuiltin;

}  // namespace

// Replaces pixels according to their eight neighbours. table needs 256 entries, one for each
// pattern: a negative entry sets the pixel, a positive one clears it and 0 leaves it. Without a
// table the built-in one applies.
CImpImage& CImpImage::Filter(const RECT* rect, const signed char* table) {
    if (!img) IMP_RAISE(IMP_ERR_INVALID_ARG);
    StandAlone(this);
    if (!table) table = kBuiltin.t;
    RECT r = {0, 0, width - 1, height - 1};
    if (rect) {
        r = *rect;
        if (r.left < 0 || r.right >= width || r.top < 0 || r.bottom >= height || r.left > r.right || r.top > r.bottom)
            IMP_RAISE(IMP_ERR_INVALID_ARG);
    }
    const LONG n = xbyte / 4;
    WorkRows work(n, 4);
    WordRow up = work.rows[0], cur = work.rows[1], down = work.rows[2], mask = work.rows[3];
    // Pixels on the image border never change.
    const LONG cl = std::max<LONG>(r.left, 1), cr = std::min<LONG>(r.right, width - 2);
    const LONG y0 = std::max<LONG>(r.top, 1), y1 = std::min<LONG>(r.bottom, height - 2);
    // An image under 3 pixels wide or high has no inner pixels and comes back unchanged.
    if (cl > cr || y0 > y1) return *this;
    // Marks the columns that may change; the 1 in the index skips the padding word.
    for (LONG x = cl; x <= cr; x++) mask.w[1 + x / 32] |= 0x80000000u >> (x & 31);
    std::unique_ptr<uint32_t[]> outBlock(new (std::nothrow) uint32_t[(size_t)n]);
    if (!outBlock) IMP_RAISE(IMP_ERR_NO_MEMORY);
    uint32_t* out = outBlock.get();
    // y0 is at least 1 and y1 at most height - 2, so the rows above and below always exist.
    up.load(lp(y0 - 1));
    cur.load(lp(y0));
    const LONG wFirst = 1 + cl / 32, wLast = 1 + cr / 32;
    for (LONG y = y0; y <= y1; y++) {
        down.load(lp(y + 1));
        bool changed = false;
        // Starts from the whole old row, so words outside wFirst .. wLast are written back as they
        // were.
        std::memcpy(out, cur.w + 1, sizeof(uint32_t) * (size_t)n);
        for (LONG i = wFirst; i <= wLast; i++) {
            const uint32_t p = cur.w[i];
            const uint32_t ul = left_of(up.w, i), u = up.w[i], ur = right_of(up.w, i);
            const uint32_t l = left_of(cur.w, i), rr = right_of(cur.w, i);
            const uint32_t dl = left_of(down.w, i), d = down.w[i], dr = right_of(down.w, i);
            // Only pixels that differ from at least one neighbour are looked up. A table therefore
            // cannot change a pixel in a uniform area, whatever its entries for 0 and 255.
            uint32_t cand = ((p ^ ul) | (p ^ u) | (p ^ ur) | (p ^ l) | (p ^ rr) | (p ^ dl) | (p ^ d) | (p ^ dr)) & mask.w[i];
            if (!cand) continue;
            uint32_t v = p;
            while (cand) {
                // Takes the lowest candidate bit first: for cand = 0x10, b is 27 and sh is 4. The
                // order does not matter, since changes go into v while the neighbours are read
                // from the old rows.
                const int b = 31 - __builtin_ctz(cand);  // bit position from the left
                const uint32_t bit = 1u << (31 - b);
                cand &= ~bit;
                const int sh = 31 - b;
                // The neighbours are numbered from the upper left, weight 128, to the lower right,
                // weight 1, without the centre. If only the three above are set, idx is 128 + 64 +
                // 32 = 224.
                const unsigned idx = (((ul >> sh) & 1) << 7) | (((u >> sh) & 1) << 6) | (((ur >> sh) & 1) << 5) |
                                     (((l >> sh) & 1) << 4) | (((rr >> sh) & 1) << 3) | (((dl >> sh) & 1) << 2) |
                                     (((d >> sh) & 1) << 1) | ((dr >> sh) & 1);
                const signed char t = table[idx];
                if (t < 0) v |= bit;
                else if (t > 0) v &= ~bit;
            }
            if (v != p) {
                out[i - 1] = v;
                changed = true;
            }
        }
        // up and cur keep the old pixels, so the next row is judged by the image as it was before
        // the call.
        if (changed) store_row(lp(y), out, n);
        std::swap(up, cur);
        std::swap(cur, down);
    }
    return *this;
}
