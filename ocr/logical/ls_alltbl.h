// The item-string similarity table of the first pipeline: every item text of the form against
// every other one, with the counts of the best alignment (edit distance with counters).
#pragma once

#include <stdint.h>

#include "O9ipocrcore.h"

struct ls_node_def;
struct ls_node_defs;
struct ls_string_def;
struct ls_node_strings;
struct ext_keyword_set;

// Text A against text B along their best alignment.
struct ls_string_sim {
    int16_t deletions;      // characters of A left out
    int16_t insertions;     // characters of B left out
    int16_t substitutions;  // aligned pairs with different codes
    int16_t matches;        // aligned pairs with equal codes
    int16_t distance;       // deletions + insertions + substitutions
};

// Texts longer than this (bytes) are not compared.
constexpr int32_t kLsSimTextLimit = 1000;

// Shift-JIS bytes into 16-bit codes (lead x 256 + trail for a double-byte character; a lead
// byte in the last position gives no code). Always 0.
ocr_status ls_alltbl_codes(const char* bytes, uint16_t* codes, int32_t length, int32_t* count);
// The alignment of A and B: a_against_b gets {Del, Ins, Sub, Mat, D}, b_against_a {Ins, Del,
// Sub, Mat, D}. 1 when a text is longer than 1000 bytes (records untouched), 0x10001 when
// memory runs out.
ocr_status ls_alltbl_compare(const char* a, const char* b, int32_t length_a, int32_t length_b,
                             ls_string_sim* a_against_b, ls_string_sim* b_against_a);
// Builds item_similarity of every node and fills it: table[i][j].nodes[k] holds node k's
// item-string count of records, record m the text (i, j) against the text (k, m). Texts are
// the first text of each item entry of the node's keyword set. A text over 1000 bytes leaves
// its two records zero. 0x10001 when memory runs out (what was built stays for
// ls_free_node_defs). The second keyword-set array is not read.
ocr_status ls_alltbl(const ls_node_def* defs, const ls_string_def* string_defs, const ext_keyword_set* sets,
                     const ext_keyword_set* second_sets, const uint16_t* conv_no, uint16_t node_count,
                     ls_node_strings* node_strings);
// The driver's form: the node definitions of the form and its keyword sets.
ocr_status ls_alltbl_step(ls_node_defs* defs, ext_keyword_set* sets, int32_t set_count, int32_t entry_count,
                          int32_t further_count);
// The similarity record of text (node_a, entry_a) against text (node_b, entry_b); null when
// the table does not hold it.
const ls_string_sim* ls_alltbl_find(const ls_node_strings* node_strings, uint16_t node_count, int32_t node_a,
                                    int32_t entry_a, int32_t node_b, int32_t entry_b);
