// The colour-document bodies behind the document exports: layout-structure recognition
// (two forms), colour-document recognition and colour addition. The built-in table holds
// the colour library's bodies; tests bind doubles.
#pragma once

#include "O9ipocrcore.h"

struct ocr_color_document_services {
    ocr_status (*recognize_layout_structure)(const ocr_document_input* input, const void* param,
                                             ocr_document_structure** out);
    ocr_status (*recognize_layout_structure2)(const ocr_document_input* input, const void* param,
                                              ocr_document_structure** out);
    ocr_status (*segment_color_recognition)(const ocr_document_input* input, const void* param,
                                            ocr_document_structure** out);
    // Colours added to the structure *structure points to; the reserved word is not read.
    ocr_status (*add_color)(const ocr_document_input* input, const void* param, uint32_t reserved,
                            ocr_document_structure** structure);
};

// Null restores the unbound table.
void ocr_set_color_document_services(const ocr_color_document_services* services);
const ocr_color_document_services* ocr_color_document_services_get();
