// The table bridge in force, with its placeholders.
#include "tablebridge_services.h"

#include "core_services.h"

namespace {

int no_extract(const void*, const BYTE*, int, int, int, int, const BYTE*, int, int, int, ocr_cell_table*,
               tbl_image*, ocr_point, ocr_point, int, int, GRIDINFO*) {
    // The header gives 0, 3 and 8 to a region with nothing found, so an unbound bridge needs a
    // status of its own to be told apart from an empty region.
    return int(OCR_STATUS_MISSING_LIBRARY);
}
int no_new_table(ocr_doc_area*, GRIDINFO*, const BYTE*, int, int, int, int, ocr_cell_table) { return 0; }
// Clears the record and frees nothing: no_extract fills no table, so the placeholder has no lists
// of its own to release.
void no_free_cell_table(ocr_cell_table* table) {
    if (table) *table = ocr_cell_table{};
}
int no_add_patch(tbl_patch_list*, const BYTE*, int, int, int, int) { return 0; }
void plain_free_segment_result(ocr_segment_result* r) {
    if (!r) return;
    COLOR_FREE(r->areas);
    COLOR_FREE(r->groups);
    COLOR_FREE(r->rules);
    COLOR_FREE(r->cells);
    // Null pointers and zero counts let the same record come through here again without a list
    // being freed twice.
    r->areas = nullptr;
    r->groups = nullptr;
    r->rules = nullptr;
    r->cells = nullptr;
    r->area_count = r->group_count = r->rule_count = r->cell_count = 0;
}

constexpr ocr_color_table_bridge kPlaceholders{no_extract, no_new_table, no_free_cell_table, no_add_patch,
                                           plain_free_segment_result};
ocr_color_table_bridge bridge = kPlaceholders;

}  // namespace

ocr_color_table_bridge ocr_set_color_table_bridge(const ocr_color_table_bridge* b) {
    // Copied before the assignment, so a test can hand the returned set back to restore it.
    const ocr_color_table_bridge previous = bridge;
    bridge = b ? *b : kPlaceholders;
    return previous;
}

const ocr_color_table_bridge& ocr_color_table_bridge_get() { return bridge; }
