// The colour-document bodies behind the document exports: layout-structure recognition
// (two forms), colour-document recognition and colour addition. Their code comes later; until
// it is bound each entry answers 0x20010 (no body), and tests bind doubles.
#pragma once

#include "O9ipocrcore.h"

struct ocr_color_document_services {
    ocr_status (*recognize_layout_structure)(const ocr_document_input* input, const void* param,
                                             ocr_document_structure** out);
    ocr_status (*recognize_layout_structure2)(const ocr_document_input* input, const void* param,
                                              ocr_document_structure** out);
    ocr_status (*segment_color_recognition)(const ocr_document_input* input, const void* param,
                                            ocr_document_structure** out);
    ocr_status (*add_color)(const ocr_document_input* input, ocr_document_structure* structure, void** out);
};

// Null restores the unbound table.
void ocr_set_color_document_services(const ocr_color_document_services* services);
const ocr_color_document_services* ocr_color_document_services_get();
