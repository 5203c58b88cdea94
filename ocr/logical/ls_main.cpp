// The version-1 logical-tree pipeline: the order of its steps over the page's table
// matrices, the outer matrix and the item-less matrices, the tree assembled from them, and
// the cell-based areas of the finished tree.
#include <algorithm>

#include "cell_matrix.h"
#include "logical_alloc.h"
#include "logical_pipeline.h"
#include "logical_services.h"
#include "make_params.h"
#include "node_info.h"

namespace {

// Runs the whole pipeline for one page and assembles a single tree. Nodes are settled first inside
// each table matrix and then on the outer matrix; all matrices are merged into the tree, its data
// areas are refined, and two item-less passes add what is left. The steps are reached through the
// ls_steps() table, and the first non-zero status ends the run. run_records owns the working data
// the steps share and releases it in its destructor, so every early return cleans up, while the
// tree array belongs to the caller and remains.
struct run_records {
    const ls_pipeline_steps& steps = ls_steps();
    const zuvoocr_keyword* definition = nullptr;
    ls_params_v1* params = nullptr;
    ls_state* state = nullptr;
    // sets[0] leads to counts[0] + class_count keyword sets, and the release needs both numbers.
    ext_keyword_set** sets = nullptr;  // one set pointer
    int32_t* counts = nullptr;         // two counts
    int32_t class_count = 0;
    ls_node_defs defs{};
    ls_cell_matrix* matrices = nullptr;
    uint16_t matrix_count = 0;
    int32_t* spots = nullptr;
    ls_cell_matrix* outer = nullptr;
    ls_cell_matrix* itemless[2] = {};
    ls_subcell_map* maps = nullptr;

    // Releases what the matrix holds but not the matrix struct itself, because the table matrices
    // lie together in one array that is freed as a whole.
    void free_matrix(ls_cell_matrix* m) {
        if (!m) return;
        // The node records first: the matrix release drops the array that reaches them.
        steps.ls_free_nodeinfo(params, state, m);
        steps.ls_free_cell_matrix(m);
    }
    ~run_records() {
        // Members not reached before an early return are still null and are skipped.
        if (maps) {
            for (uint32_t i = 0; i < matrix_count; ++i) steps.ls_free_subcell_map(steps.ls_subcell_map_at(maps, i));
            LS_FREE(maps);
        }
        LS_FREE(spots);
        if (matrices) {
            for (uint32_t i = 0; i < matrix_count; ++i) free_matrix(steps.ls_cell_matrix_at(matrices, i));
            LS_FREE(matrices);
        }
        for (ls_cell_matrix* m : {outer, itemless[0], itemless[1]}) {
            free_matrix(m);
            LS_FREE(m);
        }
        if (sets) {
            // The counts are read here, so they must be freed after the sets.
            steps.ls_ext_free_keyword_sets(sets[0], (counts ? counts[0] : 0) + class_count);
            LS_FREE(sets);
        }
        LS_FREE(counts);
        // The node definitions are released last, whatever was read of them.
        steps.ls_read_nodeinfo_free(definition, &defs);
        // State and params are released after the matrices, since free_matrix hands both to
        // ls_free_nodeinfo.
        ls_free_params_state(state);
        if (params) {
            ls_free_params_v1(params);
            LS_FREE(params);
        }
    }
};

}  // namespace

