// The row-pair scan that both labellers share, so that they issue the same provisional
// labels and so the same records. Internal to srccmn.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "O9iptablecore.h"

namespace labelscan {

constexpr int32_t kFirstProvisional = 0x80000;
constexpr int32_t kLabelCeiling = 0x100001;
constexpr size_t kBoxOffset = 0x400000;

// Step codes by nibble pair (upper row's four pixels high, lower row's low): the first half
// codes the left two columns (bit 3 lower, bit 2 upper of the first; bit 1 lower, bit 0
// upper of the second) or, for frequent patterns, the whole nibble (16..29); the second half
// codes the right two columns.
const int32_t* step_codes();  // 512 entries
enum : int32_t {
    kWhite4 = 16,
    kBlack4 = 17,
};

struct Box16 {
    uint16_t x1, y1, x2, y2;
};

// Union-find over the caller's work area: parents at index label (0 = root), boxes at
// byte kBoxOffset + 8 x label. Parents are always smaller than their children.
struct Forest {
    int32_t* parent;
    Box16* box;
    int32_t last;

    explicit Forest(void* work)
        : parent(static_cast<int32_t*>(work)),
          box(reinterpret_cast<Box16*>(static_cast<uint8_t*>(work) + kBoxOffset)),
          last(kFirstProvisional - 1) {
        parent[0] = 0;
    }
    int32_t root(int32_t a) {
        int32_t r = a;
        while (parent[r] != 0) r = parent[r];
        // Point the walked chain at the root: parents stay smaller, so nothing else changes.
        while (a != r) {
            const int32_t next = parent[a];
            if (next == 0) break;
            parent[a] = r;
            a = next;
        }
        return r;
    }
    void unite(int32_t a, int32_t b) {
        const int32_t ra = root(a);
        const int32_t rb = root(b);
        if (ra < rb) parent[rb] = ra;
        else if (rb < ra) parent[ra] = rb;
    }
    int32_t issue(int32_t x, int32_t y) {
        const int32_t l = ++last;
        parent[l] = 0;
        box[l] = Box16{static_cast<uint16_t>(x), static_cast<uint16_t>(y), static_cast<uint16_t>(x),
                       static_cast<uint16_t>(y)};
        return l;
    }
};

// Where the labels of the lower and the upper row of a pair live. kZeros: white entries are
// written 0 (else only ink entries are written, which is all a pair reads of its upper row).
// closed() is told each run of the lower row as it ends, row_done() each row once scanned.
struct LineRows {  // two rows by parity of the lower row
    static constexpr bool kZeros = false;
    int32_t* rows[2];
    int32_t* lower(int32_t y) const { return rows[y & 1]; }
    int32_t* upper(int32_t y) const { return rows[(y & 1) ^ 1]; }
    void skipped(int32_t, size_t) const {}
    void closed(int32_t, int32_t, int32_t) const {}
    void row_done(int32_t) const {}
};
struct MapRows {  // the label map, row r = image row ys + r
    static constexpr bool kZeros = true;
    int32_t* map;
    size_t stride;
    int32_t ys;
    int32_t* lower(int32_t y) const { return map + static_cast<size_t>(y - ys) * stride; }
    int32_t* upper(int32_t y) const { return map + static_cast<size_t>(y - 1 - ys) * stride; }
    void skipped(int32_t y, size_t n) const;
    void closed(int32_t, int32_t, int32_t) const {}
    void row_done(int32_t) const {}
};

// One run of a lower row: its first and last entry and its provisional label.
struct Run {
    uint16_t start, end;
    int32_t label;
};
// Two line buffers as LineRows, and the list of runs in scan order (so row by row, left to
// right): the runs of row y are list[rowEnd[y - 1]] .. list[rowEnd[y] - 1] (rowEnd[ys] = 0).
struct RunRows {
    static constexpr bool kZeros = false;
    int32_t* rows[2];
    Run* list;
    int32_t* rowEnd;  // by row
    int32_t* count;   // runs listed so far
    int32_t* lower(int32_t y) const { return rows[y & 1]; }
    int32_t* upper(int32_t y) const { return rows[(y & 1) ^ 1]; }
    void skipped(int32_t, size_t) const {}
    void closed(int32_t start, int32_t end, int32_t label) const {
        list[*count] = Run{static_cast<uint16_t>(start), static_cast<uint16_t>(end), label};
        ++*count;
    }
    void row_done(int32_t y) const { rowEnd[y] = *count; }
};

// The region and its image: rows of rowBytes, region xs..xe, ys..ye with the labellers'
// white-border contract. ink holds one flag per row ys..ye (index = row).
struct Region {
    const uint8_t* bits;
    size_t rowBytes;
    int32_t xs, ys, xe, ye;
};

// Sets the row ink flags of the region (row ys forced white).
void set_ink(const Region& r, int32_t* ink);

// Scans every row pair; returns false when the provisional labels pass the limit.
bool scan_lines(const Region& r, const int32_t* ink, Forest& f, const LineRows& rows);
bool scan_map(const Region& r, const int32_t* ink, Forest& f, const MapRows& rows);
bool scan_runs(const Region& r, const int32_t* ink, Forest& f, const RunRows& rows);

// Resolution pass: final numbers 1..k in order of the roots, boxes widened into records
// 1..k, every provisional entry replaced by its final number. Writes label = i in 0..k.
int32_t resolve(Forest& f, XYLABEL* records);

}  // namespace labelscan

namespace labelscan {

// The rectangle of a wrapper call: inside the image, non-empty, within the 16-bit boxes.
inline bool valid_call(const void* image, const void* out, const void* work, int32_t width, int32_t x1, int32_t y1,
                       int32_t x2, int32_t y2, const int32_t* count, XYLABEL* const* labels) {
    constexpr int32_t kMaxCoord = 32767;
    return image && out && work && count && labels && *labels && x1 >= 0 && y1 >= 0 && x2 >= x1 && y2 >= y1 &&
           x2 < width && x2 <= kMaxCoord && y2 <= kMaxCoord;
}

}  // namespace labelscan
