// The table bridge of the OCR engine: the first table engine of the table library run on a
// 1-bit region and its result turned into the engine's own records, the tables of page
// regions with their filter and image patches, the table list of the table export, and the
// cell tags and row/column numbers of the second-generation tables.
//
// Every record and array here comes from the engine allocator and belongs to the caller,
// who releases it with the matching free function. Boxes are four u16 pixel coordinates,
// inclusive.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "O9ipocrcore_table.h"
#include "win32/rects.h"
#include "win32/types.h"

// ---- Records.

struct tbl_line {
    uint16_t x1, y1, x2, y2;
    uint16_t kind;  // 1, 4, 5, 6, 7, 8 from the ruled-line kinds 1, 2, 3, 8, 9, 10; 0 any other
    float thickness;
};
static_assert(sizeof(tbl_line) == 16 && offsetof(tbl_line, thickness) == 12, "tbl_line is 16 bytes");

struct tbl_frame {
    uint16_t x1, y1, x2, y2;
    uint16_t top[4], right[4], bottom[4], left[4];
    uint8_t corners;
    int16_t extent;
    int16_t excluded;  // 1: left out of the logical structure
    float thickness;
};
static_assert(sizeof(tbl_frame) == 52 && offsetof(tbl_frame, corners) == 40 && offsetof(tbl_frame, extent) == 42 &&
                  offsetof(tbl_frame, excluded) == 44 && offsetof(tbl_frame, thickness) == 48,
              "tbl_frame is 52 bytes");

struct tbl_item {
    uint16_t x1, y1, x2, y2;
};
static_assert(sizeof(tbl_item) == 8, "a cell item is a box");

struct tbl_cell {
    uint16_t x1, y1, x2, y2;
    int16_t row;
    int16_t column;
    tbl_item* items;  // the cell's own copy, or null
    int16_t item_count;
    int16_t attribute;
    uint8_t state;  // 2
    int32_t word1, word2;
};

// What the cell tagging of the second-generation tables writes into a cell; its cell text
// is filled later by form tagging.
#pragma pack(push, 1)
struct tbl_cell_tags {
    uint16_t free_box[4];
    int32_t left_headers[5];
    int32_t spare;
    int32_t upper_headers[5];
    int32_t zero;
    char text[257];
};
#pragma pack(pop)
static_assert(sizeof(tbl_cell_tags) == 313 && offsetof(tbl_cell_tags, left_headers) == 8 &&
                  offsetof(tbl_cell_tags, spare) == 28 && offsetof(tbl_cell_tags, upper_headers) == 32 &&
                  offsetof(tbl_cell_tags, zero) == 52 && offsetof(tbl_cell_tags, text) == 56,
              "the tagging block is 313 bytes");

// The cell of the second-generation tables (also the cell of that segmentation result).
// The four border-line words: in a table list, 1 + the line's position among all lines of
// the list (each entry's horizontal lines, then its vertical ones), 0 for none; in region
// tables, the line numbers of the region (first line 1, one number skipped after each
// table's lines), 0 for none.
struct tbl_cell4 {
    uint16_t x1, y1, x2, y2;
    int16_t row;
    int16_t column;
    tbl_item* items;
    int16_t item_count;
    int16_t attribute;
    int32_t left_line, top_line, right_line, bottom_line;
    tbl_cell_tags tags;
    uint8_t state;
    int32_t word1, word2;
};
static_assert(offsetof(tbl_cell4, left_line) == 12 + 2 * sizeof(void*) &&
                  offsetof(tbl_cell4, tags) == offsetof(tbl_cell4, left_line) + 16 &&
                  offsetof(tbl_cell4, state) == offsetof(tbl_cell4, tags) + 313,
              "tbl_cell4 field order");
static_assert(sizeof(void*) != 8 || sizeof(tbl_cell4) == 368, "tbl_cell4 is 368 bytes with 8-byte pointers");

template <class Cell>
struct tbl_table_entry_of {
    uint16_t x1, y1, x2, y2;
    int32_t table_number;  // index of the library's table
    Cell* cells;
    int32_t cell_count;
    tbl_line* hlines;
    int32_t hline_count;
    tbl_line* vlines;
    int32_t vline_count;
    tbl_frame* frames;
    int32_t frame_count;
};
template <class Cell>
struct tbl_table_list_of {
    tbl_table_entry_of<Cell>* tables;
    int32_t table_count;
    int32_t cell_total;
    int32_t hline_total;
    int32_t vline_total;
    int32_t frame_total;
    int32_t item_total;
};
using tbl_table_entry = tbl_table_entry_of<tbl_cell>;
using tbl_table_list = tbl_table_list_of<tbl_cell>;
using tbl_table_entry4 = tbl_table_entry_of<tbl_cell4>;
using tbl_table_list4 = tbl_table_list_of<tbl_cell4>;

// The library's output image of a region: ceil(W / 8) bytes per row, rows rows.
struct tbl_image {
    BYTE* pixels;
    int32_t row_bytes;
    int32_t rows;
};

// One table (or table frame) of a page region, in page pixels.
template <class Cell>
struct tbl_region_table_of {
    int16_t kind;  // 1 a table, 2 a small table, 0 discarded
    int32_t table_number;
    uint16_t x1, y1, x2, y2;
    uint8_t state;  // 15 discarded, else 0
    Cell* cells;
    int32_t cell_count;
    tbl_line* lines;  // horizontal lines, then vertical ones
    int32_t line_count;
    tbl_frame* frames;
    int32_t frame_count;
};
using tbl_region_table = tbl_region_table_of<tbl_cell>;
using tbl_region_table4 = tbl_region_table_of<tbl_cell4>;

