// Item-less placement: where the form expects a string on the page, from the page rectangle
// and the string's position flags (shared by both logical-structure pipelines), and the two
// item-less passes of the first pipeline, which choose a set for an open node by position
// alone and settle the node when the set's area widens over the layout areas it covers.
#pragma once

#include <stdint.h>

#include "O9ipocrcore.h"

struct ls_cell_matrix;
struct ls_node_defs;
struct ls_params_v1;
struct ls_state;
struct ext_keyword_set;
struct ext_word_extract;

// Position flags: corners (top 0x2 left, 0x4 centre, 0x8 right; middle 0x20, 0x40, 0x80;
// bottom 0x200, 0x400, 0x800) and bands (0x1 top, 0x10 middle, 0x100 bottom).
// The page rectangle comes as two packed words x0 | y0 << 16 and x1 | y1 << 16 and is shrunk
// by 30 on every side where it is wide enough (a narrow page keeps its centre). The spreads are
// squared sizes, at least 1. Always 0.
ocr_status ls_itemless_expected_position(uint32_t a, uint32_t b, uint16_t* x, uint16_t* y, float* spread_x,
                                         float* spread_y, uint32_t flags);
// The page rectangle of the input as those two words (zero without an image).
void ls_itemless_page_words(const ocr_document_input* input, uint32_t* a, uint32_t* b);
// Mean width, height and area of the characters (null entries and those without width or
// height skipped), by integer division; all 0 when none counts.
void ls_itemless_mean_size(ocr_doc_char* const* chars, int32_t count, int32_t* width, int32_t* height,
                           int32_t* area);
// The same over an extract's characters. Always 0.
ocr_status ls_itemless_char_metrics(const ext_word_extract* extract, int32_t* width, int32_t* height, int32_t* area);
// The factor that places already taken multiply into a candidate's score: 10000000 for every
// chosen set of a settled node of the whole-page matrix (or of a table matrix where the
// whole-page node is settled elsewhere) that the area overlaps, 10000 for every chosen datum
// of a node this pass settled. Always 0.
ocr_status ls_itemless_penalty(const ocr_rect& area, const ls_cell_matrix* outer, const ls_cell_matrix* matrices,
                               uint16_t count, const ls_cell_matrix* pass, double* factor);
// Sets of the pass matrix that the tree's current records cover by more than 850 per mille
// in sum get flags 0x1000. Always 0.
ocr_status ls_itemless_mark_tree_covered(ls_cell_matrix* pass, const ls_logical_tree* tree);

// The two passes. Each makes its matrix into *out (allocated when null; the driver releases
// it), from the definition's sets, with the node flags of the whole-page matrix; the first
// places open DATA nodes under open parents in ten widening rounds, the second childless
// ITEM nodes. 0x10001 when memory runs out, else the first failing step's status.
ocr_status ls_itemless_first_pass(const ocr_document_input* input, ocr_document_structure* document,
                                  const zuvoocr_keyword* definition, ls_logical_tree* tree, ls_params_v1* params,
                                  ls_state* state, ls_cell_matrix** out, ls_cell_matrix* outer,
                                  ls_cell_matrix* matrices, uint16_t count, ls_node_defs* defs, int32_t entry_count,
                                  int32_t further_count, ext_keyword_set* sets, int32_t* counts, int32_t class_count);
ocr_status ls_itemless_second_pass(const ocr_document_input* input, ocr_document_structure* document,
                                   const zuvoocr_keyword* definition, ls_logical_tree* tree, ls_params_v1* params,
                                   ls_state* state, ls_cell_matrix** out, ls_cell_matrix* outer,
                                   ls_cell_matrix* matrices, uint16_t count, ls_node_defs* defs, int32_t entry_count,
                                   int32_t further_count, ext_keyword_set* sets, int32_t* counts, int32_t class_count);
