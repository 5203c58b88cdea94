// The keyword-extraction and extract-word exports.
#include "O9ipocrcore_table.h"
#include "ext_document_services.h"
#include "extractword.src/ext_drivers.h"
#include "keyword.src/wordmatching.h"

// Passes the arguments of both exports straight to the extraction drivers and turns a thrown
// exception into OCR_STATUS_NO_MEMORY, so that none unwinds through the WINAPI boundary into the
// caller.
OCRCORE_EXPORT ocr_status WINAPI zuvo_ocr_extract_keyword(void* image, void* options, void* result) try {
    return ocr_extract_keyword(image, options, result);
} catch (...) {
    return OCR_STATUS_NO_MEMORY;
}

OCRCORE_EXPORT ocr_status WINAPI zuvo_ext_ocr_extract_keyword(void* image, void* options, void* result) try {
    return ext_ocr_extract_keyword(image, options, result);
} catch (...) {
    return OCR_STATUS_NO_MEMORY;
}
