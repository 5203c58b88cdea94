// Tables and figures of one area of a colour document: the components kept for the
// detection, the classification of candidate areas into tables and figures, and the table
// blocks that the table bridge's extraction of a candidate's box gives.
#pragma once

#include <stdint.h>

#include "O9ipocrcore.h"
#include "ocr_cc.h"
#include "O9iptablecore.h"
#include "cells_color.h"

// The page and place of the area's region: the colour page (or null) and the region's
// origin on it (x a multiple of 8).
struct ocr_color_table_context {
    const BITMAPINFOHEADER* dib;
    int origin_x, origin_y;
};

// A candidate area of the area classification: its box and the word carried along.
struct ocr_color_candidate {
    uint16_t x1, y1, x2, y2;
    uint32_t word;
};

// The classification lists: copies of candidates with a kind and a count each. List 0
// holds the candidates with tables (kind 0), list 2 those kept as figures (kind 2).
struct ocr_color_class_lists {
    ocr_color_candidate* items[5];
    uint16_t kind[5];
    uint16_t count[5];
};
void doc_tablefigure_color_free_lists(ocr_color_class_lists* lists);

// The components larger than the size floor, in order, into a new array from the engine
// allocator (*out, *out_count); the floor into *floor when given. 0; 1 memory; 8 none kept
// or more than 65535.
int doc_tablefigure_color_select(const ocr_cc_rect* components, int count, ocr_cc_rect** out, int* out_count,
                                 int* floor);

// The least width and height of a figure at the resolution.
int doc_tablefigure_color_figure_minimum(int resolution);

// Mode of the table extraction: 0 the first engine, 1 the newer one with its grid, 2 none.
enum { OCR_COLOR_TABLES_FIRST = 0, OCR_COLOR_TABLES_NEWER = 1, OCR_COLOR_TABLES_NONE = 2 };

// The region image and the second image a candidate's tables are taken from.
struct ocr_color_table_images {
    const BYTE* bits;
    int row_bytes, height, resolution;
    const BYTE* second;
    int second_row_bytes, second_height, second_resolution;
};

// Called before each candidate; non-zero stops the classification (with success).
typedef int (*ocr_color_stop_check)(void* user);

// Classifies the candidates into lists (zeroed by the caller; released with
// doc_tablefigure_color_free_lists) and answers in *tables the number of candidates with
// tables. 0; 1 memory; or the table extraction's failure other than 3 and 8.
int doc_tablefigure_color_classify(const ocr_color_table_context* context, const ocr_color_table_images* images,
                                   const ocr_color_candidate* candidates, int count, int table_mode,
                                   ocr_doc_area* area, tbl_patch_list* patches, ocr_color_stop_check stop,
                                   void* stop_user, ocr_color_class_lists* lists, int* tables);

// The tables of start..end (packed x | y << 16, region pixels, inclusive) added to the area
// as table blocks, their number into *table_count. 0 (also when none is found); 3 or 8 from
// the bridge; 0x20010 when the newer engine's FreeGrid is missing; 1 memory.
int gettableframe_color_extract(const ocr_color_table_context* context, const ocr_color_table_images* images,
                                ocr_point start, ocr_point end, int* table_count, ocr_doc_area* area,
                                tbl_patch_list* patches, int table_mode);

// A frame image: width x height bytes copied (word0 width, word1 height, buffer1 the
// bytes; all zero for an empty size); null on memory failure.
ocr_doc_extra* gettableframe_color_new_byte_image(const BYTE* bytes, int width, int height);

// Releases a colour table-extraction result.
void recognizedocument_release_table_result(ocr_cell_table result);

// ---- The detection of an area, on the layout analysis's building blocks.

// The rule candidates of the area classification: boxes with the kind (4 horizontal, 5
// vertical) in the carried word's low half.
struct ocr_color_rule_pair {
    int16_t kind;
    uint16_t count;
    ocr_color_candidate* boxes;
};

// A layout object of result list 1 to 5 with its kind word and box.
struct ocr_color_layout_item {
    uint16_t list;
    uint16_t kind;
    uint16_t x1, y1, x2, y2;
};

// The block kind of a layout object of a result list: list 1 figures (2), list 5 thin lines
// (4), list 3 rules (4 for a horizontal rule, kind word 64, else 5); -1 for lists 2 and 4.
int doc_tablefigure_color_block_kind(const ocr_color_layout_item& item);

// Tables, figures, rules and thin lines of one area added to it as blocks. images holds the
// region (width row_bytes x 8) and the second image; option is the request's area option
// word; stop is asked before the steps and each candidate (a stop sets *stopped, answers 0).
// 0; 1 memory; 8 no usable component; 14 no image or area; or a step's status.
int doc_tablefigure_color_detect(const ocr_color_table_context* context, const ocr_color_table_images* images,
                                 const ocr_cc_rect* components, int count, int option, ocr_color_stop_check stop,
                                 void* stop_user, int* stopped, ocr_doc_area* area, tbl_patch_list* patches,
                                 int table_mode);
