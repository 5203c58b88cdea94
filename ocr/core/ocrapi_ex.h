// The extended exports' body and their grey re-examination of the pending characters.
#pragma once

#include <stdint.h>

#include "O9ipocrcore_recog.h"

struct ocr_work_area;

// The text body with the extended exports' differences; cut request and slot as for the
// classic body.
ocr_status ocrapi_ex_recognize_text(const ocr_image_args* image, const ocr_recog_options_ex* options,
                                    ocr_text_info* info, const void* cutRequest, void* cutSlot);

// Shows each low-certainty kanji of the result to the grey recogniser (when it is loaded).
// `region` is the 1-bit region copy recognition ran on (rows of `stride` bytes, `height`
// rows), whose first byte holds page pixel (originX, originY).
void ocrapi_ex_reexamine(const ocr_recog_options_ex* options, ocr_result* result, const BYTE* region, int32_t stride,
                         int32_t height, int originX, int originY, ocr_work_area* work);
