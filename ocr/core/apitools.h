// Status words, rectangle tools and callbacks of the API layer.
#pragma once

#include <stdint.h>

#include "O9ipocrcore.h"

// A bare detail made a status of the stage: 1 is always 0x10001. Stored back and returned.
ocr_status apitools_make_status(ocr_status* status, uint32_t stage);

// The region of an image: address of its first byte, its width in pixels rounded out to
// whole bytes, its height, the width of an image line in pixels and the bytes per line.
void ocrapi_region_layout(uint32_t resolutionAndStride, const BYTE* bits, ocr_point start, ocr_point end,
                          const BYTE** first, int32_t* width, int32_t* height, int32_t* lineWidth, int32_t* stride);

bool apitools_rect_is_empty(const ocr_rect* r);
void apitools_offset_rect(ocr_rect* r, int dx, int dy);
void apitools_offset_rect_nonempty(ocr_rect* r, int dx, int dy);
void apitools_set_rect(ocr_rect* r, uint16_t left, uint16_t top, uint16_t right, uint16_t bottom);
// Clears the pixels of every rectangle inside the region in the region buffer, whose first
// byte holds pixel start.x rounded down to a multiple of 8 of row start.y.
void apitools_erase_rects(ocr_point start, ocr_point end, const ocr_rect* rects, int count, BYTE* region,
                          int32_t stride);

// True when the callback exists and answers 0 (it takes no arguments).
bool apitools_is_cancelled(ocr_progress_callback callback);
// 0 when the callback exists and answers 0 to (0, 0), else 1.
int apitools_call_continue(ocr_cancel_callback callback);
