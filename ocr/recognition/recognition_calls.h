// The engine's text recognition exports as the grey text image's box selection calls them
// back, reading candidate boxes as text. The colour library is also linked on its own, by
// programs that hold no recognition (its test program, benchmarks and fuzzers); there the
// built-in table answers OCR_STATUS_MISSING_LIBRARY, and the engine binds the exports into it
// where they are linked.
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
