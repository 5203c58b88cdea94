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
struct ls_state;

// The step of the keyword areas that this one calls, built apart: trims from the member's
// wildcard data keyword the characters that repeat the ancestor's keyword. Until linked it
// answers 0x10000; tests set a double.
struct ls_booking2_steps {
    ocr_status (*ls_make_set2_trim_member)(const ls_set* ancestor, ls_set_member* member, ls_state* state);
};
void ls_set_booking2_steps(const ls_booking2_steps* steps);

// Costs and booked marks of every member. Pixel bounds of the form are scaled to the page as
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
