// The label map of the ruled-line extraction: one label per pixel of a working image and one
// item per label, for black and white components alike (each carries the colour of its
// pixels). Candidate stages build maps pixel by pixel with the operations below.
//
// Labels: -1 an excluded pixel, 0 an unlabelled one, n > 0 label n (item n - 1). While a map
// is built, an item's `label` is a parent link to a smaller label; after LabelMapResolve,
// LabelMapFlatten, LabelMapCompact or LabelMapSort every live item is a root whose `label`
// is its own number. An item whose `label` is 0 or below is dead (deleted with -1, rejected
// with -2) and disappears at the next compaction.
#pragma once

#include <stdint.h>

struct LABELITEM {
    int32_t label;   // own number for a root; a parent link while labelling; 0 or below when dead
    int32_t flags;   // the colour of the pixels (1 ink, 0 paper) from LabelImage; the stages' own flags later
    int32_t x1;      // inclusive box
    int32_t y1;
    int32_t x2;
    int32_t y2;
    int32_t pixels;
};
static_assert(sizeof(LABELITEM) == 28, "LABELITEM is 28 bytes");

struct LABELMAP {
    int32_t* labels;            // width x height, row by row
    int32_t width;
    int32_t height;
    uint32_t areaTopLeft;       // labelled area: x in the low 16 bits, y in the high ones
    uint32_t areaBottomRight;   // inclusive; pixels outside it are -1
    int32_t count;              // labels in use, 1 .. count
    LABELITEM* items;           // item n - 1 belongs to label n
    int32_t capacity;           // items allocated
    // One byte per LABELMAP_BLOCK pixels of a row, (width + LABELMAP_BLOCK - 1) /
    // LABELMAP_BLOCK to a row: non-zero wherever a label above 0 may be (a label is set only
    // through the operations below, which keep it), so that relabelling reads only those.
    uint8_t* blocks;
    // Maps made by LabelMapInitKept: their label image goes back, cleared again, to a small
    // store for the next map of the same size and area. Outside the frame (inclusive) pixels
    // may have been set to -1 (LabelMapExcludeOutside).
    int32_t kept;
    int32_t frameX1, frameY1, frameX2, frameY2;
};

#define LABELMAP_BLOCK 32

#define LABELMAP_OK 0
#define LABELMAP_NO_MEMORY 1
#define LABELMAP_BAD_ARGUMENT 2
#define LABELMAP_LIMIT 8

// Items grow by doubling from this many.
#define LABELMAP_FIRST_CAPACITY 500

inline uint32_t labelmap_point(int x, int y) {
    return (static_cast<uint32_t>(y) << 16) | (static_cast<uint32_t>(x) & 0xFFFFu);
}
inline int labelmap_x(uint32_t point) { return static_cast<int>(point & 0xFFFFu); }
inline int labelmap_y(uint32_t point) { return static_cast<int>(point >> 16); }

// Frees a previous map, zero-fills the record and allocates a zeroed label image whose
// pixels outside the area (clipped to the image) are -1. 2 for a null map, a size below 1
// or a label image no allocation can hold; 1 when memory ran out.
int LabelMapInit(LABELMAP* map, int width, int height, int x1, int y1, int x2, int y2);
// Frees labels and items and zero-fills the record; null is ignored.
void LabelMapFree(LABELMAP* map);
// LabelMapInit for the maps of a stage that runs page after page: the label image may come
// from the store of cleared images (no pixel is written then), and goes back to it when the
// map is freed; only the pixels that can have changed are cleared again. Its pixels are
// written through the operations below only.
int LabelMapInitKept(LABELMAP* map, int width, int height, int x1, int y1, int x2, int y2);
// Frees the kept label images that no map holds, so the store is empty as at load (for a
// process that reuses the library for several callers one after the other: a test program).
void LabelMapReleaseKept();
// Sets every pixel outside the rectangle (inclusive, clipped to the image) to -1.
void LabelMapExcludeOutside(LABELMAP* map, int x1, int y1, int x2, int y2);

// Labels every pixel of the area (x1, y1, x2, y2 inclusive; kept a pixel away from the
// image border) of a 1-bit image (rows of bytesPerRow, most significant bit first, 1 ink).
// mask: null, or one byte per pixel (rows padded to 4 bytes) excluding the pixels that hold
// one of includeBits (0 means 0x11) and none of keepBits. dropIsolated: a pixel that differs
// from its four direct neighbours becomes -1. An empty area returns 0 with the map
// untouched. On an error the map is freed.
int LabelImage(LABELMAP* map, int width, int height, const uint8_t* bits, int bytesPerRow, int x1, int y1, int x2,
               int y2, const uint8_t* mask, int includeBits, int keepBits, int fourConnected, int dropIsolated);