using tbl_patch = ocr_segment_patch;
using tbl_patch_list = ocr_segment_patch_list;

// ---- The engine-1 call. Region bits: first byte of the region's first row inside a 1-bit
// image with rows of ceil(source width / 8) bytes; the region is rows rows of width pixels.
// Grouping nonzero: one entry per table; 0: one per frame. Status 0; 1 memory; 2 bad
// arguments, or the library's 2; 8, 9, 14 the library's, 8 also when nothing was found; 3 any
// other library failure; 0x20010 an entry of the table library is missing. On failure the list
// is empty and no image is left.
int kkcallsub_extract(const BYTE* bits, int source_width, int rows, int width, int resolution, tbl_table_list* out,
                      int grouping, tbl_image* out_image, int keep_all, int mode);
int kkcallsub4_extract(const BYTE* bits, int source_width, int rows, int width, int resolution,
                       tbl_table_list4* out, int grouping, tbl_image* out_image);
void kkcallsub_free_list(tbl_table_list* list);
void kkcallsub4_free_list(tbl_table_list4* list);
// Moves each coordinate of a box by (dx, dy), storing 0 below 0 and the limit above it.
void kkcallsub_shift_box(uint16_t box[4], int dx, int dy, int limit_x, int limit_y);

// ---- Tables of page regions. Corners are packed x | y << 16 (page pixels); the offsets are
// this page's position in the image the patches belong to.
int kkcall_extract_table(const BYTE* page, int page_width, int page_height, int resolution, ocr_point top_left,
                         ocr_point bottom_right, int* count, tbl_region_table** tables, int filter, int x_offset,
                         int y_offset, tbl_patch_list* patches, int keep_all, int mode);
int kkcall_extract_table4(const BYTE* page, int page_width, int page_height, int resolution, ocr_point top_left,
                          ocr_point bottom_right, int* count, tbl_region_table4** tables, int filter, int x_offset,
                          int y_offset, tbl_patch_list* patches);
// The table list of the table export: nested tables merged, cells in row order with
// 1-based row and column numbers. 0, 8 without cells, other codes as above.
int kkcall_extract_table_cells(const BYTE* bits, int source_width, int rows, int width, int resolution,
                               tbl_table_list* out);
void kkcall_free_table_list(tbl_table_list list);
void kkcall_free_frame_array(int count, tbl_region_table* tables);
void kkcall_free_frame_array4(int count, tbl_region_table4* tables);
// Steps of the above, for their tests: the region tables of a list (filter with the clamped
// corners), the merge of nested tables and the row order of one entry (0 on no memory).
int kkcall_make_region_tables(const tbl_table_list* list, int x1, int y1, int x2, int y2, int filter, int* count,
                              tbl_region_table** tables);
int kkcall_make_region_tables4(const tbl_table_list4* list, int x1, int y1, int x2, int y2, int filter, int* count,
                               tbl_region_table4** tables);
int kkcall_merge_nested_tables(tbl_table_list* list);
int kkcall_sort_cells(tbl_table_entry* entry);

// Patches: 1, or 0 on no memory. readable: the bytes of the image from bits on; the copy's
// bytes beyond them are 0 (a region that starts within its rows ends before its last row's
// stride does).
int kkcall_add_patch(tbl_patch_list* list, const BYTE* bits, int row_bytes, int rows, int x_byte, int y_row,
                     size_t readable = SIZE_MAX);
// A copy of the page with every patch pasted (later ones over earlier ones, clipped to the
// page); null when the list is empty or memory fails.
ocr_image_args* kkcall_paste_patches(const tbl_patch_list* list, const ocr_image_args* page);
void kkcall_free_patches(tbl_patch_list* list);
void kkcall_clear_patches(tbl_patch_list* list);
void* kkcall_alloc(size_t n);
void kkcall_free(void* block);

// ---- Second-generation cell tags and numbers. The image is the page of the region call
// (rows of (width + 7) / 8 bytes). celltagging: 0, 1 memory, 14 tables refused (6000 cells
// or more, or no cells while the first frame's excluded word is 0), or the cut-out's status.
int celltagging(const BYTE* image, int width, int height, int count, tbl_region_table4* tables);
// 1 when every table was numbered, 0 at the first memory failure.
int rowcolumn_number_all(int count, tbl_region_table4* tables);
int rowcolumn(tbl_region_table4* table, const tbl_region_table4* all, int count);
// The cut-out of a cell's inside: the inclusive rectangle of a 1-bit image (rows of
// bytes_per_row bytes) into new bits from the engine allocator, rows padded to 4 bytes;
// 0, 1 on no memory, 2 for a rectangle outside the image. A built-in body until the
// engine's own is set.
typedef int (*celltagging_cut_out_fn)(const BYTE* bits, int bytes_per_row, int height, int x1, int y1, int x2,
                                      int y2, BYTE** out, int* out_bytes_per_row, int* out_rows);
celltagging_cut_out_fn celltagging_set_cut_out(celltagging_cut_out_fn fn);

// The union of count (at least one) frame boxes, half-open: a box with x2 <= x1 or y2 <= y1
// adds nothing.
template <class Frame>
RECT cells_frame_union(const Frame* frames, int count) {
    RECT box{frames[0].x1, frames[0].y1, frames[0].x2, frames[0].y2};
    for (int i = 1; i < count; ++i) {
        const RECT next{frames[i].x1, frames[i].y1, frames[i].x2, frames[i].y2};
        UnionRect(&box, &box, &next);
    }
    return box;
}
