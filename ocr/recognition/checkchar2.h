// Character checks of a line: top and base line fits, character cells widened to them,
// per-line thresholds from reference characters, and the size-dependent choice of letter
// case and of small or full-size kana. GBK twins run in GBK mode.
#pragma once

#include <stdint.h>

#include "ocr_recog.h"

struct ocr_line_record;
struct ocr_char_node;
struct ocr_cand_node;
struct ocr_work_area;

struct ocr_line_fit {
    float slope;
    float base_intercept;  // y of the row below the characters' bottom
    float top_intercept;
    uint8_t base_valid;
    uint8_t top_valid;
    uint8_t class_mode;  // 0 letters, 1 kana
};

#define CHECKCHAR2_NO_CLASS 255
// Class mode the GBK checks do not support.
#define CHECKCHAR2_UNSUPPORTED 14

int checkchar2_latin_class(uint16_t code);
int checkchar2_kana_class(uint16_t code);
int checkchar2_size_class(uint16_t code, int width, int height);
int checkchar2_gbk_latin_class(uint16_t code);
int checkchar2_gbk_size_class(uint16_t code, int width, int height);

// Lines of the list (`count` of them) with their fits; 0 (1 on memory; 14 GBK other than letters).
int checkchar2_fit_lines(ocr_line_record* lines, ocr_line_fit* fits, int count, int classMode);
int checkchar2_gbk_fit_lines(ocr_line_record* lines, ocr_line_fit* fits, int count, int classMode);
void checkchar2_extend_char_cells(ocr_line_record* lines, const ocr_line_fit* fits, int regionHeight, int codeSet);
void checkchar2_gbk_extend_char_cells(ocr_line_record* lines, const ocr_line_fit* fits, int regionHeight,
                                      int codeSet);
int checkchar2_small_kana_by_height(ocr_line_record* lines, const ocr_line_fit* fits, ocr_work_area* work);
int checkchar2_height_threshold(const ocr_line_record* line, const ocr_line_fit* fit, int* threshold);
int checkchar2_gbk_height_threshold(const ocr_line_record* line, const ocr_line_fit* fit, int* threshold);
uint16_t checkchar2_choose_case(int threshold, int height, uint16_t code, int cls, ocr_work_area* work);
uint16_t checkchar2_gbk_choose_case(int threshold, int height, uint16_t code, int cls, ocr_work_area* work);
uint16_t checkchar2_choose_kana_size(float threshold, int measure, uint16_t code, int cls, ocr_work_area* work);
int checkchar2_otsu_threshold(const int* histogram, int bins, int total, int* threshold);
int checkchar2_gbk_otsu_threshold(const int* histogram, int bins, int total, int* threshold);
// Lattice paths (nodes linked through next), letter mode only.
int checkchar2_fit_node_lines(ocr_cand_node* path, ocr_line_fit* fit, int classMode);
int checkchar2_gbk_fit_node_lines(ocr_cand_node* path, ocr_line_fit* fit, int classMode);
int checkchar2_extend_node_cells(ocr_cand_node* path, const ocr_line_fit* fit, int classMode);
int checkchar2_gbk_extend_node_cells(ocr_cand_node* path, const ocr_line_fit* fit, int classMode);

// Promotion of `code` into place 0 of a ten-entry list: rule A (distance from the places
// after it) or rule B (the distance of place 1).
void checkchar2_promote_a(ocr_cand_entry* list, uint16_t code);
void checkchar2_promote_b(ocr_cand_entry* list, uint16_t code);

// Language-path variants (rule B).
int checkchar2_langpath_small_kana(ocr_line_record* lines, const ocr_line_fit* fits, ocr_work_area* work);
int checkchar2_langpath_case_by_baseline(ocr_line_record* lines, const ocr_line_fit* fits, ocr_work_area* work);
int checkchar2_gbk_langpath_case_by_baseline(ocr_line_record* lines, const ocr_line_fit* fits, ocr_work_area* work);
// charpost_correct_node_candidates for the language path (context code only, rule B,
// restriction up to the first empty entry).
void checkchar2_langpath_correct_node(const ocr_char_node* node, ocr_cand_entry* list, int direction, int count,
                                      int size, const uint8_t* bitmap, int bitmapWidth, ocr_work_area* work);

// Case correction against the base line (letter-mode fits), and the height of a character
// above the base line (-1 when not within it).
int line_case_by_baseline(ocr_line_record* lines, const ocr_line_fit* fits, void* unused, ocr_work_area* work);
int checkchar2_gbk_case_by_baseline(ocr_line_record* lines, const ocr_line_fit* fits, void* unused,
                                    ocr_work_area* work);
int line_height_above_baseline(const ocr_char_node* node, float slope, float base, int, int);
int checkchar2_gbk_height_above_baseline(const ocr_char_node* node, float slope, float base, int, int);
