// Statistics shared by the steps between labelling and line building: size histograms and
// their dominant size, the candidate confidence, the four-neighbour tables and the merge of
// overlapping component boxes.
#pragma once

#include <stdint.h>

#include "ocr_cc.h"

struct ocr_line_record;

// Size histograms (mode 1 heights, any other mode widths): *histogram gets top + 1 u16
// counts from the engine allocator (the caller's), *top_index the largest size counted,
// *level_count the highest count. 0, or 1 when memory runs out (outputs null / 0).
int tools_size_histogram(const ocr_cc_rect* components, int count, int mode, uint16_t** histogram, int* top_index,
                         int* level_count);
// Sizes of 8 or more only; every size when none reaches 8.
int tools_size_histogram_trimmed(const ocr_cc_rect* components, int count, int mode, uint16_t** histogram,
                                 int* top_index, int* level_count);
// Sizes over 15 only.
int tools_size_histogram_large(const ocr_cc_rect* components, int count, int mode, uint16_t** histogram,
                               int* top_index, int* level_count);
// Node sizes of a line chain (mode 1 heights, for horizontal lines; else widths): every
// character node of every line. Nodes without a size (0 or less) are not counted.
int tools_size_histogram_of_nodes(const ocr_line_record* lines, int mode, uint16_t** histogram, int* top_index,
                                  int* level_count);
// Node sizes strictly between 2s/3 and 4s/3 of the lines after the first `skip`, at most
// `take` lines: heights add 1, 2, 1 to the bins size - 1, size, size + 1 (one bin more),
// widths add 1 to their bin.
int tools_node_size_histogram_smoothed(const ocr_line_record* lines, int skip, int take, int mode, int size,
                                       uint16_t** histogram, int* top_index, int* level_count);

// The first highest bin from 0 to top; top - 1 when that is bin 0.
int tools_histogram_mode(const uint16_t* histogram, int top_index);
// The dominant size of a size histogram; *status 1 (result 0) when memory runs out.
int tools_find_histogram_peaks(const uint16_t* histogram, int top_index, int level_count, int* low_bound,
                               int* high_bound, int* status);
// Confidence of the first of a candidate list of (code, distance) u16 pairs, from the
// distances of its first two pairs.
float tools_candidate_confidence(const uint16_t* candidates);

// Neighbour tables: the caller's zeroed table of count records, one per component.
void tools_build_neighbour_table(const ocr_cc_rect* components, int count, ocr_cc_neighbour* table);
// Through a grid of 256-pixel cells: candidates only from the adjacent cell row or column.
int tools_build_neighbour_table_grid(const ocr_cc_rect* components, int count, ocr_cc_neighbour* table,
                                     int char_size, int region_width, int region_height);
// Left and right only, inside each band of the labeller's band table.
void tools_build_neighbour_table_grouped(const ocr_cc_rect* components, int count, ocr_cc_neighbour* table,
                                         int band_count, const int32_t* band_table, int char_size);
void tools_backup_neighbour_links(ocr_cc_neighbour* table, int count);

// Merges overlapping boxes until none overlap; survivors keep their labels. `out` has room
// for count records. 0, or 1 when memory runs out.
int tools_merge_overlapping_components(const ocr_cc_rect* components, int count, ocr_cc_rect* out, int* out_count);
// Per-component release hook of the component array release; nothing to do.
void tools_release_component(ocr_cc_rect* component);
// Frees a line record's node, candidate and buffer arrays and empties it (the record stays).
void tools_release_line_arrays(ocr_line_record* line);

// Text-line records. Every array below comes from the engine allocator and belongs to the
// caller; a line owns its node array.
//
// One record per entry of the list of line ids into the caller's zeroed array: the members
// are the components whose neighbour record holds the id (entry without bit 15) in its
// first field, in component order; line id = position in the list with bit 15 of the entry.
// 0, or 1 when memory runs out (the node arrays built so far are released).
int tools_make_line_records(const ocr_cc_neighbour* table, const ocr_cc_rect* components, int count,
                            const uint16_t* line_ids, int line_count, ocr_line_record* lines, int direction);
// Drop the lines whose width and height are both at most max(4, trunc(0.1 size)) (tiny), or
// not both above size / 4 (4 below size 20) (small), into a new array. 8 when the count is not
// positive or no line would remain (list unchanged), 1 when memory runs out.
// With direction 1 (horizontal) a tiny line over or under a letter of another line, at most
// ten rows from it, is kept: small-string merging joins such dots to their stems.
int tools_remove_tiny_lines(ocr_line_record** lines, int* count, int char_size, int direction);
int tools_remove_small_lines(ocr_line_record** lines, int* count, int char_size, int unused);
// Reading order into a new array: horizontal lines (direction 1) top to bottom and, within
// runs of neighbours whose tops and bottoms differ by less than half the dominant node
// height, left to right; vertical lines right to left and top to bottom within runs.
// 0, or 1 when memory runs out (list unchanged).
int tools_sort_lines_reading_order(ocr_line_record** lines, int count, int direction);
// Sorts the line's nodes along it and unites each group of nodes that touch or overlap along
// the line into its first node. 0, or 1 when memory runs out (line unchanged).
int tools_sort_line_chars(ocr_line_record* line);
