// Character-category selection: how the category bits of option word 1 map to the class
// ranges of the loaded dictionary parts, the per-call code restriction, the narrowing of
// the bits to what the dictionaries hold, and the filtering of candidate lists.
#pragma once

#include <stdint.h>

#include "O9ipocrcore.h"

struct ocr_work_area;
struct ocr_dictionary_set;

// Category keys: the order of the ranges in a dictionary part.
enum ocr_category_key {
    OCR_KEY_MOJI_NUM, OCR_KEY_YOKO_ALL, OCR_KEY_TATE_ALL, OCR_KEY_SYMBOL_F, OCR_KEY_HIRAGANA_F,
    OCR_KEY_KATAKANA_F, OCR_KEY_SYMBOL_COM_F, OCR_KEY_NUM_F, OCR_KEY_ALPH_UPPERF, OCR_KEY_ALPH_LOWERF,
    OCR_KEY_HIRAGANA_COMF, OCR_KEY_KATAKANA_COMF, OCR_KEY_KANJI, OCR_KEY_SYMBOL_H, OCR_KEY_NUMH,
    OCR_KEY_ALPH_UPPERH, OCR_KEY_ALPH_LOWERH, OCR_KEY_HIRAGANA_H, OCR_KEY_KATAKANA_H, OCR_KEY_SYMBOL_T,
    OCR_KEY_HIRAGANA_T, OCR_KEY_KATAKANA_T, OCR_KEY_RESERVE1, OCR_KEY_RESERVE2, OCR_KEY_RESERVE3, OCR_KEY_KANJI2,
};

// One call's restriction: membership by character code and the class bitmap.
struct ocr_code_restriction {
    BYTE allowed[65536];
    uint16_t* class_bitmap;  // bit i % 16 of word i / 16: class i allowed
    int32_t word_count;
};

// Class range [first, end) of the class-code array (clipped to the part's classes).
bool apitools_code_in_range(uint16_t code, int first, int end, const ocr_work_area* work);
bool apitools_code_in_categories(uint16_t code, const uint32_t* ranges, uint32_t bits, int base,
                                 const ocr_work_area* work);
bool apitools_code_allowed(uint16_t code, uint32_t option, const uint16_t* list, int count,
                           const ocr_work_area* work);
void apitools_mark_range(BYTE* allowed, int first, int end, const ocr_work_area* work);
void apitools_mark_categories(BYTE* allowed, const uint32_t* ranges, int base, uint32_t bits,
                              const ocr_work_area* work);
ocr_code_restriction* apitools_make_code_restriction(const uint16_t* list, int length, const uint16_t* classCodes,
                                                     int classCount, const ocr_work_area* work);
void apitools_free_code_restriction(ocr_code_restriction* r);
// 0, or 12 when no category and no code list remain.
int apitools_restrict_categories(int direction, const uint16_t* list, int count, ocr_work_area* work);
void apitools_filter_candidates(ocr_result_char* records, int count, uint32_t option, const uint16_t* list,
                                int listCount, const ocr_work_area* work);
void apitools_filter_char_candidates(ocr_candidate* pairs, int length, uint32_t option, const uint16_t* list,
                                     int listCount, const ocr_work_area* work);
