// The options record of the layout-structure and colour-segmentation calls and the progress
// events its optional callback receives.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "O9ipocrcore.h"

// One progress event: 0 characters reported (data and count), 1 a step of an area, 2 an
// area finished.
struct ocr_progress_event {
    int32_t code;
    void* data;
    int32_t count;
    ocr_doc_area* area;
};
// Answers 0 to stop the run, non-zero to go on.
typedef int(WINAPI* ocr_document_progress_callback)(ocr_progress_event* event);

enum {
    OCR_PROGRESS_CHARACTERS = 0,
    OCR_PROGRESS_STEP = 1,
    OCR_PROGRESS_AREA_DONE = 2,
};

// Step flags of the options.
enum : uint32_t {
    OCR_STEP_TABLES = 0x001,
    OCR_STEP_TEXT_BLOCKS = 0x002,
    OCR_STEP_READ = 0x004,
    OCR_STEP_MONOCHROME = 0x008,
    OCR_STEP_SEGMENT_FLAG = 0x010,
    OCR_STEP_REMOVE_STAMPS = 0x020,
    OCR_STEP_NEW_TABLES = 0x040,
    OCR_STEP_NO_IMAGES = 0x100,
    OCR_STEP_SUBPIXEL_TEXT = 0x200,
};

struct ocr_document_params {
    uint32_t size;
    uint32_t categories;
    BYTE recogniser_option;
    BYTE reading_mode;  // 0, 1, 2, 4 or 5
    int32_t table_budget;
    uint32_t max_colours;
    uint32_t reserved_colour_count;
    ocr_palette_color* reserved_colours;
    int32_t signed_option;
    uint32_t steps;
    ocr_document_progress_callback progress;  // or null
};
// The block reading of the colour segmentation reads the first words by these offsets.
static_assert(offsetof(ocr_document_params, categories) == 4, "categories follow the size word");
static_assert(offsetof(ocr_document_params, recogniser_option) == 8, "the option byte is the ninth");
static_assert(offsetof(ocr_document_params, reading_mode) == 9, "the reading mode is the tenth byte");
