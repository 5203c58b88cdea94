// The table through which the table, figure and forwarding exports reach the table bridge,
// the texture steps and the logical-structure and keyword bodies; the patch list of the
// table step is built in.
#include "cells.h"
#include "cells_wire.h"
#include "memcorewrapper.h"
#include "tablefigure_seam.h"

namespace {

// The patch list is the table bridge's own.
constexpr auto clear_patches = kkcall_clear_patches;
constexpr auto free_patches = kkcall_free_patches;
constexpr auto paste_patches = kkcall_paste_patches;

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

void ocr_tablefigure_register_tagging(tag_cells_body tag, tag_logical_body logical) {
    built_in_table().tag_cells = tag;
    built_in_table().tag_recognize_logical_structure = logical;
}

void ocr_tablefigure_register_keyword(extract_keyword_body body) { built_in_table().extract_keyword = body; }
void ocr_tablefigure_register_ext_keyword(extract_keyword_body body) { built_in_table().ext_extract_keyword = body; }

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
