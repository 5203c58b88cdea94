// The shared rules of form tagging: the byte rules of the 257-byte form texts, the choice of
// a cell for every character, the pouring of characters into their cells and the tags built
// from the header cells. The segmentation cells (zuvo_ocr_tag) and the cells of a colour
// table (zuvo_ocr_recognize_logical_structure) both come here as work cells.
#pragma once

#include <stdint.h>

#include "O9ipocrcore.h"

constexpr int32_t kTagTextMax = 256;        // bytes of a form text, its NUL not counted
constexpr int32_t kTagOverflow = 257;       // length word of a text that ran over
constexpr int kTagHeaderMax = 5;

// Bytes a code takes in a text: the lead byte of a pair, and the low byte unless it is 0.
inline int tag_code_bytes(uint16_t code) { return (code >= 256 ? 1 : 0) + ((code & 0xFF) != 0 ? 1 : 0); }

// 2 for a Shift-JIS lead byte, else 1.
inline int tag_lead_width(uint8_t b) { return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xEF) ? 2 : 1; }

// Appends the code at *length; a code that does not fit marks the text overflowed.
inline void tag_append_code(char* text, int32_t* length, uint16_t code) {
    if (*length == kTagOverflow) return;
    const int n = tag_code_bytes(code);
    if (*length > kTagTextMax - n) {
        *length = kTagOverflow;
        return;
    }
    if (code >= 256) text[(*length)++] = char(code >> 8);
    if (code & 0xFF) text[(*length)++] = char(code & 0xFF);
}

// Control and space codes that never enter a text.
inline bool tag_skipped_code(uint16_t code) {
    return code == 10 || code == 11 || code == 12 || code == 0x20 || code == 0x8140 || code >= 0xFFFD;
}

struct tag_work_cell {
    ocr_rect box;
    bool takes_chars;  // may be chosen by a character
    bool tagged;       // receives a tag
    char* text;        // where its characters go (null: nowhere); a header's text
    char* tag;         // where its tag goes
    int32_t length;    // bytes of text, kTagOverflow when it ran over
    // Work indexes of the header cells, nearest first; -1 a header outside the table.
    int32_t rows[kTagHeaderMax];
    int32_t columns[kTagHeaderMax];
    int row_count, column_count;
};

struct tag_char {
    uint16_t code;
    ocr_rect box;
};

// Chooses a cell for every character (choices: one per character, -1 none) and appends the
// characters in order to their cells.
void tag_pour_characters(tag_work_cell* cells, int32_t cell_count, const tag_char* chars, int32_t char_count,
                         int32_t* choices);
// Writes the tag of every tagged cell.
void tag_build_tags(tag_work_cell* cells, int32_t cell_count, const ocr_tag_options& options);
// The option checks shared by both entries: 0x2000e for a bad order or depth origin.
inline bool tag_options_valid(const ocr_tag_options& o) { return o.order <= 1 && o.depth_origin <= 1; }

// The bodies behind zuvo_ocr_tag and zuvo_ocr_recognize_logical_structure.
ocr_status tag_cells(uint32_t mode, const ocr_tag_options* options, ocr_segment_result* result,
                     const ocr_result_char* chars, uint32_t count);
ocr_status tag_recognize_logical_structure(uint32_t mode, const ocr_tag_options* options, uint32_t form_output,
                                           const ocr_bitmap_image* image, ocr_document_structure* document,
                                           ocr_logical_structure** result);
