// Data location: in which table cells the data of every item cell lies (its own cell, the one
// to its right or below, and how far it reaches), written into the tree as cell-based records
// of the items' DATA children; and the data bands of list tables. The steps of the second
// pipeline are built on cores that take the form through a small view and the differences of
// the first pipeline as switches.
#pragma once

#include <stdint.h>

#include "O9ipocrcore.h"

struct ls_subcell_map;
struct ls_cell_matrix;
struct ls_conversion;
struct ls_state;

// The form's nodes as data location reads them, found by their Meta_Node_ID.
struct fu_form_view {
    const void* form;
    const void* (*find)(const void* form, int32_t meta_node_id);  // null when none
    int32_t (*max_str_no)(const void* node);
    int32_t (*data_position)(const void* node);
    const void* (*parent)(const void* node);
    int32_t (*child_count)(const void* node);
    const void* (*child)(const void* node, int32_t index);
    int32_t (*type)(const void* node);  // 0 ITEM, 1 DATA
};

// Where the first pipeline's data location differs from the second's.
struct fu_location_switches {
    bool undefined_data;   // records with Area_flag 2 close the cell, data_position is read
    bool any_data_flag;    // 0x10 whenever a data record counts (else: two, or one character-based)
    bool item_hint;        // a lone item without overlap gets hint 1
    bool merge_data;       // a data cell joins the cell one of its records covers
    bool own_cell;         // the decision list of the second pipeline (flags 0x100/0x200, own cell)
    bool two_growths;      // growth of undecided items first, then of linked ones
    bool fill_existing;    // attachment overwrites records a DATA child has already
    bool record_boxes;     // record cells name document cells (else: the record's own area)
};
extern const fu_location_switches kFuLocationV2;

struct fu_location_params {
    int32_t item_share_permille;  // 900
    float data_margin_factor;     // 0
    int32_t typical_height;
};

// One map: preparation, classification, merging, item decisions, growth, attachment.
// 0x10001 when memory runs out, 0x10000 for a record whose owner is neither ITEM nor DATA,
// else the status of the tree step.
ocr_status fu_fixdatalocation_map_with(ls_subcell_map* map, const fu_location_params& params,
                                       const fu_form_view& form, const fu_location_switches& switches,
                                       ls_logical_tree* tree);

// The form view of a version-2 definition.
fu_form_view fu_form_view_v2(const ls_meta_logical_structure* definition);

// The second pipeline: every map in order, stopping at the first failure.
ocr_status fu_fixdatalocation2_map(ls_subcell_map* map, const ls_attribute* defaults, ls_state* state,
                                   ls_logical_tree* tree, const ls_meta_logical_structure* definition);
ocr_status fu_fixdatalocation2_all(ls_subcell_map* maps, uint16_t count, const ls_attribute* defaults,
                                   ls_state* state, ls_logical_tree* tree,
                                   const ls_meta_logical_structure* definition);

// The list table of one matrix (second pipeline).
ocr_status fu_fixdatalocation2_table(ls_cell_matrix* matrix, ocr_document_structure* document, ls_logical_tree* tree,
                                     ls_conversion* conversion);
