// The colour-document bodies behind the document exports: layout-structure recognition
// (two forms), colour-document recognition and colour addition. The built-in table holds
// the colour library's bodies; tests bind doubles.
#pragma once

#include "O9ipocrcore.h"

// The text-image parameters of a page: the magnification, four bytes, and two reals (1.0
// and the threshold value).
struct ocr_text_image_para {
    uint32_t magnification;
    uint32_t reserved;
    double first;
    double second;
};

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
    // Text images of grey and colour pages (built in: the text-image conversions; null: not
    // bound, 0x20010 to the caller). The
    // parameters for a page of the resolution and size, with the text image's width, height
    // and byte size; 0.
    int (*extract_text_para)(int resolution, int width, int height, ocr_text_image_para* para, int* text_width,
                             int* text_height, int* size);
    // The 1-bit text image (rows padded to 32 bits, 1 black) of the page into the buffer of
    // that size; 0, or non-zero on failure.
    int (*bitmap_to_text_img)(const BITMAPINFOHEADER* dib, const BYTE* rows, int mode, uint32_t magnification,
                              uint32_t word, double first, double threshold, BYTE* buffer);
};

// Null restores the unbound table.
void ocr_set_color_document_services(const ocr_color_document_services* services);
const ocr_color_document_services* ocr_color_document_services_get();