ocr_status ls_recognize_logical_tree_v1(const ocr_document_input* input, const void* params,
                                        ocr_document_structure* document, const zuvoocr_keyword* definition,
                                        ls_logical_tree*** trees, uint32_t* count) {
    if (count) *count = 0;
    if (!trees || !count || !definition) return 0x10000u;
    // Everything allocated from here on is stored in r at once, so the plain returns below lose
    // nothing.
    run_records r;
    const ls_pipeline_steps& s = r.steps;
    r.definition = definition;
    const int32_t entries = definition->node_count;
    const int32_t further = definition->string_total;
    ocr_status st;

    r.params = LS_ALLOC(ls_params_v1, 1);
    if (!r.params) return 0x10001u;
    if ((st = s.ls_make_params_v1(r.params)) != 0) return st;
    if ((st = s.ls_make_params_init(&r.state)) != 0) return st;
    r.sets = LS_ALLOC(ext_keyword_set*, 1);
    r.counts = LS_ALLOC(int32_t, 2);
    if (!r.sets || !r.counts) return 0x10001u;
    if ((st = s.ext_set_zuvoocr_keyword_v1(definition, r.sets, r.counts, &r.class_count)) != 0) return st;
    if ((st = s.ls_read_nodeinfo(definition, &r.defs)) != 0) return st;
    if ((st = s.ls_estimate_char_height_v1(input, document, r.params, r.state)) != 0) return st;
    if ((st = s.ls_keyword_pass_v1(input, params, document, r.params, r.state, r.sets, r.counts, 1,
                                   r.class_count)) != 0)
        return st;
    if ((st = s.ls_make_set_exclude_stroke_lines(document, r.params, r.state)) != 0) return st;
    if ((st = s.ls_make_subcell_v1(document, r.params, r.state, &r.matrices, &r.matrix_count, entries)) != 0)
        return st;
    // The counts are narrowed to 16 bits. Each table matrix gets them after it is filled, the
    // outer one after its initialisation.
    auto store_counts = [&](ls_cell_matrix* m) {
        s.ls_cell_matrix_set_counts(m, uint16_t(entries), uint16_t(r.class_count), uint16_t(further));
    };
    for (uint32_t i = 0; i < r.matrix_count; ++i) {
        ls_cell_matrix* m = s.ls_cell_matrix_at(r.matrices, i);
        if ((st = s.ls_cell_fill(m)) != 0) return st;
        store_counts(m);
    }
    if ((st = s.ls_alltbl(&r.defs, r.sets[0], r.counts[0], entries, further)) != 0) return st;
    // A page without tables skips this block and is handled by the outer matrix alone.
    if (r.matrix_count != 0) {
        r.spots = LS_ALLOC(int32_t, r.matrix_count);
        if (!r.spots) return 0x10001u;
        if ((st = s.ls_spot_node(r.matrices, r.matrix_count, r.spots)) != 0) return st;
        if ((st = s.ls_innertable(input, document, definition, r.params, r.state, r.matrices, r.matrix_count,
                                  r.spots, &r.defs, entries, r.sets[0], r.counts)) != 0)
            return st;
        // The values that ls_spot_node stored serve as the visiting order here, so each must be a
        // matrix index from 0 to matrix_count - 1; any other value ends the run with 0x10000.
        if ((st = s.ls_innertable_link_nodes(r.matrices, r.matrix_count, r.spots)) != 0) return st;
    }
    // The outer matrix is made even when there are no tables, because the tree needs at least one
    // matrix to start from.
    r.outer = s.ls_cell_matrix_new();
    if (!r.outer) return 0x10001u;
    if ((st = s.ls_init_cell_matrix(r.outer)) != 0) return st;
    store_counts(r.outer);
    if ((st = s.ls_outertable(input, document, definition, r.params, r.state, r.matrices, r.matrix_count, r.outer,
                              &r.defs, entries, further, r.sets[0], r.counts)) != 0)
        return st;
    if ((st = s.ls_innertable_score_nodes(r.outer)) != 0) return st;
    if ((st = s.ls_polate_items(document, r.matrices, r.matrix_count, &r.defs)) != 0) return st;
    if ((st = s.ls_make_tree_grow_array(trees, count)) != 0) return st;
    if (!*trees || *count == 0) return 0x10000u;
    // The new tree takes the last entry of the array. The pointer leads into the array itself, so
    // it is good only until the array grows again.
    ls_logical_tree** slot = &(*trees)[*count - 1];
    for (uint32_t i = 0; i < r.matrix_count; ++i) {
        ls_cell_matrix* m = s.ls_cell_matrix_at(r.matrices, i);
        // The first matrix creates the tree and the others are added to it. With two tables the
        // calls are new for matrix 0, add for matrix 1 and add for the outer one; without tables
        // it is new for the outer one.
        st = i == 0 ? s.ls_make_tree_new(slot, m) : s.ls_make_tree_add_table(*slot, m);
        if (st != 0) return st;
    }
    st = r.matrix_count == 0 ? s.ls_make_tree_new(slot, r.outer) : s.ls_make_tree_add_table(*slot, r.outer);
    if (st != 0) return st;
    ls_logical_tree* tree = *slot;
    // This looks nodes up in the tree, so it can run only after all matrices are in.
    if ((st = ls_main_set_cell_areas(r.matrices, r.matrix_count, entries, tree)) != 0) return st;
    if ((st = s.ls_refine_data_areas(r.params, r.state, r.outer, entries, tree, definition, document, 4)) != 0)
        return st;
    for (uint32_t i = 0; i < r.matrix_count; ++i)
        if ((st = s.ls_refine_data_areas(r.params, r.state, s.ls_cell_matrix_at(r.matrices, i), entries, tree,
                                         definition, document, 1)) != 0)
            return st;
    if (r.matrix_count != 0) {
        r.maps = s.ls_subcell_maps_new(r.matrix_count);
        if (!r.maps) return 0x10001u;
        ocr_doc_area* root = document ? document->root : nullptr;
        // All maps are filled before the next step, which takes them as one array; the correction
        // table by table comes after it.
        for (uint32_t i = 0; i < r.matrix_count; ++i)
            if ((st = s.ls_set_subcell_map(s.ls_cell_matrix_at(r.matrices, i), s.ls_subcell_map_at(r.maps, i), tree,
                                           root, document)) != 0)
                return st;
        if ((st = s.fu_fixdatalocation_all(input, r.maps, r.matrix_count, document, r.params, r.state, tree,
                                           definition, r.sets[0], r.counts, 1)) != 0)
            return st;
        for (uint32_t i = 0; i < r.matrix_count; ++i)
            if ((st = s.fu_fixdatalocation_table(s.ls_cell_matrix_at(r.matrices, i), document, tree, definition,
                                                 r.params, r.state)) != 0)
                return st;
    }
    if ((st = s.ls_extend_areadata(*trees, *count, definition, document, r.params, r.state)) != 0) return st;
    // The tree is read from the array again, because the step before was given the whole array.
    ls_logical_tree* last = (*trees)[*count - 1];
    // The item-less matrix is written straight into r, so it is released even when the step fails
    // after making it.
    if ((st = s.ls_itemless_first_pass(input, document, definition, last, r.params, r.state, &r.itemless[0], r.outer,
                                       r.matrices, r.matrix_count, &r.defs, entries, further, r.sets[0], r.counts,
                                       r.class_count)) != 0)
        return st;
    if ((st = s.ls_make_tree_add_table(last, r.itemless[0])) != 0) return st;
    // The second pass starts only when the result of the first is in the tree, and it works on
    // that same tree.
    if ((st = s.ls_itemless_second_pass(input, document, definition, last, r.params, r.state, &r.itemless[1],
                                        r.outer, r.matrices, r.matrix_count, &r.defs, entries, further, r.sets[0],
                                        r.counts, r.class_count)) != 0)
        return st;
    return s.ls_make_tree_add_table(last, r.itemless[1]);
}

