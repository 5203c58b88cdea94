// Records of the first engine's form-table pipelines: segment candidates, ruled lines and
// cell candidates of one table candidate, and the per-table output (SELHYOU with its cell
// and line outputs) that TableMain1 turns into the caller's HYOUALL.
//
// Coordinates are working-image pixels, boxes inclusive. The records that hold addresses
// keep their fields in order with pointer-sized pointers, so every array of them is
// allocated by sizeof, never by a 32-bit record size.
#pragma once

#include <stdint.h>

#include "O9iptablecore.h"
#include "thread_state.h"

// Horizontal segment candidate.
struct HSEGMENT {
    int32_t x1;
    int32_t x2;
    int32_t y1;
    int32_t y2;
    int32_t used;        // 0 free; 1 taken by a line, absorbed, or too thick
    int32_t trace;       // 0 not traced, 1 traced, -1 withdrawn as part of a black area
    int32_t line;        // index of its HLINE, -1 before merging
    int32_t tracedEndX;
    int32_t tracedStartX;
    int32_t tracedEndY;
    int32_t tracedStartY;
    int32_t hollow;      // 0; 1 excluded from the hollow test; 2 hollow
};
static_assert(sizeof(HSEGMENT) == 12 * 4, "HSEGMENT is 12 words");

// Vertical segment candidate.
struct VSEGMENT {
    int32_t x1;
    int32_t x2;
    int32_t y1;
    int32_t y2;
    int32_t used;        // as HSEGMENT; -1 when the line building excludes it
    int32_t trace;
    int32_t line;        // index of its VLINE, -1 before merging
    int32_t withdrawn;   // -1 withdrawn
    int32_t tracedEndY;
    int32_t tracedStartY;
    int32_t tracedEndX;
    int32_t tracedStartX;
    int32_t hollow;
};
static_assert(sizeof(VSEGMENT) == 13 * 4, "VSEGMENT is 13 words");

// Horizontal ruled line.
struct HLINE {
    int32_t x1;
    int32_t y1;
    int32_t x2;
    int32_t y2;
    int32_t order;       // rank by centre y
    int32_t rightX;
    int32_t leftX;
    int32_t rightY;      // centre y at the right end
    int32_t leftY;       // centre y at the left end
    int32_t link;        // -1 withdrawn or absorbed; 1 paired by the frame search; 2 split line; 0
    int32_t pairing;     // 1 fresh, 0 used up, 2 upper again, 3 lower again, 4 both
    int32_t kind;        // 0 plain, 1 dotted, 2 double, 3 diagonal; 8, 9, 10 bounding a frame
    int32_t mark;        // scratch of the ordering pass
    int32_t made;        // 0 when made
    int32_t usedByCell;
    int32_t work;
    int32_t roundedEnd;
    int32_t thicknessInt;
    float thickness;     // measured at page resolution
    int32_t hasHollow;   // 0 or 2
};
static_assert(sizeof(HLINE) == 20 * 4, "HLINE is 20 words");

// Vertical ruled line (note the box order x1, x2, y1, y2).
struct VLINE {
    int32_t x1;
    int32_t x2;
    int32_t y1;
    int32_t y2;
    int32_t order;       // rank by centre x
    int32_t link;        // -1 withdrawn or absorbed; 2 not usable as a cell side; 0 or 1
    int32_t topY;
    int32_t bottomY;
    int32_t topX;        // centre x at the top end
    int32_t bottomX;     // centre x at the bottom end
    int32_t kind;
    int32_t mark;
    int32_t work1;
    int32_t usedByCell;
    int32_t work2;
    int32_t roundedEnd;
    int32_t thicknessInt;
    float thickness;
    int32_t hasHollow;
};
static_assert(sizeof(VLINE) == 19 * 4, "VLINE is 19 words");

// Cell candidate.
struct CELLFRAME {
    int32_t left;        // outer box
    int32_t right;
    int32_t top;
    int32_t bottom;
    int32_t work1;
    int32_t subNumber;
    int32_t touchLeft;   // inner-edge contact flags
    int32_t touchRight;
    int32_t touchTop;
    int32_t touchBottom;
    int32_t innerTop;
    int32_t innerBottom;
    int32_t innerLeft;
    int32_t innerRight;
    int32_t topLine;     // HLINE index
    int32_t bottomLine;  // HLINE index
    int32_t rightLine;   // VLINE index
    int32_t leftLine;    // VLINE index
    int32_t innerEmpty;  // 1 no inner box could be measured
    int32_t table;       // position of its table in the output list
    int32_t subCount;
    int32_t subMark;     // 1 belongs to the cell before it
    int32_t corners;     // 0x80 top left, 0x40 top right, 0x10 bottom left, 0x20 bottom right
    int32_t halftone;
    int32_t empty;
    int32_t work2;
    int32_t diagonal;    // 0 none, 1 falling, 2 rising
};
static_assert(sizeof(CELLFRAME) == 27 * 4, "CELLFRAME is 27 words");

// One item box of a cell output, in output pixels.
struct SELITEM {
    uint16_t x1;
    uint16_t y1;
    uint16_t x2;
    uint16_t y2;
};

// Cell output of an accepted table.
struct SELCELL {
    int32_t left;        // inner box
    int32_t top;
    int32_t right;
    int32_t bottom;
    int32_t leftLine;    // VLINE index
    int32_t topLine;     // HLINE index
    int32_t rightLine;   // VLINE index
    int32_t bottomLine;  // HLINE index
    int32_t attribute;   // 2 diagonal stroke, else the empty flag (0 or 1)
    int32_t outerX1;
    int32_t outerX2;
    int32_t outerY1;
    int32_t outerY2;
    SELITEM* items;      // up to 20 boxes, or null
    int16_t itemCount;
};

// One entry of a line output's segment list.
struct SELSEGMENT {
    int32_t x1;
    int32_t y1;
    int32_t x2;
    int32_t y2;
    int32_t hollow;
};

// Line output of an accepted table. A horizontal line runs from (x1, y1) at its left end to
// (x2, y2) at its right end; a vertical one from its top end to its bottom end.
struct SELKEISEN {
    int32_t x1;
    int32_t y1;
    int32_t x2;
    int32_t y2;
    int32_t kind;
    SELSEGMENT* segments;  // owned by the record
    int32_t segmentCount;
    int32_t zero;
    int32_t one;
    int32_t line;          // index of the HLINE or VLINE it came from
    float thickness;
};

// One accepted table.
struct SELHYOU {
    XYLABEL candidate;
    SELCELL* cells;
    int32_t cellCount;
    SELKEISEN* hlines;
    int32_t hlineCount;
    SELKEISEN* vlines;
    int32_t vlineCount;
    HYOUFRAME* frames;     // coordinates already multiplied by the stretch factor
    int32_t frameCount;
    int32_t frameTotal;    // first table only: the frames of all tables
};

// Values the pipelines set for their steps (each thread's own).
TABLE_THREAD_STATE int32_t work_width;
TABLE_THREAD_STATE int32_t work_height;
TABLE_THREAD_STATE int32_t gap_unit;         // working dpi * 2 / 100
TABLE_THREAD_STATE int32_t join_tolerance;   // working dpi * 5 / 100

// One dash of a dotted-line candidate.
struct TENSENBOX {
    int16_t x1;
    int16_t y1;
    int16_t x2;
    int16_t y2;
};

// Positions of a candidate's first and last dash in its direction's part of the dash list.
struct TENSENSPAN {
    int32_t first;
    int32_t last;
};
