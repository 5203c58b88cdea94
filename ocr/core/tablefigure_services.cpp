// The table through which the table, figure and forwarding exports reach the table bridge,
// the texture steps and the logical-structure and keyword bodies; the patch list of the
// table step is built in.
#include <string.h>

#include <algorithm>

#include "cells_wire.h"
#include "memcorewrapper.h"
#include "tablefigure_seam.h"

namespace {

void clear_patches(ocr_segment_patch_list* list) {
    if (list) *list = {};
}

void free_patches(ocr_segment_patch_list* list) {
    if (!list) return;
    for (int i = 0; list->items && i < list->count; ++i) ocr_mem_free(list->items[i].pixels, OCR_MEM_HERE);
    ocr_mem_free(list->items, OCR_MEM_HERE);
    *list = {};
}

ocr_image_args* paste_patches(const ocr_segment_patch_list* list, const ocr_image_args* page) {
    if (!list || list->count <= 0 || !page || !page->bits) return nullptr;
    const int stride = int16_t(page->resolution_and_stride >> 16);
    const int height = int16_t(page->height);
    if (stride <= 0 || height <= 0) return nullptr;
    auto* copy = static_cast<ocr_image_args*>(ocr_mem_calloc(1, sizeof(ocr_image_args), OCR_MEM_HERE));
    if (!copy) return nullptr;
    auto* bits = static_cast<BYTE*>(ocr_mem_malloc(size_t(stride) * size_t(height), OCR_MEM_HERE));
    if (!bits) {
        ocr_mem_free(copy, OCR_MEM_HERE);
        return nullptr;
    }
    memcpy(bits, page->bits, size_t(stride) * size_t(height));
    // Pieces are clipped to the page: a patch never writes outside the copy.
    for (int i = 0; i < list->count; ++i) {
        const ocr_segment_patch& p = list->items[i];
        if (!p.pixels || p.bytes_per_row <= 0 || p.x_byte < 0 || p.x_byte >= stride || p.y < 0) continue;
        const int n = std::min(p.bytes_per_row, stride - p.x_byte);
        for (int r = 0; r < p.rows && p.y + r < height; ++r)
            memcpy(bits + size_t(p.y + r) * size_t(stride) + size_t(p.x_byte),
                   p.pixels + size_t(r) * size_t(p.bytes_per_row), size_t(n));
    }
    copy->resolution_and_stride = page->resolution_and_stride;
    copy->height = page->height;
    copy->bits = bits;
    return copy;
}

ocr_tablefigure_services built_in() {
    ocr_tablefigure_services s{};
    s.clear_patches = clear_patches;
    s.free_patches = free_patches;
    s.paste_patches = paste_patches;
    s.extract_table_cells = cells_extract_table_cells;
    s.free_table_list = cells_free_table_list;
    return s;
}
// Built on first use, so that bodies registered by other objects' initialisers are kept.
ocr_tablefigure_services& built_in_table() {
    static ocr_tablefigure_services table = built_in();
    return table;
}
ocr_tablefigure_services installed{};
const ocr_tablefigure_services* current = nullptr;  // null: the built-in table

}  // namespace

const ocr_tablefigure_services* ocr_tablefigure_services_get() { return current ? current : &built_in_table(); }

void ocr_tablefigure_register_segment4(segment4_body body, segment4_emf_body emf_body) {
    built_in_table().segment4 = body;
    built_in_table().segment4_emf = emf_body;
}

const ocr_tablefigure_services* ocr_set_tablefigure_services(const ocr_tablefigure_services* services) {
    const ocr_tablefigure_services* previous = ocr_tablefigure_services_get();
    if (!services) {
        current = nullptr;
        return previous;
    }
    installed = *services;
    if (!installed.clear_patches) installed.clear_patches = clear_patches;
    if (!installed.free_patches) installed.free_patches = free_patches;
    if (!installed.paste_patches) installed.paste_patches = paste_patches;
    current = &installed;
    return previous;
}
