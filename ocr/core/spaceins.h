// Space insertion: recognised text lines to one list of character entries in reading
// order, with blank lines, spaces between characters and indentation that follows the
// neighbouring lines.
#pragma once

#include <stdint.h>

#include "O9ipocrcore.h"

struct ocr_line_record;

// A result character followed by the line's two per-character words.
struct spaceins_entry {
    ocr_result_char ch;
    uint16_t words[2];
};
static_assert(sizeof(spaceins_entry) == 64, "an entry is a character record and two words");

struct spaceins_output {
    uint16_t line_count;   // blank lines included
    uint16_t entry_count;  // the end entry included
    spaceins_entry* entries;  // engine allocator; the caller frees it
};

// Region: x1 | y1 << 16 and x2 | y2 << 16. Direction 1 horizontal, 2 vertical. The keep flag
// makes every inserted space 0x20. 0, 1 out of memory, 3 only one empty line, 8 more than
// 65535 lines or entries.
int spaceins_insert_spaces(const ocr_line_record* lines, spaceins_output* out, uint32_t region1, uint32_t region2,
                           int direction, int charHeight, int charWidth, int unused, int keepHalfWidth);
