// The row-pair scan: two image rows at a time, one nibble pair per table look-up, runs of
// the lower row labelled from the 8-neighbours above them, union-find with the smaller root
// as parent, and boxes touched only where a run ends.
#include "srccmn/labelscan.h"

#include <string.h>

namespace labelscan {

namespace {

// Packs two neighbouring columns into four bits, lower pixel before upper. Upper 1010 and lower
// 0110 give 6 for column pair 0 and 12 for pair 1.
constexpr int32_t two_column_code(int32_t upper, int32_t lower, int32_t col) {
    // col 0 takes nibble bits 3, 2; col 1 bits 1, 0
    const int32_t b1 = 3 - 2 * col, b2 = 2 - 2 * col;
    return (((lower >> b1) & 1) << 3) | (((upper >> b1) & 1) << 2) | (((lower >> b2) & 1) << 1) |
           ((upper >> b2) & 1);
}

// Filled at compile time. Whole-nibble codes start at 16, above every two-column code, so one
// comparison tells the two kinds apart.
struct StepTable {
    int32_t v[512];
    constexpr StepTable() : v() {
        for (int32_t i = 0; i < 256; ++i) {
            v[i] = two_column_code(i >> 4, i & 15, 0);
            v[256 + i] = two_column_code(i >> 4, i & 15, 1);
        }
        constexpr int32_t whole[14][3] = {{0x0, 0x0, 16}, {0xF, 0xF, 17}, {0x7, 0xF, 18}, {0x3, 0xF, 19},
                                          {0x1, 0xF, 20}, {0x0, 0xF, 21}, {0x0, 0x7, 22}, {0xF, 0x0, 23},
                                          {0x8, 0x8, 24}, {0xC, 0xC, 25}, {0xE, 0xE, 26}, {0x1, 0x1, 27},
                                          {0x3, 0x3, 28}, {0x7, 0x7, 29}};
        // Only the first half is overwritten; the second half keeps its two-column codes for every
        // pattern.
        for (const auto& w : whole) v[(w[0] << 4) | w[1]] = w[2];
    }
};
constexpr StepTable kTable;

// One row pair. x is counted in pixels from 8 x (xs / 8); boxes are in image columns.
// Rows whose kZeros is false keep two line buffers: only the upper row's ink entries are ever
// read, so white entries are left unwritten.
template <class Rows>
struct Pair {
    Forest& f;
    const Rows& rows;
    int32_t* lo;
    const int32_t* up;
    const uint8_t* upperBits;  // null for an all-white upper row
    int32_t x0;                // image column of entry 0
    int32_t spanEnd;           // last entry of the span
    int32_t y;
    // pu and pl are the upper and lower pixels just left of the current entry. run and runStart
    // mean something only while pl is set.
    int32_t pu = 0, pl = 0, run = 0, runStart = 0;