namespace {

// Gives the first node with this id, or null when the tree has none.
ls_logical_node* node_of(ls_logical_tree* tree, int32_t id) {
    for (uint32_t i = 0; tree->nodes && i < tree->node_count; ++i)
        if (tree->nodes[i] && tree->nodes[i]->Meta_Node_ID == id) return tree->nodes[i];
    return nullptr;
}

// The record's present rectangle is part of the union, so it can only grow: left 10 and right 50
// united with a cell from 40 to 90 give 10 and 90.
void unite(ls_char_info& r, const ocr_rect& c) {
    r.left = std::min(r.left, c.left);
    r.top = std::min(r.top, c.top);
    r.right = std::max(r.right, c.right);
    r.bottom = std::max(r.bottom, c.bottom);
}

// A record's cell list names document cells, as the tree builder writes it and the sub-cell
// maps, the data location and the area-data extension read it; an added cell has none.
intptr_t document_cell(const ls_matrix_cell* c) { return c ? reinterpret_cast<intptr_t>(c->source_cell) : 0; }

// Replaces the record's cell list by a new one of n entries; false when memory runs out (the
// old list stays).
bool new_cells(ls_char_info& r, size_t n) {
    intptr_t* list = n > 0 ? LS_ALLOC(intptr_t, n) : nullptr;
    if (n > 0 && !list) return false;
    // The old list is freed only once the new one exists. With n = 0 the record ends up with a
    // null list and a count of 0.
    LS_FREE(r.cells);
    r.cells = list;
    r.cell_count = uint32_t(n);
    return true;
}

}  // namespace

