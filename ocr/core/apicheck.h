// Argument checks of the export families. They read their inputs and never change them;
// an unusable pointer is answered with detail 14 (0x2000e), never a crash.
#pragma once

#include <stdint.h>

#include "O9ipocrcore.h"

// The twelve arguments of zuvo_ocr_init_globalization; a complete status.
ocr_status apicheck_check_init_args(const char* const paths[10], const char* encoding,
                                    const ocr_init_options* options);
// Bare details (0 when the arguments pass).
int apicheck_check_text_args(const ocr_image_args* image, uint32_t mode, uint32_t categories, const void* out,
                             const uint16_t* codes, int32_t codeCount);
int apicheck_check_char_args(const ocr_image_args* image, uint32_t categories, const ocr_rect* character,
                             const void* out, const uint16_t* codes, int32_t codeCount);
int apicheck_check_segment_args(const ocr_image_args* image, const void* out);
int apicheck_check_layout_args(const ocr_image_args* image, BYTE mode, const void* out);
// A complete status; out is the address the export writes its result pointer to.
ocr_status apicheck_check_document_args(const ocr_document_input* input, const void* param, void* out,
                                        size_t outSize);
// 0, 0x20002 for null, 0x2000e for an unreadable string.
ocr_status apicheck_check_string(const char* s);
// Each rectangle clamped into the region (and its sides put in order).
void apicheck_clamp_rects(ocr_point start, ocr_point end, ocr_rect* rects, int count);
// Every rectangle of a segmentation result clamped into the region (sides not reordered):
// each area's box, the head box of each group and rule, and the five boxes of each cell.
void apicheck_clamp_segment_result(ocr_segment_result* result, ocr_point start, ocr_point end);
