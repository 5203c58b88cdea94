/*
 * Keeps one process-wide pointer to the table of recognition calls, starting at built-in stubs, so
 * callers can use it without testing it for null.
 */
#include "recognition_calls.h"

namespace {

ocr_status no_text(const ocr_image_args, const ocr_recog_options, ocr_text_info*) { return OCR_STATUS_MISSING_LIBRARY; }
ocr_status no_result(ocr_result*) { return OCR_STATUS_MISSING_LIBRARY; }

const ocr_recognition_calls kUnbound = {no_text, no_result};
const ocr_recognition_calls* current = &kUnbound;

}  // namespace

const ocr_recognition_calls* recognition_calls() { return current; }
void recognition_set_calls(const ocr_recognition_calls* calls) { current = calls ? calls : &kUnbound; }
