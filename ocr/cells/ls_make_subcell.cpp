// The cell matrices of a document: one per table area that holds characters and is not
// nested in another such area.
#include <string.h>

#include "cell_matrix.h"
#include "cells_alloc.h"
#include "doc_view.h"
#include "logical/make_params.h"

namespace {

using view = ocr_doc_view;

// Nested areas and enclosing chains deeper than this are not followed.
constexpr int kMaxDepth = 64;
constexpr size_t kMaxMatrices = 65535;

// Every layout area of the document in tree order: an area, then the areas nested in the
// cells of its tables. count only counts when out is null.
void walk_areas(const ocr_doc_block* a, const ocr_table_area** out, size_t& count, int depth) {
    if (!a) return;
    if (out) out[count] = a;
    ++count;
    if (a->kind != 1 || depth >= kMaxDepth) return;
    for (uint32_t i = 0; a->areas && i < a->area_count; ++i)
        for (uint32_t k = 0; k < view::cell_child_count(a->areas[i]); ++k)
            walk_areas(view::cell_child(a->areas[i], k), out, count, depth + 1);
}

bool holds_characters(const ocr_table_area* a) {
    for (uint32_t t = 0; t < view::table_count(a); ++t) {
        const ocr_table* table = view::table(a, t);
        for (uint32_t c = 0; c < view::cell_count(table); ++c) {
            const ocr_cell* cell = view::cell(table, c);
            for (uint32_t k = 0; k < view::cell_child_count(cell); ++k)
                if (view::char_count(view::cell_child(cell, k))) return true;
        }
    }
    return false;
}

// Whether the enclosing chain of l (its cell, that cell's table area, ...) reaches k.
bool encloses(const ocr_table_area* k, const ocr_table_area* l) {
    const ocr_table_area* a = l;
    for (int step = 0; a && step < kMaxDepth; ++step) {
        const ocr_cell* cell = a->area;
        a = cell ? static_cast<const ocr_table_area*>(cell->owner) : nullptr;
        if (a == k) return true;
    }
    return false;
}

template <class Params, class Build>
ocr_status make_subcell(const ocr_document_structure* document, const Params* params, ls_state* state,
                        ls_cell_matrix** matrices, uint16_t* count, uint16_t node_count, Build build) {
    if (!matrices || !count) return 0x10000u;
    *matrices = nullptr;
    *count = 0;
    if (!document || !params) return 0x10000u;
    const ocr_doc_area* page = document->root;
    size_t n = 0;
    for (uint32_t i = 0; page && page->blocks && i < page->block_count; ++i) walk_areas(page->blocks[i], nullptr, n, 0);
    if (!n) return 0;
    const ocr_table_area** areas = cells_alloc<const ocr_table_area*>(n);
    if (!areas) return 0x10001u;
    size_t at = 0;
    for (uint32_t i = 0; page->blocks && i < page->block_count; ++i) walk_areas(page->blocks[i], areas, at, 0);

    for (size_t i = 0; i < n; ++i)
        if (areas[i]->kind != 1 || !view::table_count(areas[i]) || !holds_characters(areas[i])) areas[i] = nullptr;
    for (size_t k = 0; k < n; ++k)
        for (size_t l = 0; areas[k] && l < n; ++l)
            if (l != k && areas[l] && encloses(areas[k], areas[l])) areas[l] = nullptr;
    size_t kept = 0;
    for (size_t i = 0; i < n; ++i)
        if (areas[i]) areas[kept++] = areas[i];
    if (!kept) {
        cells_free(areas);
        return 0;
    }
    if (kept > kMaxMatrices) {
        cells_free(areas);
        return 1;
    }
    ls_cell_matrix* array = cells_alloc<ls_cell_matrix>(kept);
    if (!array) {
        cells_free(areas);
        return 0x10001u;
    }
    *matrices = array;

    ocr_status status = 0;
    uint16_t built = 0;
    for (size_t i = 0; i < kept && !status; ++i) {
        uint16_t considered = uint16_t(view::table_count(areas[i]));
        ls_last_used_table(areas[i]->cells, &considered);
        ls_cell_matrix* slot = &array[built];
        ls_init_cell_matrix(slot);
        int32_t not_built = 1;
        status = build(params, state, areas[i]->cells, considered, slot, node_count, &not_built);
        // A failed build keeps what it made in the slot for the caller's release.
        if (status || !not_built) ++built;
    }
    cells_free(areas);
    *count = built;
    if (status) return status;
    if (!built) {
        cells_free(array);
        *matrices = nullptr;
        return 0;
    }
    if (built < kept) {
        void* shrunk = ocr_mem_realloc(array, sizeof(ls_cell_matrix) * built, OCR_MEM_HERE);
        if (!shrunk) return 0x10001u;  // the longer array stays the caller's, counted
        *matrices = static_cast<ls_cell_matrix*>(shrunk);
    }
    return 0;
}

}  // namespace

ocr_status ls_make_subcell_v2(const ocr_document_structure* document, const ls_attribute* params, ls_state* state,
                              ls_cell_matrix** matrices, uint16_t* count, uint16_t node_count) {
    return make_subcell(document, params, state, matrices, count, node_count, ls_cornertomatrix_v2);
}

ocr_status ls_make_subcell_v1(const ocr_document_structure* document, const ls_params_v1* params, ls_state* state,
                              ls_cell_matrix** matrices, uint16_t* count, uint16_t node_count) {
    return make_subcell(document, params, state, matrices, count, node_count, ls_cornertomatrix_v1);
}