// Moves one pixel (its address in labels) from its label to newLabel (value: the colour its
// first pixel gives a new item); with recount the old item's box and count are recomputed
// when pixels remain. 0, 1 or 8 (the item array could not grow).
int LabelMapSetPixel(LABELMAP* map, int32_t* pixel, int x, int y, int32_t newLabel, int32_t value, int recount);
// Joins the labels around a pixel whose items carry `value` (or recolourKey, non-zero, which
// is then recoloured to value; result flag 2) and returns the label they now share (0 when
// none); result flag 1 when labels were linked. fourConnected: the four direct neighbours
// only; causal: the row above and the left neighbour only.
int32_t LabelMapMergeNeighbours(LABELMAP* map, const int32_t* pixel, int32_t value, int32_t recolourKey,
                                int* resultFlags, int fourConnected, int causal);
// Gives newValue to the flags of the items of the eight neighbours whose flags are oldValue.
void LabelMapRecolourNeighbours(LABELMAP* map, const int32_t* pixel, int32_t newValue, int32_t oldValue);
// The three above for the pixel (x, y), which must lie on the map (SetPixel: without
// recount, the box widened by the same point), spared the pointer's position.
int32_t LabelMapMergeNeighboursAt(LABELMAP* map, int x, int y, int32_t value, int32_t recolourKey, int* resultFlags,
                                  int fourConnected, int causal);
void LabelMapRecolourNeighboursAt(LABELMAP* map, int x, int y, int32_t newValue, int32_t oldValue);
int LabelMapSetPixelAt(LABELMAP* map, int x, int y, int32_t newLabel, int32_t value);
// The root reached by following parent links from a label (the dead mark when the chain ends
// at a dead item; the label itself when out of range).
int32_t LabelMapFindRoot(const LABELMAP* map, int32_t label);
// Joins every item into its root (counts added, boxes united) and relabels the pixels.
int LabelMapResolve(LABELMAP* map);
// Points every item at its root, relabels the pixels, marks non-roots dead and compacts;
// roots keep their own boxes and counts.
int LabelMapFlatten(LABELMAP* map);
// Renumbers the live items 1 .. n in their order and drops the dead ones; pixels of dead
// items become 0.
int LabelMapCompact(LABELMAP* map);
// LabelMapCompact's renumbering of the items without touching the pixels: table (count + 1
// entries, the count before) receives each label's new number, 0 for a dropped one.
// LabelMapRelabelPixels then rewrites the labelled pixels through such a table (labels
// 1 .. n; above n they become 0), so that renumberings with no pixel read between them (or
// reads that go through the table) cost one pass over the map.
int LabelMapCompactItems(LABELMAP* map, int32_t* table);
int LabelMapRelabelPixels(LABELMAP* map, const int32_t* table, int32_t n);
// LabelMapFlatten's work on the items alone, its table (count + 1 entries, the count before)
// for LabelMapRelabelPixels.
int LabelMapFlattenItems(LABELMAP* map, int32_t* table);
// first (labels 1 .. n1) followed by second (labels 1 .. n2), into first: one relabelling
// for two.
void LabelMapThenTable(int32_t* first, int32_t n1, const int32_t* second, int32_t n2);
// Recomputes one item's box and pixel count from the pixels inside its old box.
int LabelMapRecountItem(LABELMAP* map, int32_t label);
int LabelMapRecountAll(LABELMAP* map);
// Sorts the items with the comparison (qsort-style on two LABELITEMs, ties kept in their
// order) and renumbers the labels and pixels in the new order; dead items are dropped.
int LabelMapSort(LABELMAP* map, int (*compare)(const void*, const void*));
// LabelMapCompact and then LabelMapSort, the pixels relabelled once.
int LabelMapCompactSort(LABELMAP* map, int (*compare)(const void*, const void*));
// LabelMapResolve, then `between` (null, or a step on the items that reads no pixel), then
// LabelMapCompact and LabelMapSort, the pixels relabelled once.
int LabelMapResolveCompactSort(LABELMAP* map, void (*between)(LABELMAP*, void*), void* context,
                               int (*compare)(const void*, const void*));
