// The steps of the logical-structure pipelines as the drivers call them, with the keyword copy
// and the cell-matrix search that several steps share. Every call goes through one table, so
// that tests can set doubles.
#pragma once

#include "O9ipocrcore.h"
#include "keyword_records.h"

struct ls_cell_matrix;
struct ls_matrix_cell;

// ---- The steps of the two pipeline drivers (ls_main2.cpp, ls_main.cpp), in the order the
// drivers call them; each defaults to its linked body. Every step answers 0 to go on.
struct ls_subcell_map;
struct ls_node_defs;
struct ext_keyword_set;
struct ls_node_keywords;
struct ls_conversion;
struct ls_conv_node;
struct ls_state;
struct ls_params_v1;
struct zuvoocr_keyword;

// One node-info record of a version-1 matrix as the cell-area step reads it. The cell
// arrays are the matrix's own; a cell's rectangle is that of its document cell, and a cell
// without one (an added cell) has none.
struct ls_cell_area_view {
    int32_t has_sets;        // the record holds chosen sets
    uint16_t kind;           // how the record was settled (its origin word)
    int32_t definition_id;   // the meta node number of its definition
    int32_t single_cell;     // 1 when the matrix is one cell
    ls_matrix_cell* const* set_cells;  // the cells the record's first chosen set is booked in
    int32_t set_cell_count;
    ls_matrix_cell* const* cell_groups;  // the matrix's cells, one array per taken table
    const int16_t* group_sizes;
    int32_t group_count;
};

// One chosen set of a node-info record as the data-area refinement reads it.
struct ls_refine_set_view {
    ocr_rect area;
    ocr_doc_char* const* keyword;  // the characters it was found on (null: unmatched), or null
    int32_t keyword_count;
    const char* first_text;  // of a data set: the first and last text of the definition string
    const char* last_text;
};
// One node-info record of a version-1 matrix as the data-area refinement reads it; its sets
// (the chosen item sets, then the chosen data sets, as the tree lists their records) and its
// linked records are read one by one.
struct ls_refine_record_view {
    int32_t has_sets;
    uint16_t kind;
    int32_t definition_id;
    int32_t partner;  // index of its partner record (the item of a data record), -1 none
    int32_t set_count;
    int32_t linked_count;  // records linked from its definition entry
};

struct ls_pipeline_steps {
    // Deep copy of a keyword record into the caller's record; 0x10001 when memory runs out
    // (a failed copy keeps nothing it allocated).
    ocr_status (*copy_keyword)(const ls_keyword* source, ls_keyword* target);
    // The matrix and the matrix cell whose source cell is the document cell, or null outputs
    // when none is.
    ocr_status (*find_cell_matrix_of)(ls_cell_matrix* matrices, uint16_t count, const ocr_doc_area* cell,
                                      ls_cell_matrix** matrix, ls_matrix_cell** matrix_cell);

    // ---- The driver steps.
    // The matrix records: element i of an array a step made, the counts the drivers store
    // after the cell fill, a zeroed record of its own and its release (arrays, not record).
    ls_cell_matrix* (*ls_cell_matrix_at)(ls_cell_matrix* array, uint32_t index);
    void (*ls_cell_matrix_set_counts)(ls_cell_matrix* matrix, uint16_t node_count, uint16_t class_count,
                                      uint16_t further_count);
    ls_cell_matrix* (*ls_cell_matrix_new)();
    ocr_status (*ls_init_cell_matrix)(ls_cell_matrix* matrix);
    void (*ls_free_cell_matrix)(ls_cell_matrix* matrix);
    ocr_status (*ls_cell_fill)(ls_cell_matrix* matrix);
    // Zeroed sub-cell maps, one per matrix, and element i.
    ls_subcell_map* (*ls_subcell_maps_new)(uint32_t count);
    ls_subcell_map* (*ls_subcell_map_at)(ls_subcell_map* maps, uint32_t index);

