/*
 * Binds the steps that the logical-tree drivers order to the functions that carry them out,
 * through one table of function pointers. Where a step's signature differs from its function's, a
 * small adapter or lambda drops, casts or packs the arguments. The default table is built once at
 * start-up and copied into a live table, which ls_steps hands out and ls_set_pipeline_steps
 * replaces as a whole. ls_copy_keyword and ls_find_cell_matrix_of call through the live table too,
 * so a replaced step also takes effect for their callers.
 */
#include "logical_services.h"

#include "bookingarea.h"
#include "cell_matrix.h"
#include "memcorewrapper.h"
#include "convert_record.h"
#include "fu_fixdatalocation.h"
#include "keyword_checks.h"
#include "ls_alltbl.h"
#include "ls_char.h"
#include "ls_make_set.h"
#include "cells/ls_spot_node.h"
#include "cells/ls_innertable.h"
#include "ls_counting_booking2.h"
#include "ls_datarecord.h"
#include "ls_eliminate.h"
#include "ls_group_table2.h"
#include "ls_check.h"
#include "ls_convert.h"
#include "ls_itemless2.h"
#include "ls_polate.h"
#include "cells/ls_itemless.h"
#include "logical_alloc.h"
#include "make_params.h"
#include "make_tree.h"
#include "node_info.h"
#include "subcell_map.h"
#include "extraction_helpers.h"

