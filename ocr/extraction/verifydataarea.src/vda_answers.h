// Answer tables of the data-area matching: which recognised character fills which pattern
// position. Answer columns are [position][answer] tables of character indexes (-1 none);
// each filtering step returns a new table of the kept answers in their old order.
#pragma once

#include <stdint.h>

#include "O9ipocrcore.h"
#include "ext_core_services.h"
#include "vda_scale.h"

// Similarity at or above which a (position, character) pair is a match.
constexpr double kVdaMatch = 0.7;

// A [position_count][answer_count] table of -1; null when memory runs out or there is no
// position.
int32_t** vda_new_columns(int32_t position_count, int32_t answer_count);
void vda_free_columns(int32_t** columns, int32_t position_count);
// The answers whose keep flag is set, in order.
ocr_status vda_keep_columns(int32_t position_count, int32_t* const* columns, int32_t count, const BYTE* keep,
                            int32_t*** out_columns, int32_t* out_count);

// Forward chains over the similarity matrix [position][character]: link tables (-1 none) and
// chain lengths (0 where no match). The backward variant mirrors it.
ocr_status vda_d1dc_e3(double* const* matrix, int32_t position_count, int32_t n, int32_t*** link_position,
                       int32_t*** link_char, int32_t*** length);
ocr_status vda_d1dc_e3r(double* const* matrix, int32_t position_count, int32_t n, int32_t*** link_position,
                        int32_t*** link_char, int32_t*** length);
// The answers: one per forward chain end, then one per backward chain start.
ocr_status vda_ans4fr(int32_t position_count, int32_t n, int32_t* const* fwd_position, int32_t* const* fwd_char,
                      int32_t* const* fwd_length, int32_t* const* bwd_position, int32_t* const* bwd_char,
                      int32_t*** columns, int32_t* count);

// Keeps the answers that leave the fewest obligatory positions unfilled. scores (per answer)
// may be null; when given, out_scores receives those of the kept answers.
ocr_status vda_ans4_2(uint16_t* const* codes, const int32_t* code_counts, const BYTE* tail_flags,
                      const BYTE* head_flags, int32_t position_count, int32_t* const* columns, int32_t count,
                      int32_t*** out_columns, int32_t* out_count, int32_t* flag_score,
                      const int32_t* scores = nullptr, int32_t** out_scores = nullptr);
// Keeps the answers that use their characters most densely.
ocr_status vda_ans4_3_1(int32_t position_count, int32_t* const* columns, int32_t count, int32_t*** out_columns,
                        int32_t* out_count, int32_t* density_score);
// Drops every answer whose box lies inside that of an earlier kept one.
ocr_status vda_ans4_3_3(ocr_doc_char* const* chars, int32_t position_count, int32_t* const* columns, int32_t count,
                        int32_t*** out_columns, int32_t* out_count);
// Keeps the answers whose box (in page pixels) overlaps the area.
ocr_status vda_ans4_3_4(ocr_doc_char* const* chars, int32_t position_count, vda_scale f, const ocr_rect* area,
                        int32_t* const* columns, int32_t count, int32_t*** out_columns, int32_t* out_count);
// Keeps the answers whose box starts furthest left.
ocr_status vda_ans4_4(ocr_doc_char* const* chars, int32_t position_count, vda_scale f, int32_t* const* columns,
                      int32_t count, int32_t*** out_columns, int32_t* out_count);
// Unassigns, from both ends up to the first position with codes, characters whose centre lies
// outside the area (taken into the text image). Edits the columns in place.
ocr_status vda_clip_answers(ocr_doc_char* const* chars, int32_t position_count, vda_scale f, const ocr_rect* area,
                            const int32_t* code_counts, int32_t* const* columns, int32_t count);
// Union box of an answer's characters (text image) in page pixels; box untouched when the
// answer has no character.
void vda_answer_box(ocr_doc_char* const* chars, int32_t position_count, int32_t* const* columns, int32_t answer,
                    vda_scale scale, ocr_rect* box);

// One answer with everything it needs: copies of all the area's characters, the pattern
// (a position's code when it has exactly one, else '*'), both flag copies and the assignment.
struct vda_correspond {
    ocr_doc_char** chars;
    int32_t char_count;
    uint16_t* pattern;
    int32_t pattern_length;
    BYTE* tail_flags;
    BYTE* head_flags;
    int32_t* assignment;  // per position, index into chars or -1
    int32_t position_count;
    ocr_rect box;  // union box of the answer's characters in page pixels
    int32_t flag_score;
    int32_t density_score;
};

ocr_status vda_makecorrespondtable(ocr_doc_char* const* chars, int32_t char_count, uint16_t* const* codes,
                                   const int32_t* code_counts, const BYTE* tail_flags, const BYTE* head_flags,
                                   int32_t position_count, int32_t* const* columns, int32_t answer_count,
                                   int32_t flag_score, int32_t density_score, vda_scale f, vda_correspond** table,
                                   int32_t* count);
ocr_status vda_freecorrespondtable(vda_correspond* table, int32_t count);
// Answer characters (copies of the first record's), position count and columns of a table.
ocr_status vda_makeans(const vda_correspond* table, int32_t count, ocr_doc_char*** chars, int32_t* char_count,
                       int32_t* position_count, int32_t*** columns, int32_t* answer_count);
