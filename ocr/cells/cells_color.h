// Tables of colour documents: the table library run on a region of a colour page (first
// engine, or the second one with its cell grid), its result turned into cell tables made of
// the document structure's own records, and the table areas the grid builds into the
// document.
//
// The records are those of the document structure under the names the table steps use:
//   ocr_ruled_line = ocr_doc_rule  (owner = block, users = cells: the tables using it,
//                                   spare pointer slot = areas)
//   ocr_cell       = ocr_doc_area  (owner, box = rect, items = hints, attribute, child table
//                                   areas = blocks, left/top/right/bottom lines = frames)
//   ocr_table      = ocr_doc_cell  (owner = block, box, borders top/bottom/left/right,
//                                   corner byte = corner_flags, corner extent = corner_high,
//                                   exclusion word = flags (bit 0), thickness, cells = areas,
//                                   lines = rules)
//   ocr_table_area = ocr_doc_block of kind 1 (owner = area, box = rect, cells = areas,
//                                   lines = rules, tables = cells, image = frame)
// A cell's table has no field there: a cell table keeps it aside per entry.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "O9ipocrcore.h"
#include "O9iptablecore.h"
#include "cells.h"

typedef ocr_doc_rule ocr_ruled_line;
typedef ocr_doc_area ocr_cell;
typedef ocr_doc_cell ocr_table;
typedef ocr_doc_block ocr_table_area;

#define OCR_CELL_END_MARKER int32_t(0x80000000u)

// One library table. The cell list ends with a marker cell (attribute OCR_CELL_END_MARKER,
// all else zero) that cell_count counts.
struct ocr_cell_table_entry {
    uint16_t x1, y1, x2, y2;  // union of the frame boxes; zero without frames
    int32_t number;           // index of the library table
    ocr_cell** cells;
    int32_t cell_count;
    ocr_ruled_line** hlines;
    int32_t hline_count;
    ocr_ruled_line** vlines;
    int32_t vline_count;
    ocr_table** tables;
    int32_t table_count;
    ocr_table** cell_tables;  // the table of each cell, or null; cell_count entries
};

struct ocr_cell_table {
    ocr_cell_table_entry* entries;
    int32_t entry_count;
    int32_t cell_total, hline_total, vline_total, frame_total, item_total;  // the library's totals
};

// Regions of a colour page. bits: byte x1 / 8 of row y1 of the page's 1-bit image (rows of
// (page_width + 7) / 8 bytes); corners packed x | y << 16 in that image; x_offset, y_offset
// the region's place on the colour page. A non-null grid (zeroed) runs the second engine and
// receives its grid. option: the layout option record (its ninth word's bit 0x80 asks for
// mode 3), or null. Status 0; 1 memory or a failed cut-out; 2 bad arguments or the library's
// 2; 3, 8, 9, 14 as the first-engine bridge; 8 nothing found; 0x20010 an entry missing; or
// the thread lock's status.
int kkcall_color_extract_table(const BITMAPINFOHEADER* page_dib, const BYTE* bits, int page_width, int rows,
                               int region_width, int resolution, const BYTE* second, int second_width,
                               int second_height, int unused, int second_resolution, ocr_cell_table* out,
                               tbl_image* out_image, int unused2, ocr_point top_left, ocr_point bottom_right,
                               int x_offset, int y_offset, GRIDINFO* grid, const uint32_t* option);
// 0, 1 no memory, 8 no cell; the table is empty on failure.
int kkcall_color_make_cell_table(ocr_cell_table* out, HYOUALL all);
// Releases what no document took (owner still null), then the lists; zeroes the record.
void kkcall_color_free_cell_table(ocr_cell_table* table);
// Appends table to the line's users unless null or already there: 1; 0 on no memory.
int kkcall_color_add_unique_user(ocr_ruled_line* line, ocr_table* table);
int kkcall_color_add_unique_table(ocr_table*** list, uint32_t* count, ocr_table* table);
// The worker threads asked of the library for the second engine.
int kkcall_color_thread_choice(int use_thread, int threads_bound, int running_workers);

// ---- The table areas of the second engine's grid, added to the page area's blocks
// (outermost ones) or to the cell that holds them. bits/row_bytes/rows: the region image
// each area keeps a copy of; readable: the bytes of the image from bits on (a region that
// starts within its rows ends before its last row's stride does: the copy's bytes beyond the
// image are 0). 1, or 0 with nothing added.
int callnewtableextract(ocr_doc_area* document, GRIDINFO* grid, const BYTE* bits, int row_bytes, int rows, int x,
                        int y, ocr_cell_table table, size_t readable = SIZE_MAX);
// Record builders of the list-form entry: count new records from the first entry moved by
// (x, y). 1, or 0 on no memory with nothing left.
int callnewtableextract_make_cells(ocr_cell*** out, int count, const ocr_cell_table* table, int x, int y);
int callnewtableextract_make_tables(ocr_table*** out, int count, const ocr_cell_table* table, int x, int y);
// One slot per grid line: the k-th ruled one gets a copy of the k-th line of the direction.
int callnewtableextract_make_ruled_lines(ocr_ruled_line*** out, int count, const GRIDLINE* lines,
                                         const ocr_cell_table* table, int horizontal, int x, int y);
// Releases one record with its own lists (nothing it points to beyond them).
void callnewtableextract_free_line(ocr_ruled_line* line);
void callnewtableextract_free_cell(ocr_cell* cell);
void callnewtableextract_free_table(ocr_table* table);
void callnewtableextract_free_area(ocr_table_area* area);
