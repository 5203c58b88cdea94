// Line building from the neighbour table, reading one character box, the symbol-code map,
// saving the reference boxes of a line list, and the regularity of equal-pitch candidates.
#pragma once

#include <stdint.h>

#include "O9ipocrcore.h"

struct ocr_cc_neighbour;
struct ocr_line_record;
struct ocr_work_area;
struct ocr_code_restriction;

#define OCR_MAX_LINES 1500

// Chain table entry of line building.
struct ocr_line_chain {
    int32_t id;    // index of the component that started the line
    int32_t next;  // -1 at the end
    int32_t head;
};

// 0; 1 memory; 8 when the list of line ids reaches 1500 entries: building stops there, and
// the lines built so far are complete (every member carries its line id; components of no
// built line carry OCR_NONE16).
int search_line_build_lines(ocr_cc_neighbour* table, int count, int direction, uint16_t* lineIds, int* lineCount);
void search_line_merge_chains(ocr_line_chain* chain, int current, int existing);

struct ocr_read_options {
    int norm_mode;              // 1: normalise again with size_class
    int size_class;
    int wanted;                 // candidates the classifier keeps
    ocr_matching_info* info;    // or null
};

// The grey-scale recogniser, active while the grey-text export has switched to it.
struct ocr_gray_recognizer {
    int active;
    int (*recognize)(int x1, int y1, int x2, int y2, ocr_candidate* pairs, int count, ocr_work_area* work,
                     uint32_t options);
    uint32_t options;
};
extern ocr_gray_recognizer search_line_gray;

// The first candidate's distance; 3000 when the box was too small to read (first pair
// (0xFFFD, 0xFFFF)); 0 when classification failed (its code in *status). At most
// `candidateCount` pairs are written.
int search_line_recognize_char(const uint16_t box[4], ocr_candidate* candidates, const uint8_t* image,
                               int bytesPerLine, int candidateCount, int reference, int* status,
                               const ocr_code_restriction* restriction, ocr_read_options* options,
                               ocr_work_area* work);

uint16_t search_line_map_symbol_code(uint16_t code);

// Two words per character node.
void search_line_save_line_codes(ocr_line_record* lines, uint32_t* save);
void search_line_restore_line_codes(ocr_line_record* lines, const uint32_t* save);

struct ocr_pitch_box {
    int16_t x, y, width, height;
    int32_t work;
};
struct ocr_pitch_candidate {
    ocr_pitch_box boxes[31];  // ends at a box whose first four values are 0
    float values[4];          // values[0]: the score
    uint8_t mark;             // 0 none, 1 accepted, 255 rejected
    int16_t half_height;
};
int search_line_count_pitch_lines(ocr_pitch_candidate* candidates, int count);
