// The form-tagging and logical-structure exports: their words carry the records.
#include "O9ipocrcore_table.h"
#include "tag_engine.h"

// Narrows the machine words to the types tag_cells expects; that function then uses only the low
// 16 bits of count, so 0x10005 means 5 characters. The function-level try keeps C++ exceptions
// from crossing the exported boundary.
OCRCORE_EXPORT ocr_status WINAPI zuvo_ocr_tag(uintptr_t mode, uintptr_t options, uintptr_t result, uintptr_t chars,
                                              uintptr_t count) try {
    return tag_cells(uint32_t(mode), reinterpret_cast<const ocr_tag_options*>(options),
                     reinterpret_cast<ocr_segment_result*>(result), reinterpret_cast<const ocr_result_char*>(chars),
                     uint32_t(count));
} catch (...) {
    return OCR_STATUS_NO_MEMORY;
}

// Passes 0 for form_output, which the body ignores along with the image. On success the caller
// receives the result through the pointer carried in the last word.
OCRCORE_EXPORT ocr_status WINAPI zuvo_ocr_recognize_logical_structure(uintptr_t mode, uintptr_t options,
                                                                      uintptr_t image, uintptr_t document,
                                                                      uintptr_t result) try {
    return tag_recognize_logical_structure(uint32_t(mode), reinterpret_cast<const ocr_tag_options*>(options), 0,
                                           reinterpret_cast<const ocr_bitmap_image*>(image),
                                           reinterpret_cast<ocr_document_structure*>(document),
                                           reinterpret_cast<ocr_logical_structure**>(result));
} catch (...) {
    // Whatever was thrown is reported as out of memory.
    return OCR_STATUS_NO_MEMORY;
}
