// The label table: for every component of a labelled page, which other components its box
// meets, which components are isolated, and what lies nested inside the box of each one
// that is not (found by labelling boxes in place and tracing outlines).
#pragma once

#include <stdint.h>

#include "O9iptablecore.h"
#include "thread_state.h"

struct LBLINF {
    int32_t label;
    uint8_t done;     // isolated, or examined
    uint8_t noInner;  // isolated, or examined without an inner list
    uint16_t x1, y1, x2, y2;
};

struct LBLNEAR {
    uint32_t label;
    uint8_t hasNeighbours;
    uint16_t containedCount;
    int32_t* list;  // contained neighbours, then the others, 0-terminated; the caller frees it
};

struct LBLISO {
    int32_t label;
    uint16_t x1, y1, x2, y2;
};

enum : uint8_t {
    kItemInside = 0,   // a component found inside
    kItemOutline = 1,  // a piece of the examined label's own outline
    kItemLabel = 2,    // a reference to a label of the table
    kItemEnd = 3,
};

// One inner item. A reference (kind 2) holds the label number in `label`, 32 bits wide,
// and its low 16 bits in x1, with y1, x2, y2 zero.
struct LBLITEM {
    int16_t x1, y1, x2, y2;
    uint8_t kind;
    uint8_t flag;  // kind 2: the label's noInner; kind 0: found at depth 1 holding nothing else
    uint8_t depth;
    int32_t label;
};

struct LBLFRAME {
    uint32_t label;
    uint16_t x1, y1, x2, y2;
    LBLITEM* items;  // closed by kind 3, or null; released with the engine allocator
};

// Label numbers by ascending box area (positions 1..count) and the area of each label:
// count + 1 entries each, allocated by the caller around one lbl call.
TABLE_THREAD_STATE int32_t* lbl_order;
TABLE_THREAD_STATE int32_t* lbl_area;

constexpr int32_t kLabelItems = 20000;         // items of one inner list
constexpr int32_t kInnerRecords = 0x100000;    // the inner XYLABEL array
constexpr int32_t kInnerRecordLimit = 0x80000; // record offsets
constexpr int32_t kSearchMapEntries = 0x10000; // the label-map area and the line buffers

// Builds the table from records 1..count of *labels (page coordinates) over the page of
// rows of width / 8 bytes (width a multiple of 8). Returns 0, or 20 when memory runs out
// or the nested search reaches a limit; the caller then releases what was allocated.
int32_t lbl(uint8_t* page, void* unused, int32_t* mapArea, int32_t* lines, void* work, int32_t width, int32_t height,
            int32_t count, XYLABEL** labels, XYLABEL** inner, LBLINF* inf, LBLNEAR* near, LBLISO* iso,
            LBLFRAME* frames, LBLITEM* items, int32_t* others, int32_t* contained, int32_t* isoCount,
            int32_t* examinedCount);

void lbl_sort_by_area(int32_t first, int32_t last);
int32_t lbl_find_neighbours(const XYLABEL* records, int32_t count, LBLINF* inf, LBLNEAR* near, LBLISO* iso,
                            int32_t* others, int32_t* contained);
void lbl_copy_padded(const uint8_t* page, int32_t width, int32_t height, uint8_t* copy);
void lbl_shift_labels(XYLABEL* records, int32_t count, int32_t dy);
void lbl_shift_results(LBLINF* inf, LBLFRAME* frames, LBLISO* iso, int32_t count, int32_t isoCount,
                       int32_t examinedCount, int32_t dy);

// The nested search over the padded copy (rows of copyWidth / 8 bytes, copyHeight rows).
struct LblSearch {
    uint8_t* copy;
    int32_t copyWidth, copyHeight;
    int32_t* map;   // label-map area
    uint8_t* save;  // border save area
    int32_t* lines;
    void* work;
    LBLITEM* items;
    int32_t itemCount;
    const LBLNEAR* near;  // the examined label's entry
    const LBLINF* inf;
};
struct LblBox {
    int32_t x1, y1, x2, y2;
    bool operator==(const LblBox& o) const { return x1 == o.x1 && y1 == o.y1 && x2 == o.x2 && y2 == o.y2; }
    bool operator!=(const LblBox& o) const { return !(*this == o); }
};
// The map frame: the box whose label map is in the map area, and the values above
// `threshold` that mark outline pieces.
struct LblFrame {
    int32_t x1, x2, y1, y2;
    int32_t threshold;
};

int32_t lbl_search_box(LblSearch& s, XYLABEL* records, int32_t offset, const LblBox& b, const LblFrame& frame,
                       int32_t depth);
int32_t lbl_search_pieces(LblSearch& s, XYLABEL* records, int32_t offset, const LblBox& r, const LblFrame& frame,
                          int32_t depth);
int32_t lbl_search_big_box(LblSearch& s, XYLABEL* records, int32_t offset, const LblBox& r, const LblBox& b,
                           int32_t depth);
int32_t lbl_mark_outline_pieces(LblSearch& s, const XYLABEL* records, int32_t n, const LblBox& b, const LblBox& r);

// Outline tracing in a 1-bit buffer. Directions: 0 (0, +1), 1 (-1, +1), 2 (-1, 0), 3 (-1, -1),
// 4 (0, -1), 5 (+1, -1), 6 (+1, 0), 7 (+1, +1); pixels outside the buffer are white.
struct TraceImage {
    const uint8_t* bits;
    int32_t width, height;  // width a multiple of 8
    bool black(int32_t x, int32_t y) const {
        return x >= 0 && y >= 0 && x < width && y < height &&
               ((bits[static_cast<size_t>(y) * (width / 8) + (x >> 3)] >> (7 - (x & 7))) & 1);
    }
};
// One move from a 3 x 3 neighbourhood (bit d set = the neighbour in direction d is black):
// returns the direction moved, or -1.
int32_t contour_step(uint32_t neighbours, int32_t back, int32_t sense);
int32_t contour_step_at(const TraceImage& img, int32_t& x, int32_t& y, int32_t& back, int32_t sense);
int32_t contour_step_in_box(const TraceImage& img, int32_t& x, int32_t& y, int32_t& back, int32_t sense,
                            const LblBox& box);
// The box of the outer outline through (x, y); false when the trace gave up (it stops after
// 8 x width x height steps).
bool trace_outer_contour(const TraceImage& img, int32_t x, int32_t y, int32_t back, int32_t sense, LblBox* out);
bool trace_contour_in_box(const TraceImage& img, int32_t x, int32_t y, int32_t back, int32_t sense, LblBox* out,
                          const LblBox& limit);
int32_t find_contour_start(const TraceImage& img, const LblBox& box);
