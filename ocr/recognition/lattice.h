// The candidate lattice of one text line: elementary segments (the line's character nodes)
// and combined runs of them, each classified, the cheapest path through them deciding the
// cut; the division of long characters before it; and the page lattice handed to the
// language module.
#pragma once

#include <stdint.h>

#include "ocr_recog.h"

struct ocr_char_node;
struct ocr_line_record;
struct ocr_work_area;
struct ocr_code_restriction;
struct ocr_read_options;

struct ocr_cand_node {
    ocr_cand_node* next;         // successor on the chosen path; page lattice: next node
    ocr_cand_node* prev;         // best predecessor; page lattice: previous node
    ocr_cand_entry* candidates;  // OCR_LATTICE_CANDIDATES entries
    int32_t distance;            // classification distance, then the cumulative path cost
    int16_t first, last;         // segments covered
    int16_t x1, y1, x2, y2;      // own box, inclusive
    int16_t cx1, cy1, cx2, cy2;  // character cell, inclusive
    int32_t on_path;             // page lattice: confidence x 1000
    int32_t path_mark;           // 5 on the path, 4 off it, with the language-module option
};

// Node limit of one line's lattice.
#define OCR_LATTICE_NODES 3500

// Option-word bits read here.
#define OCR_OPT_WIDE_CANDIDATES 0x0010u
#define OCR_OPT_LANGUAGE_MODULE 0x0080u
#define OCR_OPT_VOICING_MARKS_A 0x0200u
#define OCR_OPT_VOICING_MARKS_B 0x8000u

// Sorts by x (or y for vertical lines) and links in array order. *error = 0.
ocr_char_node* kdrec_sort_line_chars(ocr_char_node* nodes, int vertical, int count, int* error);

bool is_full_char_horizontal(int width, int height, int b, uint16_t options);
bool is_full_char_vertical(int width, int height, int b);

// Vertical lines: unites the pieces between full characters of size a; copies the list into
// `out` (room for every node of the list), relinked; *count = nodes copied.
void lattice_merge_between_full_chars(ocr_char_node* first, int a, int* count, ocr_char_node* out);

// Elementary nodes 0..n-1 into the lattice; n, or -1 when the line has more nodes than
// `capacity` (nothing is written then).
int lattice_make_elementary_nodes(ocr_cand_node* lattice, int capacity, const ocr_char_node* first);

// Combined nodes from `slot` on (slot = lattice + n); their number. `capacity` counts the
// whole lattice (at most OCR_LATTICE_NODES are used): *error 8 and 0 when elementary and
// combined nodes reach it, *error 1 and 0 on memory.
int kdseg_make_combined_nodes(ocr_cand_node* slot, const ocr_char_node* first, int vertical, int sizeHorizontal,
                              int sizeVertical, int n, int capacity, int* error, ocr_work_area* work);

// The character cell of a node (inclusive x1, y1, x2, y2) for minimum size m.
void kdrec2_make_candidate_box(const ocr_cand_node* node, int16_t cell[4], const ocr_line_record* line,
                               int charSize, int m);

// The single-character reader the lattice classifies through (search_line_recognize_char;
// tests point it at a double).
extern int (*kdrec2_read_char)(const uint16_t box[4], ocr_cand_entry* candidates, const uint8_t* image,
                               int bytesPerLine, int candidateCount, int reference, int* status,
                               const ocr_code_restriction* restriction, ocr_read_options* options,
                               ocr_work_area* work);

// Classifies nodes[0..count-1] into lists (OCR_LATTICE_CANDIDATES per node): 0 or a status.
int kdrec2_classify_nodes(ocr_cand_node* nodes, int count, ocr_cand_entry* lists, const ocr_line_record* line,
                          int ncand, const uint8_t* image, int imageStride, int charSize, int maxHeight,
                          const ocr_code_restriction* restriction, ocr_work_area* work);
// Elementary nodes of a line the outside cutter read: only small marks are read again, into
// the line's own candidates (ncand per character).
int kdrec2_classify_cut_nodes(ocr_cand_node* nodes, int count, ocr_cand_entry* lists, ocr_line_record* line,
                              int ncand, const uint8_t* image, int imageStride, int charSize, int maxHeight,
                              const ocr_code_restriction* restriction, ocr_work_area* work);

// Appends the line's lattice to the page lattice of the call (work->page_lattice); only with
// the language-module option. *error 1 on memory (the page lattice stays as it was).
void langseg_append_page_lattice(const ocr_cand_node* lattice, int count, int* accumulated, int* error,
                                 ocr_work_area* work);
// Releases the page lattice of the call.
void langseg_free_page_lattice(ocr_work_area* work);

// Sort order of the lattice: first, then last.
bool kdrec_compare_range(const ocr_cand_node& a, const ocr_cand_node& b);
// The cheapest path covering every segment once; its first node (linked through next).
ocr_cand_node* kdrec_best_path(ocr_cand_node* nodes, int count, int vertical, const ocr_line_record* line,
                               ocr_work_area* work);
int kdrec_weighted_cost(const ocr_cand_node* node, int direction, const ocr_line_record* line, ocr_work_area* work);
int kdrec_weighted_cost_korean(const ocr_cand_node* node, const ocr_cand_node* previous, int, int);
bool kdrec_is_fragment_like(uint16_t code);

// Division of long characters of a line (0, or 1 on memory).
int kdrec2_divide_long_chars(ocr_line_record* line, int vertical, const int16_t* widths, const int16_t* heights,
                             int group, const uint8_t* image, int imageStride, int imageHeight, uint16_t* profile);
// Blank rows above and below the node's columns over rows top..top+height-1; 1 on memory.
int kdrec2_ink_margins(const uint8_t* image, int imageStride, int top, int height, int* above, int* below,
                       const ocr_char_node* node);