ocr_status ls_main_set_cell_areas(ls_cell_matrix* matrices, uint16_t count, int32_t entry_count,
                                  ls_logical_tree* tree) {
    if (!tree || count == 0) return 0;
    const ls_pipeline_steps& s = ls_steps();
    uint16_t* found = LS_ALLOC(uint16_t, count);
    if (!found) return 0x10001u;
    // The number of entries with sets must be known for each matrix before the main loop, which
    // treats an entry that is alone in its matrix differently. A view that returns a non-zero
    // status is skipped and is no error.
    for (uint32_t m = 0; m < count; ++m)
        for (int32_t i = 0; i < entry_count; ++i) {
            ls_cell_area_view v{};
            if (s.ls_nodeinfo_cell_view(s.ls_cell_matrix_at(matrices, m), i, &v) == 0 && v.has_sets) ++found[m];
        }
    ocr_status st = 0;
    // An entry found in several matrices is handled once per matrix. Its cell list is then the one
    // from the last matrix, while united rectangles go on growing over all of them.
    for (int32_t i = 0; i < entry_count && st == 0; ++i)
        for (uint32_t m = 0; m < count && st == 0; ++m) {
            ls_cell_area_view v{};
            if (s.ls_nodeinfo_cell_view(s.ls_cell_matrix_at(matrices, m), i, &v) != 0 || !v.has_sets) continue;
            ls_logical_node* node = node_of(tree, v.definition_id);
            // Only the first connected record of a node is changed; a node without one is passed
            // over.
            if (!node || !node->connected || node->connected_count == 0 || !node->connected[0]) continue;
            ls_char_info& target = *node->connected[0];
            // A missing list counts as 0 cells and a negative count is raised to 0, so the loops
            // and the allocation below can rely on it.
            const int32_t set_cells = v.set_cells ? std::max(v.set_cell_count, 0) : 0;
            if (found[m] == 1 && v.kind == 2) {
                // For a single cell the rectangle is replaced, not united, by that of the first
                // cell that comes from the document. The record's cell list stays as it is.
                if (v.single_cell == 1) {
                    for (int32_t k = 0; k < set_cells; ++k) {
                        const ls_matrix_cell* c = v.set_cells[k];
                        if (!c || !c->source_cell) continue;
                        const ocr_rect& r = c->source_cell->rect;
                        target.left = r.left, target.top = r.top, target.right = r.right, target.bottom = r.bottom;
                        break;
                    }
                } else {
                    size_t n = 0;
                    // The sum follows the same conditions as the filling loop below, so the list
                    // is exactly large enough. Group sizes 3, -1 and 2 give 5, and the filling
                    // loop does nothing for the -1.
                    for (int32_t g = 0; v.cell_groups && v.group_sizes && g < v.group_count; ++g)
                        if (v.cell_groups[g]) n += size_t(std::max<int32_t>(v.group_sizes[g], 0));
                    if (!new_cells(target, n)) {
                        // The break leaves only the matrix loop. The status stops the entry loop
                        // as well, and the counts are still freed at the end.
                        st = 0x10001u;
                        break;
                    }
                    n = 0;
                    for (int32_t g = 0; v.cell_groups && v.group_sizes && g < v.group_count; ++g)
                        for (int32_t k = 0; v.cell_groups[g] && k < v.group_sizes[g]; ++k) {
                            const ls_matrix_cell& c = v.cell_groups[g][k];
                            if (c.source_cell) unite(target, c.source_cell->rect);
                            target.cells[n++] = document_cell(&c);
                        }
                }
                target.Area_flag = 1;
            } else if (v.kind & (0x02 | 0x10)) {
                // Kind 2 comes here when other entries of the same matrix have sets too; kinds
                // with bit 0x10 come here in either case.
                if (!new_cells(target, size_t(set_cells))) {
                    st = 0x10001u;
                    break;
                }
                for (int32_t k = 0; k < set_cells; ++k) {
                    const ls_matrix_cell* c = v.set_cells[k];
                    if (c && c->source_cell) unite(target, c->source_cell->rect);
                    // Every set cell gets an entry, 0 for a null or added one, so positions in the
                    // list match those in set_cells.
                    target.cells[k] = document_cell(c);
                }
                target.Area_flag = 1;
            }
        }
    LS_FREE(found);
    return st;
}
