// Exports and result records of the table-extraction library O9iptablecore, as its callers
// bind them by name.
//
// Table results (HYOUALL and the records it points to) are allocated by the library through
// its engine allocator and go back to FreeHYOUALL, never to the caller's heap; the HYOUALL
// record itself belongs to the caller. Ruled lines cross in both directions as KEISEN.
//
// Records holding addresses keep their fields in order with pointer-sized pointers: their
// size on this build is sizeof of the struct. KEISEN and HYOUFRAME hold no address and keep
// their fixed layouts.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "win32/types.h"

#ifdef O9IPTABLECORE_BUILD
#define TABLECORE_EXPORT extern "C" __attribute__((visibility("default")))
#else
#define TABLECORE_EXPORT extern "C"
#endif

#define TABLECORE_LIBRARY_NAME "O9iptablecore.dll"

// One ruled line in page pixels. A horizontal line has y1 == y2 (its centre row), a vertical
// line x1 == x2 (its centre column); ends inclusive.
struct KEISEN {
    int16_t x1;
    int16_t y1;
    int16_t x2;
    int16_t y2;
    int32_t kind;      // 0 plain, 1 dotted, 2 double, 3 diagonal stroke; 8, 9, 10 the same kinds bounding a frame
    float thickness;   // pixels
};
static_assert(sizeof(KEISEN) == 16, "KEISEN is 16 bytes");
static_assert(offsetof(KEISEN, kind) == 8 && offsetof(KEISEN, thickness) == 12, "KEISEN layout");

// One box inside a cell (a component or group of them).
struct HYOUITEM {
    int16_t x1;
    int16_t y1;
    int16_t x2;
    int16_t y2;
};
static_assert(sizeof(HYOUITEM) == 8, "HYOUITEM is 8 bytes");

// One cell of a table: its inside and the lines around it.
struct HYOUCELL {
    int16_t x1;          // left x of the inside
    int16_t y1;          // top y
    int16_t x2;          // right x
    int16_t y2;          // bottom y
    int32_t row;         // row number within the table, from 1 (engine 2 leaves it 0)
    int32_t number;      // 1 from engine 1 (engine 2 leaves it 0)
    HYOUITEM* items;     // item boxes, or null
    int16_t itemCount;
    int16_t kind;        // 0 content, 1 no component found, 2 crossed by a diagonal stroke
    int32_t leftLine;    // position in the table's vertical lines
    int32_t topLine;     // position in the horizontal lines
    int32_t rightLine;   // vertical
    int32_t bottomLine;  // horizontal
};
static_assert(offsetof(HYOUCELL, row) == 8 && offsetof(HYOUCELL, number) == 12, "HYOUCELL row words");
static_assert(offsetof(HYOUCELL, items) == 16, "HYOUCELL item pointer after the two words");
static_assert(offsetof(HYOUCELL, itemCount) == 16 + sizeof(void*), "HYOUCELL item count after the pointer");
static_assert(offsetof(HYOUCELL, leftLine) == offsetof(HYOUCELL, itemCount) + 4, "HYOUCELL line positions");
static_assert(offsetof(HYOUCELL, bottomLine) == offsetof(HYOUCELL, leftLine) + 12, "HYOUCELL line positions");

// One frame of a table: a rectangle closed by two horizontal and two vertical lines.
struct HYOUFRAME {
    int16_t x1;                // frame box
    int16_t y1;
    int16_t x2;
    int16_t y2;
    int16_t top[4];            // x1, y, x2, y
    int16_t right[4];          // x, y1, x, y2
    int16_t bottom[4];         // x1, y, x2, y
    int16_t left[4];           // x, y1, x, y2
    int32_t topLine;           // position in the table's horizontal lines
    int32_t bottomLine;        // horizontal
    int32_t leftLine;          // position in the vertical lines
    int32_t rightLine;         // vertical
    uint8_t roundedCorners;    // 0x80 top left, 0x40 top right, 0x20 bottom right, 0x10 bottom left
    uint8_t pad1;
    int16_t cornerExtent;      // page pixels
    int16_t origin;            // 0 most-frequent-area search, 1 halftone-dot cells
    int16_t pad2;
    float thickness;           // mean thickness of the four lines
};
static_assert(sizeof(HYOUFRAME) == 68, "HYOUFRAME is 68 bytes");
static_assert(offsetof(HYOUFRAME, top) == 8 && offsetof(HYOUFRAME, left) == 32, "HYOUFRAME border lines");
static_assert(offsetof(HYOUFRAME, topLine) == 40 && offsetof(HYOUFRAME, rightLine) == 52, "HYOUFRAME line positions");
static_assert(offsetof(HYOUFRAME, roundedCorners) == 56 && offsetof(HYOUFRAME, cornerExtent) == 58, "HYOUFRAME corners");
static_assert(offsetof(HYOUFRAME, origin) == 60 && offsetof(HYOUFRAME, thickness) == 64, "HYOUFRAME tail");

