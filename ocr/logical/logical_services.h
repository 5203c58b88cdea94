// What this library uses of the logical-structure pipeline steps that are built apart: the
// keyword records and the cell-matrix search. Until those steps are linked the calls answer
// 0x10000; tests set doubles.
#pragma once

#include "O9ipocrcore.h"
#include "keyword_records.h"

struct ls_cell_matrix;
struct ls_cell_entry;

// One keyword item of a keyword set as the cell search fills it: its keyword characters and,
// per character, the cell matrix and cell entry that hold it.
struct ls_keyword_item {
    ocr_doc_char** chars;
    int32_t char_count;
    ls_cell_matrix** matrices;
    ls_cell_entry** cells;
    int32_t empty;  // 1 when no character remains
};

// The keyword set of one definition node.
struct ls_keyword_item_set {
    ls_keyword_item** keywords;
    int32_t count;
};

struct ls_pipeline_steps {
    // Deep copy of a keyword record into the caller's record; 0x10001 when memory runs out
    // (a failed copy keeps nothing it allocated).
    ocr_status (*copy_keyword)(const ls_keyword* source, ls_keyword* target);
    // The matrix and cell entry that hold a character, or null outputs when none does.
    ocr_status (*find_cell_matrix_of)(ls_cell_matrix** matrices, int32_t count, const ocr_doc_char* character,
                                      ls_cell_matrix** matrix, ls_cell_entry** cell);
};

// The steps in use; null restores the placeholders.
void ls_set_pipeline_steps(const ls_pipeline_steps* steps);
const ls_pipeline_steps& ls_steps();

ocr_status ls_copy_keyword(const ls_keyword* source, ls_keyword* target);
ocr_status ls_find_cell_matrix_of(ls_cell_matrix** matrices, int32_t count, const ocr_doc_char* character,
                                  ls_cell_matrix** matrix, ls_cell_entry** cell);
