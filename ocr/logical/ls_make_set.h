// Sets of the first pipeline: the places word extraction found for the form's texts become
// item sets, data sets and per class the candidates of a class group, each admitted by its
// string's count limits, the excluded areas and the page's character height; item and data
// checks flag the losers; the booked makers also file the sets in the cells that hold them.
// The set area adjustments around them (stroke lines, re-admission around a table, separator
// absorption, asterisk data) are here too. Sets are appended to the matrix, which owns them.
#pragma once

#include <stdint.h>

#include "O9ipocrcore.h"

struct ls_params_v1;
struct ls_state;
struct ls_cell_matrix;
struct ls_matrix_cell;
struct ls_string_def;
struct ls_node_strings;
struct ls_node_defs;
struct ext_keyword_set;
struct ext_word_extract;

// Per class of the definition (keyword set node_count + c) a group of candidates, one per
// extract of its data entries; a candidate lying wholly inside one of a later class (or of
// an earlier one, only when not both ways) gets flags 0x1000. class_lists null when the matrix
// has no classes.
ocr_status ls_make_set_class_groups(const zuvoocr_keyword* definition, const ls_params_v1* params, ls_state* state,
                                    ls_cell_matrix* matrix, ext_keyword_set* keyword_sets,
                                    const ls_string_def* string_defs, ls_node_strings* node_strings);
// Item sets of every admitted extract of every item entry, checked; the plain maker attaches
// the usable ones to their node, the booked maker books them into the placed cells covering
// them more than 800 per mille (0x100 when none does).
ocr_status ls_make_set_item_sets(ocr_document_structure* document, const ls_params_v1* params, ls_state* state,
                                 ls_cell_matrix* matrix, ext_keyword_set* keyword_sets,
                                 const ls_string_def* string_defs, const uint16_t* conv_no, uint16_t node_count,
                                 ls_node_strings* node_strings);
ocr_status ls_make_set_item_sets_booked(ocr_document_structure* document, const ls_params_v1* params,
                                        ls_state* state, ls_cell_matrix* matrix, ext_keyword_set* keyword_sets,
                                        const ls_string_def* string_defs, const uint16_t* conv_no,
                                        uint16_t node_count, ls_node_strings* node_strings);
// Data sets alike; a booked data set goes into every placed cell covering it (more than 800
// per mille when its string has flag bit 0).
ocr_status ls_make_set_data_sets(ls_cell_matrix* matrix, const ls_params_v1* params, ls_state* state,
                                 ext_keyword_set* keyword_sets, const ls_string_def* string_defs,
                                 const uint16_t* conv_no, uint16_t node_count, ls_node_strings* node_strings);
ocr_status ls_make_set_data_sets_booked(ls_cell_matrix* matrix, const ls_params_v1* params, ls_state* state,
                                        ext_keyword_set* keyword_sets, const ls_string_def* string_defs,
                                        const uint16_t* conv_no, uint16_t node_count,
                                        ls_node_strings* node_strings);

// Whether the extract is admitted for string string_index of node (count limits, excluded
// areas, height). 0x10000 when no string definition matches.
ocr_status ls_make_set_admit_extract(const ls_params_v1* params, ls_state* state, const ls_string_def* string_defs,
                                     const uint16_t* conv_no, int32_t string_def_count,
                                     const ext_word_extract* extract, int32_t node, int32_t string_index,
                                     int32_t* admitted);
// Per mille of the area inside the cell's source cell less its share in each excluded
// rectangle of the source cell (never below 0).
ocr_status ls_make_set_cell_coverage(const ls_matrix_cell* cell, const ocr_rect& area, uint16_t* per_mille);
// The item checks (foreign characters, essential groups, contests of overlapping and of
// contained texts) and the data checks (essential groups, class collisions, contests).
ocr_status ls_make_set_check_item_sets(const ls_params_v1* params, ls_state* state, ls_cell_matrix* matrix,
                                       ls_node_strings* node_strings);
ocr_status ls_make_set_check_data_sets(const ls_params_v1* params, ls_state* state, ls_cell_matrix* matrix,
                                       ls_node_strings* node_strings);

// ---- Set area adjustments.
// Text lines mostly of characters that ruled lines are misread as join the excluded areas.
ocr_status ls_make_set_exclude_stroke_lines(ocr_document_structure* document, ls_params_v1* params,
                                            ls_state* state);
// Item sets the checks rejected that lie just above, just left of or inside the table and
// whose node still waits for data are usable again, unless the node lies in the subtree of
// a large node (ls_spot_node_mark_subtrees); then the item checks run again.
ocr_status ls_make_set_table(const ls_params_v1* params, ls_state* state, ls_cell_matrix* matrix,
                             const ls_string_def* string_defs, ext_keyword_set* keyword_sets,
                             ls_node_strings* node_strings);
// The table processing's form of it.
ocr_status ls_make_set_table_step(ls_params_v1* params, ls_state* state, ls_cell_matrix* matrix,
                                  ext_keyword_set* keyword_sets, const ls_node_defs* defs);
// Items widen over a following separator (colon, full stop, middle dot). 1 past the limit of
// characters right of one item.
ocr_status ls_make_set_absorb_separator(ls_cell_matrix* matrix, const ocr_document_structure* document,
                                        const ls_params_v1* params, ls_state* state);
// Data written as "*" lose the characters that belong to their parent's item; a data set left
// without a character box gets flags 0x1000.
ocr_status ls_make_set_trim_star_data(ls_cell_matrix* matrix, const ocr_document_structure* document,
                                      const ls_params_v1* params, ls_state* state);

