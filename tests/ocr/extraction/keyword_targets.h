// The keyword reading's target records (characters and lines, engine allocator) given back
// and the record cleared, as a caller of the reading does after each page.
#pragma once

#include "keywordocr.h"
#include "memcorewrapper.h"

namespace exttest {

inline void release_target(ocr_document_structure& t) {
    for (uint32_t i = 0; t.chars && i < t.char_count; ++i) ocr_mem_free(t.chars[i], OCR_MEM_HERE);
    for (uint32_t i = 0; t.lines && i < t.line_count; ++i) {
        ocr_mem_free(t.lines[i]->chars, OCR_MEM_HERE);
        ocr_mem_free(t.lines[i], OCR_MEM_HERE);
    }
    ocr_mem_free(t.chars, OCR_MEM_HERE);
    ocr_mem_free(t.lines, OCR_MEM_HERE);
    t = ocr_document_structure{};
}

}  // namespace exttest
