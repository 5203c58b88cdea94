// The version-2 logical-tree pipeline: the entries that create or take the tree, the order of
// the steps, the choice of the full or partial path, and the release of the run's records.
#include "convert_record.h"
#include "logical_alloc.h"
#include "logical_pipeline.h"
#include "logical_services.h"
#include "make_params.h"

namespace {

// What one run owns; released on every exit.
struct run_records {
    // The step table is fetched once and serves both the run and the destructor, which frees the
    // contents of maps, sets, matrices and conversion through it. The other fields start null or
    // zero, so an early return releases what was made up to that point and skips these arrays
    // where they are still null.
    const ls_pipeline_steps& steps = ls_steps();
    // Must be set before the keyword pass fills sets, because the destructor hands it to
    // ls_free_convert_sets as the number of records.
    int32_t node_count = 0;
    ls_state* state = nullptr;
    ls_cell_matrix* matrices = nullptr;
    uint16_t matrix_count = 0;
    ls_node_keywords* sets = nullptr;
    ls_conversion* conversion = nullptr;
    ls_subcell_map* maps = nullptr;

    // Runs after the return value has been computed, so the last step can still use the records.
    // In each block the contents are freed before the array that holds them, since the array is
    // what leads to them.
    ~run_records() {
        if (maps) {
            // matrix_count serves for the maps too: one map is made per matrix, in the same order.
            for (uint32_t i = 0; i < matrix_count; ++i) steps.ls_free_subcell_map2(steps.ls_subcell_map_at(maps, i));
            LS_FREE(maps);
        }
        if (sets) {
            steps.ls_free_convert_sets(sets, node_count);
            LS_FREE(sets);
        }
        if (matrices) {
            for (uint32_t i = 0; i < matrix_count; ++i) steps.ls_free_cell_matrix(steps.ls_cell_matrix_at(matrices, i));
            LS_FREE(matrices);
        }
        ls_free_params_state(state);
        if (conversion) {
            steps.ls_free_convert_all(conversion);
            LS_FREE(conversion);
        }
    }
};

// Turns mode 0 into 1 when the definition's default attributes have f2 equal to 1. Another mode
// passes through unchanged, so a caller's 3 stays 3 whatever the defaults hold.
int32_t driver_mode(const ls_attribute& defaults, int32_t mode) {
    return mode == 0 && defaults.mode && defaults.mode->f2 == 1 ? 1 : mode;
}

// Yields 0 when there is no input or no image, so callers need no null check of their own.
int32_t page_resolution(const ocr_document_input* input) {
    return input && input->image ? input->image->resolution : 0;
}

}  // namespace

