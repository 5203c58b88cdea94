#include "logical_services.h"

namespace {

ocr_status not_linked_find(ls_cell_matrix**, int32_t, const ocr_doc_char*, ls_cell_matrix**, ls_cell_entry**) {
    return 0x10000u;
}

const ls_pipeline_steps kPlaceholders{ls_keyword_deep_copy, not_linked_find};
ls_pipeline_steps g_steps = kPlaceholders;

}  // namespace

void ls_set_pipeline_steps(const ls_pipeline_steps* steps) { g_steps = steps ? *steps : kPlaceholders; }
const ls_pipeline_steps& ls_steps() { return g_steps; }

ocr_status ls_copy_keyword(const ls_keyword* source, ls_keyword* target) {
    return g_steps.copy_keyword(source, target);
}
ocr_status ls_find_cell_matrix_of(ls_cell_matrix** matrices, int32_t count, const ocr_doc_char* character,
                                  ls_cell_matrix** matrix, ls_cell_entry** cell) {
    return g_steps.find_cell_matrix_of(matrices, count, character, matrix, cell);
}
