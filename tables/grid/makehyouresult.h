// Ruled lines of the second engine: the work record every stage exchanges, its kinds, and
// the conversions to and from the KEISEN records that the library's callers see.
#pragma once

#include <stdint.h>

#include "O9iptablecore.h"

// One line in working-image pixels. A horizontal line has y1 == y2, a vertical one x1 == x2.
struct WORKKEISEN {
    uint16_t x1;
    uint16_t y1;
    uint16_t x2;
    uint16_t y2;
    int32_t thickness;  // pixels, at least 1
    int32_t kind;       // work kind (below)
    int32_t kind2;      // work kind of the second end; equal to kind unless two kinds were merged
    int16_t gap1a;      // end clearances of the first end, one per side
    int16_t gap1b;
    int16_t gap2a;      // and of the second end
    int16_t gap2b;
    int32_t index;      // position in its array; -1 for a record merged away
    int32_t score;      // confidence, 0 to 100
};
static_assert(sizeof(WORKKEISEN) == 36, "WORKKEISEN is 36 bytes");
static_assert(offsetof(WORKKEISEN, thickness) == 8 && offsetof(WORKKEISEN, gap1a) == 20, "WORKKEISEN layout");
static_assert(offsetof(WORKKEISEN, index) == 28 && offsetof(WORKKEISEN, score) == 32, "WORKKEISEN layout");

// Work kinds.
enum {
    WORKKEISEN_SOLID = 0,
    WORKKEISEN_DOTTED = 1,
    WORKKEISEN_CELL_CLASS3 = 4,
    WORKKEISEN_OLD5 = 5,  // kinds 5 to 8 come only from the old extraction
    WORKKEISEN_OLD6 = 6,
    WORKKEISEN_OLD7 = 7,
    WORKKEISEN_OLD8 = 8,
    WORKKEISEN_CELL_CLASS4 = 100,  // transitional: back to 0 before the extraction returns
    WORKKEISEN_PSEUDO = 101,
};

// KEISEN kind of a work kind, and work kind of a KEISEN kind.
int32_t makehyouresult_keisen_kind(int32_t workKind);
int32_t makehyouresult_work_kind(int32_t keisenKind);

// Working scale to page pixels with the reduction factor k: K * c + K / 2 (16-bit result),
// and a thickness K * t - K / 2.
int16_t makehyouresult_scale_coord(int32_t c, int32_t k);
float makehyouresult_scale_thickness(int32_t t, int32_t k);
// One work line as a KEISEN, scaled by k.
KEISEN makehyouresult_work_line_to_keisen(const WORKKEISEN& line, int32_t k);

// Work lines to two KEISEN arrays: each array has (largest index + 1) entries, every line
// with index >= 0 converted into its entry, unclaimed entries zero; a side without such a
// line gets no array. 0, or 1 when memory ran out (nothing is then handed over).
int makehyouresult_work_to_keisen(int* outHCount, KEISEN** outH, int* outVCount, KEISEN** outV, int hCount,
                                  const WORKKEISEN* h, int vCount, const WORKKEISEN* v, int k);
// KEISEN arrays to work arrays, each line classified by its own extent and reduced to its
// centre line. A null array or a count below 1 gives no array and count 0. 0, or 1 when
// memory ran out (nothing is then handed over).
int makehyouresult_keisen_to_work(int firstCount, const KEISEN* first, int secondCount, const KEISEN* second,
                                  int* outFirstCount, WORKKEISEN** outFirst, int* outSecondCount,
                                  WORKKEISEN** outSecond);
// One line; `index` is its position in its array.
WORKKEISEN makehyouresult_keisen_line_to_work(const KEISEN& line, int32_t index);
// Releases a KEISEN array of makehyouresult_work_to_keisen; null is accepted.
void makehyouresult_free_keisen(KEISEN* lines);

struct WORKCELL;
struct GRIDINFO;

// Appends one table built from the work records to `all`: lines renumbered densely (lines
// with index -1 are not delivered; the cells, frames and the grid's line and cell records
// follow the new numbers), every coordinate scaled by k. Nothing is done when all four
// counts are 0. 0 (appended, or nothing to append: fewer than two lines in a direction),
// 1 when memory ran out (`all` and its earlier tables untouched).
int makehyouresult_build(HYOUALL* all, int cellCount, const WORKCELL* cells, int hCount, WORKKEISEN* h, int vCount,
                         WORKKEISEN* v, int frameCount, const HYOUFRAME* frames, GRIDINFO* grid, int k);
int makehyouresult_append_table(HYOUALL* all, int cellCount, const WORKCELL* cells, int hCount, WORKKEISEN* h,
                                int vCount, WORKKEISEN* v, int frameCount, const HYOUFRAME* frames, GRIDINFO* grid,
                                int k);
// Test seam: when set, asked before each allocation of the append ("tables", "hlines",
// "vlines", "cells", "items", "frames"); true makes that allocation fail.
extern bool (*makehyouresult_fail_hook)(const char* step);
