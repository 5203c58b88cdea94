// The lattice of the version-1 matcher: a graph over the pattern positions (optional
// positions may be skipped), a graph over the area's characters, the table of which character
// fits which position, and the search of the longest chains of fitting cells through both.
// Every list and table is allocated with the engine allocator and owned by the lattice table.
#pragma once

#include <stdint.h>

#include "O9ipocrcore.h"
#include "ext_core_services.h"

struct ltc_node {
    int32_t* prev;  // predecessor node indexes
    int32_t prev_count;
    // Successors, filled by the search; the lists of a graph lie in one block, held by its
    // first node's list.
    int32_t* next;
    int32_t next_count;
};

// One path, from its start to its end: the cells (positions[k], chars[k]). The lists of all
// answers of a table lie in one block, released through the first answer's position list.
struct ltc_answer {
    int32_t* positions;
    int32_t* chars;
    int32_t length;
};

// Tables are [position node][character node].
struct ltc_lattice_table {
    ltc_node* position_nodes;
    int32_t position_node_count;
    ltc_node* char_nodes;
    int32_t char_node_count;
    int32_t* first_positions;
    int32_t first_position_count;
    int32_t* first_chars;
    int32_t first_char_count;
    int32_t* last_positions;
    int32_t last_position_count;
    int32_t* last_chars;
    int32_t last_char_count;
    int32_t** correspond;  // 1 fits, 0 not
    int32_t position_step_limit;  // 0: no limit
    int32_t char_step_limit;
    int32_t** prev_position;
    int32_t** prev_char;
    int32_t** path_length;  // -1 where the cell does not fit
    int32_t** position_measure;
    int32_t** char_measure;
    ltc_answer* answers;
    int32_t answer_count;
};

// The steps a chain may skip in either graph.
constexpr int32_t kLtcStepLimit = 5;

// Fit table [position][lattice character]: each character read once freely and once per
// position restricted to its codes; 1 fits, 0 not. The image's region is kept.
ocr_status ltc_makecorrespond(ocr_image_args* image, const void* options, ocr_doc_char* const* k, int32_t k_count,
                              uint16_t* const* codes, const int32_t* code_counts, int32_t position_count,
                              const ocr_rect* s, int32_t*** correspond);

// Position graph from the head flags: an obligatory position may follow the last obligatory
// one directly, skipping the optional positions between them.
ocr_status ltc_makelatticea(const BYTE* head_flags, int32_t position_count, ltc_lattice_table* table,
                            int32_t* position_node_count);

// A [rows][cols] table of int32 set to value, in one block (row pointers first); null when
// memory runs out. ltc_free_table releases it (rows is not needed).
int32_t** ltc_new_table(int32_t rows, int32_t cols, int32_t value);
void ltc_free_table(int32_t** table, int32_t rows);

// Finds the best chains through both graphs and fills the successor, first and last lists,
// the path tables and the answers (longest first) of the table. Both graphs are visited in
// topological order; a predecessor outside its graph or a cycle gives 0x10000.
ocr_status ltc_latticematching(ltc_lattice_table* table);

// Answer columns ([position][answer], character index or -1) and per-answer scores of the
// paths: path length x 1000 / (character distance spanned + 1).
ocr_status ltc_ltctovda(const ltc_lattice_table* table, int32_t*** columns, int32_t** scores, int32_t* answer_count);
// Keeps the answers of the highest score (equal ones all, in order); density = that score.
ocr_status ltc_ans4_3_1(int32_t position_count, int32_t* const* columns, const int32_t* scores, int32_t count,
                        int32_t*** out_columns, int32_t* out_count, int32_t* density_score);

// Frees every list and table and clears the counts and limits; null is allowed.
ocr_status ltc_freelatticetable(ltc_lattice_table* table);

// vda_ans4_2 over the lattice answers; the kept answers keep their scores.
ocr_status ltc_ans4_2(uint16_t* const* codes, const int32_t* code_counts, const BYTE* tail_flags,
                      const BYTE* head_flags, int32_t position_count, int32_t* const* columns, const int32_t* scores,
                      int32_t count, int32_t*** out_columns, int32_t** out_scores, int32_t* out_count,
                      int32_t* flag_score);

// The character graph: the page's own reading E (sorted by left edge) as a chain, the
// characters D of a restricted reading that repeat none of E (edges within dx, dy) as
// branches beside it, and E's characters outside any recognised line linked by their boxes.
// K receives pointers (not copies) in node order.
ocr_status ltc_makelatticeb(int32_t dx, int32_t dy, ocr_doc_char* const* e, int32_t e_count, ocr_doc_char* const* d,
                            int32_t d_count, ocr_doc_char*** k, int32_t* k_count, ltc_node** char_nodes,
                            int32_t* char_node_count);
