// Collisions and ratings of the first pipeline: which sets of different nodes claim the same
// characters, and the rating and boosting steps that adjust every set's score by the layout
// habits of forms (enclosed items lose, items alone in their cell or beside their declared
// neighbours gain, items near their expected place on the page gain).
#pragma once

#include <stdint.h>

#include "O9ipocrcore.h"

struct ls_params_v1;
struct ls_state;
struct ls_cell_matrix;
struct ls_node_info;

// Collision lists of all sets; the variant compares two item sets only when neither is
// booked in a cell.
ocr_status ls_counting_booking_collisions(ls_cell_matrix* matrix);
ocr_status ls_counting_booking_collisions_outside_cells(ls_cell_matrix* matrix);
// Item sets enclosed by a colliding one are outranked (0x40, score 0); others keep at most
// the square of the other's covered share.
ocr_status ls_counting_booking_rate_items(ls_cell_matrix* matrix);
// The whole-page rating and that of nested tables; data that is only a separator after an
// item gets 0x20. 1 when a character match passes 2000 characters.
ocr_status ls_counting_booking_rate_sets(ocr_document_structure* document, const ls_params_v1* params,
                                         ls_state* state, ls_cell_matrix* matrix);
ocr_status ls_counting_booking_rate_sets_inner(ocr_document_structure* document, const ls_params_v1* params,
                                               ls_state* state, ls_cell_matrix* matrix);
// Boosts; within one pass every set is boosted at most once.
ocr_status ls_counting_booking_boost_backside(const ls_params_v1* params, ls_state* state, ls_cell_matrix* matrix);
ocr_status ls_counting_booking_boost_elimination(ls_cell_matrix* matrix);
ocr_status ls_counting_booking_boost_single_cell(const ls_params_v1* params, ls_state* state, ls_cell_matrix* matrix);
ocr_status ls_counting_booking_boost_shared_cell(const ls_params_v1* params, ls_state* state, ls_cell_matrix* matrix);
ocr_status ls_counting_booking_boost_cell_distance(const ls_params_v1* params, ls_state* state,
                                                   ls_cell_matrix* matrix);
ocr_status ls_counting_booking_boost_neighbours(const ls_params_v1* params, ls_cell_matrix* matrix, int16_t* changed);
// Items near the page zones their node's position flag names gain x20 per zone; items in
// none of them, nor near one, lose /20.
ocr_status ls_counting_booking_position(const ocr_document_structure* document, const ls_params_v1* params,
                                        ls_state* state, ls_cell_matrix* matrix);
// Subtree tools: flag 0x800 on every set of the node and its descendants; marks[node_no] = 1
// for the node and its descendants (marks one word per node).
ocr_status ls_counting_booking_mark_subtree_sets(ls_node_info* node);
ocr_status ls_counting_booking_mark_subtree_nodes(const ls_node_info* node, uint16_t* marks);