// One table.
struct HYOU {
    HYOUCELL* cells;
    int32_t cellCount;
    KEISEN* hlines;     // horizontal ruled lines, null when there is none
    int32_t hlineCount;
    KEISEN* vlines;     // vertical ruled lines, null when there is none
    int32_t vlineCount;
    HYOUFRAME* frames;
    int32_t frameCount;
};

// A table result: the tables and running totals over them.
struct HYOUALL {
    HYOU* tables;       // null when there is none
    int32_t tableCount;
    int32_t cellTotal;
    int32_t hlineTotal;
    int32_t vlineTotal;
    int32_t frameTotal;
    int32_t itemTotal;
};
static_assert(offsetof(HYOUALL, tableCount) == sizeof(void*), "HYOUALL counts after the table pointer");
static_assert(offsetof(HYOUALL, itemTotal) == sizeof(void*) + 20, "HYOUALL: six counts");

// One connected component of a labelling, indexed by its final number (record 0 holds
// label 0). Shared with the OCR engine; aux is never written by the labellers.
struct XYLABEL {
    int32_t label;
    uint16_t x1;
    uint16_t y1;
    uint16_t x2;
    uint16_t y2;
    int32_t aux;
};
static_assert(sizeof(XYLABEL) == 16 && offsetof(XYLABEL, x1) == 4 && offsetof(XYLABEL, aux) == 12, "XYLABEL layout");

// The ruled form tables of one page. 1-bit input: imageA and imageB are the page (rows of
// (width + 7) / 8 bytes, 1 = black; imageB may be rewritten). Grey or colour input, taken
// when header and pixels are both given: a bitmap header followed by its palette, and its
// pixels in rows padded to 4 bytes; the engine reduces and binarizes it. dpi is read as a
// signed 16-bit value. keepEmpty keeps cells without content. labelMode 2 with 1-bit input
// labels with a label map. linesOnly 1 asks for the ruled lines only. Arguments unused5
// and unused11 to unused14 are not read.
// Returns 0 (the caller owns *result and releases it with FreeHYOUALL), 1 out of memory or
// binarization unavailable, 8 bad arguments or a labelling or preparation failure, 10 out
// of memory while the page is reduced. On failure *result is all zero or as it was passed.
TABLECORE_EXPORT int WINAPI TableMain1(BYTE* imageA, BYTE* imageB, int width, int height, int unused5, int dpi,
                                       HYOUALL* result, int keepEmpty, BITMAPINFOHEADER* header, BYTE* pixels,
                                       int unused11, int unused12, int unused13, int unused14, int labelMode,
                                       int linesOnly);
// TableMain1 with linesOnly 0.
TABLECORE_EXPORT int WINAPI TableMain(BYTE* imageA, BYTE* imageB, int width, int height, int unused5, int dpi,
                                      HYOUALL* result, int keepEmpty, BITMAPINFOHEADER* header, BYTE* pixels,
                                      int unused11, int unused12, int unused13, int unused14, int labelMode);

// Debug hooks kept for callers that bind them; they do nothing.
TABLECORE_EXPORT void WINAPI Tablecore_debug_init(void);
TABLECORE_EXPORT void WINAPI Tablecore_debug_set(int value);
TABLECORE_EXPORT void WINAPI Tablecore_debug_end(void);

// The three-pass labelling as the OCR engine binds it: the 8-connected components of
// x1..x2, y1..y2 (inclusive) of a 1-bit image with rows of (width + 7) / 8 bytes. Fills
// records 1..*count of *labels (record 0 gets label 0) with boxes in image coordinates,
// numbered in raster order of each component's first pixel, and map with (x2 - x1 + 1) x
// (y2 - y1 + 1) final numbers (0 white). work is a 48 MiB labelling work area. Returns the
// count, or -1 touching nothing for null pointers, an empty or outside rectangle or a
// coordinate above 32767, and -1 when memory or the provisional labels run out.
TABLECORE_EXPORT int WINAPI newlb_xy2_api(BYTE* image, int* map, void* work, int width, int x1, int y1, int x2,
                                          int y2, int* count, XYLABEL** labels);

