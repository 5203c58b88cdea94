// The engine's text recognition exports as the colour pages' steps call them back (the
// nested readings of an area's text and of box images). One table, so that tests can script
// the answers; the built-in table answers OCR_STATUS_MISSING_LIBRARY until the exports are
// bound into it.
#pragma once

#include <stdint.h>

#include "O9ipocrcore.h"

struct ocr_recognition_calls {
    ocr_status (*text)(const ocr_image_args image, const ocr_recog_options options, ocr_text_info* info);
    ocr_status (*result)(ocr_result* result);
};

// The calls in use; never null.
const ocr_recognition_calls* recognition_calls();
// Replaces them (null restores the built-in table).
void recognition_set_calls(const ocr_recognition_calls* calls);
