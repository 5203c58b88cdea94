// The engine's text and character recognition exports as the recognition steps call them
// back (nested readings of layout analysis and of the colour pages). One table, so that tests can script the answers; the built-in table answers
// OCR_STATUS_MISSING_LIBRARY until the exports are bound into it.
#pragma once

#include <stdint.h>

#include "O9ipocrcore.h"

struct ocr_char_result;

struct ocr_recognition_calls {
    ocr_status (*text)(const ocr_image_args image, const ocr_recog_options options, ocr_text_info* info);
    ocr_status (*result)(ocr_result* result);
    ocr_status (*character)(const ocr_image_args image, const ocr_recog_options options, const ocr_rect* box,
                            ocr_char_result* out);
};

// The calls in use; never null.
const ocr_recognition_calls* recognition_calls();
// Replaces them (null restores the built-in table).
void recognition_set_calls(const ocr_recognition_calls* calls);