// Releases every table of a result: cells with their items, lines and frames, then the
// table array. Null arrays are passed over; an all-zero record releases nothing.
TABLECORE_EXPORT void WINAPI FreeHYOUALL(HYOUALL all);

// Settings of the second engine, process-wide and read at every call.
// Worker threads: n < 0 stores 0, n > 8 stores 8, 1 stores 2; returns the value stored for
// n outside 0..8 and n otherwise. 0 (the default) runs every step on the calling thread.
TABLECORE_EXPORT int WINAPI SetTableEnableThread(int n);
// Nine values, in 1/200 inch where they are lengths (defaults 5, -1, 10, 12, 20, 100, 8, 10,
// 10): p2 the Niblack k in tenths, p3 the minimum contrast, p4 to p6 lengths, p7 the most
// corners of a traced cell, p8 and p9 the smallest inner cell width and height.
TABLECORE_EXPORT int WINAPI SetTableExtractParam(int p1, int p2, int p3, int p4, int p5, int p6, int p7, int p8,
                                                 int p9);
// Label limit of the label maps: n < 0 stores 0; 0 (the default) means no limit.
TABLECORE_EXPORT int WINAPI SetTableMaxLabel(int n);

// The entries as callers bind them.
typedef int(WINAPI* TableMain1Fn)(BYTE* imageA, BYTE* imageB, int width, int height, int unused5, int dpi,
                                  HYOUALL* result, int keepEmpty, BITMAPINFOHEADER* header, BYTE* pixels,
                                  int unused11, int unused12, int unused13, int unused14, int labelMode,
                                  int linesOnly);
typedef int(WINAPI* TableMainFn)(BYTE* imageA, BYTE* imageB, int width, int height, int unused5, int dpi,
                                 HYOUALL* result, int keepEmpty, BITMAPINFOHEADER* header, BYTE* pixels,
                                 int unused11, int unused12, int unused13, int unused14, int labelMode);
typedef void(WINAPI* Tablecore_debug_initFn)(void);
typedef void(WINAPI* Tablecore_debug_setFn)(int value);
typedef void(WINAPI* Tablecore_debug_endFn)(void);
typedef void(WINAPI* FreeHYOUALLFn)(HYOUALL all);
typedef int(WINAPI* SetTableEnableThreadFn)(int n);
typedef int(WINAPI* SetTableExtractParamFn)(int p1, int p2, int p3, int p4, int p5, int p6, int p7, int p8, int p9);
typedef int(WINAPI* SetTableMaxLabelFn)(int n);
typedef int(WINAPI* newlb_xy2_apiFn)(BYTE* image, int* map, void* work, int width, int x1, int y1, int x2, int y2,
                                     int* count, XYLABEL** labels);

// The grid of a table as the second engine returns it. The caller owns the GRIDINFO record
// (zeroed before the first call); its arrays belong to the library until FreeGrid.
// All fields are int32. Unit (c, r) lies between columns c, c + 1 and rows r, r + 1.
struct GRIDLINE {
    int32_t level;        // nesting level of the last cell bordered by this line, else 0
    int32_t table;        // table index of that cell, else 0
    int32_t startColumn;  // grid points the line joins; -1 where an arm is missing
    int32_t startRow;
    int32_t endColumn;
    int32_t endRow;
    int32_t valid;        // 1 when the line bounds a cell and joins all four points
};
static_assert(sizeof(GRIDLINE) == 28, "GRIDLINE is 28 bytes");

struct GRIDBLOCK {
    int32_t column;       // first column
    int32_t row;          // first row
    int32_t columns;      // column count
    int32_t rows;         // row count
};
static_assert(sizeof(GRIDBLOCK) == 16, "GRIDBLOCK is 16 bytes");

struct GRIDPOINT {
    int32_t column;
    int32_t row;
};

struct GRIDCELL {
    int32_t vertexCount;
    GRIDPOINT* vertices;  // outline corners as grid indexes
    int32_t unitCount;
    GRIDPOINT* units;     // the units the cell covers
    int32_t column;       // smallest vertex column
    int32_t row;          // smallest vertex row
    int32_t columnSpan;   // largest minus smallest vertex column
    int32_t rowSpan;
    int32_t leftLine;     // vertical line index
    int32_t topLine;      // horizontal
    int32_t rightLine;    // vertical
    int32_t bottomLine;   // horizontal
    int32_t runCount;
    GRIDBLOCK* runs;      // unit runs {column, row, columns, rows} of a cell overlapping others
    int32_t level;        // nesting level
    int32_t firstLevel;   // level at which the cell was first placed
    int32_t parent;       // enclosing cell, -1 none
    int32_t table;        // 0-based table index, -1 none
    int32_t block;        // index into blocks
    int32_t hasChildren;
    int32_t order;        // position in the final order
    int32_t mark;         // work flag
};