    // Version 2.
    ocr_status (*ls_make_params_init)(ls_state** state);
    ocr_status (*ls_estimate_char_height_v2)(const ocr_document_input* input, const ocr_document_structure* document,
                                             const ls_attribute* defaults, ls_state* state, int32_t mode);
    ocr_status (*ls_make_set2_exclude_mark_lines)(ocr_document_structure* document, const ls_attribute* defaults,
                                                  ls_state* state);
    ocr_status (*ls_make_set2_exclude_dotted_runs)(ocr_document_structure* document, const ls_attribute* defaults,
                                                   ls_state* state);
    ocr_status (*ls_make_subcell_v2)(ocr_document_structure* document, const ls_attribute* defaults, ls_state* state,
                                     ls_cell_matrix** matrices, uint16_t* count, int32_t node_count);
    ocr_status (*ls_keyword_pass_v2)(const ocr_document_input* input, const void* params,
                                     ocr_document_structure* document, const ls_meta_logical_structure* definition,
                                     ls_logical_tree* tree, ls_state* state, ls_node_keywords** sets,
                                     void* keyword_result, uint32_t flag, int32_t mode);
    ocr_status (*ls_make_params_locate_item_chars)(ocr_document_structure* document,
                                                   const ls_meta_logical_structure* definition, ls_state* state,
                                                   ls_node_keywords* sets, ls_cell_matrix* matrices, uint16_t count);
    ocr_status (*ls_group_table2_group_tables)(const ls_meta_logical_structure* definition,
                                               const ls_attribute* defaults, ls_state* state, ls_node_keywords* sets,
                                               ls_cell_matrix* matrices, uint16_t count, int32_t resolution);
    ocr_status (*ls_make_convert_record)(const ocr_extended_param* ext, ls_state* state, ls_conversion** out,
                                         ls_logical_tree* tree, ls_node_keywords* sets);
    ocr_status (*ls_make_set2_check_sets)(ls_conversion* conversion);
    ocr_status (*ls_reset_conversion)(const ls_meta_logical_structure* definition, ls_state* state,
                                      ls_conversion* conversion);
    ocr_status (*ls_counting_booking2_params)(ocr_document_structure* document, int32_t resolution,
                                              int32_t reference_resolution,
                                              const ls_meta_logical_structure* definition, ls_conversion* conversion,
                                              ls_state* state, ls_cell_matrix* matrices, uint16_t count);
    ocr_status (*ls_eliminate_run)(ocr_document_structure* document, ls_conversion* conversion);
    ocr_status (*ls_counting_booking2_run)(ocr_document_structure* document,
                                           const ls_meta_logical_structure* definition, ls_conversion* conversion,
                                           ls_state* state, ls_cell_matrix* matrices, uint16_t count);
    ocr_status (*ls_group_table2_resolve)(ocr_document_structure* document, ls_conversion* conversion,
                                          ls_conv_node* first, const ls_meta_logical_structure* definition,
                                          ls_state* state, ls_cell_matrix* matrices, uint16_t count);
    ocr_status (*ls_bp2)(ocr_document_structure* document, ls_conversion* conversion);
    ocr_status (*ls_char)(ocr_document_structure* document, ls_conversion* conversion);
    ocr_status (*ls_convert_build_tree)(ls_conversion* conversion, ls_logical_tree* tree);
    ocr_status (*ls_convert_refresh_tree)(ls_conversion* conversion, ls_logical_tree* tree);
    ocr_status (*ls_set_subcell_flags2)(ls_cell_matrix* matrices, uint16_t count, ls_conversion* conversion);
    ocr_status (*ls_set_subcell_map2)(ls_cell_matrix* matrix, ls_subcell_map* map, ls_logical_tree* tree,
                                      ocr_doc_area* root, ocr_document_structure* document);
    ocr_status (*fu_fixdatalocation2_all)(const ocr_document_input* input, ls_subcell_map* maps, uint16_t count,
                                          ocr_document_structure* document, const ls_attribute* defaults,
                                          ls_state* state, ls_logical_tree* tree,
                                          const ls_meta_logical_structure* definition, ls_node_keywords* sets,
                                          int32_t node_count);
    ocr_status (*fu_fixdatalocation2_table)(ls_cell_matrix* matrix, ocr_document_structure* document,
                                            ls_logical_tree* tree, ls_conversion* conversion);
    ocr_status (*ls_itemless2_first_pass)(const ocr_document_input* input, ls_conversion* conversion,
                                          ls_logical_tree* tree, ls_state* state);
    ocr_status (*ls_itemless2_second_pass)(const ocr_document_input* input, ls_conversion* conversion,
                                           ls_logical_tree* tree, ls_state* state);
    ocr_status (*ls_datarecord_widen_to_cells)(ls_logical_tree* tree, ls_conversion* conversion,
                                               ocr_document_structure* document);
    void (*ls_free_subcell_map2)(ls_subcell_map* map);
    void (*ls_free_convert_sets)(ls_node_keywords* sets, int32_t node_count);
    void (*ls_free_convert_all)(ls_conversion* conversion);

