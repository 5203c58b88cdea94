// The answers of an area matching kept for the area they were read for: of the
// correspondence table's answers those whose box meets the area, the leftmost of them, their
// characters outside the area unassigned at both ends. The work tables are released together.
#pragma once

#include <stdint.h>

#include "vda_answers.h"
#include "vda_category.h"

struct vda_kept_answers {
    vda_correspond* table = nullptr;  // the matcher's
    int32_t table_count = 0;
    vda_position_table p;  // of the pattern, for the table's character count
    ocr_doc_char** chars = nullptr;
    int32_t char_count = 0, positions = 0;
    int32_t** columns = nullptr;
    int32_t** near = nullptr;
    int32_t** leftmost = nullptr;  // the kept answers
    int32_t answers = 0, near_count = 0, leftmost_count = 0;

    vda_kept_answers() = default;
    ~vda_kept_answers();
    vda_kept_answers(const vda_kept_answers&) = delete;
    vda_kept_answers& operator=(const vda_kept_answers&) = delete;

    // From the table and the position table p: keeps the answers for the area (boxes taken
    // back to page pixels by f); with passed false none is kept. 0 or the status of a failing step.
    ocr_status keep(vda_scale f, const ocr_rect& area, bool passed = true);
};
