// Table data preparation: dotted-line candidates and specks removed, the label table
// built, and one of the two form-table pipelines run on the labelled working image.
#pragma once

#include <stdint.h>

#include "formrecords.h"

// Returns 0 with the accepted tables in *tables (released with s_freehyou), 10 out of
// memory, 20 too many labels, or another failure code; on failure nothing is handed over.
// *labels may be replaced by a shorter copy (the caller releases what it then holds).
int32_t sel_kk_getdata(uint8_t* imageA, uint8_t* imageB, uint8_t* work, int32_t width, int32_t height, int32_t dpi,
                       XYLABEL** labels, int32_t labelCount, SELHYOU** tables, int32_t* tableCount, int32_t zero,
                       uint8_t* grey, int32_t greyWidth, int32_t greyHeight, int32_t* labelMap, int32_t linesOnly,
                       int32_t threePass);

// Rebuilds the line outputs of the current table from its line records: the lines marked as
// cell sides (all of them when linesOnly) that are not withdrawn. Returns 0, or 10 with the
// table's arrays as they were.
int32_t sel_kk_lines(HLINE* hlines, int32_t hlineCount, VLINE* vlines, int32_t vlineCount, int32_t, int32_t,
                     int32_t, int32_t, SELHYOU* table, int32_t linesOnly);

constexpr int32_t kMaxPreparedLabels = 150000;

// The steps, over records 1..n of labels; lists hold record positions.
// Vertical dashes chained into runs; returns the number of entries written to out.
int32_t get_tate_tensen(const XYLABEL* labels, int32_t n, int32_t* out, int32_t* scratch1, int32_t* scratch2,
                        uint8_t* used);
// Horizontal dashes banded by rows and chained along x; returns the number written to out.
int32_t get_yoko_tensen(const XYLABEL* labels, int32_t n, int32_t* out, int32_t* scratch1, uint8_t* used);
// Chains one band of `count` entries in place (sorted by x1); returns the entries kept.
int32_t chain_yoko_tensen(const XYLABEL* labels, int32_t* band, int32_t count, int32_t* scratch, uint8_t* used);
void sort_by_x1(const XYLABEL* labels, int32_t* list, int32_t first, int32_t last);
// Candidates from a result list; dashes go to boxes, positions from 0. Return the count.
int32_t make_tate_tensen(const XYLABEL* labels, const int32_t* list, int32_t count, VLINE* lines, int8_t* dir,
                         TENSENSPAN* spans, TENSENBOX* boxes);
int32_t make_yoko_tensen(const XYLABEL* labels, const int32_t* list, int32_t count, HLINE* lines, int8_t* dir,
                         TENSENSPAN* spans, TENSENBOX* boxes);
// Withdraw overlapping candidates and close the gaps; return the new count.
int32_t drop_tate_tensen_overlaps(VLINE* lines, int8_t* dir, TENSENSPAN* spans, int32_t count);
int32_t drop_yoko_tensen_overlaps(HLINE* lines, int8_t* dir, TENSENSPAN* spans, int32_t count);
// Labels smaller than the dot limits; returns the number listed.
int32_t find_dot_labels(const XYLABEL* labels, int32_t n, int32_t* out);
void erase_label_boxes(const XYLABEL* labels, const int32_t* list, int32_t count, uint8_t* image, int32_t rowBytes);
int32_t compact_labels(XYLABEL* labels, int32_t n, const int32_t* list, int32_t count);
