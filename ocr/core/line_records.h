// Text-line records of the recogniser: a chain of lines, each with an array of character
// nodes linked in array order, the line's candidates (ten code/distance pairs per node) and
// two buffers of later steps (one 16-bit word per node where present).
#pragma once

#include <stdint.h>

#include "O9ipocrcore.h"

struct ocr_char_node {
    ocr_char_node* next;
    ocr_char_node* prev;
    int16_t x, y;
    int16_t width, height;
    // The line's frame around the character; space insertion reads it as the character's
    // second rectangle (left, top, right, bottom).
    int16_t ref_left, ref_top, ref_right, ref_bottom;
    int32_t work;
};

#define OCR_LINE_CANDIDATE_WORDS 10

struct ocr_line_record {
    ocr_line_record* next;
    int16_t direction;  // 1 horizontal, 2 vertical
    int16_t x1, y1, x2, y2;
    ocr_char_node* nodes;
    ocr_candidate* candidates;  // OCR_LINE_CANDIDATE_WORDS per node, node order; may be null
    int16_t count;
    int32_t underline;          // 1 once an underline was erased from the line
    int16_t merge_work;         // working values of later steps
    int16_t pitch_work;
    int32_t line_id;
    int32_t work;
    uint16_t* buffers[2];
};