    // Version 1.
    ocr_status (*ls_make_params_v1)(ls_params_v1* record);
    ocr_status (*ext_set_zuvoocr_keyword_v1)(const zuvoocr_keyword* definition, ext_keyword_set** sets,
                                             int32_t* counts, int32_t* class_count);
    // The node definitions of the form (node_info.h), released by ls_read_nodeinfo_free.
    ocr_status (*ls_read_nodeinfo)(const zuvoocr_keyword* definition, ls_node_defs* defs);
    ocr_status (*ls_estimate_char_height_v1)(const ocr_document_input* input, const ocr_document_structure* document,
                                             const ls_params_v1* params, ls_state* state);
    ocr_status (*ls_keyword_pass_v1)(const ocr_document_input* input, const void* params,
                                     ocr_document_structure* document, ls_params_v1* record, ls_state* state,
                                     ext_keyword_set** sets, int32_t* counts, int32_t one, int32_t class_count);
    ocr_status (*ls_make_set_exclude_stroke_lines)(ocr_document_structure* document, ls_params_v1* record,
                                                   ls_state* state);
    ocr_status (*ls_make_subcell_v1)(ocr_document_structure* document, ls_params_v1* record, ls_state* state,
                                     ls_cell_matrix** matrices, uint16_t* count, int32_t entry_count);
    ocr_status (*ls_alltbl)(ls_node_defs* defs, ext_keyword_set* sets, int32_t set_count,
                            int32_t entry_count, int32_t further_count);
    ocr_status (*ls_spot_node)(ls_cell_matrix* matrices, uint16_t count, int32_t* spots);
    ocr_status (*ls_innertable)(const ocr_document_input* input, ocr_document_structure* document,
                                const zuvoocr_keyword* definition, ls_params_v1* record, ls_state* state,
                                ls_cell_matrix* matrices, uint16_t count, int32_t* spots, ls_node_defs* defs,
                                int32_t entry_count, ext_keyword_set* sets, int32_t* counts);
    ocr_status (*ls_innertable_link_nodes)(ls_cell_matrix* matrices, uint16_t count, int32_t* spots);
    ocr_status (*ls_outertable)(const ocr_document_input* input, ocr_document_structure* document,
                                const zuvoocr_keyword* definition, ls_params_v1* record, ls_state* state,
                                ls_cell_matrix* matrices, uint16_t count, ls_cell_matrix* outer,
                                ls_node_defs* defs, int32_t entry_count, int32_t further_count,
                                ext_keyword_set* sets, int32_t* counts);
    ocr_status (*ls_innertable_score_nodes)(ls_cell_matrix* outer);
    ocr_status (*ls_polate_items)(ocr_document_structure* document, ls_cell_matrix* matrices, uint16_t count,
                                  ls_node_defs* defs);
    ocr_status (*ls_make_tree_grow_array)(ls_logical_tree*** trees, uint32_t* count);
    ocr_status (*ls_make_tree_new)(ls_logical_tree** slot, ls_cell_matrix* matrix);
    ocr_status (*ls_make_tree_add_table)(ls_logical_tree* tree, ls_cell_matrix* matrix);
    // The cell-area step's view of node-info record `index` of a matrix; 0x10000 when the
    // matrix has no such record.
    ocr_status (*ls_nodeinfo_cell_view)(ls_cell_matrix* matrix, int32_t index, ls_cell_area_view* view);
    // The data-area refinement's view of node-info record `index`, of its set `position` and
    // the index of its linked record `position`; 0x10000 when there is none.
    ocr_status (*ls_nodeinfo_refine_view)(ls_cell_matrix* matrix, int32_t index, ls_refine_record_view* view);
    ocr_status (*ls_nodeinfo_refine_set)(ls_cell_matrix* matrix, int32_t index, int32_t position,
                                         ls_refine_set_view* set);
    ocr_status (*ls_nodeinfo_refine_linked)(ls_cell_matrix* matrix, int32_t index, int32_t position,
                                            int32_t* linked);
    ocr_status (*ls_refine_data_areas)(ls_params_v1* record, ls_state* state, ls_cell_matrix* matrix,
                                       int32_t entry_count, ls_logical_tree* tree, const zuvoocr_keyword* definition,
                                       ocr_document_structure* document, int32_t table_kind);
    ocr_status (*ls_set_subcell_map)(ls_cell_matrix* matrix, ls_subcell_map* map, ls_logical_tree* tree,
                                     ocr_doc_area* root, ocr_document_structure* document);
    ocr_status (*fu_fixdatalocation_all)(const ocr_document_input* input, ls_subcell_map* maps, uint16_t count,
                                         ocr_document_structure* document, ls_params_v1* record, ls_state* state,
                                         ls_logical_tree* tree, const zuvoocr_keyword* definition,
                                         ext_keyword_set* sets, int32_t* counts, int32_t one);
    ocr_status (*fu_fixdatalocation_table)(ls_cell_matrix* matrix, ocr_document_structure* document,
                                           ls_logical_tree* tree, const zuvoocr_keyword* definition,
                                           ls_params_v1* record, ls_state* state);
    ocr_status (*ls_extend_areadata)(ls_logical_tree** trees, uint32_t count, const zuvoocr_keyword* definition,
                                     ocr_document_structure* document, ls_params_v1* record, ls_state* state);
    // The two item-less passes make a new matrix into *out.
    ocr_status (*ls_itemless_first_pass)(const ocr_document_input* input, ocr_document_structure* document,
                                         const zuvoocr_keyword* definition, ls_logical_tree* tree,
                                         ls_params_v1* record, ls_state* state, ls_cell_matrix** out,
                                         ls_cell_matrix* outer, ls_cell_matrix* matrices, uint16_t count,
                                         ls_node_defs* defs, int32_t entry_count, int32_t further_count,
                                         ext_keyword_set* sets, int32_t* counts, int32_t class_count);
    ocr_status (*ls_itemless_second_pass)(const ocr_document_input* input, ocr_document_structure* document,
                                          const zuvoocr_keyword* definition, ls_logical_tree* tree,
                                          ls_params_v1* record, ls_state* state, ls_cell_matrix** out,
                                          ls_cell_matrix* outer, ls_cell_matrix* matrices, uint16_t count,
                                          ls_node_defs* defs, int32_t entry_count, int32_t further_count,
                                          ext_keyword_set* sets, int32_t* counts, int32_t class_count);
    void (*ls_free_subcell_map)(ls_subcell_map* map);
    void (*ls_free_nodeinfo)(ls_params_v1* record, ls_state* state, ls_cell_matrix* matrix);
    void (*ls_ext_free_keyword_sets)(ext_keyword_set* sets, int32_t count);
    void (*ls_read_nodeinfo_free)(const zuvoocr_keyword* definition, ls_node_defs* defs);
};

// The steps in use; null restores the defaults.
void ls_set_pipeline_steps(const ls_pipeline_steps* steps);
const ls_pipeline_steps& ls_steps();
const ls_pipeline_steps& ls_default_steps();

// The shared calls, through the table.
ocr_status ls_copy_keyword(const ls_keyword* source, ls_keyword* target);
ocr_status ls_find_cell_matrix_of(ls_cell_matrix* matrices, uint16_t count, const ocr_doc_area* cell,
                                  ls_cell_matrix** matrix, ls_matrix_cell** matrix_cell);