struct GRIDINFO {
    int32_t nrows;
    int32_t* rows;        // y of each row position, ascending
    int32_t ncols;
    int32_t* cols;        // x of each column position, ascending
    int32_t nhlines;
    GRIDLINE* hlines;
    int32_t nvlines;
    GRIDLINE* vlines;
    int32_t ncells;
    GRIDCELL* cells;
    int32_t nblocks;
    GRIDBLOCK* blocks;
};

// Releases the arrays of a grid (each cell's vertices, units and runs too) and zeroes the
// record, which stays the caller's. Null and an all-zero record are accepted.
TABLECORE_EXPORT void WINAPI FreeGrid(GRIDINFO* grid);
typedef void(WINAPI* FreeGridFn)(GRIDINFO* grid);


// The second engine. TableMain2 finds the ruled lines of a page region, its cells and
// grid, and appends at most one table to *result (page pixels of `image`); mode 3 runs the
// new extraction on the region, any other mode the first engine's. image: the region's
// 1-bit rows ((width + 7) / 8 bytes, 1 = black) with a white frame of 64 pixels, the
// region's first pixel at 64 + x1 % 8 of row 64; width and height 1..32767. header and
// pixels: the caller's grey or colour image (in mode 3 only tested for null: with both,
// dib, the packed page bitmap, is the colour source). corner1, corner2: the region's
// inclusive corners on the 1-bit page (x low, y high 16 bits); dx, dy: its offset on dib.
// grid: optional, zeroed by the caller, at the working scale (64-pixel frame included),
// released with FreeGrid. Returns 0 (also when no table was found), 1 out of memory, 2
// invalid input (checked before anything is allocated), 8 grey conversion refused, or the
// failing stage's code.
TABLECORE_EXPORT int WINAPI TableMain2(BYTE* imageA, BYTE* image, int width, int height, int arg5, int dpi,
                                       HYOUALL* result, int arg8, BITMAPINFOHEADER* header, BYTE* pixels, int arg11,
                                       int arg12, int arg13, int arg14, int mode, GRIDINFO* grid,
                                       const BITMAPINFO* dib, int corner1, int corner2, int dx, int dy);
// The ruled lines only, as two KEISEN arrays released with FreeKeisen. bits: 1-bit image
// of the work image's size; header and pixels: a grey or colour image (needed off mode 3);
// dib: the packed bitmap the region is cut from, or null for the whole image.
TABLECORE_EXPORT int WINAPI KeisenMain(const BYTE* bits, int width, int height, int dpi, const BITMAPINFO* header,
                                       const BYTE* pixels, int mode, const BITMAPINFO* dib, int corner1, int corner2,
                                       int dx, int dy, KEISEN** hlines, int* hcount, KEISEN** vlines, int* vcount);
// Releases an array of KeisenMain; null is accepted.
TABLECORE_EXPORT void WINAPI FreeKeisen(KEISEN* lines);
// Cells and grid from the caller's ruled lines (each line horizontal or vertical by its own
// extent), at 200 dpi: appends one table to *result and fills *grid (left as it was when no
// cell is found; null: a grid of its own). 0, 1 out of memory, 2 a null result, 327680 no
// table.
TABLECORE_EXPORT int WINAPI CellMain(const KEISEN* hlines, int hcount, const KEISEN* vlines, int vcount,
                                     HYOUALL* result, GRIDINFO* grid);

typedef int(WINAPI* TableMain2Fn)(BYTE* imageA, BYTE* image, int width, int height, int arg5, int dpi,
                                  HYOUALL* result, int arg8, BITMAPINFOHEADER* header, BYTE* pixels, int arg11,
                                  int arg12, int arg13, int arg14, int mode, GRIDINFO* grid, const BITMAPINFO* dib,
                                  int corner1, int corner2, int dx, int dy);
typedef int(WINAPI* KeisenMainFn)(const BYTE* bits, int width, int height, int dpi, const BITMAPINFO* header,
                                  const BYTE* pixels, int mode, const BITMAPINFO* dib, int corner1, int corner2,
                                  int dx, int dy, KEISEN** hlines, int* hcount, KEISEN** vlines, int* vcount);
typedef void(WINAPI* FreeKeisenFn)(KEISEN* lines);
typedef int(WINAPI* CellMainFn)(const KEISEN* hlines, int hcount, const KEISEN* vlines, int vcount,
                                HYOUALL* result, GRIDINFO* grid);
