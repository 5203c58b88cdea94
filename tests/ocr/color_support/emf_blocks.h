// Text-block records as the layout analysis's extraction of given characters writes them, for
// tests that hand such records to the colour-document steps.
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

}  // namespace colortest