    // Entries past the span count as white, so looking one pixel ahead never reads beyond the row.
    int32_t upper_at(int32_t x) const {
        if (!upperBits || x > spanEnd) return 0;
        return (upperBits[x >> 3] >> (7 - (x & 7))) & 1;
    }
    // Widens the box of the run's own label, which need not be a root; resolve merges the boxes
    // later. y1 needs no update because rows are scanned downward from the one that issued the
    // label.
    void close(int32_t lastX) {
        Box16& b = f.box[run];
        const int32_t s = runStart + x0, e = lastX + x0;
        if (s < b.x1) b.x1 = static_cast<uint16_t>(s);
        if (e > b.x2) b.x2 = static_cast<uint16_t>(e);
        b.y2 = static_cast<uint16_t>(y);
        rows.closed(runStart, lastX, run);
    }
    void white4(int32_t x) {
        if constexpr (Rows::kZeros) lo[x] = lo[x + 1] = lo[x + 2] = lo[x + 3] = 0;
    }
    // Takes a label from the upper left, above or upper right, in that order, and issues a new one
    // only if all three are white. pu is 0 at entry 0, so up[x - 1] stays in range.
    void start(int32_t x, int32_t U) {
        if (pu) run = up[x - 1];
        else if (U) run = up[x];
        else if (upper_at(x + 1)) run = up[x + 1];
        else run = f.issue(x + x0, y);
        runStart = x;
    }
    void column(int32_t U, int32_t L, int32_t x) {
        if (L) {
            // One union where an upper run begins is enough, since all entries of that run carry
            // the same label.
            if (!pl) start(x, U);
            else if (U && !pu) f.unite(run, up[x]);
            lo[x] = run;
        } else {
            if constexpr (Rows::kZeros) lo[x] = 0;
            if (pl) {
                close(x - 1);
                // The run ended one pixel earlier, but an upper run starting here still touches it
                // diagonally.
                if (U && !pu) f.unite(run, up[x]);
            }
        }
        pu = U;
        pl = L;
    }
    void nibble(int32_t u, int32_t l, int32_t x) {
        const int32_t idx = (u << 4) | l;
        const int32_t code = kTable.v[idx];
        if (code == kWhite4) {
            if (pl) close(x - 1);
            white4(x);
            pu = pl = 0;
        } else if (code == kBlack4) {
            if (!pl) start(x, 1);
            else if (!pu) f.unite(run, up[x]);
            lo[x] = lo[x + 1] = lo[x + 2] = lo[x + 3] = run;
            pu = pl = 1;
        } else if (code > kBlack4) {
            // The remaining whole-nibble codes have no shortcut of their own and are taken apart
            // from the raw bits.
            column((u >> 3) & 1, (l >> 3) & 1, x);
            column((u >> 2) & 1, (l >> 2) & 1, x + 1);
            column((u >> 1) & 1, (l >> 1) & 1, x + 2);
            column(u & 1, l & 1, x + 3);
        } else {
            column((code >> 2) & 1, code >> 3, x);
            column(code & 1, (code >> 1) & 1, x + 1);
            const int32_t c2 = kTable.v[256 + idx];
            column((c2 >> 2) & 1, c2 >> 3, x + 2);
            column(c2 & 1, (c2 >> 1) & 1, x + 3);
        }
    }
};

template <class Rows>
bool scan(const Region& r, const int32_t* ink, Forest& f, const Rows& rows) {
    const int32_t b0 = r.xs >> 3, b1 = r.xe >> 3;
    const size_t span = static_cast<size_t>(b1 - b0 + 1);
    // A row can issue about half as many labels as it has pixels, so that room is held back: 1000
    // pixels give 1048577 - 500. The test after each row then covers the next one.
    const int32_t limit = kLabelCeiling - (r.xe - r.xs + 1) / 2;
    for (int32_t y = r.ys + 1; y <= r.ye; ++y) {
        // Two blank rows leave no run to close, yet row_done is still called so that a list of
        // runs gets its end mark for this row.
        if (!ink[y - 1] && !ink[y]) {
            rows.skipped(y, span * 8);
            rows.row_done(y);
            continue;
        }
        const uint8_t* lowerBits = r.bits + static_cast<size_t>(y) * r.rowBytes + b0;
        // With a null upper row no label above is read, so stale entries in the line buffer do no
        // harm.
        const uint8_t* upperBits = ink[y - 1] ? r.bits + static_cast<size_t>(y - 1) * r.rowBytes + b0 : nullptr;
        Pair<Rows> p{f, rows, rows.lower(y), rows.upper(y), upperBits, 8 * b0, static_cast<int32_t>(span * 8 - 1), y};
        for (size_t b = 0; b < span; ++b) {
            const int32_t u = upperBits ? upperBits[b] : 0;
            const int32_t l = lowerBits[b];
            const int32_t x = static_cast<int32_t>(b * 8);
            if ((u | l) == 0) {
                if (p.pl) p.close(x - 1);
                if constexpr (Rows::kZeros) memset(p.lo + x, 0, 8 * sizeof(int32_t));
                p.pu = p.pl = 0;
                // White stretches eight byte pairs at a time: nothing is open to close.
                while (b + 9 <= span) {
                    uint64_t wu = 0, wl;
                    if (upperBits) memcpy(&wu, upperBits + b + 1, 8);
                    memcpy(&wl, lowerBits + b + 1, 8);
                    if (wu | wl) break;
                    if constexpr (Rows::kZeros) memset(p.lo + 8 * (b + 1), 0, 64 * sizeof(int32_t));
                    // Skips the eight bytes just checked; the loop's own increment then moves to
                    // the byte after them.
                    b += 8;
                }
                continue;
            }
            p.nibble(u >> 4, l >> 4, x);
            p.nibble(u & 15, l & 15, x + 4);
        }
        // A run that reaches the end of the span has no white pixel after it to close it.
        if (p.pl) p.close(p.spanEnd);
        rows.row_done(y);
        if (f.last > limit) return false;
    }
    return true;
}

}  // namespace

const int32_t* step_codes() { return kTable.v; }

void MapRows::skipped(int32_t y, size_t n) const { memset(lower(y), 0, n * sizeof(int32_t)); }

// Tests whole bytes from xs / 8 to xe / 8, the same bytes the scan reads.
void set_ink(const Region& r, int32_t* ink) {
    const int32_t b0 = r.xs >> 3, b1 = r.xe >> 3;
    for (int32_t y = r.ys; y <= r.ye; ++y) {
        const uint8_t* row = r.bits + static_cast<size_t>(y) * r.rowBytes;
        uint8_t any = 0;
        for (int32_t b = b0; b <= b1; ++b) any |= row[b];
        ink[y] = any != 0;
    }
    // The scan starts at row ys + 1, and labels for row ys are never written, so that row must
    // count as blank.
    ink[r.ys] = 0;
}

bool scan_lines(const Region& r, const int32_t* ink, Forest& f, const LineRows& rows) { return scan(r, ink, f, rows); }
bool scan_map(const Region& r, const int32_t* ink, Forest& f, const MapRows& rows) { return scan(r, ink, f, rows); }
bool scan_runs(const Region& r, const int32_t* ink, Forest& f, const RunRows& rows) { return scan(r, ink, f, rows); }

// One ascending pass is enough because a parent is smaller than its child and already holds its
// final number when the child is reached. Three labels where the third hangs from the first become
// 1, 2, 1. Afterwards the parent array holds numbers instead of links, so root and unite no longer
// apply.
int32_t resolve(Forest& f, XYLABEL* records) {
    int32_t k = 0;
    for (int32_t l = kFirstProvisional; l <= f.last; ++l) {
        const Box16 b = f.box[l];
        const int32_t p = f.parent[l];
        if (p == 0) {
            ++k;
            f.parent[l] = k;
            XYLABEL& rec = records[k];
            rec.x1 = b.x1, rec.y1 = b.y1, rec.x2 = b.x2, rec.y2 = b.y2;
        } else {
            const int32_t final = f.parent[p];
            f.parent[l] = final;
            XYLABEL& rec = records[final];
            if (b.x1 < rec.x1) rec.x1 = b.x1;
            if (b.y1 < rec.y1) rec.y1 = b.y1;
            if (b.x2 > rec.x2) rec.x2 = b.x2;
            if (b.y2 > rec.y2) rec.y2 = b.y2;
        }
    }
    // Record 0 is written too, so the array needs k + 1 entries.
    for (int32_t i = 0; i <= k; ++i) records[i].label = i;
    return k;
}

}  // namespace labelscan