// Runs the steps in a fixed order, each working on what earlier ones left in the run's records,
// and stops at the first nonzero status. A missing document, version-2 definition or tree gives
// 0x10000u before anything is allocated. After a later failure the run's records are released, but
// the document and the tree are not rolled back.
ocr_status ls_recognize_logical_tree_v2(const ocr_document_input* input, const void* params,
                                        ocr_document_structure* document, const ocr_extended_param* ext,
                                        ls_logical_tree* tree, void* keyword_result, uint32_t flag, int32_t mode) {
    if (!document) return 0x10000u;
    const ls_meta_logical_structure* definition = ext ? ext->definition_v2 : nullptr;
    if (!definition || !tree) return 0x10000u;
    const ls_attribute& defaults = definition->defaults;
    // From here on mode is the adjusted value; the character height step and the keyword pass both
    // receive it.
    mode = driver_mode(defaults, mode);
    const int32_t resolution = page_resolution(input);

    run_records r;
    const ls_pipeline_steps& s = r.steps;
    // The keyword lists hold one record per node and one per class: all are released.
    r.node_count = definition->node_count + (definition->class_count > 0 ? definition->class_count : 0);
    ocr_status st;
    // Has to come first: the state it creates is an argument of nearly all the steps that follow.
    if ((st = s.ls_make_params_init(&r.state)) != 0) return st;
    if ((st = s.ls_estimate_char_height_v2(input, document, &defaults, r.state, mode)) != 0) return st;
    if ((st = s.ls_make_set2_exclude_mark_lines(document, &defaults, r.state)) != 0) return st;
    if ((st = s.ls_make_set2_exclude_dotted_runs(document, &defaults, r.state)) != 0) return st;
    if ((st = s.ls_make_subcell_v2(document, &defaults, r.state, &r.matrices, &r.matrix_count,
                                   definition->node_count)) != 0)
        return st;
    // Each matrix is filled and given its node and class counts before the keyword pass, so the
    // later steps that take the matrices find them complete.
    for (uint32_t i = 0; i < r.matrix_count; ++i) {
        ls_cell_matrix* m = s.ls_cell_matrix_at(r.matrices, i);
        if ((st = s.ls_cell_fill(m)) != 0) return st;
        s.ls_cell_matrix_set_counts(m, uint16_t(definition->node_count), uint16_t(definition->class_count), 0);
    }
    if ((st = s.ls_keyword_pass_v2(input, params, document, definition, tree, r.state, &r.sets, keyword_result, flag,
                                   mode)) != 0)
        return st;
    if ((st = s.ls_make_params_locate_item_chars(document, definition, r.state, r.sets, r.matrices,
                                                 r.matrix_count)) != 0)
        return st;
    if ((st = s.ls_group_table2_group_tables(definition, &defaults, r.state, r.sets, r.matrices, r.matrix_count,
                                             resolution)) != 0)
        return st;
    // The conversion is built from the keyword sets, so it has to wait until the item characters
    // are located and the tables grouped. From here on the booking steps work on the conversion.
    if ((st = s.ls_make_convert_record(ext, r.state, &r.conversion, tree, r.sets)) != 0) return st;
    if ((st = s.ls_make_set2_check_sets(r.conversion)) != 0) return st;
    // Clears decisions, bookings and member costs, so counting and booking start from a known
    // state.
    if ((st = s.ls_reset_conversion(definition, r.state, r.conversion)) != 0) return st;
    const int32_t reference = defaults.general ? defaults.general->resolution : 0;
    if ((st = s.ls_counting_booking2_params(document, resolution, reference, definition, r.conversion, r.state,
                                            r.matrices, r.matrix_count)) != 0)
        return st;
    if ((st = s.ls_eliminate_run(document, r.conversion)) != 0) return st;
    if ((st = s.ls_counting_booking2_run(document, definition, r.conversion, r.state, r.matrices,
                                         r.matrix_count)) != 0)
        return st;
    // A missing conversion leaves first null, and the resolve step is still called with it.
    ls_conv_node* first = r.conversion ? r.conversion->root_node : nullptr;
    if ((st = s.ls_group_table2_resolve(document, r.conversion, first, definition, r.state, r.matrices,
                                        r.matrix_count)) != 0)
        return st;
    if ((st = s.ls_bp2(document, r.conversion)) != 0) return st;
    if ((st = s.ls_char(document, r.conversion)) != 0) return st;

    // A tree without a node array is built from the conversion; one that already has nodes is a
    // partial run and is only refreshed. The subcell flags, the maps and the data location fixes
    // belong to the first case alone.
    if (!tree->nodes) {
        if ((st = s.ls_convert_build_tree(r.conversion, tree)) != 0) return st;
        if ((st = s.ls_set_subcell_flags2(r.matrices, r.matrix_count, r.conversion)) != 0) return st;
        if (r.matrix_count != 0) {
            // Stored in r.maps at once, so a failure in the loop below still releases the maps
            // through the destructor.
            r.maps = s.ls_subcell_maps_new(r.matrix_count);
            if (!r.maps) return 0x10001u;
            for (uint32_t i = 0; i < r.matrix_count; ++i)
                if ((st = s.ls_set_subcell_map2(s.ls_cell_matrix_at(r.matrices, i), s.ls_subcell_map_at(r.maps, i),
                                                tree, document->root, document)) != 0)
                    return st;
            // Works over all the maps together, so each map must have been set by the loop above;
            // the per-table fix comes after it.
            if ((st = s.fu_fixdatalocation2_all(input, r.maps, r.matrix_count, document, &defaults, r.state, tree,
                                                definition, r.sets, definition->node_count)) != 0)
                return st;
            for (uint32_t i = 0; i < r.matrix_count; ++i)
                if ((st = s.fu_fixdatalocation2_table(s.ls_cell_matrix_at(r.matrices, i), document, tree,
                                                      r.conversion)) != 0)
                    return st;
        }
    } else if ((st = s.ls_convert_refresh_tree(r.conversion, tree)) != 0) {
        return st;
    }
    if ((st = s.ls_itemless2_first_pass(input, r.conversion, tree, r.state)) != 0) return st;
    if ((st = s.ls_itemless2_second_pass(input, r.conversion, tree, r.state)) != 0) return st;
    return s.ls_datarecord_widen_to_cells(tree, r.conversion, document);
}

// Makes sure a tree exists in the first slot and then runs the pipeline on it. A tree created here
// stays in *trees even when recognition fails, so the caller has to release it whatever the
// status.
ocr_status ls_main2_recognize(const ocr_document_input* input, const void* params, ocr_document_structure* document,
                              const ocr_extended_param* ext, ls_logical_tree*** trees, uint32_t* count,
                              void* keyword_result, uint32_t flag, int32_t mode) {
    if (!document) return 0x10000u;
    if (!trees) return 0x10000u;
    if (!*trees) {
        ls_logical_tree** array = LS_ALLOC(ls_logical_tree*, 1);
        if (!array) return 0x10001u;
        // The array is published only after both allocations succeed, so on failure *trees is
        // still null and nothing is left to free.
        array[0] = LS_ALLOC(ls_logical_tree, 1);
        if (!array[0]) {
            LS_FREE(array);
            return 0x10001u;
        }
        *trees = array;
        // Written only when the array is created here; with an array of the caller's, count keeps
        // its value.
        if (count) *count = 1;
    } else if (!(*trees)[0]) {
        // The caller's array with an empty first slot: the tree goes into that slot.
        (*trees)[0] = LS_ALLOC(ls_logical_tree, 1);
        if (!(*trees)[0]) return 0x10001u;
    }
    return ls_recognize_logical_tree_v2(input, params, document, ext, (*trees)[0], keyword_result, flag, mode);
}

ocr_status ls_partial_recognize_logical_tree(const ocr_document_input* input, const void* params,
                                             ocr_document_structure* document, const ocr_extended_param* ext,
                                             ls_logical_tree* tree, void* keyword_result, uint32_t flag,
                                             int32_t mode) {
    if (!document) return 0x10000u;
    // Having no tree means nothing to recognize again and counts as success, whereas the full
    // entry point answers a null tree with 0x10000u.
    if (!tree) return 0;
    return ls_recognize_logical_tree_v2(input, params, document, ext, tree, keyword_result, flag, mode);
}