namespace {

// The driver owns its keyword lists as one array of records; the release takes each list's
// contents and leaves the array to the driver.
void free_convert_sets(ls_node_keywords* sets, int32_t node_count) {
    // The null test is part of the loop condition, so a null array is passed over whatever
    // node_count says. The count has to cover each record of the array, the class records as well
    // as the node records, or the contents of the last ones stay allocated.
    for (int32_t i = 0; sets && i < node_count; ++i) ls_free_node_keywords_contents(&sets[i]);
}

// The caller areas of the list-form entry come as an untyped pointer and a count.
ocr_status keyword_pass_v2(const ocr_document_input* input, const void* params, ocr_document_structure* document,
                           const ls_meta_logical_structure* definition, ls_logical_tree* tree, ls_state* state,
                           ls_node_keywords** sets, void* areas, uint32_t count, int32_t mode) {
    // The unsigned count is capped before the cast, since a value above 0x7FFFFFFF does not fit
    // int32_t: 0x80000000 arrives as 0x7FFFFFFF and not as a negative number.
    return ls_keyword_pass_v2(input, params, document, definition, tree, state, sets,
                              static_cast<const ocr_rect*>(areas), int32_t(count > 0x7FFFFFFFu ? 0x7FFFFFFFu : count),
                              mode);
}

// The conversion is word extraction's.
ocr_status v1_keyword_sets(const zuvoocr_keyword* definition, ext_keyword_set** sets, int32_t* counts,
                           int32_t* class_count) {
    return ext_set_zuvoocr_keyword_v1(definition, sets, counts, class_count);
}

// The version-1 driver hands over its set array with the sets.
void ext_free_keyword_sets(ext_keyword_set* sets, int32_t count) {
    ls_ext_free_keyword_sets(sets, count);
    // The array goes last, because the contents are reached through it. It is given back to the
    // engine allocator, so it must have come from there, and the driver must not use the pointer
    // afterwards.
    LS_FREE(sets);
}

void free_nodeinfo(ls_params_v1* record, ls_state* state, ls_cell_matrix* matrix) {
    ls_free_nodeinfo_array(record, state, matrix);
}

ocr_status make_convert_record(const ocr_extended_param* ext, ls_state* state, ls_conversion** out,
                               ls_logical_tree* tree, ls_node_keywords* sets) {
    return ls_make_convert_record(ext, state, out, tree, sets);
}

// The cell matrices of the table areas.
ls_cell_matrix* matrix_at(ls_cell_matrix* array, uint32_t index) { return array ? array + index : nullptr; }
// A null matrix is skipped, so the result of matrix_at or matrix_new can be passed in directly.
// The third count is stored as keyword_count.
void matrix_counts(ls_cell_matrix* m, uint16_t nodes, uint16_t classes, uint16_t further) {
    if (!m) return;
    m->node_count = nodes;
    m->class_count = classes;
    m->keyword_count = further;
}
// The record comes zeroed from the engine allocator, so its counts start at 0 and its pointers at
// null until the later steps fill them.
ls_cell_matrix* matrix_new() { return static_cast<ls_cell_matrix*>(ocr_mem_calloc(1, sizeof(ls_cell_matrix), OCR_MEM_HERE)); }
void free_matrix(ls_cell_matrix* m) { ls_free_cell_matrix(m); }
ocr_status subcell_v2(ocr_document_structure* document, const ls_attribute* defaults, ls_state* state,
                      ls_cell_matrix** matrices, uint16_t* count, int32_t node_count) {
    // The step carries the node count as int32_t and the function takes 16 bits, so the count has
    // to lie between 0 and 65535 to arrive unchanged.
    return ls_make_subcell_v2(document, defaults, state, matrices, count, uint16_t(node_count));
}
ocr_status subcell_v1(ocr_document_structure* document, ls_params_v1* params, ls_state* state,
                      ls_cell_matrix** matrices, uint16_t* count, int32_t entry_count) {
    return ls_make_subcell_v1(document, params, state, matrices, count, uint16_t(entry_count));
}

// The driver hands the data location more than it reads.
ocr_status fix_data_location2(const ocr_document_input*, ls_subcell_map* maps, uint16_t count, ocr_document_structure*,
                              const ls_attribute* defaults, ls_state* state, ls_logical_tree* tree,
                              const ls_meta_logical_structure* definition, ls_node_keywords*, int32_t) {
    // Only the maps, their count, the defaults, the state, the tree and the definition go on. The
    // unnamed parameters are there so that the adapter's type matches the table field.
    return fu_fixdatalocation2_all(maps, count, defaults, state, tree, definition);
}

// Same arrangement as the version 2 adapter: the input, the document, the keyword sets with their
// counts and the last number are accepted but not forwarded.
ocr_status fix_data_location(const ocr_document_input*, ls_subcell_map* maps, uint16_t count, ocr_document_structure*,
                             ls_params_v1* record, ls_state* state, ls_logical_tree* tree,
                             const zuvoocr_keyword* definition, ext_keyword_set*, int32_t*, int32_t) {
    return fu_fixdatalocation_all(maps, count, record, state, tree, definition);
}
ocr_status fix_data_location_table(ls_cell_matrix* matrix, ocr_document_structure* document, ls_logical_tree* tree,
                                   const zuvoocr_keyword* definition, ls_params_v1* record, ls_state* state) {
    return fu_fixdatalocation_table(matrix, document, tree, definition, record, state);
}
ocr_status extend_areadata(ls_logical_tree** trees, uint32_t count, const zuvoocr_keyword* definition,
                           ocr_document_structure* document, ls_params_v1* record, ls_state* state) {
    return ls_extend_areadata(trees, count, definition, document, record, state);
}
ocr_status polate_items(ocr_document_structure* document, ls_cell_matrix* matrices, uint16_t count,
                        ls_node_defs* defs) {
    return ls_polate_items(document, matrices, count, defs);
}

ls_pipeline_steps make_defaults() {
    // The braces set each pointer to null, so a step added to the table type but not assigned
    // below stays null, and calling it would crash. A new step therefore needs its line here.
    ls_pipeline_steps s{};
    s.copy_keyword = ls_keyword_deep_copy;
    s.find_cell_matrix_of = ls_find_matrix_cell_of;
    s.ls_cell_matrix_at = matrix_at;
    s.ls_cell_matrix_set_counts = matrix_counts;
    s.ls_cell_matrix_new = matrix_new;
    s.ls_init_cell_matrix = ls_init_cell_matrix;
    s.ls_free_cell_matrix = free_matrix;
    s.ls_cell_fill = ls_cell_fill;
    s.ls_subcell_maps_new = ::ls_subcell_maps_new;
    s.ls_subcell_map_at = ::ls_subcell_map_at;
    s.ls_make_params_init = ls_make_params_init;
    s.ls_estimate_char_height_v2 = ls_estimate_char_height_v2;
    s.ls_make_set2_exclude_mark_lines = ::ls_make_set2_exclude_mark_lines;
    s.ls_make_set2_exclude_dotted_runs = ::ls_make_set2_exclude_dotted_runs;
    s.ls_make_subcell_v2 = subcell_v2;
    s.ls_keyword_pass_v2 = keyword_pass_v2;
    s.ls_make_params_locate_item_chars = ::ls_make_params_locate_item_chars;
    s.ls_group_table2_group_tables = ::ls_group_table2_group_tables;
    s.ls_make_convert_record = make_convert_record;
    s.ls_make_set2_check_sets = ls_make_set2_check_sets;
    s.ls_reset_conversion = ls_reset_conversion;
    s.ls_counting_booking2_params = ::ls_counting_booking2_params;
    s.ls_eliminate_run = ::ls_eliminate_run;
    s.ls_counting_booking2_run = ::ls_counting_booking2_run;
    s.ls_group_table2_resolve = ::ls_group_table2_resolve;
    s.ls_bp2 = ::ls_bp2;
    s.ls_char = ::ls_char;
    s.ls_convert_build_tree = ::ls_convert_build_tree;
    s.ls_convert_refresh_tree = ::ls_convert_refresh_tree;
    s.ls_set_subcell_flags2 = ::ls_set_subcell_flags2;
    s.ls_set_subcell_map2 = ::ls_set_subcell_map2;
    s.fu_fixdatalocation2_all = fix_data_location2;
    s.fu_fixdatalocation2_table = ::fu_fixdatalocation2_table;
    s.ls_itemless2_first_pass = ::ls_itemless2_first_pass;
    s.ls_itemless2_second_pass = ::ls_itemless2_second_pass;
    s.ls_datarecord_widen_to_cells = ::ls_datarecord_widen_to_cells;
    s.ls_free_subcell_map2 = ::ls_free_subcell_map2;
    // This release frees what the lists hold and leaves the array itself, which the driver must
    // still free. The version 1 counterpart, ls_ext_free_keyword_sets below, also frees the array.
    s.ls_free_convert_sets = free_convert_sets;
    s.ls_free_convert_all = ls_free_convert_all;
    s.ls_make_params_v1 = ls_make_params_v1;
    s.ext_set_zuvoocr_keyword_v1 = v1_keyword_sets;
    s.ls_read_nodeinfo = ls_read_nodeinfo;
    s.ls_estimate_char_height_v1 = ls_estimate_char_height_v1;
    s.ls_keyword_pass_v1 = ls_keyword_pass_v1;
    s.ls_make_set_exclude_stroke_lines = ls_make_set_exclude_stroke_lines;
    s.ls_make_subcell_v1 = subcell_v1;
    s.ls_alltbl = ls_alltbl_step;
    s.ls_spot_node = ::ls_spot_node;
    // A lambda without captures converts to a plain function pointer, which is what the table
    // holds. The loose arguments are packed into one ls_table_run, filled by position, so the
    // order of the values must follow the order of its fields. The run is a local and ends with
    // the call; the order array travels beside it.
    s.ls_innertable = [](const ocr_document_input* input, ocr_document_structure* document,
                         const zuvoocr_keyword* definition, ls_params_v1* record, ls_state* state,
                         ls_cell_matrix* matrices, uint16_t count, int32_t* order, ls_node_defs* defs,
                         int32_t entry_count, ext_keyword_set* sets, int32_t* counts) {
        const ls_table_run run{input, document, definition, record, state, matrices, count, defs, entry_count,
                               sets, counts};
        return ::ls_innertable(run, order);
    };
    s.ls_innertable_link_nodes = [](ls_cell_matrix* m, uint16_t n, int32_t* order) {
        return ::ls_innertable_link_nodes(m, n, order);
    };
    // The unnamed int32_t after entry_count is accepted for the step's signature and dropped, as
    // the run has no place for it. The outer matrix is passed separately, while matrices and count
    // go into the run.
    s.ls_outertable = [](const ocr_document_input* input, ocr_document_structure* document,
                         const zuvoocr_keyword* definition, ls_params_v1* record, ls_state* state,
                         ls_cell_matrix* matrices, uint16_t count, ls_cell_matrix* outer, ls_node_defs* defs,
                         int32_t entry_count, int32_t, ext_keyword_set* sets, int32_t* counts) {
        const ls_table_run run{input, document, definition, record, state, matrices, count, defs, entry_count,
                               sets, counts};
        return ::ls_outertable(run, outer);
    };
    s.ls_innertable_score_nodes = ::ls_innertable_score_nodes;
    s.ls_polate_items = polate_items;
    s.ls_make_tree_grow_array = ls_make_tree_grow_trees;
    s.ls_make_tree_new = ls_make_tree_new_tree;
    s.ls_make_tree_add_table = ls_make_tree_add_table;
    s.ls_nodeinfo_cell_view = ::ls_nodeinfo_cell_view;
    s.ls_nodeinfo_refine_view = ::ls_nodeinfo_refine_view;
    s.ls_nodeinfo_refine_set = ::ls_nodeinfo_refine_set;
    s.ls_nodeinfo_refine_linked = ::ls_nodeinfo_refine_linked;
    s.ls_refine_data_areas = ls_refine_data_areas;
    s.ls_set_subcell_map = ::ls_set_subcell_map;
    s.fu_fixdatalocation_all = fix_data_location;
    s.fu_fixdatalocation_table = fix_data_location_table;
    s.ls_extend_areadata = extend_areadata;
    s.ls_itemless_first_pass = ::ls_itemless_first_pass;
    s.ls_itemless_second_pass = ::ls_itemless_second_pass;
    s.ls_free_subcell_map = ::ls_free_subcell_map;
    s.ls_free_nodeinfo = free_nodeinfo;
    s.ls_ext_free_keyword_sets = ext_free_keyword_sets;
    // Node definitions have a release of their own; ls_free_nodeinfo above takes the parameter
    // record, the state and a cell matrix instead, so neither stands in for the other.
    s.ls_read_nodeinfo_free = ls_free_node_defs;
    return s;
}

// This must stay above g_steps: objects of one source file are initialized in the order of their
// definitions, and g_steps copies this one. Static initializers in other source files cannot count
// on either table being filled yet.
const ls_pipeline_steps kDefaults = make_defaults();
// A plain global without a lock, shared by all callers, so steps are to be exchanged only while no
// pipeline is running.
ls_pipeline_steps g_steps = kDefaults;

}  // namespace

// The table is copied, so the caller's record may go away afterwards. It replaces the live table
// whole and is not merged: to exchange one step, copy ls_default_steps(), change that field and
// pass the copy. Null brings the defaults back.
void ls_set_pipeline_steps(const ls_pipeline_steps* steps) { g_steps = steps ? *steps : kDefaults; }
// The reference is to the live table, so one kept across ls_set_pipeline_steps shows the new
// steps.
const ls_pipeline_steps& ls_steps() { return g_steps; }
const ls_pipeline_steps& ls_default_steps() { return kDefaults; }

// By default this runs ls_keyword_deep_copy. Code that calls that function directly bypasses a
// replaced step.
ocr_status ls_copy_keyword(const ls_keyword* source, ls_keyword* target) {
    return g_steps.copy_keyword(source, target);
}
// By default this runs ls_find_matrix_cell_of; the matrix and its cell come back through the last
// two pointers, the status as the return value.
ocr_status ls_find_cell_matrix_of(ls_cell_matrix* matrices, uint16_t count, const ocr_doc_area* cell,
                                  ls_cell_matrix** matrix, ls_matrix_cell** matrix_cell) {
    return g_steps.find_cell_matrix_of(matrices, count, cell, matrix, matrix_cell);
}
