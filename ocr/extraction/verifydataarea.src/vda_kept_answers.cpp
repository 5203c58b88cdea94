/*
 * Runs the answer steps in sequence, each working on the previous one's output and skipped once a
 * status is nonzero, and releases the work tables only on destruction, so a failed run needs no
 * cleanup of its own.
 */
#include "vda_kept_answers.h"

#include "vda_area.h"

vda_kept_answers::~vda_kept_answers() {
    vda_freechars(chars, char_count);
    vda_free_columns(columns, positions);
    vda_free_columns(near, positions);
    vda_free_columns(leftmost, positions);
    vda_freecategorypart(&p.codes, &p.code_counts, &p.tail_flags, &p.head_flags, &p.position_count);
    vda_freecorrespondtable(table, table_count);
}

ocr_status vda_kept_answers::keep(vda_scale f, const ocr_rect& area, bool passed) {
    ocr_status st = vda_makeans(table, table_count, &chars, &char_count, &positions, &columns, &answers);
    // Only the count is cleared; the later steps still run, on zero answers, and the built columns
    // stay for the destructor.
    if (st == 0 && !passed) answers = 0;
    if (st == 0) st = vda_ans4_3_4(chars, positions, f, &area, columns, answers, &near, &near_count);
    if (st == 0) st = vda_ans4_4(chars, positions, f, near, near_count, &leftmost, &leftmost_count);
    // The position tables of one pattern agree; a longer answer would read past the counts.
    if (st == 0 && positions > p.position_count) leftmost_count = 0;
    if (st == 0) st = vda_clip_answers(chars, positions, f, &area, p.code_counts, leftmost, leftmost_count);
    return st;
}
