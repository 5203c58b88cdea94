// The progress events that the options of the layout-structure and colour-segmentation
// calls hand to their optional callback (the options record is the public one).
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "O9ipocrcore.h"

// One progress event: 0 characters reported (data and count), 1 a step of an area done
// (tables, text blocks), 2 an area finished.
struct colour_progress_event {
    uint32_t code;
    void* data;
    uint32_t count;
    ocr_doc_area* area;
};

enum : uint32_t {
    OCR_PROGRESS_CHARACTERS = 0,
    OCR_PROGRESS_STEP = 1,
    OCR_PROGRESS_AREA_DONE = 2,
};

// The block reading of the colour segmentation reads the first words by these offsets.
static_assert(offsetof(ocr_document_params, categories) == 4, "categories follow the size word");
static_assert(offsetof(ocr_document_params, recogniser_option) == 8, "the option byte is the ninth");
static_assert(offsetof(ocr_document_params, reading_mode) == 9, "the reading mode is the tenth byte");
