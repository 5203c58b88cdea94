// Member costs of the second pipeline: for every link between a node's keyword and a set of
// an ancestor, whether the keyword stands where the form expects it relative to the
// ancestor's keyword (cost 0.1 accepted, 1000000.0 rejected, or a distance cost below 1),
// and the booked mark that follows from it.
#pragma once

#include "O9ipocrcore.h"

struct ls_conversion;
struct ls_cell_matrix;
struct ls_set;
struct ls_set_member;
struct ls_matrix_cell;
struct ls_state;
struct ls_keyword;

// Costs and booked marks of every member (a data member's wildcard keyword first loses the
// characters that repeat the ancestor's keyword). Pixel bounds of the form are scaled to the page as
// (bound x page resolution) / form resolution in signed 64-bit arithmetic; a resolution of 0
// or below on either side scales nothing. 0, or the status of a failed trim, append or copy.
ocr_status ls_counting_booking2_params(ocr_document_structure* document, int32_t resolution,
                                       int32_t reference_resolution, const ls_meta_logical_structure* definition,
                                       ls_conversion* conversion, ls_state* state, ls_cell_matrix* matrices,
                                       uint16_t count);

// A pixel bound of the form at the page resolution.
int32_t ls_booking2_scaled(int32_t bound, int32_t page_resolution, int32_t form_resolution);
// The position test: *cost becomes 0.1 when the other area t lies where the bounds allow
// relative to the item area a (right gaps r1 < r2, downward gaps d1 < d2), else it stays.
void ls_position_test(const ocr_rect& a, const ocr_rect& t, int32_t r1, int32_t r2, int32_t d1, int32_t d2,
                      float* cost);
// The same for two keywords that lie in no table; overlap_flags non-zero lets an area above
// reach back left to r1.
void ls_free_position_test(const ocr_rect& a, const ocr_rect& t, int32_t r1, int32_t r2, int32_t d1, int32_t d2,
                           int32_t overlap_flags, float* cost);

// Distance cost by the cells holding the member's layout areas: a cell whose left-top corner
// lies below (b1-b3) or right (r1-r3) of the ancestor's area a lowers *cost to 1/gap (the
// right gap divided by the vertical weight). Top-level areas have no cell and give nothing.
void ls_distance_cost_enclosing(const ocr_rect& a, const ls_keyword* member, int32_t b1, int32_t b2, int32_t b3,
                                int32_t r1, int32_t r2, int32_t r3, float vertical_weight, float* cost);

// ---- Booking counts: the steps of the scoring run built so far.
// Every two level-0 sets of different nodes whose keywords (unflagged) overlap and share an
// overlapping character are booked to each other, each in the list of its own node's kind.
// 0x10001 when memory runs out.
ocr_status ls_counting_booking2_mark(ls_conversion* conversion);
// Every level-0 set of an ITEM or DATA node starts with its candidate's prior weight / 1000,
// or 1.0 when that is below 0.00001. Always 0.
ocr_status ls_counting_booking2_initial_scores(ls_conversion* conversion);
// The box of the characters taller than the page's typical height times the height ratio of
// the block's character record (left and top 0xFFFF, right and bottom 0 when none). Always 0.
ocr_status ls_tall_chars_box(const ocr_document_structure* document, ocr_rect* box, const ls_attribute* attributes,
                             const ls_state* state);
// Scores every level-0 set of an ITEM node whose item candidate has a position code by where
// its keyword stands in the box of tall characters: x20 per strong zone, x0.25 when neither
// a strong nor a weak zone of the code holds it. Always 0.
ocr_status ls_score_position(const ocr_document_structure* document, const ls_meta_logical_structure* definition,
                             ls_conversion* conversion, const ls_state* state);

// The matrix cell whose source cell is the document cell (tables and cells in order, the
// last match winning); both outputs null when none. Always 0. The body behind
// ls_find_cell_matrix_of (logical_services.h).
ocr_status ls_find_matrix_cell_of(ls_cell_matrix* matrices, uint16_t count, const ocr_doc_area* cell,
                                  ls_cell_matrix** matrix, ls_matrix_cell** matrix_cell);
// T's score by its distance to S (x10 near, down to x0.5 far or overlapping).
void ls_score_distance(const ls_set* s, ls_set* t);
// K right of L on its rows within the smaller non-zero adjacency limit of their strings.
// 0x10000 for a keyword with both or no candidate group, or no limit on either side.
ocr_status ls_sets_adjacent(const ls_set* k, const ls_set* l, bool* adjacent);
// The scoring run: bookings, initial scores, cell relations and distances, left neighbours,
// contained sets, sibling steps, shared areas, lone items, page position. 0x10000 for a node
// list naming a node missing from the form, 0x10001 when memory runs out.
ocr_status ls_counting_booking2_run(ocr_document_structure* document, const ls_meta_logical_structure* definition,
                                    ls_conversion* conversion, ls_state* state, ls_cell_matrix* matrices,
                                    uint16_t count);
