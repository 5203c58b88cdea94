// A scripted text-block extraction of given characters: stands in for the layout analysis's
// segline_make_textblocks_from_chars in tests of the colour-document steps, answering the
// blocks a test scripts (allocated through the engine allocator, as the extraction's are).
#pragma once

#include <stdint.h>

#include <vector>

#include "O9ipocrcore.h"

namespace colortest {

// One result record: a code, its rectangle and the index of its given character.
struct emf_char {
    uint16_t code;
    ocr_rect rect;
    uint16_t given = 0;
};
// A text block record of the extraction; end_block_records adds code 10 after every line
// and the closing code 12.
struct emf_block {
    ocr_rect rect{};
    uint8_t direction = 0;
    std::vector<ocr_result_char> records;
};
emf_block make_emf_block(ocr_rect rect, const std::vector<std::vector<emf_char>>& lines, uint8_t direction = 0);

struct extraction_script {
    std::vector<emf_block> blocks;
    int answer = 0;  // non-zero: the extraction fails with it, making nothing
    int calls = 0;
    std::vector<uint32_t> flags_seen;
    std::vector<ocr_result_char> components_seen;
};
extraction_script& extraction();
// An extraction result of the script's blocks into r (areas with their records); 1 when
// memory runs out.
int script_blocks(ocr_segment_result* r);
// Frees such a result (areas with their records).
void free_script_result(ocr_segment_result* r);

}  // namespace colortest
