// Result records: allocation, the copy rules that close a cut copy with end records, the
// link rules that point a fetched result's records into the caller's arrays, and record
// insertion.
#pragma once

#include <stdint.h>

#include "O9ipocrcore.h"

// Capacities: characters low and lines high in word 1, boxes low and areas high in word 2.
// 1, or 0 after a memory failure (everything allocated freed).
int apitools_alloc_result(uint32_t capacity1, uint32_t capacity2, ocr_result* result);
// Sets the summary's first two words and its character count and allocates the characters;
// 0 on memory failure.
int apitools_alloc_chars(ocr_result* result, ocr_text_info* info, uint16_t textLines, uint16_t directionWord,
                         uint16_t count);

// Each copies within the destination's capacity (*count in) and writes the count (*count out).
void apitools_copy_result_chars(ocr_result_char* dest, uint32_t* count, const ocr_result_char* source,
                                uint32_t sourceCount);
void apitools_copy_result_lines(ocr_result_line* dest, uint32_t* count, const ocr_result_line* source,
                                uint32_t sourceCount);
void apitools_copy_result_areas(ocr_result_area* dest, uint32_t* count, const ocr_result_area* source,
                                uint32_t sourceCount);
void apitools_copy_result_boxes(ocr_result_box* dest, uint32_t* count, const ocr_result_box* source,
                                uint32_t sourceCount);

void apitools_link_result_lines(ocr_result* result);
void apitools_link_result_areas(ocr_result* result);
void apitools_link_result_areas_lines(ocr_result* result);
void apitools_link_result_areas_lines2(ocr_result* result);

// A pending text result from characters and boxes and the summary; 1, or 0 on memory failure.
int ocrapi_copy_text_result(const ocr_result_char* chars, uint32_t charCount, const ocr_result_box* boxes,
                            uint32_t boxCount, const ocr_text_info* summary, ocr_result* out, ocr_text_info* outInfo);
// Replaces the record at *index by the k new ones (the array grows for k > 1); 1, or 0 on
// memory failure (the array unchanged).
int ocrapi_insert_char_records(ocr_result_char** array, uint32_t* count, uint32_t* index,
                               const ocr_result_char* records, uint32_t k);
// The thread's last direction byte; 3 without a thread record.
BYTE ocrapi_get_last_direction();
