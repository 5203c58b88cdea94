// The records of word extraction as the logical-structure steps read them: a found place of a
// text alternative (its extract) and one extraction character. Word extraction itself is
// built apart (its keyword sets are those of ocr/core/extraction_seam.h).
#pragma once

#include <stdint.h>

#include "O9ipocrcore.h"

// One found place; expected characters are the integer part of num x rate + 0.01.
struct ext_word_extract {
    ocr_rect area;
    ocr_rect e_area;       // the bounding box of its characters
    ocr_doc_char** chars;  // num entries; null where a position has no character
    int32_t* char_values;  // per position
    int32_t num;
    int32_t w_num;
    int32_t* marks_a;
    int32_t mark_a_count;
    int32_t* marks_b;
    int32_t mark_b_count;
    float rate;
    int32_t lineage;
    int32_t cell_no;
    int32_t tate;
    int32_t word;
};

// One character of a version-2 extract.
struct ext_extract_char {
    int32_t missing;       // 1: no character at this position
    ocr_doc_char copy;
    int32_t value;         // per-position value
    int32_t no_source;
    ocr_doc_char* source;  // the document character it was made from
};

// Expected characters of an extract.
inline int32_t ext_expected_chars(const ext_word_extract* e) {
    return e ? int32_t(float(e->num) * e->rate + 0.01f) : 0;
}

// One part of a string of a version-1 data entry: its text, one mark byte per character
// (8 a wildcard) and its length.
struct ext_string_part {
    char* text;
    BYTE* marks;
    int32_t length;
};

// A data entry of a version-1 keyword set: its string parts (the first holds the data text),
// the connection word (1: the data may be extended at wildcards) and its extracts.
struct ext_data_entry_v1 {
    ext_string_part* parts;
    int32_t part_count;
    int32_t connection;
    ext_word_extract* extracts;
    int32_t extract_count;
};
